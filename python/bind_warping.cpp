// WarpingResults: the warping and shear property set as read-only floats.
#include <pybind11/pybind11.h>

#include "core/properties/warping.hpp"
#include "docs.hpp"
#include "record.hpp"
#include "registry.hpp"

namespace pyb = pybind11;
using varnok::properties::WarpingProperties;

// The body refers to a module handle `m` supplied by VARNOK_CLASS. The class is registered on `m`
// here, and the value protocols below then look it up on `m` by its Python name.
VARNOK_CLASS(WarpingResults) {
    // pyb::is_final() keeps Python code from subclassing the type. Every attribute uses
    // def_readonly, so Python can read each value but cannot assign one. Each getter returns the
    // matching WarpingProperties member as stored. The eight beta_ attributes are the eight
    // monosymmetry constants the docstring names.
    pyb::class_<WarpingProperties>(
        m, "WarpingResults", pyb::is_final(),
        "The full warping property set: torsion constant, warping constant, shear centre by the "
        "elastic and the Trefftz methods, shear areas and the eight monosymmetry constants, in "
        "centroidal and principal axes.")
        .def_readonly("j", &WarpingProperties::j)
        .def_readonly("cw", &WarpingProperties::cw)
        .def_readonly("x_se", &WarpingProperties::x_se)
        .def_readonly("y_se", &WarpingProperties::y_se)
        .def_readonly("x_st", &WarpingProperties::x_st)
        .def_readonly("y_st", &WarpingProperties::y_st)
        .def_readonly("a_sx", &WarpingProperties::a_sx)
        .def_readonly("a_sy", &WarpingProperties::a_sy)
        .def_readonly("a_sxy", &WarpingProperties::a_sxy)
        .def_readonly("beta_x_plus", &WarpingProperties::beta_x_plus)
        .def_readonly("beta_x_minus", &WarpingProperties::beta_x_minus)
        .def_readonly("beta_y_plus", &WarpingProperties::beta_y_plus)
        .def_readonly("beta_y_minus", &WarpingProperties::beta_y_minus)
        .def_readonly("x11_se", &WarpingProperties::x11_se)
        .def_readonly("y22_se", &WarpingProperties::y22_se)
        .def_readonly("x11_st", &WarpingProperties::x11_st)
        .def_readonly("y22_st", &WarpingProperties::y22_st)
        .def_readonly("a_s11", &WarpingProperties::a_s11)
        .def_readonly("a_s22", &WarpingProperties::a_s22)
        .def_readonly("beta_11_plus", &WarpingProperties::beta_11_plus)
        .def_readonly("beta_11_minus", &WarpingProperties::beta_11_minus)
        .def_readonly("beta_22_plus", &WarpingProperties::beta_22_plus)
        .def_readonly("beta_22_minus", &WarpingProperties::beta_22_minus);
    // This must run after the class_ chain, because it fetches the newly registered type from the
    // module by the string "WarpingResults". If the class is renamed in only one of the two
    // places, this lookup fails.
    varnok::py::add_value_protocols<WarpingProperties>(m.attr("WarpingResults"));
}
