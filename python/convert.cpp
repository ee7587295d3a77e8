/*
 * Converts Python arguments into C++ values and back, and rewords pybind11's call errors. Each
 * to_* converter takes the argument's name. On a Python-level failure it re-raises through
 * fail_with_note, which adds the note "while processing '<name>'". Range, count and enum-word
 * failures go through raise_bare instead. The *_arg checks test values that are already converted,
 * and the to_* converters layer them over to_f64 or as_index. use_call_wording swaps a pybind11
 * function's C entry point for worded_dispatch. That dispatcher still runs pybind11 first, and
 * only on an argument-matching TypeError rebuilds the message the interpreter would give.
 */
#include "convert.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string_view>
#include <vector>

#include "core/format.hpp"
#include "errors.hpp"

namespace varnok::py {

// Every caller reaches this only while a Python error is set. The error is fetched and normalized
// so that value is an exception instance, and add_note is called on it. If add_note fails, that
// failure is cleared so the original error survives. The fetched traceback is attached to the
// instance before the error is restored, and error_already_set lets pybind11 re-raise it.
void fail_with_note(const char* name) {
    PyObject *type = nullptr, *value = nullptr, *tb = nullptr;
    PyErr_Fetch(&type, &value, &tb);
    PyErr_NormalizeException(&type, &value, &tb);
    if (value != nullptr) {
        // For example, name "width" gives the note "while processing 'width'".
        std::string note = std::string("while processing '") + name + "'";
        PyObject* res = PyObject_CallMethod(value, "add_note", "s", note.c_str());
        if (res == nullptr) PyErr_Clear();
        Py_XDECREF(res);
        if (tb != nullptr) PyException_SetTraceback(value, tb);
    }
    PyErr_Restore(type, value, tb);
    throw pyb::error_already_set();
}

void raise_with_note(PyObject* type, const std::string& message, const char* name) {
    PyErr_SetString(type, message.c_str());
    fail_with_note(name);
}

// Only the last dotted part of the type name is kept. For example, a numpy.float64 passed where
// bool is expected gives "'float64' object is not an instance of 'bool'". None gets its own
// wording.
std::string not_instance_message(pyb::handle obj, const char* expected) {
    if (obj.is_none()) return std::string("'None' is not an instance of '") + expected + "'";
    std::string tname = Py_TYPE(obj.ptr())->tp_name;
    auto dot = tname.rfind('.');
    if (dot != std::string::npos) tname = tname.substr(dot + 1);
    return "'" + tname + "' object is not an instance of '" + expected + "'";
}

void raise_not_instance(pyb::handle obj, const char* expected, const char* name) {
    raise_with_note(PyExc_TypeError, not_instance_message(obj, expected), name);
}

// Stack level 1 points the warning at the Python line that made the call. If a warnings filter
// turns the warning into an error, PyErr_WarnEx returns nonzero and that exception is thrown.
void warn(const std::string& message) {
    if (PyErr_WarnEx(PyExc_UserWarning, message.c_str(), 1) != 0) throw pyb::error_already_set();
}

// PyFloat_AsDouble accepts floats and anything with __float__ or __index__, so ints pass. It
// returns -1.0 on failure. Because -1.0 is also a valid value, PyErr_Occurred decides which case
// applies.
double to_f64(pyb::handle obj, const char* name) {
    double v = PyFloat_AsDouble(obj.ptr());
    if (v == -1.0 && PyErr_Occurred()) fail_with_note(name);
    return v;
}

double finite_arg(double v, const char* name) {
    if (!std::isfinite(v)) raise_bare(fmt::format("{} must be finite, got {}", name, v));
    return v;
}

double to_finite_f64(pyb::handle obj, const char* name) { return finite_arg(to_f64(obj, name), name); }

// finite_arg has already rejected NaN and infinities. Because -0.0 >= 0.0 is true, negative zero
// is accepted.
double non_negative_arg(double v, const char* name) {
    if (!(finite_arg(v, name) >= 0.0)) raise_bare(fmt::format("{} must not be negative, got {}", name, v));
    return v;
}

// 0.0 is rejected, while the smallest positive double passes.
double positive_arg(double v, const char* name) {
    if (!(finite_arg(v, name) > 0.0)) raise_bare(fmt::format("{} must be positive, got {}", name, v));
    return v;
}

// Example with lo 0, hi 1, lo_open true and hi_open false. For v = 0, `above` is false, so the
// message is "x must lie in (0, 1], got 0". For v = 1, both tests hold and 1 is returned.
double range_arg(double v, const char* name, double lo, double hi, bool lo_open, bool hi_open) {
    finite_arg(v, name);
    const bool above = lo_open ? v > lo : v >= lo;
    const bool below = hi_open ? v < hi : v <= hi;
    if (!above || !below)
        raise_bare(fmt::format("{} must lie in {}{}, {}{}, got {}", name, lo_open ? "(" : "[", lo, hi,
                               hi_open ? ")" : "]", v));
    return v;
}

double to_non_negative_f64(pyb::handle obj, const char* name) {
    return non_negative_arg(to_f64(obj, name), name);
}

double to_positive_f64(pyb::handle obj, const char* name) { return positive_arg(to_f64(obj, name), name); }

// For example, least 1 and n 0 give "n must be at least 1, got 0".
std::uint64_t count_arg(std::uint64_t n, const char* name, std::uint64_t least) {
    if (n < least) raise_bare(fmt::format("{} must be at least {}, got {}", name, least, n));
    return n;
}

namespace {

// PyNumber_Index accepts ints and objects with __index__ but rejects floats, so 2.0 fails with a
// TypeError carrying the name note. The new reference is stolen, so the returned object releases
// it.
pyb::object as_index(pyb::handle obj, const char* name) {
    PyObject* idx = PyNumber_Index(obj.ptr());
    if (idx == nullptr) fail_with_note(name);
    return pyb::reinterpret_steal<pyb::object>(idx);
}

}  // namespace

// A negative value, or one above 2**64 - 1, makes PyLong_AsUnsignedLongLong raise OverflowError.
// Its all-ones result is also a valid value, so PyErr_Occurred decides.
std::uint64_t to_u64(pyb::handle obj, const char* name) {
    auto idx = as_index(obj, name);
    unsigned long long v = PyLong_AsUnsignedLongLong(idx.ptr());
    if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) fail_with_note(name);
    return v;
}

std::uint64_t to_count(pyb::handle obj, const char* name) {
    auto idx = as_index(obj, name);
    // The argument is compared with 0 in Python first. This gives a negative count the "must not
    // be negative" message (for example "n must not be negative, got -3") instead of to_u64's
    // OverflowError. A result below zero means the comparison itself raised.
    const int negative = PyObject_RichCompareBool(idx.ptr(), pyb::int_(0).ptr(), Py_LT);
    if (negative < 0) fail_with_note(name);
    if (negative) raise_bare(fmt::format("{} must not be negative, got {}", name, pyb::str(idx).cast<std::string>()));
    return to_u64(idx, name);
}

std::int64_t to_i64(pyb::handle obj, const char* name) {
    auto idx = as_index(obj, name);
    // Values outside the signed 64-bit range make PyLong_AsLongLong raise OverflowError, which
    // gets the name note.
    long long v = PyLong_AsLongLong(idx.ptr());
    if (v == -1 && PyErr_Occurred()) fail_with_note(name);
    return v;
}

bool to_bool(pyb::handle obj, const char* name) {
    // Only True and False pass. The int 1 and numpy booleans are rejected with a TypeError naming
    // bool.
    if (!PyBool_Check(obj.ptr())) raise_not_instance(obj, "bool", name);
    return obj.ptr() == Py_True;
}

bool to_bool_or_numpy(pyb::handle obj, const char* name) {
    if (PyBool_Check(obj.ptr())) return obj.ptr() == Py_True;
    // numpy is imported only when the value is not a Python bool, so plain bools work without
    // numpy. A numpy.bool_ is converted through its Python truth value.
    const pyb::object numpy_bool = pyb::module_::import("numpy").attr("bool_");
    if (!pyb::isinstance(obj, numpy_bool)) raise_not_instance(obj, "bool", name);
    return pyb::bool_(pyb::reinterpret_borrow<pyb::object>(obj));
}

namespace {

std::string fold_word(pyb::handle obj, const char* name, const char* method) {
    if (!PyUnicode_Check(obj.ptr())) raise_not_instance(obj, "str", name);
    // The method of `str` itself, whatever a subclass does with its own.
    auto folded = pyb::reinterpret_borrow<pyb::object>(reinterpret_cast<PyObject*>(&PyUnicode_Type))
                      .attr(method)(obj);
    return to_str(folded, name);
}

}  // namespace

std::string to_lower_word(pyb::handle obj, const char* name) { return fold_word(obj, name, "lower"); }
std::string to_upper_word(pyb::handle obj, const char* name) { return fold_word(obj, name, "upper"); }

// Frame and fixer words go to their parsers exactly as given. Only to_bond and to_exposure fold
// the case first, lower and upper respectively.
rc::EffortFrame to_frame(pyb::handle obj, const char* name) {
    const std::string word = to_str(obj, name);
    const auto frame = rc::parse_frame(word);
    if (!frame) raise_bare(rc::unknown_frame_message(word));
    return *frame;
}

rc::FixedComponent to_fixer(pyb::handle obj, const char* name) {
    const std::string word = to_str(obj, name);
    const auto fixed = rc::parse_fixer(word);
    if (!fixed) raise_bare(rc::unknown_fixer_message(word));
    return *fixed;
}

rc::TendonBond to_bond(pyb::handle obj, const char* name) {
    const std::string word = to_lower_word(obj, name);
    const auto bond = rc::parse_bond(word);
    if (!bond) raise_bare(rc::unknown_bond_message(word));
    return *bond;
}

material::ExposureClass to_exposure(pyb::handle obj, const char* name) {
    const std::string word = to_upper_word(obj, name);
    const auto c = material::parse_exposure(word);
    if (!c) raise_bare(material::unknown_exposure_message(word));
    return *c;
}

std::string to_str(pyb::handle obj, const char* name) {
    if (!PyUnicode_Check(obj.ptr())) raise_not_instance(obj, "str", name);
    Py_ssize_t size = 0;
    // PyUnicode_AsUTF8AndSize fails on a str that cannot be encoded as UTF-8, such as one holding
    // a lone surrogate. The size is passed on so that embedded NUL characters are kept.
    const char* data = PyUnicode_AsUTF8AndSize(obj.ptr(), &size);
    if (data == nullptr) fail_with_note(name);
    return std::string(data, static_cast<std::size_t>(size));
}

std::vector<pyb::object> sequence_items(pyb::handle obj, const char* name) {
    // A str is itself a sequence, so it is refused first. Without this check, "ab" would be taken
    // as the items "a" and "b".
    if (PyUnicode_Check(obj.ptr()))
        raise_with_note(PyExc_TypeError, "a string cannot be taken as a sequence", name);
    if (!PySequence_Check(obj.ptr())) raise_not_instance(obj, "Sequence", name);
    Py_ssize_t n = PySequence_Size(obj.ptr());
    if (n < 0) fail_with_note(name);
    std::vector<pyb::object> items;
    items.reserve(static_cast<std::size_t>(n));
    // Each item is a new reference stolen into a pyb::object. An item whose fetch fails raises
    // with the argument's name note, and the items gathered so far are dropped.
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* item = PySequence_GetItem(obj.ptr(), i);
        if (item == nullptr) fail_with_note(name);
        items.push_back(pyb::reinterpret_steal<pyb::object>(item));
    }
    return items;
}

namespace {

// A tuple of exactly `size` items (TypeError for another type, ValueError for another length).
void check_tuple(pyb::handle obj, Py_ssize_t size, const char* name) {
    if (!PyTuple_Check(obj.ptr())) raise_not_instance(obj, "tuple", name);
    const Py_ssize_t n = PyTuple_GET_SIZE(obj.ptr());
    // For example, a point given as (1.0, 2.0, 3.0) gives "expected tuple of length 2, but got
    // tuple of length 3". A list of two numbers fails the type test above instead.
    if (n != size)
        raise_with_note(PyExc_ValueError,
                        "expected tuple of length " + std::to_string(size) + ", but got tuple of length " +
                            std::to_string(n),
                        name);
}

}  // namespace

geometry::Point to_point(pyb::handle obj, const char* name) {
    check_tuple(obj, 2, name);
    // The items go through to_f64, so ints are accepted. A bad item is reported under the whole
    // argument's name, not its position.
    return {to_f64(PyTuple_GET_ITEM(obj.ptr(), 0), name), to_f64(PyTuple_GET_ITEM(obj.ptr(), 1), name)};
}

std::array<double, 3> to_f64_triple(pyb::handle obj, const char* name) {
    check_tuple(obj, 3, name);
    return {to_f64(PyTuple_GET_ITEM(obj.ptr(), 0), name), to_f64(PyTuple_GET_ITEM(obj.ptr(), 1), name),
            to_f64(PyTuple_GET_ITEM(obj.ptr(), 2), name)};
}

geometry::Ring to_ring(pyb::handle obj, const char* name) {
    return to_list(obj, name, to_point);
}

std::vector<geometry::Ring> to_rings(pyb::handle obj, const char* name) {
    return to_list(obj, name, to_ring);
}

std::vector<double> to_f64_list(pyb::handle obj, const char* name) {
    return to_list(obj, name, to_f64);
}

pyb::tuple point_to_py(const geometry::Point& p) { return pyb::make_tuple(p.x, p.y); }

pyb::list ring_to_py(const geometry::Ring& r) {
    // The list is created at full size and filled by index, so each point becomes an (x, y) tuple
    // in ring order.
    pyb::list out(r.size());
    for (std::size_t i = 0; i < r.size(); ++i) out[i] = point_to_py(r[i]);
    return out;
}

namespace {

// pybind11 checks a call against its parameters only after failing to match every
// overload, and then words it as a list of signatures. Its dispatcher stays the one
// that runs; on a TypeError it did not get past the matching, the call is checked
// again here as the interpreter checks a call of a Python function, and that
// message replaces pybind11's.
using Dispatch = PyObject* (*)(PyObject*, PyObject* const*, std::size_t, PyObject*);
// Set by use_call_wording to the first pybind11 dispatcher it sees. Only functions that share that
// same dispatcher are rewired later.
Dispatch pybind11_dispatch = nullptr;

// 'a' / 'a' and 'b' / 'a', 'b', and 'c'
std::string quoted_names(const std::vector<std::string>& names) {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += names.size() == 2 ? " and " : (i + 1 == names.size() ? ", and " : ", ");
        out += "'" + names[i] + "'";
    }
    return out;
}

// For example, qualname "f", names a and b, and kind "positional" give "f() missing 2 required
// positional arguments: 'a' and 'b'".
std::string missing_message(const std::string& qualname, const std::vector<std::string>& names,
                            const char* kind) {
    return qualname + "() missing " + std::to_string(names.size()) + " required " + kind +
           (names.size() == 1 ? " argument: " : " arguments: ") + quoted_names(names);
}

// A function whose scope is a type gets the type's short name as a prefix. For example, a method
// area on type pkg.Section gives "Section.area", and a constructor gives "Section.__new__".
std::string qualified_name(const pyb::detail::function_record& rec) {
    if (rec.scope && PyType_Check(rec.scope.ptr())) {
        std::string_view type = reinterpret_cast<PyTypeObject*>(rec.scope.ptr())->tp_name;
        if (auto dot = type.rfind('.'); dot != std::string_view::npos) type.remove_prefix(dot + 1);
        // The sealed classes build their objects in `__new__`.
        return std::string(type) + "." + (rec.is_constructor ? "__new__" : rec.name);
    }
    return rec.name;
}

// The interpreter's message for this call, or "" when the arguments fit the parameters.
std::string call_mismatch(const pyb::detail::function_record& rec, PyObject* const* args,
                          std::size_t given, PyObject* kwnames) {
    const std::size_t total = rec.nargs;
    const std::size_t positional = rec.nargs_pos;
    // Parameters that carry no name can only be given by position.
    const std::size_t positional_only = rec.args.empty() ? positional : rec.nargs_pos_only;
    std::vector<std::string> names(total);
    std::vector<bool> has_default(total, false);
    for (std::size_t i = 0; i < total; ++i) {
        if (i < rec.args.size() && rec.args[i].name != nullptr) {
            names[i] = rec.args[i].name;
            has_default[i] = static_cast<bool>(rec.args[i].value);
        } else {
            // When a parameter has no name, i == 0 on a method is "self" and the rest are numbered
            // without self. For example, a method's third parameter becomes "arg1".
            names[i] = (rec.is_method && i == 0) ? "self" : "arg" + std::to_string(i - rec.is_method);
        }
    }
    const std::string qualname = qualified_name(rec);
    std::vector<bool> filled(total, false);
    // Positional arguments beyond the positional parameters are not marked here. They are reported
    // by the count check below.
    for (std::size_t i = 0; i < std::min(given, positional); ++i) filled[i] = true;

    const Py_ssize_t n_keywords = kwnames != nullptr ? PyTuple_GET_SIZE(kwnames) : 0;
    std::vector<std::string> positional_only_given;
    for (Py_ssize_t k = 0; k < n_keywords; ++k) {
        const char* key = PyUnicode_AsUTF8(PyTuple_GET_ITEM(kwnames, k));
        // If a key cannot be read as UTF-8, the check gives up with no message, which leaves
        // pybind11's error in place.
        if (key == nullptr) {
            PyErr_Clear();
            return "";
        }
        // A keyword that matches no name leaves j at total. Positional-only names are gathered so
        // that all of them appear in one message. An unexpected or duplicate keyword returns at
        // once, even if positional-only names were gathered before it.
        std::size_t j = 0;
        while (j < total && names[j] != key) ++j;
        if (j < positional_only) {
            positional_only_given.push_back(key);
            continue;
        }
        if (j == total) return qualname + "() got an unexpected keyword argument '" + key + "'";
        if (filled[j]) return qualname + "() got multiple values for argument '" + key + "'";
        filled[j] = true;
    }
    if (!positional_only_given.empty()) {
        std::string joined;
        for (const auto& name : positional_only_given) joined += (joined.empty() ? "" : ", ") + name;
        return qualname + "() got some positional-only arguments passed as keyword arguments: '" +
               joined + "'";
    }
    // Example: f(a, b=1) called with 3 positional arguments gives defaults 1, takes "from 1 to 2"
    // and plural true. The message is "f() takes from 1 to 2 positional arguments but 3 were
    // given".
    if (given > positional) {
        std::size_t defaults = 0, keyword_only_given = 0;
        for (std::size_t i = 0; i < positional; ++i) defaults += has_default[i];
        for (std::size_t i = positional; i < total; ++i) keyword_only_given += filled[i];
        const std::string takes = defaults > 0 ? "from " + std::to_string(positional - defaults) +
                                                     " to " + std::to_string(positional)
                                               : std::to_string(positional);
        const bool plural = defaults > 0 || positional != 1;
        std::string also;
        // With keyword-only arguments also passed, this gives for instance "f() takes 2 positional
        // arguments but 3 positional arguments (and 1 keyword-only argument) were given".
        if (keyword_only_given > 0)
            also = std::string(" positional argument") + (given != 1 ? "s" : "") + " (and " +
                   std::to_string(keyword_only_given) + " keyword-only argument" +
                   (keyword_only_given != 1 ? "s" : "") + ")";
        return qualname + "() takes " + takes + " positional argument" + (plural ? "s" : "") +
               " but " + std::to_string(given) + also +
               (given == 1 && keyword_only_given == 0 ? " was" : " were") + " given";
    }
    // Missing positional parameters are reported before keyword-only ones. A call missing both
    // therefore names only the positional ones.
    std::vector<std::string> missing, missing_keyword;
    for (std::size_t i = 0; i < total; ++i)
        if (!filled[i] && !has_default[i]) (i < positional ? missing : missing_keyword).push_back(names[i]);
    if (!missing.empty()) return missing_message(qualname, missing, "positional");
    if (!missing_keyword.empty()) return missing_message(qualname, missing_keyword, "keyword-only");
    // A method called on its class with something else in place of the instance.
    if (rec.is_method && !rec.is_constructor && given > 0 && PyType_Check(rec.scope.ptr())) {
        auto* type = reinterpret_cast<PyTypeObject*>(rec.scope.ptr());
        // For example, calling Section.area(5) gives "descriptor 'area' for 'Section' objects
        // doesn't apply to a 'int' object".
        if (!PyObject_TypeCheck(args[0], type)) {
            const std::string qual = qualified_name(rec);
            return "descriptor '" + std::string(rec.name) + "' for '" +
                   qual.substr(0, qual.rfind('.')) + "' objects doesn't apply to a '" +
                   Py_TYPE(args[0])->tp_name + "' object";
        }
    }
    return "";
}

extern "C" PyObject* worded_dispatch(PyObject* self, PyObject* const* args, std::size_t nargsf,
                                     PyObject* kwnames) {
    // pybind11 always runs first, so successful calls and its own type conversions are untouched.
    // Only a TypeError or a NotImplemented result goes on to the wording check.
    PyObject* result = pybind11_dispatch(self, args, nargsf, kwnames);
    // An operator answers NotImplemented to operands it cannot take, and also to a
    // direct call with a wrong number of arguments.
    const bool not_implemented = result == Py_NotImplemented;
    if (!not_implemented && (result != nullptr || !PyErr_ExceptionMatches(PyExc_TypeError)))
        return result;
    const auto* rec = pyb::detail::function_record_ptr_from_PyObject(self);
    // Overloads: the wording of the first, when the call fits none of them by count
    // and keywords (a call that fits one failed on a type, which pybind11 words).
    // *args/**kwargs take any count.
    std::string message;
    for (const auto* r = rec; r != nullptr; r = r->next) {
        if (r->has_args || r->has_kwargs) return result;
        // PyVectorcall_NARGS strips the offset flag from nargsf, leaving the count of positional
        // arguments.
        std::string m = call_mismatch(*r, args, static_cast<std::size_t>(PyVectorcall_NARGS(nargsf)), kwnames);
        if (m.empty()) return result;
        if (message.empty()) message = std::move(m);
    }
    if (message.empty()) return result;
    // NotImplemented comes back as a reference owned by this call, so it is released before
    // nullptr is returned. PyErr_Clear drops pybind11's TypeError before the new message is set.
    if (not_implemented) Py_DECREF(result);
    PyErr_Clear();
    PyErr_SetString(PyExc_TypeError, message.c_str());
    return nullptr;
}

}  // namespace

void use_call_wording(pyb::handle function) {
    PyObject* fn = function.ptr();
    if (fn == nullptr) return;
    // A function stored on a class may be wrapped in an instancemethod or a staticmethod. Both
    // wrappers are unwrapped to reach the builtin function underneath.
    if (PyInstanceMethod_Check(fn)) fn = PyInstanceMethod_GET_FUNCTION(fn);
    pyb::object unwrapped;
    if (Py_IS_TYPE(fn, &PyStaticMethod_Type)) {
        // __func__ is returned as a new reference and held in `unwrapped`, which keeps fn alive
        // while it is used below.
        unwrapped = pyb::reinterpret_steal<pyb::object>(PyObject_GetAttrString(fn, "__func__"));
        if (!unwrapped) throw pyb::error_already_set();
        fn = unwrapped.ptr();
    }
    // Anything that is not a C function carrying a pybind11 function record is left unchanged.
    if (!PyCFunction_Check(fn) || PyCFunction_GET_SELF(fn) == nullptr) return;
    auto* rec = pyb::detail::function_record_ptr_from_PyObject(PyCFunction_GET_SELF(fn));
    if (rec == nullptr || rec->def == nullptr) return;
    // ml_meth is stored as a generic C function pointer. The vectorcall-style signature is
    // recovered by casting through void(*)().
    auto* current = reinterpret_cast<Dispatch>(reinterpret_cast<void (*)()>(rec->def->ml_meth));
    // Calling this again on a function that is already rewired does nothing.
    if (current == &worded_dispatch) return;
    if (pybind11_dispatch == nullptr) pybind11_dispatch = current;
    // A function with a different dispatcher is skipped, so worded_dispatch only ever forwards to
    // the one dispatcher it stored.
    if (current != pybind11_dispatch) return;
    // The method-table entry is patched in place, so the change applies to every later call made
    // through it.
    rec->def->ml_meth = reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&worded_dispatch));
}

}  // namespace varnok::py
