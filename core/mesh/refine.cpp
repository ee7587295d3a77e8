// Delaunay refinement: the criteria of a bad face and the library's mesher assembled
// so that its scans run on the pool.
#include "core/mesh/triangulation.hpp"

namespace varnok::mesh::detail {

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

// Moves the triangulation's hull out to a box around its vertices, whose corners lie
// farther from every point of the vertices' bounding box than any edge in it is long:
// none falls in an edge's diametral circle, and the rings shut them out of every face
// in the domain. With ring edges on the hull, the points that split them, each a
// rounding off the edge, would leave the faces outside as slivers between nearly
// collinear points with nothing else to meet: every later split beside them would
// conflict with all of them and fan them out again, so refining a long ring edge
// finely would cost time quadratic in its pieces. The corners' faces lie outside every
// ring. Returns the number of corners inserted.
std::size_t enclose(Cdt& cdt) {
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (auto v = cdt.finite_vertices_begin(); v != cdt.finite_vertices_end(); ++v) {
        x0 = std::min(x0, v->point().x());
        y0 = std::min(y0, v->point().y());
        x1 = std::max(x1, v->point().x());
        y1 = std::max(y1, v->point().y());
    }
    const double d = std::max(x1 - x0, y1 - y0);
    if (!(d > 0.0) || !std::isfinite(x0 - d) || !std::isfinite(x1 + d) || !std::isfinite(y0 - d) ||
        !std::isfinite(y1 + d))
        return 0;
    const std::size_t before = cdt.number_of_vertices();
    for (const auto& [x, y] : {std::pair(x0 - d, y0 - d), std::pair(x1 + d, y0 - d), std::pair(x1 + d, y1 + d),
                               std::pair(x0 - d, y1 + d)}) {
        const VertexHandle v = cdt.insert(Cdt::Point(x, y));
        // Every face the insertion made or flipped has the corner as a vertex.
        auto f = cdt.incident_faces(v), first = f;
        do {
            f->info().level = 0;
            f->set_in_domain(false);
        } while (++f != first);
    }
    return cdt.number_of_vertices() - before;
}

Refined refine(Cdt& cdt, double max_area, double sine_sq, std::uint64_t cap, std::size_t start) {
    std::atomic<bool> too_fine = false;
    Mesher mesher(cdt, Criteria(max_area, sine_sq, &too_fine));
    mesher.init();
    // Once the scans have taken the ring edges and the faces in the order they have
    // without the corners: the refinement follows that order. The corners change faces
    // outside every ring only, so what the scans queued (faces in the domain, edges by
    // their ends) stays valid.
    start += enclose(cdt);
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

}  // namespace varnok::mesh::detail
