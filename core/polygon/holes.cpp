// Polygons that meet nothing of the other operand put in place without the engine.
#include "core/polygon/internal.hpp"

namespace varnok::polygon::detail {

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
    // What a pair tells: polygon j of `b` meets something (ring kNoRing), or ring's box
    // holds its first point.
    constexpr std::size_t kNoRing = SIZE_MAX;
    struct Hit {
        std::size_t j, ring;
    };
    const auto others = [](unsigned char k, unsigned char l) { return k == kOther || l == kOther; };
    auto hits = [&](std::vector<Hit>& out, std::size_t p, std::size_t q) {
        if (kind[p] == kOther && kind[q] == kOther) {
            out.push_back({owner[p], kNoRing}), out.push_back({owner[q], kNoRing});
            return;
        }
        if (kind[p] == kOther) std::swap(p, q);
        const std::size_t j = owner[q];
        if (kind[p] == kEdge) {
            // The box of a slanting edge holds much that the edge passes by.
            const Ring& r = *rings[owner[p]].ring;
            if (where[j] != kMeets && segment_meets_box(r[edge[p]], r[edge[p] + 1], grown[j], g))
                out.push_back({j, kNoRing});
        } else {
            const Box& rb = boxes[p];
            const Point v = b[j].exterior.front();
            if (rb.xmin <= v.x && v.x <= rb.xmax && rb.ymin <= v.y && v.y <= rb.ymax) out.push_back({j, owner[p]});
        }
    };
    auto take = [&](const Hit& h) {
        if (h.ring == kNoRing) {
            where[h.j] = kMeets;
        } else {
            around[h.j].push_back(h.ring);
        }
    };
    // The polygons of `a` do not overlap: a point lies in the material of one at
    // most, whatever the order of the rings round it, and the pairs may come in any
    // order. `where` is only read while the slabs run (a polygon found to meet
    // something needs no more edges tested, in one sweep).
    if (const auto found = meeting_pairs_in_slabs<Hit>(boxes, kind, others, hits)) {
        for (const auto& slab : *found)
            for (const Hit& h : slab) take(h);
    } else {
        std::vector<Hit> one;
        meeting_pairs(boxes, kind, others, [&](std::size_t p, std::size_t q) {
            one.clear();
            hits(one, p, q);
            for (const Hit& h : one) take(h);
        });
    }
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

}  // namespace varnok::polygon::detail
