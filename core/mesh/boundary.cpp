// The rings in the triangulation (their points, their edges as constraints where an
// odd number of rings covers them) and the material by the even-odd rule.
#include "core/mesh/triangulation.hpp"

namespace varnok::mesh::detail {

// Why the triangulation refuses a ring point, in the short names both meshers use:
// "not a number", "too large", "too small" (a magnitude under `smallest`). Squared
// lengths and cross products of the refinement constructions then stay finite.
std::optional<std::string_view> point_failure(const Point& p, double smallest) {
    if (std::isnan(p.x) || std::isnan(p.y)) return "not a number";
    for (double v : {p.x, p.y})
        if (std::fabs(v) > 1e150) return "too large";
    for (double v : {p.x, p.y})
        if (v != 0.0 && std::fabs(v) < smallest) return "too small";
    return std::nullopt;
}

std::optional<std::string_view> rejected(const Point& p) { return point_failure(p, DBL_MIN); }

// Fewer than three distinct points bound no area.
bool spans_area(const Ring& r) {
    const Point& a = r.front();
    const Point* b = nullptr;
    for (const Point& p : r) {
        if (p == a) continue;
        if (!b) {
            b = &p;
        } else if (!(p == *b)) {
            return true;
        }
    }
    return false;
}

// The points of a ring that will be inserted, as given: the triangulation's limits.
Status check_ring(const Ring& ring) {
    if (ring.size() < 2) return {};
    std::size_t n = ring.size();
    if (ring.front() == ring.back()) --n;  // closing duplicate
    if (n < 3 || !spans_area(ring)) return {};
    for (std::size_t i = 0; i < n; ++i)
        if (auto why = rejected(ring[i])) return error::degenerate_polygon("constraint ring: " + std::string(*why));
    return {};
}

// Whether a ring is inserted: check_ring's rings of fewer than three distinct points
// bound nothing and are left out.
bool bounds_area(const Ring& ring) {
    if (ring.size() < 2) return false;
    const std::size_t n = ring.front() == ring.back() ? ring.size() - 1 : ring.size();
    return n >= 3 && spans_area(ring);
}

// Inserts the rings' points (checked by check_ring, in the frame), all at once in
// spatial order, and gives each ring's vertices back in ring order. Taken ring by
// ring, the points of concentric circles fell into faces whose circumcircles held a
// share of all the points, and the flips made the insertion quadratic.
std::vector<std::vector<VertexHandle>> place_ring_points(Cdt& cdt, const std::vector<const Ring*>& rings) {
    using Indexed = std::pair<Cdt::Point, std::size_t>;
    std::vector<Indexed> points;
    std::vector<std::size_t> first{0};
    for (const Ring* ring : rings) {
        const std::size_t n = ring->size() > 1 && ring->front() == ring->back() ? ring->size() - 1 : ring->size();
        for (std::size_t i = 0; i < n; ++i) points.emplace_back(Cdt::Point((*ring)[i].x, (*ring)[i].y), points.size());
        first.push_back(points.size());
    }
    std::vector<VertexHandle> handles(points.size());
    using Map = CGAL::First_of_pair_property_map<Indexed>;
    CGAL::spatial_sort(points.begin(), points.end(), CGAL::Spatial_sort_traits_adapter_2<K, Map>(Map()));
    FaceHandle hint;
    for (std::size_t k = 0; k < points.size(); ++k) {
        if ((k & 4095) == 0) cancel::poll();
        const VertexHandle v = cdt.insert(points[k].first, hint);
        hint = v->face();
        handles[points[k].second] = v;
    }
    std::vector<std::vector<VertexHandle>> placed(rings.size());
    for (std::size_t r = 0; r < rings.size(); ++r)
        placed[r].assign(handles.begin() + static_cast<std::ptrdiff_t>(first[r]),
                         handles.begin() + static_cast<std::ptrdiff_t>(first[r + 1]));
    return placed;
}

// Inserts the rings and, as constraints, the ring edges that an odd number of ring
// edges of one group cover (group[r] of ring r; one group when none is given).
// Cleaning can lay a hole's edge on the outline's, or an island's on its hole's:
// there the two bound nothing, and a single constraint would flip the even-odd rule
// across it (a hole touching the outline meshed as solid, an island beside its
// hole's edge dropped), or leave a sliver beside the next ring of the chain to
// refine. Conforming made such edges share both ends. An edge between two groups
// (material regions) stays a constraint.
void insert_odd_edges(Cdt& cdt, const std::vector<const Ring*>& rings, const std::vector<std::uint32_t>* group) {
    using Key = std::tuple<const void*, const void*, std::uint32_t>;
    struct KeyHash {
        std::size_t operator()(const Key& k) const noexcept {
            return (std::hash<const void*>()(std::get<0>(k)) * 0x9E3779B97F4A7C15ull ^
                    std::hash<const void*>()(std::get<1>(k))) * 0x9E3779B97F4A7C15ull ^ std::get<2>(k);
        }
    };
    const auto placed = place_ring_points(cdt, rings);
    std::unordered_map<Key, std::uint32_t, KeyHash> cover;
    auto edge_key = [&](const VertexHandle& a, const VertexHandle& b, std::size_t r) {
        const void* pa = &*a;
        const void* pb = &*b;
        const std::uint32_t g = group ? (*group)[r] : 0;
        return pa < pb ? Key(pa, pb, g) : Key(pb, pa, g);
    };
    for (std::size_t r = 0; r < placed.size(); ++r)
        for (std::size_t i = 0, n = placed[r].size(); i < n; ++i)
            if (placed[r][i] != placed[r][(i + 1) % n]) ++cover[edge_key(placed[r][i], placed[r][(i + 1) % n], r)];
    // In ring order, so that the triangulation does not depend on the hash's order.
    std::size_t done = 0;
    for (std::size_t r = 0; r < placed.size(); ++r)
        for (std::size_t i = 0, n = placed[r].size(); i < n; ++i) {
            if ((++done & 4095) == 0) cancel::poll();
            const VertexHandle& a = placed[r][i];
            const VertexHandle& b = placed[r][(i + 1) % n];
            if (a == b) continue;
            std::uint32_t& c = cover[edge_key(a, b, r)];
            if (c % 2 == 1) cdt.insert_constraint(a, b);
            c = 0;
        }
}

// Inserts the rings (moved into the frame and conformed) by insert_odd_edges.
void insert_boundary(Cdt& cdt, std::span<const PolygonRings> polygons) {
    std::vector<const Ring*> rings;
    for (const PolygonRings& poly : polygons)
        for (const Ring& ring : poly)
            if (bounds_area(ring)) rings.push_back(&ring);
    insert_odd_edges(cdt, rings, nullptr);
}

// Even-odd rule: a face is material when a path from it to the unbounded outside
// crosses an odd number of constraint edges. Holes are thus left out without seeds.
void mark_by_parity(Cdt& cdt) {
    for (auto f = cdt.all_faces_begin(); f != cdt.all_faces_end(); ++f) f->info().level = -1;
    std::vector<FaceHandle> current{cdt.infinite_face()}, next, crossed;
    cdt.infinite_face()->info().level = 0;
    std::int64_t level = 0;
    while (!current.empty()) {
        // Flood the faces reachable without crossing a constraint.
        std::size_t visited = 0;
        while (!current.empty()) {
            if ((++visited & 4095) == 0) cancel::poll();
            FaceHandle f = current.back();
            current.pop_back();
            const bool inside = (level % 2) == 1;
            f->set_in_domain(inside && !cdt.is_infinite(f));
            for (int i = 0; i < 3; ++i) {
                FaceHandle n = f->neighbor(i);
                if (n->info().level != -1) continue;
                if (f->is_constrained(i)) {
                    crossed.push_back(n);
                } else {
                    n->info().level = level;
                    current.push_back(n);
                }
            }
        }
        ++level;
        for (FaceHandle f : crossed) {
            if (f->info().level != -1) continue;
            f->info().level = level;
            next.push_back(f);
        }
        crossed.clear();
        std::swap(current, next);
    }
}

// Marks the faces that inserting free points into material faces made, after
// mark_by_parity: they are the faces it left unlevelled. Such points never split a
// constraint and the flips around them never cross one, so every face they made
// lies in material and every face they reshaped stays in its part.
void mark_fill(Cdt& cdt) {
    std::size_t seen = 0;
    for (auto f = cdt.all_faces_begin(); f != cdt.all_faces_end(); ++f) {
        if ((++seen & 65535) == 0) cancel::poll();
        if (f->info().level != -1) continue;
        f->set_in_domain(true);
        f->info().level = 1;  // odd like the part's own, which is all that counts after
    }
}

// The even-odd marking after refinement, from the levels before it: refinement only
// splits constraints, so every part keeps its level, and faces it did not touch keep
// theirs. The faces it made or reshaped take the level of their part from a levelled
// face reached without crossing a constraint; a part it remade whole has none, and
// then mark_by_parity marks everything again. Returns the faces in the material, in
// the triangulation's order.
std::vector<FaceHandle> relevel(Cdt& cdt) {
    // Material faces come from those that were (the others kept their part) or
    // were remade.
    std::vector<FaceHandle> fresh, stack, material;
    material.reserve(cdt.number_of_faces());
    std::size_t seen = 0;
    for (auto f = cdt.all_faces_begin(); f != cdt.all_faces_end(); ++f) {
        if ((++seen & 65535) == 0) cancel::poll();
        if (f->info().level == -1) fresh.push_back(f);
        if (f->info().level == -1 || f->is_in_domain()) material.push_back(f);
    }
    for (const FaceHandle& f : fresh) {
        if (f->info().level != -1) continue;
        for (int i = 0; i < 3; ++i) {
            const FaceHandle n = f->neighbor(i);
            if (f->is_constrained(i) || n->info().level == -1) continue;
            f->info().level = n->info().level;
            stack.push_back(f);
            break;
        }
        while (!stack.empty()) {
            const FaceHandle g = stack.back();
            stack.pop_back();
            for (int i = 0; i < 3; ++i) {
                const FaceHandle n = g->neighbor(i);
                if (g->is_constrained(i) || n->info().level != -1) continue;
                n->info().level = g->info().level;
                stack.push_back(n);
            }
        }
    }
    bool whole = false;
    for (const FaceHandle& f : fresh) whole = whole || f->info().level == -1;
    if (whole) {
        mark_by_parity(cdt);
    } else {
        for (const FaceHandle& f : fresh) f->set_in_domain(f->info().level % 2 == 1 && !cdt.is_infinite(f));
    }
    std::erase_if(material, [&](const FaceHandle& f) { return !f->is_in_domain() || cdt.is_infinite(f); });
    return material;
}

double face_area(const FaceHandle& f) {
    const auto& a = f->vertex(0)->point();
    const auto& b = f->vertex(1)->point();
    const auto& c = f->vertex(2)->point();
    return std::abs((b.x() - a.x()) * (c.y() - a.y()) - (b.y() - a.y()) * (c.x() - a.x())) * 0.5;
}

}  // namespace varnok::mesh::detail
