// A contour moved inward by a fixed distance, each face parallel to itself: the
// line on which bars sit at a given axis distance from every face.
#pragma once

#include <optional>
#include <span>

#include "core/geometry/point.hpp"

namespace varnok::rc::ec2 {

// Every face of `ring` (either orientation, closing edge implied) moved `o` into
// the area it encloses; each vertex is where two neighbouring moved faces meet, so
// it lies `o` from both, measured perpendicular to them. Faces that shrink to
// nothing at that distance are dropped; a re-entrant corner sharper than a right
// angle is rounded by short faces touching the circle of radius `o` about it. The
// result keeps the ring's orientation and starts at the corner of its first
// vertex. None when the moved contour does not keep at least `o` from every face
// (the section is too thin or too narrow somewhere for it) or the ring encloses no
// area.
std::optional<geometry::Ring> inset_ring(std::span<const geometry::Point> ring, double o);

// The same moved `o` out of the area `ring` encloses: the line round a void on which
// bars sit at a given axis distance from its faces. None when the moved contour does
// not keep at least `o` from every face.
std::optional<geometry::Ring> outset_ring(std::span<const geometry::Point> ring, double o);

// The distance from `p` to the nearest edge of `ring` (closing edge implied).
double ring_distance(std::span<const geometry::Point> ring, geometry::Point p);

}  // namespace varnok::rc::ec2
