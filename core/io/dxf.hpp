// DXF drawings as plane point paths in millimetres, each tagged with its layer, and
// the stitching of open pieces into closed loops.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/geometry/point.hpp"
#include "core/io/dxf_reader.hpp"
#include "core/material/elastic.hpp"

namespace varnok::io::dxf {

// A closed path does not repeat its first point.
using Path = std::vector<Point>;

struct TaggedPath {
    std::string layer;
    Path path;
    const char* kind = "";  // the entity kind that drew it
};

struct Layered {
    std::vector<TaggedPath> closed;
    std::vector<TaggedPath> open;
    // The drawing said $INSUNITS 0 (or nothing) and no unit_scale was given: the
    // caller issues the unitless warning.
    bool assumed_millimetres = false;
    // Entities that may draw part of an outline yet are not in the paths as drawn:
    // kinds not read, and entities off the drawing plane taken as stored.
    EntityTally unread;
    EntityTally off_plane;
};

struct DxfOptions {
    std::optional<double> unit_scale;  // millimetres per drawing unit
    std::map<std::string, material::Material> layer_materials;
    std::uint64_t arc_segments = 64;
    double merge_tol = 1e-6;
};

// One curve may not tessellate into more segments than this, nor a whole drawing into
// more points than the second limit: both keep a hostile angle or count from
// exhausting memory.
inline constexpr std::uint64_t kMaxCurveSegments = 1'000'000;
inline constexpr std::uint64_t kMaxDrawingPoints = 20'000'000;

inline constexpr const char* kUnitlessWarning =
    "varnok: DXF $INSUNITS is Unitless; assuming millimetres (pass unit_scale=... to import_dxf or "
    "import_dxf_composite to override)\n";

// Millimetres per drawing unit for a $INSUNITS code; nullopt for code 0 or unknown codes.
std::optional<double> units_scale(int insunits);

Result<Layered> load_layered(const std::string& path, const DxfOptions& options);
Result<Layered> layered_from_drawing(const Drawing& drawing, const DxfOptions& options);

Result<Path> arc_points(std::uint64_t n, double cx, double cy, double r, double start_deg,
                        double end_deg);
Result<Path> bulge_arc(std::uint64_t n, Point p0, Point p1, double bulge);
Result<Path> lwpolyline_points(const LwPolylineEntity& e, std::uint64_t n);
Result<Path> polyline_points(const PolylineEntity& e, std::uint64_t n);
Result<std::optional<Path>> spline_points(const SplineEntity& e, std::uint64_t n);

// Joins open pieces end to end into closed loops (ends within `tol`).
std::vector<Path> chain_open(std::vector<Path> open, double tol);

// The entity, or the open pieces, a ring was made of.
struct RingSource {
    const char* kind = "";  // of the entity, or of the piece its chain grew from
    std::string layer;
    std::size_t pieces = 1;  // open pieces stitched into it (1 for one entity)
};
// "LWPOLYLINE on layer \"0\"", or the stitched loop and the piece it starts with.
std::string describe(const RingSource& source);

struct Rings {
    std::vector<Path> rings;
    std::vector<RingSource> sources;
    // Open pieces of chains that never closed, and an open end of the first of them.
    std::size_t unused = 0;
    Point open_end;
    std::string open_end_layer;
};

// The rings of one import: the closed paths, then the stitched open paths, keeping
// only rings of 3 or more points that do not all coincide.
Rings assemble_rings(std::vector<TaggedPath> closed, std::vector<TaggedPath> open, double tol);

// The larger side of the box of the points of the paths that are more than a point
// (0 for none).
double extent(const std::vector<TaggedPath>& paths);

// Layer name -> (closed paths, open paths), in byte-wise name order.
using LayerGroups = std::map<std::string, std::pair<std::vector<TaggedPath>, std::vector<TaggedPath>>>;
LayerGroups group_by_layer(Layered layered);

// The skipped-layers warning line for the given names.
std::string skipped_layers_warning(const std::vector<std::string>& names);

// The warning line on entities that may draw an outline but were not read or were
// read off their plane; only those on the given layers when `layers` is set. Empty
// when there are none.
std::string unread_warning(const Layered& layered,
                           const std::map<std::string, material::Material>* layers = nullptr);

// The warning line on open pieces left out of every loop; empty when there are none.
std::string unclosed_warning(const Rings& rings);

}  // namespace varnok::io::dxf
