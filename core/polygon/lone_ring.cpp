// A lone simple ring is its own union: the fast path past the engine.
#include "core/polygon/internal.hpp"

namespace varnok::polygon::detail {

// c on segment a-b, given that the three are collinear.
bool within(const cl::IntPoint& a, const cl::IntPoint& b, const cl::IntPoint& c) {
    return std::min(a.X, b.X) <= c.X && c.X <= std::max(a.X, b.X) && std::min(a.Y, b.Y) <= c.Y &&
           c.Y <= std::max(a.Y, b.Y);
}

// The segments share at least one point (touching counts).
bool segments_meet(const cl::IntPoint& p1, const cl::IntPoint& p2, const cl::IntPoint& q1, const cl::IntPoint& q2) {
    const int o1 = orientation(p1, p2, q1), o2 = orientation(p1, p2, q2);
    const int o3 = orientation(q1, q2, p1), o4 = orientation(q1, q2, p2);
    if (o1 * o2 < 0 && o3 * o4 < 0) return true;
    return (o1 == 0 && within(p1, p2, q1)) || (o2 == 0 && within(p1, p2, q2)) ||
           (o3 == 0 && within(q1, q2, p1)) || (o4 == 0 && within(q1, q2, p2));
}

enum class Simple { Yes, No, Unknown };

// Whether no two edges of the ring meet except neighbours at their shared corner
// (no corner of `path` is collinear with its neighbours). A sweep in x over the
// edge boxes: each edge is tested against the edges whose x-range it overlaps.
// Many long edges side by side would make that quadratic: past a budget of tests
// the answer is Unknown.
Simple simple_ring(const cl::Path& path) {
    const std::size_t m = path.size();
    struct Edge {
        cl::cInt xmin, xmax, ymin, ymax;
        std::size_t i;
    };
    std::vector<Edge> edges(m);
    for (std::size_t i = 0; i < m; ++i) {
        const cl::IntPoint& a = path[i];
        const cl::IntPoint& b = path[(i + 1) % m];
        edges[i] = {std::min(a.X, b.X), std::max(a.X, b.X), std::min(a.Y, b.Y), std::max(a.Y, b.Y), i};
    }
    std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) {
        return a.xmin != b.xmin ? a.xmin < b.xmin : a.i < b.i;
    });
    std::size_t budget = 32 * m + 4096;
    std::vector<std::size_t> active;  // indices into `edges`
    for (std::size_t k = 0; k < m; ++k) {
        const Edge& e = edges[k];
        for (std::size_t t = 0; t < active.size();) {
            const Edge& o = edges[active[t]];
            if (o.xmax < e.xmin) {
                active[t] = active.back();
                active.pop_back();
                continue;
            }
            ++t;
            if (budget-- == 0) return Simple::Unknown;
            if (o.ymax < e.ymin || e.ymax < o.ymin) continue;
            const std::size_t d = e.i > o.i ? e.i - o.i : o.i - e.i;
            if (d == 1 || d == m - 1) continue;  // neighbours meet at their corner only
            if (segments_meet(path[e.i], path[(e.i + 1) % m], path[o.i], path[(o.i + 1) % m]))
                return Simple::No;
        }
        active.push_back(k);
    }
    return Simple::Yes;
}

// One ring alone, with every even-odd union the polygon engine would give it: its
// grid points without repeats and without corners collinear with their neighbours,
// as the engine leaves them. None when the ring is not plainly simple (a spike, a
// crossing, a touch, or a check too costly), so that the engine decides.
std::optional<Polygons> lone_simple_ring(const Ring& ring, const Grid& g, Originals& originals) {
    cl::Path raw = to_path(ring, g, &originals);
    cl::Path path;
    path.reserve(raw.size());
    for (const auto& q : raw)
        if (path.empty() || !(q == path.back())) path.push_back(q);
    while (path.size() > 1 && path.back() == path.front()) path.pop_back();
    const std::size_t n = path.size();
    if (n < 3) return std::nullopt;
    cl::Path corners;
    corners.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const cl::IntPoint& a = path[(i + n - 1) % n];
        const cl::IntPoint& p = path[i];
        const cl::IntPoint& b = path[(i + 1) % n];
        if (orientation(a, p, b) != 0) {
            corners.push_back(p);
            continue;
        }
        // Collinear: a straight run keeps going, a spike turns back on itself.
        const i128 dot = static_cast<i128>(p.X - a.X) * (b.X - p.X) + static_cast<i128>(p.Y - a.Y) * (b.Y - p.Y);
        if (dot <= 0) return std::nullopt;
    }
    if (corners.size() < 3 || simple_ring(corners) != Simple::Yes) return std::nullopt;
    return Polygons{Polygon{to_ring(std::move(corners), g, originals, true), {}}};
}

// The only ring of `p` when it is one polygon without holes.
const Ring* lone_ring(const Polygons& p) {
    return p.size() == 1 && p.front().holes.empty() ? &p.front().exterior : nullptr;
}

}  // namespace varnok::polygon::detail
