// The Python Geometry holds a geometry::Geometry directly: other bindings build one
// with geometry_to_py (or pybind11::cast) and read one with to_geometry.
#pragma once

#include <pybind11/pybind11.h>

#include <utility>

#include "convert.hpp"
#include "core/geometry/geometry.hpp"

namespace varnok::py {

// A new Python Geometry owning `g`.
inline pybind11::object geometry_to_py(geometry::Geometry g) { return pybind11::cast(std::move(g)); }

// The engine geometry of a Geometry argument; TypeError with the note naming `name`.
inline const geometry::Geometry& to_geometry(pybind11::handle obj, const char* name) {
    return to_instance<geometry::Geometry>(obj, name, "Geometry");
}

}  // namespace varnok::py
