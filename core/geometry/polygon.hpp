// Polygons with holes: the rings of a one-material plane region.
#pragma once

#include <vector>

#include "core/geometry/point.hpp"

namespace varnok::geometry {

struct Polygon {
    Ring exterior;
    std::vector<Ring> holes;
};

using Polygons = std::vector<Polygon>;

// Boolean operation codes of the polygon facility (even-odd fill rule throughout).
enum class BoolOp { Intersection = 0, Union = 1, Difference = 2, SymmetricDifference = 3 };

}  // namespace varnok::geometry
