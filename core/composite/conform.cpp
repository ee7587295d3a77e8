#include "core/composite/conform.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace varnok::composite {

Ring snap_ring(const Ring& ring, Registry& registry, double tol) {
    Ring out;
    out.reserve(ring.size());
    for (const Point& p : ring) {
        // The first registered point within tol wins, so the result does not depend
        // on which neighbour is nearer.
        const Point* hit = nullptr;
        for (const Point& q : registry) {
            if (std::hypot(q.x - p.x, q.y - p.y) <= tol) {
                hit = &q;
                break;
            }
        }
        Point s = p;
        if (hit) {
            s = *hit;
        } else {
            registry.push_back(p);
        }
        if (out.empty() || !(out.back() == s)) out.push_back(s);
    }
    if (out.size() > 1 && out.front() == out.back()) out.pop_back();
    return out;
}

Ring inject_collinear(const Ring& ring, const Registry& registry, double tol) {
    const std::size_t n = ring.size();
    if (n <= 2 || registry.empty()) return ring;
    Ring out;
    out.reserve(n);
    std::vector<std::pair<double, Point>> hits;
    for (std::size_t j = 0; j < n; ++j) {
        const Point a = ring[j];
        const Point b = ring[(j + 1) % n];
        out.push_back(a);
        const double ex = b.x - a.x;
        const double ey = b.y - a.y;
        const double len2 = ex * ex + ey * ey;
        if (len2 <= tol * tol) continue;
        const double len = std::sqrt(len2);
        hits.clear();
        for (const Point& h : registry) {
            if (h == a || h == b) continue;
            if (std::hypot(h.x - a.x, h.y - a.y) <= tol || std::hypot(h.x - b.x, h.y - b.y) <= tol) continue;
            const double hx = h.x - a.x;
            const double hy = h.y - a.y;
            const double t = (ex * hx + ey * hy) / len2;
            if (!(t > 0.0 && t < 1.0)) continue;
            if (std::abs(hx * ey - hy * ex) / len <= tol) hits.emplace_back(t, h);
        }
        std::stable_sort(hits.begin(), hits.end(),
                         [](const auto& l, const auto& r) { return l.first < r.first; });
        for (const auto& [t, h] : hits) {
            if (!(out.back() == h)) out.push_back(h);
        }
    }
    return out;
}

}  // namespace varnok::composite
