// Mesh arrays handed to Python.
#pragma once

#include <pybind11/numpy.h>

#include <span>
#include <vector>

#include "core/geometry/point.hpp"

namespace varnok::py {

// Node coordinates as a new (n, 2) float64 array.
pybind11::array_t<double> nodes_to_numpy(std::span<const geometry::Point> nodes);

}  // namespace varnok::py
