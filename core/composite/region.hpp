// Multi-material section outlines: material regions in precedence order, and their
// resolution into disjoint regions with conforming shared boundaries.
#pragma once

#include <vector>

#include "core/error.hpp"
#include "core/geometry/geometry.hpp"
#include "core/geometry/polygon.hpp"
#include "core/material/elastic.hpp"

namespace varnok::composite {

// One material's share of a section; holds whatever it was built from.
struct MaterialRegion {
    geometry::Polygons polygons;
    material::Material material;
};

// Regions in precedence order: a later region cuts every earlier one it overlaps.
struct CompositeGeometry {
    std::vector<MaterialRegion> regions;

    // Pairwise disjoint regions (a subsequence of the input, in input order) whose
    // rings share one vertex registry, with every registry point lying on an edge
    // inserted into it; rings closed and oriented.
    Result<std::vector<MaterialRegion>> resolved_regions() const;
    // Over the exterior ring vertices of every region (at least one region with an
    // exterior ring).
    geometry::Bounds bounds() const;
    // Perimeter of the union of all regions: interfaces between regions do not count.
    Result<double> perimeter() const;
};

}  // namespace varnok::composite
