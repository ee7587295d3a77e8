#include "core/mesh/composite.hpp"

#include <CGAL/Constrained_Delaunay_triangulation_2.h>
#include <CGAL/Delaunay_mesh_face_base_2.h>
#include <CGAL/Delaunay_mesh_vertex_base_2.h>
#include <CGAL/Delaunay_mesher_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Triangulation_vertex_base_with_info_2.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <unordered_map>
#include <utility>

#include "core/fault.hpp"
#include "core/format.hpp"

namespace varnok::mesh {
namespace {

using K = CGAL::Exact_predicates_inexact_constructions_kernel;
using Vbb = CGAL::Triangulation_vertex_base_with_info_2<std::uint32_t, K>;
using Vb = CGAL::Delaunay_mesh_vertex_base_2<K, Vbb>;
using Fb = CGAL::Delaunay_mesh_face_base_2<K>;
using Tds = CGAL::Triangulation_data_structure_2<Vb, Fb>;
using CDT = CGAL::Constrained_Delaunay_triangulation_2<K, Tds, CGAL::Exact_predicates_tag>;
using Face_handle = CDT::Face_handle;
using Vertex_handle = CDT::Vertex_handle;

// Refines faces larger than an area or with a circumradius-to-shortest-edge ratio
// above a limit (the same as a smallest angle below asin(0.5 / limit)).
class AreaShapeCriteria {
public:
    // first: squared smallest sine; second: area over the largest area.
    struct Quality : std::pair<double, double> {
        Quality() = default;
        Quality(double sine2, double size) : std::pair<double, double>(sine2, size) {}
        double sine() const { return first; }
        double size() const { return second; }
        // q1 < q2: q1 is refined first (too large before too flat).
        bool operator<(const Quality& q) const {
            if (size() > 1) return q.size() > 1 ? size() > q.size() : true;
            if (q.size() > 1) return false;
            return sine() < q.sine();
        }
    };

    class Is_bad {
    public:
        Is_bad(double min_sine2, double max_area) : min_sine2_(min_sine2), max_area_(max_area) {}
        CGAL::Mesh_2::Face_badness operator()(const Quality& q) const {
            if (q.size() > 1) return CGAL::Mesh_2::IMPERATIVELY_BAD;
            if (q.sine() < min_sine2_) return CGAL::Mesh_2::BAD;
            return CGAL::Mesh_2::NOT_BAD;
        }
        CGAL::Mesh_2::Face_badness operator()(const Face_handle& fh, Quality& q) const {
            const auto& a = fh->vertex(0)->point();
            const auto& b = fh->vertex(1)->point();
            const auto& c = fh->vertex(2)->point();
            const double area2 = std::abs((b.x() - a.x()) * (c.y() - a.y()) - (b.y() - a.y()) * (c.x() - a.x()));
            const double la = CGAL::to_double(CGAL::squared_distance(b, c));
            const double lb = CGAL::to_double(CGAL::squared_distance(c, a));
            const double lc = CGAL::to_double(CGAL::squared_distance(a, b));
            // The smallest angle faces the shortest edge: sin = 2A / (product of the other two).
            double den;
            if (la < lb)
                den = la < lc ? lb * lc : la * lb;
            else
                den = lb < lc ? la * lc : la * lb;
            q.first = area2 * area2 / den;
            q.second = 0.5 * area2 / max_area_;
            return operator()(q);
        }

    private:
        double min_sine2_;
        double max_area_;
    };

    AreaShapeCriteria(double min_sine2, double max_area) : min_sine2_(min_sine2), max_area_(max_area) {}
    Is_bad is_bad_object() const { return Is_bad(min_sine2_, max_area_); }

private:
    double min_sine2_;
    double max_area_;
};

std::string insertion_failure(const Point& p) {
    if (std::isnan(p.x) || std::isnan(p.y)) return "not a number";
    constexpr double too_large = 1e150;
    constexpr double too_small = 1e-150;
    for (double c : {p.x, p.y}) {
        if (std::abs(c) > too_large) return "too large";
    }
    for (double c : {p.x, p.y}) {
        if (c != 0.0 && std::abs(c) < too_small) return "too small";
    }
    return {};
}

// Unsigned shoelace area of a ring, closed or open.
double ring_area(const Ring& ring) {
    double s = 0.0;
    for (std::size_t i = 0, n = ring.size(); i < n; ++i) {
        const Point& a = ring[i];
        const Point& b = ring[(i + 1) % n];
        s += a.x * b.y - b.x * a.y;
    }
    return std::abs(0.5 * s);
}

// Crossing-number test: +1 strictly inside, 0 on the ring, -1 strictly outside.
int position(const Ring& ring, double px, double py) {
    const std::size_t n = ring.size();
    if (n < 3) return -1;
    bool inside = false;
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
        const Point& a = ring[j];
        const Point& b = ring[i];
        const double cross = (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x);
        if (cross == 0.0 && std::min(a.x, b.x) <= px && px <= std::max(a.x, b.x) &&
            std::min(a.y, b.y) <= py && py <= std::max(a.y, b.y))
            return 0;
        if ((a.y > py) != (b.y > py)) {
            const double xi = a.x + (py - a.y) * (b.x - a.x) / (b.y - a.y);
            if (px < xi) inside = !inside;
        }
    }
    return inside ? 1 : -1;
}

struct Box {
    double x0 = std::numeric_limits<double>::infinity();
    double y0 = std::numeric_limits<double>::infinity();
    double x1 = -std::numeric_limits<double>::infinity();
    double y1 = -std::numeric_limits<double>::infinity();
    void add(const Point& p) {
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
    }
    bool holds(double x, double y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};

// The region outlines as ring lists for the centroid test, each exterior with its box.
struct LocatedPolygon {
    const Ring* exterior;
    std::span<const Ring> holes;
    Box box;
};

// First region (in order) with a polygon holding c strictly inside its exterior and
// strictly outside each hole; regions.size() when none does.
std::size_t region_of(const std::vector<std::vector<LocatedPolygon>>& located, double x, double y) {
    for (std::size_t r = 0; r < located.size(); ++r) {
        for (const LocatedPolygon& poly : located[r]) {
            if (!poly.box.holds(x, y) || position(*poly.exterior, x, y) != 1) continue;
            bool clear = true;
            for (const Ring& h : poly.holes) {
                if (position(h, x, y) != -1) {
                    clear = false;
                    break;
                }
            }
            if (clear) return r;
        }
    }
    return located.size();
}

// Marks the faces whose centroid lies in a region; returns their total area.
double mark_domain(CDT& cdt, const std::vector<std::vector<LocatedPolygon>>& located) {
    double area = 0.0;
    for (auto f = cdt.finite_faces_begin(); f != cdt.finite_faces_end(); ++f) {
        const auto& a = f->vertex(0)->point();
        const auto& b = f->vertex(1)->point();
        const auto& c = f->vertex(2)->point();
        const bool inside =
            region_of(located, (a.x() + b.x() + c.x()) / 3.0, (a.y() + b.y() + c.y()) / 3.0) < located.size();
        f->set_in_domain(inside);
        if (inside) area += std::abs((b.x() - a.x()) * (c.y() - a.y()) - (b.y() - a.y()) * (c.x() - a.x())) * 0.5;
    }
    return area;
}

// Lattice triangles of this share of a region's size: about the mean element area
// that refinement reaches, so the element count hardly depends on the fill.
constexpr double kLatticeFill = 0.65;

// Points of an equilateral lattice inside each marked face, with triangles of
// `fill` times the size of the face's region (the coarsest size where a region's is
// not a number), at least half a spacing from every face edge so that they never
// crowd a ring. Finer regions thus start near their own size and need few seeds.
std::vector<K::Point_2> lattice_points(const CDT& cdt, const std::vector<std::vector<LocatedPolygon>>& located,
                                       std::span<const double> max_areas, double coarsest, double fill) {
    std::vector<K::Point_2> out;
    double reach = 0.0;
    for (auto v = cdt.finite_vertices_begin(); v != cdt.finite_vertices_end(); ++v)
        reach = std::max({reach, std::abs(v->point().x()), std::abs(v->point().y())});
    for (auto f = cdt.finite_faces_begin(); f != cdt.finite_faces_end(); ++f) {
        if (!f->is_in_domain()) continue;
        const auto& p0 = f->vertex(0)->point();
        const auto& p1 = f->vertex(1)->point();
        const auto& p2 = f->vertex(2)->point();
        const std::size_t r =
            region_of(located, (p0.x() + p1.x() + p2.x()) / 3.0, (p0.y() + p1.y() + p2.y()) / 3.0);
        if (r == located.size()) continue;
        const double size = std::isnan(max_areas[r]) ? coarsest : max_areas[r];
        const double a = std::sqrt(size * fill * 4.0 / std::sqrt(3.0));
        const double h = a * std::sqrt(3.0) / 2.0;
        const double keep = 0.5 * a;
        // Rows and columns must stay exact integers.
        if (!(reach / h < 1e15)) continue;
        double px[3], py[3];
        for (int i = 0; i < 3; ++i) {
            px[i] = f->vertex(i)->point().x();
            py[i] = f->vertex(i)->point().y();
        }
        const double ymin = std::min({py[0], py[1], py[2]}) + keep;
        const double ymax = std::max({py[0], py[1], py[2]}) - keep;
        if (ymin > ymax) continue;
        // Inward normals of the counter-clockwise edges: n . p >= n . a + keep.
        double nx[3], ny[3], c[3];
        for (int i = 0; i < 3; ++i) {
            const int j = (i + 1) % 3;
            const double ex = px[j] - px[i], ey = py[j] - py[i], len = std::hypot(ex, ey);
            nx[i] = -ey / len;
            ny[i] = ex / len;
            c[i] = nx[i] * px[i] + ny[i] * py[i] + keep;
        }
        for (long row = static_cast<long>(std::ceil(ymin / h)); row * h <= ymax; ++row) {
            const double y = row * h;
            double lo = -std::numeric_limits<double>::infinity(), hi = std::numeric_limits<double>::infinity();
            bool empty = false;
            for (int i = 0; i < 3; ++i) {
                const double rest = c[i] - ny[i] * y;
                if (nx[i] > 0)
                    lo = std::max(lo, rest / nx[i]);
                else if (nx[i] < 0)
                    hi = std::min(hi, rest / nx[i]);
                else if (rest > 0)
                    empty = true;
            }
            if (empty || lo > hi) continue;
            const double shift = (row & 1) ? a / 2 : 0.0;
            for (long k = static_cast<long>(std::ceil((lo - shift) / a)); k * a + shift <= hi; ++k)
                out.emplace_back(k * a + shift, y);
        }
    }
    return out;
}

std::uint64_t vertex_cap(double r, std::size_t seeds, std::uint64_t floor) {
    if (!(r >= 0.0)) r = 0.0;
    const double v = (static_cast<double>(seeds) + r) * 4.0;
    constexpr double two64 = 18446744073709551616.0;
    const std::uint64_t n = v >= two64 ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(v);
    return std::max(n, floor);
}

}  // namespace

namespace {

Result<Mesh> generate(std::span<const RegionOutline> regions, std::span<const double> max_areas,
                      const MeshOptions& options) {

    // Sizes that are not numbers never seed; any other size must be positive, and
    // all of them together must stay within what the triangulation can number.
    double coarsest = 0.0;
    double wanted = 0.0;
    for (std::size_t r = 0; r < regions.size(); ++r) {
        const double a = max_areas[r];
        if (std::isnan(a)) continue;
        if (!(a > 0.0))
            return error::unsupported(fmt::format("region {} max_area must be positive, got {}", r, a));
        if (a > coarsest) coarsest = a;
        double area = 0.0;
        for (const PolygonRings& poly : regions[r]) {
            for (std::size_t k = 0; k < poly.size(); ++k) area += (k == 0 ? 1.0 : -1.0) * ring_area(poly[k]);
        }
        wanted += 4.0 * std::abs(area) / a;
    }
    if (!(coarsest > 0.0)) return error::unsupported("composite mesh: no region has a max_area");
    if (!(wanted < 4294967295.0))
        return error::mesh_not_converged(
            fmt::format("composite mesh: the region sizes ask for more than 4294967295 vertices; coarsen them"));

    Box outer;
    for (const RegionOutline& reg : regions) {
        for (const PolygonRings& poly : reg) {
            if (!poly.empty()) {
                for (const Point& p : poly.front()) outer.add(p);
            }
        }
    }
    const double tol = std::max({outer.x1 - outer.x0, outer.y1 - outer.y0, 1.0}) * 1e-7;

    // Coincident vertices of neighbouring regions become one point, so an interface
    // is the same constraint edge for both.
    std::vector<Point> pool;
    std::vector<Ring> rings;
    for (const RegionOutline& reg : regions) {
        for (const PolygonRings& poly : reg) {
            for (const Ring& ring : poly) {
                Ring out;
                out.reserve(ring.size());
                for (const Point& p : ring) {
                    Point s = p;
                    auto hit = std::find_if(pool.begin(), pool.end(), [&](const Point& q) {
                        return std::hypot(q.x - p.x, q.y - p.y) <= tol;
                    });
                    if (hit != pool.end())
                        s = *hit;
                    else
                        pool.push_back(p);
                    if (out.empty() || !(out.back() == s)) out.push_back(s);
                }
                if (out.size() > 1 && out.back() == out.front()) out.pop_back();
                if (out.size() >= 3) rings.push_back(std::move(out));
            }
        }
    }

    std::vector<std::vector<LocatedPolygon>> located(regions.size());
    for (std::size_t r = 0; r < regions.size(); ++r) {
        for (const PolygonRings& poly : regions[r]) {
            if (poly.empty()) continue;
            LocatedPolygon lp{&poly.front(), std::span<const Ring>(poly).subspan(1), {}};
            for (const Point& p : poly.front()) lp.box.add(p);
            located[r].push_back(lp);
        }
    }

    const double s = std::sin(options.min_angle_deg * 0.017453292519943295);
    const double ratio = s == 0.0 ? std::numeric_limits<double>::infinity() : 0.5 / s;
    // Circumradius / shortest edge <= ratio  <=>  sin(smallest angle) >= 0.5 / ratio.
    const double min_sine = std::isinf(ratio) ? 0.0 : 0.5 / ratio;
    const double min_sine2 = min_sine * min_sine;

    std::vector<Point> seeds;
    std::vector<K::Point_2> fill;
    for (int pass = 1;; ++pass) {
        CDT cdt;
        for (const Ring& ring : rings) {
            std::vector<Vertex_handle> vs;
            vs.reserve(ring.size());
            for (const Point& p : ring) {
                std::string why = insertion_failure(p);
                if (!why.empty()) return error::degenerate_polygon("constraint ring: " + why);
                vs.push_back(cdt.insert(K::Point_2(p.x, p.y)));
            }
            for (std::size_t i = 0; i + 1 < vs.size(); ++i) cdt.insert_constraint(vs[i], vs[i + 1]);
            if (vs.back() != vs.front()) cdt.insert_constraint(vs.back(), vs.front());
        }
        // Only faces inside a region are refined: the gaps between the regions and
        // their convex hull, and holes of the whole section, would only cost time.
        // Every face is bounded by ring edges, so its centroid tells its region.
        // The cap counts the area that is refined.
        const double meshed = mark_domain(cdt, located);
        // Fill the regions with well-shaped triangles of about their own size first:
        // refinement then works only along the rings and the seeds only at the
        // transitions, several times faster than splitting face by face. The fill
        // depends on the rings alone, so every pass inserts the same points.
        if (pass == 1) fill = lattice_points(cdt, located, max_areas, coarsest, kLatticeFill);
        cdt.insert(fill.begin(), fill.end());
        for (const Point& p : seeds) {
            if (insertion_failure(p).empty()) cdt.insert(K::Point_2(p.x, p.y));
        }
        if (!fill.empty() || !seeds.empty()) mark_domain(cdt, located);
        const std::uint64_t cap = vertex_cap(meshed / coarsest, seeds.size(), options.max_added_vertices);
        // The triangulation numbers vertices in 32 bits: beyond that a cap bounds nothing.
        if (cap >= 4294967295ull)
            return error::mesh_not_converged(fmt::format(
                "composite mesh: coarsest max_area={} asks for more than 4294967295 vertices; coarsen it", coarsest));

        bool completed = true;
        if (cdt.dimension() == 2) {
            CGAL::Delaunay_mesher_2<CDT, AreaShapeCriteria> mesher(cdt, AreaShapeCriteria(min_sine2, coarsest));
            mesher.init(true);
            const std::size_t start = cdt.number_of_vertices();
            while (!mesher.is_refinement_done()) {
                if (cdt.number_of_vertices() - start >= cap) {
                    completed = false;
                    break;
                }
                if (!mesher.step_by_step_refine_mesh()) break;
            }
        }
        if (!completed) {
            return error::mesh_not_converged(fmt::format(
                "composite mesh exceeded {} added vertices at coarsest max_area={}, min_angle={} deg", cap,
                coarsest, options.min_angle_deg));
        }

        // First sweep: regions and the seeds of triangles larger than their region's size.
        std::vector<Face_handle> faces;
        std::vector<std::uint64_t> face_region;
        std::vector<Point> fresh;
        for (auto f = cdt.finite_faces_begin(); f != cdt.finite_faces_end(); ++f) {
            if (!f->is_in_domain()) continue;
            const auto& a = f->vertex(0)->point();
            const auto& b = f->vertex(1)->point();
            const auto& c = f->vertex(2)->point();
            const Point centroid{(a.x() + b.x() + c.x()) / 3.0, (a.y() + b.y() + c.y()) / 3.0};
            const std::size_t r = region_of(located, centroid.x, centroid.y);
            if (r == regions.size()) continue;
            faces.push_back(f);
            face_region.push_back(r);
            const double area =
                std::abs((b.x() - a.x()) * (c.y() - a.y()) - (b.y() - a.y()) * (c.x() - a.x())) * 0.5;
            if (area > max_areas[r]) fresh.push_back(centroid);
        }
        if (faces.empty()) return error::empty_mesh("no interior triangles after refinement");

        if (fresh.empty()) {
            Mesh mesh;
            constexpr std::uint32_t unset = std::numeric_limits<std::uint32_t>::max();
            std::uint32_t id = 0;
            for (auto v = cdt.finite_vertices_begin(); v != cdt.finite_vertices_end(); ++v) v->info() = id++;
            std::vector<std::uint32_t> node_of(id, unset);
            std::unordered_map<std::uint64_t, std::uint64_t> midside;
            midside.reserve(faces.size() * 2);
            mesh.elements.reserve(faces.size());
            mesh.nodes.reserve(faces.size() * 2 + id);
            std::uint64_t corners = 0;
            for (std::size_t k = 0; k < faces.size(); ++k) {
                const Face_handle f = faces[k];
                Tri6 el{};
                Point pos[3];
                for (int i = 0; i < 3; ++i) {
                    const Vertex_handle v = f->vertex(i);
                    pos[i] = Point{v->point().x(), v->point().y()};
                    std::uint32_t& n = node_of[v->info()];
                    if (n == unset) {
                        n = static_cast<std::uint32_t>(mesh.nodes.size());
                        mesh.nodes.push_back(pos[i]);
                        ++corners;
                    }
                    el[i] = n;
                }
                for (int i = 0; i < 3; ++i) {
                    const std::uint32_t va = f->vertex(i)->info();
                    const std::uint32_t vb = f->vertex((i + 1) % 3)->info();
                    const std::uint64_t key =
                        (static_cast<std::uint64_t>(std::min(va, vb)) << 32) | std::max(va, vb);
                    auto [it, added] = midside.try_emplace(key, mesh.nodes.size());
                    if (added) {
                        const Point& p = pos[i];
                        const Point& q = pos[(i + 1) % 3];
                        mesh.nodes.push_back(Point{(p.x + q.x) * 0.5, (p.y + q.y) * 0.5});
                    }
                    el[3 + i] = it->second;
                }
                mesh.elements.push_back(el);
                mesh.regions.push_back(face_region[k]);
            }
            mesh.n_corner_nodes = corners;
            update_quality(mesh);
            return mesh;
        }
        seeds.insert(seeds.end(), fresh.begin(), fresh.end());
        if (pass >= 24) return error::mesh_not_converged("composite per-region sizing did not converge");
    }
}

}  // namespace

Result<Mesh> generate_composite(std::span<const RegionOutline> regions, std::span<const double> max_areas,
                                const MeshOptions& options) {
    if (regions.empty()) return error::non_positive_area("no regions to mesh");
    VARNOK_ASSERT(max_areas.size() == regions.size(), "one max-area per region");
    try {
        return generate(regions, max_areas, options);
    } catch (const std::bad_alloc&) {
        return error::mesh_not_converged("composite mesh: out of memory; coarsen the region sizes");
    }
}

}  // namespace varnok::mesh
