// Mesh generation for several regions, each with its own size: faces are placed in
// their region by their centroid, and the refinement is seeded until every face is
// within its region's size.
#include "core/mesh/triangulation.hpp"
#include "core/mesh/frame.hpp"

namespace varnok::mesh::detail {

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

    // Each pass starts from every free vertex of the one before (the fill, earlier
    // seeds and what refinement added) and the centroids of its oversized faces, so
    // the passes refine one mesh further. Refined afresh from the seeds alone, a
    // centroid that cuts a face just over its size into slivers moves the refinement's
    // vertices, and a face nearby comes out oversized instead, pass after pass.
    std::vector<Cdt::Point> carried;
    std::vector<Point> seeds;
    std::size_t seeded = 0;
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
        // depends on the rings alone; later passes carry it with the other free vertices.
        if (pass == 1) carried = lattice_points(cdt, located, max_areas, coarsest);
        insert_points(cdt, carried);
        for (const Point& p : seeds) {
            if (insertion_failure(p).empty()) cdt.insert(Cdt::Point(p.x, p.y));
        }
        if (!carried.empty() || !seeds.empty()) mark_domain(cdt, located);
        const std::uint64_t cap =
            vertex_cap(meshed / coarsest, seeded, snapped.points, options.max_added_vertices);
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
            const std::string head = fmt::format(
                "composite mesh exceeded {} added vertices at the coarsest of {}, {}, min_angle={} deg", cap,
                options.size_name, given_coarsest, options.min_angle_deg);
            VARNOK_CHECK(check_capped_gap(gaps, min_sine2, cap, frame, head));
            return error::mesh_not_converged(capped(head, options.size_name));
        }

        Sweep swept = sweep(cdt, located, max_areas);
        if (swept.faces.empty()) return error::empty_mesh("no interior triangles after refinement");
        if (swept.oversized.empty()) {
            VARNOK_CHECK(check_covered(swept.faces, every, frame, tol + kResolution));
            return tri6_mesh(swept.faces, std::move(swept.region), frame);
        }
        // Vertices on a ring edge are left to the next refinement: one carried as a
        // free point would lie a rounding off the edge it split.
        carried.clear();
        for (auto v = cdt.finite_vertices_begin(); v != cdt.finite_vertices_end(); ++v)
            if (!cdt.are_there_incident_constraints(v)) carried.push_back(v->point());
        seeds = std::move(swept.oversized);
        seeded += seeds.size();
        if (pass >= 24) return error::mesh_not_converged("composite per-region sizing did not converge");
    }
}

}  // namespace varnok::mesh::detail
