// The part of a ring on one side of a line.
#pragma once

#include "core/geometry/point.hpp"
#include "core/geometry/polygon.hpp"

namespace varnok::geometry {

// The part of `ring` where u . (p - origin) >= level, in the ring's order: its vertices on
// that side and the points where its edges cross the line. A vertex on the line is kept
// once and an edge that only touches the line adds nothing, so no point repeats. A
// concave ring cut in several places comes back as one ring whose pieces are joined
// along the line: its shoelace area is still that of the part. Empty when no vertex lies
// on that side.
Ring clip_half_plane(const Ring& ring, Point origin, Point u, double level);

}  // namespace varnok::geometry
