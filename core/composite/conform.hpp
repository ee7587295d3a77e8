// Ring operations that make the boundaries of neighbouring material regions
// conforming: shared vertices become bit-identical, and a vertex lying on a
// neighbour's edge becomes a vertex of that edge too.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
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

// Replaces every point by the first registry point within tol (registering it when
// none is), collapses consecutive duplicates and returns the ring open.
Ring snap_ring(const Ring& ring, Registry& registry, double tol);

// Inserts into every edge of the open ring the registry points lying within tol of
// its interior, ordered along the edge, and then those within tol of the pieces of
// the edge so bent, until none is left. Returns the ring open.
Ring inject_collinear(const Ring& ring, const Registry& registry, double tol);

// A registry binned in a uniform grid over the box that holds its points, so that
// snapping and injection look at nearby points only. Results are those of the plain
// registry: every search keeps the first registered point, and equal positions along
// an edge keep registration order.
class GridRegistry {
public:
    // Points will lie in [x0, x1] x [y0, y1]; about `expected` of them.
    GridRegistry(double x0, double y0, double x1, double y1, double tol, std::size_t expected);

    const Registry& points() const noexcept { return points_; }
    Ring snap_ring(const Ring& ring);
    // As the plain inject_collinear; a bent piece of an edge takes only points within
    // `reach` of the edge as given. Joining rings at the touching tolerance reaches
    // three times that: a chain of rings each within tol of the next ends on one
    // path, and no edge moves by more (a staircase of rings would walk it away).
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
};

}  // namespace varnok::composite
