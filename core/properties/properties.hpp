// Mesh-free section properties of a one-material geometry.
#pragma once

#include "core/geometry/geometry.hpp"
#include "core/properties/records.hpp"

namespace varnok::properties {

// Extremes over the exterior-ring vertices; holes never reach beyond them.
Extremes exterior_extremes(const geometry::Polygons& polygons);

GeometricProperties geometric(const geometry::Geometry& geometry);

// Plastic neutral axes by bisection on the half-plane clips; `elastic` supplies the
// area and the elastic moduli of the shape factors.
PlasticProperties plastic(const geometry::Geometry& geometry, const GeometricProperties& elastic);

}  // namespace varnok::properties
