// Plane vector arithmetic on points, for code that walks rings.
#pragma once

#include <cstddef>
#include <span>

#include "core/geometry/point.hpp"

namespace varnok::geometry {

inline double cross(Point a, Point b) { return a.x * b.y - a.y * b.x; }
inline double dot(Point a, Point b) { return a.x * b.x + a.y * b.y; }
inline Point sub(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
// a + t d
inline Point add_scaled(Point a, Point d, double t) { return {a.x + t * d.x, a.y + t * d.y}; }

// Twice the signed area of a ring (closing edge implied): positive counter-clockwise.
inline double twice_signed_area(std::span<const Point> ring) {
    double s = 0.0;
    for (std::size_t i = 0; i < ring.size(); ++i) s += cross(ring[i], ring[(i + 1) % ring.size()]);
    return s;
}

}  // namespace varnok::geometry
