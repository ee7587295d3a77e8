/*
 * Exposes Material to Python as a final class whose constructor converts its five arguments in
 * order and passes the filled Material to check_card, so a Python caller can only get a Material
 * whose card passed that check. Afterwards the object is read-only: each field is a property with
 * no setter, shear_modulus is computed by Material itself on every read, and __repr__ shows only
 * the name, E and nu.
 */
#include <pybind11/pybind11.h>

#include <cmath>
#include <utility>

#include "convert.hpp"
#include "core/format.hpp"
#include "core/material/elastic.hpp"
#include "docs.hpp"
#include "errors.hpp"
#include "registry.hpp"

namespace pyb = pybind11;
using namespace varnok::py;
using varnok::material::Material;

namespace {

// A NaN or infinite value, a modulus that is not positive or a ratio at or below -1
// gives NaN or infinite stiffnesses (G = E / (2 (1 + nu))) that every analysis would
// report as results.
void check_card(const Material& mat) {
    // Written as a negated comparison so that NaN, for which every comparison is false, fails it
    // along with 0 and negative values; an infinite modulus passes the comparison and is caught by
    // isfinite instead. For example E = 0 and E = NaN both fail the first test, and E = inf fails
    // the second.
    if (!(mat.elastic_modulus > 0.0) || !std::isfinite(mat.elastic_modulus))
        raise_bare(varnok::fmt::format("elastic_modulus must be a finite positive value, got {}",
                                       mat.elastic_modulus));
    // The bound excludes -1 itself, where 1 + nu is 0 and G divides by zero; for example nu = -1
    // is refused while nu = -0.99 is accepted.
    if (!(mat.poissons_ratio > -1.0) || !std::isfinite(mat.poissons_ratio))
        raise_bare(varnok::fmt::format("poissons_ratio must be a finite value above -1, got {}",
                                       mat.poissons_ratio));
    // Only finiteness is checked for these two, so a zero or negative yield strength or density is
    // accepted; the pairs carry the field name used in the message.
    for (auto [name, value] : {std::pair{"yield_strength", mat.yield_strength}, std::pair{"density", mat.density}})
        if (!std::isfinite(value)) raise_bare(varnok::fmt::format("{} must be a finite value, got {}", name, value));
}

}  // namespace

VARNOK_CLASS(Material) {
    pyb::class_<Material>(m, "Material", pyb::is_final(),
                          doc("Material(name, elastic_modulus, poissons_ratio, yield_strength, density)",
                              "A material: elastic modulus, Poisson's ratio, yield strength, density.")
                              .c_str())
        .def(pyb::init([](pyb::handle name, pyb::handle e, pyb::handle nu, pyb::handle fy,
                          pyb::handle rho) {
                 // Starts from a default Material, but every field is assigned below, in the same
                 // order as the Python parameters, so the first bad argument is the one reported.
                 Material mat;
                 mat.name = to_str(name, "name");
                 mat.elastic_modulus = to_f64(e, "elastic_modulus");
                 mat.poissons_ratio = to_f64(nu, "poissons_ratio");
                 mat.yield_strength = to_f64(fy, "yield_strength");
                 mat.density = to_f64(rho, "density");
                 // Runs before the Material is returned, so a card that fails the check raises and
                 // no Python object is created.
                 check_card(mat);
                 return mat;
             }),
             pyb::arg("name"), pyb::arg("elastic_modulus"), pyb::arg("poissons_ratio"),
             pyb::arg("yield_strength"), pyb::arg("density"))
        .def_property_readonly("name", [](const Material& s) { return s.name; })
        .def_property_readonly("elastic_modulus", [](const Material& s) { return s.elastic_modulus; })
        .def_property_readonly("poissons_ratio", [](const Material& s) { return s.poissons_ratio; })
        .def_property_readonly("yield_strength", [](const Material& s) { return s.yield_strength; })
        .def_property_readonly("density", [](const Material& s) { return s.density; })
        .def_property_readonly("shear_modulus", [](const Material& s) { return s.shear_modulus(); })
        .def("__repr__", [](const Material& s) {
            // The name goes through the ? format spec, while the two numbers use the default spec.
            return varnok::fmt::format("Material(name={:?}, E={}, nu={})", s.name,
                                       s.elastic_modulus, s.poissons_ratio);
        });
}
