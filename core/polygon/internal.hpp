// What the polygon files share: the integer grid the engine works on, the originals
// of its points, exact location on the grid, and the helpers one file lends another.
// Internal to core/polygon: the rest of the engine includes clipping.hpp only.
#pragma once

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
#include <unordered_set>
#include <utility>

#include "core/cancel.hpp"
#include "core/format.hpp"
#include "core/geometry/corners.hpp"
#include "core/polygon/box_pairs.hpp"
#include "core/parallel.hpp"
#include "core/union_find.hpp"
#include "core/polygon/clipping.hpp"

namespace varnok::polygon::detail {

namespace cl = ClipperLib;

// Coordinates below 2^k are scaled by 2^(53 - k): every double of that size becomes
// an exact integer below 2^53, which also reads back exactly, and Clipper's own
// sums and products stay far inside its 2^62 range.
constexpr int kGridBits = 53;

struct Grid {
    int e = 0;
    cl::cInt snap(double v) const { return static_cast<cl::cInt>(std::llround(std::ldexp(v, e))); }
    double back(cl::cInt v) const { return std::ldexp(static_cast<double>(v), -e); }
};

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

// Grid points by x, then y.
inline bool before(const cl::IntPoint& p, const cl::IntPoint& q) { return p.X < q.X || (p.X == q.X && p.Y < q.Y); }

struct PointHash {
    std::size_t operator()(const cl::IntPoint& q) const noexcept {
        const auto h = static_cast<std::uint64_t>(q.X) * 0x9E3779B97F4A7C15ULL;
        return static_cast<std::size_t>(h ^ (static_cast<std::uint64_t>(q.Y) + (h << 6) + (h >> 2)));
    }
};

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
        band_start.assign(bands + 1, 0);  // band_of reads the band count from it
        std::vector<std::uint32_t> count(bands + 1, 0);
        std::size_t total = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const auto& a = pts[i];
            const auto& b = pts[(i + 1) % n];
            total += band_of(std::max(a.y, b.y)) - band_of(std::min(a.y, b.y)) + 1;
        }
        // Many long edges (a comb) would make the index quadratic: scan instead.
        if (total > 16 * n) {
            band_start.clear();
            return;
        }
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
inline bool visit_edge(const IPt& a, const IPt& b, const IPt& p, bool& inside) {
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

inline int orientation(const cl::IntPoint& a, const cl::IntPoint& b, const cl::IntPoint& c) {
    const i128 v = static_cast<i128>(b.X - a.X) * (c.Y - a.Y) - static_cast<i128>(b.Y - a.Y) * (c.X - a.X);
    return (v > 0) - (v < 0);
}

// Grid steps by which rings that meet may overlap after the engine's rounding.
constexpr double kClear = 4.0;
// Grid steps by which the engine may move a crossing along the lines of edges that
// meet at a small angle (by 1 / sin of the angle times what it moves it across).
constexpr cl::cInt kAlong = 64;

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

// grid.cpp
double max_abs(const Ring& ring, double m);
double max_abs(const Polygons& polygons, double m = 0.0);
bool finite_polygons(const Polygons& polygons);
Result<Grid> grid_for(double m);
Error non_finite();
std::size_t point_count(const Polygons& polygons);
cl::Path to_path(const Ring& ring, const Grid& g, Originals* originals = nullptr);
cl::Paths even_odd_paths(cl::Path path);
Ring to_ring(cl::Path path, const Grid& g, const Originals& originals, bool counter_clockwise);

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

// locate.cpp
IndexedRing indexed(const cl::Path& path);
constexpr std::size_t kNoEdge = SIZE_MAX;
std::size_t edge_through(const IndexedRing& r, const IPt& q, std::size_t from = 0, double reach = 1.0);
Position position(const IndexedRing& r, const IPt& q, std::int64_t scale = 1);
double clearance(const IndexedRing& r, const IPt& q, double reach);

// nesting.cpp
using PointSet = std::unordered_set<cl::IntPoint, PointHash>;
cl::Path corners_only(const cl::Path& path, const PointSet* keep = nullptr);
void split_at_repeats(const cl::Path& path, std::vector<cl::Path>& out);
// Which edges pair off with an edge run the other way (a to b against b to a), each
// edge with one: what is left has as many edges into every point as out of it.
std::vector<unsigned char> run_both_ways(const std::vector<std::pair<cl::IntPoint, cl::IntPoint>>& edges);
// The ring with each point of `cuts` (the edge inside which it lies, the point) made
// a corner of that edge.
cl::Path with_cuts(const cl::Path& r, std::vector<std::pair<std::size_t, cl::IntPoint>> cuts);
Polygons nested(std::vector<cl::Path> paths, const Grid& g, const Originals& originals);
// Loops that neither cross nor share more than corners and pieces of edges, each run
// with its material on the left, as polygons by their even-odd nesting; none where
// a loop's way round disagrees with its place in the nesting.
std::optional<Polygons> nested_as_drawn(std::vector<cl::Path> loops, const Grid& g, const Originals& originals);
Polygons from_tree(const cl::PolyTree& tree, const Grid& g, const Originals& originals);

// clipping.cpp
bool execute(cl::Clipper& clipper, cl::ClipType type, cl::PolyFillType fill, cl::PolyTree& tree);
cl::ClipType clip_type(BoolOp op);
Error failed(const char* what, const char* why);
Result<Polygons> run(const Polygons& a, const Polygons& b, BoolOp op, cl::PolyFillType fill);
std::vector<std::vector<std::size_t>> box_groups(const std::vector<Box>& boxes);
Result<Polygons> engine_groups(Polygons a, Polygons b, BoolOp op);

// strips.cpp
// The walks bounding the result of one call of the engine on these paths, made as
// calls on vertical strips of the plane when the call is large; none when it is
// better made whole.
void back_on_vertices(cl::Paths& out, const cl::Paths& subject, const cl::Paths& clip);
std::optional<std::vector<cl::Path>> in_strips(const cl::Paths& subject, const cl::Paths& clip, cl::ClipType type,
                                               cl::PolyFillType fill);

// crossings.cpp
void on_crossings(cl::Paths& out, const cl::Paths& subject, const cl::Paths& clip);

// lone_ring.cpp
std::optional<Polygons> lone_simple_ring(const Ring& ring, const Grid& g, Originals& originals);
const Ring* lone_ring(const Polygons& p);

// holes.cpp
Result<Polygons> grouped(Polygons a, Polygons b, BoolOp op);

}  // namespace varnok::polygon::detail
