// The engine's result rings grouped into polygons, nested by the even-odd rule.
#include "core/polygon/internal.hpp"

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
};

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

// Calls visit(j, k, q) for every corner q of a loop that lies inside edge k of
// another loop j (not at its ends) whose box meets its own, until visit returns true.
// `index(j)` gives loop j's edges as it is drawn now. A loop's corners are looked up
// by x within the other's box, so that a loop of thousands of corners round as many
// small ones costs each of them only the corners near it.
template <class Index, class Visit>
void corners_on_edges(const std::vector<cl::Path>& loops, const std::vector<IntBox>& boxes, Index&& index,
                      Visit&& visit) {
    const std::size_t n = loops.size();
    std::vector<cl::Path> by_x(n);
    bool stop = false;
    std::size_t pairs = 0;
    auto on_edges_of = [&](std::size_t i, std::size_t j) {
        const IntBox& b = boxes[j];
        const IndexedRing* r = nullptr;  // made only for a corner within the box
        auto test = [&](const cl::IntPoint& q) {
            if (stop || static_cast<double>(q.Y) < b.ymin || static_cast<double>(q.Y) > b.ymax) return;
            if (r == nullptr) r = &index(j);
            const std::size_t k = edge_through(*r, {q.X, q.Y});
            if (k != kNone) stop = visit(j, k, q);
        };
        const cl::Path& p = loops[i];
        if (p.size() <= 32) {
            for (const auto& q : p)
                if (static_cast<double>(q.X) >= b.xmin && static_cast<double>(q.X) <= b.xmax) test(q);
            return;
        }
        if (by_x[i].empty()) {
            by_x[i] = p;
            std::sort(by_x[i].begin(), by_x[i].end(),
                      [](const cl::IntPoint& u, const cl::IntPoint& v) { return u.X < v.X; });
        }
        auto q = std::lower_bound(by_x[i].begin(), by_x[i].end(), b.xmin,
                                  [](const cl::IntPoint& u, double x) { return static_cast<double>(u.X) < x; });
        for (; q != by_x[i].end() && static_cast<double>(q->X) <= b.xmax; ++q) test(*q);
    };
    meeting_pairs(boxes, std::vector<unsigned char>(n, 0), [](unsigned char, unsigned char) { return true; },
                  [&](std::size_t j, std::size_t i) {
                      if (stop) return;
                      if ((++pairs & 16383) == 0) cancel::poll();
                      on_edges_of(i, j);
                      on_edges_of(j, i);
                  });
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

std::vector<unsigned char> run_both_ways(const std::vector<std::pair<cl::IntPoint, cl::IntPoint>>& edges) {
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
            open.emplace(edges[e], e);  // a repeat of an open edge waits for its own partner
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

// The loops oriented with their material on the left (by the nesting), every corner
// of a loop that lies inside an edge of its own or of a loop beside it made a corner
// of that edge too: loops then meet at corners only, and a piece of an edge that two
// loops share is an edge of each.
void cut_at_corners(std::vector<cl::Path>& loops, const Nest& nest) {
    const std::size_t n = loops.size();
    for (std::size_t i = 0; i < n; ++i)
        if (cl::Orientation(loops[i]) != (nest.place[i].depth % 2 == 0)) std::reverse(loops[i].begin(), loops[i].end());
    // Corners inside the edges of their own loop and of any loop beside them.
    std::vector<std::vector<std::pair<std::size_t, cl::IntPoint>>> cuts(n);
    std::vector<IndexedRing> own(n);
    auto index = [&](std::size_t i) -> const IndexedRing& {
        if (own[i].pts.empty()) own[i] = indexed(loops[i]);
        return own[i];
    };
    for (std::size_t i = 0; i < n; ++i) {
        if ((i & 16383) == 0) cancel::poll();
        for (const auto& q : loops[i]) {
            const std::size_t k = edge_through(index(i), {q.X, q.Y});
            if (k != kNone) cuts[i].emplace_back(k, q);
        }
    }
    corners_on_edges(loops, nest.boxes, index, [&](std::size_t j, std::size_t k, const cl::IntPoint& q) {
        cuts[j].emplace_back(k, q);
        return false;
    });
    cancel::poll();
    for (std::size_t i = 0; i < n; ++i)
        if (!cuts[i].empty()) loops[i] = with_cuts(loops[i], std::move(cuts[i]));
}

// The loops redrawn so that parts meeting only at points come apart and parts
// sharing a piece of an edge join: cut at each other's corners, and at every point
// that several loops pass, each way in is followed by the first way out clockwise
// from it, round the one wedge of material between them. A loop that still passes a
// point twice holds a hole that meets its outline there: the two part.
std::vector<cl::Path> redrawn(std::vector<cl::Path> loops, const Nest& nest) {
    cut_at_corners(loops, nest);
    const std::size_t n = loops.size();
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
    std::vector<unsigned char> gone = run_both_ways(edges);
    std::unordered_map<cl::IntPoint, std::vector<std::size_t>, PointHash> out_of;
    out_of.reserve(edges.size());
    for (std::size_t e = 0; e < edges.size(); ++e) {
        if ((e & 65535) == 0) cancel::poll();
        if (!gone[e]) out_of[edges[e].first].push_back(e);
    }
    std::vector<std::size_t> next(edges.size(), kNone);
    std::unordered_map<cl::IntPoint, std::vector<std::size_t>, PointHash> into;
    for (std::size_t e = 0, start = 0; e < edges.size(); ++e) {
        if ((e & 65535) == 0) cancel::poll();
        // The loop's own next edge, unless the point is passed more than once.
        const bool last = e + 1 == edges.size() || loop_of[e + 1] != loop_of[e];
        const std::size_t own_next = last ? start : e + 1;
        if (last) start = e + 1;
        if (gone[e]) continue;
        if (!gone[own_next]) next[e] = own_next;
        if (out_of[edges[e].second].size() > 1 || gone[own_next]) into[edges[e].second].push_back(e);
    }
    std::size_t visited = 0;
    for (auto& [b, ins] : into) {
        if ((++visited & 65535) == 0) cancel::poll();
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
    std::vector<cl::IntPoint> forks;
    PointSet twice;
    auto before = [](const cl::IntPoint& p, const cl::IntPoint& q) { return p.X < q.X || (p.X == q.X && p.Y < q.Y); };
    for (std::size_t e0 = 0; e0 < edges.size(); ++e0) {
        if ((e0 & 65535) == 0) cancel::poll();
        if (used[e0] || gone[e0]) continue;
        cl::Path walk;
        forks.clear();
        for (std::size_t e = e0; e != kNone && !used[e]; e = next[e]) {
            used[e] = 1;
            walk.push_back(edges[e].first);
            if (into.count(edges[e].second) != 0) forks.push_back(edges[e].second);
        }
        // Where the walk passes a point twice, it parts there even if it runs
        // straight on at one pass (a loop's corner on another's edge).
        twice.clear();
        std::sort(forks.begin(), forks.end(), before);
        for (std::size_t k = 1; k < forks.size(); ++k)
            if (forks[k] == forks[k - 1]) twice.insert(forks[k]);
        add_loops(walk, out, nullptr, twice.empty() ? nullptr : &twice);
    }
    return out;
}

// Whether a corner of a loop lies inside an edge of its own or of a loop beside it,
// or a point is a corner of two loops of which one is a hole, or two holes' boxes
// meet: then parts may meet only at points, or share a piece of an edge.
bool loops_meet(const std::vector<cl::Path>& loops, const Nest& nest) {
    std::unordered_map<cl::IntPoint, std::size_t, PointHash> first;
    for (std::size_t i = 0; i < loops.size(); ++i) {
        if ((i & 16383) == 0) cancel::poll();
        for (const auto& q : loops[i]) {
            const auto [it, added] = first.try_emplace(q, i);
            if (!added && it->second != i && (nest.place[i].depth % 2 == 1 || nest.place[it->second].depth % 2 == 1))
                return true;
        }
    }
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
    if (met) return true;
    std::vector<IndexedRing> own(loops.size());
    auto index = [&](std::size_t i) -> const IndexedRing& {
        if (!nest.index[i].pts.empty()) return nest.index[i];
        if (own[i].pts.empty()) own[i] = indexed(loops[i]);
        return own[i];
    };
    corners_on_edges(loops, nest.boxes, index, [&](std::size_t, std::size_t, const cl::IntPoint&) {
        met = true;
        return true;
    });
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
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if ((i & 16383) == 0) cancel::poll();
        add_loops(paths[i], loops, keep.empty() ? nullptr : &keep, nullptr, true);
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
            if ((out.size() & 16383) == 0) cancel::poll();
            slot[i] = out.size();
            out.push_back(Polygon{to_ring(std::move(loops[i]), g, originals, true), {}});
        }
    for (std::size_t i = 0; i < n; ++i) {
        if (place[i].depth % 2 == 0) continue;
        if ((i & 16383) == 0) cancel::poll();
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

}  // namespace varnok::polygon::detail
