// The engine's result rings grouped into polygons, nested by the even-odd rule.
#include "core/polygon/internal.hpp"

#include <numeric>
#include <optional>
#include <span>
#include <stdexcept>

#include <tbb/parallel_sort.h>

namespace varnok::polygon::detail {

// The ring without repeated points and without corners in line with their
// neighbours (straight runs and spikes alike), until none is left; empty when
// fewer than three corners remain. The engine keeps such corners when it splits
// touching rings apart, and it draws a point where a slanted edge meets a stop of
// its sweep rounded to the grid: where the ring turns back there, the spike it
// leaves is less than a grid step wide and goes too.
cl::Path corners_only(const cl::Path& path, const PointSet* keep) {
    return geometry::without_flat_corners(path, [keep](const cl::IntPoint& a, const cl::IntPoint& v,
                                                       const cl::IntPoint& b) {
        const double ux = static_cast<double>(v.X - a.X), uy = static_cast<double>(v.Y - a.Y);
        const double wx = static_cast<double>(b.X - v.X), wy = static_cast<double>(b.Y - v.Y);
        if (orientation(a, v, b) == 0) return ux * wx + uy * wy < 0.0 || keep == nullptr || !keep->contains(v);
        if (ux * wx + uy * wy >= 0.0) return false;
        // Turned back: the spike's width is the distance of the nearer end from the
        // line through the farther one.
        const double cross = ux * wy - uy * wx;
        return cross * cross <= std::max(ux * ux + uy * uy, wx * wx + wy * wy);
    });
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
    // The pairs of loops whose boxes meet, in the order the sweep found them, when
    // they were few enough to keep (loops round each other may make n^2 / 2 pairs).
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
    bool kept_pairs = false;
};

// Calls f(j, i) for every pair of loops whose boxes meet, in the sweep's order.
template <class F>
void each_meeting(const Nest& nest, F&& f) {
    if (!nest.kept_pairs) {
        meeting_pairs(nest.boxes, std::vector<unsigned char>(nest.boxes.size(), 0),
                      [](unsigned char, unsigned char) { return true; }, f);
        return;
    }
    for (std::size_t t = 0; t < nest.pairs.size(); ++t) {
        if ((t & 65535) == 0) cancel::poll();
        f(static_cast<std::size_t>(nest.pairs[t].first), static_cast<std::size_t>(nest.pairs[t].second));
    }
}

// The even-odd nesting of loops that do not cross: a loop lies in another when the
// middle of one of its edges, clear of that other loop, does. The engine rounds the
// points where edges cross to the grid, so loops that meet may overlap there by a
// grid step or two, and an edge may run that close along another loop: its middle
// says nothing. For each loop around it, the middle farthest from that loop (once
// one is kClear steps clear, the search stops) is the witness, and its corners are
// tried as well where no middle is clear: every middle of a loop may touch some
// other loop (a square round a diamond whose corners are the square's middles).
Nest nest(const std::vector<cl::Path>& loops) {
    const std::size_t n = loops.size();
    Nest out;
    out.boxes.resize(n);
    std::vector<double> area(n);
    parallel::for_each(
        n,
        [&](std::size_t i) {
            IntBox b{HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
            for (const auto& q : loops[i]) {
                b.xmin = std::min(b.xmin, static_cast<double>(q.X));
                b.ymin = std::min(b.ymin, static_cast<double>(q.Y));
                b.xmax = std::max(b.xmax, static_cast<double>(q.X));
                b.ymax = std::max(b.ymax, static_cast<double>(q.Y));
            }
            out.boxes[i] = b;
            area[i] = std::fabs(cl::Area(loops[i]));
        },
        256);
    const auto& boxes = out.boxes;
    auto& around = out.around;
    around.resize(n);
    std::vector<unsigned char> holder(n, 0);
    // The pairs are kept for the later passes over them, up to a bound linear in n
    // (at least 64 MB of them: strips stacked on a slant make hundreds per loop).
    out.kept_pairs = n <= UINT32_MAX;
    const std::size_t most = std::max<std::size_t>(16 * n, std::size_t{1} << 23);
    meeting_pairs(boxes, std::vector<unsigned char>(n, 0), [](unsigned char, unsigned char) { return true; },
                  [&](std::size_t j, std::size_t i) {
                      if (boxes[j].holds(boxes[i])) around[i].push_back(j), holder[j] = 1;
                      if (boxes[i].holds(boxes[j])) around[j].push_back(i), holder[i] = 1;
                      if (!out.kept_pairs) return;
                      if (out.pairs.size() == most) {
                          out.kept_pairs = false;
                          out.pairs = {};
                          return;
                      }
                      out.pairs.emplace_back(static_cast<std::uint32_t>(j), static_cast<std::uint32_t>(i));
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
            const cl::Path& r = loops[i];
            const std::size_t m = r.size();
            for (std::size_t j : around[i]) {
                IPt witness{0, 0};
                double clearest = -1.0;
                // Middles first, then corners, on the grid twice as fine.
                for (std::size_t k = 0; k < 2 * m && clearest < 2 * kClear; ++k) {
                    const IPt at = k < m ? IPt{r[k].X + r[(k + 1) % m].X, r[k].Y + r[(k + 1) % m].Y}
                                         : IPt{2 * r[k - m].X, 2 * r[k - m].Y};
                    const double clear = clearance(index[j], at, 2 * kClear);
                    if (clear > clearest) clearest = clear, witness = at;
                }
                if (position(index[j], witness, 2) == Position::Inside) {
                    ++best.depth;
                    if (best.parent == kNone || area[j] < area[best.parent]) best.parent = j;
                }
            }
            return best;
        },
        64);
    return out;
}

// The first edge of the ring from edge `from` whose inside (not its ends) holds q, if
// any: edges run both ways along one line may hold it twice. Within less than a grid
// step of it counts: points on an edge in the caller's coordinates come to the grid
// up to a step off it, and the engine takes such a point for clear of the edge;
// joined there, the loops may cross the edge by that fraction of a step. A wider
// `reach` (in grid steps) takes in corners that rounding moved further.
std::size_t edge_through(const IndexedRing& r, const IPt& q, std::size_t from, double reach) {
    const std::size_t n = r.pts.size();
    if (n == 0 || q.x < r.xmin || q.x > r.xmax || q.y < r.ymin || q.y > r.ymax) return kNone;
    auto on = [&](std::size_t i) {
        const IPt& a = r.pts[i];
        const IPt& b = r.pts[(i + 1) % n];
        if ((a.x == q.x && a.y == q.y) || (b.x == q.x && b.y == q.y)) return false;
        if (q.x < std::min(a.x, b.x) || q.x > std::max(a.x, b.x) || q.y < std::min(a.y, b.y) ||
            q.y > std::max(a.y, b.y))
            return false;
        const i128 cross = static_cast<i128>(b.x - a.x) * (q.y - a.y) - static_cast<i128>(b.y - a.y) * (q.x - a.x);
        return cross == 0 || std::fabs(static_cast<double>(cross)) <
                                 reach * std::hypot(static_cast<double>(b.x - a.x), static_cast<double>(b.y - a.y));
    };
    if (r.band_start.empty()) {
        for (std::size_t i = from; i < n; ++i)
            if (on(i)) return i;
        return kNone;
    }
    const std::size_t k = r.band_of(q.y);
    for (std::uint32_t t = r.band_start[k]; t < r.band_start[k + 1]; ++t)
        if (r.band_edges[t] >= from && on(r.band_edges[t])) return r.band_edges[t];
    return kNone;
}

// Calls visit(j, k, q) for every corner q of a loop that lies inside edge k of
// another loop j (not at its ends) whose box meets its own, until visit returns true.
// `index(j)` gives loop j's edges as it is drawn now, and may be called from any
// thread. A loop's corners are looked up by x within the other's box, so that a
// loop of thousands of corners round as many small ones costs each of them only the
// corners near it. Where the nesting kept the pairs, they are tried in chunks on the
// pool and the corners found handed to visit in the pairs' order; with `any`, only
// whether there is such a corner counts, and the search stops at the first found.
template <class Index, class Visit>
void corners_on_edges(const std::vector<cl::Path>& loops, const Nest& nest, Index&& index, bool any, Visit&& visit,
                      double reach = 1.0) {
    const std::vector<IntBox>& boxes = nest.boxes;
    const std::size_t n = loops.size();
    std::vector<cl::Path> by_x(n);
    parallel::for_each(
        n,
        [&](std::size_t i) {
            if (loops[i].size() <= 32) return;
            by_x[i] = loops[i];
            std::sort(by_x[i].begin(), by_x[i].end(),
                      [](const cl::IntPoint& u, const cl::IntPoint& v) { return u.X < v.X; });
        },
        16);
    // hit(j, k, q) for loop i's corners on loop j's edges until it returns true;
    // true then.
    auto on_edges_of = [&](std::size_t i, std::size_t j, auto&& hit) {
        const IntBox& b = boxes[j];
        const IndexedRing* r = nullptr;  // made only for a corner within the box
        auto test = [&](const cl::IntPoint& q) {
            if (static_cast<double>(q.Y) < b.ymin || static_cast<double>(q.Y) > b.ymax) return false;
            if (r == nullptr) r = &index(j);
            const IPt at{q.X, q.Y};
            for (std::size_t k = edge_through(*r, at, 0, reach); k != kNone; k = edge_through(*r, at, k + 1, reach))
                if (hit(j, k, q)) return true;
            return false;
        };
        const cl::Path& p = loops[i];
        if (p.size() <= 32) {
            for (const auto& q : p)
                if (static_cast<double>(q.X) >= b.xmin && static_cast<double>(q.X) <= b.xmax && test(q)) return true;
            return false;
        }
        auto q = std::lower_bound(by_x[i].begin(), by_x[i].end(), b.xmin,
                                  [](const cl::IntPoint& u, double x) { return static_cast<double>(u.X) < x; });
        for (; q != by_x[i].end() && static_cast<double>(q->X) <= b.xmax; ++q)
            if (test(*q)) return true;
        return false;
    };
    if (!nest.kept_pairs) {
        bool stop = false;
        std::size_t pairs = 0;
        each_meeting(nest, [&](std::size_t j, std::size_t i) {
            if (stop) return;
            if ((++pairs & 16383) == 0) cancel::poll();
            stop = on_edges_of(i, j, visit) || on_edges_of(j, i, visit);
        });
        return;
    }
    struct Hit {
        std::size_t j, k;
        cl::IntPoint q;
    };
    constexpr std::size_t kChunk = 4096;
    std::atomic<bool> found{false};
    const auto hits = parallel::map_collect<std::vector<Hit>>(
        (nest.pairs.size() + kChunk - 1) / kChunk,
        [&](std::size_t c) {
            std::vector<Hit> out;
            auto hit = [&](std::size_t j, std::size_t k, const cl::IntPoint& q) {
                out.push_back({j, k, q});
                if (any) found = true;
                return any;
            };
            for (std::size_t t = c * kChunk; t < std::min(nest.pairs.size(), (c + 1) * kChunk) && !found; ++t) {
                const std::size_t j = nest.pairs[t].first, i = nest.pairs[t].second;
                if (on_edges_of(i, j, hit) || on_edges_of(j, i, hit)) break;
            }
            return out;
        },
        1);
    for (const auto& chunk : hits)
        for (const Hit& h : chunk)
            if (visit(h.j, h.k, h.q)) return;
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

// The loops a walk bounds: its corners, parted where it passes a point twice, each
// part that is more than a crumb of the rounding. The walk keeps the points of
// `parting` until it is parted there, also where it runs straight through them.
// With `keep_parted`, a part keeps the points where it was parted as well: a part
// may run straight through such a point and still pass it on an edge (two lobes
// meeting at a point of the edge they end on), which the redrawing must see.
void add_loops(const cl::Path& walk, std::vector<cl::Path>& out, const PointSet* keep = nullptr,
               const PointSet* parting = nullptr, bool keep_parted = false) {
    cl::Path corners = corners_only(walk, parting != nullptr ? parting : keep);
    if (corners.empty()) return;
    std::vector<cl::Path> parts;
    split_at_repeats(corners, parts);
    PointSet parted;
    if (keep_parted && parts.size() > 1) {
        PointSet seen;
        for (const auto& q : corners)
            if (!seen.insert(q).second || (keep != nullptr && keep->contains(q))) parted.insert(q);
    }
    for (auto& part : parts) {
        cl::Path c = parts.size() == 1 ? std::move(part) : corners_only(part, parted.empty() ? keep : &parted);
        if (c.empty()) continue;
        if (!hairline(c)) {
            out.push_back(std::move(c));
            continue;
        }
        // Two lobes that meet at a point of the edge they end on, drawn one way
        // round and the other, sum to no area: parted there, each counts alone.
        const IndexedRing own = indexed(c);
        std::vector<std::pair<std::size_t, cl::IntPoint>> cuts;
        for (const auto& q : c)
            if (const std::size_t k = edge_through(own, {q.X, q.Y}); k != kNone) cuts.emplace_back(k, q);
        if (cuts.empty()) continue;
        std::vector<cl::Path> lobes;
        split_at_repeats(with_cuts(c, std::move(cuts)), lobes);
        for (auto& lobe : lobes) {
            cl::Path l = corners_only(lobe, keep);
            if (!l.empty() && !hairline(l)) out.push_back(std::move(l));
        }
    }
}

// The loops of each walk (see add_loops), found per walk on the pool, in the
// walks' order.
std::vector<cl::Path> loops_of(const std::vector<cl::Path>& walks, const PointSet* keep, bool keep_parted,
                               const std::vector<PointSet>* parting = nullptr) {
    auto parts = parallel::map_collect<std::vector<cl::Path>>(
        walks.size(), [&](std::size_t i) {
            std::vector<cl::Path> out;
            const PointSet* at = parting != nullptr && !(*parting)[i].empty() ? &(*parting)[i] : nullptr;
            add_loops(walks[i], out, keep, at, keep_parted);
            return out;
        }, 64);
    std::size_t count = 0;
    for (const auto& p : parts) count += p.size();
    std::vector<cl::Path> out;
    out.reserve(count);
    for (auto& p : parts)
        for (auto& loop : p) out.push_back(std::move(loop));
    return out;
}

std::vector<unsigned char> run_both_ways(const std::vector<std::pair<cl::IntPoint, cl::IntPoint>>& edges) {
    // The edges grouped by their ends, either way, each group in the order of the
    // edges: in a group at most one edge waits for a partner, the first of its way;
    // an edge the other way (or any, where both ends are one point) pairs off with
    // it, and a repeat of the waiting one's way has none.
    struct Key {
        cl::IntPoint lo, hi;
        std::size_t e;
        bool forward;
    };
    std::vector<Key> keys(edges.size());
    parallel::for_each(
        edges.size(),
        [&](std::size_t e) {
            const auto& [a, b] = edges[e];
            const bool forward = !before(b, a);
            keys[e] = {forward ? a : b, forward ? b : a, e, forward};
        },
        4096);
    cancel::poll();
    tbb::parallel_sort(keys.begin(), keys.end(), [&](const Key& p, const Key& q) {
        if (!(p.lo == q.lo)) return before(p.lo, q.lo);
        if (!(p.hi == q.hi)) return before(p.hi, q.hi);
        return p.e < q.e;
    });
    cancel::poll();
    std::vector<unsigned char> gone(edges.size(), 0);
    for (std::size_t g = 0, h = 0; g < keys.size(); g = h) {
        if ((g & 65535) == 0) cancel::poll();
        const bool point = keys[g].lo == keys[g].hi;
        std::size_t waiting = kNone;
        for (h = g; h < keys.size() && keys[h].lo == keys[g].lo && keys[h].hi == keys[g].hi; ++h) {
            if (waiting == kNone) {
                waiting = h;
            } else if (point || keys[h].forward != keys[waiting].forward) {
                gone[keys[h].e] = gone[keys[waiting].e] = 1;
                waiting = kNone;
            }
        }
    }
    return gone;
}

cl::Path with_cuts(const cl::Path& r, std::vector<std::pair<std::size_t, cl::IntPoint>> cuts) {
    auto along = [&](const std::pair<std::size_t, cl::IntPoint>& c) {
        const cl::IntPoint& a = r[c.first];
        return std::fabs(static_cast<double>(c.second.X - a.X)) + std::fabs(static_cast<double>(c.second.Y - a.Y));
    };
    std::sort(cuts.begin(), cuts.end(), [&](const auto& p, const auto& q) {
        return p.first != q.first ? p.first < q.first : along(p) < along(q);
    });
    cl::Path with;
    with.reserve(r.size() + cuts.size());
    std::size_t c = 0;
    for (std::size_t k = 0; k < r.size(); ++k) {
        with.push_back(r[k]);
        for (; c < cuts.size() && cuts[c].first == k; ++c)
            if (!(cuts[c].second == with.back())) with.push_back(cuts[c].second);
    }
    return with;
}

// Each loop, as it is drawn, with every corner of a loop that lies inside one of its
// edges (its own corner or one of a loop beside it) made a corner of that edge too;
// empty where it has no such corner, as most have none: those need no copy. Loops so
// cut meet at corners only, and a piece of an edge that two loops share is an edge
// of each.
std::vector<cl::Path> cut_loops(const std::vector<cl::Path>& loops, const Nest& nest, double reach) {
    const std::size_t n = loops.size();
    // Corners inside the edges of their own loop and of any loop beside them; a loop
    // the nesting did not index is indexed by its own item.
    std::vector<std::vector<std::pair<std::size_t, cl::IntPoint>>> cuts(n);
    std::vector<IndexedRing> own(n);
    auto index = [&](std::size_t i) -> const IndexedRing& {
        return nest.index[i].pts.empty() ? own[i] : nest.index[i];
    };
    parallel::for_each(
        n,
        [&](std::size_t i) {
            if (nest.index[i].pts.empty()) own[i] = indexed(loops[i]);
            for (const auto& q : loops[i]) {
                const IPt at{q.X, q.Y};
                for (std::size_t k = edge_through(index(i), at, 0, reach); k != kNone;
                     k = edge_through(index(i), at, k + 1, reach))
                    cuts[i].emplace_back(k, q);
            }
        },
        64);
    corners_on_edges(
        loops, nest, index, false,
        [&](std::size_t j, std::size_t k, const cl::IntPoint& q) {
            cuts[j].emplace_back(k, q);
            return false;
        },
        reach);
    cancel::poll();
    std::vector<cl::Path> cut(n);
    parallel::for_each(
        n,
        [&](std::size_t i) {
            if (!cuts[i].empty()) cut[i] = with_cuts(loops[i], std::move(cuts[i]));
        },
        64);
    return cut;
}

// Whether the loop runs the other way round from its place in the nesting (material
// on the left: exteriors counterclockwise, holes clockwise).
bool reversed(const cl::Path& loop, const Nest& nest, std::size_t i) {
    return cl::Orientation(loop) != (nest.place[i].depth % 2 == 0);
}

// The loops oriented with their material on the left and cut at corners (see
// cut_loops), in place.
void cut_at_corners(std::vector<cl::Path>& loops, const Nest& nest, double reach) {
    std::vector<cl::Path> cut = cut_loops(loops, nest, reach);
    parallel::for_each(
        loops.size(),
        [&](std::size_t i) {
            const bool turn = reversed(loops[i], nest, i);
            if (!cut[i].empty()) loops[i] = std::move(cut[i]);
            if (turn) std::reverse(loops[i].begin(), loops[i].end());
        },
        64);
}

// The loops, cut at each other's corners, redrawn from their edges alone by the
// even-odd rule: a piece of an edge drawn an even number of times bounds nothing and
// goes, and at every point each edge left is paired with its neighbour in the order
// round the point, so that no two loops cross or share an edge piece. The engine
// may draw a path that runs round a part of the fill the other way from the rest,
// through a piece of edge twice: its loops then lie across each other, a witness on
// one says nothing of the other, and the redrawing of the loops so nested leaves a
// walk that does not close.
std::vector<cl::Path> odd_loops(std::vector<cl::Path> loops, const Nest& nest) {
    cut_at_corners(loops, nest, 1.0);
    using Edge = std::pair<cl::IntPoint, cl::IntPoint>;
    std::vector<Edge> all;
    for (const cl::Path& r : loops)
        for (std::size_t k = 0; k < r.size(); ++k) {
            const cl::IntPoint &a = r[k], &b = r[(k + 1) % r.size()];
            if (!(a == b)) all.emplace_back(before(a, b) ? a : b, before(a, b) ? b : a);
        }
    tbb::parallel_sort(all.begin(), all.end(), [](const Edge& u, const Edge& v) {
        return !(u.first == v.first) ? before(u.first, v.first) : before(u.second, v.second);
    });
    std::vector<Edge> odd;
    for (std::size_t t = 0, u = 0; t < all.size(); t = u) {
        for (u = t + 1; u < all.size() && all[u] == all[t];) ++u;
        if ((u - t) % 2 == 1) odd.push_back(all[t]);
    }
    all = {};
    // Each edge's two ends (2e at its first point, 2e + 1 at its second), sorted by
    // the point and round it; partner[end] is the end it is paired with there.
    const std::size_t m = odd.size();
    auto point = [&](std::size_t end) { return end % 2 == 0 ? odd[end / 2].first : odd[end / 2].second; };
    auto away = [&](std::size_t end) {
        const cl::IntPoint p = point(end), q = point(end ^ 1);
        return cl::IntPoint{q.X - p.X, q.Y - p.Y};
    };
    auto upper = [](const cl::IntPoint& u) { return u.Y > 0 || (u.Y == 0 && u.X > 0); };
    std::vector<std::size_t> ends(2 * m);
    std::iota(ends.begin(), ends.end(), std::size_t{0});
    tbb::parallel_sort(ends.begin(), ends.end(), [&](std::size_t s, std::size_t t) {
        const cl::IntPoint p = point(s), q = point(t);
        if (!(p == q)) return before(p, q);
        const cl::IntPoint u = away(s), v = away(t);
        if (upper(u) != upper(v)) return upper(u);
        return static_cast<i128>(u.X) * v.Y - static_cast<i128>(u.Y) * v.X > 0;
    });
    std::vector<std::size_t> partner(2 * m);
    for (std::size_t t = 0, u = 0; t < ends.size(); t = u) {
        for (u = t + 1; u < ends.size() && point(ends[u]) == point(ends[t]);) ++u;
        if ((u - t) % 2 == 1) throw std::runtime_error("the result's edges do not close");
        for (std::size_t k = t; k < u; k += 2) partner[ends[k]] = ends[k + 1], partner[ends[k + 1]] = ends[k];
    }
    std::vector<unsigned char> used(m, 0);
    std::vector<cl::Path> walks;
    for (std::size_t e0 = 0; e0 < m; ++e0) {
        if (used[e0]) continue;
        cl::Path& walk = walks.emplace_back();
        // In at one end of an edge, out at the other, on through its partner there.
        for (std::size_t end = 2 * e0; !used[end / 2];) {
            used[end / 2] = 1;
            walk.push_back(point(end));
            end = partner[end ^ 1];
        }
    }
    return loops_of(walks, nullptr, false);
}

// The loops redrawn so that parts meeting only at points come apart and parts
// sharing a piece of an edge join: cut at each other's corners, and at every point
// that several loops pass, each way in is followed by the first way out clockwise
// from it, round the one wedge of material between them. A loop that still passes a
// point twice holds a hole that meets its outline there: the two part.
std::optional<std::vector<cl::Path>> redrawn(const std::vector<cl::Path>& loops, const Nest& nest, double reach) {
    // The loops are left as they are for the caller's next try: the cut ones are
    // copies, and each is oriented as its edges are taken.
    const std::vector<cl::Path> cut = cut_loops(loops, nest, reach);
    auto drawn = [&](std::size_t i) -> const cl::Path& { return cut[i].empty() ? loops[i] : cut[i]; };
    const std::size_t n = loops.size();
    // Every edge, loop after loop, with its material on the left, and the next edge
    // along its own loop.
    std::vector<std::size_t> first(n + 1, 0);
    for (std::size_t i = 0; i < n; ++i) first[i + 1] = first[i] + drawn(i).size();
    const std::size_t m = first[n];
    std::vector<std::pair<cl::IntPoint, cl::IntPoint>> edges(m);
    std::vector<std::size_t> own_next(m);
    parallel::for_each(
        n,
        [&](std::size_t i) {
            const cl::Path& r = drawn(i);
            const std::size_t l = r.size();
            const bool turn = reversed(loops[i], nest, i);
            auto at = [&](std::size_t k) -> const cl::IntPoint& { return r[turn ? l - 1 - k : k]; };
            for (std::size_t k = 0; k < l; ++k) {
                edges[first[i] + k] = {at(k), at((k + 1) % l)};
                own_next[first[i] + k] = first[i] + (k + 1) % l;
            }
        },
        256);
    // An edge run both ways (a hole along its outline) bounds material on neither
    // side: the pair goes.
    std::vector<unsigned char> gone = run_both_ways(edges);
    // The points where edges start, numbered in order, and at each the edges that
    // are left out of it in their order; an edge ends where its own next starts.
    std::vector<std::size_t> by_start(m);
    std::iota(by_start.begin(), by_start.end(), std::size_t{0});
    tbb::parallel_sort(by_start.begin(), by_start.end(), [&](std::size_t e, std::size_t f) {
        const cl::IntPoint &p = edges[e].first, &q = edges[f].first;
        return p.X != q.X ? p.X < q.X : p.Y != q.Y ? p.Y < q.Y : e < f;
    });
    cancel::poll();
    std::vector<std::size_t> start_at(m), out_start, ways;
    out_start.reserve(m + 1);
    ways.reserve(m);
    for (std::size_t t = 0; t < m; ++t) {
        const std::size_t e = by_start[t];
        if (t == 0 || !(edges[e].first == edges[by_start[t - 1]].first)) out_start.push_back(ways.size());
        start_at[e] = out_start.size() - 1;
        if (!gone[e]) ways.push_back(e);
    }
    const std::size_t points = out_start.size();
    out_start.push_back(ways.size());
    by_start = {};
    // The loop's own next edge, unless the point is passed more than once: then the
    // edges into it, by the point, in their order.
    std::vector<std::size_t> next(m, kNone);
    std::vector<std::size_t> in_start(points + 1, 0), ins;
    for (std::size_t e = 0; e < m; ++e) {
        if ((e & 65535) == 0) cancel::poll();
        if (gone[e]) continue;
        const std::size_t f = own_next[e], b = start_at[f];
        if (!gone[f]) next[e] = f;
        if (out_start[b + 1] - out_start[b] > 1 || gone[f]) ++in_start[b + 1], ins.push_back(e);
    }
    for (std::size_t b = 0; b < points; ++b) in_start[b + 1] += in_start[b];
    {
        std::vector<std::size_t> sorted(ins.size()), fill(in_start.begin(), in_start.end() - 1);
        for (std::size_t e : ins) sorted[fill[start_at[own_next[e]]]++] = e;
        ins = std::move(sorted);
    }
    // Each point alone: an edge in is set by the point it ends at only.
    parallel::for_each(
        points,
        [&](std::size_t at) {
            if (in_start[at] == in_start[at + 1]) return;
            const std::span<const std::size_t> into(ins.data() + in_start[at], ins.data() + in_start[at + 1]);
            const std::span<const std::size_t> out(ways.data() + out_start[at], ways.data() + out_start[at + 1]);
            const cl::IntPoint b = edges[into.front()].second;
            // The ways in and out, in order round the point, must alternate for the
            // wedges between them to be material and not: where the rounding left
            // edges crossing there, the loops keep their own way through.
            struct Ray {
                cl::IntPoint d;
                bool in;
            };
            std::vector<Ray> rays;
            rays.reserve(into.size() + out.size());
            for (std::size_t e : into) rays.push_back({{edges[e].first.X - b.X, edges[e].first.Y - b.Y}, true});
            for (std::size_t f : out) rays.push_back({{edges[f].second.X - b.X, edges[f].second.Y - b.Y}, false});
            auto upper = [](const cl::IntPoint& u) { return u.Y > 0 || (u.Y == 0 && u.X > 0); };
            auto cross = [](const cl::IntPoint& u, const cl::IntPoint& v) {
                return static_cast<i128>(u.X) * v.Y - static_cast<i128>(u.Y) * v.X;
            };
            std::sort(rays.begin(), rays.end(), [&](const Ray& p, const Ray& q) {
                if (upper(p.d) != upper(q.d)) return upper(p.d);
                return cross(p.d, q.d) > 0;
            });
            bool alternate = into.size() == out.size();
            for (std::size_t k = 0; alternate && k < rays.size(); ++k) {
                const Ray& p = rays[k];
                const Ray& q = rays[(k + 1) % rays.size()];
                alternate = p.in != q.in && (upper(p.d) != upper(q.d) || cross(p.d, q.d) != 0);
            }
            for (std::size_t e : into) {
                if (!alternate && next[e] != kNone) continue;
                const cl::IntPoint back{edges[e].first.X - b.X, edges[e].first.Y - b.Y};
                auto ray = [&](std::size_t f) { return cl::IntPoint{edges[f].second.X - b.X, edges[f].second.Y - b.Y}; };
                std::size_t best = out.front();
                for (std::size_t f : out)
                    if (clockwise_before(back, ray(f), ray(best))) best = f;
                next[e] = best;
            }
        },
        256);
    std::vector<unsigned char> used(m, 0);
    std::vector<cl::Path> walks;
    std::vector<PointSet> twice;  // per walk, the points it passes twice
    std::vector<cl::IntPoint> forks;
    for (std::size_t e0 = 0; e0 < m; ++e0) {
        if ((e0 & 65535) == 0) cancel::poll();
        if (used[e0] || gone[e0]) continue;
        cl::Path& walk = walks.emplace_back();
        forks.clear();
        std::size_t last = e0;
        for (std::size_t e = e0; e != kNone && !used[e]; e = next[e]) {
            used[e] = 1;
            last = e;
            walk.push_back(edges[e].first);
            if (const std::size_t b = start_at[own_next[e]]; in_start[b] != in_start[b + 1])
                forks.push_back(edges[e].second);
        }
        // A walk that stops short of its start bounds no region: closed by a chord,
        // it would add or take area the engine's paths do not hold.
        if (!(edges[last].second == edges[e0].first)) return std::nullopt;
        // Where the walk passes a point twice, it parts there even if it runs
        // straight on at one pass (a loop's corner on another's edge).
        PointSet& two = twice.emplace_back();
        std::sort(forks.begin(), forks.end(), before);
        for (std::size_t k = 1; k < forks.size(); ++k)
            if (forks[k] == forks[k - 1]) two.insert(forks[k]);
    }
    return loops_of(walks, nullptr, false, &twice);
}

// Whether a corner of a loop lies inside an edge of its own or of a loop beside it
// (up to kClear grid steps off it: the rounding moves a corner on a side that far,
// and the engine may then draw the side and the corner in one loop), or a point is a
// corner of two loops of which one is a hole, or two loops run one edge both ways,
// or two holes' boxes meet: then parts may meet only at points, or share a piece of
// an edge.
bool loops_meet(const std::vector<cl::Path>& loops, const Nest& nest) {
    std::vector<unsigned char> hole(loops.size(), 0);
    std::size_t holes = 0;
    for (std::size_t i = 0; i < loops.size(); ++i) holes += hole[i] = nest.place[i].depth % 2 == 1;
    std::unordered_map<cl::IntPoint, std::size_t, PointHash> first;
    for (std::size_t i = 0; holes > 0 && i < loops.size(); ++i) {
        if ((i & 16383) == 0) cancel::poll();
        for (const auto& q : loops[i]) {
            const auto [it, added] = first.try_emplace(q, i);
            if (!added && it->second != i && (hole[i] || hole[it->second])) return true;
        }
    }
    // Two outlines the engine gives on one edge, its ends corners of both: no corner
    // lies inside an edge, yet they are one body. An edge no longer than the engine
    // may move a point (between two roundings of one point where parts meet, in a
    // drawing turned in floating point) joins none.
    if (loops.size() > 1) {
        struct Key {
            cl::IntPoint lo, hi;
            bool forward;
        };
        std::vector<std::size_t> start(loops.size() + 1, 0);
        for (std::size_t i = 0; i < loops.size(); ++i) start[i + 1] = start[i] + loops[i].size();
        std::vector<Key> keys(start.back());
        parallel::for_each(
            loops.size(),
            [&](std::size_t i) {
                const cl::Path& r = loops[i];
                for (std::size_t k = 0; k < r.size(); ++k) {
                    const cl::IntPoint &a = r[k], &b = r[(k + 1) % r.size()];
                    const bool forward = before(a, b);
                    keys[start[i] + k] = {forward ? a : b, forward ? b : a, forward};
                }
            },
            256);
        std::erase_if(keys, [](const Key& e) {
            const double dx = static_cast<double>(e.hi.X - e.lo.X), dy = static_cast<double>(e.hi.Y - e.lo.Y);
            return dx * dx + dy * dy <= static_cast<double>(kAlong) * static_cast<double>(kAlong);
        });
        cancel::poll();
        tbb::parallel_sort(keys.begin(), keys.end(), [](const Key& p, const Key& q) {
            return !(p.lo == q.lo) ? before(p.lo, q.lo) : !(p.hi == q.hi) ? before(p.hi, q.hi) : p.forward < q.forward;
        });
        for (std::size_t t = 1; t < keys.size(); ++t)
            if (keys[t].lo == keys[t - 1].lo && keys[t].hi == keys[t - 1].hi && keys[t].forward != keys[t - 1].forward)
                return true;
    }
    std::atomic<bool> self{false};
    parallel::for_each(
        loops.size(),
        [&](std::size_t i) {
            if (self) return;
            const IndexedRing own = nest.index[i].pts.empty() ? indexed(loops[i]) : IndexedRing{};
            const IndexedRing& r = nest.index[i].pts.empty() ? own : nest.index[i];
            for (const auto& q : loops[i])
                if (edge_through(r, {q.X, q.Y}, 0, kClear) != kNone) {
                    self = true;
                    return;
                }
        },
        256);
    if (self) return true;
    bool met = false;
    if (holes > 1)
        each_meeting(nest, [&](std::size_t j, std::size_t i) { met = met || (hole[j] && hole[i]); });
    if (met) return true;
    std::vector<IndexedRing> own(loops.size());
    parallel::for_each(
        loops.size(),
        [&](std::size_t i) {
            if (nest.index[i].pts.empty()) own[i] = indexed(loops[i]);
        },
        256);
    auto index = [&](std::size_t i) -> const IndexedRing& {
        return nest.index[i].pts.empty() ? own[i] : nest.index[i];
    };
    corners_on_edges(
        loops, nest, index, true,
        [&](std::size_t, std::size_t, const cl::IntPoint&) {
            met = true;
            return true;
        },
        kClear);
    return met;
}

// Twice the area that loops so nested hold by the even-odd rule (each loop's area
// counted positive at an even depth, negative at an odd one), exact: by fans in 128
// bits, grid values being below 2^53. And their length, in grid steps.
struct Held {
    i128 twice = 0;
    double length = 0.0;
};

Held held(const std::vector<cl::Path>& paths, const Nest& nest) {
    const auto parts = parallel::map_collect<Held>(
        paths.size(),
        [&](std::size_t i) {
            const cl::Path& p = paths[i];
            Held h;
            for (std::size_t k = 0; k < p.size(); ++k) {
                const cl::IntPoint& a = p[k];
                const cl::IntPoint& b = p[(k + 1) % p.size()];
                h.length += std::hypot(static_cast<double>(b.X - a.X), static_cast<double>(b.Y - a.Y));
                if (k == 0 || k + 1 == p.size()) continue;
                h.twice += static_cast<i128>(a.X - p[0].X) * (b.Y - p[0].Y) - static_cast<i128>(b.X - p[0].X) * (a.Y - p[0].Y);
            }
            if ((h.twice < 0) != (nest.place[i].depth % 2 == 1)) h.twice = -h.twice;
            return h;
        },
        256);
    Held total;
    for (const Held& h : parts) total.twice += h.twice, total.length += h.length;
    return total;
}

// Whether the loops, so nested, still hold the area `before` held: redrawing them
// moves edges by less than kClear steps and drops only crumbs of that width.
bool holds(const Held& before, const std::vector<cl::Path>& loops, const Nest& nest) {
    const i128 d = held(loops, nest).twice - before.twice;
    return std::fabs(static_cast<double>(d)) <= 2.0 * kClear * before.length;
}

// The loops, so nested, as polygons: each exterior in the loops' order, with the
// holes whose innermost exterior it is; a hole in no exterior goes.
Polygons assembled(std::vector<cl::Path> loops, const Nest& where, const Grid& g, const Originals& originals);

// The polygons bounded by the engine's result rings. The rings are taken as drawn
// edges only: the engine's own verdict on which ring is a hole of which fails where
// rings meet at points (a ring whose corners all lie on another's outline is taken
// for its hole whatever its edges do). The region they bound is the even-odd fill
// of all of them: a ring is an exterior when a witness on it (see nest) is inside
// an even number of the others, else a hole of the innermost ring around it. Parts
// that meet only at points are apart (a shared edge joins, a shared point does not),
// and so is a hole from the outline it meets at a point.
Polygons nested(std::vector<cl::Path> paths, const Grid& g, const Originals& originals) {
    // A corner where a path runs straight on is kept where a path passes the point
    // again: the engine joins collinear edges of two rings through a corner they
    // share, and the paths cross there, running straight or turning.
    PointSet straight, keep;
    for (const cl::Path& p : paths)
        for (std::size_t k = 0, m = p.size(); k < m; ++k)
            if (orientation(p[(k + m - 1) % m], p[k], p[(k + 1) % m]) == 0) straight.insert(p[k]);
    if (!straight.empty()) {
        PointSet seen;
        for (const cl::Path& p : paths)
            for (const auto& q : p)
                if (straight.contains(q) && !seen.insert(q).second) keep.insert(q);
    }
    std::vector<cl::Path> loops = loops_of(paths, keep.empty() ? nullptr : &keep, true);
    paths.clear();
    Nest where = nest(loops);
    if (loops_meet(loops, where)) {
        cancel::poll();
        // The rings returned must hold the area the loops hold. Corners that the
        // rounding left a step or two off an edge they lie on (a drawing turned in
        // floating point) touch it, and parts meeting only there are apart: cut at
        // such corners first, and where that leaves no sound drawing, at those
        // within a step only. Loops that lie across each other leave a walk that
        // does not close: rebuilt from their odd edges. Failing all, refuse.
        Nest at;
        auto attempt = [&](const std::vector<cl::Path>& from, const Nest& w, const Held& before, double reach) {
            std::optional<std::vector<cl::Path>> drawn = redrawn(from, w, reach);
            if (drawn) {
                at = nest(*drawn);
                if (!holds(before, *drawn, at)) drawn.reset();
            }
            return drawn;
        };
        const Held before = held(loops, where);
        std::optional<std::vector<cl::Path>> drawn = attempt(loops, where, before, kClear);
        if (!drawn) drawn = attempt(loops, where, before, 1.0);
        if (!drawn) {
            loops = odd_loops(std::move(loops), where);
            where = nest(loops);
            drawn = attempt(loops, where, held(loops, where), 1.0);
            if (!drawn) throw std::runtime_error("redrawing the result's rings changed its area");
        }
        loops = std::move(*drawn);
        where = std::move(at);
    }
    return assembled(std::move(loops), where, g, originals);
}

Polygons assembled(std::vector<cl::Path> loops, const Nest& where, const Grid& g, const Originals& originals) {
    const std::size_t n = loops.size();
    const auto& place = where.place;
    // Exteriors in the engine's order, each hole with the innermost exterior around it;
    // the rings made per loop on the pool.
    auto exterior_of = [&](std::size_t i) {
        std::size_t p = place[i].parent;
        while (p != kNone && place[p].depth % 2 == 1) p = place[p].parent;
        return p;
    };
    std::vector<Ring> rings = parallel::map_collect<Ring>(
        n,
        [&](std::size_t i) {
            const bool exterior = place[i].depth % 2 == 0;
            if (!exterior && exterior_of(i) == kNone) return Ring{};
            return to_ring(std::move(loops[i]), g, originals, exterior);
        },
        64);
    std::vector<std::size_t> slot(n, kNone);
    Polygons out;
    for (std::size_t i = 0; i < n; ++i)
        if (place[i].depth % 2 == 0) {
            if ((out.size() & 16383) == 0) cancel::poll();
            slot[i] = out.size();
            out.push_back(Polygon{std::move(rings[i]), {}});
        }
    for (std::size_t i = 0; i < n; ++i) {
        if (place[i].depth % 2 == 0) continue;
        if ((i & 16383) == 0) cancel::poll();
        const std::size_t p = exterior_of(i);
        if (p != kNone) out[slot[p]].holes.push_back(std::move(rings[i]));
    }
    return out;
}

std::optional<Polygons> nested_as_drawn(std::vector<cl::Path> loops, const Grid& g, const Originals& originals) {
    const Nest where = nest(loops);
    for (std::size_t i = 0; i < loops.size(); ++i)
        if (reversed(loops[i], where, i)) return std::nullopt;
    return assembled(std::move(loops), where, g, originals);
}

Polygons from_tree(const cl::PolyTree& tree, const Grid& g, const Originals& originals) {
    std::vector<cl::Path> paths;
    for (const cl::PolyNode* node = tree.GetFirst(); node != nullptr; node = node->GetNext())
        paths.push_back(node->Contour);
    return nested(std::move(paths), g, originals);
}

}  // namespace varnok::polygon::detail
