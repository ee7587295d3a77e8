// Kept apart from the triangulation code so that it compiles without it.
#include "core/geometry/geometry.hpp"
#include "core/mesh/mesh.hpp"

namespace varnok::mesh {

Result<Mesh> generate_with_seeds(const geometry::Geometry& geometry, const MeshOptions& options,
                                 std::span<const Point> seeds) {
    std::vector<PolygonRings> rings;
    rings.reserve(geometry.polygons().size());
    for (const geometry::Polygon& p : geometry.polygons()) {
        PolygonRings& r = rings.emplace_back();
        r.reserve(1 + p.holes.size());
        r.push_back(p.exterior);
        r.insert(r.end(), p.holes.begin(), p.holes.end());
    }
    return generate_with_seeds(rings, options, seeds);
}

}  // namespace varnok::mesh
