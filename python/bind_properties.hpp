// The mesh-free property records handed to Python, for every class that computes them.
#pragma once

#include <pybind11/pybind11.h>

#include "core/properties/records.hpp"

namespace varnok::py {

// A new GeometricResults holding a copy of the record.
pybind11::object geometric_to_py(const properties::GeometricProperties& g);
// A new PlasticResults holding a copy of the record.
pybind11::object plastic_to_py(const properties::PlasticProperties& p);

}  // namespace varnok::py
