// A homogeneous cross-section: one region and an optional elastic material.
#pragma once

#include <optional>

#include "core/geometry/geometry.hpp"
#include "core/material/elastic.hpp"

namespace varnok::section {

struct Section {
    geometry::Geometry geometry;
    std::optional<material::Material> material;  // only E and nu enter the analyses
};

}  // namespace varnok::section
