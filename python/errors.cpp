#include "errors.hpp"

#include <new>
#include <stdexcept>

#include "core/fault.hpp"

namespace varnok::py {

namespace {

constexpr const char* kVarnokErrorDoc =
    "Error raised by the Varnok engine (degenerate geometry, meshing failure, singular "
    "warping system, out-of-domain point sample).";

pyb::handle make_exception(const char* qualified, const char* doc, PyObject* base) {
    PyObject* type = PyErr_NewExceptionWithDoc(qualified, doc, base, nullptr);
    if (type == nullptr) {
        PyErr_Clear();
        throw InternalFault("Failed to initialize new exception type.");
    }
    return type;  // kept for the life of the process
}

}  // namespace

pyb::handle varnok_error_type() {
    PYBIND11_CONSTINIT static pyb::gil_safe_call_once_and_store<pyb::object> storage;
    return storage
        .call_once_and_store_result([] {
            return pyb::reinterpret_borrow<pyb::object>(
                make_exception("_varnok.VarnokErrorPy", kVarnokErrorDoc, PyExc_Exception));
        })
        .get_stored();
}

pyb::handle varnok_value_error_type() {
    PYBIND11_CONSTINIT static pyb::gil_safe_call_once_and_store<pyb::object> storage;
    return storage
        .call_once_and_store_result([] {
            // Both bases: one kind of error for every bad word, while callers that
            // catch ValueError keep catching it.
            auto bases = pyb::make_tuple(varnok_error_type(), pyb::handle(PyExc_ValueError));
            return pyb::reinterpret_borrow<pyb::object>(make_exception(
                "_varnok.VarnokValueError",
                "A VarnokError that is also a ValueError (an unknown effort frame word).", bases.ptr()));
        })
        .get_stored();
}

pyb::handle internal_fault_type() {
    PYBIND11_CONSTINIT static pyb::gil_safe_call_once_and_store<pyb::object> storage;
    return storage
        .call_once_and_store_result([] {
            return pyb::reinterpret_borrow<pyb::object>(make_exception(
                "_varnok.InternalFault",
                "A programming fault inside the Varnok engine; never caused by input.",
                PyExc_BaseException));
        })
        .get_stored();
}

bool signal_raised() {
    const PyGILState_STATE state = PyGILState_Ensure();
    const bool raised = PyErr_CheckSignals() != 0;
    PyGILState_Release(state);
    return raised;
}

void register_exception_translation() {
    // Made now, so that the package finds it among VarnokError's subclasses.
    varnok_value_error_type();
    pyb::register_exception_translator([](std::exception_ptr p) {
        if (!p) return;
        try {
            std::rethrow_exception(p);
        } catch (const varnok::cancel::Cancelled&) {
            // The signal handler's exception is pending on this thread.
            if (!PyErr_Occurred()) PyErr_SetNone(PyExc_KeyboardInterrupt);
        } catch (const RaisedVarnokError& e) {
            PyErr_SetObject(varnok_error_type().ptr(), pyb::str(e.message().data(), e.message().size()).ptr());
        } catch (const pyb::builtin_exception&) {
            throw;
        } catch (const pyb::error_already_set&) {
            throw;
        } catch (const std::bad_alloc&) {
            // pybind11's own translation: the one error that is a MemoryError.
            throw;
        } catch (const std::exception& e) {
            // A std::length_error among them: a container asked for more than it can
            // hold is a count of ours gone wrong, not memory running out.
            PyErr_SetString(internal_fault_type().ptr(), e.what());
        }
    });
}

}  // namespace varnok::py
