// Where a point lies relative to a ring: strictly inside, on it, or strictly outside,
// decided exactly for the coordinates as given.
#pragma once

#include <cmath>
#include <cstddef>
#include <span>

#include "core/geometry/point.hpp"

namespace varnok::geometry {

// The sign of (b - a) x (p - a) when the double sum cannot decide it: exact, by
// error-free products and sums of the coordinates' differences.
int exact_orientation(const Point& a, const Point& b, const Point& p);

// +1 when p lies left of the line a -> b, -1 right of it, 0 on it, exactly; 2 when a
// coordinate is not finite and no side is defined.
inline int orientation(const Point& a, const Point& b, const Point& p) {
    const double l = (b.x - a.x) * (p.y - a.y), r = (b.y - a.y) * (p.x - a.x);
    const double det = l - r;
    // The rounding of the two products and their difference stays below this.
    const double bound = 3.3306690738754716e-16 * (std::abs(l) + std::abs(r));
    if (det > bound) return 1;
    if (det < -bound) return -1;
    if (!std::isfinite(bound)) return det > 0.0 ? 1 : det < 0.0 ? -1 : 2;
    return exact_orientation(a, b, p);
}

// One edge's share of the crossing-number test: 0 when p lies on the edge a -> b, 1
// when a ray from p towards +x crosses it (each edge counted for the heights it
// spans, its upper end left out), -1 otherwise.
inline int edge_test(const Point& a, const Point& b, const Point& p) {
    if ((a.y > p.y) != (b.y > p.y)) {
        const int o = orientation(a, b, p);
        if (o == 0) return 0;
        if (o == 2) return -1;
        return (o > 0) == (b.y > a.y) ? 1 : -1;
    }
    if ((a.x == p.x && a.y == p.y) || (b.x == p.x && b.y == p.y)) return 0;
    if (a.y == p.y && b.y == p.y && std::fmin(a.x, b.x) <= p.x && p.x <= std::fmax(a.x, b.x)) return 0;
    return -1;
}

// +1 strictly inside, 0 on the ring, -1 strictly outside, for the ring of n points
// at(0) .. at(n - 1), its closing edge included (a closing point equal to the first
// adds an edge of no length). Fewer than three points, or a coordinate of p that is
// not a number, hold nothing.
template <class At>
int ring_position(std::size_t n, const At& at, const Point& p) {
    if (n < 3 || std::isnan(p.x) || std::isnan(p.y)) return -1;
    bool inside = false;
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
        const int t = edge_test(at(j), at(i), p);
        if (t == 0) return 0;
        if (t == 1) inside = !inside;
    }
    return inside ? 1 : -1;
}

inline int ring_position(std::span<const Point> ring, const Point& p) {
    return ring_position(ring.size(), [&](std::size_t i) -> const Point& { return ring[i]; }, p);
}

}  // namespace varnok::geometry
