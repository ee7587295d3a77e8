// Argument conversion shared by every binding: one place for the messages, the
// "while processing" note and the NumPy hand-over.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "core/geometry/point.hpp"
#include "core/material/exposure.hpp"
#include "core/rc/frame.hpp"
#include "core/rc/words.hpp"

namespace varnok::py {

namespace pyb = pybind11;

// Adds the note "while processing '<name>'" to the pending Python error and throws it.
[[noreturn]] void fail_with_note(const char* name);
// Sets `type` with `message`, adds the note and throws.
[[noreturn]] void raise_with_note(PyObject* type, const std::string& message, const char* name);

// "'list' object is not an instance of 'tuple'" (or "'None' is not an instance of ...").
std::string not_instance_message(pyb::handle obj, const char* expected);
// TypeError with that message and the note naming `name`.
[[noreturn]] void raise_not_instance(pyb::handle obj, const char* expected, const char* name);

// A UserWarning through Python's warnings module; raises when a filter turns it
// into an error.
void warn(const std::string& message);

double to_f64(pyb::handle obj, const char* name);
// `v` itself when finite; VarnokError "<name> must be finite, got <v>" otherwise.
double finite_arg(double v, const char* name);
// to_f64, then finite_arg.
double to_finite_f64(pyb::handle obj, const char* name);
// Range checks of a finite value, each a VarnokError naming `name` and the range:
// "<name> must not be negative, got <v>", "<name> must be positive, got <v>",
// "<name> must lie in [lo, hi], got <v>" (an open end written with a parenthesis).
double non_negative_arg(double v, const char* name);
double positive_arg(double v, const char* name);
double range_arg(double v, const char* name, double lo, double hi, bool lo_open = false, bool hi_open = false);
// to_f64, then non_negative_arg.
double to_non_negative_f64(pyb::handle obj, const char* name);
// to_f64, then positive_arg.
double to_positive_f64(pyb::handle obj, const char* name);
// A count of at least `least`: "<name> must be at least <least>, got <n>".
std::uint64_t count_arg(std::uint64_t n, const char* name, std::uint64_t least);
std::uint64_t to_u64(pyb::handle obj, const char* name);
// to_u64 of an integer that counts something: a negative one is a VarnokError
// "<name> must not be negative, got <n>" (one of 2^64 or more stays OverflowError).
std::uint64_t to_count(pyb::handle obj, const char* name);
std::int64_t to_i64(pyb::handle obj, const char* name);
bool to_bool(pyb::handle obj, const char* name);
// A Python bool or a NumPy boolean scalar (an integer is refused).
bool to_bool_or_numpy(pyb::handle obj, const char* name);
std::string to_str(pyb::handle obj, const char* name);
// A `str` mapped to full Unicode lower (upper) case, as str.lower (str.upper) does.
std::string to_lower_word(pyb::handle obj, const char* name);
std::string to_upper_word(pyb::handle obj, const char* name);

// The option words, each a `str` (TypeError otherwise); an unknown word raises
// VarnokError with the parser's bare message.
rc::EffortFrame to_frame(pyb::handle obj, const char* name);
rc::FixedComponent to_fixer(pyb::handle obj, const char* name);
rc::TendonBond to_bond(pyb::handle obj, const char* name);
material::ExposureClass to_exposure(pyb::handle obj, const char* name);
geometry::Point to_point(pyb::handle obj, const char* name);
// A tuple of exactly three numbers.
std::array<double, 3> to_f64_triple(pyb::handle obj, const char* name);
geometry::Ring to_ring(pyb::handle obj, const char* name);
std::vector<geometry::Ring> to_rings(pyb::handle obj, const char* name);
std::vector<double> to_f64_list(pyb::handle obj, const char* name);

inline bool is_none(pyb::handle obj) { return obj.is_none(); }

template <class T>
std::optional<T> optional_of(pyb::handle obj, T (*convert)(pyb::handle, const char*),
                             const char* name) {
    if (obj.is_none()) return std::nullopt;
    return convert(obj, name);
}

// A float, or nothing for None.
inline std::optional<double> to_optional_f64(pyb::handle obj, const char* name) {
    return optional_of<double>(obj, to_f64, name);
}

// Items of a sequence (not a string), each handed to `f(item)`; any failure
// inside carries the note naming the argument.
std::vector<pyb::object> sequence_items(pyb::handle obj, const char* name);

// The items of a sequence, each converted by `convert(item, name)`.
template <class F>
auto to_list(pyb::handle obj, const char* name, F&& convert) {
    using T = std::decay_t<std::invoke_result_t<F&, pyb::handle, const char*>>;
    auto items = sequence_items(obj, name);
    std::vector<T> out;
    out.reserve(items.size());
    for (const auto& item : items) out.push_back(convert(item, name));
    return out;
}

// An instance of one of the system's classes, by reference to the C++ object.
template <class T>
T& to_instance(pyb::handle obj, const char* name, const char* type_name) {
    if (!pyb::isinstance<T>(obj)) raise_not_instance(obj, type_name, name);
    return obj.cast<T&>();
}

// A float, or None for an unset option.
inline pyb::object optional_to_py(const std::optional<double>& v) {
    if (!v) return pyb::none();
    return pyb::float_(*v);
}

pyb::tuple point_to_py(const geometry::Point& p);
pyb::list ring_to_py(const geometry::Ring& r);

// Hands a freshly computed buffer to NumPy without copying it.
template <class T>
pyb::array_t<T> to_numpy(std::vector<T>&& values, std::vector<pyb::ssize_t> shape) {
    auto* owner = new std::vector<T>(std::move(values));
    pyb::capsule keep(owner, [](void* p) { delete static_cast<std::vector<T>*>(p); });
    return pyb::array_t<T>(shape, owner->data(), keep);
}
template <class T>
pyb::array_t<T> to_numpy(std::vector<T>&& values) {
    auto n = static_cast<pyb::ssize_t>(values.size());
    return to_numpy(std::move(values), {n});
}
// A fresh copy for getters of stored results.
template <class T>
pyb::array_t<T> copy_to_numpy(const std::vector<T>& values, std::vector<pyb::ssize_t> shape) {
    return to_numpy(std::vector<T>(values), std::move(shape));
}

}  // namespace varnok::py

namespace varnok::py {

// Gives a pybind11 function (or method, static method, constructor) the interpreter's
// own wording for a call with a wrong number of arguments, an unknown keyword or a
// keyword repeating a positional argument. Anything else passes through untouched.
void use_call_wording(pyb::handle function);

}  // namespace varnok::py
