/*
 * Implements the shared and exclusive holds on one atomic counter. A hold that cannot be taken
 * raises RuntimeError at once and never waits.
 */
#include "borrow.hpp"

#include <pybind11/pybind11.h>

namespace varnok::py {

namespace {

// The flag's word first, then what the caller can do about it.
constexpr const char* kChanging =
    "Already borrowed: the object is in use by a call on another thread and cannot be changed until that "
    "call returns";
constexpr const char* kReading =
    "Already mutably borrowed: the object is being changed by a call on another thread and cannot be used "
    "until that call returns";

[[noreturn]] void refuse(const char* message) {
    PyErr_SetString(PyExc_RuntimeError, message);
    throw pybind11::error_already_set();
}

}  // namespace

SharedHold::SharedHold(BorrowFlag& flag) : flag_(flag) {
    int s = flag_.state.load();
    // On failure, compare_exchange_weak reloads s. The loop then checks again for an exclusive
    // hold whenever another thread changed the count between the load and the increment.
    do {
        if (s < 0) refuse(kReading);
    } while (!flag_.state.compare_exchange_weak(s, s + 1));
}
SharedHold::~SharedHold() { flag_.state.fetch_sub(1); }

ExclusiveHold::ExclusiveHold(BorrowFlag& flag) : flag_(flag) {
    int expected = 0;
    if (!flag_.state.compare_exchange_strong(expected, -1)) refuse(kChanging);
}
ExclusiveHold::~ExclusiveHold() { flag_.state.store(0); }

}  // namespace varnok::py
