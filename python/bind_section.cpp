// Section: the homogeneous cross-section and its analyses.
#include <pybind11/pybind11.h>

#include <optional>

#include "bind_geometry.hpp"
#include "bind_properties.hpp"
#include "convert.hpp"
#include "core/properties/properties.hpp"
#include "core/section/section.hpp"
#include "docs.hpp"
#include "errors.hpp"
#include "registry.hpp"

namespace pyb = pybind11;
using namespace varnok::py;
using varnok::material::Material;
using varnok::section::Section;

namespace {

constexpr const char* kNeedsMaterial =
    "modulus-weighted (e*) property requires a material; assign one via Section(geometry, material=...)";

double modulus_of(const Section& s) {
    if (!s.material) raise_bare(kNeedsMaterial);
    return s.material->elastic_modulus;
}

}  // namespace

VARNOK_CLASS(Section) {
    pyb::class_<Section>(m, "Section", pyb::is_final(),
                         doc("Section(geometry, material=None)",
                             "A cross-section to analyse: geometry plus an optional single material.")
                             .c_str())
        .def(pyb::init([](pyb::handle geometry, pyb::handle material) {
                 const auto& g = to_geometry(geometry, "geometry");
                 std::optional<Material> mat;
                 if (!material.is_none()) mat = to_instance<Material>(material, "material", "Material");
                 return Section{g, std::move(mat)};
             }),
             pyb::arg("geometry"), pyb::arg("material") = pyb::none())
        .def(
            "geometric",
            [](const Section& s) { return geometric_to_py(varnok::properties::geometric(s.geometry)); },
            doc("geometric($self)", "Exact geometric properties (mesh-free).").c_str())
        .def(
            "plastic",
            [](const Section& s) {
                const auto g = varnok::properties::geometric(s.geometry);
                return plastic_to_py(varnok::properties::plastic(s.geometry, g));
            },
            doc("plastic($self)", "Plastic properties (mesh-free).").c_str())
        .def(
            "ea",
            [](const Section& s) {
                const double e = modulus_of(s);
                return e * varnok::properties::geometric(s.geometry).area;
            },
            doc("ea($self)",
                "Modulus-weighted axial rigidity E x area; requires an assigned material.")
                .c_str())
        .def(
            "eic",
            [](const Section& s) {
                const double e = modulus_of(s);
                const auto g = varnok::properties::geometric(s.geometry);
                return pyb::make_tuple(e * g.ixx_c, e * g.iyy_c, e * g.ixy_c);
            },
            doc("eic($self)",
                "Modulus-weighted flexural rigidities (E ixx_c, E iyy_c, E ixy_c) about the centroid; "
                "requires an assigned material.")
                .c_str());
}
