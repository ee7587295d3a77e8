// The constrained Delaunay triangulation the mesher works on, and the steps its two
// drivers share (generate.cpp: one region by the even-odd rule; regions.cpp: several
// regions of their own sizes): the refinement (refine.cpp), the lattice fill
// (lattice.cpp), gap closing and the narrow-gap estimate (gaps.cpp), the rings and
// the material (boundary.cpp), the normalised frame (frame.hpp) and the 6-node
// elements (elements.cpp). Only these files include the triangulation library, so
// that the rest of the engine compiles quickly.
#pragma once

// The triangulation's own assertions stay on in release builds: a configuration the
// input cleaning misses then fails as an error instead of corrupting the triangulation.
// Its preconditions, which cost more and guard only its own calls, stay off.
#define CGAL_DEBUG
#define CGAL_NO_PRECONDITIONS
#define CGAL_NO_POSTCONDITIONS
#define CGAL_NO_WARNINGS
#include <CGAL/Constrained_Delaunay_triangulation_2.h>
#include <CGAL/Delaunay_mesh_face_base_2.h>
#include <CGAL/Delaunay_mesh_vertex_base_2.h>
#include <CGAL/Delaunay_mesher_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/property_map.h>
#include <CGAL/spatial_sort.h>
#include <CGAL/Spatial_sort_traits_adapter_2.h>
#include <CGAL/Triangulation_face_base_with_info_2.h>
#include <CGAL/Triangulation_vertex_base_with_info_2.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>


#include "core/cancel.hpp"
#include "core/composite/conform.hpp"
#include "core/fault.hpp"
#include "core/format.hpp"
#include "core/geometry/corners.hpp"
#include "core/geometry/tolerance.hpp"
#include "core/mesh/composite.hpp"
#include "core/mesh/mesh.hpp"
#include "core/memory.hpp"
#include "core/mesh/ring_position.hpp"
#include "core/parallel.hpp"

#include <tbb/task_group.h>

namespace varnok::mesh::detail {

constexpr std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();

struct VertexInfo {
    std::uint64_t node = kNone;
};

struct FaceInfo {
    std::int64_t level = -1;                       // constraint crossings from the outside
    std::uint64_t mid[3] = {kNone, kNone, kNone};  // midside node of the edge opposite vertex i
};

using K = CGAL::Exact_predicates_inexact_constructions_kernel;
using Vb = CGAL::Delaunay_mesh_vertex_base_2<K, CGAL::Triangulation_vertex_base_with_info_2<VertexInfo, K>>;
using Fbb = CGAL::Triangulation_face_base_with_info_2<FaceInfo, K>;
using Cfb = CGAL::Constrained_triangulation_face_base_2<K, Fbb>;
using Fb = CGAL::Delaunay_mesh_face_base_2<K, Cfb>;
using Tds = CGAL::Triangulation_data_structure_2<Vb, Fb>;
// Exact predicates keep the triangulation valid even for touching or nearly
// collinear ring edges.
using Cdt = CGAL::Constrained_Delaunay_triangulation_2<K, Tds, CGAL::Exact_predicates_tag>;
using VertexHandle = Cdt::Vertex_handle;
using FaceHandle = Cdt::Face_handle;

// Ring points closer than this in the unit frame (about 1.5e-11 of the section's
// extent) merge: far above the rounding of the refinement's midpoints and
// circumcentres, far below any feature a section can mean.
constexpr double kResolution = 0x1p-36;
// Refinement never needs edges much shorter than the input's resolution, except in
// the cascade that an acute corner of the rings sets off under a high angle limit:
// there it stops here, still well above the rounding of its constructions.
constexpr double kFinest = kResolution / 64;

class Frame;

// ---- refinement (refine.cpp)

enum class Refined { Done, Capped, TooFine };

// Delaunay refinement of the faces in the domain: faces larger than max_area, or
// with a smallest angle of squared sine below sine_sq, are split until none is left
// (Done), the vertex count reaches start + cap (Capped) or an edge gets shorter than
// kFinest (TooFine).
Refined refine(Cdt& cdt, double max_area, double sine_sq, std::uint64_t cap, std::size_t start);
std::string capped(const std::string& what, const char* size_name);
std::string cascade(const char* size_name, double max_area, double min_angle_deg);

// ---- the lattice fill (lattice.cpp)

// Lattice triangles of this share of the target size: about the mean element area
// that Delaunay refinement reaches, so the element count hardly depends on the fill.
constexpr double kLatticeFill = 0.65;

double reach(const Cdt& cdt);
void lattice_in_face(const FaceHandle& f, double cell_area, double extent, std::vector<Cdt::Point>& out);
void insert_points(Cdt& cdt, const std::vector<Cdt::Point>& points);

// ---- gaps (gaps.cpp)

void close_gaps(Cdt& cdt, double tol);
// Two ring edges facing each other across a narrow gap make the refinement split
// both until their pieces are about as short as the gap: some vertex per gap width
// along the gap. Across a void gap it then grades the material on both sides from
// there, which takes some five at a 30 degree limit. `material` and `voids` sum the
// gap's length over its width for every pair of constrained edges that face each
// other within twice the gap (each pair once, seen from either), by the side of the
// face between them; `width`, `length` and `at` are those of the largest share.
struct NarrowGaps {
    double material = 0.0, voids = 0.0;
    double width = 0.0, length = 0.0;
    Point at;
    // The same over the whole length of each pair beside each other, a gap that
    // widens slowly counting each piece by its own width (the sum of length / width
    // along it): what such a gap costs, which its narrowest stretch alone understates;
    // the width and place of the largest share's narrow end.
    double tapered_material = 0.0, tapered_voids = 0.0;
    double tapered_width = 0.0, tapered_length = 0.0;
    Point tapered_at;
};
NarrowGaps narrow_gaps(const Cdt& cdt);
Status check_gaps(const NarrowGaps& gaps, double sine_sq, std::uint64_t cap, const Frame& frame,
                  std::string_view what);
// After a refinement that ran into its cap (`capped`, its message's first part): the
// narrow gap that explains it, by name, width and place, when there is one.
Status check_capped_gap(const NarrowGaps& gaps, double sine_sq, std::uint64_t cap, const Frame& frame,
                        const std::string& capped);

// ---- the rings and the material (boundary.cpp)

std::optional<std::string_view> point_failure(const Point& p, double smallest);
std::optional<std::string_view> rejected(const Point& p);
Status check_ring(const Ring& ring);
void insert_odd_edges(Cdt& cdt, const std::vector<const Ring*>& rings, const std::vector<std::uint32_t>* group);
void insert_boundary(Cdt& cdt, std::span<const PolygonRings> polygons);
void mark_by_parity(Cdt& cdt);
void mark_fill(Cdt& cdt);
std::vector<FaceHandle> relevel(Cdt& cdt);
double face_area(const FaceHandle& f);

// ---- the elements (elements.cpp)

Mesh tri6_mesh(std::span<const FaceHandle> faces, memory::Vector<std::uint64_t> regions, const Frame& frame);

// ---- what both drivers check (generate.cpp)

// The triangulation addresses its vertices with 32-bit indices: a cap beyond that
// bounds nothing and the refinement would run until memory is exhausted.
constexpr double kAddressable = 4294967295.0;

// What a mesh of about r elements of the target size (r = area / max_area) asks, four
// vertices per element: too many vertices to number, or more memory than a whole
// analysis of it (not only its meshing) may take.
enum class Budget { Fits, Unnumbered, TooLarge };

Budget budget(double r);

// Refinement grades from the ring edges to the target size: besides four vertices per
// target element it may add this many per ring point (a circle of 10^5 points grades
// with about 3 per point at any coarser size).
constexpr std::uint64_t kPerRingPoint = 16;

double net_area(std::span<const PolygonRings> polygons);
Status check_covered(std::span<const FaceHandle> faces, std::span<const PolygonRings> polygons,
                     const Frame& frame, double resolution = kResolution);

// ---- several regions (regions.cpp)

Result<Mesh> generate_regions(std::span<const RegionOutline> given, std::span<const double> given_areas,
                              const MeshOptions& options);

}  // namespace varnok::mesh::detail
