// Mesh generation over the constrained Delaunay triangulation with Delaunay
// refinement: the drivers, and one region meshed by the even-odd rule (several
// regions of their own sizes: regions.cpp).
#include "core/mesh/triangulation.hpp"
#include "core/mesh/frame.hpp"

namespace varnok::mesh::detail {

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

Budget budget(double r) {
    if (!(4.0 * r < kAddressable)) return Budget::Unnumbered;
    if (!memory::fits(memory::analysis_bytes(r))) return Budget::TooLarge;
    return Budget::Fits;
}

std::size_t count_points(std::span<const PolygonRings> polygons) {
    std::size_t n = 0;
    for (const PolygonRings& poly : polygons)
        for (const Ring& ring : poly) n += ring.size();
    return n;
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
                     const Frame& frame, double resolution) {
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
        const NarrowGaps gaps = narrow_gaps(cdt);
        VARNOK_CHECK(check_gaps(gaps, sine_sq, cap, frame, ""));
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
        if (refined == Refined::Capped) {
            const std::string head = fmt::format("exceeded {} added vertices at {}={}, min_angle={} deg", cap,
                                                 options.size_name, options.max_area, options.min_angle_deg);
            VARNOK_CHECK(check_capped_gap(gaps, sine_sq, cap, frame, head));
            return error::mesh_not_converged(capped(head, options.size_name));
        }
        // Split constraint edges stay constrained, so parity on the refined
        // triangulation gives the same material as before.
        kept = relevel(cdt);
    }
    if (kept.empty()) return error::empty_mesh("no interior triangles after refinement");
    VARNOK_CHECK(check_covered(kept, polygons, frame));
    return tri6_mesh(kept, memory::Vector<std::uint64_t>(kept.size(), 0), frame);
}

// The triangulation's own consistency check failed: the input cleaning let through a
// configuration finer than the refinement can place points in.
Error triangulation_failed() {
    return error::degenerate_polygon(
        "mesh generation: ring points or edges lie closer together than the mesher can resolve (about 1e-11 "
        "of the section's extent); clean the outline");
}

}  // namespace varnok::mesh::detail

namespace varnok::mesh {

Result<Mesh> generate_with_seeds(std::span<const PolygonRings> polygons, const MeshOptions& options,
                                 std::span<const Point> seeds) {
    try {
        return detail::generate(polygons, options, seeds);
    } catch (const CGAL::Failure_exception&) {
        return detail::triangulation_failed();
    }
}

Result<Mesh> generate_composite(std::span<const RegionOutline> regions, std::span<const double> max_areas,
                                const MeshOptions& options) {
    if (regions.empty()) return error::non_positive_area("no regions to mesh");
    VARNOK_ASSERT(max_areas.size() == regions.size(), "one max-area per region");
    try {
        return detail::generate_regions(regions, max_areas, options);
    } catch (const CGAL::Failure_exception&) {
        return detail::triangulation_failed();
    }
}

}  // namespace varnok::mesh
