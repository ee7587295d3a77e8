// Thin-walled sections: ThinWallSection and its result classes.
#include <pybind11/pybind11.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "convert.hpp"
#include "core/format.hpp"
#include "core/material/elastic.hpp"
#include "core/rc/frame.hpp"
#include "core/thinwall/analysis.hpp"
#include "core/thinwall/graph.hpp"
#include "core/thinwall/morphology.hpp"
#include "core/thinwall/warping.hpp"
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
using varnok::thinwall::warping::EndCondition;
using varnok::thinwall::warping::WarpingField;

namespace {

// TypeError unless `obj` is a tuple, ValueError unless it has `size` items.
void require_tuple(pyb::handle obj, std::size_t size, const char* name) {
    // Example: passing (0, 1, 5.0) where a wall is expected fails with 'expected tuple of length
    // 4, but got tuple of length 3', noted with the argument name. A list is refused even at the
    // right length.
    if (!PyTuple_Check(obj.ptr())) raise_not_instance(obj, "tuple", name);
    // PyTuple_GET_SIZE makes no type check of its own, which is why it runs only after the tuple
    // test.
    Py_ssize_t n = PyTuple_GET_SIZE(obj.ptr());
    if (n != static_cast<Py_ssize_t>(size))
        raise_with_note(PyExc_ValueError,
                        "expected tuple of length " + std::to_string(size) + ", but got tuple of length " +
                            std::to_string(n),
                        name);
}

// A wall is the tuple (i, j, t_i, t_j): two node indices read as unsigned integers, then the
// thicknesses at node i and at node j. Every item reports under the list's name, so an error does
// not say which item failed. Example: (0, 1, 8.0, 12.0) is a wall from node 0 to node 1 tapering
// from 8 to 12.
Wall to_wall(pyb::handle obj, const char* name) {
    require_tuple(obj, 4, name);
    // PyTuple_GET_ITEM gives a borrowed reference and the handle adds none. This holds because obj
    // keeps the tuple alive for the whole conversion.
    auto item = [&](Py_ssize_t i) { return pyb::handle(PyTuple_GET_ITEM(obj.ptr(), i)); };
    Wall w;
    w.i = to_u64(item(0), name);
    w.j = to_u64(item(1), name);
    w.t_i = to_f64(item(2), name);
    w.t_j = to_f64(item(3), name);
    return w;
}

// Each element of the walls sequence goes through to_wall under the same name.
std::vector<Wall> to_walls(pyb::handle obj, const char* name) {
    return to_list(obj, name, to_wall);
}

// A None item stays an empty optional, marking a wall without its own material. Any other item
// must be a Material instance.
std::vector<std::optional<Material>> to_materials(pyb::handle obj, const char* name) {
    return to_list(obj, name, [](pyb::handle item, const char* n) -> std::optional<Material> {
        if (item.is_none()) return std::nullopt;
        return to_instance<Material>(item, n, "Material");
    });
}

// Each WallStress is moved into its Python object, so the vector passed in is consumed and its
// elements are left moved-from.
pyb::list stresses_to_py(std::vector<WallStress>&& stresses) {
    pyb::list out(stresses.size());
    for (std::size_t k = 0; k < stresses.size(); ++k) out[k] = pyb::cast(std::move(stresses[k]));
    return out;
}

// Pairs such as the shear centre and the reduced shear areas become plain (first, second) tuples.
pyb::tuple pair_to_py(const std::pair<double, double>& p) { return pyb::make_tuple(p.first, p.second); }

// Bundles the converted torsor with the per-wall sample count so def_torsor can hand both to the
// solver in one step.
struct TorsorArgs {
    varnok::thinwall::Torsor torsor;
    std::size_t n = 0;
};

TorsorArgs torsor_args(pyb::handle vx, pyb::handle vy, pyb::handle mzz, pyb::handle n_samples,
                       pyb::handle frame) {
    // Conversion order is vx, vy, mzz, n_samples, frame. The count goes through to_count, and the
    // frame word is parsed straight into the torsor's frame field.
    TorsorArgs a;
    a.torsor.vx = to_f64(vx, "vx");
    a.torsor.vy = to_f64(vy, "vy");
    a.torsor.mzz = to_f64(mzz, "mzz");
    a.n = to_count(n_samples, "n_samples");
    a.torsor.frame = to_frame(frame, "frame");
    return a;
}

// Fixed-length tuple items as unsigned indices.
template <std::size_t N>
std::array<std::uint64_t, N> to_index_tuple(pyb::handle obj, const char* name) {
    // N is 4 for a from_contour quad (p, q, r, s) and 2 for a from_morphologie node pair. The
    // length is checked before any item is read, so (1, 2, 3) given as a quad fails on length
    // alone.
    require_tuple(obj, N, name);
    std::array<std::uint64_t, N> out;
    for (std::size_t i = 0; i < N; ++i)
        out[i] = to_u64(PyTuple_GET_ITEM(obj.ptr(), static_cast<Py_ssize_t>(i)), name);
    return out;
}

std::vector<std::size_t> to_index_list(pyb::handle obj, const char* name) {
    return to_list(obj, name, to_u64);
}

// Words compared after full Unicode lower-casing, without trimming.
EndCondition end_word(pyb::handle word, const char* name) {
    // The lower-cased word is matched against three conditions, each with one synonym. 'Fixed'
    // becomes Clamped and 'PINNED' becomes Forked, while ' free' with a leading space is refused.
    // The message quotes the lower-cased word.
    std::string w = to_lower_word(word, name);
    if (w == "clamped" || w == "fixed") return EndCondition::Clamped;
    if (w == "free") return EndCondition::Free;
    if (w == "forked" || w == "pinned") return EndCondition::Forked;
    raise_bare(varnok::fmt::format("unknown end condition {:?}; use 'clamped', 'free', or 'forked'", w));
}

struct MemberArgs {
    // The material is a pointer to the Material held by the Python argument, which lives for the
    // whole bound call. left and right stay unparsed handles until member_solve.
    const Material* material = nullptr;
    double length = 0.0, torque = 0.0;
    pyb::handle left, right;
};

MemberArgs member_args(pyb::handle material, pyb::handle length, pyb::handle torque) {
    MemberArgs a;
    // to_instance yields a reference whose address is stored. A non-Material raises here, before
    // length is converted.
    a.material = &to_instance<Material>(material, "material", "Material");
    a.length = to_f64(length, "length");
    a.torque = to_f64(torque, "torque");
    return a;
}

void end_args(MemberArgs& a, pyb::handle left, pyb::handle right) {
    // Only the type of each end is checked at this point. A non-string end fails early, while an
    // unknown word such as 'hinged' is reported only after the section analysis.
    to_str(left, "left");
    to_str(right, "right");
    a.left = left;
    a.right = right;
}

// The words are parsed after the analysis, so that its error comes first.
WarpingField member_solve(const WallGraph& g, const ThinWallResults& r, const MemberArgs& a, double m_z,
                          std::size_t n) {
    // left is parsed before right, so with both words wrong the error names left.
    EndCondition left = end_word(a.left, "left");
    EndCondition right = end_word(a.right, "right");
    // The member solve gets the distributed torque m_z together with the end couple torque. n is
    // passed on unchanged, and the docstrings state that 0 or 1 still gives the two ends.
    return unwrap(interruptible([&] {
        return varnok::thinwall::warping::solve_member(g, r, *a.material, {m_z, a.torque, a.torque}, left, a.length,
                                                       right, n);
    }));
}

// These docstring bodies are passed to doc() together with a generated signature line.
// kSecondaryDoc and kTotalDoc go through def_torsion_shear, and kShearStressDoc and kTauMaxDoc go
// through def_torsor.
const char* const kWarpingDoc =
    "Member non-uniform-torsion response: solve the warping ODE\n"
    "`B chi'''' - GK chi'' = m_z` for a uniform member of `length`, with end conditions\n"
    "`left`/`right` in {`'clamped'`, `'free'`, `'forked'`}. Any end-condition pair solves\n"
    "(cantilever, propped, fixed-fixed, ...) provided at least one end restrains rotation.\n"
    "The load is a concentrated couple `torque` applied at the free end (the cantilever tip\n"
    "load) plus an optional constant distributed torque `m_z` (N mm / mm). With no free end\n"
    "(clamped or forked at both) `torque` must be 0: only `m_z` loads such a member. A\n"
    "section that does not warp (`I_w = 0`, or a Benscoter factor `k` of rounding) twists\n"
    "by Saint-Venant torsion alone, the limit of a vanishing `k`: no\n"
    "bimoment, no warping torque, `chi' = theta'` and an infinite decay parameter `a`.\n"
    "`n_samples` stations along the member, both ends included: a count of 0 or 1 gives\n"
    "the two ends, a negative one is refused.";

const char* const kSecondaryDoc =
    "Secondary (warping) shear stress `tau3` (MPa) per wall, at member axial station index\n"
    "`station` of the non-uniform-torsion solve, at the mid-fibre: the flow in equilibrium\n"
    "with the warping stresses, `tau3 = -T3 S_w(s) / (I_w t)`, `S_w` the sectorial\n"
    "statical moment, zero at free wall ends and balanced at every junction, with the cell\n"
    "flows that keep the warping of each cell compatible. It has no resultant force and\n"
    "its moment about the shear centre is the warping torque `T3` of `warping`, on open\n"
    "and closed profiles alike; walls of linearly varying thickness are integrated exactly.\n"
    "A section that does not warp (`I_w = 0`: walls meeting at one point, a square box)\n"
    "has none. Positive along the wall direction, signed as `shear_stress` (a positive\n"
    "torque turns counter-clockwise).\n"
    "Returns one `WallStress` per wall, sampled at `n_wall` arc-length stations per wall.\n"
    "The member is the same `(length, torque, left, right)` solve as `warping` with\n"
    "`n_member` axial samples; `station` must be `< n_member`. Each count includes both\n"
    "ends (of the member, of every wall): 0 or 1 gives the two ends, a negative one is\n"
    "refused.";

const char* const kTotalDoc =
    "Total mid-fibre tangential torsion shear (MPa) per wall, at member station `station`:\n"
    "`tau3` plus the Bredt flow of the primary torque `G K theta'` in the cells, which in\n"
    "the uniform-torsion far field is the flow of `shear_stress(mzz=torque)`. The\n"
    "Saint-Venant stress of an open wall is zero at the mid-fibre (it is `+-G t theta'` at\n"
    "the faces, at most `T t_max / K` in uniform torsion), so on an open profile the total\n"
    "is `tau3` alone. Walls of several materials shear at their own modulus, in the cells'\n"
    "flows as in `G K`. Same arguments as `secondary_shear`.";

const char* const kFromContourDoc =
    "Build from a section `contour` (a ring of (x, y) points, mm) and its walls: `branches` is a list of\n"
    "`(p, q, r, s)` contour-point indices outlining each wall quad. `snap_tol = 0`\n"
    "selects an automatic node-merge tolerance.";

const char* const kFromMorphologieDoc =
    "Build from a section `contour` (a ring of (x, y) points, mm) and a junction-node model.\n"
    "`noeuds` is a list of junction nodes, each a list of contour-point indices clustered at\n"
    "one junction; `branches` is a list of `(a, b)` node index pairs, each a wall connecting\n"
    "two nodes. The wall graph is derived by the\n"
    "3-step centroid/trapezoid/bisector mid-line algorithm. `snap_tol = 0` selects an\n"
    "automatic degeneracy tolerance.";

const char* const kShearStressDoc =
    "Curvilinear mid-fibre shear stress per wall under an applied `(vx, vy, mzz)`\n"
    "torsor, sampled at `n_samples` stations per wall, both ends included (0 or 1 gives the\n"
    "two ends, a negative count is refused). The shear forces `(vx, vy)` act\n"
    "through the shear centre and `mzz` is the torque about it (positive counter-clockwise):\n"
    "a force through another point adds its moment about the shear centre to `mzz`.\n"
    "On an open profile a torque gives no mid-fibre stress: the Saint-Venant stress\n"
    "`+-T t / K` lies at the wall faces.\n\n"
    "`frame` selects the reference the torsor is\n"
    "expressed in: `\"geometrique\"` (the native definition / centroidal frame, default, no\n"
    "transform), `\"brut\"` (the gross principal-inertia axes at the centroid; the applied\n"
    "`(vx, vy)` is rotated into the native frame before the solve) or `\"section\"` (the\n"
    "drawing axes, which are the native ones: no transform). The per-wall `tau(s)` is a\n"
    "frame-invariant scalar, so the output needs no inverse rotation.\n\n"
    "With `wall_materials`, the shear forces share out by each wall's elastic modulus (the\n"
    "statical moments, centroid, principal axes and shear centre of the section whose walls\n"
    "are `E_k / E` times as thick; the cells' compatibility at each wall's shear modulus),\n"
    "and the torque goes round the cells as compatibility with each\n"
    "wall's own shear modulus shares it (`q_i` times the sum of `ds / (G_k t)` round cell\n"
    "`i`, less its neighbours' flows over the shared walls, is `2 A_i theta'`): a single\n"
    "cell still carries `T / (2 A)`. `material` is the reference material of the walls\n"
    "given none; a mix of walls with and without one needs it for shear forces, and for a\n"
    "torque when the section has cells.";

const char* const kTauMaxDoc =
    "Peak mid-fibre shear-stress magnitude `tau_t,max = max |tau|` over all walls under an\n"
    "applied `(vx, vy, mzz)` torsor (shear forces through the shear centre, as for\n"
    "`shear_stress`), sampling `n_samples` stations per wall. It is the mid-fibre peak, not\n"
    "the surface stress: on an open profile a pure torque gives 0 here, while the stress at\n"
    "the wall faces is `T t_max / K`.\n\n"
    "`frame` is the effort reference, as for `shear_stress`: `\"geometrique\"` (default),\n"
    "`\"brut\"` or `\"section\"`; `n_samples` and `material` as for `shear_stress`.";

// shear_stress and tau_t_max: a torsor in a frame, solved without the GIL.
template <class T, class ToPy>
void def_torsor(pyb::class_<WallGraph>& cls, const char* name,
                varnok::Result<T> (*solve)(const WallGraph&, const varnok::thinwall::Torsor&, std::size_t,
                                           const Material*),
                ToPy to_py, const char* text) {
    // The lambda captures solve and to_py by value, so each registered method keeps its own solver
    // and output conversion. shear_stress returns a list of WallStress, and tau_t_max returns a
    // bare float.
    cls.def(
        name,
        [solve, to_py](const WallGraph& g, pyb::handle vx, pyb::handle vy, pyb::handle mzz,
                       pyb::handle n_samples, pyb::handle frame, pyb::handle material) {
            TorsorArgs a = torsor_args(vx, vy, mzz, n_samples, frame);
            // material=None passes a null reference material to the solver. Otherwise the pointer
            // refers to the argument's Material, which is alive for the call.
            const Material* reference =
                material.is_none() ? nullptr : &to_instance<Material>(material, "material", "Material");
            // Only the solve runs without the GIL. to_py runs after without_gil returns, with the
            // lock held again, because it creates Python objects.
            auto r = without_gil([&] { return solve(g, a.torsor, a.n, reference); });
            return to_py(unwrap(std::move(r)));
        },
        pyb::arg("vx") = 0.0, pyb::arg("vy") = 0.0, pyb::arg("mzz") = 0.0, pyb::arg("n_samples") = 20,
        pyb::arg("frame") = "geometrique", pyb::arg("material") = pyb::none(),
        doc(std::string(name) +
                "($self, vx=0.0, vy=0.0, mzz=0.0, n_samples=20, frame=\"geometrique\", material=None)",
            text)
            .c_str());
}

// secondary_shear (tau3 alone) and total_torsion_shear: one member solve, one field.
void def_torsion_shear(pyb::class_<WallGraph>& cls, const char* name, bool total, const char* text) {
    cls.def(
        name,
        [total](const WallGraph& g, pyb::handle material, pyb::handle length, pyb::handle torque,
                pyb::handle station, pyb::handle left, pyb::handle right, pyb::handle n_member,
                pyb::handle n_wall) {
            // Conversion order is material, length, torque, station, the types of left and right,
            // n_member, n_wall. All of these come before the range check and the analysis.
            MemberArgs a = member_args(material, length, torque);
            std::uint64_t st = to_count(station, "station");
            end_args(a, left, right);
            std::uint64_t nm = to_count(n_member, "n_member");
            std::uint64_t nw = to_count(n_wall, "n_wall");
            // A member count below 2 still yields the two ends, so the valid stations are 0 and 1
            // for n_member 0 or 1, and 0 to n_member - 1 otherwise. For example, n_member 21
            // allows stations 0 to 20, and station 21 fails with 'station 21 out of range for
            // n_member = 21'. For n_member 1 the message shows the bound 2, not 1.
            const std::uint64_t bound = nm < 2 ? 2 : nm;
            if (st >= bound) raise_bare(varnok::fmt::format("station {} out of range for n_member = {}", st, bound));
            // The section is analysed afresh on every call. Its error comes before any end-word
            // error, since member_solve parses the words after it.
            ThinWallResults r = unwrap(varnok::thinwall::analyze(g));
            // No distributed torque here: the shear methods load the member only with the end
            // couple torque. The member is sampled at nm stations, so station indexes the same
            // axial grid.
            WarpingField f = member_solve(g, r, a, 0.0, nm);
            return stresses_to_py(
                unwrap(interruptible([&] { return f.torsion_shear(st, g, nw, *a.material, total); })));
        },
        pyb::arg("material"), pyb::arg("length"), pyb::arg("torque"), pyb::arg("station"),
        pyb::arg("left") = "clamped", pyb::arg("right") = "free", pyb::arg("n_member") = 21,
        pyb::arg("n_wall") = 20,
        doc(std::string(name) +
                "($self, material, length, torque, station, left=\"clamped\", right=\"free\", "
                "n_member=21, n_wall=20)",
            text)
            .c_str());
}

}  // namespace

VARNOK_CLASS(ThinWallSection) {
    // The class wraps WallGraph directly, and the constructor and both static builders produce
    // one. The analysis and stress methods are attached after this chain, through def_torsor, the
    // warping lambda and def_torsion_shear.
    auto cls = pyb::class_<WallGraph>(
        m, "ThinWallSection", pyb::is_final(),
        doc("ThinWallSection(nodes, walls, wall_materials=None)",
            "A thin-wall section: a connected oriented graph of straight walls, each\n"
            "of linearly varying thickness between its two nodes. Walls may meet only at their\n"
            "nodes; two that leave a node at an acute angle may claim the same material near it\n"
            "(the overlap of their outlines) up to 5 % of the material of the two walls, past\n"
            "which they lie over one another and are refused.")
            .c_str())
        .def(pyb::init([](pyb::handle nodes, pyb::handle walls, pyb::handle materials) {
                 // All three arguments are converted while the lock is held, before the graph is
                 // built, so conversion errors come before geometry errors.
                 auto pts = to_ring(nodes, "nodes");
                 auto ws = to_walls(walls, "walls");
                 std::optional<std::vector<std::optional<Material>>> mats;
                 if (!materials.is_none()) mats = to_materials(materials, "wall_materials");
                 // Checking the walls in pairs is the long part of a large section.
                 auto g = unwrap(without_gil([&] { return WallGraph::create(std::move(pts), std::move(ws)); }));
                 // Materials are attached only once the graph exists, so a geometric refusal is
                 // reported before any problem with the material list. wall_materials=None leaves
                 // the graph without per-wall materials.
                 if (mats) g = unwrap(WallGraph::with_wall_materials(std::move(g), std::move(*mats)));
                 return g;
             }),
             pyb::arg("nodes"), pyb::arg("walls"), pyb::arg("wall_materials") = pyb::none())
        .def_static(
            "from_contour",
            [](pyb::handle contour, pyb::handle branches, pyb::handle snap_tol) {
                auto pts = to_ring(contour, "contour");
                std::vector<varnok::thinwall::morphology::BranchQuad> quads;
                // Each branch must be a 4-tuple of contour indices; a list of four is refused by
                // require_tuple.
                for (const auto& item : sequence_items(branches, "branches")) {
                    auto q = to_index_tuple<4>(item, "branches");
                    quads.push_back({q[0], q[1], q[2], q[3]});
                }
                // snap_tol is converted only after all branches, and 0 asks from_contour to choose
                // its own tolerance.
                double tol = to_f64(snap_tol, "snap_tol");
                return unwrap(varnok::thinwall::morphology::from_contour(pts, quads, tol));
            },
            pyb::arg("contour"), pyb::arg("branches"), pyb::arg("snap_tol") = 0.0,
            doc("from_contour(contour, branches, snap_tol=0.0)", kFromContourDoc).c_str())
        .def_static(
            "from_morphologie",
            [](pyb::handle contour, pyb::handle noeuds, pyb::handle branches, pyb::handle snap_tol) {
                auto pts = to_ring(contour, "contour");
                varnok::thinwall::morphology::MorphologieNoeud morph;
                // Each node is a list of contour indices of any length, unlike the fixed-length
                // branch tuples.
                for (const auto& item : sequence_items(noeuds, "noeuds"))
                    morph.noeuds.push_back(to_index_list(item, "noeuds"));
                for (const auto& item : sequence_items(branches, "branches")) {
                    auto b = to_index_tuple<2>(item, "branches");
                    // Each pair becomes a (node, node) branch whose indices refer to positions in
                    // noeuds, not to contour points.
                    morph.branches.emplace_back(b[0], b[1]);
                }
                morph.snap_tol = to_f64(snap_tol, "snap_tol");
                return unwrap(varnok::thinwall::morphology::from_morphologie(pts, morph));
            },
            pyb::arg("contour"), pyb::arg("noeuds"), pyb::arg("branches"), pyb::arg("snap_tol") = 0.0,
            doc("from_morphologie(contour, noeuds, branches, snap_tol=0.0)", kFromMorphologieDoc).c_str())
        .def_property_readonly(
            "nodes", [](const WallGraph& g) { return ring_to_py(g.nodes()); },
            "The junction-node coordinates `[(x, y), …]` of the wall graph (the derived mid-line\n"
            "nodes for a section built by `from_morphologie`).")
        .def(
            "analyze", [](const WallGraph& g) { return unwrap(varnok::thinwall::analyze(g)); },
            doc("analyze($self)",
                "Full thin-wall analysis (torsion split, shear areas, shear centre,\n"
                "sectorial / warping constants).")
                .c_str());
    // shear_stress hands its vector of WallStress to stresses_to_py, which consumes it.
    def_torsor(cls, "shear_stress", varnok::thinwall::shear_stress, stresses_to_py, kShearStressDoc);
    // tau_t_max yields a single double, passed through unchanged.
    def_torsor(cls, "tau_t_max", varnok::thinwall::tau_t_max, [](double tau) { return tau; }, kTauMaxDoc);
    cls.def(
        "warping",
        [](const WallGraph& g, pyb::handle material, pyb::handle length, pyb::handle torque, pyb::handle left,
           pyb::handle right, pyb::handle n_samples, pyb::handle m_z) {
            // warping converts in the order material, length, torque, the types of left and right,
            // n_samples, m_z. It then analyses the section, with the lock held here, and returns
            // the WarpingField whose arrays the properties below read.
            MemberArgs a = member_args(material, length, torque);
            end_args(a, left, right);
            std::uint64_t n = to_count(n_samples, "n_samples");
            double mz = to_f64(m_z, "m_z");
            ThinWallResults r = unwrap(varnok::thinwall::analyze(g));
            return member_solve(g, r, a, mz, n);
        },
        pyb::arg("material"), pyb::arg("length"), pyb::arg("torque"), pyb::arg("left") = "clamped",
        pyb::arg("right") = "free", pyb::arg("n_samples") = 21, pyb::arg("m_z") = 0.0,
        doc("warping($self, material, length, torque, left=\"clamped\", right=\"free\", n_samples=21, m_z=0.0)",
            kWarpingDoc)
            .c_str());
    // Both torsion-shear methods share one body and differ only in the total flag and their
    // docstring.
    def_torsion_shear(cls, "secondary_shear", false, kSecondaryDoc);
    def_torsion_shear(cls, "total_torsion_shear", true, kTotalDoc);
}

VARNOK_CLASS(ThinWallResults) {
    using R = ThinWallResults;
    // The array properties hand the stored vector to copy_to_numpy, with a one-dimensional shape
    // of its length, on every read. The scalar properties return the stored doubles.
    pyb::class_<R>(m, "ThinWallResults", pyb::is_final(),
                   "Thin-wall section constants: torsion split, shear areas, shear centre, sectorial and "
                   "warping constants.")
        .def_property_readonly(
            "shear_centre", [](const R& r) { return pair_to_py(r.shear_centre); },
            "Shear centre `(x, y)` offset from the centroid (`== torsion centre`).")
        .def_property_readonly("k0", [](const R& r) { return r.k0; })
        .def_property_readonly("k1", [](const R& r) { return r.k1; })
        .def_property_readonly("k", [](const R& r) { return r.k; })
        .def_property_readonly(
            "a_red", [](const R& r) { return pair_to_py(r.a_red); }, "Reduced shear areas `(A_sx, A_sy)`.")
        .def_property_readonly("a_sxy", [](const R& r) { return r.a_sxy; })
        .def_property_readonly(
            "i_omega", [](const R& r) { return r.i_omega; },
            "Warping constant `I_omega` (mm^6); exactly 0, with `omega`, for a section that does\n"
            "not warp (walls meeting at one point, a square box), where the computed value is\n"
            "below 1e-14 I_p R^2, R the largest distance of a node from the centroid.")
        .def_property_readonly(
            "i_omega_k", [](const R& r) { return copy_to_numpy(r.i_omega_k, {pyb::ssize_t(r.i_omega_k.size())}); },
            "Per-wall contribution to `I_omega` (sums in wall order to `i_omega`). For walls of\n"
            "several materials the member solve weights each wall's warping by E_k/E and its torsion\n"
            "by G_k/G, about the modulus-weighted shear centre.")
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

// s and tau are each exposed as one-dimensional arrays the length of their stored vectors.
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

VARNOK_CLASS(WarpingField) {
    // arr builds a one-dimensional NumPy array the length of a vector and is captured by the six
    // array properties below; a and k are returned as plain doubles.
    auto arr = [](const std::vector<double>& v) { return copy_to_numpy(v, {pyb::ssize_t(v.size())}); };
    pyb::class_<WarpingField>(m, "WarpingField", pyb::is_final(),
                              "Member non-uniform-torsion response sampled along the member axis.")
        .def_property_readonly(
            "a", [](const WarpingField& f) { return f.a; },
            "Decay parameter lambda (1/mm) of the end disturbance; infinite for a section that\n"
            "does not warp.")
        .def_property_readonly(
            "k", [](const WarpingField& f) { return f.k; },
            "Benscoter closed-profile reduction factor k = (Ic - K1) / (Ic + K0), with K1 the\n"
            "cells' and K0 the open walls' share of K and Ic the polar moment of the walls about\n"
            "the shear centre (1.0 for an open profile). It tends to 0 as the cells come to\n"
            "shear exactly as the walls turn (a square box, which does not warp, has 0): the\n"
            "member then twists by Saint-Venant torsion, `theta' = T / (G K)`.")
        .def_property_readonly(
            "i_omega_eff", [](const WarpingField& f) { return f.i_omega_eff; },
            "Effective (transformed-section) warping inertia I_omega* = EI/E_ref (== geometric\n"
            "i_omega for a homogeneous section); the bimoment is B = E_ref * I_omega* * chi''.\n"
            "Each wall's warping weighs E_k / E_ref, about the modulus-weighted shear centre; it is\n"
            "exactly 0 where it is below 1e-14 I_p* R^2 of that weighted section (I_p* its polar\n"
            "moment about its centroid, R the largest distance of a node from it), whatever the\n"
            "geometric i_omega.")
        .def_property_readonly("x", [arr](const WarpingField& f) { return arr(f.x); })
        .def_property_readonly("theta", [arr](const WarpingField& f) { return arr(f.theta); })
        .def_property_readonly("theta_prime", [arr](const WarpingField& f) { return arr(f.theta_prime); })
        .def_property_readonly("bimoment", [arr](const WarpingField& f) { return arr(f.bimoment); })
        .def_property_readonly("t3", [arr](const WarpingField& f) { return arr(f.t3); })
        .def_property_readonly(
            "chi_prime", [arr](const WarpingField& f) { return arr(f.chi_prime); },
            "Warping-intensity rate chi'(x) (rad/mm) driving the secondary shear tau3 (eq 64);\n"
            "equals theta'(x) for an open profile (k = 1).");
}
