#include "convert.hpp"

namespace varnok::py {

void fail_with_note(const char* name) {
    PyObject *type = nullptr, *value = nullptr, *tb = nullptr;
    PyErr_Fetch(&type, &value, &tb);
    PyErr_NormalizeException(&type, &value, &tb);
    if (value != nullptr) {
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

double to_f64(pyb::handle obj, const char* name) {
    double v = PyFloat_AsDouble(obj.ptr());
    if (v == -1.0 && PyErr_Occurred()) fail_with_note(name);
    return v;
}

namespace {

pyb::object as_index(pyb::handle obj, const char* name) {
    PyObject* idx = PyNumber_Index(obj.ptr());
    if (idx == nullptr) fail_with_note(name);
    return pyb::reinterpret_steal<pyb::object>(idx);
}

}  // namespace

std::uint64_t to_u64(pyb::handle obj, const char* name) {
    auto idx = as_index(obj, name);
    unsigned long long v = PyLong_AsUnsignedLongLong(idx.ptr());
    if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) fail_with_note(name);
    return v;
}

std::int64_t to_i64(pyb::handle obj, const char* name) {
    auto idx = as_index(obj, name);
    long long v = PyLong_AsLongLong(idx.ptr());
    if (v == -1 && PyErr_Occurred()) fail_with_note(name);
    return v;
}

bool to_bool(pyb::handle obj, const char* name) {
    if (!PyBool_Check(obj.ptr())) raise_not_instance(obj, "bool", name);
    return obj.ptr() == Py_True;
}

std::string to_str(pyb::handle obj, const char* name) {
    if (!PyUnicode_Check(obj.ptr())) raise_not_instance(obj, "str", name);
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(obj.ptr(), &size);
    if (data == nullptr) fail_with_note(name);
    return std::string(data, static_cast<std::size_t>(size));
}

std::vector<pyb::object> sequence_items(pyb::handle obj, const char* name) {
    if (PyUnicode_Check(obj.ptr()))
        raise_with_note(PyExc_TypeError, "a string cannot be taken as a sequence", name);
    if (!PySequence_Check(obj.ptr())) raise_not_instance(obj, "Sequence", name);
    Py_ssize_t n = PySequence_Size(obj.ptr());
    if (n < 0) fail_with_note(name);
    std::vector<pyb::object> items;
    items.reserve(static_cast<std::size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* item = PySequence_GetItem(obj.ptr(), i);
        if (item == nullptr) fail_with_note(name);
        items.push_back(pyb::reinterpret_steal<pyb::object>(item));
    }
    return items;
}

geometry::Point to_point(pyb::handle obj, const char* name) {
    if (!PyTuple_Check(obj.ptr())) raise_not_instance(obj, "tuple", name);
    Py_ssize_t n = PyTuple_GET_SIZE(obj.ptr());
    if (n != 2)
        raise_with_note(PyExc_ValueError,
                        "expected tuple of length 2, but got tuple of length " + std::to_string(n),
                        name);
    return {to_f64(PyTuple_GET_ITEM(obj.ptr(), 0), name), to_f64(PyTuple_GET_ITEM(obj.ptr(), 1), name)};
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
    pyb::list out(r.size());
    for (std::size_t i = 0; i < r.size(); ++i) out[i] = point_to_py(r[i]);
    return out;
}

}  // namespace varnok::py
