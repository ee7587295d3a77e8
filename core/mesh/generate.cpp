// Mesh generation over the constrained Delaunay triangulation with Delaunay
// refinement. The only file that includes the triangulation library, so that the
// rest of the engine compiles quickly.
#include <CGAL/Constrained_Delaunay_triangulation_2.h>
#include <CGAL/Delaunay_mesh_face_base_2.h>
#include <CGAL/Delaunay_mesh_vertex_base_2.h>
#include <CGAL/Delaunay_mesher_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Triangulation_face_base_with_info_2.h>
#include <CGAL/Triangulation_vertex_base_with_info_2.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <new>
#include <optional>
#include <string_view>
#include <vector>

#include "core/format.hpp"
#include "core/mesh/mesh.hpp"

namespace varnok::mesh {
namespace {

constexpr std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();

struct VertexInfo {
    std::uint64_t node = kNone;
};

struct FaceInfo {
    int level = -1;                             // constraint crossings from the outside
    std::uint64_t mid[3] = {kNone, kNone, kNone};  // midside node of the edge opposite vertex i
};

using K = CGAL::Exact_predicates_inexact_constructions_kernel;
using Vb = CGAL::Delaunay_mesh_vertex_base_2<K, CGAL::Triangulation_vertex_base_with_info_2<VertexInfo, K>>;
using Fbb = CGAL::Triangulation_face_base_with_info_2<FaceInfo, K>;
using Cfb = CGAL::Constrained_triangulation_face_base_2<K, Fbb>;
using Fb = CGAL::Delaunay_mesh_face_base_2<K, Cfb>;
using Tds = CGAL::Triangulation_data_structure_2<Vb, Fb>;
// Exact predicates keep the triangulation valid even for touching or nearly
// collinear ring edges.
using Cdt = CGAL::Constrained_Delaunay_triangulation_2<K, Tds, CGAL::Exact_predicates_tag>;
using VertexHandle = Cdt::Vertex_handle;
using FaceHandle = Cdt::Face_handle;

// Bad faces: larger than max_area, or with a smallest angle below the limit (the
// squared sine of the smallest angle under sin² of the limit, which is the same as a
// circumradius-to-shortest-edge ratio above 0.5 / sin).
class Criteria {
public:
    // first: squared sine of the smallest angle; second: area / max_area.
    struct Quality : std::pair<double, double> {
        Quality() = default;
        Quality(double sine, double size) : std::pair<double, double>(sine, size) {}
        double sine() const { return first; }
        double size() const { return second; }
        // Oversized faces first, largest first; then the worst shaped.
        bool operator<(const Quality& q) const {
            if (size() > 1) return q.size() > 1 ? size() > q.size() : true;
            if (q.size() > 1) return false;
            return sine() < q.sine();
        }
    };

    class Is_bad {
    public:
        Is_bad(double max_area, double sine_sq) : max_area_(max_area), sine_sq_(sine_sq) {}

        CGAL::Mesh_2::Face_badness operator()(const Quality& q) const {
            if (q.size() > 1) return CGAL::Mesh_2::IMPERATIVELY_BAD;
            if (q.sine() < sine_sq_) return CGAL::Mesh_2::BAD;
            return CGAL::Mesh_2::NOT_BAD;
        }

        CGAL::Mesh_2::Face_badness operator()(const FaceHandle& f, Quality& q) const {
            const auto& a = f->vertex(0)->point();
            const auto& b = f->vertex(1)->point();
            const auto& c = f->vertex(2)->point();
            const double ab = CGAL::squared_distance(a, b);
            const double bc = CGAL::squared_distance(b, c);
            const double ca = CGAL::squared_distance(c, a);
            const double twice_area = (b.x() - a.x()) * (c.y() - a.y()) - (b.y() - a.y()) * (c.x() - a.x());
            // The smallest angle faces the shortest edge: sin = 2 area / (product of the
            // two longer edges).
            const double longer_product = ab < bc ? (ab < ca ? bc * ca : ab * bc)
                                                  : (bc < ca ? ab * ca : ab * bc);
            q.second = std::fabs(twice_area) * 0.5 / max_area_;
            q.first = twice_area * twice_area / longer_product;
            return (*this)(q);
        }

    private:
        double max_area_;
        double sine_sq_;
    };

    Criteria(double max_area, double sine_sq) : max_area_(max_area), sine_sq_(sine_sq) {}
    Is_bad is_bad_object() const { return Is_bad(max_area_, sine_sq_); }

private:
    double max_area_;
    double sine_sq_;
};

using Mesher = CGAL::Delaunay_mesher_2<Cdt, Criteria>;

// Coordinates the triangulation accepts: squared lengths and cross products of the
// refinement constructions stay finite and normal.
std::optional<std::string_view> rejected(const Point& p) {
    for (double v : {p.x, p.y}) {
        if (std::isnan(v)) return "coordinate is not a number";
        const double m = std::fabs(v);
        if (m > 1e150) return "coordinate magnitude too large";
        if (m != 0.0 && m < DBL_MIN) return "coordinate magnitude too small";
    }
    return std::nullopt;
}

double ring_area(const Ring& r) {
    double s = 0.0;
    for (std::size_t i = 0, n = r.size(); i < n; ++i) {
        const Point& a = r[i];
        const Point& b = r[(i + 1) % n];
        s += a.x * b.y - b.x * a.y;
    }
    return std::fabs(s) * 0.5;
}

double net_area(std::span<const PolygonRings> polygons) {
    double total = 0.0;
    for (const PolygonRings& poly : polygons) {
        for (std::size_t i = 0; i < poly.size(); ++i)
            total += i == 0 ? ring_area(poly[i]) : -ring_area(poly[i]);
    }
    return total;
}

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

Status insert_ring(Cdt& cdt, const Ring& ring) {
    if (ring.size() < 2) return {};
    std::size_t n = ring.size();
    if (ring.front() == ring.back()) --n;  // closing duplicate
    if (n < 3 || !spans_area(ring)) return {};
    for (std::size_t i = 0; i < n; ++i)
        if (auto why = rejected(ring[i])) return error::degenerate_polygon("constraint ring: " + std::string(*why));

    VertexHandle first = cdt.insert(Cdt::Point(ring[0].x, ring[0].y));
    VertexHandle prev = first;
    for (std::size_t i = 1; i < n; ++i) {
        VertexHandle v = cdt.insert(Cdt::Point(ring[i].x, ring[i].y), prev->face());
        if (v != prev) cdt.insert_constraint(prev, v);
        prev = v;
    }
    if (prev != first) cdt.insert_constraint(prev, first);
    return {};
}

// Even-odd rule: a face is material when a path from it to the unbounded outside
// crosses an odd number of constraint edges. Holes are thus left out without seeds.
void mark_by_parity(Cdt& cdt) {
    for (auto f = cdt.all_faces_begin(); f != cdt.all_faces_end(); ++f) f->info().level = -1;
    std::vector<FaceHandle> current{cdt.infinite_face()}, next, crossed;
    cdt.infinite_face()->info().level = 0;
    int level = 0;
    while (!current.empty()) {
        // Flood the faces reachable without crossing a constraint.
        while (!current.empty()) {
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

// Lattice triangles of this share of max_area: about the mean element area that
// Delaunay refinement reaches, so the element count hardly depends on the route.
constexpr double kLatticeFill = 0.65;

// Points of an equilateral lattice (triangles of `cell_area`) inside the material
// faces, at least half a spacing away from every face edge so that they never crowd
// a ring. All faces share the rows, so neighbouring faces continue one lattice.
std::vector<Cdt::Point> lattice_points(const Cdt& cdt, double cell_area) {
    const double a = std::sqrt(cell_area * 4.0 / std::sqrt(3.0));
    const double h = a * std::sqrt(3.0) / 2.0;
    const double keep = 0.5 * a;
    std::vector<Cdt::Point> out;
    // Row and column numbers must stay exact integers; far from the origin at a fine
    // size, refinement alone does the work.
    double reach = 0.0;
    for (auto v = cdt.finite_vertices_begin(); v != cdt.finite_vertices_end(); ++v)
        reach = std::max({reach, std::fabs(v->point().x()), std::fabs(v->point().y())});
    if (!(reach / h < 1e15)) return out;
    for (auto f = cdt.finite_faces_begin(); f != cdt.finite_faces_end(); ++f) {
        if (!f->is_in_domain()) continue;
        double px[3], py[3];
        for (int i = 0; i < 3; ++i) {
            px[i] = f->vertex(i)->point().x();
            py[i] = f->vertex(i)->point().y();
        }
        const double ymin = std::min({py[0], py[1], py[2]}) + keep;
        const double ymax = std::max({py[0], py[1], py[2]}) - keep;
        if (ymin > ymax) continue;
        // Inward unit normals of the counter-clockwise edges: a point keeps its
        // distance when n . (p - a) >= keep for all three.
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
            // The x interval where all three half-planes hold.
            double lo = -INFINITY, hi = INFINITY;
            bool empty = false;
            for (int i = 0; i < 3; ++i) {
                const double rest = c[i] - ny[i] * y;  // need nx * x >= rest
                if (nx[i] > 0) {
                    lo = std::max(lo, rest / nx[i]);
                } else if (nx[i] < 0) {
                    hi = std::min(hi, rest / nx[i]);
                } else if (rest > 0) {
                    empty = true;
                }
            }
            if (empty || lo > hi) continue;
            const double shift = (row & 1) ? a / 2 : 0.0;
            for (long k = static_cast<long>(std::ceil((lo - shift) / a)); k * a + shift <= hi; ++k)
                out.emplace_back(k * a + shift, y);
        }
    }
    return out;
}

// Builds the elements from the kept faces, numbering nodes in order of first
// appearance: per face, its new corners, then its new midsides.
Mesh build_elements(Cdt& cdt, std::size_t n_kept) {
    Mesh mesh;
    mesh.elements.reserve(n_kept);
    mesh.nodes.reserve(2 * n_kept + cdt.number_of_vertices());
    std::uint64_t corners = 0;
    auto corner = [&](const VertexHandle& v) {
        std::uint64_t& node = v->info().node;
        if (node == kNone) {
            node = mesh.nodes.size();
            mesh.nodes.push_back({v->point().x(), v->point().y()});
            ++corners;
        }
        return node;
    };
    for (auto f = cdt.finite_faces_begin(); f != cdt.finite_faces_end(); ++f) {
        if (!f->is_in_domain()) continue;
        Tri6 e;
        for (int i = 0; i < 3; ++i) e[i] = corner(f->vertex(i));
        // Edge k runs from vertex k to vertex k+1 and lies opposite vertex k+2.
        for (int k = 0; k < 3; ++k) {
            const int opp = (k + 2) % 3;
            std::uint64_t& mid = f->info().mid[opp];
            if (mid == kNone) {
                const Point& a = mesh.nodes[e[k]];
                const Point& b = mesh.nodes[e[(k + 1) % 3]];
                mid = mesh.nodes.size();
                mesh.nodes.push_back({(a.x + b.x) * 0.5, (a.y + b.y) * 0.5});
                FaceHandle n = f->neighbor(opp);
                n->info().mid[n->index(f)] = mid;
            }
            e[3 + k] = mid;
        }
        mesh.elements.push_back(e);
    }
    mesh.regions.assign(mesh.elements.size(), 0);
    mesh.n_corner_nodes = corners;
    update_quality(mesh);
    return mesh;
}

Result<Mesh> generate(std::span<const PolygonRings> polygons, const MeshOptions& options,
                      std::span<const Point> seeds) {
    if (!(options.max_area > 0.0) || !std::isfinite(options.max_area))
        return error::unsupported(fmt::format("max_area must be positive and finite, got {}", options.max_area));

    const double s = std::sin(options.min_angle_deg * 0.017453292519943295);
    const double sine_sq = s > 0.0 ? s * s : 0.0;  // no shape refinement at 0

    Cdt cdt;
    for (const PolygonRings& poly : polygons)
        for (const Ring& ring : poly) VARNOK_CHECK(insert_ring(cdt, ring));
    for (const Point& p : seeds)
        if (!rejected(p)) cdt.insert(Cdt::Point(p.x, p.y));

    // Cap on added vertices: four per target element, never below the given floor.
    const double area = net_area(polygons);
    double r = area / options.max_area;
    if (!(r >= 0.0)) r = 0.0;
    const double scaled = r * 4.0;
    // The triangulation addresses its vertices with 32-bit indices: a cap beyond that
    // bounds nothing and the refinement would run until memory is exhausted.
    constexpr double kAddressable = 4294967295.0;
    if (scaled >= kAddressable)
        return error::mesh_not_converged(
            fmt::format("max_area is too small for a net area of {}: refinement would need more than {} "
                        "vertices; coarsen max_area",
                        area, static_cast<std::uint64_t>(kAddressable)));
    const std::uint64_t cap = std::max(static_cast<std::uint64_t>(scaled), options.max_added_vertices);

    std::size_t n_kept = 0;
    if (cdt.dimension() == 2) {
        mark_by_parity(cdt);
        const std::size_t start = cdt.number_of_vertices();
        // Fill the interior with well-shaped triangles first: refinement then only
        // works along the rings, which is several times faster than splitting the
        // coarse triangulation face by face.
        std::vector<Cdt::Point> fill = lattice_points(cdt, options.max_area * kLatticeFill);
        if (!fill.empty()) {
            cdt.insert(fill.begin(), fill.end());
            mark_by_parity(cdt);
        }
        Mesher mesher(cdt, Criteria(options.max_area, sine_sq));
        mesher.init(true);
        while (!mesher.is_refinement_done()) {
            if (cdt.number_of_vertices() - start >= cap)
                return error::mesh_not_converged(fmt::format(
                    "exceeded {} added vertices at max_area={}, min_angle={} deg; coarsen max_area "
                    "(acute input geometry can prevent convergence)",
                    cap, options.max_area, options.min_angle_deg));
            if (!mesher.step_by_step_refine_mesh()) break;
        }
        // Split constraint edges stay constrained, so parity on the refined
        // triangulation gives the same material as before.
        mark_by_parity(cdt);
        for (auto f = cdt.finite_faces_begin(); f != cdt.finite_faces_end(); ++f) n_kept += f->is_in_domain();
    }
    if (n_kept == 0) return error::empty_mesh("no interior triangles after refinement");
    return build_elements(cdt, n_kept);
}

}  // namespace

Result<Mesh> generate_with_seeds(std::span<const PolygonRings> polygons, const MeshOptions& options,
                                 std::span<const Point> seeds) {
    try {
        return generate(polygons, options, seeds);
    } catch (const std::bad_alloc&) {
        return error::mesh_not_converged(
            fmt::format("out of memory at max_area={}; coarsen max_area", options.max_area));
    }
}

}  // namespace varnok::mesh
