// Gaps between rings: constraints taken through a vertex too near them, and the
// estimate of what narrow gaps cost the refinement, refused up front when too much.
#include "core/mesh/triangulation.hpp"
#include "core/mesh/frame.hpp"

namespace varnok::mesh::detail {

// A vertex nearer to a constraint than `tol`, yet off it, leaves a face too flat for
// the refinement's constructions (a midpoint of the constraint would round outside
// the faces beside it): such constraints are taken through the vertex instead.
void close_gaps(Cdt& cdt, double tol) {
    struct Split {
        VertexHandle a, b, v;
    };
    for (int pass = 0; pass < 16; ++pass) {
        cancel::poll();
        std::vector<Split> splits;
        for (auto e = cdt.finite_edges_begin(); e != cdt.finite_edges_end(); ++e) {
            if (!cdt.is_constrained(*e)) continue;
            const FaceHandle f = e->first;
            const int i = e->second;
            const VertexHandle a = f->vertex(Cdt::cw(i)), b = f->vertex(Cdt::ccw(i));
            const auto& pa = a->point();
            const auto& pb = b->point();
            const double dx = pb.x() - pa.x(), dy = pb.y() - pa.y();
            const double len2 = dx * dx + dy * dy;
            for (const FaceHandle g : {f, f->neighbor(i)}) {
                if (cdt.is_infinite(g)) continue;
                const VertexHandle v = g == f ? f->vertex(i) : g->vertex(g->index(f));
                const double vx = v->point().x() - pa.x(), vy = v->point().y() - pa.y();
                const double t = (vx * dx + vy * dy) / len2;
                const double cross = dx * vy - dy * vx;
                if (t > 0.0 && t < 1.0 && cross * cross < tol * tol * len2) {
                    splits.push_back({a, b, v});
                    break;
                }
            }
        }
        if (splits.empty()) return;
        for (const Split& s : splits) {
            FaceHandle f;
            int i = 0;
            if (!cdt.is_edge(s.a, s.b, f, i) || !f->is_constrained(i)) continue;
            cdt.remove_constrained_edge(f, i);
            cdt.insert_constraint(s.a, s.v);
            cdt.insert_constraint(s.v, s.b);
        }
    }
}

// The part of the constrained edge v -> u that runs beside the edge a -> b (its
// projection inside it, its distance from the line between 0 and twice v's, on v's
// side): its length and v's distance. Tapered: the part whose projection lies inside
// a -> b, on v's side, its length and the sum of length / distance along it.
struct Beside {
    double length = 0.0, width = 0.0;
    double tapered_length = 0.0, tapered_share = 0.0;
    // The tapered part's narrower end: its distance from the line, and where it is.
    double tapered_width = 0.0;
    Point tapered_at;
};

Beside beside(const Cdt::Point& a, const Cdt::Point& b, const Cdt::Point& v, const Cdt::Point& u) {
    const double ex = b.x() - a.x(), ey = b.y() - a.y();
    const double len2 = ex * ex + ey * ey;
    if (!(len2 > 0.0)) return {};
    const double len = std::sqrt(len2);
    auto along = [&](const Cdt::Point& p) { return ((p.x() - a.x()) * ex + (p.y() - a.y()) * ey) / len2; };
    auto off = [&](const Cdt::Point& p) { return (ex * (p.y() - a.y()) - ey * (p.x() - a.x())) / len; };
    const double sv = along(v), su = along(u);
    double hv = off(v), hu = off(u);
    if (!(sv > 0.0 && sv < 1.0) || hv == 0.0) return {};
    if (hv < 0.0) hv = -hv, hu = -hu;
    const double vu = std::sqrt(CGAL::squared_distance(v, u));
    // t along v -> u where c0 + t c1 lies in [lo, hi].
    auto keep = [](double& t0, double& t1, double c0, double c1, double lo, double hi) {
        if (c1 == 0.0) {
            if (c0 < lo || c0 > hi) t1 = -1.0;
            return;
        }
        double p = (lo - c0) / c1, q = (hi - c0) / c1;
        if (p > q) std::swap(p, q);
        t0 = std::max(t0, p);
        t1 = std::min(t1, q);
    };
    Beside out;
    double t0 = 0.0, t1 = 1.0;
    keep(t0, t1, sv, su - sv, 0.0, 1.0);
    keep(t0, t1, hv, hu - hv, 0.0, 2.0 * hv);
    if (!(t1 > t0)) return {};
    out.length = (t1 - t0) * vu;
    out.width = hv;
    // Clear of the line itself, where length / distance has no bound.
    double s0 = 0.0, s1 = 1.0;
    keep(s0, s1, sv, su - sv, 0.0, 1.0);
    keep(s0, s1, hv, hu - hv, 1e-3 * hv, INFINITY);
    if (s1 > s0) {
        const double h0 = hv + s0 * (hu - hv), h1 = hv + s1 * (hu - hv);
        out.tapered_length = (s1 - s0) * vu;
        const double narrow = h0 <= h1 ? s0 : s1;
        out.tapered_width = std::min(h0, h1);
        out.tapered_at = {v.x() + narrow * (u.x() - v.x()), v.y() + narrow * (u.y() - v.y())};
        const double rise = h1 - h0;
        out.tapered_share = std::fabs(rise) > 1e-9 * h0 ? out.tapered_length * std::log(h1 / h0) / rise
                                                        : out.tapered_length / h0;
    }
    return out;
}

NarrowGaps narrow_gaps(const Cdt& cdt) {
    using Key = std::array<const void*, 4>;
    struct KeyHash {
        std::size_t operator()(const Key& k) const noexcept {
            std::size_t h = 0;
            for (const void* p : k) h = h * 0x9E3779B97F4A7C15ull ^ std::hash<const void*>()(p);
            return h;
        }
    };
    auto ordered = [](const void* p, const void* q) { return p < q ? std::pair(p, q) : std::pair(q, p); };
    std::unordered_set<Key, KeyHash> seen;
    NarrowGaps gaps;
    double largest = 0.0, largest_tapered = 0.0;
    std::size_t visited = 0;
    for (auto f = cdt.finite_faces_begin(); f != cdt.finite_faces_end(); ++f) {
        if ((++visited & 65535) == 0) cancel::poll();
        for (int i = 0; i < 3; ++i) {
            if (!f->is_constrained(i)) continue;
            const VertexHandle a = f->vertex(Cdt::cw(i)), b = f->vertex(Cdt::ccw(i)), v = f->vertex(i);
            // Only a face thinner than half its constrained edge can hold a gap; the
            // others add a share of about one each, far under the cap's per-point
            // allowance.
            const auto &pa = a->point(), &pb = b->point(), &pv = v->point();
            const double ex = pb.x() - pa.x(), ey = pb.y() - pa.y();
            const double cross = ex * (pv.y() - pa.y()) - ey * (pv.x() - pa.x());
            const double dot = ex * (pv.x() - pa.x()) + ey * (pv.y() - pa.y());
            const double len2 = ex * ex + ey * ey;
            if (!(dot > 0.0 && dot < len2 && 2.0 * std::fabs(cross) < len2)) continue;
            auto e = cdt.incident_edges(v), first = e;
            do {
                if (cdt.is_infinite(*e) || !cdt.is_constrained(*e)) continue;
                const VertexHandle p = e->first->vertex(Cdt::cw(e->second)), q = e->first->vertex(Cdt::ccw(e->second));
                const VertexHandle u = p == v ? q : p;
                const Beside part = beside(a->point(), b->point(), v->point(), u->point());
                if (!(part.length > 0.0)) continue;
                const auto [ab0, ab1] = ordered(&*a, &*b);
                const auto [vu0, vu1] = ordered(&*v, &*u);
                const Key key = ab0 < vu0 || (ab0 == vu0 && ab1 < vu1) ? Key{ab0, ab1, vu0, vu1} : Key{vu0, vu1, ab0, ab1};
                if (!seen.insert(key).second) continue;
                const double share = part.length / part.width;
                (f->is_in_domain() ? gaps.material : gaps.voids) += share;
                if (share > largest) {
                    largest = share;
                    gaps.width = part.width;
                    gaps.length = part.length;
                    gaps.at = {v->point().x(), v->point().y()};
                }
                (f->is_in_domain() ? gaps.tapered_material : gaps.tapered_voids) += part.tapered_share;
                if (part.tapered_share > largest_tapered) {
                    largest_tapered = part.tapered_share;
                    gaps.tapered_width = part.tapered_width;
                    gaps.tapered_length = part.tapered_length;
                    gaps.tapered_at = part.tapered_at;
                }
            } while (++e != first);
        }
    }
    return gaps;
}

// Refinement across narrow void gaps adds at least this many vertices per unit of
// NarrowGaps::voids at an angle limit (about five were measured), one without.
constexpr double kGapVertices = 3.0;

// A length out of the frame to three digits: the frame's shift rounds it in its last
// ones.
double shown(const Frame& frame, double d) {
    d = frame.length_out(d);
    if (!(d > 0.0) || !std::isfinite(d)) return d;
    const double scale = std::pow(10.0, 2.0 - std::floor(std::log10(d)));
    return std::round(d * scale) / scale;
}

// Refuses, before any refinement, a triangulation whose narrow gaps alone would take
// more than `cap` vertices: the refinement would run into the cap only after seconds.
Status check_gaps(const NarrowGaps& gaps, double sine_sq, std::uint64_t cap, const Frame& frame,
                  std::string_view what) {
    const double need = gaps.material + gaps.voids * (sine_sq > 0.0 ? kGapVertices : 1.0);
    if (!(need > static_cast<double>(cap))) return {};
    const Point at = frame.back(gaps.at.x, gaps.at.y);
    return error::mesh_not_converged(fmt::format(
        "{}rings come within {} of each other along {} from ({}, {}): meshing that gap needs some {} vertices, "
        "more than the {} allowed; widen the gap, or close it",
        what, shown(frame, gaps.width), shown(frame, gaps.length), at.x, at.y, static_cast<std::uint64_t>(need), cap));
}

// A gap whose tapered share comes to an eighth of the cap (a few vertices per unit of
// it are the rule) takes a large part of the refinement on its own: a cap reached
// beside it is the gap's doing rather than an angle's.
Status check_capped_gap(const NarrowGaps& gaps, double sine_sq, std::uint64_t cap, const Frame& frame,
                        const std::string& capped) {
    const double need = gaps.tapered_material + gaps.tapered_voids * (sine_sq > 0.0 ? kGapVertices : 1.0);
    if (!(8.0 * need >= static_cast<double>(cap))) return {};
    const Point at = frame.back(gaps.tapered_at.x, gaps.tapered_at.y);
    return error::mesh_not_converged(fmt::format(
        "{}: rings come within {} of each other along {} from ({}, {}), a gap too narrow to mesh; widen the gap, "
        "or close it",
        capped, shown(frame, gaps.tapered_width), shown(frame, gaps.tapered_length), at.x, at.y));
}

}  // namespace varnok::mesh::detail
