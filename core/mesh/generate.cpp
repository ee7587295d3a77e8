// Mesh generation over the constrained Delaunay triangulation with Delaunay
// refinement, for one region and for several regions of their own sizes. The only
// file that includes the triangulation library, so that the rest of the engine
// compiles quickly.
// The triangulation's own assertions stay on in release builds: a configuration the
// input cleaning misses then fails as an error instead of corrupting the triangulation.
// Its preconditions, which cost more and guard only its own calls, stay off.
#define CGAL_DEBUG
#define CGAL_NO_PRECONDITIONS
#define CGAL_NO_POSTCONDITIONS
#define CGAL_NO_WARNINGS
#include <CGAL/Constrained_Delaunay_triangulation_2.h>
#include <CGAL/Delaunay_mesh_face_base_2.h>
#include <CGAL/Delaunay_mesh_vertex_base_2.h>
#include <CGAL/Delaunay_mesher_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/property_map.h>
#include <CGAL/spatial_sort.h>
#include <CGAL/Spatial_sort_traits_adapter_2.h>
#include <CGAL/Triangulation_face_base_with_info_2.h>
#include <CGAL/Triangulation_vertex_base_with_info_2.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>


#include "core/cancel.hpp"
#include "core/composite/conform.hpp"
#include "core/fault.hpp"
#include "core/format.hpp"
#include "core/geometry/corners.hpp"
#include "core/geometry/tolerance.hpp"
#include "core/mesh/composite.hpp"
#include "core/mesh/mesh.hpp"
#include "core/memory.hpp"
#include "core/mesh/ring_position.hpp"
#include "core/parallel.hpp"

#include <tbb/task_group.h>

namespace varnok::mesh {
namespace {

// ---- the triangulation and the steps both meshers take ------------------------------

constexpr std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();

struct VertexInfo {
    std::uint64_t node = kNone;
};

struct FaceInfo {
    std::int64_t level = -1;                       // constraint crossings from the outside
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

// Ring points closer than this in the unit frame (about 1.5e-11 of the section's
// extent) merge: far above the rounding of the refinement's midpoints and
// circumcentres, far below any feature a section can mean.
constexpr double kResolution = 0x1p-36;
// Refinement never needs edges much shorter than the input's resolution, except in
// the cascade that an acute corner of the rings sets off under a high angle limit:
// there it stops here, still well above the rounding of its constructions.
constexpr double kFinest = kResolution / 64;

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
        Is_bad(double max_area, double sine_sq, std::atomic<bool>* too_fine)
            : max_area_(max_area), sine_sq_(sine_sq), too_fine_(too_fine) {}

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
            if (std::min({ab, bc, ca}) < kFinest * kFinest) {
                too_fine_->store(true, std::memory_order_relaxed);
                return CGAL::Mesh_2::NOT_BAD;
            }
            return (*this)(q);
        }

    private:
        double max_area_;
        double sine_sq_;
        std::atomic<bool>* too_fine_;
    };

    // `too_fine` is set once a face has an edge shorter than kFinest (by any thread).
    Criteria(double max_area, double sine_sq, std::atomic<bool>* too_fine)
        : max_area_(max_area), sine_sq_(sine_sq), too_fine_(too_fine) {}
    Is_bad is_bad_object() const { return Is_bad(max_area_, sine_sq_, too_fine_); }

private:
    double max_area_;
    double sine_sq_;
    std::atomic<bool>* too_fine_;
};

// Unsigned shoelace area of a ring, closed or open, about its first point: about the
// origin, a micrometre ring far from it is lost in the rounding of the products.
double ring_area(const Ring& ring) {
    if (ring.empty()) return 0.0;
    const Point& o = ring.front();
    double s = 0.0;
    for (std::size_t i = 0, n = ring.size(); i < n; ++i) {
        const Point& a = ring[i];
        const Point& b = ring[(i + 1) % n];
        s += (a.x - o.x) * (b.y - o.y) - (b.x - o.x) * (a.y - o.y);
    }
    return std::fabs(s) * 0.5;
}

// Exterior areas less hole areas, summed over the polygons.
double net_area(std::span<const PolygonRings> polygons) {
    double total = 0.0;
    for (const PolygonRings& poly : polygons) {
        for (std::size_t i = 0; i < poly.size(); ++i)
            total += i == 0 ? ring_area(poly[i]) : -ring_area(poly[i]);
    }
    return total;
}

// Lattice triangles of this share of the target size: about the mean element area
// that Delaunay refinement reaches, so the element count hardly depends on the fill.
constexpr double kLatticeFill = 0.65;

// Largest coordinate magnitude of the vertices, which bounds the lattice rows.
double reach(const Cdt& cdt) {
    double r = 0.0;
    for (auto v = cdt.finite_vertices_begin(); v != cdt.finite_vertices_end(); ++v)
        r = std::max({r, std::fabs(v->point().x()), std::fabs(v->point().y())});
    return r;
}

// Appends the points of an equilateral lattice (triangles of `cell_area`) inside
// face f, at least half a spacing away from every edge so that they never crowd a
// ring. Every face shares the rows, so neighbouring faces of one size continue one
// lattice. `extent` is the reach of the triangulation.
void lattice_in_face(const FaceHandle& f, double cell_area, double extent, std::vector<Cdt::Point>& out) {
    const double a = std::sqrt(cell_area * 4.0 / std::sqrt(3.0));
    const double h = a * std::sqrt(3.0) / 2.0;
    const double keep = 0.5 * a;
    // Row and column numbers must stay exact integers; far from the origin at a fine
    // size, refinement alone does the work.
    if (!(extent / h < 1e15)) return;
    double px[3], py[3];
    for (int i = 0; i < 3; ++i) {
        px[i] = f->vertex(i)->point().x();
        py[i] = f->vertex(i)->point().y();
    }
    const double ymin = std::min({py[0], py[1], py[2]}) + keep;
    const double ymax = std::max({py[0], py[1], py[2]}) - keep;
    if (ymin > ymax) return;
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
        cancel::poll();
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

// Inserts many free points in chunks, each spatially sorted as the triangulation's
// own range insertion sorts it and inserted in that order from no hint, polling for
// Ctrl-C as it goes: one insertion of millions of points would hold it up for
// seconds. The next chunk is sorted on the pool while this one goes in.
void insert_points(Cdt& cdt, const std::vector<Cdt::Point>& points) {
    constexpr std::size_t kChunk = std::size_t{1} << 16;
    auto sorted = [&](std::size_t at, std::vector<Cdt::Point>& out) {
        const auto first = points.begin() + static_cast<std::ptrdiff_t>(at);
        out.assign(first, first + static_cast<std::ptrdiff_t>(std::min(kChunk, points.size() - at)));
        CGAL::spatial_sort(out.begin(), out.end(), cdt.geom_traits());
    };
    std::vector<Cdt::Point> current, next;
    if (!points.empty()) sorted(0, current);
    tbb::this_task_arena::isolate([&] {
        tbb::task_group ahead;
        try {
            for (std::size_t at = 0; at < points.size(); at += kChunk) {
                cancel::poll();
                if (at + kChunk < points.size()) ahead.run([&, at] { sorted(at + kChunk, next); });
                FaceHandle hint;
                for (std::size_t i = 0; i < current.size(); ++i) {
                    if ((i & 4095) == 0) cancel::poll();
                    hint = cdt.insert(current[i], hint)->face();
                }
                ahead.wait();
                std::swap(current, next);
            }
        } catch (...) {
            ahead.cancel();
            ahead.wait();
            throw;
        }
    });
}

// The triangulation addresses its vertices with 32-bit indices: a cap beyond that
// bounds nothing and the refinement would run until memory is exhausted.
constexpr double kAddressable = 4294967295.0;

// What a mesh of about r elements of the target size (r = area / max_area) asks, four
// vertices per element: too many vertices to number, or more memory than a whole
// analysis of it (not only its meshing) may take.
enum class Budget { Fits, Unnumbered, TooLarge };

Budget budget(double r) {
    if (!(4.0 * r < kAddressable)) return Budget::Unnumbered;
    if (!memory::fits(memory::analysis_bytes(r))) return Budget::TooLarge;
    return Budget::Fits;
}

enum class Refined { Done, Capped, TooFine };

// Whether two constrained edges at one vertex may meet at an angle the refinement
// treats as small (under 60 degrees): any pair of neighbours in angular order under
// 64 degrees counts, well clear of the rounding of the library's own test.
bool may_form_clusters(std::span<const Cdt::Edge> constrained) {
    std::vector<std::pair<const void*, double>> ends;
    ends.reserve(2 * constrained.size());
    for (const Cdt::Edge& e : constrained) {
        const VertexHandle a = e.first->vertex(Cdt::cw(e.second)), b = e.first->vertex(Cdt::ccw(e.second));
        const double dx = b->point().x() - a->point().x(), dy = b->point().y() - a->point().y();
        ends.emplace_back(&*a, std::atan2(dy, dx));
        ends.emplace_back(&*b, std::atan2(-dy, -dx));
    }
    std::sort(ends.begin(), ends.end());
    constexpr double kWide = 64.0 * 0.017453292519943295;
    for (std::size_t i = 0; i < ends.size();) {
        std::size_t j = i;
        while (j < ends.size() && ends[j].first == ends[i].first) ++j;
        if (j - i >= 2) {
            for (std::size_t k = i; k + 1 < j; ++k)
                if (ends[k + 1].second - ends[k].second < kWide) return true;
            if (ends[i].second + 2.0 * std::numbers::pi - ends[j - 1].second < kWide) return true;
        }
        i = j;
    }
    return false;
}

// Faces around a vertex the refinement inserted: made or reshaped by it, so their
// level (see mark_by_parity) no longer holds.
void unlevel(const Cdt& cdt, const VertexHandle& v) {
    auto f = cdt.incident_faces(v), first = f;
    do f->info().level = -1;
    while (++f != first);
}

// The library's Delaunay mesher, assembled from its levels so that its first scans
// run in one sweep over the faces and on the pool, in the order the library's own
// scans take them (so the refinement is the same step by step): the constrained
// edges in edge-iterator order, and the badness of the faces in the domain. Its
// clusters of small angles are only looked for where two constrained edges may form
// one. The faces around each vertex it inserts lose their level.
class Mesher {
    using Gabriel = CGAL::Mesh_2::Is_locally_conforming_Gabriel<Cdt>;
    using Clusters = CGAL::Mesh_2::Clusters<Cdt>;

    class EdgesBase : public CGAL::Mesh_2::Refine_edges_base_with_clusters<Cdt, Gabriel> {
        using Super = CGAL::Mesh_2::Refine_edges_base_with_clusters<Cdt, Gabriel>;

    public:
        EdgesBase(Cdt& cdt, Clusters& clusters) : Super(cdt, clusters) {}
        void after_insertion_impl(const VertexHandle& v) {
            Super::after_insertion_impl(v);
            unlevel(this->tr, v);
        }
        std::span<const Cdt::Edge> constrained;
        void scan_triangulation_impl() {
            this->clear();
            for (const Cdt::Edge& e : constrained)
                if (!this->is_locally_conform(this->tr, e.first, e.second)) this->add_constrained_edge_to_be_conformed(e);
        }
    };
    using Edges = CGAL::Mesh_2::Refine_edges_with_clusters<Cdt, Gabriel, EdgesBase>;

    class FacesBase : public CGAL::Mesh_2::Refine_faces_base<Cdt, Criteria, Edges> {
        using Super = CGAL::Mesh_2::Refine_faces_base<Cdt, Criteria, Edges>;

    public:
        FacesBase(Cdt& cdt, Criteria& criteria, Edges& edges) : Super(cdt, criteria, edges) {}
        void after_insertion_impl(const VertexHandle& v) {
            Super::after_insertion_impl(v);
            unlevel(this->triangulation_ref_impl(), v);
        }
        std::span<const FaceHandle> domain;
        void scan_triangulation_impl() {
            this->bad_faces.clear();
            constexpr std::size_t kChunk = 8192;
            const std::size_t n = domain.size(), chunks = (n + kChunk - 1) / kChunk;
            std::vector<std::vector<std::pair<std::size_t, Criteria::Quality>>> bad(chunks);
            parallel::for_each(chunks, [&](std::size_t c) {
                for (std::size_t i = c * kChunk, end = std::min(n, i + kChunk); i < end; ++i) {
                    Criteria::Quality q;
                    if (this->is_bad(domain[i], q) != CGAL::Mesh_2::NOT_BAD) bad[c].emplace_back(i, q);
                }
            }, 1);
            for (const auto& part : bad)
                for (const auto& [i, q] : part) this->bad_faces.insert(domain[i], q);
        }
    };
    using Faces = CGAL::Mesh_2::Refine_faces<Cdt, Criteria, Edges, FacesBase>;

public:
    Mesher(Cdt& cdt, const Criteria& criteria)
        : cdt_(cdt),
          criteria_(criteria),
          clusters_(cdt),
          edges_(cdt, clusters_, null_level_),
          faces_(cdt, criteria_, edges_),
          visitor_(faces_, edges_, null_visitor_) {}

    // Faces not in the domain that the outside reaches without crossing a
    // constraint are left out, as the library's mesher does.
    void init() {
        CGAL::Delaunay_mesher_2<Cdt, Criteria>::propagate_marks(cdt_.infinite_face(), false);
        std::vector<Cdt::Edge> constrained;
        std::vector<FaceHandle> domain;
        domain.reserve(cdt_.number_of_faces());
        std::size_t seen = 0;
        for (auto f = cdt_.all_faces_begin(); f != cdt_.all_faces_end(); ++f) {
            if ((++seen & 65535) == 0) cancel::poll();
            const FaceHandle h = f;
            const bool constraint = f->is_constrained(0) || f->is_constrained(1) || f->is_constrained(2);
            if (!constraint && !f->is_in_domain()) continue;
            const bool infinite = cdt_.is_infinite(h);
            if (f->is_in_domain() && !infinite) domain.push_back(h);
            if (!constraint) continue;
            // An edge belongs to the face of the lower address, as the edge iterator has it.
            for (int i = 0; i < 3; ++i)
                if (f->is_constrained(i) && h < f->neighbor(i) && !cdt_.is_infinite(h, i)) constrained.emplace_back(h, i);
        }
        if (may_form_clusters(constrained)) clusters_.create_clusters();
        edges_.constrained = constrained;
        edges_.scan_triangulation();
        faces_.domain = domain;
        faces_.scan_triangulation();
        edges_.constrained = {};
        faces_.domain = {};
    }
    bool done() { return faces_.is_algorithm_done(); }
    bool step() { return faces_.try_to_insert_one_point(visitor_); }

private:
    Cdt& cdt_;
    Criteria criteria_;
    CGAL::Null_mesher_level null_level_;
    CGAL::Null_mesh_visitor null_visitor_;
    Clusters clusters_;
    Edges edges_;
    Faces faces_;
    CGAL::Mesh_2::Refine_edges_visitor_from_faces<Faces> visitor_;
};

Refined refine(Cdt& cdt, double max_area, double sine_sq, std::uint64_t cap, std::size_t start) {
    std::atomic<bool> too_fine = false;
    Mesher mesher(cdt, Criteria(max_area, sine_sq, &too_fine));
    mesher.init();
    // A step that adds no vertex must not go on for ever: steps are counted too.
    const std::uint64_t steps = 8 * cap + 1024;
    for (std::uint64_t step = 0; !mesher.done(); ++step) {
        cancel::poll();
        if (too_fine) return Refined::TooFine;
        if (cdt.number_of_vertices() - start >= cap || step >= steps) return Refined::Capped;
        if (!mesher.step()) break;
    }
    return too_fine ? Refined::TooFine : Refined::Done;
}

// Refinement grades from the ring edges to the target size: besides four vertices per
// target element it may add this many per ring point (a circle of 10^5 points grades
// with about 3 per point at any coarser size).
constexpr std::uint64_t kPerRingPoint = 16;

std::size_t count_points(std::span<const PolygonRings> polygons) {
    std::size_t n = 0;
    for (const PolygonRings& poly : polygons)
        for (const Ring& ring : poly) n += ring.size();
    return n;
}

// The message of a refinement that hit its cap, which is set high enough for the
// target size and the grading from the rings: it is the angle limit that cannot be met.
std::string capped(const std::string& what, const char* size_name) {
    return what + fmt::format("; the angle limit cannot be met: lower min_angle, or widen the outline's acute "
                              "corners and narrow gaps (a coarser {} does not help)",
                              size_name);
}

// Refinement that ran into kFinest, in the words of both meshers.
std::string cascade(const char* size_name, double max_area, double min_angle_deg) {
    return fmt::format(
        "refinement at {}={}, min_angle={} deg reached edges of 2e-13 of the section's extent at an "
        "acute corner of the outline; lower min_angle or widen the corner",
        size_name, max_area, min_angle_deg);
}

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

// Two ring edges facing each other across a narrow gap make the refinement split
// both until their pieces are about as short as the gap: some vertex per gap width
// along the gap. Across a void gap it then grades the material on both sides from
// there, which takes some five at a 30 degree limit. `material` and `voids` sum the
// gap's length over its width for every pair of constrained edges that face each
// other within twice the gap (each pair once, seen from either), by the side of the
// face between them; `width`, `length` and `at` are those of the largest share.
struct NarrowGaps {
    double material = 0.0, voids = 0.0;
    double width = 0.0, length = 0.0;
    Point at;
};

// The part of the constrained edge v -> u that runs beside the edge a -> b (its
// projection inside it, its distance from the line between 0 and twice v's, on v's
// side) as its length and v's distance.
std::pair<double, double> beside(const Cdt::Point& a, const Cdt::Point& b, const Cdt::Point& v, const Cdt::Point& u) {
    const double ex = b.x() - a.x(), ey = b.y() - a.y();
    const double len2 = ex * ex + ey * ey;
    if (!(len2 > 0.0)) return {0.0, 0.0};
    const double len = std::sqrt(len2);
    auto along = [&](const Cdt::Point& p) { return ((p.x() - a.x()) * ex + (p.y() - a.y()) * ey) / len2; };
    auto off = [&](const Cdt::Point& p) { return (ex * (p.y() - a.y()) - ey * (p.x() - a.x())) / len; };
    const double sv = along(v), su = along(u);
    double hv = off(v), hu = off(u);
    if (!(sv > 0.0 && sv < 1.0) || hv == 0.0) return {0.0, 0.0};
    if (hv < 0.0) hv = -hv, hu = -hu;
    // t along v -> u where c0 + t c1 lies in [lo, hi].
    double t0 = 0.0, t1 = 1.0;
    auto keep = [&](double c0, double c1, double lo, double hi) {
        if (c1 == 0.0) {
            if (c0 < lo || c0 > hi) t1 = -1.0;
            return;
        }
        double p = (lo - c0) / c1, q = (hi - c0) / c1;
        if (p > q) std::swap(p, q);
        t0 = std::max(t0, p);
        t1 = std::min(t1, q);
    };
    keep(sv, su - sv, 0.0, 1.0);
    keep(hv, hu - hv, 0.0, 2.0 * hv);
    if (!(t1 > t0)) return {0.0, 0.0};
    return {(t1 - t0) * std::sqrt(CGAL::squared_distance(v, u)), hv};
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
    double largest = 0.0;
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
                const auto [length, width] = beside(a->point(), b->point(), v->point(), u->point());
                if (!(length > 0.0)) continue;
                const auto [ab0, ab1] = ordered(&*a, &*b);
                const auto [vu0, vu1] = ordered(&*v, &*u);
                const Key key = ab0 < vu0 || (ab0 == vu0 && ab1 < vu1) ? Key{ab0, ab1, vu0, vu1} : Key{vu0, vu1, ab0, ab1};
                if (!seen.insert(key).second) continue;
                const double share = length / width;
                (f->is_in_domain() ? gaps.material : gaps.voids) += share;
                if (share > largest) {
                    largest = share;
                    gaps.width = width;
                    gaps.length = length;
                    gaps.at = {v->point().x(), v->point().y()};
                }
            } while (++e != first);
        }
    }
    return gaps;
}

// Refinement across narrow void gaps adds at least this many vertices per unit of
// NarrowGaps::voids at an angle limit (about five were measured), one without.
constexpr double kGapVertices = 3.0;

// ---- normalised coordinates ----------------------------------------------------------


// Whether v lies nearer than the resolution to the line through a and b (anywhere
// when a and b coincide).
bool flat_corner(const Point& a, const Point& v, const Point& b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double cross = dx * (v.y - a.y) - dy * (v.x - a.x);
    return cross * cross <= kResolution * kResolution * (dx * dx + dy * dy);
}

// Area at most the resolution times the perimeter: thinner on average than it.
bool thinner_than_resolution(const Ring& r) {
    if (r.size() < 3) return true;
    double twice = 0.0, perimeter = 0.0;
    for (std::size_t i = 0, n = r.size(); i < n; ++i) {
        const Point& a = r[i];
        const Point& b = r[(i + 1) % n];
        twice += (a.x - r[0].x) * (b.y - r[0].y) - (b.x - r[0].x) * (a.y - r[0].y);
        perimeter += std::hypot(b.x - a.x, b.y - a.y);
    }
    return std::fabs(twice) * 0.5 <= kResolution * perimeter;
}

// Meshing runs on the rings moved to their box's lower corner and scaled by a power
// of two to about unit size: the exact predicates of the triangulation then never
// meet magnitudes that make them crawl (a square of side 1e110 never finished), and
// a section and its copy moved exactly (by a multiple of a power of two that its
// coordinates share) give the same triangulation. Ring vertices come back as given;
// other nodes are scaled back exactly and moved.
class Frame {
public:
    // The frame of the box [x0, x1] x [y0, y1] that holds `count` ring points.
    Frame(double x0, double y0, double x1, double y1, std::size_t count)
        : x0_(origin(x0, y0, x1, y1) ? x0 : 0.0),
          y0_(origin(x0, y0, x1, y1) ? y0 : 0.0),
          k_(origin(x0, y0, x1, y1) ? exponent(std::max(x1 - x0, y1 - y0)) : 0),
          pool_(in({x0, y0}).x, in({x0, y0}).y, in({x1, y1}).x, in({x1, y1}).y, kResolution, count) {}

    Point in(const Point& p) const { return {std::ldexp(p.x - x0_, -k_), std::ldexp(p.y - y0_, -k_)}; }
    Point out(const Point& p) const { return {std::ldexp(p.x, k_) + x0_, std::ldexp(p.y, k_) + y0_}; }
    // An area into the frame, kept finite for extreme scales.
    double area_in(double a) const {
        return std::isnan(a) ? a : std::min(std::ldexp(a, -2 * k_), std::numeric_limits<double>::max());
    }
    double length_in(double d) const { return std::ldexp(d, -k_); }
    double length_out(double d) const { return std::ldexp(d, k_); }
    double area_out(double a) const { return std::ldexp(a, 2 * k_); }

    // The rings in the frame, cleaned: points closer than the resolution merge (into
    // the first of them, across rings too), flat corners and spikes go, and so do rings
    // left with fewer than three corners or thinner than the resolution; a dropped
    // exterior takes its holes along. Features below it had the refinement split
    // edges at midpoints that round off their segments, outside the faces beside
    // them. Each ring vertex remembers the point it came from.
    PolygonRings rings_in(const PolygonRings& poly) {
        const auto sorted = static_cast<std::ptrdiff_t>(xs_.size());
        PolygonRings out = cleaned(poly);
        std::sort(xs_.begin() + sorted, xs_.end());
        std::inplace_merge(xs_.begin(), xs_.begin() + sorted, xs_.end());
        return out;
    }

    // Once every ring is in: each ring point nearer than the resolution to another
    // ring edge's interior becomes a corner of that edge too, so that edges the
    // cleaning laid on top of each other share their ends (see insert_boundary).
    void conform(std::vector<PolygonRings>& polygons) const {
        for (PolygonRings& poly : polygons)
            for (Ring& ring : poly) {
                cancel::poll();
                ring = pool_.inject_collinear(ring);
            }
    }

    // A node of the triangulation back in the section's frame. Safe to call from
    // several threads at once.
    Point back(double x, double y) const {
        // Most nodes are not ring points: a sorted search of the x coordinates
        // turns them away more cheaply than the hash.
        if (!std::binary_search(xs_.begin(), xs_.end(), x + 0.0)) return out({x, y});
        auto it = originals_.find(key({x, y}));
        return it != originals_.end() ? it->second : out({x, y});
    }

private:
    PolygonRings cleaned(const PolygonRings& poly) {
        PolygonRings out;
        out.reserve(poly.size());
        for (std::size_t k = 0; k < poly.size(); ++k) {
            Ring moved;
            moved.reserve(poly[k].size());
            for (const Point& p : poly[k]) {
                moved.push_back(in(p));
                const Key at = key(moved.back());
                if (originals_.try_emplace(at, p).second) xs_.push_back(at.x);
            }
            Ring r = geometry::without_flat_corners(pool_.snap_ring(moved), flat_corner);
            if (thinner_than_resolution(r)) {
                if (k == 0) return {};
                continue;
            }
            out.push_back(std::move(r));
        }
        return out;
    }

    static bool origin(double x0, double y0, double x1, double y1) {
        const double extent = std::max(x1 - x0, y1 - y0);
        return extent > 0.0 && std::isfinite(extent) && std::isfinite(x0) && std::isfinite(y0);
    }
    static int exponent(double extent) {
        int k = 0;
        std::frexp(extent, &k);
        return k;
    }

    struct Key {
        double x, y;
        bool operator==(const Key& o) const { return x == o.x && y == o.y; }
    };
    struct Hash {
        std::size_t operator()(const Key& k) const noexcept {
            return std::hash<double>()(k.x) * 0x9E3779B97F4A7C15ull ^ std::hash<double>()(k.y);
        }
    };
    static Key key(const Point& p) { return {p.x + 0.0, p.y + 0.0}; }  // -0 as +0

    double x0_ = 0.0, y0_ = 0.0;
    int k_ = 0;
    composite::GridRegistry pool_;
    std::unordered_map<Key, Point, Hash> originals_;
    std::vector<double> xs_;  // the keys' x coordinates, sorted
};

// The frame of the rings' bounding box.
Frame frame_of(std::span<const PolygonRings> polygons) {
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    std::size_t count = 0;
    for (const PolygonRings& poly : polygons)
        for (const Ring& ring : poly) {
            count += ring.size();
            for (const Point& p : ring) {
                x0 = std::min(x0, p.x);
                y0 = std::min(y0, p.y);
                x1 = std::max(x1, p.x);
                y1 = std::max(y1, p.y);
            }
        }
    return Frame(x0, y0, x1, y1, count);
}

// The 6-node elements of `faces` (regions[k] for faces[k]), numbering nodes in
// order of first appearance: per face, its new corners, then its new midsides.
// Uses the node and midside slots of a triangulation that has not numbered before,
// and the faces' level slots (free once the material is marked).
// Runs on the pool in four sweeps over fixed chunks of faces, so the numbering is
// the sequential one at any thread count: each vertex learns the first face that
// uses it; each face counts the corners and edges it is first to meet; the counts'
// running sum numbers the new nodes; each element then reads its numbers.
Mesh tri6_mesh(std::span<const FaceHandle> faces, memory::Vector<std::uint64_t> regions, const Frame& frame) {
    const std::size_t n = faces.size();
    constexpr std::size_t kChunk = 4096;
    const std::size_t chunks = (n + kChunk - 1) / kChunk;
    auto each_face = [&](auto&& body) {
        parallel::for_each(chunks, [&](std::size_t c) {
            for (std::size_t i = c * kChunk, end = std::min(n, i + kChunk); i < end; ++i) body(i);
        }, 1);
    };
    each_face([&](std::size_t i) {
        faces[i]->info().level = static_cast<std::int64_t>(i);
        for (int j = 0; j < 3; ++j) {
            std::atomic_ref<std::uint64_t> first(faces[i]->vertex(j)->info().node);
            std::uint64_t seen = first.load(std::memory_order_relaxed);
            while (i < seen && !first.compare_exchange_weak(seen, i, std::memory_order_relaxed)) {
            }
        }
    });
    // Bit j: corner j is new here; bit 3 + j: the edge opposite corner j is.
    std::vector<std::uint8_t> fresh(n);
    std::vector<std::uint64_t> counts(chunks + 1, 0);
    parallel::for_each(chunks, [&](std::size_t c) {
        std::uint64_t count = 0;
        for (std::size_t i = c * kChunk, end = std::min(n, i + kChunk); i < end; ++i) {
            const FaceHandle& f = faces[i];
            std::uint8_t bits = 0;
            for (int j = 0; j < 3; ++j) {
                if (f->vertex(j)->info().node == i) bits |= 1 << j;
                const FaceHandle g = f->neighbor(j);
                const std::int64_t l = g->info().level;
                const bool earlier = l >= 0 && static_cast<std::size_t>(l) < i && faces[l] == g;
                if (!earlier) bits |= 8 << j;
            }
            fresh[i] = bits;
            count += std::popcount(bits);
        }
        counts[c + 1] = count;
    }, 1);
    for (std::size_t c = 0; c < chunks; ++c) counts[c + 1] += counts[c];

    Mesh mesh;
    mesh.nodes.resize(counts[chunks]);
    mesh.elements.resize(n);
    std::vector<std::uint64_t> corners_in(chunks, 0);
    parallel::for_each(chunks, [&](std::size_t c) {
        std::uint64_t next = counts[c];
        for (std::size_t i = c * kChunk, end = std::min(n, i + kChunk); i < end; ++i) {
            const FaceHandle& f = faces[i];
            const std::uint8_t bits = fresh[i];
            for (int j = 0; j < 3; ++j) {
                if (!(bits & (1 << j))) continue;
                const VertexHandle v = f->vertex(j);
                mesh.nodes[next] = frame.back(v->point().x(), v->point().y());
                v->info().node = next++;
                ++corners_in[c];
            }
            // Edge k runs from vertex k to vertex k+1 and lies opposite vertex k+2.
            for (int k = 0; k < 3; ++k) {
                const int opp = (k + 2) % 3;
                if (bits & (8 << opp)) f->info().mid[opp] = next++;
            }
        }
    }, 1);
    each_face([&](std::size_t i) {
        const FaceHandle& f = faces[i];
        const std::uint8_t bits = fresh[i];
        Tri6& e = mesh.elements[i];
        for (int j = 0; j < 3; ++j) e[j] = f->vertex(j)->info().node;
        for (int k = 0; k < 3; ++k) {
            const int opp = (k + 2) % 3;
            if (bits & (8 << opp)) {
                const std::uint64_t mid = f->info().mid[opp];
                const Point& a = mesh.nodes[e[k]];
                const Point& b = mesh.nodes[e[(k + 1) % 3]];
                mesh.nodes[mid] = {(a.x + b.x) * 0.5, (a.y + b.y) * 0.5};
                e[3 + k] = mid;
            } else {
                const FaceHandle g = f->neighbor(opp);
                e[3 + k] = g->info().mid[g->index(f)];
            }
        }
    });
    mesh.regions = std::move(regions);
    for (std::uint64_t c : corners_in) mesh.n_corner_nodes += c;
    split_pinches(mesh);
    update_quality(mesh);
    return mesh;
}

// ---- one region: material by the even-odd rule --------------------------------------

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

// The given rings' net area, the sum of their own areas and their total length, in
// the frame.
struct RingMeasure {
    double area = 0.0, gross = 0.0, length = 0.0;
};

RingMeasure measure_in(std::span<const PolygonRings> polygons, const Frame& frame) {
    RingMeasure m;
    for (const PolygonRings& poly : polygons)
        for (std::size_t k = 0; k < poly.size(); ++k) {
            Ring moved;
            moved.reserve(poly[k].size());
            for (const Point& p : poly[k]) moved.push_back(frame.in(p));
            const double a = ring_area(moved);
            m.area += k == 0 ? a : -a;
            m.gross += a;
            for (std::size_t i = 0, n = moved.size(); i < n; ++i)
                m.length += std::hypot(moved[(i + 1) % n].x - moved[i].x, moved[(i + 1) % n].y - moved[i].y);
        }
    return m;
}

// The meshed area must be the rings' own, up to what the cleaning may move (points
// by the resolution, so at most about the resolution times the rings' length) and
// rounding: anything more means the cleaning changed which side of a ring is
// material, and every result on the mesh would be wrong.
Status check_covered(std::span<const FaceHandle> faces, std::span<const PolygonRings> polygons,
                     const Frame& frame, double resolution = kResolution) {
    double meshed = 0.0;
    for (const FaceHandle& f : faces) meshed += face_area(f);
    const RingMeasure given = measure_in(polygons, frame);
    const double slack = 4.0 * resolution * given.length + 1e-12 * (given.gross + meshed);
    if (std::fabs(meshed - given.area) <= slack) return {};
    return error::degenerate_polygon(fmt::format(
        "mesh generation: the mesh covers an area of {} but the outline encloses {}: rings lie closer together "
        "than the mesher resolves in a way its cleaning cannot keep; move the hole or part clear of its "
        "neighbour, or let it touch",
        frame.area_out(meshed), frame.area_out(given.area)));
}

// Refuses, before any refinement, a triangulation whose narrow gaps alone would take
// more than `cap` vertices: the refinement would run into the cap only after seconds.
Status check_gaps(const NarrowGaps& gaps, double sine_sq, std::uint64_t cap, const Frame& frame,
                  std::string_view what) {
    const double need = gaps.material + gaps.voids * (sine_sq > 0.0 ? kGapVertices : 1.0);
    if (!(need > static_cast<double>(cap))) return {};
    const Point at = frame.back(gaps.at.x, gaps.at.y);
    // Three digits: the frame's shift rounds the width in its last ones.
    auto shown = [](double d) {
        if (!(d > 0.0) || !std::isfinite(d)) return d;
        const double scale = std::pow(10.0, 2.0 - std::floor(std::log10(d)));
        return std::round(d * scale) / scale;
    };
    return error::mesh_not_converged(fmt::format(
        "{}rings come within {} of each other along {} from ({}, {}): meshing that gap needs some {} vertices, "
        "more than the {} allowed; widen the gap, or close it",
        what, shown(frame.length_out(gaps.width)), shown(frame.length_out(gaps.length)), at.x, at.y,
        static_cast<std::uint64_t>(need), cap));
}

Result<Mesh> generate(std::span<const PolygonRings> polygons, const MeshOptions& options,
                      std::span<const Point> seeds) {
    if (!(options.max_area > 0.0) || !std::isfinite(options.max_area))
        return error::unsupported(
            fmt::format("{} must be positive and finite, got {}", options.size_name, options.max_area));

    const double s = std::sin(options.min_angle_deg * 0.017453292519943295);
    const double sine_sq = s > 0.0 ? s * s : 0.0;  // no shape refinement at 0

    // Coordinates are checked as given, then meshed in the normalised frame.
    for (const PolygonRings& poly : polygons)
        for (const Ring& ring : poly) VARNOK_CHECK(check_ring(ring));
    Frame frame = frame_of(polygons);
    const double max_area = frame.area_in(options.max_area);
    std::vector<PolygonRings> framed;
    framed.reserve(polygons.size());
    for (const PolygonRings& poly : polygons) framed.push_back(frame.rings_in(poly));
    frame.conform(framed);
    Cdt cdt;
    insert_boundary(cdt, framed);
    for (const Point& p : seeds)
        if (!rejected(p)) {
            const Point q = frame.in(p);
            cdt.insert(Cdt::Point(q.x, q.y));
        }
    close_gaps(cdt, kResolution);

    // Cap on added vertices: four per target element, never below the given floor.
    // The area is summed in the frame, free of the cancellation far from the origin.
    const double area = frame.area_out(net_area(framed));
    double r = area / options.max_area;
    if (!(r >= 0.0)) r = 0.0;
    const double scaled = r * 4.0;
    const Budget asked = budget(r);
    if (asked == Budget::Unnumbered)
        return error::mesh_not_converged(
            fmt::format("{} is too small for a net area of {}: refinement would need more than {} "
                        "vertices; coarsen {}",
                        options.size_name, area, static_cast<std::uint64_t>(kAddressable), options.size_name));
    if (asked == Budget::TooLarge)
        return error::mesh_not_converged(
            fmt::format("{} is too small for a net area of {}: the mesh would need more memory than "
                        "{}; coarsen {}",
                        options.size_name, area, memory::what_bounds_memory(), options.size_name));
    const std::size_t ring_points = count_points(framed);
    const std::uint64_t cap = std::max(static_cast<std::uint64_t>(scaled) + kPerRingPoint * ring_points,
                                       options.max_added_vertices);

    std::vector<FaceHandle> kept;
    if (cdt.dimension() == 2 && !options.refine) {
        mark_by_parity(cdt);
        for (auto f = cdt.finite_faces_begin(); f != cdt.finite_faces_end(); ++f)
            if (f->is_in_domain()) kept.push_back(f);
    } else if (cdt.dimension() == 2) {
        mark_by_parity(cdt);
        VARNOK_CHECK(check_gaps(narrow_gaps(cdt), sine_sq, cap, frame, ""));
        const std::size_t start = cdt.number_of_vertices();
        // Fill the interior with well-shaped triangles first: refinement then only
        // works along the rings, which is several times faster than splitting the
        // coarse triangulation face by face.
        std::vector<Cdt::Point> fill;
        const double far = reach(cdt);
        for (auto f = cdt.finite_faces_begin(); f != cdt.finite_faces_end(); ++f)
            if (f->is_in_domain()) lattice_in_face(f, max_area * kLatticeFill, far, fill);
        if (!fill.empty()) {
            insert_points(cdt, fill);
            mark_fill(cdt);
        }
        const Refined refined = refine(cdt, max_area, sine_sq, cap, start);
        if (refined == Refined::TooFine)
            return error::mesh_not_converged(cascade(options.size_name, options.max_area, options.min_angle_deg));
        if (refined == Refined::Capped)
            return error::mesh_not_converged(
                capped(fmt::format("exceeded {} added vertices at {}={}, min_angle={} deg", cap, options.size_name,
                                   options.max_area, options.min_angle_deg),
                       options.size_name));
        // Split constraint edges stay constrained, so parity on the refined
        // triangulation gives the same material as before.
        kept = relevel(cdt);
    }
    if (kept.empty()) return error::empty_mesh("no interior triangles after refinement");
    VARNOK_CHECK(check_covered(kept, polygons, frame));
    return tri6_mesh(kept, memory::Vector<std::uint64_t>(kept.size(), 0), frame);
}

// ---- several regions, each with its own size ----------------------------------------

// Unlike `rejected`, also refuses magnitudes under 1e-150 (whose squares stay normal).
std::string insertion_failure(const Point& p) { return std::string(point_failure(p, 1e-150).value_or("")); }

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
// Each face's centroid is tested: banded rings look at the edges near it only.
struct LocatedPolygon {
    BandedRing exterior;
    std::vector<BandedRing> holes;
    Box box;
};

// First region (in order) with a polygon holding c strictly inside its exterior and
// strictly outside each hole; regions.size() when none does.
std::size_t region_of(const std::vector<std::vector<LocatedPolygon>>& located, double x, double y) {
    for (std::size_t r = 0; r < located.size(); ++r) {
        for (const LocatedPolygon& poly : located[r]) {
            if (!poly.box.holds(x, y) || poly.exterior.position(x, y) != 1) continue;
            bool clear = true;
            for (const BandedRing& h : poly.holes) {
                if (h.position(x, y) != -1) {
                    clear = false;
                    break;
                }
            }
            if (clear) return r;
        }
    }
    return located.size();
}

Point centroid(const FaceHandle& f) {
    const auto& a = f->vertex(0)->point();
    const auto& b = f->vertex(1)->point();
    const auto& c = f->vertex(2)->point();
    return {(a.x() + b.x() + c.x()) / 3.0, (a.y() + b.y() + c.y()) / 3.0};
}

// Whether the face's height is under the resolution times its longest edge: ring
// points in line to within rounding, whose centroid no ring test can place (it may lie
// a rounding inside a ring that the face lies outside), and whose circumcentre the
// refinement cannot construct (it came out infinite).
bool flat_face(const FaceHandle& f) {
    const auto& a = f->vertex(0)->point();
    const auto& b = f->vertex(1)->point();
    const auto& c = f->vertex(2)->point();
    const double longest = std::max({CGAL::squared_distance(a, b), CGAL::squared_distance(b, c),
                                     CGAL::squared_distance(c, a)});
    const double twice = 2.0 * face_area(f);  // the height times the longest edge
    return twice * twice <= kResolution * kResolution * longest * longest;
}

// The region holding the face's centroid, located.size() when none or when the face
// is flat (it then bounds no material).
std::size_t region_of(const std::vector<std::vector<LocatedPolygon>>& located, const FaceHandle& f) {
    if (flat_face(f)) return located.size();
    const Point c = centroid(f);
    return region_of(located, c.x, c.y);
}

// Marks the faces whose centroid lies in a region; returns their total area.
double mark_domain(Cdt& cdt, const std::vector<std::vector<LocatedPolygon>>& located) {
    double area = 0.0;
    for (auto f = cdt.finite_faces_begin(); f != cdt.finite_faces_end(); ++f) {
        cancel::poll();
        const bool inside = region_of(located, f) < located.size();
        f->set_in_domain(inside);
        if (inside) area += face_area(f);
    }
    return area;
}

// Points of an equilateral lattice inside each marked face, with triangles of
// kLatticeFill times the size of the face's region (the coarsest size where a
// region's is not a number). Finer regions thus start near their own size and need
// few seeds.
std::vector<Cdt::Point> lattice_points(const Cdt& cdt, const std::vector<std::vector<LocatedPolygon>>& located,
                                       std::span<const double> max_areas, double coarsest) {
    std::vector<Cdt::Point> out;
    const double far = reach(cdt);
    for (auto f = cdt.finite_faces_begin(); f != cdt.finite_faces_end(); ++f) {
        if (!f->is_in_domain()) continue;
        const std::size_t r = region_of(located, f);
        if (r == located.size()) continue;
        const double size = std::isnan(max_areas[r]) ? coarsest : max_areas[r];
        lattice_in_face(f, size * kLatticeFill, far, out);
    }
    return out;
}

std::uint64_t vertex_cap(double r, std::size_t seeds, std::size_t ring_points, std::uint64_t floor) {
    if (!(r >= 0.0)) r = 0.0;
    const double v = (static_cast<double>(seeds) + r) * 4.0 + static_cast<double>(kPerRingPoint * ring_points);
    constexpr double two64 = 18446744073709551616.0;
    const std::uint64_t n = v >= two64 ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(v);
    return std::max(n, floor);
}

// The coarsest of the regions' sizes. Sizes that are not numbers never seed; any
// other size must be positive, and all of them together must stay within what the
// triangulation can number and memory can hold.
Result<double> coarsest_size(std::span<const RegionOutline> regions, std::span<const double> areas,
                             const MeshOptions& options) {
    double coarsest = 0.0;
    double wanted = 0.0;
    for (std::size_t r = 0; r < regions.size(); ++r) {
        const double a = areas[r];
        if (std::isnan(a)) continue;
        if (!(a > 0.0))
            return error::unsupported(fmt::format("{}[{}] must be positive, got {}", options.size_name, r, a));
        if (a > coarsest) coarsest = a;
        wanted += 4.0 * std::abs(net_area(regions[r])) / a;
    }
    if (!(coarsest > 0.0))
        return error::unsupported(fmt::format("composite mesh: {} holds no region's size", options.size_name));
    const Budget asked = budget(wanted / 4.0);
    if (asked == Budget::Unnumbered)
        return error::mesh_not_converged(
            fmt::format("composite mesh: {} ask for more than 4294967295 vertices; coarsen them", options.size_name));
    if (asked == Budget::TooLarge)
        return error::mesh_not_converged(
            fmt::format("composite mesh: {} would need more memory than {}; coarsen them",
                        options.size_name, memory::what_bounds_memory()));
    return coarsest;
}

// Coordinates are checked as given, before they move into the frame.
Status check_coordinates(std::span<const RegionOutline> given) {
    for (const RegionOutline& reg : given)
        for (const PolygonRings& poly : reg)
            for (const Ring& ring : poly)
                for (const Point& p : ring) {
                    std::string why = insertion_failure(p);
                    if (!why.empty()) return error::degenerate_polygon("constraint ring: " + why);
                }
    return {};
}

// The rings of every region with coincident vertices of neighbouring regions made one
// point, so that an interface is the same constraint edge for both; each ring with its
// region. The pool is searched through a grid; the first pool point within tol still
// wins.
struct SnappedRings {
    std::vector<Ring> rings;
    std::vector<std::uint32_t> region;
    std::size_t points = 0;
};

SnappedRings snapped_rings(std::span<const RegionOutline> regions, double tol) {
    Box all;
    std::size_t count = 0;
    for (const RegionOutline& reg : regions)
        for (const PolygonRings& poly : reg)
            for (const Ring& ring : poly) {
                count += ring.size();
                for (const Point& p : ring) all.add(p);
            }
    composite::GridRegistry pool(all.x0, all.y0, all.x1, all.y1, tol, count);
    SnappedRings out;
    for (std::size_t r = 0; r < regions.size(); ++r)
        for (const PolygonRings& poly : regions[r])
            for (const Ring& ring : poly) {
                Ring snapped = pool.snap_ring(ring);
                if (snapped.size() < 3) continue;
                out.points += snapped.size();
                out.rings.push_back(std::move(snapped));
                out.region.push_back(static_cast<std::uint32_t>(r));
            }
    return out;
}

// Each region's polygons, banded for the centroid tests.
std::vector<std::vector<LocatedPolygon>> located_regions(std::span<const RegionOutline> regions) {
    std::vector<std::vector<LocatedPolygon>> located(regions.size());
    for (std::size_t r = 0; r < regions.size(); ++r) {
        for (const PolygonRings& poly : regions[r]) {
            if (poly.empty()) continue;
            LocatedPolygon lp{BandedRing(poly.front()), {}, {}};
            for (std::size_t k = 1; k < poly.size(); ++k) lp.holes.emplace_back(poly[k]);
            for (const Point& p : poly.front()) lp.box.add(p);
            located[r].push_back(std::move(lp));
        }
    }
    return located;
}

// The squared sine of the smallest angle the refinement keeps: circumradius / shortest
// edge <= 0.5 / sin(min_angle) <=> sin(smallest angle) >= sin(min_angle).
double min_sine_squared(double min_angle_deg) {
    const double s = std::sin(min_angle_deg * 0.017453292519943295);
    const double ratio = s == 0.0 ? std::numeric_limits<double>::infinity() : 0.5 / s;
    const double min_sine = std::isinf(ratio) ? 0.0 : 0.5 / ratio;
    return min_sine * min_sine;
}

// The refined faces in a region, each with its region, and the centroids of those
// larger than their region's size (the seeds of the next pass).
struct Sweep {
    std::vector<FaceHandle> faces;
    memory::Vector<std::uint64_t> region;
    std::vector<Point> oversized;
};

Sweep sweep(const Cdt& cdt, const std::vector<std::vector<LocatedPolygon>>& located,
            std::span<const double> max_areas) {
    Sweep out;
    for (auto f = cdt.finite_faces_begin(); f != cdt.finite_faces_end(); ++f) {
        if (!f->is_in_domain()) continue;
        const Point c = centroid(f);
        const std::size_t r = region_of(located, f);
        if (r == located.size()) continue;
        out.faces.push_back(f);
        out.region.push_back(r);
        if (face_area(f) > max_areas[r]) out.oversized.push_back(c);
    }
    return out;
}

// Meshes the regions in passes: the rings and a lattice fill of each region's size are
// refined to the coarsest size, then the faces still larger than their region's size
// seed the next pass, until none is.
Result<Mesh> generate_regions(std::span<const RegionOutline> given, std::span<const double> given_areas,
                              const MeshOptions& options) {
    VARNOK_TRY(const double given_coarsest, coarsest_size(given, given_areas, options));
    const double given_tol = geometry::touching_tolerance(geometry::diameter_of([&](auto&& f) {
        for (const RegionOutline& reg : given)
            for (const PolygonRings& poly : reg)
                if (!poly.empty())
                    for (const Point& p : poly.front()) f(p);
    }));
    VARNOK_CHECK(check_coordinates(given));

    // The rest runs in the normalised frame.
    std::vector<PolygonRings> every;
    for (const RegionOutline& reg : given) every.insert(every.end(), reg.begin(), reg.end());
    Frame frame = frame_of(every);
    std::vector<RegionOutline> regions(given.size());
    for (std::size_t r = 0; r < given.size(); ++r)
        for (const PolygonRings& poly : given[r]) regions[r].push_back(frame.rings_in(poly));
    for (RegionOutline& reg : regions) frame.conform(reg);
    std::vector<double> max_areas(given_areas.size());
    for (std::size_t r = 0; r < given_areas.size(); ++r) max_areas[r] = frame.area_in(given_areas[r]);
    const double coarsest = frame.area_in(given_coarsest);
    const double tol = frame.length_in(given_tol);

    const SnappedRings snapped = snapped_rings(regions, tol);
    const std::vector<std::vector<LocatedPolygon>> located = located_regions(regions);
    const double min_sine2 = min_sine_squared(options.min_angle_deg);

    std::vector<Point> seeds;
    std::vector<Cdt::Point> fill;
    NarrowGaps gaps;
    for (int pass = 1;; ++pass) {
        cancel::poll();
        Cdt cdt;
        std::vector<const Ring*> all;
        for (const Ring& ring : snapped.rings) all.push_back(&ring);
        insert_odd_edges(cdt, all, &snapped.region);
        close_gaps(cdt, kResolution);
        // Only faces inside a region are refined: the gaps between the regions and
        // their convex hull, and holes of the whole section, would only cost time.
        // Every face is bounded by ring edges that part regions (or material from
        // none), so its centroid tells its region.
        // The cap counts the area that is refined.
        const double meshed = mark_domain(cdt, located);
        if (pass == 1 && cdt.dimension() == 2) gaps = narrow_gaps(cdt);
        // Fill the regions with well-shaped triangles of about their own size first:
        // refinement then works only along the rings and the seeds only at the
        // transitions, several times faster than splitting face by face. The fill
        // depends on the rings alone, so every pass inserts the same points.
        if (pass == 1) fill = lattice_points(cdt, located, max_areas, coarsest);
        insert_points(cdt, fill);
        for (const Point& p : seeds) {
            if (insertion_failure(p).empty()) cdt.insert(Cdt::Point(p.x, p.y));
        }
        if (!fill.empty() || !seeds.empty()) mark_domain(cdt, located);
        const std::uint64_t cap =
            vertex_cap(meshed / coarsest, seeds.size(), snapped.points, options.max_added_vertices);
        if (pass == 1) VARNOK_CHECK(check_gaps(gaps, min_sine2, cap, frame, "composite mesh: "));
        if (!(static_cast<double>(cap) < kAddressable))
            return error::mesh_not_converged(fmt::format(
                "composite mesh: the coarsest of {}, {}, asks for more than 4294967295 vertices; coarsen {}",
                options.size_name, given_coarsest, options.size_name));

        const Refined refined =
            cdt.dimension() == 2 ? refine(cdt, coarsest, min_sine2, cap, cdt.number_of_vertices()) : Refined::Done;
        if (refined == Refined::TooFine)
            return error::mesh_not_converged("composite mesh: " +
                                             cascade(options.size_name, given_coarsest, options.min_angle_deg));
        if (refined == Refined::Capped) {
            return error::mesh_not_converged(
                capped(fmt::format("composite mesh exceeded {} added vertices at the coarsest of {}, {}, "
                                   "min_angle={} deg",
                                   cap, options.size_name, given_coarsest, options.min_angle_deg),
                       options.size_name));
        }

        Sweep swept = sweep(cdt, located, max_areas);
        if (swept.faces.empty()) return error::empty_mesh("no interior triangles after refinement");
        if (swept.oversized.empty()) {
            VARNOK_CHECK(check_covered(swept.faces, every, frame, tol + kResolution));
            return tri6_mesh(swept.faces, std::move(swept.region), frame);
        }
        seeds.insert(seeds.end(), swept.oversized.begin(), swept.oversized.end());
        if (pass >= 24) return error::mesh_not_converged("composite per-region sizing did not converge");
    }
}

// The triangulation's own consistency check failed: the input cleaning let through a
// configuration finer than the refinement can place points in.
Error triangulation_failed() {
    return error::degenerate_polygon(
        "mesh generation: ring points or edges lie closer together than the mesher can resolve (about 1e-11 "
        "of the section's extent); clean the outline");
}

}  // namespace

Result<Mesh> generate_with_seeds(std::span<const PolygonRings> polygons, const MeshOptions& options,
                                 std::span<const Point> seeds) {
    try {
        return generate(polygons, options, seeds);
    } catch (const CGAL::Failure_exception&) {
        return triangulation_failed();
    }
}

Result<Mesh> generate_composite(std::span<const RegionOutline> regions, std::span<const double> max_areas,
                                const MeshOptions& options) {
    if (regions.empty()) return error::non_positive_area("no regions to mesh");
    VARNOK_ASSERT(max_areas.size() == regions.size(), "one max-area per region");
    try {
        return generate_regions(regions, max_areas, options);
    } catch (const CGAL::Failure_exception&) {
        return triangulation_failed();
    }
}

}  // namespace varnok::mesh
