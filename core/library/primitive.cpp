/*
 * Generates the point runs that shape builders join into rings: corner arcs, general arcs,
 * straight segments, and n-gons on an ellipse or circle. The generators that take n reserve
 * through reserve_more before their loop, so an absurd count surfaces as TooManyPoints. Each
 * primitive *_outline validates its dimensions and draws one outer ring with no holes, and the
 * unsuffixed function of the same name hands that outline to build.
 */
#include "primitive.hpp"

#include <cmath>
#include <string_view>

#include "core/format.hpp"

namespace varnok::library {

using geometry::Point;
using geometry::Ring;

Ring draw_radius(std::uint64_t n, bool counter_clockwise, double cx, double cy, double r,
                 double theta0, double sweep) {
    // An r of exactly 0 is a sharp corner: one point whatever n is, even 0, and nothing is
    // reserved.
    if (r == 0.0) return {{cx, cy}};
    Ring out;
    reserve_more(out, n);
    // Dividing by n - 1 puts the last point at the full sweep, while n = 1 leaves v at 1 so the
    // single point sits at theta0. For n = 3, theta0 = π and sweep = π/2 drawn clockwise, the
    // angles are π, 3π/4 and π/2.
    const double v = n >= 2 ? static_cast<double>(n - 1) : 1.0;
    for (std::uint64_t i = 0; i < n; ++i) {
        const double f = static_cast<double>(i) / v;
        const double a = counter_clockwise ? f * sweep + theta0 : theta0 - f * sweep;
        out.push_back({std::cos(a) * r + cx, std::sin(a) * r + cy});
    }
    return out;
}

Ring points_arc(double cx, double cy, double r, double theta0, double theta1, std::uint64_t n) {
    Ring out;
    // n = 0 gives no points and n = 1 gives only the theta0 end, leaving theta1 unused.
    if (n == 0) return out;
    if (n == 1) return {{std::cos(theta0) * r + cx, std::sin(theta0) * r + cy}};
    reserve_more(out, n);
    const double v = static_cast<double>(n - 1);
    for (std::uint64_t i = 0; i < n; ++i) {
        const double a = (static_cast<double>(i) / v) * (theta1 - theta0) + theta0;
        out.push_back({std::cos(a) * r + cx, std::sin(a) * r + cy});
    }
    return out;
}

Ring points_droite(Point p0, Point p1, std::uint64_t n) {
    Ring out;
    if (n == 0) return out;
    if (n == 1) return {{(p1.x + p0.x) * 0.5, (p1.y + p0.y) * 0.5}};
    reserve_more(out, n);
    // Same spacing as the arcs: f runs from 0 to 1 in n - 1 equal steps, so for n = 3 the middle
    // point is the midpoint.
    const double v = static_cast<double>(n - 1);
    for (std::uint64_t i = 0; i < n; ++i) {
        const double f = static_cast<double>(i) / v;
        out.push_back({f * (p1.x - p0.x) + p0.x, f * (p1.y - p0.y) + p0.y});
    }
    return out;
}

Ring ellipse_ring(double a, double b, std::uint64_t n) {
    Ring ring;
    reserve_more(ring, n);
    const double count = static_cast<double>(n);
    for (std::uint64_t i = 0; i < n; ++i) {
        // Vertex i sits at 2πi/n, so n = 4 gives angles 0, π/2, π and 3π/2 and the first point is
        // never repeated; n = 0 gives an empty ring.
        const double t = (2.0 * static_cast<double>(i)) * kPi / count;
        ring.push_back({a * std::cos(t), b * std::sin(t)});
    }
    return ring;
}

Ring points_cercle(double cx, double cy, double d, std::uint64_t n) {
    // The ellipse helper centres on the origin, so its points are shifted to (cx, cy) afterwards.
    Ring out = ellipse_ring(d * 0.5, d * 0.5, n);
    for (Point& p : out) p = {p.x + cx, p.y + cy};
    return out;
}

}  // namespace varnok::library

namespace varnok::library::primitives {

using geometry::Ring;

Result<Outline> circular_section_outline(double d, std::uint64_t n) {
    // Fewer than three vertices is reported by the construction whatever d is.
    if (n >= 3) VARNOK_CHECK(require_finite("circular_section", {{"d", d}}));
    return Outline{{ellipse_ring(d * 0.5, d * 0.5, n)}, {}};
}

Result<Outline> elliptical_section_outline(double d_x, double d_y, std::uint64_t n) {
    if (n >= 3) VARNOK_CHECK(require_finite("elliptical_section", {{"d_x", d_x}, {"d_y", d_y}}));
    return Outline{{ellipse_ring(d_x * 0.5, d_y * 0.5, n)}, {}};
}

Result<Outline> cruciform_section_outline(double d, double b, double t, double r, std::uint64_t n_r) {
    constexpr std::string_view shape = "cruciform_section";
    VARNOK_CHECK(require_finite(shape, {{"d", d}, {"b", b}, {"t", t}, {"r", r}}));
    VARNOK_CHECK(require_positive(shape, {{"d", d}, {"b", b}}));
    VARNOK_CHECK(require_thickness(shape, {{"t", t}}));
    VARNOK_CHECK(require_non_negative(shape, {{"r", r}}, "root radius"));
    // Each plate stands out of the other on both sides, with room for a fillet on each.
    for (const Dimension plate : {Dimension{"d", d}, Dimension{"b", b}}) {
        if (t >= plate.value)
            return refuse(shape, fmt::format("thickness t leaves no arm along {} (t >= {})", plate.name,
                                             plate.name));
        // Each arm beyond the other plate is (plate - t) / 2 long and must hold a fillet of r, so
        // d = 100 with t = 10 allows r up to 45.
        if (t + 2 * r > plate.value)
            return refuse(shape, fmt::format("root radius r does not fit on the arms along {} (t + 2 r > {})",
                                             plate.name, plate.name));
    }
    // The first fillet is centred at (ht + r, -ht - r) and sweeps clockwise from π to π/2, running
    // from (ht, -ht - r) on the vertical plate's right face to (ht + r, -ht) under the right arm.
    // The other three fillets repeat this a quarter turn further round.
    const double ht = t / 2, hd = d / 2, hb = b / 2;
    Ring ring;
    ring.push_back({-ht, -hd});
    ring.push_back({ht, -hd});
    append(ring, draw_radius(n_r, false, ht + r, -ht - r, r, kPi, kHalfPi));
    ring.push_back({hb, -ht});
    ring.push_back({hb, ht});
    append(ring, draw_radius(n_r, false, ht + r, ht + r, r, kThreeHalfPi, kHalfPi));
    ring.push_back({ht, hd});
    ring.push_back({-ht, hd});
    append(ring, draw_radius(n_r, false, -ht - r, ht + r, r, 0.0, kHalfPi));
    ring.push_back({-hb, ht});
    ring.push_back({-hb, -ht});
    append(ring, draw_radius(n_r, false, -ht - r, -ht - r, r, kHalfPi, kHalfPi));
    return Outline{{std::move(ring)}, {}};
}

Result<Outline> rectangular_section_outline(double d, double b) {
    VARNOK_CHECK(require_finite("rectangular_section", {{"d", d}, {"b", b}}));
    // Only finiteness is checked here; the ring runs from the origin along x first.
    return Outline{{{{0.0, 0.0}, {b, 0.0}, {b, d}, {0.0, d}}}, {}};
}

Result<Outline> triangular_section_outline(double b, double h) {
    VARNOK_CHECK(require_finite("triangular_section", {{"b", b}, {"h", h}}));
    return Outline{{{{0.0, 0.0}, {b, 0.0}, {0.0, h}}}, {}};
}

// Inverts the regular n-gon area A = n s² / (4 tan(π/n)) to the side s, takes the apothem s / (2
// tan(π/n)), and doubles the circumradius sqrt((s/2)² + apothem²). For n = 4 and A = 1 this gives
// s = 1, apothem 0.5 and a diameter of 1.414, the unit square's diagonal.
double diameter_for_area(double area, std::uint64_t n) {
    const double count = static_cast<double>(n);
    const double q = 2.0 * std::sqrt(area / count);
    const double tau = std::tan(kPi / count);
    const double side = std::sqrt(tau) * q;
    const double apothem = side / (tau + tau);
    return 2.0 * std::sqrt((side * 0.5) * (side * 0.5) + apothem * apothem);
}

// Each shape below only passes its outline, or the refusal, to build.
Result<geometry::Geometry> circular_section(double d, std::uint64_t n) {
    return build(circular_section_outline(d, n));
}

Result<geometry::Geometry> elliptical_section(double d_x, double d_y, std::uint64_t n) {
    return build(elliptical_section_outline(d_x, d_y, n));
}

Result<geometry::Geometry> cruciform_section(double d, double b, double t, double r,
                                             std::uint64_t n_r) {
    return build(cruciform_section_outline(d, b, t, r, n_r));
}

Result<geometry::Geometry> rectangular_section(double d, double b) {
    return build(rectangular_section_outline(d, b));
}

Result<geometry::Geometry> triangular_section(double b, double h) {
    return build(triangular_section_outline(b, h));
}

}  // namespace varnok::library::primitives
