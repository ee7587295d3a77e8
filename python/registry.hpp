// Every bind_*.cpp adds its classes and functions here under their Python names;
// module.cpp then adds them to the module in the one published order.
#pragma once

#include <pybind11/pybind11.h>

#include <map>
#include <string>

namespace varnok::py {

namespace pyb = pybind11;

using RegisterFn = void (*)(pyb::module_&);

enum class Table { Class, Function, Library };

std::map<std::string, RegisterFn>& registry(Table table);

struct Registrar {
    Registrar(Table table, const char* name, RegisterFn fn) { registry(table)[name] = fn; }
};

}  // namespace varnok::py

#define VARNOK_REGISTER_IMPL(TABLE, NAME)                                                   \
    static void varnok_register_##NAME(::pybind11::module_&);                              \
    static const ::varnok::py::Registrar varnok_registrar_##NAME(TABLE, #NAME,              \
                                                                 &varnok_register_##NAME);  \
    static void varnok_register_##NAME(::pybind11::module_& m)

// VARNOK_CLASS(Geometry) { pybind11::class_<...>(m, "Geometry", ...) ...; }
#define VARNOK_CLASS(NAME) VARNOK_REGISTER_IMPL(::varnok::py::Table::Class, NAME)
// A top-level function of the module.
#define VARNOK_FUNCTION(NAME) VARNOK_REGISTER_IMPL(::varnok::py::Table::Function, NAME)
// A function of the `library` submodule (m is the submodule).
#define VARNOK_LIBRARY(NAME) VARNOK_REGISTER_IMPL(::varnok::py::Table::Library, NAME)
