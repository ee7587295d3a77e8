// Ring operations that make the boundaries of neighbouring material regions
// conforming: shared vertices become bit-identical, and a vertex lying on a
// neighbour's edge becomes a vertex of that edge too.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "core/geometry/point.hpp"
#include "core/geometry/tolerance.hpp"

namespace varnok::composite {

using geometry::Point;
using geometry::Ring;

// The touching tolerance of every analysis (geometry/tolerance.hpp): outline points
// that close to another outline's point or edge join it (see mesh::joined_rings).
using geometry::touching_tolerance;

// Distinct points of one resolution, in registration order; any two lie farther
// apart than the snapping tolerance.
using Registry = std::vector<Point>;

// A registry binned in a uniform grid over the box that holds its points, so that
// snapping and injection look at nearby points only. Results are those of a scan of
// every point: every search keeps the first registered point, and equal positions
// along an edge keep registration order.
class GridRegistry {
public:
    // Points will lie in [x0, x1] x [y0, y1]; about `expected` of them.
    GridRegistry(double x0, double y0, double x1, double y1, double tol, std::size_t expected);

    const Registry& points() const noexcept { return points_; }
    // Replaces every point by the first registry point within tol (registering it when
    // none is), collapses consecutive duplicates and returns the ring open.
    Ring snap_ring(const Ring& ring);
    // Remembers the edges of a snapped ring as drawn (see inject_collinear); the ring
    // must outlive every injection.
    void remember_edges(const Ring& snapped) { drawn_.push_back(&snapped); }
    // Inserts into every edge of the open ring the registry points lying within tol of
    // its interior, ordered along the edge, and then those within tol of the pieces of
    // the edge so bent, until none is left; returns the ring open. A bent piece of an
    // edge takes only points within `reach` of the edge as given, unless the piece is
    // a remembered edge: there the limit starts afresh from it. A chain of rings each
    // within tol of the next thus ends on one path however long it is, while a
    // staircase of rings each within tol of the bent piece only, not of any drawn
    // edge, cannot walk the edge away.
    Ring inject_collinear(const Ring& ring, double reach = INFINITY) const;

private:
    std::size_t cell_x(double x) const;
    std::size_t cell_y(double y) const;

    Registry points_;
    double tol_;
    double margin_ = 0.0;  // widening of an edge's box for injection
    double x0_, y0_, cell_ = 1.0;
    std::size_t nx_ = 1, ny_ = 1;
    std::vector<std::vector<std::uint32_t>> cells_;  // registry indices, increasing
    struct EdgeHash {
        std::size_t operator()(const std::pair<Point, Point>& e) const noexcept;
    };
    std::vector<const Ring*> drawn_;
    // The edges of drawn_, ends in (x, y) order; made when a bent piece first asks (so
    // a registry injects on one thread at a time).
    mutable std::unordered_set<std::pair<Point, Point>, EdgeHash> edges_;
    mutable bool edges_made_ = false;
    bool is_drawn(const Point& a, const Point& b) const;
};

// How far from a drawn edge joining may bend it through points that lie within the
// tolerance of the bent edge only, in tolerances.
inline constexpr double kBendReach = 3.0;

// The rings of several polygons (each its exterior, then its holes) joined at the
// touching tolerance `tol`, the one rule of every analysis: every ring point within
// tol of an earlier one becomes it, and every ring point within tol of another ring's
// edge becomes a corner of that edge, bent at most kBendReach tolerances from a drawn
// edge (see GridRegistry::inject_collinear). [x0, x1] x [y0, y1] holds every point.
// Rings come back open, in the given order; a ring left with fewer than three points
// is returned so, for the caller to drop.
std::vector<std::vector<Ring>> join_rings(const std::vector<std::vector<Ring>>& polygons, double x0, double y0,
                                          double x1, double y1, double tol);

}  // namespace varnok::composite
