#include "core/geometry/geometry.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <utility>

#include "core/cancel.hpp"
#include "core/fault.hpp"
#include "core/format.hpp"
#include "core/geometry/tolerance.hpp"
#include "core/parallel.hpp"
#include "core/polygon/clipping.hpp"

namespace varnok::geometry {

namespace {

constexpr double kMinArea = 1e-9;
constexpr double kMinClipArea = 1e-12;
constexpr double kSamePoint = 1e-9;
// Units in the last place of the largest coordinate (of 1 mm at least, the margin of a
// cut's half-plane) by which computed corners, rounded and put to the grid, may stand
// off the edges they lie on: a hair no wider runs along an edge where edges of two
// operands, meant to be one, came a rounding apart. Material that thin is far below
// the precision of the area.
constexpr double kRoundingSteps = 256.0;

Status check_finite(const std::vector<Ring>& rings) {
    for (const auto& r : rings)
        for (const auto& p : r)
            if (!std::isfinite(p.x) || !std::isfinite(p.y))
                return error::degenerate_polygon(
                    fmt::format("contour has a non-finite coordinate: ({}, {})", p.x, p.y));
    return {};
}

Ring closed(Ring ring) {
    if (!ring.empty() && !(ring.back() == ring.front())) ring.push_back(ring.front());
    return ring;
}

Polygons single(Ring ring) { return Polygons{Polygon{closed(std::move(ring)), {}}}; }

// Area and centroid of the part of `polygons` inside the convex ring `window`.
AreaCentroid within(const Polygons& polygons, Ring window) {
    auto part = polygon::boolean(polygons, single(std::move(window)), BoolOp::Intersection);
    if (!part) return {};
    const double area = polygon::unsigned_area(*part);
    if (area <= kMinClipArea) return {};
    const auto c = polygon::centroid(*part);
    return c ? AreaCentroid{area, c->x, c->y} : AreaCentroid{area, 0.0, 0.0};
}

// The ring's points without the repeated closing point.
std::size_t open_size(const Ring& r) {
    return (r.size() > 1 && r.back() == r.front()) ? r.size() - 1 : r.size();
}

Ring open_copy(const Ring& r) { return Ring(r.begin(), r.begin() + static_cast<std::ptrdiff_t>(open_size(r))); }

Ring cleaned(const Ring& r) {
    Ring out;
    if (r.empty()) return out;
    out.reserve(r.size());
    out.push_back(r.front());
    for (std::size_t i = 1; i < r.size(); ++i)
        if (std::hypot(r[i].x - out.back().x, r[i].y - out.back().y) > kSamePoint) out.push_back(r[i]);
    if (out.size() > 1 && std::hypot(out.back().x - out.front().x, out.back().y - out.front().y) <= kSamePoint)
        out.pop_back();
    return out;
}

Status check_net_area(const Polygons& polygons) {
    const double a = polygon::unsigned_area(polygons);
    if (!std::isfinite(a))
        return error::degenerate_polygon(
            fmt::format("area is not finite ({}): coordinates beyond double precision", a));
    if (a <= kMinArea) return error::non_positive_area("net area <= 0");
    return {};
}

double ring_length(const Ring& r) {
    double total = 0.0;
    for (std::size_t i = 0; i + 1 < r.size(); ++i) total += std::hypot(r[i + 1].x - r[i].x, r[i + 1].y - r[i].y);
    return total;
}

// Whether no disc of diameter `width` fits in the closed ring. Such a ring holds
// every point within width / 2 of its outline, so its area is at most its length
// times that: only rings that thin are offset inwards to see.
bool thinner_than(const Ring& ring, double width) {
    const double area = std::fabs(polygon::signed_area(ring));
    if (!(area <= 0.5 * width * ring_length(ring))) return false;
    Polygons one{Polygon{ring, {}}};
    polygon::orient(one);
    const auto inner = polygon::offset(one, -0.5 * width, std::numbers::pi / 4);
    return inner && polygon::unsigned_area(*inner) <= 0.0;
}

// Exteriors and holes thinner than `width` go, an exterior with its holes: a hair of
// material is nothing, and a hair of a gap joins the material on either side.
Polygons without_thin_rings(Polygons polygons, double width) {
    const auto keep = parallel::map_collect<unsigned char>(
        polygons.size(), [&](std::size_t i) { return static_cast<unsigned char>(!thinner_than(polygons[i].exterior, width)); },
        64);
    Polygons out;
    out.reserve(polygons.size());
    for (std::size_t i = 0; i < polygons.size(); ++i) {
        if (!keep[i]) continue;
        std::erase_if(polygons[i].holes, [&](const Ring& h) { return thinner_than(h, width); });
        out.push_back(std::move(polygons[i]));
    }
    return out;
}

// Whether the ring, coming from a to b and going on to c, turns back at b with each
// leg's far end within `width` of the other leg's line: the corner is the tip of a
// hair. A wedge only narrow at its tip (a sliver between an arc and its chord) is no
// hair. With `either`, the shorter leg's far end within `width` of the longer leg's
// line is enough: the corner cut off is then no wider than that.
bool hair_tip(const Point& a, const Point& b, const Point& c, double width, bool either = false) {
    const double ux = b.x - a.x, uy = b.y - a.y, vx = c.x - b.x, vy = c.y - b.y;
    if (!(ux * vx + uy * vy < 0.0)) return false;  // sides beyond double range do not turn back
    const double lu = std::hypot(ux, uy), lv = std::hypot(vx, vy);
    return std::fabs(ux * vy - uy * vx) <= width * (either ? std::max(lu, lv) : std::min(lu, lv));
}

// The ring without the hairs it runs out along and back, each narrower than `width`
// (a part or a gap thinner than that, left where two sides almost in line were
// rounded apart): tips go until none is left. False when fewer than three corners
// remain.
bool without_hairs(Ring& ring, double width, bool either = false) {
    const bool closed = ring.size() > 1 && ring.front() == ring.back();
    if (closed) ring.pop_back();
    bool changed = false;
    for (bool again = true; again && ring.size() >= 3;) {
        again = false;
        const std::size_t n = ring.size();
        Ring kept;
        kept.reserve(n);
        // A tip is judged with the neighbours that stay: none goes right after one
        // that went, nor the last corner when the first went.
        bool after_tip = false, first_gone = false;
        for (std::size_t i = 0; i < n; ++i) {
            if (!after_tip && !(i + 1 == n && first_gone)) {
                const Point& before = kept.empty() ? ring[n - 1] : kept.back();
                if (hair_tip(before, ring[i], ring[(i + 1) % n], width, either)) {
                    first_gone = first_gone || i == 0;
                    after_tip = again = changed = true;
                    continue;
                }
            }
            after_tip = false;
            kept.push_back(ring[i]);
        }
        ring = std::move(kept);
    }
    if (ring.size() < 3) return false;
    if (changed) {
        // Results start at their lowest, then leftmost, point.
        const auto low = std::min_element(ring.begin(), ring.end(), [](const Point& p, const Point& q) {
            return p.y < q.y || (p.y == q.y && p.x < q.x);
        });
        std::rotate(ring.begin(), low, ring.end());
    }
    if (closed) ring.push_back(ring.front());
    return true;
}

Polygons without_hairs(Polygons polygons, double width, bool either = false) {
    Polygons out;
    out.reserve(polygons.size());
    for (auto& poly : polygons) {
        if (!without_hairs(poly.exterior, width, either)) continue;
        std::erase_if(poly.holes, [&](Ring& h) { return !without_hairs(h, width, either); });
        out.push_back(std::move(poly));
    }
    return out;
}

// Hairs of the rounding, rings at or under the minimum area, and the corners they
// leave in line go before the net area is checked: a hair bounds no material and a
// sliver adds nothing, but either leaves an outline no mesher can fill.
Polygons without_rounding_hairs(Polygons polygons, double tol) {
    double m = 1.0;
    for (const auto& poly : polygons)
        for (const auto& p : poly.exterior) m = std::max({m, std::fabs(p.x), std::fabs(p.y)});
    const double width = std::min(tol, kRoundingSteps * std::numeric_limits<double>::epsilon() * m);
    return without_hairs(std::move(polygons), width, true);
}

Status keep_material(Polygons& polygons) {
    const double tol = touching_tolerance(polygons);
    polygons = polygon::apart_at_necks(std::move(polygons), tol);
    polygons = polygon::without_slivers(without_rounding_hairs(std::move(polygons), tol), kMinArea);
    return check_net_area(polygons);
}

}  // namespace

Polygons without_rounding_hairs(Polygons polygons) {
    const double tol = touching_tolerance(polygons);
    return without_rounding_hairs(std::move(polygons), tol);
}

Bounds ring_bounds(std::span<const Point> ring) {
    Bounds b{INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (const Point& p : ring) {
        b.xmin = std::min(b.xmin, p.x);
        b.ymin = std::min(b.ymin, p.y);
        b.xmax = std::max(b.xmax, p.x);
        b.ymax = std::max(b.ymax, p.y);
    }
    return b;
}

Result<Geometry> Geometry::from_contours(const std::vector<Ring>& outers, const std::vector<Ring>& holes) {
    if (outers.empty()) return error::non_positive_area("no outer contours");
    for (const auto* list : {&outers, &holes})
        for (const auto& r : *list)
            if (r.size() < 3)
                return error::degenerate_polygon(fmt::format("contour has {} vertices (minimum 3)", r.size()));
    VARNOK_CHECK(check_finite(outers));
    VARNOK_CHECK(check_finite(holes));
    VARNOK_TRY(Polygons acc, polygon::unite_rings(outers));
    if (!holes.empty()) {
        VARNOK_TRY(Polygons cut, polygon::unite_rings(holes));
        VARNOK_TRY(acc, polygon::accumulate(std::move(acc), cut, BoolOp::Difference));
    }
    VARNOK_CHECK(keep_material(acc));
    return measured(std::move(acc));
}

Result<Geometry> Geometry::from_polygons(const std::vector<Ring>& rings) {
    if (rings.empty()) return error::non_positive_area("no contours");
    VARNOK_CHECK(check_finite(rings));
    std::vector<Ring> clean;
    clean.reserve(rings.size());
    for (const auto& r : rings) clean.push_back(cleaned(r));
    for (const auto& r : clean)
        if (r.size() < 3)
            return error::degenerate_polygon(
                fmt::format("contour has {} distinct vertices (minimum 3)", r.size()));

    const double tol = touching_tolerance(clean);
    if (!std::isfinite(tol))
        return error::degenerate_polygon("points farther apart than a double holds: coordinates beyond double precision");
    VARNOK_TRY(Polygons acc, polygon::even_odd(clean));
    acc = without_thin_rings(without_hairs(std::move(acc), tol), tol);
    VARNOK_CHECK(keep_material(acc));
    return measured(std::move(acc));
}

Result<Geometry> Geometry::from_region(Polygons polygons) {
    for (auto& poly : polygons) {
        VARNOK_CHECK(check_finite({poly.exterior}));
        VARNOK_CHECK(check_finite(poly.holes));
        poly.exterior = closed(std::move(poly.exterior));
        for (auto& h : poly.holes) h = closed(std::move(h));
    }
    VARNOK_CHECK(keep_material(polygons));
    polygon::orient(polygons);
    return measured(std::move(polygons));
}

Result<Geometry> Geometry::measured(Polygons polygons) {
    Geometry g(std::move(polygons));
    // Finite coordinates can still give an infinite or NaN measure (squares of
    // 1e200, or sums of opposite infinities): refused once here, so that no
    // measure of a geometry is ever inf or NaN.
    const AreaMoments m = g.area_moments();
    const std::pair<const char*, double> measures[] = {
        {"area", m.area},        {"centroid x", m.cx},    {"centroid y", m.cy},      {"second moment ixx", m.ixx_c},
        {"second moment iyy", m.iyy_c}, {"product moment ixy", m.ixy_c}, {"perimeter", g.perimeter()}};
    for (const auto& [name, value] : measures)
        if (!std::isfinite(value))
            return error::degenerate_polygon(
                fmt::format("{} is not finite ({}): coordinates beyond double precision", name, value));
    return g;
}

double Geometry::area() const { return polygon::unsigned_area(polygons_); }

std::optional<Point> Geometry::centroid() const { return polygon::centroid(polygons_); }

AreaMoments Geometry::area_moments() const {
    // Sums about the first point, moved to the origin at the end: the same edge
    // formulas without cancellation for sections far from the origin.
    Point o{};
    if (!polygons_.empty() && !polygons_.front().exterior.empty()) o = polygons_.front().exterior.front();
    double a = 0, sx = 0, sy = 0, ixx = 0, iyy = 0, ixy = 0;
    auto add_ring = [&](const Ring& r) {
        const std::size_t n = open_size(r);
        if (n < 2) return;
        for (std::size_t i = 0; i < n; ++i) {
            const Point& p = r[i];
            const Point& q = r[i + 1 == n ? 0 : i + 1];
            const double xi = p.x - o.x, yi = p.y - o.y, xj = q.x - o.x, yj = q.y - o.y;
            const double c = xi * yj - xj * yi;
            a += c;
            sx += (xi + xj) * c;
            sy += (yi + yj) * c;
            ixx += (yi * yi + yi * yj + yj * yj) * c;
            iyy += (xi * xi + xi * xj + xj * xj) * c;
            ixy += (xi * yj + 2 * xi * yi + 2 * xj * yj + xj * yi) * c;
        }
    };
    for (const auto& poly : polygons_) {
        add_ring(poly.exterior);
        for (const auto& h : poly.holes) add_ring(h);
    }
    a /= 2;
    sx /= 6;
    sy /= 6;
    ixx /= 12;
    iyy /= 12;
    ixy /= 24;
    const double cx = sx / a, cy = sy / a;
    AreaMoments m;
    m.area = std::fabs(a);
    m.cx = o.x + cx;
    m.cy = o.y + cy;
    m.ixx_c = std::fabs(ixx - cy * cy * a);
    m.iyy_c = std::fabs(iyy - cx * cx * a);
    m.ixy_c = ixy - a * cx * cy;
    return m;
}

std::pair<std::vector<Ring>, std::vector<Ring>> Geometry::contours() const {
    std::pair<std::vector<Ring>, std::vector<Ring>> out;
    out.first.reserve(polygons_.size());
    for (const auto& poly : polygons_) {
        out.first.push_back(open_copy(poly.exterior));
        for (const auto& h : poly.holes) out.second.push_back(open_copy(h));
    }
    return out;
}

double Geometry::perimeter() const {
    double total = 0.0;
    for (const auto& poly : polygons_) {
        const Ring& r = poly.exterior;
        const std::size_t n = open_size(r);
        if (n < 2) continue;
        for (std::size_t i = 0; i < n; ++i) {
            const Point& p = r[i];
            const Point& q = r[i + 1 == n ? 0 : i + 1];
            total += std::sqrt((q.x - p.x) * (q.x - p.x) + (q.y - p.y) * (q.y - p.y));
        }
    }
    return total;
}

std::vector<Geometry> Geometry::components() const {
    std::vector<Geometry> out;
    out.reserve(polygons_.size());
    for (const auto& poly : polygons_) out.push_back(Geometry(Polygons{poly}));
    return out;
}

std::optional<Bounds> exterior_bounds(const Polygons& polygons, std::optional<Bounds> start) {
    std::optional<Bounds> b = start;
    for (const Polygon& poly : polygons) {
        for (const Point& p : poly.exterior) {
            if (!b) b = Bounds{p.x, p.y, p.x, p.y};
            b->xmin = std::min(b->xmin, p.x);
            b->ymin = std::min(b->ymin, p.y);
            b->xmax = std::max(b->xmax, p.x);
            b->ymax = std::max(b->ymax, p.y);
        }
    }
    return b;
}

Bounds Geometry::bounds() const {
    const std::optional<Bounds> b = exterior_bounds(polygons_);
    VARNOK_ASSERT(b.has_value(), "bounding box of a geometry without exterior points");
    return *b;
}

AreaCentroid Geometry::clip(double xmin, double ymin, double xmax, double ymax) const {
    if (std::isnan(xmin) || std::isnan(ymin) || std::isnan(xmax) || std::isnan(ymax)) return {};
    if (xmin > xmax) std::swap(xmin, xmax);
    if (ymin > ymax) std::swap(ymin, ymax);
    // Beyond the box grown by 1 the geometry has nothing: clamping there leaves the
    // intersection as it is, keeps the grid fine and gives infinite sides a meaning.
    const Bounds b = bounds();
    xmin = std::max(xmin, b.xmin - 1);
    ymin = std::max(ymin, b.ymin - 1);
    xmax = std::min(xmax, b.xmax + 1);
    ymax = std::min(ymax, b.ymax + 1);
    if (!(xmin < xmax && ymin < ymax)) return {};
    return within(polygons_, Ring{{xmin, ymin}, {xmax, ymin}, {xmax, ymax}, {xmin, ymax}});
}

AreaCentroid Geometry::region_above_y(double y) const {
    const Bounds b = bounds();
    return clip(b.xmin - 1, y, b.xmax + 1, b.ymax + 1);
}

AreaCentroid Geometry::region_below_y(double y) const {
    const Bounds b = bounds();
    return clip(b.xmin - 1, b.ymin - 1, b.xmax + 1, y);
}

AreaCentroid Geometry::region_left_of_x(double x) const {
    const Bounds b = bounds();
    return clip(b.xmin - 1, b.ymin - 1, x, b.ymax + 1);
}

AreaCentroid Geometry::region_right_of_x(double x) const {
    const Bounds b = bounds();
    return clip(x, b.ymin - 1, b.xmax + 1, b.ymax + 1);
}

Result<Geometry> Geometry::combined(const Geometry& other, BoolOp op) const {
    VARNOK_TRY(Polygons result, polygon::boolean(polygons_, other.polygons_, op));
    return from_region(std::move(result));
}

}  // namespace varnok::geometry
