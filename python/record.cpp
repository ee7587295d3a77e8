/*
 * Keeps a table of three callbacks per Python class (state, restore, copy), keyed by the class's
 * type object. `add_value_protocols` fills that table and installs `_restore`, `__reduce__`,
 * `__copy__` and `__deepcopy__` on the class. Pickling calls `__reduce__`, which pairs the class's
 * `_restore` with a one-item tuple holding the state. Unpickling calls `_restore`, which looks up
 * the restore callback of the same class. A class must be registered before any of these methods
 * runs, because a lookup uses `at()`.
 */
#include "record.hpp"

#include <unordered_map>

#include "docs.hpp"

namespace varnok::py {

namespace state {

// `pyb::type_error` reaches Python as TypeError; the header declares this function `[[noreturn]]`.
void bad_state() { throw pyb::type_error("the state does not fit the class (pickled by another version?)"); }

}  // namespace state

namespace {

struct Protocols {
    std::function<pyb::object(pyb::handle)> state_of;
    std::function<pyb::object(pyb::handle)> restore;
    std::function<pyb::object(pyb::handle)> copy;
};

// Kept for the life of the process, as the classes are.
std::unordered_map<PyTypeObject*, Protocols>& protocols() {
    // The table lives on the heap and is never deleted, so no destructor runs for it at exit.
    static auto* table = new std::unordered_map<PyTypeObject*, Protocols>();
    return *table;
}

const Protocols& protocols_of(pyb::handle cls) {
    // The key is the exact type pointer, so an unregistered class makes `at()` throw
    // `std::out_of_range`.
    return protocols().at(reinterpret_cast<PyTypeObject*>(cls.ptr()));
}

// `Class._restore(state)`: bound to the class, so that pickle names it
// `getattr(Class, "_restore")`.
extern "C" PyObject* restore_method(PyObject* cls, PyObject* st) {
    // A C function called by CPython must not let a C++ exception escape. The outer handlers set a
    // Python error instead, and the function returns null; an unknown class ends in the
    // `std::exception` branch.
    try {
        try {
            // `release()` hands the new reference to CPython as the return value.
            return protocols_of(cls).restore(st).release().ptr();
        } catch (const pyb::cast_error&) {
            state::bad_state();
        }
    } catch (pyb::error_already_set& e) {
        e.restore();
    } catch (const pyb::builtin_exception& e) {
        e.set_error();
    } catch (const std::exception& e) {
        PyErr_SetString(PyExc_TypeError, e.what());
    }
    return nullptr;
}

// With METH_O, `st` is the one positional argument, and `cls` is the object bound by
// `PyCFunction_NewEx`. CPython keeps a pointer to this definition, so it has static storage.
PyMethodDef restore_def = {"_restore", restore_method, METH_O,
                           "Rebuild an object from the state that pickling it gave."};

}  // namespace

void add_value_protocols(pyb::handle cls, std::function<pyb::object(pyb::handle)> state_of,
                         std::function<pyb::object(pyb::handle)> restore,
                         std::function<pyb::object(pyb::handle)> copy) {
    // Registering the same class again replaces its callbacks.
    protocols()[reinterpret_cast<PyTypeObject*>(cls.ptr())] =
        Protocols{std::move(state_of), std::move(restore), std::move(copy)};
    // `PyCFunction_NewEx` returns a new reference, or null with a Python error set.
    auto restorer = pyb::reinterpret_steal<pyb::object>(PyCFunction_NewEx(&restore_def, cls.ptr(), nullptr));
    if (!restorer) throw pyb::error_already_set();
    cls.attr("_restore") = restorer;
    // The lambdas reach the class through this handle, which holds no reference of its own.
    const pyb::handle owner = cls;
    cls.attr("__reduce__") = pyb::cpp_function(
        [owner](pyb::handle self) {
            // `_restore` is read from the class on each call, so the restorer in the pickle is
            // whatever the class holds at that time.
            return pyb::make_tuple(owner.attr("_restore"), pyb::make_tuple(protocols_of(owner).state_of(self)));
        },
        pyb::name("__reduce__"), pyb::is_method(cls),
        doc("__reduce__($self)", "The restorer and the state that pickle stores.").c_str());
    cls.attr("__copy__") = pyb::cpp_function(
        [owner](pyb::handle self) { return protocols_of(owner).copy(self); }, pyb::name("__copy__"),
        pyb::is_method(cls), doc("__copy__($self)", "A copy that shares nothing with this object.").c_str());
    // The values own their data: a copy shares nothing with the original.
    cls.attr("__deepcopy__") = pyb::cpp_function(
        [owner](pyb::handle self, pyb::handle) { return protocols_of(owner).copy(self); },
        pyb::name("__deepcopy__"), pyb::arg("memo"), pyb::is_method(cls),
        doc("__deepcopy__($self, memo)", "The same as `__copy__`.").c_str());
}

}  // namespace varnok::py
