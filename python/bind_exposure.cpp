// ExposureClass: an EN 1992 exposure class and its Table 7.1N crack-width rules.
#include <pybind11/pybind11.h>

#include <string>

#include "convert.hpp"
#include "core/material/exposure.hpp"
#include "docs.hpp"
#include "registry.hpp"

namespace pyb = pybind11;
using namespace varnok::py;
using varnok::material::ExposureClass;

// Each Python ExposureClass holds one material::ExposureClass value, and the lambdas take it by
// value. The constructor only delegates to to_exposure. Every property is a lookup of that value
// in the material functions.
VARNOK_CLASS(ExposureClass) {
    pyb::class_<ExposureClass>(
        m, "ExposureClass", pyb::is_final(),
        doc("ExposureClass(name)",
            "An EN 1992 Table 4.1 exposure class, giving a crack-width limit and a decompression\n"
            "rule (Table 7.1N).\n\n"
            "Example: `ExposureClass(\"XD1\")`. Names: X0, XC1..4, XD1..3, XS1..3, XF1..4, XA1..3.")
            .c_str())
        .def(pyb::init([](pyb::handle name) { return to_exposure(name, "name"); }), pyb::arg("name"))
        .def("__repr__",
             [](ExposureClass c) {
                 // The bare name goes between the parentheses without quotes, so the repr reads
                 // like ExposureClass(XD1).
                 return "ExposureClass(" + std::string(varnok::material::exposure_name(c)) + ")";
             })
        .def_property_readonly(
            "w_max", [](ExposureClass c) { return varnok::material::exposure_w_max(c); },
            "Reinforced-concrete crack-width limit `w_max` (mm), quasi-permanent (Table 7.1N).")
        .def_property_readonly(
            "decompression",
            [](ExposureClass c) -> pyb::object {
                // An empty result from exposure_decompression becomes None. Otherwise its text is
                // copied into a new Python str.
                const auto combo = varnok::material::exposure_decompression(c);
                if (!combo) return pyb::none();
                return pyb::str(std::string(*combo));
            },
            "The decompression SLS combination (\"frequent\" / \"quasi_permanent\") or `None`.")
        .def_property_readonly(
            "w_max_prestressed",
            [](ExposureClass c) { return varnok::material::exposure_w_max_prestressed(c); },
            "Bonded-prestressed crack-width limit `w_max` (mm) = 0.2.");
}
