/*
 * Sorts the points by x then y and drops exact duplicates, so fewer than three distinct points
 * come back sorted as they are. Otherwise it builds the hull in `hull`, whose size 2n bounds both
 * chains together, and pops every corner that does not turn strictly left.
 */
#include "core/geometry/hull.hpp"

#include <algorithm>

namespace varnok::geometry {

std::vector<Point> convex_hull(std::vector<Point> points) {
    std::sort(points.begin(), points.end(),
              [](const Point& a, const Point& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    points.erase(std::unique(points.begin(), points.end(),
                             [](const Point& a, const Point& b) { return a.x == b.x && a.y == b.y; }),
                 points.end());
    const std::size_t n = points.size();
    if (n < 3) return points;
    auto turn = [](const Point& o, const Point& a, const Point& b) {
        return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
    };
    // Andrew's monotone chain: the lower chain, then the upper one back.
    std::vector<Point> hull(2 * n);
    std::size_t h = 0;
    for (std::size_t i = 0; i < n; ++i) {
        while (h >= 2 && turn(hull[h - 2], hull[h - 1], points[i]) <= 0.0) --h;
        hull[h++] = points[i];
    }
    // The upper chain starts from the second-largest point and pops only down to `lower`, so it
    // never removes a corner of the finished lower chain.
    for (std::size_t i = n - 1, lower = h + 1; i-- > 0;) {
        while (h >= lower && turn(hull[h - 2], hull[h - 1], points[i]) <= 0.0) --h;
        hull[h++] = points[i];
    }
    hull.resize(h - 1);  // the first point closed the chain
    return hull;
}

}  // namespace varnok::geometry
