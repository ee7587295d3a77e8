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
    for (const Tri6& e : mesh.elements) {
        const Point& a = mesh.nodes[e[0]];
        const Point& b = mesh.nodes[e[1]];
        const Point& c = mesh.nodes[e[2]];
        meshed += 0.5 * std::fabs((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x));
    }
    const double area = geometry.area();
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

std::vector<PolygonRings> joined_rings(const geometry::Geometry& geometry, double tol) {
    const geometry::Polygons& polys = geometry.polygons();
    const geometry::Bounds b = geometry.bounds();
    std::size_t count = 0;
    for (const geometry::Polygon& p : polys) {
        count += p.exterior.size();
        for (const Ring& h : p.holes) count += h.size();
    }
    // The snapping and conforming of the composite regions, on the rings of one
    // material: every ring point within tol of an earlier one becomes it, and every
    // ring point within tol of another ring's edge becomes a corner of that edge.
    composite::GridRegistry registry(b.xmin, b.ymin, b.xmax, b.ymax, tol, count);
    std::vector<PolygonRings> snapped;
    snapped.reserve(polys.size());
    for (const geometry::Polygon& p : polys) {
        PolygonRings& r = snapped.emplace_back();
        r.push_back(registry.snap_ring(p.exterior));
        for (const Ring& h : p.holes) r.push_back(registry.snap_ring(h));
    }
    std::vector<PolygonRings> out;
    for (const PolygonRings& poly : snapped) {
        Ring exterior = registry.inject_collinear(poly.front(), 3.0 * tol);
        if (exterior.size() < 3) continue;  // collapsed, with its holes
        PolygonRings& r = out.emplace_back();
        r.push_back(std::move(exterior));
        for (std::size_t k = 1; k < poly.size(); ++k) {
            Ring hole = registry.inject_collinear(poly[k], 3.0 * tol);
            if (hole.size() >= 3) r.push_back(std::move(hole));
        }
    }
    return out;
}

Result<Mesh> generate_with_seeds(const geometry::Geometry& geometry, const MeshOptions& options,
                                 std::span<const Point> seeds) {
    const std::vector<PolygonRings> rings = joined_rings(geometry, touching_tolerance(geometry));
    if (rings.empty()) return error::empty_mesh("no interior triangles after refinement");
    VARNOK_TRY(Mesh mesh, generate_with_seeds(rings, options, seeds));
    VARNOK_CHECK(check_area(mesh, geometry, touching_tolerance(geometry)));
    return mesh;
}

}  // namespace varnok::mesh
