// The even-odd fill of loose rings, and the union of rings.
#include "core/polygon/internal.hpp"

#include <numeric>

#include <tbb/parallel_sort.h>

namespace varnok::polygon::detail {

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
    // The edges sorted by their ends (on the pool), each run of equal ones by its
    // first: an edge drawn an odd number of times is listed once, where it first comes.
    std::vector<std::size_t> order(edges.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    const auto key_before = [](const std::pair<Point, Point>& u, const std::pair<Point, Point>& v) {
        if (u.first.x != v.first.x) return u.first.x < v.first.x;
        if (u.first.y != v.first.y) return u.first.y < v.first.y;
        if (u.second.x != v.second.x) return u.second.x < v.second.x;
        return u.second.y < v.second.y;
    };
    tbb::parallel_sort(order.begin(), order.end(), [&](std::size_t e, std::size_t f) {
        if (key_before(edges[e], edges[f])) return true;
        if (key_before(edges[f], edges[e])) return false;
        return e < f;
    });
    cancel::poll();
    auto same = [&](std::size_t e, std::size_t f) {
        return Key{edges[e].first, edges[e].second} == Key{edges[f].first, edges[f].second};
    };
    bool shared = false;
    for (std::size_t t = 1; t < order.size() && !shared; ++t) shared = same(order[t - 1], order[t]);
    Polygons out;
    if (!shared) {
        for (const Ring* r : rings) out.push_back(Polygon{*r, {}});
        return out;
    }
    std::vector<std::size_t> listed;
    for (std::size_t t = 0, u = 0; t < order.size(); t = u) {
        for (u = t + 1; u < order.size() && same(order[t], order[u]);) ++u;
        if ((u - t) % 2 == 1) listed.push_back(order[t]);
    }
    std::sort(listed.begin(), listed.end());
    std::vector<std::pair<Point, Point>> odd;
    odd.reserve(listed.size());
    for (std::size_t e : listed) odd.push_back(edges[e]);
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
    // Which boxes hold another does not hang on the order the pairs come in.
    const std::vector<unsigned char> kind(n, 0);
    const auto all = [](unsigned char, unsigned char) { return true; };
    const auto holders = meeting_pairs_in_slabs<std::size_t>(
        boxes, kind, all, [&](std::vector<std::size_t>& out, std::size_t j, std::size_t i) {
            if (contains(boxes[j], boxes[i])) out.push_back(j);
            if (contains(boxes[i], boxes[j])) out.push_back(i);
        });
    if (!holders) {
        meeting_pairs(boxes, kind, all, [&](std::size_t j, std::size_t i) {
            if (contains(boxes[j], boxes[i])) holds[j] = 1;
            if (contains(boxes[i], boxes[j])) holds[i] = 1;
        });
    } else {
        for (const auto& slab : *holders)
            for (std::size_t j : slab) holds[j] = 1;
    }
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

}  // namespace varnok::polygon::detail

namespace varnok::polygon {

using namespace detail;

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
            if (n >= 1024) {
                // A long ring is sorted first (on the pool): one that passes no point
                // twice, as most do, comes back whole.
                std::vector<Point> sorted(r.begin(), r.begin() + static_cast<std::ptrdiff_t>(n));
                tbb::parallel_sort(sorted.begin(), sorted.end(), [](const Point& p, const Point& q) {
                    return p.x < q.x || (p.x == q.x && p.y < q.y);
                });
                if (std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end()) {
                    out.emplace_back(r.begin(), r.begin() + static_cast<std::ptrdiff_t>(n));
                    return out;
                }
            }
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

}  // namespace varnok::polygon
