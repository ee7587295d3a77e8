// Engine errors and faults as Python exceptions.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <utility>

#include "core/cancel.hpp"
#include "core/error.hpp"
#include "core/parallel.hpp"

namespace varnok::py {

namespace pyb = pybind11;

// The one process-wide VarnokErrorPy class, created on first use.
pyb::handle varnok_error_type();
// The subclass of VarnokErrorPy and ValueError, created on first use.
pyb::handle varnok_value_error_type();
// The internal-fault class (derived from BaseException).
pyb::handle internal_fault_type();

// Raised from binding code: carries a ready message for VarnokErrorPy.
class RaisedVarnokError : public std::exception {
public:
    explicit RaisedVarnokError(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& message() const noexcept { return message_; }

private:
    std::string message_;
};

// The engine error as a pending Python exception (its display text).
inline RaisedVarnokError to_py_err(const Error& e) { return RaisedVarnokError(e.display()); }
// A Python-layer check with a bare message.
[[noreturn]] inline void raise_bare(std::string message) { throw RaisedVarnokError(std::move(message)); }

template <class T>
T unwrap(Result<T>&& r) {
    if (!r.ok()) throw to_py_err(r.error());
    return std::move(r).value();
}
inline void unwrap(Status&& r) {
    if (!r.ok()) throw to_py_err(r.error());
}

// Runs the interpreter's pending signal handlers (taking the lock for it); true
// when one raised, its exception (KeyboardInterrupt for Ctrl-C) left pending.
bool signal_raised();

// Runs an engine call that Ctrl-C can interrupt: the engine polls (core/cancel.hpp)
// and the pending KeyboardInterrupt is raised when it stops.
template <class F>
auto interruptible(F&& f) {
    varnok::cancel::Scope scope(&signal_raised);
    return varnok::parallel::within_limit(f);
}

// Runs an interruptible engine call with the interpreter lock released.
template <class F>
auto without_gil(F&& f) {
    pyb::gil_scoped_release release;
    varnok::cancel::Scope scope(&signal_raised);
    return varnok::parallel::within_limit(f);
}

void register_exception_translation();

}  // namespace varnok::py
