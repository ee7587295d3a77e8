#include "core/rc/ec2/inset.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "core/geometry/vector.hpp"
#include "core/rc/section.hpp"

namespace varnok::rc::ec2 {

using geometry::add_scaled;
using geometry::cross;
using geometry::dot;
using geometry::Point;
using geometry::Ring;
using geometry::sub;
using geometry::twice_signed_area;

namespace {

double segment_distance(Point p, Point a, Point b) {
    const Point d = sub(b, a);
    const double len2 = dot(d, d);
    const double t = len2 > 0.0 ? std::clamp(dot(sub(p, a), d) / len2, 0.0, 1.0) : 0.0;
    const Point q = add_scaled(a, d, t);
    return std::hypot(p.x - q.x, p.y - q.y);
}

// A face moved inward: a point on the moved line and the unit direction.
struct MovedFace {
    Point origin;
    Point dir;
};

}  // namespace

std::optional<Ring> inset_ring(std::span<const Point> ring, double o) {
    Ring pts;
    for (const Point& p : ring)
        if (pts.empty() || std::hypot(p.x - pts.back().x, p.y - pts.back().y) > 1e-9) pts.push_back(p);
    while (pts.size() > 1 && std::hypot(pts.back().x - pts[0].x, pts.back().y - pts[0].y) <= 1e-9) pts.pop_back();
    const std::size_t n = pts.size();
    if (n < 3) return std::nullopt;
    const double area2 = twice_signed_area(pts);
    if (!(std::abs(area2) > 0.0)) return std::nullopt;
    // The enclosed area lies to the left of travel on a counter-clockwise ring.
    const double left = area2 > 0.0 ? 1.0 : -1.0;

    double extent = 0.0;
    for (const Point& p : pts) extent = std::max({extent, std::abs(p.x), std::abs(p.y)});
    const double tol = 1e-9 * std::max(1.0, extent + o);

    std::vector<MovedFace> faces(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Point d = sub(pts[(i + 1) % n], pts[i]);
        const double len = std::hypot(d.x, d.y);
        const Point u{d.x / len, d.y / len};
        const Point inward{-left * u.y, left * u.x};
        faces[i] = {add_scaled(pts[i], inward, o), u};
    }

    // Where the moved face `prev` meets the moved face `cur`; none when they are
    // parallel apart or run back on each other.
    auto meet = [&](const MovedFace& prev, const MovedFace& cur) -> std::optional<Point> {
        const double denom = cross(prev.dir, cur.dir);
        const Point w = sub(cur.origin, prev.origin);
        if (std::abs(denom) < 1e-12) {
            if (dot(prev.dir, cur.dir) > 0.0 && std::abs(cross(prev.dir, w)) <= tol) return cur.origin;
            return std::nullopt;
        }
        return add_scaled(cur.origin, cur.dir, -cross(prev.dir, w) / denom);
    };

    std::vector<std::size_t> active(n);
    for (std::size_t i = 0; i < n; ++i) active[i] = i;
    Ring corners;
    for (;;) {
        const std::size_t k = active.size();
        if (k < 3) return std::nullopt;
        corners.assign(k, Point{});
        for (std::size_t j = 0; j < k; ++j) {
            const auto v = meet(faces[active[(j + k - 1) % k]], faces[active[j]]);
            if (!v) return std::nullopt;
            corners[j] = *v;
        }
        // A face whose moved ends crossed over has vanished at this distance: drop
        // the one that crossed furthest and let its neighbours meet.
        std::size_t worst = k;
        double worst_len = 0.0;
        for (std::size_t j = 0; j < k; ++j) {
            const double len = dot(sub(corners[(j + 1) % k], corners[j]), faces[active[j]].dir);
            if (len < worst_len) {
                worst_len = len;
                worst = j;
            }
        }
        if (worst == k) break;
        active.erase(active.begin() + static_cast<std::ptrdiff_t>(worst));
    }

    if (!(twice_signed_area(corners) * left > 0.0)) return std::nullopt;
    // A convex contour moved inward is the meet of its moved faces, which the corners
    // above are. Otherwise faces that are not neighbours can still come nearer than
    // `o` (a narrow neck or notch); such a contour does not hold the bars.
    bool convex = true;
    for (std::size_t i = 0; i < n && convex; ++i) convex = left * cross(faces[i].dir, faces[(i + 1) % n].dir) >= -1e-12;
    if (convex) return corners;
    for (const Point& c : corners) {
        if (!point_in_ring(pts, c.x, c.y)) return std::nullopt;
        for (std::size_t i = 0; i < n; ++i)
            if (segment_distance(c, pts[i], pts[(i + 1) % n]) < o - tol) return std::nullopt;
    }
    return corners;
}

}  // namespace varnok::rc::ec2
