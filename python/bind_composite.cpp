// Multi-material sections: regions, their compound geometry, the composite section,
// its solved form and its results.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <memory>
#include <string>
#include <vector>

#include "bind_stress.hpp"
#include "convert.hpp"
#include "core/composite/section.hpp"
#include "core/format.hpp"
#include "core/geometry/geometry.hpp"
#include "core/polygon/clipping.hpp"
#include "docs.hpp"
#include "errors.hpp"
#include "record.hpp"
#include "registry.hpp"

namespace pyb = pybind11;
using namespace varnok::py;
namespace vc = varnok::composite;
using varnok::composite::CompositeGeometry;
using varnok::composite::CompositeSection;
using varnok::composite::CompositeSolvedSection;
using varnok::composite::MaterialRegion;

namespace {

// Wraps the core composite property record in a final Python class with read-only properties. The
// e_ fields stay raw modulus-weighted sums, and the get_ methods divide them by a reference
// modulus when they are read.
struct PyCompositeResults {
    vc::CompositeProperties p;
};
// Holds the composite warping set. Most properties read from the nested record `w.w` (ej, egamma,
// shear areas, shear centres), while gj reads from the outer record `w`.
struct PyCompositeWarpingResults {
    vc::CompositeWarpingProperties w;
};
// Value wrapper for the four yield moments that CompositeSection.yield_moments returns; it is
// computed without a mesh.
struct PyYieldMoments {
    vc::YieldMoments y;
};
// One entry of a composite stress result. The stress field is stored as an already converted
// Python object, so the conversion from the core stress result happens once, inside `stress`, and
// never on a later read.
struct PyRegionStress {
    std::string material;
    pyb::object stress;
};
// Each element is a cast PyRegionStress, in the order the solved section returned its regions. The
// `regions` property builds a fresh list from these on every read.
struct PyCompositeStressResult {
    std::vector<pyb::object> regions;
};
// Wraps one sampled point's combined stress, with its region index and material name, for
// `stress_at`.
struct PyCompositePointStress {
    vc::CompositePointStress s;
};

// Transformed sections are meshed at the sizes given per region; the single-size
// area of the options is not used.
const varnok::mesh::MeshOptions kOptions{1.0, 30.0, 200000};

// Converts the per-region mesh sizes and requires exactly one size per material region of the
// section. For example, a section with 3 regions given [10.0, 5.0] raises "region_mesh_sizes: 2
// sizes given for 3 material regions". Both `warping` and `analyze` call this before releasing the
// interpreter lock, so a conversion or length error is raised while Python state can still be
// touched.
std::vector<double> region_sizes(const CompositeSection& s, pyb::handle sizes) {
    std::vector<double> out = to_f64_list(sizes, "region_mesh_sizes");
    if (out.size() != s.regions().size())
        raise_bare(varnok::fmt::format("region_mesh_sizes: {} sizes given for {} material regions", out.size(),
                                       s.regions().size()));
    return out;
}

}  // namespace

// The constructor accepts only a Geometry and a Material instance. It builds the region from the
// geometry's polygons and that material, so later changes to how the region is used do not go back
// through the Geometry object.
VARNOK_CLASS(MaterialRegion) {
    pyb::class_<MaterialRegion>(m, "MaterialRegion", pyb::is_final(),
                                doc("MaterialRegion(geometry, material)",
                                    "One material region: a single-material `Geometry` filled by one `Material`.")
                                    .c_str())
        .def(pyb::init([](pyb::handle geometry, pyb::handle material) {
                 const auto& g = to_instance<varnok::geometry::Geometry>(geometry, "geometry", "Geometry");
                 const auto& mat = to_instance<varnok::material::Material>(material, "material", "Material");
                 return MaterialRegion{g.polygons(), mat};
             }),
             pyb::arg("geometry"), pyb::arg("material"));
}

// The region list keeps the caller's order, which decides overlaps later on. The area, ea and mass
// properties sum each region on its own and do not resolve overlaps first. Two 100 mm² regions
// that overlap by 20 mm² therefore report an area of 200, not 180.
VARNOK_CLASS(CompoundGeometry) {
    pyb::class_<CompositeGeometry>(
        m, "CompoundGeometry", pyb::is_final(),
        doc("CompoundGeometry(regions)",
            "A multi-material section geometry: an ordered list of `MaterialRegion` objects. Where "
            "regions overlap, the later one wins; overlaps are resolved when a `CompositeSection` is built.")
            .c_str())
        .def(pyb::init([](pyb::handle regions) {
                 // Regions are appended one item at a time. The first item that is not a
                 // MaterialRegion raises through to_instance and leaves no half-built geometry.
                 CompositeGeometry g;
                 for (const pyb::object& item : sequence_items(regions, "regions"))
                     g.regions.push_back(to_instance<MaterialRegion>(item, "regions", "MaterialRegion"));
                 // An empty sequence is rejected here with the non-positive-area error, so every
                 // CompoundGeometry holds at least one region.
                 if (g.regions.empty()) throw to_py_err(varnok::error::non_positive_area("no material regions"));
                 return g;
             }),
             pyb::arg("regions"))
        .def_property_readonly("area",
                               [](const CompositeGeometry& g) {
                                   double a = 0.0;
                                   // Uses the unsigned area of each region's polygons, so the
                                   // winding direction of the outlines does not change the sign.
                                   for (const auto& r : g.regions) a += varnok::polygon::unsigned_area(r.polygons);
                                   return a;
                               })
        .def_property_readonly("ea",
                               [](const CompositeGeometry& g) {
                                   double a = 0.0;
                                   // Each region's area is weighted by its elastic modulus. For
                                   // example, 100 mm² at 200000 MPa plus 50 mm² at 30000 MPa gives
                                   // 20,000,000 + 1,500,000 = 21,500,000.
                                   for (const auto& r : g.regions)
                                       a += varnok::polygon::unsigned_area(r.polygons) * r.material.elastic_modulus;
                                   return a;
                               })
        .def_property_readonly("mass",
                               [](const CompositeGeometry& g) {
                                   double a = 0.0;
                                   // Area times density for each region, summed. The result is in
                                   // the density's units times mm².
                                   for (const auto& r : g.regions)
                                       a += varnok::polygon::unsigned_area(r.polygons) * r.material.density;
                                   return a;
                               })
        .def_property_readonly("n_regions", [](const CompositeGeometry& g) { return g.regions.size(); })
        .def_property_readonly("perimeter", [](const CompositeGeometry& g) { return unwrap(g.perimeter()); });
}

// Construction resolves overlaps through CompositeSection::make. `composite` and `yield_moments`
// need no mesh. `warping` and `analyze` both run the full mesh and solve through `analyze` with
// kOptions, and `warping` keeps only the warping set. A caller who also wants stresses should call
// `analyze` once and reuse its result.
VARNOK_CLASS(CompositeSection) {
    pyb::class_<CompositeSection>(
        m, "CompositeSection", pyb::is_final(),
        doc("CompositeSection(geometry)",
            "A composite cross-section to analyse: a `CompoundGeometry` resolved into disjoint material "
            "regions with conforming interfaces. Gives the transformed-section (e_*) elastic properties, "
            "the first-yield moments and the composite warping solve. Near-touching parts follow one rule, "
            "as in `Section.analyze`: points within the touching tolerance of another outline's point or edge "
            "join it, so parts that then share an edge are one body, and parts that meet only at points, or "
            "lie farther apart, are separate bodies.")
            .c_str())
        .def(pyb::init([](pyb::handle geometry) {
                 // The geometry is converted while the interpreter lock is held. Only the core
                 // `make` call runs with the lock released, and unwrap turns a failed result into
                 // a Python exception after the lock is taken back.
                 const auto& g = to_instance<CompositeGeometry>(geometry, "geometry", "CompoundGeometry");
                 return unwrap(without_gil([&] { return CompositeSection::make(g); }));
             }),
             pyb::arg("geometry"))
        .def_property_readonly("n_regions", [](const CompositeSection& s) { return s.regions().size(); })
        .def(
            "composite", [](const CompositeSection& s) { return PyCompositeResults{s.composite()}; },
            doc("composite($self)", "Transformed-section (modulus-weighted) elastic properties (exact, mesh-free).")
                .c_str())
        .def(
            "warping",
            [](const CompositeSection& s, pyb::handle sizes) {
                // Sizes are checked against the region count before the solve, so a wrong length
                // fails without any meshing work.
                const std::vector<double> sz = region_sizes(s, sizes);
                // Runs the same mesh, factorisation and solve as `analyze`, then drops everything
                // except the warping property set.
                auto solved = unwrap(without_gil([&] { return s.analyze(sz, kOptions); }));
                return PyCompositeWarpingResults{solved.warping};
            },
            pyb::arg("region_mesh_sizes"),
            doc("warping($self, region_mesh_sizes)",
                "Mesh the conforming composite section and solve the composite warping property set. "
                "Entry i of `region_mesh_sizes` is the largest element area (mm²) in material region i.")
                .c_str())
        .def(
            "analyze",
            [](const CompositeSection& s, pyb::handle sizes) {
                const std::vector<double> sz = region_sizes(s, sizes);
                // The solved section is returned as a unique_ptr so that pybind11 takes ownership
                // of the heap object that holds the mesh and solve.
                return std::make_unique<CompositeSolvedSection>(
                    unwrap(without_gil([&] { return s.analyze(sz, kOptions); })));
            },
            pyb::arg("region_mesh_sizes"),
            doc("analyze($self, region_mesh_sizes)",
                "Mesh the section, factorise and solve the three right-hand sides once, and return a "
                "reusable solved section that gives the composite warping set and any number of stress "
                "load cases. Entry i of `region_mesh_sizes` is the largest element area (mm²) in region i.")
                .c_str())
        .def(
            "yield_moments", [](const CompositeSection& s) { return PyYieldMoments{s.yield_moments()}; },
            doc("yield_moments($self)", "Composite yield moments (`my_xx`/`my_yy`/`my_11`/`my_22`), mesh-free.")
                .c_str());
}

// Instances come only from CompositeSection.analyze, since no Python constructor is bound.
// `n_regions` counts the material names stored in the solved section.
VARNOK_CLASS(CompositeSolvedSection) {
    pyb::class_<CompositeSolvedSection>(
        m, "CompositeSolvedSection", pyb::is_final(),
        "A solved composite cross-section: one mesh and warping solve, reused for the composite "
        "warping set and any number of stress load cases.")
        .def(
            "composite", [](const CompositeSolvedSection& s) { return PyCompositeResults{s.composite}; },
            doc("composite($self)", "Transformed-section (modulus-weighted) elastic properties.").c_str())
        .def(
            "warping", [](const CompositeSolvedSection& s) { return PyCompositeWarpingResults{s.warping}; },
            doc("warping($self)", "The composite warping property set (`ej`, `egamma`, `gj`, shear areas/centres).")
                .c_str())
        .def_property_readonly("n_regions", [](const CompositeSolvedSection& s) { return s.material_names.size(); })
        .def(
            "mesh_nodes",
            [](const CompositeSolvedSection& s) {
                // Flattens the nodes row by row, with node k at positions 2k and 2k+1. For
                // example, 3 nodes become 6 doubles shaped (3, 2).
                std::vector<double> xy;
                xy.reserve(s.mesh.nodes.size() * 2);
                for (const auto& p : s.mesh.nodes) {
                    xy.push_back(p.x);
                    xy.push_back(p.y);
                }
                return to_numpy(std::move(xy), {static_cast<pyb::ssize_t>(s.mesh.nodes.size()), 2});
            },
            doc("mesh_nodes($self)", "Mesh node coordinates as an `(n_nodes, 2)` numpy array (global frame).").c_str())
        .def(
            "stress",
            [](const CompositeSolvedSection& s, pyb::handle n, pyb::handle vx, pyb::handle vy, pyb::handle mxx,
               pyb::handle myy, pyb::handle m11, pyb::handle m22, pyb::handle mzz) {
                // All eight actions are converted before the lock is released, and omitted actions
                // default to 0.0.
                const auto load = to_load_case(n, vx, vy, mxx, myy, m11, m22, mzz);
                // Only the core stress computation runs without the lock. Converting each region's
                // field into Python objects afterwards needs the lock, so it happens in the loop
                // below.
                auto regions = unwrap(without_gil([&] { return s.stress(load); }));
                PyCompositeStressResult out;
                out.regions.reserve(regions.size());
                for (auto& r : regions) {
                    // Each region's core stress is moved into its Python form, and the material
                    // name is moved into the entry. Both are left empty in `regions`, which is not
                    // read again.
                    pyb::object field = stress_result_to_py(std::move(r.stress));
                    out.regions.push_back(pyb::cast(PyRegionStress{std::move(r.material), std::move(field)}));
                }
                return out;
            },
            pyb::arg("n") = 0.0, pyb::arg("vx") = 0.0, pyb::arg("vy") = 0.0, pyb::arg("mxx") = 0.0,
            pyb::arg("myy") = 0.0, pyb::arg("m11") = 0.0, pyb::arg("m22") = 0.0, pyb::arg("mzz") = 0.0,
            doc("stress($self, n=0.0, vx=0.0, vy=0.0, mxx=0.0, myy=0.0, m11=0.0, m22=0.0, mzz=0.0)",
                std::string("Per-material 25-key per-node stress field for a load case (all actions default to 0).") + kMomentSigns)
                .c_str())
        .def(
            "stress_at",
            [](const CompositeSolvedSection& s, pyb::handle points, pyb::handle n, pyb::handle vx, pyb::handle vy,
               pyb::handle mxx, pyb::handle myy, pyb::handle m11, pyb::handle m22, pyb::handle mzz) {
                // Points are converted before the load, so a bad `points` argument is reported
                // ahead of any bad action value.
                const auto pts = to_ring(points, "points");
                const auto load = to_load_case(n, vx, vy, mxx, myy, m11, m22, mzz);
                auto found = unwrap(without_gil([&] { return s.stress_at(pts, load); }));
                // The list is sized to the number of points the core call found, then filled by
                // index with one CompositePointStress each.
                pyb::list out(found.size());
                for (std::size_t i = 0; i < found.size(); ++i)
                    out[i] = pyb::cast(PyCompositePointStress{std::move(found[i])});
                return out;
            },
            pyb::arg("points"), pyb::arg("n") = 0.0, pyb::arg("vx") = 0.0, pyb::arg("vy") = 0.0,
            pyb::arg("mxx") = 0.0, pyb::arg("myy") = 0.0, pyb::arg("m11") = 0.0, pyb::arg("m22") = 0.0,
            pyb::arg("mzz") = 0.0,
            doc("stress_at($self, points, n=0.0, vx=0.0, vy=0.0, mxx=0.0, myy=0.0, m11=0.0, m22=0.0, mzz=0.0)",
                std::string("Combined stress at arbitrary GLOBAL `(x, y)` points, each tagged with its material.") + kMomentSigns)
                .c_str());
}

// Properties return the raw stored values. Every get_ method divides by `e_ref` at call time. For
// example, e_ixx_c = 2e13 with e_ref = 200000 gives get_eic()[0] = 1e8, the second moment of an
// equivalent section of that modulus. get_e_eff, get_g_eff and get_nu_eff take no reference
// modulus.
VARNOK_CLASS(CompositeResults) {
    using R = PyCompositeResults;
    pyb::class_<R>(m, "CompositeResults", pyb::is_final(),
                   "Transformed-section (modulus-weighted) elastic properties. The e_ values are raw sums "
                   "of E_i X_i over the regions; the get_e... methods divide by a reference modulus e_ref "
                   "(default 1.0) to give the equivalent single-material section.")
        .def_property_readonly("area", [](const R& r) { return r.p.area; })
        .def_property_readonly("mass", [](const R& r) { return r.p.mass; })
        .def_property_readonly("ga", [](const R& r) { return r.p.ga; })
        .def_property_readonly("cx", [](const R& r) { return r.p.cx; })
        .def_property_readonly("cy", [](const R& r) { return r.p.cy; })
        .def_property_readonly("e_ixx_c", [](const R& r) { return r.p.e_ixx_c; })
        .def_property_readonly("e_iyy_c", [](const R& r) { return r.p.e_iyy_c; })
        .def_property_readonly("e_ixy_c", [](const R& r) { return r.p.e_ixy_c; })
        .def_property_readonly("e_i11", [](const R& r) { return r.p.e_i11; })
        .def_property_readonly("e_i22", [](const R& r) { return r.p.e_i22; })
        .def_property_readonly("phi_deg", [](const R& r) { return r.p.phi_deg; })
        .def_property_readonly("perimeter", [](const R& r) { return r.p.perimeter; })
        .def(
            "get_ea", [](const R& r, pyb::handle e_ref) { return r.p.ea / to_f64(e_ref, "e_ref"); },
            pyb::arg("e_ref") = 1.0, doc("get_ea($self, e_ref=1.0)", "Axial rigidity EA divided by `e_ref`.").c_str())
        .def(
            "get_eic",
            [](const R& r, pyb::handle e_ref) {
                // e_ref is converted once and shared by the three divisions, so a bad value fails
                // before any tuple is built.
                const double e = to_f64(e_ref, "e_ref");
                return pyb::make_tuple(r.p.e_ixx_c / e, r.p.e_iyy_c / e, r.p.e_ixy_c / e);
            },
            pyb::arg("e_ref") = 1.0,
            doc("get_eic($self, e_ref=1.0)", "`(ixx_c, iyy_c, ixy_c)` modulus-weighted, divided by `e_ref` (`get_eic`).")
                .c_str())
        .def(
            "get_eip",
            [](const R& r, pyb::handle e_ref) {
                const double e = to_f64(e_ref, "e_ref");
                return pyb::make_tuple(r.p.e_i11 / e, r.p.e_i22 / e);
            },
            pyb::arg("e_ref") = 1.0,
            doc("get_eip($self, e_ref=1.0)", "`(i11, i22)` modulus-weighted, divided by `e_ref` (`get_eip`).").c_str())
        .def(
            "get_ez",
            [](const R& r, pyb::handle e_ref) {
                const double e = to_f64(e_ref, "e_ref");
                return pyb::make_tuple(r.p.e_zxx_plus / e, r.p.e_zxx_minus / e, r.p.e_zyy_plus / e,
                                       r.p.e_zyy_minus / e);
            },
            pyb::arg("e_ref") = 1.0,
            doc("get_ez($self, e_ref=1.0)",
                "`(zxx_plus, zxx_minus, zyy_plus, zyy_minus)` modulus-weighted, divided by `e_ref`.")
                .c_str())
        .def(
            "get_e_eff", [](const R& r) { return r.p.e_eff; },
            doc("get_e_eff($self)", "Effective homogenised constants `(E_eff, G_eff, nu_eff)`.").c_str())
        .def(
            "get_g_eff", [](const R& r) { return r.p.g_eff; }, doc("get_g_eff($self)", "").c_str())
        .def(
            "get_nu_eff", [](const R& r) { return r.p.nu_eff; }, doc("get_nu_eff($self)", "").c_str());
    // Looks the class up through the module attribute, so it must run after the class_ above has
    // registered it on `m`. The same holds for the other add_value_protocols calls below.
    add_value_protocols<R>(m.attr("CompositeResults"));
}

// `ej`, `egamma` and the e_a_ areas come from the nested set `w.w`, while `gj` comes from the
// composite record itself. The shear-centre pairs expose x and y separately.
VARNOK_CLASS(CompositeWarpingResults) {
    using R = PyCompositeWarpingResults;
    pyb::class_<R>(m, "CompositeWarpingResults", pyb::is_final(),
                   "Composite warping, torsion and shear results. ej, egamma and the e_a_ shear areas are "
                   "modulus-weighted, the shear centres do not depend on the moduli's scale, and gj is the "
                   "composite torsional rigidity (GJ)_eff.")
        .def_property_readonly("ej", [](const R& r) { return r.w.w.j; }, "E-weighted torsion constant.")
        .def_property_readonly("egamma", [](const R& r) { return r.w.w.cw; }, "E-weighted warping constant.")
        .def_property_readonly("gj", [](const R& r) { return r.w.gj; },
                               "Composite torsional rigidity (GJ)_eff, G-weighted.")
        .def_property_readonly("e_a_sx", [](const R& r) { return r.w.w.a_sx; },
                               "E-weighted shear areas (centroidal x, y).")
        .def_property_readonly("e_a_sy", [](const R& r) { return r.w.w.a_sy; })
        .def_property_readonly("e_a_s11", [](const R& r) { return r.w.w.a_s11; },
                               "E-weighted shear areas (principal 11, 22).")
        .def_property_readonly("e_a_s22", [](const R& r) { return r.w.w.a_s22; })
        .def_property_readonly("x_se", [](const R& r) { return r.w.w.x_se; },
                               "Shear centre (elastic / CTM), modulus-independent.")
        .def_property_readonly("y_se", [](const R& r) { return r.w.w.y_se; })
        .def_property_readonly("x_st", [](const R& r) { return r.w.w.x_st; },
                               "Shear centre (Trefftz), modulus-independent.")
        .def_property_readonly("y_st", [](const R& r) { return r.w.w.y_st; });
    // Adds the shared value protocols to CompositeWarpingResults once its properties are defined.
    add_value_protocols<R>(m.attr("CompositeWarpingResults"));
}

// Exposes the four first-yield moments, one per bending axis, as read-only values.
VARNOK_CLASS(YieldMoments) {
    using R = PyYieldMoments;
    pyb::class_<R>(m, "YieldMoments", pyb::is_final(),
                   "Composite yield moments: the bending moment about each axis at which the most-utilised\n"
                   "fibre first reaches its material's yield strength.")
        .def_property_readonly("my_xx", [](const R& r) { return r.y.my_xx; })
        .def_property_readonly("my_yy", [](const R& r) { return r.y.my_yy; })
        .def_property_readonly("my_11", [](const R& r) { return r.y.my_11; })
        .def_property_readonly("my_22", [](const R& r) { return r.y.my_22; });
    // Adds the shared value protocols to YieldMoments after registration.
    add_value_protocols<R>(m.attr("YieldMoments"));
}

// `stress` returns the stored Python object itself, so repeated reads give the same object rather
// than a fresh conversion.
VARNOK_CLASS(RegionStress) {
    pyb::class_<PyRegionStress>(m, "RegionStress", pyb::is_final(),
                                "One material region's stress field within a composite stress result: the "
                                "material name and the 25-key per-node `StressResult`, populated only on "
                                "that region's nodes.")
        .def_property_readonly("material", [](const PyRegionStress& r) { return r.material; })
        .def_property_readonly("stress", [](const PyRegionStress& r) { return r.stress; });
}

// Holds the list of per-region entries built by CompositeSolvedSection.stress.
VARNOK_CLASS(CompositeStressResult) {
    pyb::class_<PyCompositeStressResult>(
        m, "CompositeStressResult", pyb::is_final(),
        "Per-material composite stress: `regions` is a list of `RegionStress`, one per material region. "
        "A node on an interface carries distinct stresses per material (no averaging across materials).")
        .def_property_readonly("regions", [](const PyCompositeStressResult& r) {
            // A new list is made on every read, so appending to or removing from it does not
            // change the stored result.
            pyb::list out(r.regions.size());
            for (std::size_t i = 0; i < r.regions.size(); ++i) out[i] = r.regions[i];
            return out;
        });
}

// Read-only view of one sampled point's combined stress. `region` and `material` say which
// material the point fell in.
VARNOK_CLASS(CompositePointStress) {
    using R = PyCompositePointStress;
    pyb::class_<R>(m, "CompositePointStress", pyb::is_final(),
                   "Combined stress at a sampled point in a composite section, tagged with its material.")
        .def_property_readonly("region", [](const R& r) { return r.s.region; })
        .def_property_readonly("material", [](const R& r) { return r.s.material; })
        .def_property_readonly("x", [](const R& r) { return r.s.x; })
        .def_property_readonly("y", [](const R& r) { return r.s.y; })
        .def_property_readonly("sig_zz", [](const R& r) { return r.s.sig_zz; })
        .def_property_readonly("sig_zx", [](const R& r) { return r.s.sig_zx; })
        .def_property_readonly("sig_zy", [](const R& r) { return r.s.sig_zy; })
        .def_property_readonly("sig_zxy", [](const R& r) { return r.s.sig_zxy; })
        .def_property_readonly("sig_11", [](const R& r) { return r.s.sig_11; })
        .def_property_readonly("sig_33", [](const R& r) { return r.s.sig_33; })
        .def_property_readonly("sig_vm", [](const R& r) { return r.s.sig_vm; });
    // Adds the shared value protocols to CompositePointStress after registration.
    add_value_protocols<R>(m.attr("CompositePointStress"));
}
