/*
 * Replaces pybind11 instance methods in a class dict with a small garbage-collected wrapper type.
 * The wrapper forwards each vectorcall to the original function and re-exposes that function's
 * name, doc, text signature and module. As a descriptor it binds to an instance.
 * expose_method_signatures scans the class dict and wraps each instancemethod around a C function
 * whose text signature starts with "($self". It stores each wrapper back inside a new
 * instancemethod, then calls PyType_Modified. The wrapper type is built once from a spec and kept
 * for the process.
 */
#include "method.hpp"

#include <structmember.h>

#include <string>

namespace pyb = pybind11;

namespace {

// pybind11 gives each of its functions a `__self__` (its own record), and `inspect`
// then takes a `$self` in the text signature as already bound and drops it; a bound
// method lost its first real parameter too, and one without parameters could not be
// read at all. The wrapper forwards calls and the function's attributes but has no
// `__self__`; as a descriptor it binds like a Python function.
struct Method {
    PyObject_HEAD
    vectorcallfunc vectorcall;
    // Owned reference to the wrapped pybind11 function; every call and every forwarded attribute
    // goes to it.
    PyObject* function;
    // Owned str made from the class's tp_name and the attribute name; returned as __qualname__ and
    // shown by repr.
    PyObject* qualname;
};

PyObject* method_vectorcall(PyObject* self, PyObject* const* args, std::size_t nargsf, PyObject* kwnames) {
    return PyObject_Vectorcall(reinterpret_cast<Method*>(self)->function, args, nargsf, kwnames);
}

// With no instance, or None as the instance, the wrapper itself is returned; otherwise a bound
// method with obj as its first argument, as a Python function gives.
PyObject* method_get(PyObject* self, PyObject* obj, PyObject*) {
    if (obj == nullptr || obj == Py_None) return Py_NewRef(self);
    return PyMethod_New(self, obj);
}

int method_traverse(PyObject* self, visitproc visit, void* arg) {
    auto* m = reinterpret_cast<Method*>(self);
    Py_VISIT(m->function);
    Py_VISIT(m->qualname);
    // A heap type made by PyType_FromSpec is referenced by each of its instances, so the type is
    // visited too.
    Py_VISIT(Py_TYPE(self));
    return 0;
}

int method_clear(PyObject* self) {
    auto* m = reinterpret_cast<Method*>(self);
    Py_CLEAR(m->function);
    Py_CLEAR(m->qualname);
    return 0;
}

// Untracks before clearing so the collector never meets a half-freed object; the type reference is
// dropped last, after tp_free.
void method_dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    PyObject_GC_UnTrack(self);
    method_clear(self);
    type->tp_free(self);
    Py_DECREF(type);
}

// The closure is the attribute name as a C string, given per entry in method_getset.
PyObject* forward(PyObject* self, void* name) {
    return PyObject_GetAttrString(reinterpret_cast<Method*>(self)->function, static_cast<const char*>(name));
}

PyObject* get_qualname(PyObject* self, void*) { return Py_NewRef(reinterpret_cast<Method*>(self)->qualname); }

PyObject* method_repr(PyObject* self) {
    return PyUnicode_FromFormat("<method %R>", reinterpret_cast<Method*>(self)->qualname);
}

PyGetSetDef method_getset[] = {
    {"__name__", forward, nullptr, nullptr, const_cast<char*>("__name__")},
    {"__qualname__", get_qualname, nullptr, nullptr, nullptr},
    {"__doc__", forward, nullptr, nullptr, const_cast<char*>("__doc__")},
    {"__text_signature__", forward, nullptr, nullptr, const_cast<char*>("__text_signature__")},
    {"__module__", forward, nullptr, nullptr, const_cast<char*>("__module__")},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Publishes the vectorcall field's offset so calls reach method_vectorcall directly; tp_call
// reaches it through PyVectorcall_Call.
PyMemberDef method_members[] = {
    {"__vectorcalloffset__", T_PYSSIZET, offsetof(Method, vectorcall), READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

PyType_Slot method_slots[] = {
    {Py_tp_call, reinterpret_cast<void*>(PyVectorcall_Call)},
    {Py_tp_descr_get, reinterpret_cast<void*>(method_get)},
    {Py_tp_traverse, reinterpret_cast<void*>(method_traverse)},
    {Py_tp_clear, reinterpret_cast<void*>(method_clear)},
    {Py_tp_dealloc, reinterpret_cast<void*>(method_dealloc)},
    {Py_tp_repr, reinterpret_cast<void*>(method_repr)},
    {Py_tp_getset, method_getset},
    {Py_tp_members, method_members},
    {0, nullptr},
};

PyType_Spec method_spec = {
    "varnok._varnok.method", sizeof(Method), 0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL | Py_TPFLAGS_IMMUTABLETYPE |
        Py_TPFLAGS_DISALLOW_INSTANTIATION,
    method_slots,
};

// Built once, kept for the life of the process.
PyTypeObject* method_type() {
    static PyObject* type = PyType_FromSpec(&method_spec);
    if (type == nullptr) throw pyb::error_already_set();
    return reinterpret_cast<PyTypeObject*>(type);
}

pyb::object wrap(PyObject* function, const std::string& qualname) {
    auto* m = PyObject_GC_New(Method, method_type());
    if (m == nullptr) throw pyb::error_already_set();
    m->vectorcall = method_vectorcall;
    m->function = Py_NewRef(function);
    m->qualname = PyUnicode_FromString(qualname.c_str());
    // Ownership moves to out before the qualname check, so a failed string conversion frees the
    // object through method_dealloc, whose Py_CLEAR accepts the null field.
    auto out = pyb::reinterpret_steal<pyb::object>(reinterpret_cast<PyObject*>(m));
    if (m->qualname == nullptr) throw pyb::error_already_set();
    // Tracked only after every field is set.
    PyObject_GC_Track(m);
    return out;
}

bool opens_with_self(PyObject* function) {
    // A missing attribute clears the error and counts as no leading $self.
    auto sig = pyb::reinterpret_steal<pyb::object>(PyObject_GetAttrString(function, "__text_signature__"));
    if (!sig) {
        PyErr_Clear();
        return false;
    }
    // rfind from position 0 is a prefix test: "($self)" and "($self, x)" both pass.
    return PyUnicode_Check(sig.ptr()) && pyb::str(sig).cast<std::string>().rfind("($self", 0) == 0;
}

}  // namespace

namespace varnok::py {

void expose_method_signatures(pyb::handle cls) {
    if (!PyType_Check(cls.ptr())) return;
    auto* type = reinterpret_cast<PyTypeObject*>(cls.ptr());
    // Keys are copied into a list first because the loop writes into tp_dict while iterating.
    const pyb::list names(pyb::reinterpret_borrow<pyb::object>(type->tp_dict));
    for (const auto& name : names) {
        PyObject* value = PyDict_GetItemWithError(type->tp_dict, name.ptr());  // borrowed
        // Only instancemethod entries, which pybind11 makes for methods, are candidates; static
        // methods and properties stay as they are.
        if (value == nullptr || !PyInstanceMethod_Check(value)) continue;
        PyObject* function = PyInstanceMethod_GET_FUNCTION(value);
        if (!PyCFunction_Check(function) || !opens_with_self(function)) continue;
        const std::string qualname = std::string(type->tp_name) + "." + name.cast<std::string>();
        // The wrapper from wrap is a temporary; PyInstanceMethod_New takes its own reference, so
        // the wrapper survives inside the new instancemethod.
        auto method = pyb::reinterpret_steal<pyb::object>(PyInstanceMethod_New(wrap(function, qualname).ptr()));
        if (!method || PyDict_SetItem(type->tp_dict, name.ptr(), method.ptr()) < 0)
            throw pyb::error_already_set();
    }
    // Direct writes to tp_dict bypass the type's attribute cache, so it is invalidated here.
    PyType_Modified(type);
}

}  // namespace varnok::py
