// Plane vector arithmetic on points, for code that walks rings.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <span>

#include "core/geometry/point.hpp"

namespace varnok::geometry {

inline double cross(Point a, Point b) { return a.x * b.y - a.y * b.x; }
inline double dot(Point a, Point b) { return a.x * b.x + a.y * b.y; }
inline Point sub(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
// a + t d
inline Point add_scaled(Point a, Point d, double t) { return {a.x + t * d.x, a.y + t * d.y}; }

// The distance from p to the segment a-b (to a when the segment has no length).
inline double segment_distance(Point p, Point a, Point b) {
    const Point d = sub(b, a);
    const double len2 = dot(d, d);
    if (len2 == 0.0) return std::hypot(p.x - a.x, p.y - a.y);
    const double t = std::clamp(dot(sub(p, a), d) / len2, 0.0, 1.0);
    const Point q = add_scaled(a, d, t);
    return std::hypot(p.x - q.x, p.y - q.y);
}

// Twice the signed area of a ring (closing edge implied): positive counter-clockwise.
inline double twice_signed_area(std::span<const Point> ring) {
    double s = 0.0;
    for (std::size_t i = 0; i < ring.size(); ++i) s += cross(ring[i], ring[(i + 1) % ring.size()]);
    return s;
}

}  // namespace varnok::geometry
