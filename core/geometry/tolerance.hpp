// The touching tolerance: outline points and edges of one section that come this
// close count as touching, in the nesting of rings and in every analysis. It follows
// the section's size, measured so that turning or moving the section leaves it be.
#pragma once

#include <algorithm>
#include <vector>

#include "core/geometry/point.hpp"
#include "core/geometry/polygon.hpp"

namespace varnok::geometry {

// max(size, 1 mm) x 1e-7, `size` the largest distance between two outline points
// (the diameter below).
inline double touching_tolerance(double size) { return std::max(size, 1.0) * 1e-7; }

namespace detail {

// The points extreme in eight directions 45 degrees apart, counter-clockwise: a
// convex polygon inside the hull of every point added.
class Octagon {
public:
    void add(Point p);
    // Strictly inside, so that no farthest pair can hold the point.
    bool inside(Point p) const;

private:
    Point extreme_[8];
    bool any_ = false;
};

double hull_diameter(std::vector<Point> points);

}  // namespace detail

// The largest distance between two of the points that `each` visits (each(f) calls
// f(point) for every point; it is run twice): the same however the points are
// turned, moved or ordered, 0 for fewer than two. Linear in the points, plus a convex
// hull of the few beyond the octagon of their extreme points.
template <class Each>
double diameter_of(const Each& each) {
    detail::Octagon octagon;
    each([&](const Point& p) { octagon.add(p); });
    std::vector<Point> kept;
    each([&](const Point& p) {
        if (!octagon.inside(p)) kept.push_back(p);
    });
    return detail::hull_diameter(std::move(kept));
}

double diameter(const std::vector<Ring>& rings);
// Of the exteriors, which hold their holes.
double diameter(const Polygons& polygons);
double diameter(const std::vector<Polygons>& regions);

inline double touching_tolerance(const std::vector<Ring>& rings) { return touching_tolerance(diameter(rings)); }
inline double touching_tolerance(const Polygons& polygons) { return touching_tolerance(diameter(polygons)); }
inline double touching_tolerance(const std::vector<Polygons>& regions) {
    return touching_tolerance(diameter(regions));
}

}  // namespace varnok::geometry
