// The printed form of the module's result and record classes.
#pragma once

#include <pybind11/pybind11.h>

namespace varnok::py {

// Gives every result and record class a `__repr__` that shows its main fields with
// their units, `UltimateResult(m_x=-170.018 kNm, m_y=0 kNm, ...)`.
void add_record_reprs(pybind11::module_& m);

}  // namespace varnok::py
