// Kept apart from the triangulation code so that it compiles without it.
#include <algorithm>
#include <cmath>

#include "core/composite/conform.hpp"
#include "core/format.hpp"
#include "core/geometry/geometry.hpp"
#include "core/mesh/mesh.hpp"

namespace varnok::mesh {

// The mesh must cover the geometry's area up to what joining moves (points by the
// tolerance, so about the tolerance times the rings' length) and the rounding of the
// nodes' coordinates; anything more means a ring changed sides.
Status check_area(const Mesh& mesh, const geometry::Geometry& geometry, double tol) {
    // Sums the length of every ring (holes too) and the largest absolute coordinate; both size the
    // allowed area error below.
    double length = 0.0, magnitude = 0.0;
    auto visit = [&](const Ring& r) {
        for (std::size_t i = 0, n = r.size(); i < n; ++i) {
            length += std::hypot(r[(i + 1) % n].x - r[i].x, r[(i + 1) % n].y - r[i].y);
            magnitude = std::max({magnitude, std::fabs(r[i].x), std::fabs(r[i].y)});
        }
    };
    for (const geometry::Polygon& p : geometry.polygons()) {
        visit(p.exterior);
        for (const Ring& h : p.holes) visit(h);
    }
    double meshed = 0.0;
    // Only the three corner nodes count, so each element is measured as a straight-sided triangle
    // and its midside nodes play no part.
    for (const Tri6& e : mesh.elements) {
        const Point& a = mesh.nodes[e[0]];
        const Point& b = mesh.nodes[e[1]];
        const Point& c = mesh.nodes[e[2]];
        meshed += 0.5 * std::fabs((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x));
    }
    const double area = geometry.area();
    // The rounding term grows with distance from the origin: with tol 0.001, magnitude 0 and
    // length 100, the slack is 0.4 plus 1e-12 of the area.
    const double slack = 4.0 * (tol + 0x1p-50 * magnitude) * length + 1e-12 * area;
    if (std::fabs(meshed - area) <= slack) return {};
    return error::degenerate_polygon(
        fmt::format("mesh generation: the mesh covers an area of {} but the geometry has {}: the cleaning of "
                    "near-touching rings changed which side of a ring is material",
                    meshed, area));
}

double touching_tolerance(const geometry::Geometry& geometry) {
    return geometry::touching_tolerance(geometry.polygons());
}

// Each polygon becomes its exterior followed by its holes, which is the order join_rings and the
// mesher read; rings are joined within `tol` over the geometry's bounds.
std::vector<PolygonRings> joined_rings(const geometry::Geometry& geometry, double tol) {
    const geometry::Polygons& polys = geometry.polygons();
    const geometry::Bounds b = geometry.bounds();
    std::vector<PolygonRings> given;
    given.reserve(polys.size());
    for (const geometry::Polygon& p : polys) {
        PolygonRings& r = given.emplace_back();
        r.reserve(p.holes.size() + 1);
        r.push_back(p.exterior);
        r.insert(r.end(), p.holes.begin(), p.holes.end());
    }
    std::vector<PolygonRings> out;
    for (PolygonRings& poly : composite::join_rings(given, b.xmin, b.ymin, b.xmax, b.ymax, tol)) {
        if (poly.front().size() < 3) continue;  // collapsed, with its holes
        // The exterior already has three points here, so this removes only holes that joining
        // collapsed.
        std::erase_if(poly, [](const Ring& r) { return r.size() < 3; });
        out.push_back(std::move(poly));
    }
    return out;
}

// Works out the tolerance, joins the rings with it, then meshes through the overload that takes
// rings.
Result<Mesh> generate_with_seeds(const geometry::Geometry& geometry, const MeshOptions& options,
                                 std::span<const Point> seeds) {
    return generate_with_seeds(geometry, joined_rings(geometry, touching_tolerance(geometry)), options, seeds);
}

Result<Mesh> generate_with_seeds(const geometry::Geometry& geometry, std::span<const PolygonRings> rings,
                                 const MeshOptions& options, std::span<const Point> seeds) {
    // Joining can drop every polygon; that gives an empty-mesh error before any triangulation is
    // built.
    if (rings.empty()) return error::empty_mesh("no interior triangles after refinement");
    VARNOK_TRY(Mesh mesh, generate_with_seeds(rings, options, seeds));
    // The mesh is checked against the geometry as given, not the joined rings, with the same
    // tolerance used to join them.
    VARNOK_CHECK(check_area(mesh, geometry, touching_tolerance(geometry)));
    return mesh;
}

}  // namespace varnok::mesh
