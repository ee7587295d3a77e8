// Mesh generation over the constrained Delaunay triangulation. The only file that
// includes the triangulation library.
#include "core/mesh/mesh.hpp"

namespace varnok::mesh {

Result<Mesh> generate_with_seeds(std::span<const PolygonRings>, const MeshOptions&,
                                 std::span<const Point>) {
    return error::unsupported("mesh generation is not built yet");
}

}  // namespace varnok::mesh
