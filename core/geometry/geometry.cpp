#include "core/geometry/geometry.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "core/cancel.hpp"
#include "core/fault.hpp"
#include "core/format.hpp"
#include "core/geometry/tolerance.hpp"
#include "core/geometry/vector.hpp"
#include "core/parallel.hpp"
#include "core/polygon/clipping.hpp"

namespace varnok::geometry {

namespace {

constexpr double kMinArea = 1e-9;
constexpr double kMinClipArea = 1e-12;
constexpr double kSamePoint = 1e-9;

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

// Where rings lie with respect to each other, "on the outline" meaning within the
// touching tolerance of it, as every join of the engine counts it.
class Nesting {
public:
    Nesting(const std::vector<Ring>& rings, const std::vector<Bounds>& boxes, double tol)
        : rings_(rings), boxes_(boxes), tol_(tol), loc_(rings) {}

    // Ring i lies in ring j: no part of i beyond the tolerance outside j, some part
    // beyond it inside. Where every corner of i is on j's outline (a diamond on the
    // middles of a square's sides, a triangle on the tips of a square's notches), the
    // pieces of i's edges between the corners of j on them decide: rings that do not
    // cross touch only there, so each piece runs inside j, outside it or along its
    // outline. Rings that lie along each other's outline lie in neither.
    bool contains(std::size_t j, std::size_t i) const {
        const Bounds& bi = boxes_[i];
        const Bounds& bj = boxes_[j];
        if (bi.xmin < bj.xmin - tol_ || bi.ymin < bj.ymin - tol_ || bi.xmax > bj.xmax + tol_ ||
            bi.ymax > bj.ymax + tol_)
            return false;
        bool inside = false;
        for (const Point& p : rings_[i]) {
            const polygon::Position at = loc_.locate(p, j);
            if (at == polygon::Position::Boundary) continue;
            if (at == polygon::Position::Outside) {
                if (!near(p, j)) return false;
            } else if (!inside && !near(p, j)) {
                inside = true;
            }
        }
        return inside || edges_inside(j, i);
    }

private:
    enum class Side { Outside, On, Inside };

    bool near(Point p, std::size_t j) const {
        const Ring& r = rings_[j];
        return loc_.any_edge(j, p.y - tol_, p.y + tol_, [&](std::uint32_t k) {
            return segment_distance(p, r[k], r[(k + 1) % r.size()]) <= tol_;
        });
    }

    Side side(Point p, std::size_t j) const {
        const polygon::Position at = loc_.locate(p, j);
        if (at == polygon::Position::Boundary || near(p, j)) return Side::On;
        return at == polygon::Position::Inside ? Side::Inside : Side::Outside;
    }

    bool edges_inside(std::size_t j, std::size_t i) const {
        const Ring& ri = rings_[i];
        const Ring& rj = rings_[j];
        std::vector<double> cuts;
        bool inside = false;
        for (std::size_t k = 0; k < ri.size(); ++k) {
            const Point a = ri[k], b = ri[(k + 1) % ri.size()];
            const Point d = sub(b, a);
            const double len2 = dot(d, d);
            cuts.assign({0.0, 1.0});
            if (len2 > 0.0)
                loc_.any_edge(j, std::min(a.y, b.y) - tol_, std::max(a.y, b.y) + tol_, [&](std::uint32_t e) {
                    const Point q = rj[e];
                    if (segment_distance(q, a, b) <= tol_)
                        cuts.push_back(std::clamp(dot(sub(q, a), d) / len2, 0.0, 1.0));
                    return false;
                });
            std::sort(cuts.begin(), cuts.end());
            for (std::size_t c = 0; c + 1 < cuts.size(); ++c) {
                if (!(cuts[c] < cuts[c + 1])) continue;
                const Side s = side(add_scaled(a, d, 0.5 * (cuts[c] + cuts[c + 1])), j);
                if (s == Side::Outside) return false;
                if (s == Side::Inside) inside = true;
            }
        }
        return inside;
    }

    const std::vector<Ring>& rings_;
    const std::vector<Bounds>& boxes_;
    double tol_;
    polygon::RingLocator loc_;
};

Status check_net_area(const Polygons& polygons) {
    const double a = polygon::unsigned_area(polygons);
    if (!std::isfinite(a))
        return error::degenerate_polygon(
            fmt::format("area is not finite ({}): coordinates beyond double precision", a));
    if (a <= kMinArea) return error::non_positive_area("net area <= 0");
    return {};
}

// Rings at or under the minimum area, and the corners they leave in line, go before
// the net area is checked: a sliver adds nothing but a ring no mesher can fill.
Status keep_material(Polygons& polygons) {
    polygons = polygon::without_slivers(std::move(polygons), kMinArea);
    return check_net_area(polygons);
}

// For each ring, the rings that may contain it: those whose box holds the centre of
// its box, found through a grid of cells over all boxes. The grid's columns and rows
// are chosen apart (one column for thin strips stacked in y, one row for strips side
// by side), as the shape that lists the fewest boxes, counting both those entered
// into the cells and those the rings' centres then visit.
std::vector<std::vector<std::size_t>> container_candidates(const std::vector<Bounds>& boxes, double tol) {
    const std::size_t n = boxes.size();
    Bounds all{INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (const Bounds& b : boxes) {
        all.xmin = std::min(all.xmin, b.xmin - tol);
        all.ymin = std::min(all.ymin, b.ymin - tol);
        all.xmax = std::max(all.xmax, b.xmax + tol);
        all.ymax = std::max(all.ymax, b.ymax + tol);
    }
    auto centre = [&](std::size_t i) {
        return Point{0.5 * boxes[i].xmin + 0.5 * boxes[i].xmax, 0.5 * boxes[i].ymin + 0.5 * boxes[i].ymax};
    };
    struct Shape {
        std::size_t nx, ny;
        double wx, wy;
        std::size_t cell(double v, double lo, double w, std::size_t side) const {
            if (!(w > 0.0)) return 0;
            const double c = std::floor((v - lo) / w);
            return static_cast<std::size_t>(std::clamp(c, 0.0, static_cast<double>(side - 1)));
        }
        std::size_t col(double x, const Bounds& all) const { return cell(x, all.xmin, wx, nx); }
        std::size_t row(double y, const Bounds& all) const { return cell(y, all.ymin, wy, ny); }
    };
    auto shape = [&](std::size_t nx, std::size_t ny) {
        return Shape{nx, ny, (all.xmax - all.xmin) / static_cast<double>(nx),
                     (all.ymax - all.ymin) / static_cast<double>(ny)};
    };
    auto span = [&](const Shape& s, const Bounds& b) {
        return std::pair{std::pair{s.col(b.xmin - tol, all), s.col(b.xmax + tol, all)},
                         std::pair{s.row(b.ymin - tol, all), s.row(b.ymax + tol, all)}};
    };
    // The boxes entered into the cells of a shape.
    auto entries = [&](const Shape& s) {
        std::size_t total = 0;
        for (const Bounds& b : boxes) {
            const auto [x, y] = span(s, b);
            total += (x.second - x.first + 1) * (y.second - y.first + 1);
        }
        return total;
    };
    // Those and the boxes the centres visit, or none once they pass `limit`.
    std::vector<std::size_t> count;
    auto cost = [&](const Shape& s, std::size_t limit) -> std::optional<std::size_t> {
        count.assign(s.nx * s.ny, 0);
        std::size_t total = 0;
        for (std::size_t j = 0; j < n; ++j) {
            if ((j & 1023) == 0) cancel::poll();
            const auto [x, y] = span(s, boxes[j]);
            for (std::size_t cy = y.first; cy <= y.second; ++cy)
                for (std::size_t cx = x.first; cx <= x.second; ++cx) ++count[cy * s.nx + cx], ++total;
        }
        for (std::size_t i = 0; i < n; ++i) {
            const Point c = centre(i);
            total += count[s.row(c.y, all) * s.nx + s.col(c.x, all)];
            if (total > limit) return std::nullopt;
        }
        return total;
    };
    // About 2n cells, from one column to one row, tried by their entries (a cheap
    // count) until these alone cost more than the best shape.
    int cells_log = 0;
    while ((std::size_t{1} << cells_log) < 2 * n) ++cells_log;
    std::vector<std::pair<std::size_t, Shape>> shapes;
    for (int a = 0; a <= cells_log; ++a) {
        cancel::poll();
        const Shape s = shape(std::size_t{1} << a, std::size_t{1} << (cells_log - a));
        shapes.emplace_back(entries(s), s);
    }
    std::stable_sort(shapes.begin(), shapes.end(), [](const auto& p, const auto& q) { return p.first < q.first; });
    Shape best = shapes.front().second;
    std::size_t best_cost = SIZE_MAX;
    for (const auto& [e, s] : shapes) {
        if (e >= best_cost) break;
        if (auto c = cost(s, best_cost); c && *c < best_cost) best = s, best_cost = *c;
    }
    std::vector<std::vector<std::size_t>> cells(best.nx * best.ny);
    for (std::size_t j = 0; j < n; ++j) {
        if ((j & 1023) == 0) cancel::poll();
        const Bounds& b = boxes[j];
        for (std::size_t cy = best.row(b.ymin - tol, all); cy <= best.row(b.ymax + tol, all); ++cy)
            for (std::size_t cx = best.col(b.xmin - tol, all); cx <= best.col(b.xmax + tol, all); ++cx)
                cells[cy * best.nx + cx].push_back(j);
    }
    std::vector<std::vector<std::size_t>> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Point c = centre(i);
        for (std::size_t j : cells[best.row(c.y, all) * best.nx + best.col(c.x, all)])
            if (j != i) out[i].push_back(j);
    }
    return out;
}

}  // namespace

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

    const std::size_t n = clean.size();
    std::vector<Bounds> boxes;
    boxes.reserve(n);
    for (const auto& r : clean) boxes.push_back(ring_bounds(r));
    const double tol = touching_tolerance(clean);
    const Nesting nesting(clean, boxes, tol);
    const auto candidates = container_candidates(boxes, tol);
    const auto depth = parallel::map_collect<std::size_t>(
        n,
        [&](std::size_t i) {
            std::size_t d = 0;
            for (std::size_t j : candidates[i])
                if (nesting.contains(j, i)) ++d;
            return d;
        },
        1);

    // Rings of one depth unite, then add to or cut what the shallower ones left.
    const std::size_t max_depth = *std::max_element(depth.begin(), depth.end());
    std::vector<std::vector<Ring>> level(max_depth + 1);
    for (std::size_t i = 0; i < n; ++i) level[depth[i]].push_back(std::move(clean[i]));
    Polygons acc;
    for (std::size_t d = 0; d <= max_depth; ++d) {
        cancel::poll();
        if (level[d].empty()) continue;
        const BoolOp op = d % 2 == 0 ? BoolOp::Union : BoolOp::Difference;
        VARNOK_TRY(Polygons part, polygon::unite_rings(level[d]));
        VARNOK_TRY(acc, polygon::accumulate(std::move(acc), part, op));
    }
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
