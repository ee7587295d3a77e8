// The geometry of a DXF import's rings, naming the entity behind a ring that the
// geometry refuses.
#pragma once

#include "core/error.hpp"
#include "core/geometry/geometry.hpp"
#include "core/io/dxf.hpp"

namespace varnok::io::dxf {

// Geometry::from_polygons of the rings; when one ring alone is refused as degenerate
// (or is the only ring), the error names its entity.
Result<geometry::Geometry> rings_geometry(const Rings& rings);

}  // namespace varnok::io::dxf
