#include "core/geometry/tolerance.hpp"

#include <cmath>
#include <utility>

#include "core/geometry/hull.hpp"

namespace varnok::geometry {

namespace detail {

namespace {

// The eight directions (cos, sin of k x 45 degrees, unscaled), counter-clockwise.
constexpr int kDir[8][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};

double along(int k, Point p) { return kDir[k][0] * p.x + kDir[k][1] * p.y; }

// Twice the signed area of (a, b, c): positive when c lies left of a -> b.
double turn(Point a, Point b, Point c) { return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x); }

double squared(Point a, Point b) { return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y); }

// The diameter of a convex hull whose coordinates are under 1 in magnitude.
double scaled_diameter(const std::vector<Point>& hull) {
    const std::size_t h = hull.size();
    double best = 0.0;
    // Every pair of a hull of up to a thousand corners, which covers a hull thinner
    // than rounding (points in line, turned), where the calipers below could stop short.
    if (h <= 1024) {
        for (std::size_t i = 0; i < h; ++i)
            for (std::size_t j = i + 1; j < h; ++j) best = std::max(best, squared(hull[i], hull[j]));
        return std::sqrt(best);
    }
    // Rotating calipers: for each edge, the corners between it and the next edge
    // that turns back against it, the antipodal corners, advancing only.
    const auto edge = [&](std::size_t k) { return Point{hull[(k + 1) % h].x - hull[k].x, hull[(k + 1) % h].y - hull[k].y}; };
    std::size_t j = 1;
    for (std::size_t i = 0; i < h; ++i) {
        const Point e = edge(i);
        for (std::size_t steps = 0; steps < h; ++steps) {
            const Point f = edge(j);
            if (!(e.x * f.y - e.y * f.x > 0.0)) break;
            best = std::max({best, squared(hull[i], hull[j]), squared(hull[(i + 1) % h], hull[j])});
            j = (j + 1) % h;
        }
        best = std::max({best, squared(hull[i], hull[j]), squared(hull[(i + 1) % h], hull[j])});
    }
    return std::sqrt(best);
}

}  // namespace

void Octagon::add(Point p) {
    if (!any_) {
        for (Point& e : extreme_) e = p;
        any_ = true;
        return;
    }
    for (int k = 0; k < 8; ++k)
        if (along(k, p) > along(k, extreme_[k])) extreme_[k] = p;
}

bool Octagon::inside(Point p) const {
    if (!any_) return false;
    int edges = 0;
    for (int k = 0; k < 8; ++k) {
        const Point a = extreme_[k], b = extreme_[(k + 1) % 8];
        if (a == b) continue;
        ++edges;
        if (!(turn(a, b, p) > 0.0)) return false;
    }
    return edges >= 3;
}

double hull_diameter(std::vector<Point> points) {
    std::vector<Point> hull = convex_hull(std::move(points));
    const std::size_t h = hull.size();
    if (h < 2) return 0.0;
    // Scaled by a power of two to coordinates under 1, so that the squares below
    // stay finite for points 1e155 apart and more; the scale is exact.
    double top = 0.0;
    for (const Point& p : hull) top = std::max({top, std::fabs(p.x), std::fabs(p.y)});
    int e = 0;
    std::frexp(top, &e);
    for (Point& p : hull) p = Point{std::ldexp(p.x, -e), std::ldexp(p.y, -e)};
    return std::ldexp(scaled_diameter(hull), e);
}

}  // namespace detail

double diameter(const std::vector<Ring>& rings) {
    return diameter_of([&](auto&& f) {
        for (const Ring& r : rings)
            for (const Point& p : r) f(p);
    });
}

double diameter(const Polygons& polygons) {
    return diameter_of([&](auto&& f) {
        for (const Polygon& poly : polygons)
            for (const Point& p : poly.exterior) f(p);
    });
}

double diameter(const std::vector<Polygons>& regions) {
    return diameter_of([&](auto&& f) {
        for (const Polygons& polys : regions)
            for (const Polygon& poly : polys)
                for (const Point& p : poly.exterior) f(p);
    });
}

}  // namespace varnok::geometry
