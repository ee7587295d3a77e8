// The extension module's entry: version, exception, then every class and function
// in the one published order, then the `library` submodule.
#include <pybind11/pybind11.h>

#include <array>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

#include "convert.hpp"
#include "core/fault.hpp"
#include "errors.hpp"
#include "method.hpp"
#include "repr.hpp"
#include "registry.hpp"

namespace pyb = pybind11;
using varnok::py::Table;

namespace {

constexpr std::array<std::string_view, 69> kClasses = {
    "Material", "Geometry", "Section", "SolvedSection", "GeometricResults", "PlasticResults",
    "WarpingResults", "StressResult", "PointStress", "MaterialRegion", "CompoundGeometry",
    "CompositeSection", "CompositeSolvedSection", "CompositeResults", "CompositeWarpingResults",
    "YieldMoments", "RegionStress", "CompositeStressResult", "CompositePointStress", "Mesh",
    "ThinWallSection", "ThinWallResults", "WallStress", "WarpingField", "ConcreteMaterial",
    "PiecewiseCubic", "SteelMaterial", "ConcreteSection", "UltimateResult", "MomentCurvature",
    "MomentInteraction", "BiaxialDiagram", "StressState", "SlsStressVerdict", "ShearVerdict",
    "PrincipalStressVerdict", "CrackWidth", "SimplifiedCrackVerdict", "SizingResult",
    "SizingTarget", "Sollicitation", "CombinedAction", "EffortVerdict", "JustificationResult",
    "SizingOptions", "ReinfZone", "ZoneSizingResult", "Disposition", "WallMode", "Governing",
    "MemberKind", "DiameterCatalogue", "LitsSpec", "PlacementRules", "ZoneSpec", "BarLayout",
    "PlacementResult", "ExposureClass", "StrandMaterial", "StructuralSteel", "PrestressState",
    "Reconciliation", "PrestressDecomposition", "BrittleFailureVerdict", "FatigueVerdict",
    "CoverZoneVerdict", "Pivot3Verdict", "TimeDependent", "PrestressLosses",
};

constexpr std::array<std::string_view, 14> kFunctions = {
    "relaxation_loss", "transform_effort", "import_dxf", "import_dxf_composite", "import_gmsh",
    "crack_width", "simplified_crack", "v_rd_c", "v_rd_s", "v_rd_max", "xi_1", "xi_bond",
    "crack_control_min_as", "crack_control_k",
};

constexpr std::array<std::string_view, 23> kLibrary = {
    "rectangular_section", "circular_section", "circular_section_by_area", "elliptical_section",
    "triangular_section", "cruciform_section", "i_section", "channel_section", "tee_section",
    "i_section_asymmetric", "tee_encorbellement", "angle_section", "rectangular_hollow_section",
    "circular_hollow_section", "elliptical_hollow_section", "cee_section", "zed_section",
    "bulb_section", "box_girder_section", "caisson_section", "points_droite", "points_arc",
    "points_cercle",
};

// pybind11 builds an object in two steps, an empty instance (`__new__`) and then its
// value (`__init__`); an instance that only went through the first step hands its
// methods uninitialised memory. Every class is sealed: its constructor moves from
// `__init__` to `__new__`, which makes the whole object at once, and a class without
// a constructor cannot be instantiated. The classes then have no initialiser of their
// own, so nothing can build an existing object again, and `inspect` reads the
// constructor's signature from the class docstring.

// The pybind11 constructor of each sealed class, kept for the life of the process
// (built at import, read under the interpreter lock).
std::unordered_map<PyTypeObject*, PyObject*>& constructors() {
    static auto* table = new std::unordered_map<PyTypeObject*, PyObject*>();
    return *table;
}

// The constructor of `type`, or of the nearest sealed class it derives from (a class
// open to subclasses builds its Python subclasses' objects); null when there is none.
PyObject* constructor_of(PyTypeObject* type) {
    for (PyTypeObject* t = type; t != nullptr; t = t->tp_base)
        if (const auto found = constructors().find(t); found != constructors().end()) return found->second;
    return nullptr;
}

extern "C" PyObject* sealed_new(PyTypeObject* type, PyObject* args, PyObject* kwds) {
    PyObject* init = constructor_of(type);
    if (init == nullptr) {
        PyErr_Format(PyExc_TypeError, "cannot create '%s' instances", type->tp_name);
        return nullptr;
    }
    PyObject* self = pyb::detail::pybind11_object_new(type, nullptr, nullptr);
    if (self == nullptr) return nullptr;
    const Py_ssize_t n = PyTuple_GET_SIZE(args);
    PyObject* call_args = PyTuple_New(n + 1);
    if (call_args == nullptr) {
        Py_DECREF(self);
        return nullptr;
    }
    Py_INCREF(self);
    PyTuple_SET_ITEM(call_args, 0, self);
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* item = PyTuple_GET_ITEM(args, i);
        Py_INCREF(item);
        PyTuple_SET_ITEM(call_args, i + 1, item);
    }
    PyObject* res = PyObject_Call(init, call_args, kwds);
    Py_DECREF(call_args);
    if (res == nullptr) {
        Py_DECREF(self);
        return nullptr;
    }
    Py_DECREF(res);
    return self;
}

extern "C" int sealed_init(PyObject*, PyObject*, PyObject*) { return 0; }

// `Class.__new__(Class, ...)`, as the interpreter's own wrapper for a built-in type.
extern "C" PyObject* sealed_new_method(PyObject* type, PyObject* args, PyObject* kwds) {
    if (PyTuple_GET_SIZE(args) < 1) {
        PyErr_Format(PyExc_TypeError, "%s.__new__(): not enough arguments",
                     reinterpret_cast<PyTypeObject*>(type)->tp_name);
        return nullptr;
    }
    PyObject* sub = PyTuple_GET_ITEM(args, 0);
    auto* own = reinterpret_cast<PyTypeObject*>(type);
    if (!PyType_Check(sub) || !PyType_IsSubtype(reinterpret_cast<PyTypeObject*>(sub), own)) {
        PyErr_Format(PyExc_TypeError, "%s.__new__(X): X is not a subtype of %s", own->tp_name,
                     own->tp_name);
        return nullptr;
    }
    PyObject* rest = PyTuple_GetSlice(args, 1, PyTuple_GET_SIZE(args));
    if (rest == nullptr) return nullptr;
    PyObject* res = sealed_new(reinterpret_cast<PyTypeObject*>(sub), rest, kwds);
    Py_DECREF(rest);
    return res;
}

// A class open to subclasses keeps an `__init__` that does nothing, as `object`'s
// does beside a `__new__` of its own: the subclasses' initialiser slot resolves to it
// and not to the binding library's refusal.
extern "C" PyObject* sealed_init_method(PyObject*, PyObject*, PyObject*) { Py_RETURN_NONE; }

PyMethodDef sealed_init_def = {
    "__init__", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(sealed_init_method)),
    METH_VARARGS | METH_KEYWORDS, "Initialise nothing: the object is built whole by `__new__`."};

PyMethodDef sealed_new_def = {
    "__new__", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(sealed_new_method)),
    METH_VARARGS | METH_KEYWORDS, "Create and return a new object; see the class docstring."};

// The module's values are also plain immutable data that nothing should track, so
// the weak-reference slot that pybind11 opens on every instance is closed (pybind11
// clears only the weak references it finds, so a closed slot is never touched).
// The type name that messages show is the bare class name (`name` is a literal).
void seal_class(pyb::handle cls, const char* name) {
    if (!PyType_Check(cls.ptr())) return;
    auto* type = reinterpret_cast<PyTypeObject*>(cls.ptr());
    if (pyb::detail::get_type_info(type) == nullptr) return;
    type->tp_name = name;
    type->tp_weaklistoffset = 0;
    // A class that makes its own `__new__` is left as it is.
    if (type->tp_new == pyb::detail::pybind11_object_new) {
        // A pybind11 constructor is a method; a slot wrapper is the inherited refusal.
        PyObject* init = PyDict_GetItemString(type->tp_dict, "__init__");  // borrowed
        if (init != nullptr && Py_TYPE(init) != &PyWrapperDescr_Type) {
            Py_INCREF(init);
            constructors()[type] = init;
        }
        if (init != nullptr && PyDict_DelItemString(type->tp_dict, "__init__") < 0)
            throw pyb::error_already_set();
        auto method = pyb::reinterpret_steal<pyb::object>(
            PyCFunction_NewEx(&sealed_new_def, cls.ptr(), nullptr));
        if (!method || PyDict_SetItemString(type->tp_dict, "__new__", method.ptr()) < 0)
            throw pyb::error_already_set();
        if (type->tp_flags & Py_TPFLAGS_BASETYPE) {
            auto init_method = pyb::reinterpret_steal<pyb::object>(
                PyCFunction_NewEx(&sealed_init_def, cls.ptr(), nullptr));
            if (!init_method || PyDict_SetItemString(type->tp_dict, "__init__", init_method.ptr()) < 0)
                throw pyb::error_already_set();
        }
        type->tp_new = sealed_new;
        type->tp_init = sealed_init;
    }
    PyType_Modified(type);
}

// Every function of a class: methods, static methods and the constructor.
void use_call_wording_on_class(pyb::handle cls) {
    if (!PyType_Check(cls.ptr())) return;
    auto* type = reinterpret_cast<PyTypeObject*>(cls.ptr());
    PyObject *key = nullptr, *value = nullptr;
    Py_ssize_t pos = 0;
    while (PyDict_Next(type->tp_dict, &pos, &key, &value)) varnok::py::use_call_wording(value);
    if (auto found = constructors().find(type); found != constructors().end())
        varnok::py::use_call_wording(found->second);
}

// pybind11 gives an attribute without a docstring the empty one; Python's own
// attributes have none.
void clear_empty_attribute_docs(pyb::handle cls) {
    if (!PyType_Check(cls.ptr())) return;
    PyObject *key = nullptr, *value = nullptr;
    Py_ssize_t pos = 0;
    auto* dict = reinterpret_cast<PyTypeObject*>(cls.ptr())->tp_dict;
    while (PyDict_Next(dict, &pos, &key, &value)) {
        if (!PyObject_TypeCheck(value, &PyProperty_Type)) continue;
        auto doc = pyb::reinterpret_steal<pyb::object>(PyObject_GetAttrString(value, "__doc__"));
        if (!doc) throw pyb::error_already_set();
        if (PyUnicode_Check(doc.ptr()) && PyUnicode_GetLength(doc.ptr()) == 0 &&
            PyObject_SetAttrString(value, "__doc__", Py_None) < 0)
            throw pyb::error_already_set();
    }
}

template <std::size_t N>
void use_call_wording_on(const std::array<std::string_view, N>& order, pyb::module_& m) {
    for (auto name : order) {
        const std::string key(name);
        if (pyb::hasattr(m, key.c_str())) varnok::py::use_call_wording(m.attr(key.c_str()));
    }
}

template <std::size_t N>
void add_in_order(Table table, const std::array<std::string_view, N>& order, pyb::module_& m) {
    auto& reg = varnok::py::registry(table);
    std::set<std::string, std::less<>> known(order.begin(), order.end());
    for (const auto& [name, fn] : reg)
        if (!known.count(name))
            throw varnok::InternalFault("registered name missing from the module order: " + name);
    for (auto name : order) {
        auto it = reg.find(std::string(name));
        if (it != reg.end()) it->second(m);
    }
}

void register_library(pyb::module_& parent) {
    auto lib = pyb::reinterpret_steal<pyb::module_>(PyModule_New("library"));
    if (!lib) throw pyb::error_already_set();
    add_in_order(Table::Library, kLibrary, lib);
    use_call_wording_on(kLibrary, lib);
    parent.attr("library") = lib;
    pyb::module_::import("sys").attr("modules")["varnok._varnok.library"] = lib;
}

}  // namespace

namespace varnok::py {

std::map<std::string, RegisterFn>& registry(Table table) {
    static std::map<std::string, RegisterFn> tables[3];
    return tables[static_cast<int>(table)];
}

}  // namespace varnok::py

namespace {

constexpr const char* kModuleDoc = "The `varnok._varnok` compiled extension module.";

void register_all(pyb::module_& m) {
    pyb::options options;
    options.disable_function_signatures();
    options.disable_enum_members_docstring();
    varnok::py::register_exception_translation();
    m.attr("__version__") = "0.1.1";
    m.attr("VarnokError") = varnok::py::varnok_error_type();
    add_in_order(Table::Class, kClasses, m);
    varnok::py::add_record_reprs(m);
    for (auto name : kClasses) {
        const std::string key(name);
        if (!pyb::hasattr(m, key.c_str())) continue;
        seal_class(m.attr(key.c_str()), name.data());
        use_call_wording_on_class(m.attr(key.c_str()));
        varnok::py::expose_method_signatures(m.attr(key.c_str()));
        clear_empty_attribute_docs(m.attr(key.c_str()));
    }
    add_in_order(Table::Function, kFunctions, m);
    use_call_wording_on(kFunctions, m);
    register_library(m);
}

// The first module registered; a later import of the same file (after its entry in
// `sys.modules` was dropped) gets the same class, function and submodule objects,
// since a class can be registered with pybind11 only once per process.
PyObject* first_module = nullptr;

void copy_registration(pyb::module_& m) {
    auto first = pyb::reinterpret_borrow<pyb::module_>(first_module);
    for (const char* name : {"__version__", "VarnokError"}) m.attr(name) = first.attr(name);
    auto copy = [&](auto& order) {
        for (auto name : order) {
            const std::string key(name);
            if (pyb::hasattr(first, key.c_str())) m.attr(key.c_str()) = first.attr(key.c_str());
        }
    };
    copy(kClasses);
    copy(kFunctions);
    m.attr("library") = first.attr("library");
    pyb::module_::import("sys").attr("modules")["varnok._varnok.library"] = first.attr("library");
}

extern "C" int exec_module(PyObject* module) {
    if (!PyModule_Check(module)) {
        PyErr_Format(PyExc_TypeError, "expected module, got %.200s", Py_TYPE(module)->tp_name);
        return -1;
    }
    try {
        pyb::detail::ensure_internals();
        auto m = pyb::reinterpret_borrow<pyb::module_>(module);
        if (first_module != nullptr) {
            copy_registration(m);
            return 0;
        }
        register_all(m);
        Py_INCREF(module);
        first_module = module;
        return 0;
    } catch (pyb::error_already_set& e) {
        e.restore();
    } catch (const std::exception& e) {
        PyErr_SetString(varnok::py::internal_fault_type().ptr(), e.what());
    }
    return -1;
}

PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(&exec_module)},
    {0, nullptr},
};

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT, "_varnok", kModuleDoc, 0, nullptr, module_slots, nullptr, nullptr, nullptr,
};

}  // namespace

extern "C" PYBIND11_EXPORT PyObject* PyInit__varnok() { return PyModuleDef_Init(&module_def); }
