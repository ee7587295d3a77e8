// The 6-node triangle mesh of the finite-element section analysis, its generation
// from section outlines and its measures.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "core/error.hpp"
#include "core/geometry/point.hpp"
#include "core/geometry/polygon.hpp"
#include "core/memory.hpp"
#include "core/properties/records.hpp"

namespace varnok::geometry {
class Geometry;
}

namespace varnok::mesh {

using geometry::Point;
using geometry::Ring;

// Corners 0, 1, 2 (counter-clockwise in a generated mesh), then the midside nodes of
// edges 0-1, 1-2 and 2-0.
using Tri6 = std::array<std::uint64_t, 6>;

struct Mesh {
    memory::Vector<Point> nodes;
    memory::Vector<Tri6> elements;
    memory::Vector<std::uint64_t> regions;  // one per element
    double min_angle_deg = 180.0;        // smallest corner-triangle angle
    double max_area = 0.0;               // largest corner-triangle area
    std::uint64_t n_corner_nodes = 0;
};

struct MeshOptions {
    double max_area = 0.0;  // largest triangle area left unsplit, mm²
    double min_angle_deg = 30.0;
    std::uint64_t max_added_vertices = 200000;  // floor of the cap on refinement vertices
    const char* size_name = "max_area";  // the caller's name for max_area, in messages
    // Without refinement the mesh is the constrained triangulation of the rings as it
    // is: enough to tell a section's bodies, at no cost for narrow gaps.
    bool refine = true;
};

// One polygon of an outline: its exterior ring, then its hole rings.
using PolygonRings = std::vector<Ring>;

// Triangulates the rings, adds the free seed points, refines to options.max_area and
// options.min_angle_deg, and keeps the triangles inside the material (even-odd rule).
// Ring points closer than about 1.5e-11 of the rings' extent merge, corners that close
// to the line through their neighbours go, and so do rings left thinner than that;
// refinement that would need edges under about 2e-13 of the extent (an acute corner
// under a high angle limit) is refused as not converged. Ring edges that the merging
// lays on top of each other count by the even-odd rule too (a hole edge on the
// outline bounds nothing). The meshed area is checked against the rings' net area
// (exteriors less holes): a mismatch beyond what the merging moves is refused.
// Refinement adds at most max(4 A / max_area + 16 n, max_added_vertices) vertices, A the
// net area and n the ring points (from which it grades to the target size); a max_area
// that is not positive and finite, or one asking for more vertices than a triangulation
// can address, is refused before any work.
Result<Mesh> generate_with_seeds(std::span<const PolygonRings> polygons, const MeshOptions& options,
                                 std::span<const Point> seeds);

// Near-touching parts of a geometry, one rule for every analysis of it: ring points
// within the touching tolerance (geometry::touching_tolerance of its outline points) of
// another ring point become that point, and those within it of another ring's edge
// become corners of that edge. Parts that then share an edge of positive length are
// one body; parts that meet only at points, or lie farther apart, are separate bodies
// (see split_pinches). A hole that close to the outline opens into it; an island that
// close to its hole's edge joins the material around.
double touching_tolerance(const geometry::Geometry& geometry);

// The geometry's rings joined at `tol` as the rule above says: snapped and conformed,
// polygons that collapse dropped.
std::vector<PolygonRings> joined_rings(const geometry::Geometry& geometry, double tol);

// A mesh must cover the geometry's area up to what joining at `tol` moves (points by
// the tolerance, so about the tolerance times the rings' length) and the rounding of
// the nodes' coordinates; anything more means a ring changed sides, and is refused.
Status check_area(const Mesh& mesh, const geometry::Geometry& geometry, double tol);

// The same for the rings of a geometry's polygons, in stored order, joined by the
// rule above; a mesh whose area differs from the geometry's by more than the joining
// moves is refused.
Result<Mesh> generate_with_seeds(const geometry::Geometry& geometry, const MeshOptions& options,
                                 std::span<const Point> seeds);
// The same on the geometry's rings already joined by joined_rings.
Result<Mesh> generate_with_seeds(const geometry::Geometry& geometry, std::span<const PolygonRings> joined,
                                 const MeshOptions& options, std::span<const Point> seeds);

// Where the elements around a node fall into groups that share no edge (parts that
// meet at a single point), gives every group but the first its own copy of the node:
// a point carries no shear flow, so the parts warp apart there. Every mesh the
// generators and importers return has been through this.
void split_pinches(Mesh& mesh);

// The bodies of a mesh: elements joined through shared edges (through any shared
// node once pinches are split), numbered from 0 in the order of their first element.
struct Bodies {
    std::vector<std::size_t> of_element;
    std::size_t count = 0;
};
Bodies bodies(const Mesh& mesh);

// Per body, its outline from the boundary edges of a counter-clockwise mesh without
// pinches: exteriors, each with the holes inside it.
std::vector<geometry::Polygons> body_outlines(const Mesh& mesh, const Bodies& bodies);

// A, cx, cy, then Ixx, Iyy, Ixy about the centroid, from the corner triangles.
std::array<double, 6> area_moments(const Mesh& mesh);

// Length of the corner edges used by one element only: outer and hole boundaries.
double boundary_perimeter(const Mesh& mesh);

properties::GeometricProperties geometric(const Mesh& mesh);

// The smallest corner angle and the largest corner area over the elements, written
// into mesh.min_angle_deg and mesh.max_area.
void update_quality(Mesh& mesh);

}  // namespace varnok::mesh
