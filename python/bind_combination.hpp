// The Python Sollicitation wrapper, for the design bindings that read an action set.
//
// A method that takes a `sollicitation` argument converts it with
// `to_instance<PySollicitation>(obj, "sollicitation", "Sollicitation")` and keeps a
// `SharedHold hold(s.flag)` for the whole call, also while the interpreter lock is released.
#pragma once

#include "borrow.hpp"
#include "core/rc/combination.hpp"

namespace varnok::py {

struct PySollicitation {
    rc::combination::Sollicitation value;
    mutable BorrowFlag flag;
};

}  // namespace varnok::py
