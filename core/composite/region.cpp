/*
 * Resolves material regions given in precedence order into disjoint, conforming regions, and gives
 * the bounds and the union perimeter of a composite geometry. resolved_regions first subtracts
 * each later region's polygons from every earlier region it overlaps, keeping only results above
 * an area floor. All surviving rings then go through join_rings in one batch, at a tolerance taken
 * from the diameter of the kept exteriors. The joined rings come back in the order they were
 * given, and are rebuilt into closed, oriented polygons of the same regions, dropping any that
 * collapsed.
 */
#include "core/composite/region.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <optional>
#include <utility>

#include "core/composite/conform.hpp"
#include "core/fault.hpp"
#include "core/polygon/clipping.hpp"

namespace varnok::composite {

using geometry::BoolOp;
using geometry::Polygon;
using geometry::Polygons;

namespace {

// Absolute area below which an overlap, a cut region or a joined region counts as empty; it is not
// scaled to the section.
constexpr double kAreaFloor = 1e-9;

// Box of every ring vertex of the regions, and their number.
struct Extent {
    // Starting from +inf and -inf, the first vertex sets every side; with no vertices the box
    // stays inverted.
    double x0 = std::numeric_limits<double>::infinity(), y0 = x0;
    double x1 = -x0, y1 = -x0;
    std::size_t count = 0;
};

Extent extent_of(const std::vector<MaterialRegion>& regions) {
    Extent e;
    for (const MaterialRegion& r : regions) {
        for (const Polygon& poly : r.polygons) {
            auto visit = [&](const geometry::Ring& ring) {
                e.count += ring.size();
                for (const geometry::Point& p : ring) {
                    e.x0 = std::min(e.x0, p.x);
                    e.x1 = std::max(e.x1, p.x);
                    e.y0 = std::min(e.y0, p.y);
                    e.y1 = std::max(e.y1, p.y);
                }
            };
            visit(poly.exterior);
            for (const auto& h : poly.holes) visit(h);
        }
    }
    return e;
}

// join_rings returns rings open, so the first point is appended again; an already closed or empty
// ring is left as it is.
void close(geometry::Ring& ring) {
    if (!ring.empty() && !(ring.front() == ring.back())) ring.push_back(ring.front());
}

}  // namespace

Result<std::vector<MaterialRegion>> CompositeGeometry::resolved_regions() const {
    // Later regions cut earlier ones, each cut by the later region's own outline.
    std::vector<MaterialRegion> kept;
    for (std::size_t i = 0; i < regions.size(); ++i) {
        Polygons current = regions[i].polygons;
        bool cut = false;
        for (std::size_t j = i + 1; j < regions.size(); ++j) {
            VARNOK_TRY(Polygons overlap, polygon::boolean(current, regions[j].polygons, BoolOp::Intersection));
            // Only an overlap above the floor runs the difference, so a later region that merely
            // touches leaves `current` as it was, with `cut` false and no hair removal.
            if (polygon::unsigned_area(overlap) > kAreaFloor) {
                VARNOK_TRY(current, polygon::boolean(current, regions[j].polygons, BoolOp::Difference));
                cut = true;
            }
        }
        // A cut along an edge of the region a rounding off it leaves a hair there.
        if (cut) current = geometry::without_rounding_hairs(std::move(current));
        if (polygon::unsigned_area(current) > kAreaFloor) kept.push_back({std::move(current), regions[i].material});
    }
    if (kept.empty()) return error::non_positive_area("all material regions were subtracted away");

    // Taken before the loop below moves the rings out of `kept`.
    const Extent ext = extent_of(kept);
    // Only exterior vertices feed the diameter, so holes cannot change the tolerance.
    const double tol = touching_tolerance(geometry::diameter_of([&](auto&& f) {
        for (const MaterialRegion& r : kept)
            for (const Polygon& poly : r.polygons)
                for (const Point& p : poly.exterior) f(p);
    }));
    std::vector<std::vector<geometry::Ring>> given;
    // The rings move out: below, only the polygon counts and materials of `kept` are read.
    for (MaterialRegion& r : kept) {
        for (Polygon& poly : r.polygons) {
            std::vector<geometry::Ring>& rings = given.emplace_back();
            rings.reserve(poly.holes.size() + 1);
            rings.push_back(std::move(poly.exterior));
            std::move(poly.holes.begin(), poly.holes.end(), std::back_inserter(rings));
        }
    }
    // One vector per polygon, exterior first, in the order `given` was built; next_poly relies on
    // this to find each region's polygons.
    std::vector<std::vector<geometry::Ring>> joined = join_rings(given, ext.x0, ext.y0, ext.x1, ext.y1, tol);

    std::vector<MaterialRegion> out;
    out.reserve(kept.size());
    std::size_t next_poly = 0;
    for (MaterialRegion& r : kept) {
        Polygons conformed;
        for (std::size_t k = 0; k < r.polygons.size(); ++k) {
            std::vector<geometry::Ring>& rings = joined[next_poly++];
            Polygon next;
            next.exterior = std::move(rings.front());
            // An exterior of two points or fewer has been joined flat, and its holes go with it.
            if (next.exterior.size() <= 2) continue;
            for (std::size_t h = 1; h < rings.size(); ++h)
                if (rings[h].size() > 2) next.holes.push_back(std::move(rings[h]));
            close(next.exterior);
            for (auto& h : next.holes) close(h);
            conformed.push_back(std::move(next));
        }
        if (conformed.empty()) continue;
        // Joined flat: every part lay within the tolerance of other outlines.
        const double area = polygon::unsigned_area(conformed);
        if (area <= kAreaFloor) continue;
        // Reached only when the area is NaN, since smaller areas were skipped just above.
        if (!(area > kAreaFloor)) return error::non_positive_area("net area <= 0");
        // Orientation is set once the rings are closed and the degenerate ones are dropped.
        polygon::orient(conformed);
        out.push_back({std::move(conformed), std::move(r.material)});
    }
    if (out.empty()) return error::non_positive_area("all material regions were subtracted away");
    return out;
}

geometry::Bounds CompositeGeometry::bounds() const {
    std::optional<geometry::Bounds> b;
    // The optional bounds are passed along, so each region widens the box of those before it.
    for (const MaterialRegion& r : regions) b = geometry::exterior_bounds(r.polygons, b);
    VARNOK_ASSERT(b.has_value(), "bounds of a composite geometry without exterior points");
    return *b;
}

Result<double> CompositeGeometry::perimeter() const {
    VARNOK_ASSERT(!regions.empty(), "perimeter of a composite geometry without regions");
    std::vector<Polygons> parts;
    parts.reserve(regions.size());
    for (const MaterialRegion& r : regions) parts.push_back(r.polygons);
    VARNOK_TRY(Polygons all, polygon::unite(parts));
    // Exterior rings only, as a geometry's perimeter.
    double length = 0.0;
    for (const Polygon& poly : all) {
        const auto& ring = poly.exterior;
        std::size_t n = ring.size();
        // A closed ring repeats its first point; dropping it keeps the closing segment from
        // counting twice. For example, a closed square has five points, so n becomes 4, giving
        // three segments here and the closing one below.
        if (n > 1 && ring.front() == ring.back()) --n;
        for (std::size_t k = 0; k + 1 < n; ++k) length += std::hypot(ring[k + 1].x - ring[k].x, ring[k + 1].y - ring[k].y);
        if (n > 1) length += std::hypot(ring[0].x - ring[n - 1].x, ring[0].y - ring[n - 1].y);
    }
    return length;
}

}  // namespace varnok::composite
