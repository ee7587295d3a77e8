// The polygon engine run on the grid: boolean operations, unions and offsets.
#include "core/polygon/internal.hpp"

namespace varnok::polygon::detail {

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

// The engine's result as polygons: its points rounded beside a crossing of the input
// edges or an input corner put back there, then its rings nested.
Polygons settled(const cl::PolyTree& tree, const cl::Paths& subject, const cl::Paths& clip, const Grid& g,
                 const Originals& originals) {
    cl::Paths paths;
    for (const cl::PolyNode* node = tree.GetFirst(); node != nullptr; node = node->GetNext())
        paths.push_back(node->Contour);
    on_crossings(paths, subject, clip);
    back_on_vertices(paths, subject, clip);
    return nested(std::move(paths), g, originals);
}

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
        const bool even_odd = fill == cl::pftEvenOdd;
        cl::Paths subject, clip;
        add_rings(a, g, originals, even_odd, [&](cl::Path p) { subject.push_back(std::move(p)); });
        add_rings(b, g, originals, even_odd, [&](cl::Path p) { clip.push_back(std::move(p)); });
        if (auto walks = in_strips(subject, clip, clip_type(op), fill)) return nested(std::move(*walks), g, originals);
        cl::Clipper clipper;
        bool any = false;
        for (const auto& p : subject) any |= clipper.AddPath(p, cl::ptSubject, true);
        for (const auto& p : clip) any |= clipper.AddPath(p, cl::ptClip, true);
        // Clipper reports failure when it has no edges at all: that is an empty result.
        if (!any) return Polygons{};
        cl::PolyTree tree;
        if (!execute(clipper, clip_type(op), fill, tree))
            return failed("boolean operation", "no consistent result");
        return settled(tree, subject, clip, g, originals);
    } catch (const std::bad_alloc&) {
        throw;  // the caller's MemoryError, not a polygon fault
    } catch (const std::exception& e) {
        return failed("boolean operation", e.what());
    }
}

// The polygons in groups linked by meeting boxes, each group's members in
// increasing order and the groups by their first member.
std::vector<std::vector<std::size_t>> box_groups(const std::vector<Box>& boxes) {
    const std::size_t n = boxes.size();
    UnionFind sets(n);
    // The groups hang on which boxes meet, not on the order the pairs come in.
    const std::vector<unsigned char> kind(n, 0);
    const auto all = [](unsigned char, unsigned char) { return true; };
    using Pair = std::pair<std::size_t, std::size_t>;
    const auto pairs = meeting_pairs_in_slabs<Pair>(
        boxes, kind, all, [](std::vector<Pair>& out, std::size_t j, std::size_t i) { out.emplace_back(j, i); });
    if (!pairs) {
        meeting_pairs(boxes, kind, all, [&](std::size_t j, std::size_t i) { sets.join(j, i); });
    } else {
        for (const auto& slab : *pairs)
            for (const auto& [j, i] : slab) sets.join(j, i);
    }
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

}  // namespace varnok::polygon::detail

namespace varnok::polygon {

using namespace detail;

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
        cl::Paths inputs;
        for (const Polygons& part : parts)
            add_rings(part, g, originals, false, [&](const cl::Path& path) {
                inputs.push_back(path);
                for (std::size_t i = 0; i < path.size(); ++i)
                    if (!(path[i] == path[(i + 1) % path.size()])) edges.emplace_back(path[i], path[(i + 1) % path.size()]);
            });
        // Each edge cancels one run the other way: every point keeps as many edges in
        // as out, so what is left closes into walks of the same winding numbers.
        std::vector<unsigned char> gone = run_both_ways(edges);
        std::unordered_map<cl::IntPoint, std::vector<std::size_t>, PointHash> out_of;
        for (std::size_t e = edges.size(); e-- > 0;)
            if (!gone[e]) out_of[edges[e].first].push_back(e);
        cl::Paths walks;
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
            // Parted where it passes a point twice: the engine misreads a path that
            // touches itself.
            split_at_repeats(walk, walks);
        }
        cl::Clipper clipper;
        bool any = false;
        for (const auto& walk : walks) any |= clipper.AddPath(walk, cl::ptSubject, true);
        if (!any) return Polygons{};
        cl::PolyTree tree;
        if (!execute(clipper, cl::ctUnion, cl::pftNonZero, tree)) return failed("union", "no consistent result");
        return settled(tree, inputs, {}, g, originals);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        return failed("union", e.what());
    }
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

}  // namespace varnok::polygon
