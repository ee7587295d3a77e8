// Section: the homogeneous cross-section and its analyses.
#include <pybind11/pybind11.h>

#include <cmath>
#include <optional>

#include "bind_geometry.hpp"
#include "bind_properties.hpp"
#include "convert.hpp"
#include "core/format.hpp"
#include "core/properties/properties.hpp"
#include "core/section/analysis.hpp"
#include "core/section/section.hpp"
#include "docs.hpp"
#include "errors.hpp"
#include "registry.hpp"

namespace pyb = pybind11;
using namespace varnok::py;
using varnok::material::Material;
using varnok::section::Section;

namespace {

// Shared by ea and eic through modulus_of, so both raise the same text when the Section was built
// with material=None.
constexpr const char* kNeedsMaterial =
    "modulus-weighted (e*) property requires a material; assign one via Section(geometry, material=...)";

// Reads the modulus only after the material check; a Section built without a material raises
// kNeedsMaterial here, before any geometry work is done.
double modulus_of(const Section& s) {
    if (!s.material) raise_bare(kNeedsMaterial);
    return s.material->elastic_modulus;
}

// The element size argument `name`, which the mesher's messages name too.
varnok::mesh::MeshOptions mesh_options(pyb::handle size, const char* name) {
    // The negated comparison also rejects NaN, because every comparison with NaN is false;
    // isfinite then rejects infinity. For example 0.0, -3.0 and NaN fail the first test, inf fails
    // the second, and 25.0 passes.
    const double max_area = to_f64(size, name);
    if (!(max_area > 0.0) || !std::isfinite(max_area))
        throw to_py_err(varnok::error::unsupported(
            varnok::fmt::format("{} must be positive and finite, got {}", name, max_area)));
    // Only the size comes from the caller: the minimum angle of 30 degrees and the cap of 200000
    // added vertices are fixed for every binding that calls this helper, and size_name carries the
    // Python argument name so mesher messages name it.
    varnok::mesh::MeshOptions o;
    o.max_area = max_area;
    o.min_angle_deg = 30.0;
    o.max_added_vertices = 200000;
    o.size_name = name;
    return o;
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
                // plastic needs the geometric record, so geometric properties are recomputed here
                // on each call; nothing is cached on the Section.
                const auto g = varnok::properties::geometric(s.geometry);
                return plastic_to_py(varnok::properties::plastic(s.geometry, g));
            },
            doc("plastic($self)", "Plastic properties (mesh-free).").c_str())
        .def(
            "ea",
            [](const Section& s) {
                // The modulus is read first, so a missing material raises before the area is
                // computed. Example: E = 210000 and area = 1000 give 2.1e8.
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
                // Each centroidal second moment is scaled by the same E and returned in the order
                // ixx_c, iyy_c, ixy_c.
                return pyb::make_tuple(e * g.ixx_c, e * g.iyy_c, e * g.ixy_c);
            },
            doc("eic($self)",
                "Modulus-weighted flexural rigidities (E ixx_c, E iyy_c, E ixy_c) about the centroid; "
                "requires an assigned material.")
                .c_str())
        .def(
            "analyze",
            [](const Section& s, pyb::handle mesh_size) {
                // The handle is converted and validated before without_gil, and the Result is
                // unwrapped after it returns, so the lambda run there touches no Python object.
                const auto options = mesh_options(mesh_size, "mesh_size");
                return pyb::cast(unwrap(without_gil([&] { return varnok::section::analyze(s, options); })));
            },
            pyb::arg("mesh_size"),
            doc("analyze($self, mesh_size)",
                "Mesh the section with elements of at most `mesh_size` mm² and solve it once: the mesh, the "
                "sparse factorisation and the three-right-hand-side warping and shear solve are done here, "
                "and the returned SolvedSection is reused for every property and load case. Near-touching "
                "parts follow one rule, here and in `analyze_adaptive`, `warping_regions`, `torsion_constant` "
                "and `CompositeSection`: a point of an outline within the touching tolerance, max(size, 1 mm) "
                "x 1e-7 with size the largest distance between two of the section's outline points (the same "
                "however the section is turned or moved), of another outline's point "
                "or edge joins it; parts that then share an edge are one body, and parts that meet only at "
                "points (a hole's corner on the outline, squares corner to corner), or lie farther apart, are "
                "separate bodies: a point carries no shear flow, so it joins no parts and closes no cell. A "
                "hole that close "
                "to the outline opens into it; an island that close to its hole's edge joins the material. "
                "A mesh whose area differs from the geometry's beyond that raises VarnokError.")
                .c_str())
        .def(
            "analyze_adaptive",
            [](const Section& s, pyb::handle initial_mesh_size, pyb::handle target_rel, pyb::handle max_iters) {
                // mesh_options is used only for its positive-and-finite check on the initial size;
                // its other fields are dropped, because analyze_adaptive takes the bare size.
                // target_rel and max_iters are converted but not range-checked here.
                const double size = mesh_options(initial_mesh_size, "initial_mesh_size").max_area;
                const double rel = to_f64(target_rel, "target_rel");
                const std::uint64_t iters = to_u64(max_iters, "max_iters");
                return pyb::cast(unwrap(
                    without_gil([&] { return varnok::section::analyze_adaptive(s, size, rel, iters); })));
            },
            pyb::arg("initial_mesh_size"), pyb::arg("target_rel") = 5e-4, pyb::arg("max_iters") = 12,
            doc("analyze_adaptive($self, initial_mesh_size, target_rel=5e-4, max_iters=12)",
                "Analyse with adaptive refinement: start from elements of at most `initial_mesh_size` mm², "
                "then refine the elements that the warping-gradient error estimator flags, until the torsion "
                "constant J changes by at most `target_rel` (relative) between passes or `max_iters` passes "
                "have run. Returns the SolvedSection of the last pass.")
                .c_str())
        .def(
            "warping_regions",
            [](const Section& s, pyb::handle mesh_size) {
                // The per-region records are cast into a Python list one by one, keeping the order
                // warping_per_region returns.
                const auto options = mesh_options(mesh_size, "mesh_size");
                auto regions =
                    unwrap(without_gil([&] { return varnok::section::warping_per_region(s, options); }));
                pyb::list out;
                for (const auto& w : regions) out.append(pyb::cast(w));
                return out;
            },
            pyb::arg("mesh_size"),
            doc("warping_regions($self, mesh_size)",
                "The warping property set of each connected region, in region order, each region meshed "
                "with elements of at most `mesh_size` mm² (finer for small regions). Works on disjoint and "
                "built-up sections, where `analyze(...).warping()` raises the singular-system error. A region "
                "is a body by the rule of `analyze`: parts that share an edge, or come within the touching "
                "tolerance of sharing one, are one region; parts meeting at a point are two.")
                .c_str())
        .def(
            "torsion_constant",
            [](const Section& s, pyb::handle mesh_size) {
                const auto options = mesh_options(mesh_size, "mesh_size");
                // The summation runs inside the without_gil lambda, which returns a
                // Result<double>. An empty region list gives j = 0.0; two regions with j = 120 and
                // 80 give 200.
                return unwrap(without_gil([&]() -> varnok::Result<double> {
                    VARNOK_TRY(auto regions, varnok::section::warping_per_region(s, options));
                    double j = 0.0;
                    for (const auto& w : regions) j += w.j;
                    return j;
                }));
            },
            pyb::arg("mesh_size"),
            doc("torsion_constant($self, mesh_size)",
                "St-Venant torsion constant of the section: the sum of the per-region torsion constants of "
                "`warping_regions(mesh_size)`, so disjoint sections are accepted; parts are joined into "
                "bodies by the rule of `analyze`.")
                .c_str());
}
