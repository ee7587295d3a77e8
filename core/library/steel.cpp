/*
 * Draws the outlines of rolled I, channel and tee sections, angles, hollow sections, cold-formed
 * cees and zeds, a bulb flat and an asymmetric I. The unsuffixed function of each name hands the
 * outline to build. The *_outline functions check finiteness and then the shared and local checks
 * (require_rolled, require_wall, require_flange, require_bends), returning the first refusal
 * before any point is drawn; the round hollow sections run these checks only with three or more
 * vertices. The ring is then traced once around the section from straight points, convex corner
 * arcs and concave root fillets, with flanges_right_of_web and bottom_flange drawing the parts
 * several shapes share. Each hollow section adds a single hole ring that build subtracts.
 */
#include "steel.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "core/format.hpp"
#include "core/library/primitive.hpp"

namespace varnok::library::steel {

using geometry::Ring;

namespace {

// Bulb-flat constants: cos 30, sin 60, cos 60, tan 30 and the sixth turn.
constexpr double kC30 = 0.8660254037844387;
constexpr double kS60 = 0.8660254037844386;
constexpr double kC60 = 0.5000000000000001;
constexpr double kT30 = 0.5773502691896257;
constexpr double kThirdPi = 1.0471975511965976;

// Clockwise root fillet and counter-clockwise convex corner, a quarter turn each.
void fillet(Ring& ring, std::uint64_t n, double cx, double cy, double r, double theta0) {
    // fillet sweeps clockwise, so its arc is concave and turns into a root, while corner sweeps
    // counter-clockwise for a convex bend. With theta0 = 3π/2 a fillet runs from straight below
    // its centre to straight left of it, and a corner runs from below to the right.
    append(ring, draw_radius(n, false, cx, cy, r, theta0, kHalfPi));
}
void corner(Ring& ring, std::uint64_t n, double cx, double cy, double r, double theta0) {
    append(ring, draw_radius(n, true, cx, cy, r, theta0, kHalfPi));
}

// A wall as thick as half the smallest outer dimension leaves no hole (or no room
// between parallel walls) and the rings cross; a negative one turns them inside out.
Status require_wall(std::string_view shape, double t, double smallest, std::string_view which) {
    VARNOK_CHECK(require_non_negative(shape, {{"t", t}}));
    // Two walls of t = 50 in a depth of 100 meet, so t must stay below half the smallest
    // dimension. The sign check comes first, so -1 gets its own message.
    if (t >= smallest * 0.5)
        return error::degenerate_polygon(fmt::format(
            "{}: wall thickness t leaves no hole (t >= {}/2)", shape, which));
    return {};
}

// The rolled I, channel and tee: plates of positive thickness, a web narrower than the
// flange, and root fillets that fit between the web and the flange tip (`fillets_across`
// of them side by side, r each, beside the web) and along the web's clear height.
Status require_rolled(std::string_view shape, double d, double b, double t_f, double t_w, double r,
                      int flanges, int fillets_across, std::string_view web) {
    VARNOK_CHECK(require_positive(shape, {{"d", d}, {"b", b}}));
    VARNOK_CHECK(require_thickness(shape, {{"t_f", t_f}, {"t_w", t_w}}));
    VARNOK_CHECK(require_non_negative(shape, {{"r", r}}, "root radius"));
    if (flanges * t_f >= d)
        return refuse(shape, flanges == 2 ? "flanges t_f leave no web (2 t_f >= d)"
                                          : "flange t_f leaves no stem (t_f >= d)");
    if (t_w >= b)
        return refuse(shape, fmt::format("{} t_w is as wide as the flange b or wider (t_w >= b)", web));
    if (t_w + fillets_across * r > b)
        return refuse(shape, fmt::format("root radius r does not fit beside the {} (t_w + {} > b)", web,
                                         fillets_across == 2 ? "2 r" : "r"));
    if (flanges * (t_f + r) > d)
        return refuse(shape, flanges == 2 ? "root radius r does not fit in the web height (2 t_f + 2 r > d)"
                                          : "root radius r does not fit in the stem height (t_f + r > d)");
    return {};
}

// Without lips a flange only has to stand out of the web: a wall as thick as the
// flange is wide leaves none.
Status require_flange(std::string_view shape, double t, double width, std::string_view which) {
    if (t >= width)
        return error::degenerate_polygon(
            fmt::format("{}: wall thickness t leaves no flange (t >= {})", shape, which));
    return {};
}

// The lip of a cee or zed flange: long (square tip), short (all corner) or none.
enum class Lip { Long, Short, None };
// With r_out = 5 and t = 2, l = 8 is Long, l = 4 is Short and l = 2 is None, since a tie falls to
// the next form.
Lip lip_form(double l, double R, double t) {
    if (l > R) return Lip::Long;
    if (l > t) return Lip::Short;
    return Lip::None;
}

// The bends of a cee or zed: the web holds a bend at each end, and each flange (the
// narrower one for a zed, `b` naming it) holds its bends and lip.
Status require_bends(std::string_view shape, double d, double b, std::string_view b_name, double l,
                     double R, Lip lip) {
    VARNOK_CHECK(require_non_negative(shape, {{"l", l}}, "lip length"));
    VARNOK_CHECK(require_non_negative(shape, {{"r_out", R}}, "corner radius"));
    // The web holds an outer bend of r_out at each end, so two bends must stack in the depth.
    if (2 * R > d) return refuse(shape, "corner radius r_out does not fit in the depth (2 r_out > d)");
    switch (lip) {
        // A long lip puts a full r_out bend at each end of the flange.
        case Lip::Long:
            if (2 * R > b)
                return refuse(shape, fmt::format(
                    "corner radius r_out does not fit in the flange width (2 r_out > {})", b_name));
            break;
        // A short lip is one arc of radius l at the tip, beside the r_out bend at the web.
        case Lip::Short:
            if (R + l > b)
                return refuse(shape, fmt::format(
                    "corner radius r_out and lip l do not fit in the flange width (r_out + l > {})", b_name));
            break;
        // Without a lip only the bend at the web stands on the flange.
        case Lip::None:
            if (R > b)
                return refuse(shape, fmt::format(
                    "corner radius r_out does not fit in the flange width (r_out > {})", b_name));
            break;
    }
    return {};
}

// From the origin: the bottom flange out to x = b, the root fillets of a web whose right
// face is at x = x_web, and the top flange back to (0, d). A channel is just this; an I
// adds the flange halves left of its web.
void flanges_right_of_web(Ring& ring, std::uint64_t n_r, double d, double b, double t_f, double r,
                          double x_web) {
    ring.push_back({0.0, 0.0});
    ring.push_back({b, 0.0});
    ring.push_back({b, t_f});
    fillet(ring, n_r, x_web + r, t_f + r, r, kThreeHalfPi);
    fillet(ring, n_r, x_web + r, d - t_f - r, r, kPi);
    ring.push_back({b, d - t_f});
    ring.push_back({b, d});
    ring.push_back({0.0, d});
}

// From the web's outer bottom corner: the bottom flange and lip of a cee or zed, flange
// tip at x = b, back to the web's inner face.
void bottom_flange(Ring& ring, std::uint64_t n_r, double b, double l, double t, double R, double ri,
                   double rl, Lip lip) {
    // The outer bend centred at (R, R), swept from π to 3π/2, runs from (0, R) on the web's outer
    // face to (R, 0) under the flange.
    corner(ring, n_r, R, R, R, kPi);
    switch (lip) {
        case Lip::Long:
            // For a long lip the tip bend ends at (b, R), the lip rises to l, and its inner fillet
            // ends at (b - t - ri, t) on the flange's top face.
            corner(ring, n_r, b - R, R, R, kThreeHalfPi);
            ring.push_back({b, l});
            ring.push_back({b - t, l});
            fillet(ring, n_r, b - t - ri, t + ri, ri, 0.0);
            break;
        case Lip::Short:
            // For a short lip a single arc of radius l from (b - l, 0) to (b, l) forms the whole
            // tip, and the inner fillet uses rl = l - t.
            corner(ring, n_r, b - l, l, l, kThreeHalfPi);
            fillet(ring, n_r, b - t - rl, t + rl, rl, 0.0);
            break;
        case Lip::None:
            ring.push_back({b, 0.0});
            ring.push_back({b, t});
            break;
    }
    // The inner web bend runs from (t + ri, t) to (t, t + ri); when r_out <= t, ri is 0 and
    // draw_radius makes each inner bend a single corner point.
    fillet(ring, n_r, t + ri, t + ri, ri, kThreeHalfPi);
}

}  // namespace

Result<Outline> i_section_outline(double d, double b, double t_f, double t_w, double r,
                                  std::uint64_t n_r) {
    VARNOK_CHECK(require_finite("i_section",
                                {{"d", d}, {"b", b}, {"t_f", t_f}, {"t_w", t_w}, {"r", r}}));
    VARNOK_CHECK(require_rolled("i_section", d, b, t_f, t_w, r, 2, 2, "web"));
    Ring ring;
    // x_web is the web's right face, so b = 100 with t_w = 10 puts the web between x = 45 and x =
    // 55, and the left fillets below are centred at x = 45 - r.
    flanges_right_of_web(ring, n_r, d, b, t_f, r, b / 2 + t_w / 2);
    // The ring goes back along the underside of the top flange, then down the web's left face to
    // the bottom flange, and closes from (0, t_f) to the origin.
    ring.push_back({0.0, d - t_f});
    fillet(ring, n_r, b / 2 - t_w / 2 - r, d - t_f - r, r, kHalfPi);
    fillet(ring, n_r, b / 2 - t_w / 2 - r, t_f + r, r, 0.0);
    ring.push_back({0.0, t_f});
    return Outline{{std::move(ring)}, {}};
}

Result<Outline> channel_section_outline(double d, double b, double t_f, double t_w, double r,
                                        std::uint64_t n_r) {
    VARNOK_CHECK(require_finite("channel_section",
                                {{"d", d}, {"b", b}, {"t_f", t_f}, {"t_w", t_w}, {"r", r}}));
    VARNOK_CHECK(require_rolled("channel_section", d, b, t_f, t_w, r, 2, 1, "web"));
    Ring ring;
    // With x_web = t_w the web's outer face is x = 0, which the ring's closing edge from (0, d) to
    // the origin draws.
    flanges_right_of_web(ring, n_r, d, b, t_f, r, t_w);
    return Outline{{std::move(ring)}, {}};
}

Result<Outline> tee_section_outline(double d, double b, double t_f, double t_w, double r,
                                    std::uint64_t n_r) {
    VARNOK_CHECK(require_finite("tee_section",
                                {{"d", d}, {"b", b}, {"t_f", t_f}, {"t_w", t_w}, {"r", r}}));
    VARNOK_CHECK(require_rolled("tee_section", d, b, t_f, t_w, r, 1, 2, "stem"));
    Ring ring;
    // The stem's foot is at y = 0 and the flange is on top; the ring goes up the stem's right
    // face, across the flange and down the stem's left face.
    ring.push_back({b / 2 - t_w / 2, 0.0});
    ring.push_back({b / 2 + t_w / 2, 0.0});
    fillet(ring, n_r, b / 2 + t_w / 2 + r, d - t_f - r, r, kPi);
    ring.push_back({b, d - t_f});
    ring.push_back({b, d});
    ring.push_back({0.0, d});
    ring.push_back({0.0, d - t_f});
    fillet(ring, n_r, b / 2 - t_w / 2 - r, d - t_f - r, r, kHalfPi);
    return Outline{{std::move(ring)}, {}};
}

Result<Outline> angle_section_outline(double d, double b, double t, double r_r, double r_t,
                                      std::uint64_t n_r) {
    VARNOK_CHECK(require_finite("angle_section",
                                {{"d", d}, {"b", b}, {"t", t}, {"r_r", r_r}, {"r_t", r_t}}));
    constexpr std::string_view shape = "angle_section";
    VARNOK_CHECK(require_positive(shape, {{"d", d}, {"b", b}}));
    VARNOK_CHECK(require_thickness(shape, {{"t", t}}));
    VARNOK_CHECK(require_non_negative(shape, {{"r_r", r_r}, {"r_t", r_t}}, "radius"));
    // A toe radius larger than t would put the toe arc's start at y = t - r_t, below the bottom
    // face.
    if (r_t > t)
        return error::degenerate_polygon("angle toe radius r_t cannot exceed thickness t");
    // Along each leg: the other leg's thickness, the root fillet, the straight face, the toe.
    for (const Dimension leg : {Dimension{"b", b}, Dimension{"d", d}}) {
        if (t >= leg.value)
            return refuse(shape, fmt::format("thickness t leaves no leg {} (t >= {})", leg.name, leg.name));
        // b = 100, t = 10, r_r = 12 and r_t = 8 use 30 of the leg and pass.
        if (t + r_r + r_t > leg.value)
            return refuse(shape, fmt::format(
                "root radius r_r and toe radius r_t do not fit on the leg {} (t + r_r + r_t > {})", leg.name,
                leg.name));
    }
    // A toe arc as deep as the leg starts on the leg's outer face.
    const bool flush = std::abs(t - r_t) <= std::abs(r_t) * 1e-5 + 1e-8;
    Ring ring;
    ring.push_back({0.0, 0.0});
    // When flush, the toe arcs start at (b, 0) and end at (0, d), so those corner points are
    // skipped to avoid duplicates.
    if (!flush) ring.push_back({b, 0.0});
    // The toe arc centred at (b - r_t, t - r_t) runs from (b, t - r_t) to (b - r_t, t), and r_t =
    // 0 leaves the square toe point (b, t).
    corner(ring, n_r, b - r_t, t - r_t, r_t, 0.0);
    // The root fillet runs from (t + r_r, t) on the horizontal leg's top to (t, t + r_r) on the
    // vertical leg's inner face.
    fillet(ring, n_r, t + r_r, t + r_r, r_r, kThreeHalfPi);
    // The vertical leg's toe runs from (t, d - r_t) to (t - r_t, d).
    corner(ring, n_r, t - r_t, d - r_t, r_t, 0.0);
    if (!flush) ring.push_back({0.0, d});
    return Outline{{std::move(ring)}, {}};
}

Result<Outline> rectangular_hollow_section_outline(double d, double b, double t, double r_out,
                                                   std::uint64_t n_r) {
    constexpr std::string_view shape = "rectangular_hollow_section";
    VARNOK_CHECK(require_finite(shape, {{"d", d}, {"b", b}, {"t", t}, {"r_out", r_out}}));
    VARNOK_CHECK(require_positive(shape, {{"d", d}, {"b", b}}));
    VARNOK_CHECK(require_wall(shape, t, std::min(d, b), "min(d, b)"));
    VARNOK_CHECK(require_non_negative(shape, {{"r_out", r_out}}, "corner radius"));
    // Two outer corners of r_out stand side by side across the smaller dimension.
    if (2 * r_out > std::min(d, b))
        return refuse(shape, "corner radius r_out does not fit (2 r_out > min(d, b))");
    const double R = r_out;
    // Inner corners share the outer corners' centres: R = 10 with t = 4 gives ri = 6, centred at t
    // + ri = 10 = R. R <= t gives ri = 0 and square inner corners.
    const double ri = R - t > 0.0 ? R - t : 0.0;
    Ring outer, hole;
    corner(outer, n_r, R, R, R, kPi);
    corner(outer, n_r, b - R, R, R, kThreeHalfPi);
    corner(outer, n_r, b - R, d - R, R, 0.0);
    corner(outer, n_r, R, d - R, R, kHalfPi);
    // The hole is traced in the same order and direction as the outer ring, and build subtracts
    // it.
    corner(hole, n_r, t + ri, t + ri, ri, kPi);
    corner(hole, n_r, b - t - ri, t + ri, ri, kThreeHalfPi);
    corner(hole, n_r, b - t - ri, d - t - ri, ri, 0.0);
    corner(hole, n_r, t + ri, d - t - ri, ri, kHalfPi);
    return Outline{{std::move(outer)}, {std::move(hole)}};
}

Result<Outline> circular_hollow_section_outline(double d, double t, std::uint64_t n) {
    constexpr std::string_view shape = "circular_hollow_section";
    // Fewer than three vertices is reported by the construction whatever the sizes are.
    if (n >= 3) {
        VARNOK_CHECK(require_finite(shape, {{"d", d}, {"t", t}}));
        VARNOK_CHECK(require_positive(shape, {{"d", d}}));
        VARNOK_CHECK(require_wall(shape, t, d, "d"));
    }
    // Both rings use the same n and start on +x, so each hole vertex lies t inside its outer
    // vertex along the same ray.
    Ring outer = ellipse_ring(d * 0.5, d * 0.5, n);
    Ring hole = ellipse_ring(d * 0.5 - t, d * 0.5 - t, n);
    return Outline{{std::move(outer)}, {std::move(hole)}};
}

Result<Outline> elliptical_hollow_section_outline(double d_x, double d_y, double t,
                                                  std::uint64_t n) {
    constexpr std::string_view shape = "elliptical_hollow_section";
    if (n >= 3) {
        VARNOK_CHECK(require_finite(shape, {{"d_x", d_x}, {"d_y", d_y}, {"t", t}}));
        VARNOK_CHECK(require_positive(shape, {{"d_x", d_x}, {"d_y", d_y}}));
        VARNOK_CHECK(require_wall(shape, t, std::min(d_x, d_y), "min(d_x, d_y)"));
    }
    // Each of the hole's semi-axes is reduced by t, so at the ends of the axes the wall is exactly
    // t thick.
    Ring outer = ellipse_ring(d_x * 0.5, d_y * 0.5, n);
    Ring hole = ellipse_ring(d_x * 0.5 - t, d_y * 0.5 - t, n);
    return Outline{{std::move(outer)}, {std::move(hole)}};
}

Result<Outline> cee_section_outline(double d, double b, double l, double t, double r_out,
                                    std::uint64_t n_r) {
    constexpr std::string_view shape = "cee_section";
    VARNOK_CHECK(require_finite(shape, {{"d", d}, {"b", b}, {"l", l}, {"t", t}, {"r_out", r_out}}));
    VARNOK_CHECK(require_positive(shape, {{"d", d}, {"b", b}}));
    const Lip lip = lip_form(l, r_out, t);
    // Without lips a flange only has to stand out of the web. With lips the web and lip face each
    // other across the flange width, so t must stay under half of both d and b.
    if (lip == Lip::None) {
        VARNOK_CHECK(require_wall(shape, t, d, "d"));
        VARNOK_CHECK(require_flange(shape, t, b, "b"));
    } else {
        VARNOK_CHECK(require_wall(shape, t, std::min(d, b), "min(d, b)"));
    }
    VARNOK_CHECK(require_bends(shape, d, b, "b", l, r_out, lip));
    // The top and bottom lips point toward each other, each l long, so together they must stop
    // short of the depth.
    if (2 * l >= d) return refuse(shape, "lips l meet (2 l >= d)");
    const double R = r_out;
    // ri and rl are inner radii floored at 0, so a bend no larger than t draws a square inner
    // corner.
    const double ri = R - t > 0.0 ? R - t : 0.0;
    const double rl = l - t > 0.0 ? l - t : 0.0;
    Ring ring;
    bottom_flange(ring, n_r, b, l, t, R, ri, rl, lip);
    // The web's inner top bend runs from (t, d - t - ri) to (t + ri, d - t), and the top flange
    // and lip then mirror the bottom ones.
    fillet(ring, n_r, t + ri, d - t - ri, ri, kPi);
    switch (lip) {
        case Lip::Long:
            fillet(ring, n_r, b - t - ri, d - t - ri, ri, kHalfPi);
            ring.push_back({b - t, d - l});
            ring.push_back({b, d - l});
            corner(ring, n_r, b - R, d - R, R, 0.0);
            break;
        case Lip::Short:
            fillet(ring, n_r, b - t - rl, d - t - rl, rl, kHalfPi);
            corner(ring, n_r, b - l, d - l, l, 0.0);
            break;
        case Lip::None:
            ring.push_back({b, d - t});
            ring.push_back({b, d});
            break;
    }
    // The outer top bend runs from (R, d) to (0, d - R), and the ring closes down the web's outer
    // face to the first point (0, R).
    corner(ring, n_r, R, d - R, R, kHalfPi);
    return Outline{{std::move(ring)}, {}};
}

Result<Outline> zed_section_outline(double d, double b_l, double b_r, double l, double t,
                                    double r_out, std::uint64_t n_r) {
    constexpr std::string_view shape = "zed_section";
    VARNOK_CHECK(require_finite(
        shape, {{"d", d}, {"b_l", b_l}, {"b_r", b_r}, {"l", l}, {"t", t}, {"r_out", r_out}}));
    VARNOK_CHECK(require_positive(shape, {{"d", d}, {"b_l", b_l}, {"b_r", b_r}}));
    const Lip lip = lip_form(l, r_out, t);
    if (lip == Lip::None) {
        VARNOK_CHECK(require_wall(shape, t, d, "d"));
        VARNOK_CHECK(require_flange(shape, t, std::min(b_l, b_r), "min(b_l, b_r)"));
    } else {
        VARNOK_CHECK(require_wall(shape, t, std::min({d, b_l, b_r}), "min(d, b_l, b_r)"));
    }
    // The bends are checked against the narrower of b_l and b_r, which runs out of room first.
    VARNOK_CHECK(require_bends(shape, d, std::min(b_l, b_r), "min(b_l, b_r)", l, r_out, lip));
    // The two lips sit on opposite sides of the web and do not face each other, so a single lip is
    // tested against the depth.
    if (l >= d) return refuse(shape, "lip l is as long as the depth or longer (l >= d)");
    const double R = r_out;
    const double ri = R - t > 0.0 ? R - t : 0.0;
    const double rl = l - t > 0.0 ? l - t : 0.0;
    Ring ring;
    // The bottom flange runs right to x = b_r, and the web lies between x = 0 and x = t.
    bottom_flange(ring, n_r, b_r, l, t, R, ri, rl, lip);
    // The outer top bend is on the web's right face, from (t, d - R) to (t - R, d), and the top
    // flange then runs left to x = t - b_l.
    corner(ring, n_r, t - R, d - R, R, 0.0);
    switch (lip) {
        case Lip::Long:
            corner(ring, n_r, t - b_l + R, d - R, R, kHalfPi);
            ring.push_back({t - b_l, d - l});
            ring.push_back({2 * t - b_l, d - l});
            fillet(ring, n_r, 2 * t - b_l + ri, d - t - ri, ri, kPi);
            break;
        case Lip::Short:
            corner(ring, n_r, t - b_l + l, d - l, l, kHalfPi);
            fillet(ring, n_r, 2 * t - b_l + rl, d - t - rl, rl, kPi);
            break;
        case Lip::None:
            ring.push_back({t - b_l, d});
            ring.push_back({t - b_l, d - t});
            break;
    }
    // The inner top bend runs from (-ri, d - t) to (0, d - t - ri), bringing the ring down the
    // web's left face to close at (0, R).
    fillet(ring, n_r, -ri, d - t - ri, ri, kHalfPi);
    return Outline{{std::move(ring)}, {}};
}

Result<Outline> bulb_section_outline(double d, double b, double t, double r, std::uint64_t n_r) {
    constexpr std::string_view shape = "bulb_section";
    VARNOK_CHECK(require_finite(shape, {{"d", d}, {"b", b}, {"t", t}, {"r", r}}));
    VARNOK_CHECK(require_positive(shape, {{"d", d}, {"b", b}}));
    VARNOK_CHECK(require_thickness(shape, {{"t", t}}));
    VARNOK_CHECK(require_non_negative(shape, {{"r", r}}, "radius"));
    // The flank runs from the root fillet's end (x about t/2 + r/2) up to the lower bulb
    // arc's start (x about b + t/2 - r/2), and the fillet's lowest point must stay on the flat.
    if (r > b) return refuse(shape, "radius r leaves no flank under the bulb b (r > b)");
    // fillet_y is the height of the root fillet's centre. With r = 0 and b = 10 it is d - 5.77,
    // and the flank runs from (t/2, d - 5.77) to (b + t/2, d), a rise of 5.77 over 10, the
    // 30-degree slope.
    const double fillet_y = d - (kT30 * b + (r * kC60 / kC30 + r)) - (r / kS60) * kC60;
    if (fillet_y < 0.0)
        return refuse(shape, "bulb b and radius r reach below the foot of the flat (depth d too small)");
    Ring ring;
    ring.push_back({-t / 2, 0.0});
    ring.push_back({t / 2, 0.0});
    // Root fillet between the flat and the bulb's lower flank, which rises at 30 degrees.
    append(ring, draw_radius(n_r, false, kC30 * (r / kS60) + t / 2, fillet_y, r, kPi, kThirdPi));
    // The lower bulb arc turns counter-clockwise from -π/3 to 0 about (b + t/2 - r, d - r), ending
    // at (b + t/2, d - r).
    append(ring, draw_radius(n_r, true, b + t / 2 - r, d - r, r, -kThirdPi, kThirdPi));
    // The lower arc ends where the upper corner starts.
    if (!ring.empty()) ring.pop_back();
    // The upper corner starts at that same point, which is why the duplicate was popped, and ends
    // at (b + t/2 - r, d) on the top face.
    append(ring, draw_radius(n_r, true, b + t / 2 - r, d - r, r, 0.0, kHalfPi));
    // The ring closes down the flat's back face x = -t/2 to (-t/2, 0).
    ring.push_back({-t / 2, d});
    return Outline{{std::move(ring)}, {}};
}

Result<Outline> i_section_asymmetric_outline(double ht, double la, double lt_sup, double lt_inf,
                                             double ht_sup, double ht_inf, double hj_sup,
                                             double lj_sup, double hj_inf, double lj_inf) {
    VARNOK_CHECK(require_finite("i_section_asymmetric",
                                {{"ht", ht}, {"la", la}, {"lt_sup", lt_sup}, {"lt_inf", lt_inf},
                                 {"ht_sup", ht_sup}, {"ht_inf", ht_inf}, {"hj_sup", hj_sup},
                                 {"lj_sup", lj_sup}, {"hj_inf", hj_inf}, {"lj_inf", lj_inf}}));
    constexpr std::string_view shape = "i_section_asymmetric";
    VARNOK_CHECK(require_positive(shape, {{"ht", ht}, {"lt_sup", lt_sup}, {"lt_inf", lt_inf}}));
    VARNOK_CHECK(require_thickness(shape, {{"la", la}, {"ht_sup", ht_sup}, {"ht_inf", ht_inf}}));
    VARNOK_CHECK(require_non_negative(
        shape, {{"hj_sup", hj_sup}, {"lj_sup", lj_sup}, {"hj_inf", hj_inf}, {"lj_inf", lj_inf}}, "haunch"));
    // h_w is the clear web height between the flanges: ht = 1000 with flanges of 20 and 30 gives
    // 950.
    const double h_w = (ht - ht_sup) - ht_inf;
    if (!(h_w > 0.0))
        return error::degenerate_polygon("asymmetric I: flange thicknesses exceed the total height");
    if (la > lt_sup || la > lt_inf)
        return error::degenerate_polygon("asymmetric I: web is wider than a flange");
    // Haunches at both ends must leave some straight web between them.
    if (hj_sup + hj_inf >= h_w)
        return error::degenerate_polygon(
            "asymmetric I: joues consume the clear web height (hj_sup + hj_inf >= web)");
    // A haunch of height but no width is drawn at 45 degrees.
    const double lji = hj_inf > 0.0 && lj_inf == 0.0 ? hj_inf : lj_inf;
    const double ljs = hj_sup > 0.0 && lj_sup == 0.0 ? hj_sup : lj_sup;
    const double a = la / 2;
    // Each haunch, measured out from the web face at x = ±a, must fit within its flange's
    // half-width.
    if (a + lji > lt_inf / 2 || a + ljs > lt_sup / 2)
        return error::degenerate_polygon("asymmetric I: joue width exceeds the flange overhang");
    // y_top is where the upper haunch meets the web: ht = 1000, ht_sup = 20 and hj_sup = 50 give
    // 930.
    const double y_top = (ht - ht_sup) - hj_sup;
    Ring ring;
    // The ring is centred on x = 0. It runs along the bottom flange, up the web's right face,
    // across the top flange, then back down the left face, mirrored.
    ring.push_back({-lt_inf / 2, 0.0});
    ring.push_back({lt_inf / 2, 0.0});
    ring.push_back({lt_inf / 2, ht_inf});
    // A zero-height haunch is skipped, so (a, ht_inf) becomes the square web-to-flange corner;
    // otherwise the sloped edge runs from (a + lji, ht_inf) to (a, ht_inf + hj_inf).
    if (hj_inf > 0.0) ring.push_back({a + lji, ht_inf});
    ring.push_back({a, ht_inf + hj_inf});
    ring.push_back({a, y_top});
    if (hj_sup > 0.0) ring.push_back({a + ljs, ht - ht_sup});
    ring.push_back({lt_sup / 2, ht - ht_sup});
    ring.push_back({lt_sup / 2, ht});
    ring.push_back({-lt_sup / 2, ht});
    ring.push_back({-lt_sup / 2, ht - ht_sup});
    if (hj_sup > 0.0) ring.push_back({-a - ljs, ht - ht_sup});
    ring.push_back({-a, y_top});
    ring.push_back({-a, ht_inf + hj_inf});
    if (hj_inf > 0.0) ring.push_back({-a - lji, ht_inf});
    ring.push_back({-lt_inf / 2, ht_inf});
    return Outline{{std::move(ring)}, {}};
}

// Each function below passes its outline, or the refusal, unchanged to build.
Result<geometry::Geometry> i_section(double d, double b, double t_f, double t_w, double r,
                                     std::uint64_t n_r) {
    return build(i_section_outline(d, b, t_f, t_w, r, n_r));
}

Result<geometry::Geometry> channel_section(double d, double b, double t_f, double t_w, double r,
                                           std::uint64_t n_r) {
    return build(channel_section_outline(d, b, t_f, t_w, r, n_r));
}

Result<geometry::Geometry> tee_section(double d, double b, double t_f, double t_w, double r,
                                       std::uint64_t n_r) {
    return build(tee_section_outline(d, b, t_f, t_w, r, n_r));
}

Result<geometry::Geometry> angle_section(double d, double b, double t, double r_r, double r_t,
                                         std::uint64_t n_r) {
    return build(angle_section_outline(d, b, t, r_r, r_t, n_r));
}

Result<geometry::Geometry> rectangular_hollow_section(double d, double b, double t, double r_out,
                                                      std::uint64_t n_r) {
    return build(rectangular_hollow_section_outline(d, b, t, r_out, n_r));
}

Result<geometry::Geometry> circular_hollow_section(double d, double t, std::uint64_t n) {
    return build(circular_hollow_section_outline(d, t, n));
}

Result<geometry::Geometry> elliptical_hollow_section(double d_x, double d_y, double t,
                                                     std::uint64_t n) {
    return build(elliptical_hollow_section_outline(d_x, d_y, t, n));
}

Result<geometry::Geometry> cee_section(double d, double b, double l, double t, double r_out,
                                       std::uint64_t n_r) {
    return build(cee_section_outline(d, b, l, t, r_out, n_r));
}

Result<geometry::Geometry> zed_section(double d, double b_l, double b_r, double l, double t,
                                       double r_out, std::uint64_t n_r) {
    return build(zed_section_outline(d, b_l, b_r, l, t, r_out, n_r));
}

Result<geometry::Geometry> bulb_section(double d, double b, double t, double r, std::uint64_t n_r) {
    return build(bulb_section_outline(d, b, t, r, n_r));
}

Result<geometry::Geometry> i_section_asymmetric(double ht, double la, double lt_sup, double lt_inf,
                                                double ht_sup, double ht_inf, double hj_sup,
                                                double lj_sup, double hj_inf, double lj_inf) {
    return build(i_section_asymmetric_outline(ht, la, lt_sup, lt_inf, ht_sup, ht_inf, hj_sup,
                 lj_sup, hj_inf, lj_inf));
}

}  // namespace varnok::library::steel
