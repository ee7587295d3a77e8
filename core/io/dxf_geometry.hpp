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

// The warning line on rings that leave no trace in `geometry`, the geometry of
// `rings`: rings narrower than the touching tolerance, which the geometry drops as
// slivers (a vertex far out makes the tolerance swallow the rest of its ring). Empty
// when there are none.
std::string left_out_warning(const Rings& rings, const geometry::Geometry& geometry);

}  // namespace varnok::io::dxf
