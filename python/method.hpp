// The methods of the module's classes as the interpreter's tools read them.
#pragma once

#include <pybind11/pybind11.h>

namespace varnok::py {

// Replaces every method of `cls` whose text signature opens with `$self` by a
// wrapper that `inspect` and `help()` read as an unbound method, so that a bound
// method drops `self` and nothing else.
void expose_method_signatures(pybind11::handle cls);

}  // namespace varnok::py
