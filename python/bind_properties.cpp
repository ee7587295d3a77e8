/*
 * Exposes the geometric and plastic property records to Python as read-only, final classes, and
 * gives the other bindings two converters that turn a record into an instance of its Python class.
 * Each property is a lambda that returns one field of the held record by value, so Python sees
 * plain numbers and cannot write back. No constructor is bound for either class here; the
 * converters rely on the class being registered, since pybind11 cannot cast a type it has no
 * registration for. Both classes then receive add_value_protocols on the registered class object.
 */
#include "bind_properties.hpp"

#include "record.hpp"
#include "registry.hpp"

namespace pyb = pybind11;
using varnok::properties::GeometricProperties;
using varnok::properties::PlasticProperties;

namespace varnok::py {

// pyb::cast of a const reference uses pybind11's default policy, which copies an lvalue, so the
// returned object owns its record and the argument may be a temporary, as it is at every call in
// the section bindings.
pyb::object geometric_to_py(const GeometricProperties& g) { return pyb::cast(g); }
pyb::object plastic_to_py(const PlasticProperties& p) { return pyb::cast(p); }

}  // namespace varnok::py

VARNOK_CLASS(GeometricResults) {
    using G = GeometricProperties;
    // is_final stops Python code from subclassing the class; together with the getter-only
    // properties, each instance is a fixed snapshot of the record it was cast from.
    pyb::class_<G>(m, "GeometricResults", pyb::is_final(),
                   "Geometric properties of a section, exact and mesh-free: area, centroid, second "
                   "moments about the centroid, principal moments and angle, elastic section moduli, "
                   "radii of gyration and perimeter.")
        .def_property_readonly("area", [](const G& g) { return g.area; })
        .def_property_readonly("cx", [](const G& g) { return g.cx; })
        .def_property_readonly("cy", [](const G& g) { return g.cy; })
        .def_property_readonly("ixx_c", [](const G& g) { return g.ixx_c; })
        .def_property_readonly("iyy_c", [](const G& g) { return g.iyy_c; })
        .def_property_readonly("ixy_c", [](const G& g) { return g.ixy_c; })
        .def_property_readonly("i11", [](const G& g) { return g.i11; })
        .def_property_readonly("i22", [](const G& g) { return g.i22; })
        .def_property_readonly("phi_deg", [](const G& g) { return g.phi_deg; })
        .def_property_readonly("zxx_plus", [](const G& g) { return g.zxx_plus; })
        .def_property_readonly("zxx_minus", [](const G& g) { return g.zxx_minus; })
        .def_property_readonly("zyy_plus", [](const G& g) { return g.zyy_plus; })
        .def_property_readonly("zyy_minus", [](const G& g) { return g.zyy_minus; })
        .def_property_readonly("rx", [](const G& g) { return g.rx; })
        .def_property_readonly("ry", [](const G& g) { return g.ry; })
        .def_property_readonly("perimeter", [](const G& g) { return g.perimeter; });
    // Looks up the class object just created by name on the module, so this call must follow the
    // pyb::class_ registration above.
    varnok::py::add_value_protocols<G>(m.attr("GeometricResults"));
}

VARNOK_CLASS(PlasticResults) {
    using P = PlasticProperties;
    // Same pattern as GeometricResults: final, getter-only, one lambda per field.
    pyb::class_<P>(m, "PlasticResults", pyb::is_final(), "Plastic properties (mesh-free).")
        .def_property_readonly("x_pna", [](const P& p) { return p.x_pna; })
        .def_property_readonly("y_pna", [](const P& p) { return p.y_pna; })
        .def_property_readonly("sxx", [](const P& p) { return p.sxx; })
        .def_property_readonly("syy", [](const P& p) { return p.syy; })
        .def_property_readonly("sf_xx", [](const P& p) { return p.sf_xx; })
        .def_property_readonly("sf_yy", [](const P& p) { return p.sf_yy; });
    // Applied after registration for the same reason as for GeometricResults.
    varnok::py::add_value_protocols<P>(m.attr("PlasticResults"));
}
