// Declared symmetry of a half or quarter section, and its completion by reflection.
#pragma once

#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/geometry/geometry.hpp"

namespace varnok::symmetry {

enum class Flip { NegateX, NegateY };

struct Symmetry {
    enum Value { Y = 0, Z = 1, YZ = 2 };
    Value value = Y;

    // "y", "z", "yz" or "zy", blanks around it and ASCII case ignored.
    static Result<Symmetry> parse(std::string_view word);
    // Y: negate y; Z: negate x; YZ: negate x, then negate y.
    std::vector<Flip> flips() const;

    friend bool operator==(const Symmetry&, const Symmetry&) = default;
};

// Unites the polygons with their mirror image, flip after flip.
Result<geometry::Geometry> complete_geometry(const geometry::Polygons& polygons, const std::vector<Flip>& flips);
Result<geometry::Geometry> complete_geometry(const geometry::Geometry& geometry, Symmetry symmetry);

}  // namespace varnok::symmetry
