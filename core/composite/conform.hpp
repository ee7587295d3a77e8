// Ring operations that make the boundaries of neighbouring material regions
// conforming: shared vertices become bit-identical, and a vertex lying on a
// neighbour's edge becomes a vertex of that edge too.
#pragma once

#include <vector>

#include "core/geometry/point.hpp"

namespace varnok::composite {

using geometry::Point;
using geometry::Ring;

// Distinct points of one resolution, in registration order; any two lie farther
// apart than the snapping tolerance.
using Registry = std::vector<Point>;

// Replaces every point by the first registry point within tol (registering it when
// none is), collapses consecutive duplicates and returns the ring open.
Ring snap_ring(const Ring& ring, Registry& registry, double tol);

// Inserts into every edge of the open ring the registry points lying within tol of
// its interior, ordered along the edge. Returns the ring open.
Ring inject_collinear(const Ring& ring, const Registry& registry, double tol);

}  // namespace varnok::composite
