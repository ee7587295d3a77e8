// The DXF drawing reader: the text form, the byte-coded ("binary") form with 1- or
// 2-byte group codes, and the DXB interchange form. It keeps only what the section
// import needs: the header's $INSUNITS and the ARC, CIRCLE, LINE, LWPOLYLINE,
// POLYLINE (with its VERTEX entities) and SPLINE entities, in file order, and a count
// of the entities not read that may draw an outline.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error.hpp"
#include "core/geometry/point.hpp"

namespace varnok::io::dxf {

using geometry::Point;

struct Vertex {
    double x = 0.0;
    double y = 0.0;
    double bulge = 0.0;
};

struct ArcEntity {
    double cx = 0.0, cy = 0.0, r = 0.0;
    double start_deg = 0.0, end_deg = 0.0;
};

struct CircleEntity {
    double cx = 0.0, cy = 0.0, r = 0.0;
};

struct LineEntity {
    Point start, end;
};

struct LwPolylineEntity {
    int flags = 0;
    std::vector<Vertex> vertices;
};

struct PolylineEntity {
    int flags = 0;
    std::vector<Vertex> vertices;
};

struct SplineEntity {
    int degree = 0;
    std::vector<double> knots;
    std::vector<double> weights;
    std::vector<Point> control;
    std::vector<Point> fit;
};

using Shape = std::variant<ArcEntity, CircleEntity, LineEntity, LwPolylineEntity, PolylineEntity,
                           SplineEntity>;

struct Entity {
    std::string layer;  // group code 8, byte for byte; "0" when absent
    Shape shape;
    // Extrusion direction (210, 220, 230) of the kinds drawn in object coordinates:
    // ARC, CIRCLE, LWPOLYLINE and 2D POLYLINE. Their coordinates are kept as stored.
    std::array<double, 3> extrusion{0.0, 0.0, 1.0};
};

// (kind, layer) -> number of entities.
using EntityTally = std::map<std::pair<std::string, std::string>, std::uint64_t>;

struct Drawing {
    // $INSUNITS; 0 (unitless) when the header has none or a code outside 0..24.
    int units = 0;
    std::vector<Entity> entities;
    // Entities not read, of kinds that may draw an outline: every kind but the six
    // read and those of text, dimensions, points and the like.
    EntityTally unread;
};

// Whether the entity's coordinates lie in a plane other than the drawing's: an ARC,
// CIRCLE, LWPOLYLINE or 2D POLYLINE whose extrusion direction is not +z.
bool off_plane(const Entity& entity);

// The kind name of an entity ("ARC", ...).
const char* kind_name(const Shape& shape);

// Loads a drawing from a file. Every failure is an ImportFailed error whose detail is
// the reader's text (missing file, not a regular file, malformed content...).
Result<Drawing> read_drawing(const std::string& path);
// The same from bytes already in memory.
Result<Drawing> parse_drawing(std::string_view bytes);

}  // namespace varnok::io::dxf
