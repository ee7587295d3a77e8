// Matrices for Geometry::transformed. The operations themselves are members of
// geometry::Geometry, defined in this module.
#pragma once

#include "core/geometry/geometry.hpp"

namespace varnok::ops {

using geometry::Affine;

inline Affine translation(double dx, double dy) { return {1, 0, dx, 0, 1, dy, 0, 0, 1}; }
inline Affine negate_x() { return {-1, 0, 0, 0, 1, 0, 0, 0, 1}; }
inline Affine negate_y() { return {1, 0, 0, 0, -1, 0, 0, 0, 1}; }
// Counter-clockwise by `degrees` about `origin`.
Affine rotation(double degrees, geometry::Point origin);
// Across the line y = about.
inline Affine mirror_across_x(double about) { return {1, 0, 0, 0, -1, 2 * about, 0, 0, 1}; }
// Across the line x = about.
inline Affine mirror_across_y(double about) { return {-1, 0, 2 * about, 0, 1, 0, 0, 0, 1}; }

}  // namespace varnok::ops
