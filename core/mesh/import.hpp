// Meshes made by an outside tool, turned into the mesh record. Every element comes
// out counter-clockwise whatever the writer's orientation, as the solve needs.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/error.hpp"
#include "core/mesh/mesh.hpp"

namespace varnok::mesh {

// 3-node triangles: one midside node per distinct edge, appended after the input
// nodes in order of first appearance (edges 0-1, 1-2, 2-0 of each triangle).
Result<Mesh> from_t3(std::vector<Point> nodes, const std::vector<std::array<std::uint64_t, 3>>& triangles,
                     std::vector<std::uint64_t> regions);

// 6-node triangles taken as given (midside nodes need not be at edge midpoints).
Result<Mesh> from_tri6(std::vector<Point> nodes, std::vector<Tri6> elements,
                       std::vector<std::uint64_t> regions);

// The record from its fields; a region list of the wrong length becomes all zeros.
Mesh finish_imported(std::vector<Point> nodes, std::vector<Tri6> elements, std::vector<std::uint64_t> regions,
                     std::uint64_t n_corner_nodes, double min_angle_deg, double max_area);

}  // namespace varnok::mesh
