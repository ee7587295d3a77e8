#include "core/geometry/half_plane.hpp"

namespace varnok::geometry {

Ring clip_half_plane(const Ring& ring, Point origin, Point u, double level) {
    Ring out;
    const std::size_t m = ring.size();
    const auto beyond = [&](Point p) { return u.x * (p.x - origin.x) + u.y * (p.y - origin.y) - level; };
    for (std::size_t i = 0; i < m; ++i) {
        const Point p = ring[i], q = ring[(i + 1) % m];
        const double dp = beyond(p), dq = beyond(q);
        if (dp >= 0.0) out.push_back(p);
        // Only a strict crossing adds a point: one end on the line is a vertex already.
        if ((dp > 0.0 && dq < 0.0) || (dp < 0.0 && dq > 0.0)) {
            const double f = dp / (dp - dq);
            out.push_back(Point{p.x + f * (q.x - p.x), p.y + f * (q.y - p.y)});
        }
    }
    return out;
}

}  // namespace varnok::geometry
