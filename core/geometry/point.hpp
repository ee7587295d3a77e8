// Plane points and rings, in millimetres.
#pragma once

#include <vector>

namespace varnok::geometry {

struct Point {
    double x = 0.0;
    double y = 0.0;
    friend bool operator==(const Point&, const Point&) = default;
};

using Ring = std::vector<Point>;

}  // namespace varnok::geometry
