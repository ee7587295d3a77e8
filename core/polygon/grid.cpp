// The integer grid: doubles scaled to the engine's integers and read back.
#include "core/polygon/internal.hpp"

#include <tbb/parallel_sort.h>

namespace varnok::polygon::detail {

double max_abs(const Ring& ring, double m) {
    for (const auto& p : ring) m = std::max({m, std::fabs(p.x), std::fabs(p.y)});
    return m;
}

double max_abs(const Polygons& polygons, double m) {
    for (const auto& poly : polygons) {
        m = max_abs(poly.exterior, m);
        for (const auto& h : poly.holes) m = max_abs(h, m);
    }
    return m;
}

bool finite_polygons(const Polygons& polygons) {
    for (const auto& poly : polygons) {
        if (!all_finite(poly.exterior)) return false;
        for (const auto& h : poly.holes)
            if (!all_finite(h)) return false;
    }
    return true;
}

Result<Grid> grid_for(double m) {
    if (!std::isfinite(m))
        return error::degenerate_polygon("coordinates too large for the polygon grid");
    Grid g;
    if (m > 0.0) {
        int k = 0;
        std::frexp(m, &k);
        g.e = kGridBits - k;
    }
    return g;
}

Error non_finite() { return error::degenerate_polygon("polygon has a non-finite coordinate"); }

std::size_t point_count(const Polygons& polygons) {
    std::size_t n = 0;
    for (const auto& poly : polygons) {
        n += poly.exterior.size();
        for (const auto& h : poly.holes) n += h.size();
    }
    return n;
}

cl::Path to_path(const Ring& ring, const Grid& g, Originals* originals) {
    std::size_t n = ring.size();
    if (n > 1 && ring.front() == ring.back()) --n;
    cl::Path path;
    path.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        path.emplace_back(g.snap(ring[i].x), g.snap(ring[i].y));
        if (originals) originals->add(path.back(), ring[i]);
    }
    return path;
}

// The closed path as closed paths of the same even-odd fill without edges drawn an
// even number of times: a ring that retraces its own edges (a triangle drawn a
// thousand times over) gives the engine one pass instead of the whole pile of
// coincident edges, which it handles in quadratic time or not at all. A path that
// draws no edge twice comes back as it is.
cl::Paths even_odd_paths(cl::Path path) {
    const std::size_t n = path.size();
    struct Key {
        cl::IntPoint a, b;
        bool operator==(const Key& o) const { return a == o.a && b == o.b; }
    };
    auto key = [&](std::size_t i) {
        const cl::IntPoint& a = path[i];
        const cl::IntPoint& b = path[(i + 1) % n];
        return before(a, b) ? Key{a, b} : Key{b, a};
    };
    // The edges sorted by their ends (on the pool), each run of equal ones by its first.
    std::vector<std::size_t> order;
    order.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        if (!(path[i] == path[(i + 1) % n])) order.push_back(i);
    tbb::parallel_sort(order.begin(), order.end(), [&](std::size_t i, std::size_t j) {
        const Key u = key(i), v = key(j);
        if (!(u.a == v.a)) return before(u.a, v.a);
        if (!(u.b == v.b)) return before(u.b, v.b);
        return i < j;
    });
    cancel::poll();
    bool repeated = false;
    for (std::size_t t = 1; t < order.size() && !repeated; ++t) repeated = key(order[t - 1]) == key(order[t]);
    if (!repeated) return {std::move(path)};
    // The edges left are those drawn an odd number of times, each once (where it is
    // first drawn); every point keeps an even number of them, so they split into
    // closed walks.
    std::vector<std::size_t> listed;
    for (std::size_t t = 0, u = 0; t < order.size(); t = u) {
        for (u = t + 1; u < order.size() && key(order[u]) == key(order[t]);) ++u;
        if ((u - t) % 2 == 1) listed.push_back(order[t]);
    }
    std::sort(listed.begin(), listed.end());
    std::vector<std::pair<cl::IntPoint, cl::IntPoint>> edges;
    edges.reserve(listed.size());
    for (std::size_t i : listed) edges.emplace_back(path[i], path[(i + 1) % n]);
    std::unordered_map<cl::IntPoint, std::vector<std::size_t>, PointHash> at;
    for (std::size_t e = 0; e < edges.size(); ++e) {
        at[edges[e].first].push_back(e);
        at[edges[e].second].push_back(e);
    }
    std::vector<unsigned char> used(edges.size(), 0);
    cl::Paths out;
    for (std::size_t e0 = 0; e0 < edges.size(); ++e0) {
        if ((e0 & 65535) == 0) cancel::poll();
        if (used[e0]) continue;
        used[e0] = 1;
        cl::Path walk{edges[e0].first};
        const cl::IntPoint start = edges[e0].first;
        cl::IntPoint here = edges[e0].second;
        while (!(here == start)) {
            walk.push_back(here);
            auto& list = at[here];
            while (used[list.back()]) list.pop_back();
            const std::size_t e = list.back();
            used[e] = 1;
            here = edges[e].first == here ? edges[e].second : edges[e].first;
        }
        out.push_back(std::move(walk));
    }
    return out;
}

// Oriented as asked, starting at the lowest then leftmost point, closed.
// Oriented as asked and closed; it starts at its earliest input vertex, or else at
// its lowest (then leftmost) point.
Ring to_ring(cl::Path path, const Grid& g, const Originals& originals, bool counter_clockwise) {
    if (cl::Orientation(path) != counter_clockwise) std::reverse(path.begin(), path.end());
    const std::size_t n = path.size();
    std::vector<const Originals::Entry*> found(n);
    std::size_t start = 0;
    bool from_input = false;
    for (std::size_t i = 0; i < n; ++i) {
        found[i] = originals.find(path[i]);
        if (found[i] != nullptr && originals.ordered()) {
            if (!from_input || found[i]->order < found[start]->order) start = i;
            from_input = true;
        } else if (!from_input) {
            const auto& p = path[i];
            const auto& s = path[start];
            if (p.Y < s.Y || (p.Y == s.Y && p.X < s.X)) start = i;
        }
    }
    Ring ring;
    ring.reserve(n + 1);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t k = (start + i) % n;
        ring.push_back(found[k] ? found[k]->point : Point{g.back(path[k].X), g.back(path[k].Y)});
    }
    if (!ring.empty()) ring.push_back(ring.front());
    return ring;
}

}  // namespace varnok::polygon::detail
