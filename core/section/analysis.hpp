// The analysis drivers of a homogeneous section: mesh once, solve the warping and
// shear functions once, recover the warping properties; adaptive refinement by an
// error indicator; and the per-region analysis of disjoint sections.
#pragma once

#include <cstdint>
#include <vector>

#include "core/error.hpp"
#include "core/fea/solve.hpp"
#include "core/geometry/geometry.hpp"
#include "core/mesh/mesh.hpp"
#include "core/properties/records.hpp"
#include "core/properties/warping.hpp"
#include "core/section/section.hpp"
#include "core/stress/locate.hpp"

namespace varnok::section {

struct SolvedSection {
    geometry::Geometry geometry;                    // a copy of the section's polygons
    mesh::Mesh mesh;                                // nodes in the section's own frame
    std::vector<geometry::Point> centroidal_nodes;  // mesh nodes minus (cx, cy)
    fea::Solve solve;
    fea::AreaMoments area_moments;  // exact values of the joined rings the mesh covers: A, cx, cy, Ixx, Iyy, Ixy
    properties::GeometricProperties geometric;
    properties::WarpingProperties warping;
    double poissons_ratio = 0.0;
    stress::LocatorCache locator;  // stress_at's point index over centroidal_nodes
};

// The material's Poisson's ratio, or 0 without a material.
double poissons_ratio(const Section& section);

Result<SolvedSection> analyze(const Section& section, const mesh::MeshOptions& options);

// Refines by seeding the elements the error indicator flags until the torsion
// constant changes by at most target_rel between passes (max(1, max_iters) passes).
Result<SolvedSection> analyze_adaptive(const Section& section, double initial_mesh_size, double target_rel,
                                       std::uint64_t max_iters);

// One warping property set per body, in the order of the rings they run along first:
// parts that share an edge, or come within the touching tolerance of sharing one,
// are one body, by the rule of mesh::touching_tolerance; parts meeting at a point
// are two. A section of one body gives `analyze`'s solve at the same element size.
Result<std::vector<properties::WarpingProperties>> warping_per_region(const Section& section,
                                                                      const mesh::MeshOptions& options);

// The adaptive driver's seeds for one solved section: the corner means of the
// elements whose indicator reaches half the largest.
std::vector<geometry::Point> refinement_seeds(const SolvedSection& solved);

}  // namespace varnok::section
