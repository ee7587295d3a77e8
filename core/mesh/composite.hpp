// One conforming mesh over several material regions, each with its own element size.
#pragma once

#include <span>
#include <vector>

#include "core/error.hpp"
#include "core/mesh/mesh.hpp"

namespace varnok::mesh {

// The polygons of one region (each an exterior ring, then its hole rings).
using RegionOutline = std::vector<PolygonRings>;

// Meshes all regions in one constrained triangulation, refined to the coarsest size,
// then seeded pass after pass with the centroids of triangles larger than their own
// region's size. regions[e] of the result is the index of the region holding the
// element's centroid. max_areas must have one entry per region (caller's duty).
Result<Mesh> generate_composite(std::span<const RegionOutline> regions,
                                std::span<const double> max_areas, const MeshOptions& options);

}  // namespace varnok::mesh
