// Convex hull of a point set.
#pragma once

#include <vector>

#include "core/geometry/point.hpp"

namespace varnok::geometry {

// The corners of the convex hull, counter-clockwise from the lowest-x point, without
// repeated points or points on an edge; fewer than three distinct points come back
// sorted by x, then y.
std::vector<Point> convex_hull(std::vector<Point> points);

}  // namespace varnok::geometry
