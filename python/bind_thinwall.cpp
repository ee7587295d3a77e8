// Thin-walled sections: ThinWallSection and its result classes.
#include <pybind11/pybind11.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "convert.hpp"
#include "core/material/elastic.hpp"
#include "core/rc/frame.hpp"
#include "core/thinwall/analysis.hpp"
#include "core/thinwall/graph.hpp"
#include "core/thinwall/shear.hpp"
#include "docs.hpp"
#include "errors.hpp"
#include "registry.hpp"

namespace pyb = pybind11;
using namespace varnok::py;
using varnok::material::Material;
using varnok::thinwall::ThinWallResults;
using varnok::thinwall::Wall;
using varnok::thinwall::WallGraph;
using varnok::thinwall::WallStress;

namespace {

Wall to_wall(pyb::handle obj, const char* name) {
    if (!PyTuple_Check(obj.ptr())) raise_not_instance(obj, "tuple", name);
    Py_ssize_t n = PyTuple_GET_SIZE(obj.ptr());
    if (n != 4)
        raise_with_note(PyExc_ValueError,
                        "expected tuple of length 4, but got tuple of length " + std::to_string(n), name);
    auto item = [&](Py_ssize_t i) { return pyb::handle(PyTuple_GET_ITEM(obj.ptr(), i)); };
    Wall w;
    w.i = to_u64(item(0), name);
    w.j = to_u64(item(1), name);
    w.t_i = to_f64(item(2), name);
    w.t_j = to_f64(item(3), name);
    return w;
}

std::vector<Wall> to_walls(pyb::handle obj, const char* name) {
    auto items = sequence_items(obj, name);
    std::vector<Wall> walls;
    walls.reserve(items.size());
    for (const auto& item : items) walls.push_back(to_wall(item, name));
    return walls;
}

std::vector<std::optional<Material>> to_materials(pyb::handle obj, const char* name) {
    auto items = sequence_items(obj, name);
    std::vector<std::optional<Material>> out;
    out.reserve(items.size());
    for (const auto& item : items) {
        if (item.is_none())
            out.emplace_back(std::nullopt);
        else
            out.emplace_back(to_instance<Material>(item, name, "Material"));
    }
    return out;
}

varnok::rc::EffortFrame frame_word(const std::string& word) {
    auto frame = varnok::rc::parse_frame(word);
    if (!frame) raise_bare(varnok::rc::unknown_frame_message(word));
    return *frame;
}

pyb::list stresses_to_py(std::vector<WallStress>&& stresses) {
    pyb::list out(stresses.size());
    for (std::size_t k = 0; k < stresses.size(); ++k) out[k] = pyb::cast(std::move(stresses[k]));
    return out;
}

pyb::tuple pair_to_py(const std::pair<double, double>& p) { return pyb::make_tuple(p.first, p.second); }

struct TorsorArgs {
    varnok::thinwall::Torsor torsor;
    std::size_t n = 0;
};

TorsorArgs torsor_args(pyb::handle vx, pyb::handle vy, pyb::handle mzz, pyb::handle n_samples,
                       pyb::handle frame) {
    TorsorArgs a;
    a.torsor.vx = to_f64(vx, "vx");
    a.torsor.vy = to_f64(vy, "vy");
    a.torsor.mzz = to_f64(mzz, "mzz");
    a.n = to_u64(n_samples, "n_samples");
    a.torsor.frame = frame_word(to_str(frame, "frame"));
    return a;
}

const char* const kShearStressDoc =
    "Curvilinear mid-fibre shear stress per wall under an applied `(vx, vy, mzz)`\n"
    "torsor, sampled at `n_samples` stations per wall.\n\n"
    "`frame` (the reference engine `REPERE_EFFORTS`) selects the reference the torsor is\n"
    "expressed in: `\"geometrique\"` (the native definition / centroidal frame, default, no\n"
    "transform) or `\"brut\"` (the gross principal-inertia axes at the centroid; the applied\n"
    "`(vx, vy)` is rotated into the native frame before the solve). The per-wall `tau(s)` is a\n"
    "frame-invariant scalar, so the output needs no inverse rotation.";

const char* const kTauMaxDoc =
    "Peak mid-fibre shear-stress magnitude `tau_t,max = max |tau|` over all walls under an\n"
    "applied `(vx, vy, mzz)` torsor, sampling `n_samples` stations per wall - the single\n"
    "scalar shown in the thin-wall results panel.\n\n"
    "`frame` is the effort reference, as for `shear_stress`: `\"geometrique\"` (default) or\n"
    "`\"brut\"`.";

}  // namespace

VARNOK_CLASS(ThinWallSection) {
    pyb::class_<WallGraph>(m, "ThinWallSection", pyb::is_final(),
                           doc("ThinWallSection(nodes, walls, wall_materials=None)",
                               "A thin-wall section: a connected oriented graph of straight walls, each\n"
                               "of linearly varying thickness between its two nodes.")
                               .c_str())
        .def(pyb::init([](pyb::handle nodes, pyb::handle walls, pyb::handle materials) {
                 auto pts = to_ring(nodes, "nodes");
                 auto ws = to_walls(walls, "walls");
                 std::optional<std::vector<std::optional<Material>>> mats;
                 if (!materials.is_none()) mats = to_materials(materials, "wall_materials");
                 auto g = unwrap(WallGraph::create(std::move(pts), std::move(ws)));
                 if (mats) g = unwrap(WallGraph::with_wall_materials(std::move(g), std::move(*mats)));
                 return g;
             }),
             pyb::arg("nodes"), pyb::arg("walls"), pyb::arg("wall_materials") = pyb::none())
        .def_property_readonly(
            "nodes", [](const WallGraph& g) { return ring_to_py(g.nodes()); },
            "The junction-node coordinates `[(x, y), …]` of the wall graph (the derived mid-line\n"
            "nodes for a MORPHOLOGIE-built section).")
        .def(
            "analyze", [](const WallGraph& g) { return unwrap(varnok::thinwall::analyze(g)); },
            doc("analyze($self)",
                "Full reference-parity thin-wall analysis (torsion split, shear areas, shear centre,\n"
                "sectorial / warping constants).")
                .c_str())
        .def(
            "shear_stress",
            [](const WallGraph& g, pyb::handle vx, pyb::handle vy, pyb::handle mzz, pyb::handle n_samples,
               pyb::handle frame) {
                TorsorArgs a = torsor_args(vx, vy, mzz, n_samples, frame);
                auto r = without_gil([&] { return varnok::thinwall::shear_stress(g, a.torsor, a.n); });
                return stresses_to_py(unwrap(std::move(r)));
            },
            pyb::arg("vx") = 0.0, pyb::arg("vy") = 0.0, pyb::arg("mzz") = 0.0, pyb::arg("n_samples") = 20,
            pyb::arg("frame") = "geometrique",
            doc("shear_stress($self, vx=0.0, vy=0.0, mzz=0.0, n_samples=20, frame=\"geometrique\")",
                kShearStressDoc)
                .c_str())
        .def(
            "tau_t_max",
            [](const WallGraph& g, pyb::handle vx, pyb::handle vy, pyb::handle mzz, pyb::handle n_samples,
               pyb::handle frame) {
                TorsorArgs a = torsor_args(vx, vy, mzz, n_samples, frame);
                auto r = without_gil([&] { return varnok::thinwall::tau_t_max(g, a.torsor, a.n); });
                return unwrap(std::move(r));
            },
            pyb::arg("vx") = 0.0, pyb::arg("vy") = 0.0, pyb::arg("mzz") = 0.0, pyb::arg("n_samples") = 20,
            pyb::arg("frame") = "geometrique",
            doc("tau_t_max($self, vx=0.0, vy=0.0, mzz=0.0, n_samples=20, frame=\"geometrique\")", kTauMaxDoc)
                .c_str());
}

VARNOK_CLASS(ThinWallResults) {
    using R = ThinWallResults;
    pyb::class_<R>(m, "ThinWallResults", pyb::is_final(),
                   "reference-parity thin-wall section constants (the CISAILLEMENT output set).")
        .def_property_readonly(
            "shear_centre", [](const R& r) { return pair_to_py(r.shear_centre); },
            "Shear centre `(x, y)` offset from the centroid (`== torsion centre`).")
        .def_property_readonly("k0", [](const R& r) { return r.k0; })
        .def_property_readonly("k1", [](const R& r) { return r.k1; })
        .def_property_readonly("k", [](const R& r) { return r.k; })
        .def_property_readonly(
            "a_red", [](const R& r) { return pair_to_py(r.a_red); }, "Reduced shear areas `(A_sx, A_sy)`.")
        .def_property_readonly("a_sxy", [](const R& r) { return r.a_sxy; })
        .def_property_readonly("i_omega", [](const R& r) { return r.i_omega; })
        .def_property_readonly(
            "i_omega_k", [](const R& r) { return copy_to_numpy(r.i_omega_k, {pyb::ssize_t(r.i_omega_k.size())}); },
            "Per-wall contribution to `I_omega` (sums in wall order to `i_omega`); the member\n"
            "warping solve E-weights these by the per-wall modular ratio for a mixed-grade section.")
        .def_property_readonly("s_omega", [](const R& r) { return r.s_omega; })
        .def_property_readonly("ic", [](const R& r) { return r.ic; })
        .def_property_readonly("phi",
                               [](const R& r) { return copy_to_numpy(r.phi, {pyb::ssize_t(r.phi.size())}); })
        .def_property_readonly("b_k",
                               [](const R& r) { return copy_to_numpy(r.b_k, {pyb::ssize_t(r.b_k.size())}); })
        .def_property_readonly(
            "omega", [](const R& r) { return copy_to_numpy(r.omega, {pyb::ssize_t(r.omega.size())}); },
            "Nodal principal sectorial function values `omega_0`.");
}

VARNOK_CLASS(WallStress) {
    pyb::class_<WallStress>(m, "WallStress", pyb::is_final(), "Curvilinear mid-fibre shear stress along one wall.")
        .def_property_readonly("wall", [](const WallStress& w) { return w.wall; })
        .def_property_readonly(
            "s", [](const WallStress& w) { return copy_to_numpy(w.s, {pyb::ssize_t(w.s.size())}); },
            "Arc-length stations from the wall origin.")
        .def_property_readonly(
            "tau", [](const WallStress& w) { return copy_to_numpy(w.tau, {pyb::ssize_t(w.tau.size())}); },
            "Mid-fibre shear stress `tau(s) = q(s)/e(s)`.");
}
