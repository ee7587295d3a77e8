#include "core/rc/ec2/inset.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <queue>
#include <tuple>
#include <vector>

#include "core/geometry/ring_position.hpp"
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

// Squared distances keep the clearance search free of square roots.
double segment_distance2(Point p, Point a, Point b) {
    const Point d = sub(b, a);
    const double len2 = dot(d, d);
    const double t = len2 > 0.0 ? std::clamp(dot(sub(p, a), d) / len2, 0.0, 1.0) : 0.0;
    const Point q = sub(p, add_scaled(a, d, t));
    return dot(q, q);
}

bool segments_cross(Point a, Point b, Point c, Point d) {
    const double d1 = cross(sub(b, a), sub(c, a)), d2 = cross(sub(b, a), sub(d, a));
    const double d3 = cross(sub(d, c), sub(a, c)), d4 = cross(sub(d, c), sub(b, c));
    return ((d1 > 0.0) != (d2 > 0.0)) && ((d3 > 0.0) != (d4 > 0.0)) && d1 != 0.0 && d2 != 0.0 && d3 != 0.0 &&
           d4 != 0.0;
}

double segments_distance2(Point a, Point b, Point c, Point d) {
    if (segments_cross(a, b, c, d)) return 0.0;
    return std::min({segment_distance2(a, c, d), segment_distance2(b, c, d), segment_distance2(c, a, b),
                     segment_distance2(d, a, b)});
}

// Every edge of the closed `path` at least `clearance` from every edge of `ring`.
// The ring's edges are binned in a grid by their boxes grown by the clearance, so
// each path edge meets only the ring edges near it.
bool clear_of_faces(const Ring& ring, const Ring& path, double clearance) {
    const std::size_t n = ring.size(), m = path.size();
    double lo_x = ring[0].x, hi_x = lo_x, lo_y = ring[0].y, hi_y = lo_y;
    for (const Point& p : ring) {
        lo_x = std::min(lo_x, p.x), hi_x = std::max(hi_x, p.x);
        lo_y = std::min(lo_y, p.y), hi_y = std::max(hi_y, p.y);
    }
    const double grow = std::max(clearance, 0.0);
    lo_x -= grow, lo_y -= grow, hi_x += grow, hi_y += grow;
    const double cell = std::max({grow, (hi_x - lo_x) / 256.0, (hi_y - lo_y) / 256.0, 1e-9});
    const std::size_t nx = static_cast<std::size_t>((hi_x - lo_x) / cell) + 1;
    const std::size_t ny = static_cast<std::size_t>((hi_y - lo_y) / cell) + 1;
    auto column = [&](double x) { return std::min(nx - 1, static_cast<std::size_t>(std::max(0.0, (x - lo_x) / cell))); };
    auto row = [&](double y) { return std::min(ny - 1, static_cast<std::size_t>(std::max(0.0, (y - lo_y) / cell))); };
    std::vector<std::vector<std::size_t>> cells(nx * ny);
    for (std::size_t i = 0; i < n; ++i) {
        const Point a = ring[i], b = ring[(i + 1) % n];
        for (std::size_t r = row(std::min(a.y, b.y) - grow); r <= row(std::max(a.y, b.y) + grow); ++r)
            for (std::size_t c = column(std::min(a.x, b.x) - grow); c <= column(std::max(a.x, b.x) + grow); ++c)
                cells[r * nx + c].push_back(i);
    }
    const double clearance2 = clearance > 0.0 ? clearance * clearance : 0.0;
    std::vector<std::size_t> seen(n, m);
    for (std::size_t j = 0; j < m; ++j) {
        const Point a = path[j], b = path[(j + 1) % m];
        for (std::size_t r = row(std::min(a.y, b.y)); r <= row(std::max(a.y, b.y)); ++r)
            for (std::size_t c = column(std::min(a.x, b.x)); c <= column(std::max(a.x, b.x)); ++c)
                for (std::size_t i : cells[r * nx + c]) {
                    if (seen[i] == j) continue;
                    seen[i] = j;
                    if (segments_distance2(a, b, ring[i], ring[(i + 1) % n]) < clearance2) return false;
                }
    }
    return true;
}

// A face moved inward: a point on the moved line and the unit direction.
struct MovedFace {
    Point origin;
    Point dir;
};

}  // namespace

double ring_distance(std::span<const Point> ring, Point p) {
    double least2 = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < ring.size(); ++i)
        least2 = std::min(least2, segment_distance2(p, ring[i], ring[(i + 1) % ring.size()]));
    return std::sqrt(least2);
}

namespace {

// Every face moved `o` to the side `side` of the area the ring encloses: +1 into it,
// -1 out of it.
std::optional<Ring> offset_ring(std::span<const Point> ring, double o, double side) {
    Ring pts;
    for (const Point& p : ring)
        if (pts.empty() || std::hypot(p.x - pts.back().x, p.y - pts.back().y) > 1e-9) pts.push_back(p);
    while (pts.size() > 1 && std::hypot(pts.back().x - pts[0].x, pts.back().y - pts[0].y) <= 1e-9) pts.pop_back();
    const std::size_t n = pts.size();
    if (n < 3) return std::nullopt;
    const double area2 = twice_signed_area(pts);
    if (!(std::abs(area2) > 0.0)) return std::nullopt;
    // The enclosed area lies to the left of travel on a counter-clockwise ring; the
    // faces move towards `toward` of travel.
    const double left = area2 > 0.0 ? 1.0 : -1.0;
    const double toward = side * left;

    double extent = 0.0;
    for (const Point& p : pts) extent = std::max({extent, std::abs(p.x), std::abs(p.y)});
    const double tol = 1e-9 * std::max(1.0, extent + o);

    std::vector<Point> dirs(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Point d = sub(pts[(i + 1) % n], pts[i]);
        const double len = std::hypot(d.x, d.y);
        dirs[i] = {d.x / len, d.y / len};
    }
    auto moved = [&](Point p, Point u) {
        return MovedFace{add_scaled(p, Point{-toward * u.y, toward * u.x}, o), u};
    };
    // A re-entrant corner sharper than a right angle would send the meeting point of
    // its two moved faces deep into the section; it is rounded instead by faces of
    // no length at the corner, turning at most 45 degrees at a time, whose moved
    // lines touch the circle of radius `o` about it.
    std::vector<MovedFace> faces;
    faces.reserve(n);
    bool convex = true;
    for (std::size_t i = 0; i < n; ++i) {
        const Point u_prev = dirs[(i + n - 1) % n], u = dirs[i];
        const double turn = std::atan2(cross(u_prev, u), dot(u_prev, u));
        if (toward * turn < -1e-12) convex = false;
        if (toward * turn < -M_PI / 2 - 1e-9) {
            const int steps = static_cast<int>(std::ceil(std::abs(turn) / (M_PI / 4)));
            for (int k = 1; k < steps; ++k) {
                const double a = turn * k / steps, c = std::cos(a), sn = std::sin(a);
                faces.push_back(moved(pts[i], Point{c * u_prev.x - sn * u_prev.y, sn * u_prev.x + c * u_prev.y}));
            }
        }
        faces.push_back(moved(pts[i], u));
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

    // The faces as a ring of links; corner[j] is where face j starts.
    const std::size_t f = faces.size();
    std::vector<std::size_t> prev(f), next(f), stamp(f, 0);
    std::vector<Point> corner(f);
    for (std::size_t j = 0; j < f; ++j) {
        prev[j] = (j + f - 1) % f;
        next[j] = (j + 1) % f;
        const auto v = meet(faces[prev[j]], faces[j]);
        if (!v) return std::nullopt;
        corner[j] = *v;
    }
    auto length = [&](std::size_t j) { return dot(sub(corner[next[j]], corner[j]), faces[j].dir); };
    // A face whose moved ends crossed over has vanished at this distance: the one
    // that crossed furthest goes first, and its neighbours then meet.
    using Entry = std::tuple<double, std::size_t, std::size_t>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> vanished;
    for (std::size_t j = 0; j < f; ++j)
        if (const double len = length(j); len < 0.0) vanished.emplace(len, j, 0);
    std::vector<bool> gone(f, false);
    std::size_t alive = f;
    while (!vanished.empty()) {
        const auto [len, j, version] = vanished.top();
        vanished.pop();
        if (gone[j] || version != stamp[j]) continue;
        gone[j] = true;
        if (--alive < 3) return std::nullopt;
        const std::size_t a = prev[j], b = next[j];
        next[a] = b;
        prev[b] = a;
        const auto v = meet(faces[a], faces[b]);
        if (!v) return std::nullopt;
        corner[b] = *v;
        for (std::size_t k : {a, b})
            if (const double l = length(k); l < 0.0) vanished.emplace(l, k, ++stamp[k]);
            else ++stamp[k];
    }
    std::size_t first = 0;
    while (gone[first]) ++first;
    Ring corners;
    corners.reserve(alive);
    std::size_t j = first;
    do {
        corners.push_back(corner[j]);
        j = next[j];
    } while (j != first);

    if (!(twice_signed_area(corners) * left > 0.0)) return std::nullopt;
    // A convex contour moved inward is the meet of its moved faces, which the corners
    // above are. Otherwise faces that are not neighbours can still come nearer than
    // `o` (a narrow neck or notch); such a contour does not hold the bars.
    if (convex) return corners;
    if (!clear_of_faces(pts, corners, o - tol)) return std::nullopt;
    // Clear of every face, the moved contour lies wholly inside or wholly outside.
    if ((geometry::ring_position(pts, corners[0]) > 0) != (side > 0.0)) return std::nullopt;
    return corners;
}

}  // namespace

std::optional<Ring> inset_ring(std::span<const Point> ring, double o) { return offset_ring(ring, o, 1.0); }

std::optional<Ring> outset_ring(std::span<const Point> ring, double o) { return offset_ring(ring, o, -1.0); }

}  // namespace varnok::rc::ec2
