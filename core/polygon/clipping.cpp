#include "core/polygon/clipping.hpp"

#include <polyclipping/clipper.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <exception>
#include <new>
#include <limits>
#include <numbers>
#include <queue>
#include <set>
#include <unordered_map>
#include <utility>

#include "core/cancel.hpp"
#include "core/format.hpp"
#include "core/geometry/corners.hpp"
#include "core/polygon/box_pairs.hpp"
#include "core/parallel.hpp"
#include "core/union_find.hpp"

namespace varnok::polygon {

namespace cl = ClipperLib;

namespace {

// Coordinates below 2^k are scaled by 2^(53 - k): every double of that size becomes
// an exact integer below 2^53, which also reads back exactly, and Clipper's own
// sums and products stay far inside its 2^62 range.
constexpr int kGridBits = 53;

struct Grid {
    int e = 0;
    cl::cInt snap(double v) const { return static_cast<cl::cInt>(std::llround(std::ldexp(v, e))); }
    double back(cl::cInt v) const { return std::ldexp(static_cast<double>(v), -e); }
};

double max_abs(const Ring& ring, double m) {
    for (const auto& p : ring) m = std::max({m, std::fabs(p.x), std::fabs(p.y)});
    return m;
}

double max_abs(const Polygons& polygons, double m = 0.0) {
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

// Grid points of the operands with the doubles they came from and their order: a
// result vertex that is an input vertex reads back exactly as given, and a result
// ring starts where its earliest input vertex stood.
class Originals {
public:
    struct Entry {
        Point point;
        std::size_t order;
    };

    // Offset outlines are made points, not input vertices: their rings start at the
    // lowest point instead.
    explicit Originals(bool ordered) : ordered_(ordered) {}
    bool ordered() const noexcept { return ordered_; }
    void reserve(std::size_t n) { map_.reserve(n); }
    void add(const cl::IntPoint& q, const Point& p) { map_.try_emplace(key(q), Entry{p, map_.size()}); }
    const Entry* find(const cl::IntPoint& q) const {
        auto it = map_.find(key(q));
        return it != map_.end() ? &it->second : nullptr;
    }

private:
    struct Key {
        cl::cInt x, y;
        bool operator==(const Key&) const = default;
    };
    struct Hash {
        std::size_t operator()(const Key& k) const noexcept {
            const auto h = static_cast<std::uint64_t>(k.x) * 0x9E3779B97F4A7C15ULL;
            return static_cast<std::size_t>(h ^ (static_cast<std::uint64_t>(k.y) + 0x632BE59BD9B4E019ULL +
                                                 (h << 6) + (h >> 2)));
        }
    };
    static Key key(const cl::IntPoint& q) { return {q.X, q.Y}; }
    bool ordered_;
    std::unordered_map<Key, Entry, Hash> map_;
};

std::size_t point_count(const Polygons& polygons) {
    std::size_t n = 0;
    for (const auto& poly : polygons) {
        n += poly.exterior.size();
        for (const auto& h : poly.holes) n += h.size();
    }
    return n;
}

cl::Path to_path(const Ring& ring, const Grid& g, Originals* originals = nullptr) {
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

struct PointHash {
    std::size_t operator()(const cl::IntPoint& q) const noexcept {
        const auto h = static_cast<std::uint64_t>(q.X) * 0x9E3779B97F4A7C15ULL;
        return static_cast<std::size_t>(h ^ (static_cast<std::uint64_t>(q.Y) + (h << 6) + (h >> 2)));
    }
};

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
    struct KeyHash {
        std::size_t operator()(const Key& k) const noexcept {
            return PointHash()(k.a) * 0x632BE59BD9B4E019ULL ^ PointHash()(k.b);
        }
    };
    auto key = [&](std::size_t i) {
        const cl::IntPoint& a = path[i];
        const cl::IntPoint& b = path[(i + 1) % n];
        return (a.X < b.X || (a.X == b.X && a.Y < b.Y)) ? Key{a, b} : Key{b, a};
    };
    std::unordered_map<Key, std::size_t, KeyHash> count;
    count.reserve(n);
    bool repeated = false;
    for (std::size_t i = 0; i < n; ++i) {
        if ((i & 65535) == 0) cancel::poll();
        if (path[i] == path[(i + 1) % n]) continue;
        repeated |= ++count[key(i)] == 2;
    }
    if (!repeated) return {std::move(path)};
    // The edges left are those drawn an odd number of times, each once; every point
    // keeps an even number of them, so they split into closed walks.
    std::vector<std::pair<cl::IntPoint, cl::IntPoint>> edges;
    for (std::size_t i = 0; i < n; ++i) {
        if (path[i] == path[(i + 1) % n]) continue;
        auto it = count.find(key(i));
        if (it->second % 2 == 1) edges.emplace_back(path[i], path[(i + 1) % n]);
        it->second = 0;  // listed once
    }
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

template <class Add>
void add_rings(const Polygons& polygons, const Grid& g, Originals& originals, bool even_odd, Add&& add) {
    auto add_ring = [&](const Ring& ring) {
        if (!even_odd) return add(to_path(ring, g, &originals));
        for (auto& p : even_odd_paths(to_path(ring, g, &originals))) add(p);
    };
    for (const auto& poly : polygons) {
        add_ring(poly.exterior);
        for (const auto& h : poly.holes) add_ring(h);
    }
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

using i128 = __int128;

// ---- exact point position on the grid

struct IPt {
    std::int64_t x, y;
};

// Edges indexed by horizontal bands, so that a query visits only the edges whose
// y-range holds the point.
struct IndexedRing {
    std::vector<IPt> pts;  // open ring
    std::int64_t xmin = 0, ymin = 0, xmax = -1, ymax = -1;
    std::vector<std::uint32_t> band_start;  // bands + 1 offsets into band_edges
    std::vector<std::uint32_t> band_edges;

    std::size_t band_of(std::int64_t y) const {
        const std::size_t bands = band_start.size() - 1;
        const i128 num = static_cast<i128>(y - ymin) * static_cast<i128>(bands);
        const i128 den = static_cast<i128>(ymax - ymin) + 1;
        return static_cast<std::size_t>(num / den);
    }

    void build_index() {
        const std::size_t n = pts.size();
        if (n < 64) return;
        const std::size_t bands = n;
        std::vector<std::uint32_t> count(bands + 1, 0);
        std::size_t total = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const auto& a = pts[i];
            const auto& b = pts[(i + 1) % n];
            total += band_of(std::max(a.y, b.y)) - band_of(std::min(a.y, b.y)) + 1;
        }
        // Many long edges (a comb) would make the index quadratic: scan instead.
        if (total > 16 * n) return;
        band_start.assign(bands + 1, 0);
        for (std::size_t i = 0; i < n; ++i) {
            const auto& a = pts[i];
            const auto& b = pts[(i + 1) % n];
            for (std::size_t k = band_of(std::min(a.y, b.y)); k <= band_of(std::max(a.y, b.y)); ++k)
                ++count[k];
        }
        std::uint32_t run = 0;
        for (std::size_t k = 0; k < bands; ++k) {
            band_start[k] = run;
            run += count[k];
            count[k] = band_start[k];
        }
        band_start[bands] = run;
        band_edges.resize(run);
        for (std::size_t i = 0; i < n; ++i) {
            const auto& a = pts[i];
            const auto& b = pts[(i + 1) % n];
            for (std::size_t k = band_of(std::min(a.y, b.y)); k <= band_of(std::max(a.y, b.y)); ++k)
                band_edges[count[k]++] = static_cast<std::uint32_t>(i);
        }
    }
};

// Visits edge i from pts[i] to pts[i+1]: returns true when p lies on it; flips
// `inside` when the ray from p towards +x crosses it (half-open in y).
bool visit_edge(const IPt& a, const IPt& b, const IPt& p, bool& inside) {
    if (a.x == p.x && a.y == p.y) return true;
    if ((a.y > p.y) != (b.y > p.y)) {
        const i128 cross = static_cast<i128>(b.x - a.x) * (p.y - a.y) -
                           static_cast<i128>(p.x - a.x) * (b.y - a.y);
        if (cross == 0) return true;
        if ((cross > 0) == (b.y > a.y)) inside = !inside;
    } else if (a.y == p.y && b.y == p.y && std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x)) {
        return true;
    }
    return false;
}

IndexedRing indexed(const cl::Path& path) {
    IndexedRing ir;
    ir.pts.reserve(path.size());
    for (const auto& q : path) ir.pts.push_back({q.X, q.Y});
    if (ir.pts.empty()) return ir;
    ir.xmin = ir.xmax = ir.pts[0].x;
    ir.ymin = ir.ymax = ir.pts[0].y;
    for (const auto& q : ir.pts) {
        ir.xmin = std::min(ir.xmin, q.x);
        ir.xmax = std::max(ir.xmax, q.x);
        ir.ymin = std::min(ir.ymin, q.y);
        ir.ymax = std::max(ir.ymax, q.y);
    }
    ir.build_index();
    return ir;
}

// The position of q / scale, q given on a grid `scale` times as fine (1 or 2): the
// ring's points are scaled as they are visited, so that the midpoint of two grid
// points is located exactly.
Position position(const IndexedRing& r, const IPt& q, std::int64_t scale = 1) {
    if (r.pts.empty() || q.x < scale * r.xmin || q.x > scale * r.xmax || q.y < scale * r.ymin ||
        q.y > scale * r.ymax)
        return Position::Outside;
    const std::size_t n = r.pts.size();
    bool inside = false;
    auto visit = [&](std::size_t i) {
        const IPt& a = r.pts[i];
        const IPt& b = r.pts[(i + 1) % n];
        return visit_edge({scale * a.x, scale * a.y}, {scale * b.x, scale * b.y}, q, inside);
    };
    if (!r.band_start.empty()) {
        // An edge whose y-range holds q.y / 2 also holds its floor.
        const std::size_t k = r.band_of(scale == 1 ? q.y : q.y >> 1);
        for (std::uint32_t t = r.band_start[k]; t < r.band_start[k + 1]; ++t)
            if (visit(r.band_edges[t])) return Position::Boundary;
    } else {
        for (std::size_t i = 0; i < n; ++i)
            if (visit(i)) return Position::Boundary;
    }
    return inside ? Position::Inside : Position::Outside;
}

int orientation(const cl::IntPoint& a, const cl::IntPoint& b, const cl::IntPoint& c) {
    const i128 v = static_cast<i128>(b.X - a.X) * (c.Y - a.Y) - static_cast<i128>(b.Y - a.Y) * (c.X - a.X);
    return (v > 0) - (v < 0);
}

// The ring without repeated points and without corners in line with their
// neighbours (straight runs and spikes alike), until none is left; empty when
// fewer than three corners remain. The engine keeps such corners when it splits
// touching rings apart.
cl::Path corners_only(const cl::Path& path) {
    return geometry::without_flat_corners(path, [](const cl::IntPoint& a, const cl::IntPoint& v,
                                                   const cl::IntPoint& b) { return orientation(a, v, b) == 0; });
}

// The loops of a closed path that passes through some point more than once, each
// from one visit of that point to the next: no loop repeats a point, and together
// they draw the same edges. Parts that meet only at a point so come apart.
void split_at_repeats(const cl::Path& path, std::vector<cl::Path>& out) {
    std::unordered_map<cl::IntPoint, std::size_t, PointHash> at;
    at.reserve(path.size());
    cl::Path stack;
    stack.reserve(path.size());
    for (const auto& q : path) {
        const auto [it, added] = at.try_emplace(q, stack.size());
        if (added) {
            stack.push_back(q);
            continue;
        }
        const std::size_t k = it->second;
        cl::Path loop(stack.begin() + static_cast<std::ptrdiff_t>(k), stack.end());
        for (std::size_t t = k + 1; t < stack.size(); ++t) at.erase(stack[t]);
        stack.resize(k + 1);
        if (loop.size() >= 3) out.push_back(std::move(loop));
    }
    if (stack.size() >= 3) out.push_back(std::move(stack));
}

// Grid steps by which rings that meet may overlap after the engine's rounding.
constexpr double kClear = 4.0;

// The distance from q / 2 (q on the doubled grid) to the ring's outline, in doubled
// grid steps, looked for up to `reach` only (beyond it, `reach`).
double clearance(const IndexedRing& r, const IPt& q, double reach) {
    const std::size_t n = r.pts.size();
    if (n == 0) return reach;
    const double qx = static_cast<double>(q.x), qy = static_cast<double>(q.y);
    if (qx < 2.0 * static_cast<double>(r.xmin) - reach || qx > 2.0 * static_cast<double>(r.xmax) + reach ||
        qy < 2.0 * static_cast<double>(r.ymin) - reach || qy > 2.0 * static_cast<double>(r.ymax) + reach)
        return reach;
    double best = reach * reach;  // squared until the end
    auto visit = [&](std::size_t i) {
        const IPt& a = r.pts[i];
        const IPt& b = r.pts[(i + 1) % n];
        const double ax = 2.0 * static_cast<double>(a.x), ay = 2.0 * static_cast<double>(a.y);
        const double dx = 2.0 * static_cast<double>(b.x) - ax, dy = 2.0 * static_cast<double>(b.y) - ay;
        const double len2 = dx * dx + dy * dy;
        const double t = len2 > 0.0 ? std::clamp(((qx - ax) * dx + (qy - ay) * dy) / len2, 0.0, 1.0) : 0.0;
        const double ex = qx - ax - t * dx, ey = qy - ay - t * dy;
        best = std::min(best, ex * ex + ey * ey);
    };
    if (r.band_start.empty()) {
        for (std::size_t i = 0; i < n; ++i) visit(i);
        return std::sqrt(best);
    }
    const auto row = [&](double y) {
        return static_cast<std::int64_t>(std::clamp(y, static_cast<double>(r.ymin), static_cast<double>(r.ymax)));
    };
    const std::size_t lo = r.band_of(row(std::floor(0.5 * (qy - reach))));
    const std::size_t hi = r.band_of(row(std::ceil(0.5 * (qy + reach))));
    for (std::size_t b = lo; b <= hi; ++b)
        for (std::uint32_t t = r.band_start[b]; t < r.band_start[b + 1]; ++t) visit(r.band_edges[t]);
    return std::sqrt(best);
}

struct IntBox {
    double xmin, ymin, xmax, ymax;  // grid values, exact in a double
    bool holds(const IntBox& o) const {
        return xmin <= o.xmin && ymin <= o.ymin && o.xmax <= xmax && o.ymax <= ymax;
    }
};

constexpr std::size_t kNone = SIZE_MAX;

// How many other loops go round a loop, and the innermost of them.
struct Place {
    std::size_t depth = 0;
    std::size_t parent = kNone;
};

// Loops and where they lie: each loop's place, the loops whose box holds its box,
// and an index of every loop that holds another.
struct Nest {
    std::vector<Place> place;
    std::vector<std::vector<std::size_t>> around;
    std::vector<IndexedRing> index;
    std::vector<IntBox> boxes;
};

// The even-odd nesting of loops that do not cross: a loop lies in another when the
// middle of one of its edges, clear of the other loops, does. The engine rounds the
// points where edges cross to the grid, so loops that meet may overlap there by a
// grid step or two, and an edge may run that close along another loop: its middle
// says nothing. The middle farthest from the other loops (once one is kClear steps
// clear, the search stops) is the witness.
Nest nest(const std::vector<cl::Path>& loops) {
    const std::size_t n = loops.size();
    Nest out;
    out.boxes.resize(n);
    std::vector<double> area(n);
    for (std::size_t i = 0; i < n; ++i) {
        IntBox b{HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
        for (const auto& q : loops[i]) {
            b.xmin = std::min(b.xmin, static_cast<double>(q.X));
            b.ymin = std::min(b.ymin, static_cast<double>(q.Y));
            b.xmax = std::max(b.xmax, static_cast<double>(q.X));
            b.ymax = std::max(b.ymax, static_cast<double>(q.Y));
        }
        out.boxes[i] = b;
        area[i] = std::fabs(cl::Area(loops[i]));
    }
    const auto& boxes = out.boxes;
    auto& around = out.around;
    around.resize(n);
    std::vector<unsigned char> holder(n, 0);
    meeting_pairs(boxes, std::vector<unsigned char>(n, 0), [](unsigned char, unsigned char) { return true; },
                  [&](std::size_t j, std::size_t i) {
                      if (boxes[j].holds(boxes[i])) around[i].push_back(j), holder[j] = 1;
                      if (boxes[i].holds(boxes[j])) around[j].push_back(i), holder[i] = 1;
                  });
    out.index.resize(n);
    parallel::for_each(
        n, [&](std::size_t i) {
            if (holder[i]) out.index[i] = indexed(loops[i]);
        },
        64);
    const auto& index = out.index;
    out.place = parallel::map_collect<Place>(
        n,
        [&](std::size_t i) {
            Place best;
            if (around[i].empty()) return best;
            const cl::Path& r = loops[i];
            const std::size_t m = r.size();
            double clearest = -1.0;
            for (std::size_t k = 0; k < m; ++k) {
                const IPt mid{r[k].X + r[(k + 1) % m].X, r[k].Y + r[(k + 1) % m].Y};
                double clear = HUGE_VAL;
                for (std::size_t j : around[i]) clear = std::min(clear, clearance(index[j], mid, 2 * kClear));
                if (clear <= clearest) continue;
                clearest = clear;
                best = Place{};
                for (std::size_t j : around[i])
                    if (position(index[j], mid, 2) == Position::Inside) {
                        ++best.depth;
                        if (best.parent == kNone || area[j] < area[best.parent]) best.parent = j;
                    }
                if (clear >= 2 * kClear) break;
            }
            return best;
        },
        64);
    return out;
}

// The edge of the ring whose inside (not its ends) holds q, if any.
std::size_t edge_through(const IndexedRing& r, const IPt& q) {
    const std::size_t n = r.pts.size();
    if (n == 0 || q.x < r.xmin || q.x > r.xmax || q.y < r.ymin || q.y > r.ymax) return kNone;
    auto on = [&](std::size_t i) {
        const IPt& a = r.pts[i];
        const IPt& b = r.pts[(i + 1) % n];
        if ((a.x == q.x && a.y == q.y) || (b.x == q.x && b.y == q.y)) return false;
        if (q.x < std::min(a.x, b.x) || q.x > std::max(a.x, b.x) || q.y < std::min(a.y, b.y) ||
            q.y > std::max(a.y, b.y))
            return false;
        return static_cast<i128>(b.x - a.x) * (q.y - a.y) == static_cast<i128>(b.y - a.y) * (q.x - a.x);
    };
    if (r.band_start.empty()) {
        for (std::size_t i = 0; i < n; ++i)
            if (on(i)) return i;
        return kNone;
    }
    const std::size_t k = r.band_of(q.y);
    for (std::uint32_t t = r.band_start[k]; t < r.band_start[k + 1]; ++t)
        if (on(r.band_edges[t])) return r.band_edges[t];
    return kNone;
}

// Which side of the way back along r0, turning clockwise, r comes first: the
// quarter-free angle order, a ray along r0 itself last.
bool clockwise_before(const cl::IntPoint& r0, const cl::IntPoint& r1, const cl::IntPoint& r2) {
    auto cross = [](const cl::IntPoint& u, const cl::IntPoint& v) {
        return static_cast<i128>(u.X) * v.Y - static_cast<i128>(u.Y) * v.X;
    };
    auto group = [&](const cl::IntPoint& r) {
        const i128 c = cross(r0, r);
        if (c < 0) return 0;
        if (c > 0) return 2;
        return static_cast<i128>(r0.X) * r.X + static_cast<i128>(r0.Y) * r.Y < 0 ? 1 : 3;
    };
    const int g1 = group(r1), g2 = group(r2);
    if (g1 != g2) return g1 < g2;
    return (g1 == 0 || g1 == 2) && cross(r1, r2) < 0;
}

// Whether the loop is no wider than the grid steps by which the engine's rounding
// moves edges (its area at most kClear steps times its half length): a crumb of the
// rounding where rings meet, whose sides say nothing of which way is material.
bool hairline(const cl::Path& loop) {
    double length = 0.0;
    for (std::size_t k = 0; k < loop.size(); ++k) {
        const auto& a = loop[k];
        const auto& b = loop[(k + 1) % loop.size()];
        length += std::hypot(static_cast<double>(b.X - a.X), static_cast<double>(b.Y - a.Y));
    }
    return std::fabs(cl::Area(loop)) <= 0.5 * kClear * length;
}

// The loops redrawn so that parts meeting only at points come apart: each loop
// oriented with its material on the left (by the nesting), every corner of a loop
// that lies inside an edge of its own, of a loop it nests with or (holes) of a hole
// beside it made a corner of that edge too,
// and at every point that several loops pass, each way in is followed by the first
// way out clockwise from it, round the one wedge of material between them. A loop
// that still passes a point twice holds a hole that meets its outline there: the
// two part.
std::vector<cl::Path> redrawn(std::vector<cl::Path> loops, const Nest& nest) {
    const std::size_t n = loops.size();
    for (std::size_t i = 0; i < n; ++i)
        if (cl::Orientation(loops[i]) != (nest.place[i].depth % 2 == 0)) std::reverse(loops[i].begin(), loops[i].end());
    // Corners inside the edges of loops they nest with, and holes meeting holes.
    std::vector<std::vector<std::pair<std::size_t, cl::IntPoint>>> cuts(n);
    auto touch = [&](std::size_t i, std::size_t j) {
        if (nest.index[j].pts.empty()) return;
        for (const auto& q : loops[i]) {
            const std::size_t k = edge_through(nest.index[j], {q.X, q.Y});
            if (k != kNone) cuts[j].emplace_back(k, q);
        }
    };
    std::vector<IndexedRing> own(n);
    std::vector<unsigned char> hole(n, 0);
    for (std::size_t i = 0; i < n; ++i) hole[i] = nest.place[i].depth % 2 == 1;
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j : nest.around[i]) {
            touch(i, j);
            if (own[i].pts.empty()) own[i] = indexed(loops[i]);
            for (const auto& q : loops[j]) {
                const std::size_t k = edge_through(own[i], {q.X, q.Y});
                if (k != kNone) cuts[i].emplace_back(k, q);
            }
        }
    for (std::size_t i = 0; i < n; ++i) {
        if (own[i].pts.empty()) own[i] = indexed(loops[i]);
        for (const auto& q : loops[i]) {  // a corner inside an edge of its own loop
            const std::size_t k = edge_through(own[i], {q.X, q.Y});
            if (k != kNone) cuts[i].emplace_back(k, q);
        }
    }
    meeting_pairs(nest.boxes, hole, [](unsigned char a, unsigned char b) { return a && b; },
                  [&](std::size_t j, std::size_t i) {
                      if (own[i].pts.empty()) own[i] = indexed(loops[i]);
                      if (own[j].pts.empty()) own[j] = indexed(loops[j]);
                      for (const auto& q : loops[i]) {
                          const std::size_t k = edge_through(own[j], {q.X, q.Y});
                          if (k != kNone) cuts[j].emplace_back(k, q);
                      }
                      for (const auto& q : loops[j]) {
                          const std::size_t k = edge_through(own[i], {q.X, q.Y});
                          if (k != kNone) cuts[i].emplace_back(k, q);
                      }
                  });
    for (std::size_t i = 0; i < n; ++i) {
        if (cuts[i].empty()) continue;
        const cl::Path& r = loops[i];
        auto along = [&](const std::pair<std::size_t, cl::IntPoint>& c) {
            const cl::IntPoint& a = r[c.first];
            return std::fabs(static_cast<double>(c.second.X - a.X)) + std::fabs(static_cast<double>(c.second.Y - a.Y));
        };
        std::sort(cuts[i].begin(), cuts[i].end(), [&](const auto& p, const auto& q) {
            return p.first != q.first ? p.first < q.first : along(p) < along(q);
        });
        cl::Path with;
        with.reserve(r.size() + cuts[i].size());
        std::size_t c = 0;
        for (std::size_t k = 0; k < r.size(); ++k) {
            with.push_back(r[k]);
            for (; c < cuts[i].size() && cuts[i][c].first == k; ++c)
                if (!(cuts[i][c].second == with.back())) with.push_back(cuts[i][c].second);
        }
        loops[i] = std::move(with);
    }
    // Every edge, and at each point the edges out of it.
    std::vector<std::pair<cl::IntPoint, cl::IntPoint>> edges;
    std::vector<std::size_t> loop_of;
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t k = 0; k < loops[i].size(); ++k) {
            edges.emplace_back(loops[i][k], loops[i][(k + 1) % loops[i].size()]);
            loop_of.push_back(i);
        }
    // An edge run both ways (a hole along its outline) bounds material on neither
    // side: the pair goes.
    std::vector<unsigned char> gone(edges.size(), 0);
    {
        struct EdgeHash {
            std::size_t operator()(const std::pair<cl::IntPoint, cl::IntPoint>& e) const noexcept {
                return PointHash()(e.first) * 0x632BE59BD9B4E019ULL ^ PointHash()(e.second);
            }
        };
        std::unordered_map<std::pair<cl::IntPoint, cl::IntPoint>, std::size_t, EdgeHash> open;
        open.reserve(edges.size());
        for (std::size_t e = 0; e < edges.size(); ++e) {
            auto back = open.find({edges[e].second, edges[e].first});
            if (back != open.end()) {
                gone[e] = gone[back->second] = 1;
                open.erase(back);
            } else {
                open.emplace(edges[e], e);
            }
        }
    }
    std::unordered_map<cl::IntPoint, std::vector<std::size_t>, PointHash> out_of;
    out_of.reserve(edges.size());
    for (std::size_t e = 0; e < edges.size(); ++e)
        if (!gone[e]) out_of[edges[e].first].push_back(e);
    std::vector<std::size_t> next(edges.size(), kNone);
    std::unordered_map<cl::IntPoint, std::vector<std::size_t>, PointHash> into;
    for (std::size_t e = 0, start = 0; e < edges.size(); ++e) {
        // The loop's own next edge, unless the point is passed more than once.
        const bool last = e + 1 == edges.size() || loop_of[e + 1] != loop_of[e];
        const std::size_t own_next = last ? start : e + 1;
        if (last) start = e + 1;
        if (gone[e]) continue;
        if (!gone[own_next]) next[e] = own_next;
        if (out_of[edges[e].second].size() > 1 || gone[own_next]) into[edges[e].second].push_back(e);
    }
    for (auto& [b, ins] : into) {
        const auto& ways = out_of[b];
        // The ways in and out, in order round the point, must alternate for the
        // wedges between them to be material and not: where the rounding left
        // edges crossing there, the loops keep their own way through.
        struct Ray {
            cl::IntPoint d;
            bool in;
        };
        std::vector<Ray> rays;
        for (std::size_t e : ins) rays.push_back({{edges[e].first.X - b.X, edges[e].first.Y - b.Y}, true});
        for (std::size_t f : ways) rays.push_back({{edges[f].second.X - b.X, edges[f].second.Y - b.Y}, false});
        auto upper = [](const cl::IntPoint& u) { return u.Y > 0 || (u.Y == 0 && u.X > 0); };
        auto cross = [](const cl::IntPoint& u, const cl::IntPoint& v) {
            return static_cast<i128>(u.X) * v.Y - static_cast<i128>(u.Y) * v.X;
        };
        std::sort(rays.begin(), rays.end(), [&](const Ray& p, const Ray& q) {
            if (upper(p.d) != upper(q.d)) return upper(p.d);
            return cross(p.d, q.d) > 0;
        });
        bool alternate = ins.size() == ways.size();
        for (std::size_t k = 0; alternate && k < rays.size(); ++k) {
            const Ray& p = rays[k];
            const Ray& q = rays[(k + 1) % rays.size()];
            alternate = p.in != q.in && (upper(p.d) != upper(q.d) || cross(p.d, q.d) != 0);
        }
        for (std::size_t e : ins) {
            if (!alternate && next[e] != kNone) continue;
            const cl::IntPoint back{edges[e].first.X - b.X, edges[e].first.Y - b.Y};
            auto ray = [&](std::size_t f) { return cl::IntPoint{edges[f].second.X - b.X, edges[f].second.Y - b.Y}; };
            std::size_t best = ways.front();
            for (std::size_t f : ways)
                if (clockwise_before(back, ray(f), ray(best))) best = f;
            next[e] = best;
        }
    }
    std::vector<unsigned char> used(edges.size(), 0);
    std::vector<cl::Path> out;
    for (std::size_t e0 = 0; e0 < edges.size(); ++e0) {
        if ((e0 & 65535) == 0) cancel::poll();
        if (used[e0] || gone[e0]) continue;
        cl::Path walk;
        for (std::size_t e = e0; e != kNone && !used[e]; e = next[e]) {
            used[e] = 1;
            walk.push_back(edges[e].first);
        }
        cl::Path corners = corners_only(walk);
        if (corners.empty()) continue;
        std::vector<cl::Path> parts;
        split_at_repeats(corners, parts);
        for (auto& part : parts) {
            cl::Path c = parts.size() == 1 ? std::move(part) : corners_only(part);
            if (!c.empty() && !hairline(c)) out.push_back(std::move(c));
        }
    }
    return out;
}

// Whether a corner of a loop lies inside an edge of its own or of a loop it nests
// with, or a point is a corner of two loops of which one is a hole, or two holes'
// boxes meet: then parts may meet only at points.
bool loops_meet(const std::vector<cl::Path>& loops, const Nest& nest) {
    std::unordered_map<cl::IntPoint, std::size_t, PointHash> first;
    for (std::size_t i = 0; i < loops.size(); ++i)
        for (const auto& q : loops[i]) {
            const auto [it, added] = first.try_emplace(q, i);
            if (!added && it->second != i && (nest.place[i].depth % 2 == 1 || nest.place[it->second].depth % 2 == 1))
                return true;
        }
    for (std::size_t i = 0; i < loops.size(); ++i)
        for (std::size_t j : nest.around[i])
            for (const auto& q : loops[i])
                if (edge_through(nest.index[j], {q.X, q.Y}) != kNone) return true;
    std::atomic<bool> self{false};
    parallel::for_each(
        loops.size(),
        [&](std::size_t i) {
            if (self) return;
            const IndexedRing own = nest.index[i].pts.empty() ? indexed(loops[i]) : IndexedRing{};
            const IndexedRing& r = nest.index[i].pts.empty() ? own : nest.index[i];
            for (const auto& q : loops[i])
                if (edge_through(r, {q.X, q.Y}) != kNone) {
                    self = true;
                    return;
                }
        },
        256);
    if (self) return true;
    std::vector<unsigned char> hole(loops.size(), 0);
    for (std::size_t i = 0; i < loops.size(); ++i) hole[i] = nest.place[i].depth % 2 == 1;
    bool met = false;
    meeting_pairs(nest.boxes, hole, [](unsigned char a, unsigned char b) { return a && b; },
                  [&](std::size_t, std::size_t) { met = true; });
    return met;
}

// The polygons bounded by the engine's result rings. The rings are taken as drawn
// edges only: the engine's own verdict on which ring is a hole of which fails where
// rings meet at points (a ring whose corners all lie on another's outline is taken
// for its hole whatever its edges do). The region they bound is the even-odd fill
// of all of them: a ring is an exterior when a witness on it (see nest) is inside
// an even number of the others, else a hole of the innermost ring around it. Parts
// that meet only at points are apart (a shared edge joins, a shared point does not),
// and so is a hole from the outline it meets at a point.
Polygons nested(std::vector<cl::Path> paths, const Grid& g, const Originals& originals) {
    std::vector<cl::Path> loops;
    loops.reserve(paths.size());
    for (auto& path : paths) {
        cl::Path corners = corners_only(path);
        if (corners.empty()) continue;
        std::vector<cl::Path> parts;
        split_at_repeats(corners, parts);
        for (auto& part : parts) {
            cl::Path c = parts.size() == 1 ? std::move(part) : corners_only(part);
            if (!c.empty() && !hairline(c)) loops.push_back(std::move(c));
        }
    }
    paths.clear();
    Nest where = nest(loops);
    if (loops_meet(loops, where)) {
        cancel::poll();
        loops = redrawn(std::move(loops), where);
        where = nest(loops);
    }
    const std::size_t n = loops.size();
    const auto& place = where.place;
    // Exteriors in the engine's order, each hole with the innermost exterior around it.
    std::vector<std::size_t> slot(n, kNone);
    Polygons out;
    for (std::size_t i = 0; i < n; ++i)
        if (place[i].depth % 2 == 0) {
            slot[i] = out.size();
            out.push_back(Polygon{to_ring(std::move(loops[i]), g, originals, true), {}});
        }
    for (std::size_t i = 0; i < n; ++i) {
        if (place[i].depth % 2 == 0) continue;
        std::size_t p = place[i].parent;
        while (p != kNone && place[p].depth % 2 == 1) p = place[p].parent;
        if (p != kNone) out[slot[p]].holes.push_back(to_ring(std::move(loops[i]), g, originals, false));
    }
    return out;
}

Polygons from_tree(const cl::PolyTree& tree, const Grid& g, const Originals& originals) {
    std::vector<cl::Path> paths;
    for (const cl::PolyNode* node = tree.GetFirst(); node != nullptr; node = node->GetNext())
        paths.push_back(node->Contour);
    return nested(std::move(paths), g, originals);
}

bool execute(cl::Clipper& clipper, cl::ClipType type, cl::PolyFillType fill, cl::PolyTree& tree) {
    return clipper.Execute(type, tree, fill, fill);
}

cl::ClipType clip_type(BoolOp op) {
    switch (op) {
        case BoolOp::Intersection: return cl::ctIntersection;
        case BoolOp::Union: return cl::ctUnion;
        case BoolOp::Difference: return cl::ctDifference;
        case BoolOp::SymmetricDifference: return cl::ctXor;
    }
    return cl::ctUnion;
}

Error failed(const char* what, const char* why) {
    return error::degenerate_polygon(fmt::format("polygon {} failed: {}", what, why));
}

// ---- a lone simple ring is its own union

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

}  // namespace

Polygons without_slivers(Polygons polygons, double min_area) {
    const auto g = grid_for(max_abs(polygons));
    if (!g) return polygons;  // not finite: the callers refuse it
    // False when the ring is to go.
    auto tidy = [&](Ring& ring) {
        const cl::Path raw = to_path(ring, *g);
        cl::Path kept = corners_only(raw);
        if (kept.empty()) return false;
        if (kept.size() != raw.size()) {
            Originals originals(true);
            originals.reserve(raw.size());
            for (std::size_t i = 0; i < raw.size(); ++i) originals.add(raw[i], ring[i]);
            const bool counter_clockwise = cl::Orientation(kept);
            ring = to_ring(std::move(kept), *g, originals, counter_clockwise);
        }
        // An area beyond double range is no sliver: the callers refuse it as such.
        return !(std::fabs(signed_area(ring)) <= min_area);
    };
    Polygons out;
    out.reserve(polygons.size());
    for (auto& poly : polygons) {
        if (!tidy(poly.exterior)) continue;
        std::erase_if(poly.holes, [&](Ring& h) { return !tidy(h); });
        out.push_back(std::move(poly));
    }
    return out;
}

bool all_finite(const Ring& ring) {
    for (const auto& p : ring)
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    return true;
}

namespace {

// The boolean operation with each operand read by the even-odd rule, or (the union
// of several results of this facility, whose rings are oriented) by the nonzero rule.
Result<Polygons> run(const Polygons& a, const Polygons& b, BoolOp op, cl::PolyFillType fill) {
    if (!finite_polygons(a) || !finite_polygons(b)) return non_finite();
    VARNOK_TRY(Grid g, grid_for(max_abs(b, max_abs(a))));
    try {
        Originals originals(true);
        originals.reserve(point_count(a) + point_count(b));
        // A lone simple ring needs no engine: its bookkeeping grows faster than
        // n log n with the ring's local minima (a zigzag of 10^5 vertices took minutes).
        const bool keeps_a = op == BoolOp::Union || op == BoolOp::SymmetricDifference || op == BoolOp::Difference;
        const bool keeps_b = op == BoolOp::Union || op == BoolOp::SymmetricDifference;
        const Ring* lone = b.empty() && keeps_a ? lone_ring(a) : a.empty() && keeps_b ? lone_ring(b) : nullptr;
        if (lone != nullptr) {
            if (auto done = lone_simple_ring(*lone, g, originals)) return *std::move(done);
        }
        cl::Clipper clipper;
        bool any = false;
        const bool even_odd = fill == cl::pftEvenOdd;
        add_rings(a, g, originals, even_odd, [&](const cl::Path& p) { any |= clipper.AddPath(p, cl::ptSubject, true); });
        add_rings(b, g, originals, even_odd, [&](const cl::Path& p) { any |= clipper.AddPath(p, cl::ptClip, true); });
        // Clipper reports failure when it has no edges at all: that is an empty result.
        if (!any) return Polygons{};
        cl::PolyTree tree;
        if (!execute(clipper, clip_type(op), fill, tree))
            return failed("boolean operation", "no consistent result");
        return from_tree(tree, g, originals);
    } catch (const std::bad_alloc&) {
        throw;  // the caller's MemoryError, not a polygon fault
    } catch (const std::exception& e) {
        return failed("boolean operation", e.what());
    }
}

struct Box {
    double xmin = HUGE_VAL, ymin = HUGE_VAL, xmax = -HUGE_VAL, ymax = -HUGE_VAL;

    void add(const Ring& ring) {
        for (const auto& p : ring) {
            xmin = std::min(xmin, p.x);
            ymin = std::min(ymin, p.y);
            xmax = std::max(xmax, p.x);
            ymax = std::max(ymax, p.y);
        }
    }
    void add(const Polygon& poly) {
        add(poly.exterior);
        for (const auto& h : poly.holes) add(h);
    }
    // Boxes that only touch still meet: polygons sharing an edge must merge.
    bool meets(const Box& o) const {
        return xmin <= o.xmax && o.xmin <= xmax && ymin <= o.ymax && o.ymin <= ymax;
    }
};

// The polygons in groups linked by meeting boxes, each group's members in
// increasing order and the groups by their first member.
std::vector<std::vector<std::size_t>> box_groups(const std::vector<Box>& boxes) {
    const std::size_t n = boxes.size();
    UnionFind sets(n);
    meeting_pairs(boxes, std::vector<unsigned char>(n, 0), [](unsigned char, unsigned char) { return true; },
                  [&](std::size_t j, std::size_t i) { sets.join(j, i); });
    std::vector<std::vector<std::size_t>> groups;
    std::vector<std::size_t> slot(n, n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t r = sets.find(i);
        if (slot[r] == n) slot[r] = groups.size(), groups.emplace_back();
        groups[slot[r]].push_back(i);
    }
    return groups;
}

// `a` combined with `b` group by group: polygons whose boxes are linked by no chain
// of meeting boxes cannot interact, so each group goes to the engine alone and a
// group of one operand's polygons only is kept or dropped as the operation says.
// Both operands are results of this facility.
Result<Polygons> engine_groups(Polygons a, Polygons b, BoolOp op) {
    const std::size_t na = a.size();
    std::vector<Box> boxes(na + b.size());
    for (std::size_t i = 0; i < na; ++i) boxes[i].add(a[i]);
    for (std::size_t i = 0; i < b.size(); ++i) boxes[na + i].add(b[i]);
    const bool keeps_a = op != BoolOp::Intersection;
    const bool keeps_b = op == BoolOp::Union || op == BoolOp::SymmetricDifference;
    Polygons out;
    for (const auto& group : box_groups(boxes)) {
        cancel::poll();
        const bool has_a = group.front() < na, has_b = group.back() >= na;
        if (group.size() == 1 || !has_a || !has_b) {
            if (has_a ? !keeps_a : !keeps_b) continue;
            for (std::size_t i : group) out.push_back(std::move(i < na ? a[i] : b[i - na]));
            continue;
        }
        Polygons ga, gb;
        for (std::size_t i : group) (i < na ? ga : gb).push_back(std::move(i < na ? a[i] : b[i - na]));
        VARNOK_TRY(Polygons part, run(ga, gb, op, cl::pftEvenOdd));
        out.insert(out.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
    }
    return out;
}

// Whether the segment from a to b meets the box, exactly on the grid. Their boxes meet:
// the segment misses only when every corner of the box lies strictly on one side of it.
bool segment_meets_box(Point a, Point b, const Box& box, const Grid& g) {
    const cl::cInt ax = g.snap(a.x), ay = g.snap(a.y), dx = g.snap(b.x) - ax, dy = g.snap(b.y) - ay;
    const cl::cInt xs[2] = {g.snap(box.xmin), g.snap(box.xmax)}, ys[2] = {g.snap(box.ymin), g.snap(box.ymax)};
    bool left = false, right = false;
    for (cl::cInt x : xs)
        for (cl::cInt y : ys) {
            const i128 c = static_cast<i128>(dx) * (y - ay) - static_cast<i128>(dy) * (x - ax);
            left |= c >= 0;
            right |= c <= 0;
        }
    return left && right;
}

// Where a polygon of `b` lies against the polygons of `a`.
constexpr std::ptrdiff_t kMeets = -2;    // its box meets an edge of `a` or another polygon of `b`
constexpr std::ptrdiff_t kOutside = -1;  // wholly outside the material of `a`
// (else: wholly inside the material of the polygon of `a` with that index)

// The place of each polygon of `b`, both operands results of this facility. A polygon
// whose box (grown by two grid steps) meets no edge of `a` and no other polygon of
// `b` crosses and touches nothing: one of its points, located in the rings of `a`
// whose boxes hold it, tells where all of it lies.
std::vector<std::ptrdiff_t> places(const Polygons& a, const Polygons& b, const Grid& g) {
    struct RingOf {
        std::size_t polygon;
        const Ring* ring;
        bool hole;
    };
    enum : unsigned char { kEdge, kRingBox, kOther };
    std::vector<RingOf> rings;
    std::vector<Box> boxes;
    std::vector<unsigned char> kind;
    std::vector<std::size_t> owner;  // the ring of an edge or ring box, the polygon of `b`
    std::vector<std::size_t> edge;   // an edge's first point in its ring
    const double margin = std::ldexp(2.0, -g.e);
    std::vector<Box> grown(b.size());
    Box all;  // of `b`: rings and edges beyond it change nothing
    for (std::size_t j = 0; j < b.size(); ++j) {
        grown[j].add(b[j].exterior);
        grown[j].xmin -= margin, grown[j].ymin -= margin, grown[j].xmax += margin, grown[j].ymax += margin;
        all.add(Ring{{grown[j].xmin, grown[j].ymin}, {grown[j].xmax, grown[j].ymax}});
    }
    auto add_ring = [&](std::size_t k, const Ring& r, bool hole) {
        Box rb;
        rb.add(r);
        if (!rb.meets(all)) return;
        const std::size_t ri = rings.size();
        rings.push_back({k, &r, hole});
        boxes.push_back(rb), kind.push_back(kRingBox), owner.push_back(ri), edge.push_back(0);
        for (std::size_t i = 0; i + 1 < r.size(); ++i) {
            Box eb;
            eb.add(Ring{r[i], r[i + 1]});
            if (eb.meets(all)) boxes.push_back(eb), kind.push_back(kEdge), owner.push_back(ri), edge.push_back(i);
        }
    };
    for (std::size_t k = 0; k < a.size(); ++k) {
        add_ring(k, a[k].exterior, false);
        for (const auto& h : a[k].holes) add_ring(k, h, true);
    }
    for (std::size_t j = 0; j < b.size(); ++j)
        boxes.push_back(grown[j]), kind.push_back(kOther), owner.push_back(j), edge.push_back(0);
    std::vector<std::ptrdiff_t> where(b.size(), kOutside);
    std::vector<std::vector<std::size_t>> around(b.size());  // rings whose boxes hold its first point
    meeting_pairs(
        boxes, kind, [](unsigned char k, unsigned char l) { return k == kOther || l == kOther; },
        [&](std::size_t p, std::size_t q) {
            if (kind[p] == kOther && kind[q] == kOther) {
                where[owner[p]] = where[owner[q]] = kMeets;
                return;
            }
            if (kind[p] == kOther) std::swap(p, q);
            const std::size_t j = owner[q];
            if (kind[p] == kEdge) {
                // The box of a slanting edge holds much that the edge passes by.
                const Ring& r = *rings[owner[p]].ring;
                if (where[j] != kMeets && segment_meets_box(r[edge[p]], r[edge[p] + 1], grown[j], g)) where[j] = kMeets;
            } else {
                const Box& rb = boxes[p];
                const Point v = b[j].exterior.front();
                if (rb.xmin <= v.x && v.x <= rb.xmax && rb.ymin <= v.y && v.y <= rb.ymax) around[j].push_back(owner[p]);
            }
        });
    std::vector<std::optional<IndexedRing>> index(rings.size());
    std::vector<std::size_t> in_exterior, in_hole;
    for (std::size_t j = 0; j < b.size(); ++j) {
        if ((j & 1023) == 0) cancel::poll();
        if (where[j] == kMeets) continue;
        const Point v = b[j].exterior.front();
        const IPt q{g.snap(v.x), g.snap(v.y)};
        in_exterior.clear(), in_hole.clear();
        for (std::size_t ri : around[j]) {
            if (!index[ri]) index[ri] = indexed(to_path(*rings[ri].ring, g));
            const Position at = position(*index[ri], q);
            if (at == Position::Boundary) {
                where[j] = kMeets;  // on the grid it touches after all
                break;
            }
            if (at == Position::Inside) (rings[ri].hole ? in_hole : in_exterior).push_back(rings[ri].polygon);
        }
        if (where[j] == kMeets) continue;
        for (std::size_t k : in_exterior)
            if (std::find(in_hole.begin(), in_hole.end(), k) == in_hole.end()) where[j] = static_cast<std::ptrdiff_t>(k);
    }
    return where;
}

// As engine_groups; a difference, union or symmetric difference with polygons of `b`
// that meet nothing (a plate with a hundred thousand holes) puts those in place
// without the engine,
// which would take them all in one call that cannot be interrupted.
Result<Polygons> grouped(Polygons a, Polygons b, BoolOp op) {
    if (op == BoolOp::Intersection || b.empty())
        return engine_groups(std::move(a), std::move(b), op);
    VARNOK_TRY(Grid g, grid_for(max_abs(b, max_abs(a))));
    std::vector<std::ptrdiff_t> where = places(a, b, g);
    Polygons rest, loose;
    for (std::size_t j = 0; j < b.size(); ++j) (where[j] == kMeets ? rest : loose).push_back(std::move(b[j]));
    if (loose.empty()) return engine_groups(std::move(a), std::move(rest), op);
    if (rest.empty()) {
        std::erase(where, kMeets);
    } else {
        // The engine's result has other polygons: place the loose ones anew.
        VARNOK_TRY(a, engine_groups(std::move(a), std::move(rest), op));
        VARNOK_TRY(g, grid_for(max_abs(loose, max_abs(a))));
        where = places(a, loose, g);
    }
    Polygons added, left;
    for (std::size_t j = 0; j < loose.size(); ++j) {
        Polygon& p = loose[j];
        if (where[j] == kMeets) {
            left.push_back(std::move(p));
        } else if (where[j] == kOutside) {
            if (op != BoolOp::Difference) added.push_back(std::move(p));
        } else if (op != BoolOp::Union) {
            // Cut from its polygon: its outline a hole there, its holes islands.
            std::reverse(p.exterior.begin(), p.exterior.end());
            a[static_cast<std::size_t>(where[j])].holes.push_back(std::move(p.exterior));
            for (auto& h : p.holes) {
                std::reverse(h.begin(), h.end());
                added.push_back(Polygon{std::move(h), {}});
            }
        }
    }
    a.insert(a.end(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
    if (left.empty()) return a;
    return engine_groups(std::move(a), std::move(left), op);
}

}  // namespace

Result<Polygons> boolean(const Polygons& a, const Polygons& b, BoolOp op) {
    return run(a, b, op, cl::pftEvenOdd);
}

Result<Polygons> unite(const std::vector<Polygons>& parts) {
    double m = 0.0;
    for (const Polygons& part : parts) {
        if (!finite_polygons(part)) return non_finite();
        m = max_abs(part, m);
    }
    VARNOK_TRY(Grid g, grid_for(m));
    try {
        Originals originals(true);
        std::vector<std::pair<cl::IntPoint, cl::IntPoint>> edges;
        for (const Polygons& part : parts)
            add_rings(part, g, originals, false, [&](const cl::Path& path) {
                for (std::size_t i = 0; i < path.size(); ++i)
                    if (!(path[i] == path[(i + 1) % path.size()])) edges.emplace_back(path[i], path[(i + 1) % path.size()]);
            });
        // Each edge cancels one run the other way: every point keeps as many edges in
        // as out, so what is left closes into walks of the same winding numbers.
        struct EdgeHash {
            std::size_t operator()(const std::pair<cl::IntPoint, cl::IntPoint>& e) const noexcept {
                return PointHash()(e.first) * 0x632BE59BD9B4E019ULL ^ PointHash()(e.second);
            }
        };
        std::unordered_map<std::pair<cl::IntPoint, cl::IntPoint>, std::size_t, EdgeHash> open;
        open.reserve(edges.size());
        std::vector<unsigned char> gone(edges.size(), 0);
        for (std::size_t e = 0; e < edges.size(); ++e) {
            if ((e & 65535) == 0) cancel::poll();
            auto back = open.find({edges[e].second, edges[e].first});
            if (back != open.end()) {
                gone[e] = gone[back->second] = 1;
                open.erase(back);
            } else {
                open.emplace(edges[e], e);  // a repeat of an open edge is kept as it is
            }
        }
        std::unordered_map<cl::IntPoint, std::vector<std::size_t>, PointHash> out_of;
        for (std::size_t e = edges.size(); e-- > 0;)
            if (!gone[e]) out_of[edges[e].first].push_back(e);
        cl::Clipper clipper;
        bool any = false;
        for (std::size_t e0 = 0; e0 < edges.size(); ++e0) {
            if (gone[e0]) continue;
            cl::Path walk;
            std::size_t e = e0;
            for (;;) {
                gone[e] = 1;
                walk.push_back(edges[e].first);
                auto& next = out_of[edges[e].second];
                while (!next.empty() && gone[next.back()]) next.pop_back();
                if (next.empty()) break;
                e = next.back();
            }
            any |= clipper.AddPath(walk, cl::ptSubject, true);
        }
        if (!any) return Polygons{};
        cl::PolyTree tree;
        if (!execute(clipper, cl::ctUnion, cl::pftNonZero, tree)) return failed("union", "no consistent result");
        return from_tree(tree, g, originals);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        return failed("union", e.what());
    }
}

namespace {

struct PointHashD {
    std::size_t operator()(const Point& p) const noexcept {
        const auto h = std::hash<double>()(p.x) * 0x9E3779B97F4A7C15ULL;
        return static_cast<std::size_t>(h ^ (std::hash<double>()(p.y) + (h << 6) + (h >> 2)));
    }
};

// The rings as closed walks of the same even-odd fill without the edges that an even
// number of them draw: cells that share their sides leave the engine their outline
// only (coincident edges cost it quadratic time). Rings that share no edge come back
// as they are.
Polygons without_shared_edges(const std::vector<const Ring*>& rings) {
    using PointHash2 = PointHashD;
    struct Key {
        Point a, b;
        bool operator==(const Key& o) const { return a == o.a && b == o.b; }
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const noexcept {
            return PointHash2()(k.a) * 0x632BE59BD9B4E019ULL ^ PointHash2()(k.b);
        }
    };
    auto before = [](const Point& p, const Point& q) { return p.x < q.x || (p.x == q.x && p.y < q.y); };
    std::vector<std::pair<Point, Point>> edges;
    for (const Ring* r : rings) {
        std::size_t n = r->size();
        if (n > 1 && r->front() == r->back()) --n;
        for (std::size_t i = 0; i < n; ++i) {
            const Point& p = (*r)[i];
            const Point& q = (*r)[(i + 1) % n];
            if (!(p == q)) edges.emplace_back(before(p, q) ? p : q, before(p, q) ? q : p);
        }
    }
    std::unordered_map<Key, std::size_t, KeyHash> count;
    count.reserve(edges.size());
    bool shared = false;
    for (std::size_t e = 0; e < edges.size(); ++e) {
        if ((e & 65535) == 0) cancel::poll();
        shared |= ++count[Key{edges[e].first, edges[e].second}] == 2;
    }
    Polygons out;
    if (!shared) {
        for (const Ring* r : rings) out.push_back(Polygon{*r, {}});
        return out;
    }
    std::vector<std::pair<Point, Point>> odd;
    for (const auto& e : edges) {
        auto it = count.find(Key{e.first, e.second});
        if (it->second % 2 == 1) odd.push_back(e);
        it->second = 0;  // listed once
    }
    // At each point the edges in order round it, each paired with a neighbour in that
    // order: the walks turn round the wedges between them and never cross.
    std::unordered_map<Point, std::vector<std::size_t>, PointHash2> at;
    for (std::size_t e = 0; e < odd.size(); ++e) {
        at[odd[e].first].push_back(e);
        at[odd[e].second].push_back(e);
    }
    std::vector<std::array<std::size_t, 2>> partner(odd.size());  // at the first end, at the second
    for (auto& [v, list] : at) {
        auto away = [&](std::size_t e) {
            const Point& o = odd[e].first == v ? odd[e].second : odd[e].first;
            return std::atan2(o.y - v.y, o.x - v.x);
        };
        std::sort(list.begin(), list.end(), [&](std::size_t a, std::size_t b) { return away(a) < away(b); });
        for (std::size_t k = 0; k + 1 < list.size(); k += 2)
            for (std::size_t t : {k, k + 1}) {
                const std::size_t e = list[t], f = list[t ^ 1];
                partner[e][odd[e].first == v ? 0 : 1] = f;
            }
    }
    std::vector<unsigned char> used(odd.size(), 0);
    for (std::size_t e0 = 0; e0 < odd.size(); ++e0) {
        if ((e0 & 65535) == 0) cancel::poll();
        if (used[e0]) continue;
        Ring walk{odd[e0].first};
        const Point start = odd[e0].first;
        std::size_t e = e0;
        Point here = odd[e0].second;
        used[e0] = 1;
        for (;;) {
            const std::size_t f = partner[e][odd[e].first == here ? 0 : 1];
            if (used[f]) break;
            walk.push_back(here);
            used[f] = 1;
            e = f;
            here = odd[f].first == here ? odd[f].second : odd[f].first;
        }
        (void)start;
        // Parted where it passes a point twice: the engine is given simple loops.
        std::unordered_map<Point, std::size_t, PointHash2> seen;
        Ring stack;
        for (const Point& q : walk) {
            const auto [it, added] = seen.try_emplace(q, stack.size());
            if (added) {
                stack.push_back(q);
                continue;
            }
            Ring loop(stack.begin() + static_cast<std::ptrdiff_t>(it->second), stack.end());
            for (std::size_t t = it->second + 1; t < stack.size(); ++t) seen.erase(stack[t]);
            stack.resize(it->second + 1);
            if (loop.size() >= 3) out.push_back(Polygon{std::move(loop), {}});
        }
        if (stack.size() >= 3) out.push_back(Polygon{std::move(stack), {}});
    }
    return out;
}

// The even-odd fill of rings whose boxes are linked by chains of meeting boxes, in
// one call of the engine each.
Result<Polygons> fill_groups(const std::vector<Ring>& rings) {
    std::vector<Box> boxes(rings.size());
    for (std::size_t i = 0; i < rings.size(); ++i) boxes[i].add(rings[i]);
    const auto groups = box_groups(boxes);
    auto parts = parallel::map_collect<std::optional<Result<Polygons>>>(
        groups.size(),
        [&](std::size_t k) {
            std::vector<const Ring*> members;
            members.reserve(groups[k].size());
            for (std::size_t i : groups[k]) members.push_back(&rings[i]);
            if (members.size() == 1) return run(Polygons{Polygon{rings[groups[k][0]], {}}}, {}, BoolOp::Union, cl::pftEvenOdd);
            return run(without_shared_edges(members), {}, BoolOp::Union, cl::pftEvenOdd);
        },
        1);
    Polygons out;
    for (auto& part : parts) {
        if (!*part) return std::move(*part).error();
        out.insert(out.end(), std::make_move_iterator((*part)->begin()), std::make_move_iterator((*part)->end()));
    }
    return out;
}

// The even-odd fill is the symmetric difference of the fills of any partition of the
// rings: the rings whose box holds no other ring's box nor meets another such box
// are filled one by one and put into the fill of the others, found the same way.
// Those that meet nothing there (a plate's thousands of holes) are put in place
// without the engine: no call of the engine takes them all at once.
Result<Polygons> fill(std::vector<Ring> rings) {
    const std::size_t n = rings.size();
    if (n < 2) return fill_groups(rings);
    std::vector<Box> boxes(n);
    for (std::size_t i = 0; i < n; ++i) boxes[i].add(rings[i]);
    std::vector<unsigned char> holds(n, 0);
    auto contains = [](const Box& o, const Box& i) {
        return o.xmin <= i.xmin && o.ymin <= i.ymin && i.xmax <= o.xmax && i.ymax <= o.ymax;
    };
    meeting_pairs(boxes, std::vector<unsigned char>(n, 0), [](unsigned char, unsigned char) { return true; },
                  [&](std::size_t j, std::size_t i) {
                      if (contains(boxes[j], boxes[i])) holds[j] = 1;
                      if (contains(boxes[i], boxes[j])) holds[i] = 1;
                  });
    std::vector<Ring> outer, inner;
    for (std::size_t i = 0; i < n; ++i) (holds[i] ? outer : inner).push_back(std::move(rings[i]));
    if (inner.empty() || outer.empty()) return fill_groups(holds[0] ? outer : inner);
    // Rings whose boxes meet (holes touching holes) go with the others: one call
    // of the engine for them all rather than one for them and one more to join them.
    std::vector<Box> inner_boxes(inner.size());
    for (std::size_t i = 0; i < inner.size(); ++i) inner_boxes[i].add(inner[i]);
    std::vector<Ring> alone;
    for (const auto& group : box_groups(inner_boxes))
        for (std::size_t i : group) (group.size() == 1 ? alone : outer).push_back(std::move(inner[i]));
    if (alone.empty()) return fill_groups(outer);
    VARNOK_TRY(Polygons acc, fill(std::move(outer)));
    // Their boxes meet no other's: each ring is filled alone.
    auto parts = parallel::map_collect<std::optional<Result<Polygons>>>(
        alone.size(), [&](std::size_t i) { return run(Polygons{Polygon{alone[i], {}}}, {}, BoolOp::Union, cl::pftEvenOdd); },
        16);
    Polygons own;
    for (auto& part : parts) {
        if (!*part) return std::move(*part).error();
        own.insert(own.end(), std::make_move_iterator((*part)->begin()), std::make_move_iterator((*part)->end()));
    }
    return grouped(std::move(acc), std::move(own), BoolOp::SymmetricDifference);
}

}  // namespace

Result<Polygons> even_odd(const std::vector<Ring>& rings) {
    for (const Ring& r : rings)
        if (!all_finite(r)) return non_finite();
    // A ring that passes a point twice (loops stitched through a point where four
    // lines meet) is parted there into loops of the same edges: the engine misreads
    // a path that touches itself.
    auto parts = parallel::map_collect<std::vector<Ring>>(
        rings.size(),
        [&](std::size_t i) {
            const Ring& r = rings[i];
            std::size_t n = r.size();
            if (n > 1 && r.front() == r.back()) --n;
            std::vector<Ring> out;
            std::unordered_map<Point, std::size_t, PointHashD> seen;
            seen.reserve(n);
            Ring stack;
            for (std::size_t k = 0; k < n; ++k) {
                const auto [it, added] = seen.try_emplace(r[k], stack.size());
                if (added) {
                    stack.push_back(r[k]);
                    continue;
                }
                Ring loop(stack.begin() + static_cast<std::ptrdiff_t>(it->second), stack.end());
                for (std::size_t t = it->second + 1; t < stack.size(); ++t) seen.erase(stack[t]);
                stack.resize(it->second + 1);
                if (loop.size() >= 3) out.push_back(std::move(loop));
            }
            if (stack.size() >= 3 || out.empty()) out.push_back(std::move(stack));
            return out;
        },
        256);
    std::vector<Ring> loops;
    loops.reserve(rings.size());
    for (auto& p : parts)
        for (auto& r : p) loops.push_back(std::move(r));
    return fill(std::move(loops));
}

Result<Polygons> unite_rings(const std::vector<Ring>& rings) {
    auto parts = parallel::map_collect<std::optional<Result<Polygons>>>(
        rings.size(),
        [&](std::size_t i) { return run(Polygons{Polygon{rings[i], {}}}, {}, BoolOp::Union, cl::pftEvenOdd); }, 16);
    Polygons all;
    std::vector<std::size_t> owner;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        Result<Polygons>& part = *parts[i];
        if (!part) return std::move(part).error();
        for (auto& poly : *part) all.push_back(std::move(poly)), owner.push_back(i);
    }
    std::vector<Box> boxes(all.size());
    for (std::size_t i = 0; i < all.size(); ++i) boxes[i].add(all[i]);
    // The polygons of one ring are already its union; polygons of several rings
    // whose boxes meet unite by the nonzero rule, since each part's rings are oriented.
    Polygons out;
    for (const auto& group : box_groups(boxes)) {
        cancel::poll();
        const bool one_ring = std::all_of(group.begin(), group.end(),
                                          [&](std::size_t i) { return owner[i] == owner[group.front()]; });
        if (one_ring) {
            for (std::size_t i : group) out.push_back(std::move(all[i]));
            continue;
        }
        Polygons members;
        for (std::size_t i : group) members.push_back(std::move(all[i]));
        VARNOK_TRY(Polygons part, run(members, {}, BoolOp::Union, cl::pftNonZero));
        out.insert(out.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
    }
    return out;
}

namespace {

// The raw offset outline of one ring (open, oriented): every edge moved by `delta`
// along its right-hand normal (away from the material for oriented rings), with an
// arc about the corner where moved edges separate and, where they overlap, either
// their crossing or, when they do not cross within their extents, a detour through
// the corner. Material is then where the winding number of all outlines is positive.
std::vector<Point> raw_offset(const Ring& ring, double delta, double step) {
    Ring p;
    p.reserve(ring.size());
    for (const auto& q : ring)
        if (p.empty() || !(q == p.back())) p.push_back(q);
    while (p.size() > 1 && p.back() == p.front()) p.pop_back();
    const std::size_t n = p.size();
    std::vector<Point> out;
    if (n < 3) return out;
    std::vector<Point> edge(n), normal(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Point& a = p[i];
        const Point& b = p[(i + 1) % n];
        edge[i] = {b.x - a.x, b.y - a.y};
        const double len = std::hypot(edge[i].x, edge[i].y);
        normal[i] = {edge[i].y / len, -edge[i].x / len};
    }
    auto cross = [](Point u, Point v) { return u.x * v.y - u.y * v.x; };
    auto moved = [&](Point v, Point dir) { return Point{v.x + delta * dir.x, v.y + delta * dir.y}; };
    // Where the moved edge i starts, as a parameter along it (0 = at its corner).
    std::vector<double> start(n, 0.0);
    out.reserve(2 * n);
    for (std::size_t j = 0; j < n; ++j) {
        const std::size_t k = (j + n - 1) % n;
        const Point v = p[j];
        const Point nk = normal[k], nj = normal[j];
        const double sin_a = cross(nk, nj);
        const double cos_a = nk.x * nj.x + nk.y * nj.y;
        // A full reversal counts as a left turn.
        const bool left = sin_a > 0 || (sin_a == 0 && cos_a < 0);
        const bool overlap = delta > 0 ? sin_a < 0 : (delta < 0 && left);
        if (delta == 0) {
            out.push_back(v);
        } else if (overlap) {
            // The first corner always detours: the start of the last edge is not known yet.
            if (j != 0) {
                const Point ak = moved(p[k], nk);
                const Point aj = moved(v, nj);
                const double den = cross(edge[k], edge[j]);
                if (den != 0) {
                    const Point w{aj.x - ak.x, aj.y - ak.y};
                    const double t = cross(w, edge[j]) / den;
                    const double s = cross(w, edge[k]) / den;
                    if (t >= start[k] && t <= 1 && s >= 0 && s <= 1) {
                        out.push_back({ak.x + t * edge[k].x, ak.y + t * edge[k].y});
                        start[j] = s;
                        continue;
                    }
                }
            }
            out.push_back(moved(v, nk));
            out.push_back(v);
            out.push_back(moved(v, nj));
        } else {
            const double turn = (sin_a == 0 && cos_a < 0) ? std::numbers::pi : std::atan2(sin_a, cos_a);
            // Enough segments that none spans more than `step`; an exact multiple
            // (a quarter turn at 64 per turn) is not rounded up.
            const double segments = std::ceil(std::fabs(turn) / step * (1.0 - 1e-12));
            const int m = std::max(1, static_cast<int>(segments));
            for (int i = 0; i <= m; ++i) {
                const double ang = turn * i / m;
                const double c = std::cos(ang), s = std::sin(ang);
                out.push_back(moved(v, {nk.x * c - nk.y * s, nk.x * s + nk.y * c}));
            }
        }
    }
    return out;
}

}  // namespace

Result<Polygons> accumulate(Polygons acc, const Polygons& b, BoolOp op) {
    if (!finite_polygons(acc) || !finite_polygons(b)) return non_finite();
    return grouped(std::move(acc), b, op);
}

Result<Polygons> offset(const Polygons& polygons, double amount, double angle_step) {
    if (!std::isfinite(amount))
        return error::degenerate_polygon(fmt::format("offset amount is not finite: {}", amount));
    if (!finite_polygons(polygons)) return non_finite();
    VARNOK_TRY(Grid g, grid_for(max_abs(polygons) + std::fabs(amount)));
    try {
        Originals originals(false);
        originals.reserve(2 * point_count(polygons));
        cl::Clipper clipper;
        bool any = false;
        auto add = [&](const Ring& ring) {
            const auto raw = raw_offset(ring, amount, angle_step);
            cl::Path path;
            path.reserve(raw.size());
            for (const auto& q : raw) {
                path.emplace_back(g.snap(q.x), g.snap(q.y));
                originals.add(path.back(), q);
            }
            any |= clipper.AddPath(path, cl::ptSubject, true);
        };
        for (const auto& poly : polygons) {
            add(poly.exterior);
            for (const auto& h : poly.holes) add(h);
        }
        if (!any) return Polygons{};
        cl::PolyTree tree;
        if (!execute(clipper, cl::ctUnion, cl::pftPositive, tree))
            return failed("offset", "no consistent result");
        return from_tree(tree, g, originals);
    } catch (const std::bad_alloc&) {
        throw;  // the caller's MemoryError, not a polygon fault
    } catch (const std::exception& e) {
        return failed("offset", e.what());
    }
}

double signed_area(const Ring& ring) {
    if (ring.size() < 3) return 0.0;
    // Relative to the first point: no cancellation for rings far from the origin.
    const Point o = ring.front();
    double twice = 0.0;
    for (std::size_t i = 1; i + 1 < ring.size(); ++i) {
        const double xi = ring[i].x - o.x, yi = ring[i].y - o.y;
        const double xj = ring[i + 1].x - o.x, yj = ring[i + 1].y - o.y;
        twice += xi * yj - xj * yi;
    }
    return 0.5 * twice;
}

double unsigned_area(const Polygons& polygons) {
    double total = 0.0;
    for (const auto& poly : polygons) {
        double a = std::fabs(signed_area(poly.exterior));
        for (const auto& h : poly.holes) a -= std::fabs(signed_area(h));
        total += std::fabs(a);
    }
    return total;
}

std::optional<Point> centroid(const Polygons& polygons) {
    if (polygons.empty() || polygons.front().exterior.empty()) return std::nullopt;
    const Point o = polygons.front().exterior.front();
    double a = 0.0, sx = 0.0, sy = 0.0;
    auto ring_sums = [&](const Ring& r) {
        const std::size_t n = r.size();
        for (std::size_t i = 0; i < n; ++i) {
            const Point& p = r[i];
            const Point& q = r[(i + 1) % n];
            const double xi = p.x - o.x, yi = p.y - o.y, xj = q.x - o.x, yj = q.y - o.y;
            const double c = xi * yj - xj * yi;
            a += c;
            sx += (xi + xj) * c;
            sy += (yi + yj) * c;
        }
    };
    for (const auto& poly : polygons) {
        ring_sums(poly.exterior);
        for (const auto& h : poly.holes) ring_sums(h);
    }
    if (a == 0.0 || !std::isfinite(a)) return std::nullopt;
    return Point{o.x + sx / (3.0 * a), o.y + sy / (3.0 * a)};
}

void orient(Polygons& polygons) {
    for (auto& poly : polygons) {
        if (signed_area(poly.exterior) < 0.0) std::reverse(poly.exterior.begin(), poly.exterior.end());
        for (auto& h : poly.holes)
            if (signed_area(h) > 0.0) std::reverse(h.begin(), h.end());
    }
}

struct RingLocator::Impl {
    Grid grid;
    double limit = 0.0;
    std::vector<IndexedRing> rings;
};

RingLocator::RingLocator(const std::vector<Ring>& rings) : impl_(std::make_unique<Impl>()) {
    double m = 0.0;
    for (const auto& r : rings) m = max_abs(r, m);
    // Callers check finiteness first; a non-finite extent leaves every point outside.
    impl_->limit = std::isfinite(m) ? m : -1.0;
    if (std::isfinite(m)) impl_->grid = *grid_for(m);
    impl_->rings.resize(rings.size());
    if (!std::isfinite(m)) return;
    for (std::size_t j = 0; j < rings.size(); ++j) impl_->rings[j] = indexed(to_path(rings[j], impl_->grid));
}

RingLocator::~RingLocator() = default;
RingLocator::RingLocator(RingLocator&&) noexcept = default;
RingLocator& RingLocator::operator=(RingLocator&&) noexcept = default;

Position RingLocator::locate(Point p, std::size_t ring) const {
    const Impl& im = *impl_;
    if (!(std::fabs(p.x) <= im.limit && std::fabs(p.y) <= im.limit)) return Position::Outside;
    return position(im.rings.at(ring), {im.grid.snap(p.x), im.grid.snap(p.y)});
}

bool RingLocator::any_edge(std::size_t ring, double ylo, double yhi, bool (*f)(void*, std::uint32_t),
                           void* context) const {
    const Impl& im = *impl_;
    const IndexedRing& r = im.rings.at(ring);
    const std::size_t n = r.pts.size();
    if (r.band_start.empty()) {
        for (std::size_t k = 0; k < n; ++k)
            if (f(context, static_cast<std::uint32_t>(k))) return true;
        return false;
    }
    // On the grid, kept within the ring's rows (a range beyond them meets no edge).
    const double lo = std::ldexp(ylo, im.grid.e), hi = std::ldexp(yhi, im.grid.e);
    if (!(lo <= static_cast<double>(r.ymax) + 1.0 && hi >= static_cast<double>(r.ymin) - 1.0)) return false;
    const auto row = [&](double y) {
        return static_cast<std::int64_t>(std::clamp(y, static_cast<double>(r.ymin), static_cast<double>(r.ymax)));
    };
    for (std::size_t b = r.band_of(row(std::floor(lo))), last = r.band_of(row(std::ceil(hi))); b <= last; ++b)
        for (std::uint32_t t = r.band_start[b]; t < r.band_start[b + 1]; ++t)
            if (f(context, r.band_edges[t])) return true;
    return false;
}

Position RingLocator::locate_midpoint(Point a, Point b, std::size_t ring) const {
    const Impl& im = *impl_;
    for (const Point& p : {a, b})
        if (!(std::fabs(p.x) <= im.limit && std::fabs(p.y) <= im.limit)) return Position::Outside;
    const IPt sum{im.grid.snap(a.x) + im.grid.snap(b.x), im.grid.snap(a.y) + im.grid.snap(b.y)};
    return position(im.rings.at(ring), sum, 2);
}

}  // namespace varnok::polygon
