// Ultimate bending and the interaction diagrams of a ConcreteSection, with their
// result classes. The analyses keep the interpreter lock; the diagram points run
// on the worker pool meanwhile, and Ctrl-C stops a diagram between its points.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "bind_concrete_section.hpp"
#include "convert.hpp"
#include "core/rc/interaction.hpp"
#include "core/rc/ultimate.hpp"
#include "core/rc/words.hpp"
#include "docs.hpp"
#include "errors.hpp"
#include "record.hpp"
#include "registry.hpp"

namespace pyb = pybind11;
using namespace varnok::py;
using varnok::rc::BiaxialDiagram;
using varnok::rc::MomentInteraction;
using varnok::rc::Pivot3Verdict;
using varnok::rc::UltimateResult;

namespace {

// Every value other than A and B maps to "C" through the default branch.
const char* pivot_letter(varnok::rc::Pivot p) {
    switch (p) {
        case varnok::rc::Pivot::A: return "A";
        case varnok::rc::Pivot::B: return "B";
        default: return "C";
    }
}

// Turns the `fixed` word into a component selector. An unknown word is refused with the engine's
// message naming it, and the dereference below relies on raise_bare leaving the function then.
varnok::rc::FixedComponent fixed_arg(pyb::handle word) {
    const std::string w = to_str(word, "fixed");
    const auto fixed = varnok::rc::parse_fixer(w);
    if (!fixed) raise_bare(varnok::rc::unknown_fixer_message(w));
    return *fixed;
}

// The array is one-dimensional with v.size() elements, so an empty vector gives a length-0 array.
pyb::array_t<double> copy_list(const std::vector<double>& v) {
    return copy_to_numpy(v, {static_cast<pyb::ssize_t>(v.size())});
}

// theta, n, prestress and reconciliation converted in order, then ultimate bending
// under a shared hold of the section (and of the prestress).
UltimateResult ultimate_of(const PyConcreteSection& self, pyb::handle theta, pyb::handle n, pyb::handle prestress,
                           pyb::handle reconciliation) {
    // Both numbers are converted before the hold is taken, so a bad `theta` or `n` is refused
    // without touching the section.
    const double t = to_f64(theta, "theta");
    const double axial = to_f64(n, "n");
    // The hold lasts to the end of the function and so covers both the prestress resolution and
    // the analysis. Locals are destroyed in reverse order, so ps goes before the hold is released.
    SharedHold hold(self.flag);
    // PrestressArg is built after the hold because it is given self.section. It must outlive the
    // analysis call, since ps.resolved() is read inside it.
    PrestressArg ps(prestress, self.section);
    // The `reconciliation` argument is passed through its converter for checking only; nothing
    // from it reaches the analysis.
    reconciliation_arg(reconciliation);
    // unwrap gives the engine's successful result or raises with its error; no partial result
    // reaches Python.
    return unwrap(varnok::rc::ultimate_bending_inner(self.section, ps.resolved(), t, axial));
}

// Attaches the analysis methods to the class object that concrete_section_class returns. It is
// called from UltimateResult's registration, after that class exists, so ultimate_bending's result
// type is already registered when it is defined.
void add_section_methods(pyb::module_& m) {
    concrete_section_class(m)
        .def(
            "ultimate_bending",
            [](const PyConcreteSection& self, pyb::handle theta, pyb::handle n, pyb::handle prestress,
               pyb::handle reconciliation) { return ultimate_of(self, theta, n, prestress, reconciliation); },
            pyb::arg("theta") = 0.0, pyb::arg("n") = 0.0, pyb::arg("prestress") = pyb::none(),
            pyb::arg("reconciliation") = pyb::none(),
            doc("ultimate_bending($self, theta=0.0, n=0.0, prestress=None, reconciliation=None)",
                "ULS bending capacity by the pivot method for the neutral-axis orientation `theta` (radians; "
                "0 compresses the top) under the axial force `n` (N, compression negative). Tendons contribute "
                "when a `prestress` state is given; `reconciliation` is accepted and not used.\n\n"
                "Every `n` within the section's axial range has a plane. Past the uniform -eps_c2 (top and "
                "bottom\nsteel differing) the planes go on about the other side's pivot-C level up to the "
                "compression end,\nwhere `theta` and `theta + pi` meet.\n\n"
                "The result's `m_x` and `m_y` (N mm) are taken about the drawing origin (0, 0), not the "
                "centroid:\nfor a section drawn away from the origin they include `n` times the centroid's "
                "offset\n(m_x about the origin = m_x about the gross centroid + n cy, m_y likewise with cx).")
                .c_str())
        .def(
            "pivot3",
            [](const PyConcreteSection& self, pyb::handle theta, pyb::handle n, pyb::handle prestress,
               pyb::handle reconciliation) {
                // ultimate_of releases its hold when it returns, so a second shared hold covers
                // the section while the verdict reads it. The verdict is computed from the plane
                // in `r`, not from a fresh analysis.
                const UltimateResult r = ultimate_of(self, theta, n, prestress, reconciliation);
                SharedHold hold(self.flag);
                return varnok::rc::pivot3_verdict(self.section, r);
            },
            pyb::arg("theta") = 0.0, pyb::arg("n") = 0.0, pyb::arg("prestress") = pyb::none(),
            pyb::arg("reconciliation") = pyb::none(),
            doc("pivot3($self, theta=0.0, n=0.0, prestress=None, reconciliation=None)",
                "Resolve ULS bending at (`theta`, `n`), optionally with prestress, then verify that the strain "
                "at the gross centroid does not pass `eps_c2` in compression. Arguments as `ultimate_bending`.")
                .c_str())
        .def(
            "moment_interaction",
            [](const PyConcreteSection& self, pyb::handle theta, pyb::handle n_points, pyb::handle prestress,
               pyb::handle reconciliation) {
                const double t = to_f64(theta, "theta");
                // The limit 8 matches the docstring's minimum of 8 points.
                const std::uint64_t count = count_arg(to_u64(n_points, "n_points"), "n_points", 8);
                SharedHold hold(self.flag);
                PrestressArg ps(prestress, self.section);
                reconciliation_arg(reconciliation);
                // The lambda captures by reference. That is valid because ps, t, count and the
                // hold all live until interruptible returns, and per the header a Ctrl-C ends the
                // diagram between its points rather than mid-point.
                return unwrap(interruptible(
                    [&] { return varnok::rc::moment_interaction_inner(self.section, count, ps.resolved(), t); }));
            },
            pyb::arg("theta") = 0.0, pyb::arg("n_points") = 30, pyb::arg("prestress") = pyb::none(),
            pyb::arg("reconciliation") = pyb::none(),
            doc("moment_interaction($self, theta=0.0, n_points=30, prestress=None, reconciliation=None)",
                "The plastic N-M interaction diagram for the neutral-axis orientation `theta`: for each of "
                "its two branches, pivot-B planes over `n_points` neutral-axis depths (at least 8), pivot-C "
                "planes on to the compression end and the uniform-tension end.\n\n"
                "No steel strain bounds the planes (no pivot A): a bar or tendon strained past its eps_ud is "
                "read\nat the stress it has there. Where no bar card sets an ultimate strain (the horizontal "
                "top\nbranch) the branches are `ultimate_bending`'s moments; with hardening bars or cards "
                "from\n`with_eps_ud` they lie slightly outside them, since `ultimate_bending` holds such "
                "steel at\neps_ud. Where top and bottom steel differ the compression end lies past the "
                "uniform -eps_c2,\non the pivot-C planes that compress one side more: both branches reach "
                "it.\n\n"
                "`n` in N (compression negative), `m` in N mm, signed, about the gross centroid (see "
                "`MomentInteraction`), so the diagram does not\ndepend on where the section is drawn; `theta` "
                "in radians, 0 compresses the top.")
                .c_str())
        .def(
            "bounded_strain_interaction",
            [](const PyConcreteSection& self, pyb::handle theta, pyb::handle n_points) {
                const double t = to_f64(theta, "theta");
                // The count goes through to_u64 only, without count_arg's minimum of 8. This
                // method also takes no prestress or reconciliation arguments.
                const std::uint64_t count = to_u64(n_points, "n_points");
                SharedHold hold(self.flag);
                return unwrap(
                    interruptible([&] { return varnok::rc::bounded_strain_interaction(self.section, count, t); }));
            },
            pyb::arg("theta") = 0.0, pyb::arg("n_points") = 120,
            doc("bounded_strain_interaction($self, theta=0.0, n_points=120)",
                "The bounded-strain N-M diagram: for each branch the neutral axis swept from the far fibre "
                "to a quarter of the depth beyond the compressed one, each plane's curvature the largest "
                "that keeps the compressed concrete within eps_cu and every bar within plus or minus eps_ud "
                "(whatever its card; unlike `moment_interaction`, the plastic surface, whose strains are "
                "unbounded), then the uniform -eps_c2 and the uniform tension at the least eps_ud.\n\n"
                "There is no pivot C: from the plane with its neutral axis at the far fibre to the uniform "
                "-eps_c2,\nwhich ends both branches, the diagram is the straight chord between them. "
                "Signed moments\nabout the gross section centroid (N mm; `n` in N, compression negative), "
                "both branches kept\n(see `MomentInteraction`); prestress excluded.")
                .c_str())
        .def(
            "biaxial",
            [](const PyConcreteSection& self, pyb::handle n, pyb::handle n_points, pyb::handle prestress,
               pyb::handle reconciliation) {
                // The same sequence as moment_interaction: convert `n` and the count, take the
                // hold, resolve prestress and check reconciliation under it, then run the diagram
                // interruptibly with references to these locals.
                const double axial = to_f64(n, "n");
                const std::uint64_t count = count_arg(to_u64(n_points, "n_points"), "n_points", 8);
                SharedHold hold(self.flag);
                PrestressArg ps(prestress, self.section);
                reconciliation_arg(reconciliation);
                return unwrap(
                    interruptible([&] { return varnok::rc::biaxial_inner(self.section, count, ps.resolved(), axial); }));
            },
            pyb::arg("n"), pyb::arg("n_points") = 48, pyb::arg("prestress") = pyb::none(),
            pyb::arg("reconciliation") = pyb::none(),
            doc("biaxial($self, n, n_points=48, prestress=None, reconciliation=None)",
                "The biaxial (Mx-My) bending diagram at the fixed axial force `n`: the ultimate moment of "
                "`n_points` neutral-axis directions (at least 8), as a closed polygon. The directions are "
                "evenly\nspaced from the gross principal axis nearest the drawing's x axis (`brut_frame()`; "
                "x itself for\nan isotropic section), so a section drawn at another angle gives the same "
                "polygon turned. Empty (every ratio "
                "inf)\nbeyond the axial capacity, and past the uniform -eps_c2, which top and bottom steel "
                "that differ\nlet `ultimate_bending` pass by a little: the capacity there is a thin crescent "
                "around no\nadmissible centre, which a polygon measured along rays would overstate.\n\n"
                "`n` in N, compression negative. The polygon's `m_x`, `m_y` (N mm) are signed moments about "
                "the\ndrawing origin (0, 0), as `ultimate_bending` gives them: for a section drawn away from "
                "the origin\nthe polygon is shifted by (n cy, n cx) from that of the same section centred "
                "on (0, 0).")
                .c_str());
}

}  // namespace

// Each property reads a field of the stored result, except m_rd, which is computed on every
// access. Example: m_x = -3e8 and m_y = 4e8 N mm give m_rd = 5e8 N mm; std::hypot avoids overflow
// in the squares.
VARNOK_CLASS(UltimateResult) {
    using R = UltimateResult;
    pyb::class_<R>(m, "UltimateResult", pyb::is_final(),
                   "ULS ultimate-bending result.\n\n"
                   "`n` (N, compression negative), `m_x` = integral sigma y dA and `m_y` = integral sigma x dA "
                   "(N mm,\nsigned, about the drawing origin (0, 0); bending that compresses the top gives "
                   "m_x < 0),\n`m_rd` their resultant magnitude, `d_n` the neutral-axis depth (mm) below the most "
                   "compressed\nfibre (inf for uniform strain), `k_u` = d_n / d with d the depth of the "
                   "farthest bar or tendon\n(the section depth without any), `pivot` the strain pivot "
                   "reached: \"A\" a bar or tendon at its\nultimate strain, \"B\" the most compressed fibre at "
                   "eps_cu2, \"C\" eps_c2 held at the depth\n(1 - eps_c2 / eps_cu2) h.")
        .def_property_readonly("d_n", [](const R& r) { return r.d_n; })
        .def_property_readonly("k_u", [](const R& r) { return r.k_u; })
        .def_property_readonly("n", [](const R& r) { return r.n; })
        .def_property_readonly("m_x", [](const R& r) { return r.m_x; })
        .def_property_readonly("m_y", [](const R& r) { return r.m_y; })
        .def_property_readonly(
            "m_rd", [](const R& r) { return std::hypot(r.m_x, r.m_y); }, "Resultant moment capacity magnitude.")
        .def_property_readonly("pivot", [](const R& r) { return pivot_letter(r.pivot); });
    // The section methods are added here, once UltimateResult is registered.
    add_section_methods(m);
    // The value protocols are attached to the class object just registered, fetched back from the
    // module by name.
    add_value_protocols<R>(m.attr("UltimateResult"));
}

// Each array property builds a new numpy array from the stored vector on every access.
VARNOK_CLASS(MomentInteraction) {
    using D = MomentInteraction;
    pyb::class_<D>(m, "MomentInteraction", pyb::is_final(),
                   "N-M interaction diagram.\n\n"
                   "Moments are signed, about the gross centroid, in the sense of the direction `theta`: "
                   "`cos(theta) m_x - sin(theta) m_y` (for theta = 0 the moment `m_x`, negative when the top "
                   "is compressed). Both branches are kept on one grid of axial forces: `m` for the planes "
                   "that compress the side `theta` compresses, `m_opposite` for those that compress the "
                   "other side; at each axial force the admissible moments run between the two. `n` in N "
                   "(compression negative), moments in N mm; the methods take `n` and `m` in the same units "
                   "and frame.")
        .def_property_readonly("n", [](const D& d) { return copy_list(d.n); }, "Axial forces, ascending (N).")
        .def_property_readonly("m", [](const D& d) { return copy_list(d.m); },
                               "Signed moments of the branch of `theta` (N mm).")
        .def_property_readonly("m_opposite", [](const D& d) { return copy_list(d.m_opposite); },
                               "Signed moments of the opposite branch, in the same sense (N mm).")
        .def(
            "capacity", [](const D& d, pyb::handle n) { return d.capacity(to_finite_f64(n, "n")); }, pyb::arg("n"),
            doc("capacity($self, n)",
                "Signed moment capacity of the direction `theta` at the axial force `n`: the branch `m` "
                "interpolated linearly in n between the diagram's points, about the gross centroid (negative "
                "for theta = 0 when it sags); 0 outside the axial range. A chord of the convex diagram, it "
                "lies on the safe side of what `ultimate_bending(theta, n)` gives between the points: "
                "smaller in magnitude, most near the balanced point (2.3 % at 30 points on a 300 x 500 "
                "beam with three 20 mm bars; more points close the gap). The capacity of the other sign "
                "is that of the opposite branch; `utilization` and `delta_m` read the side of their "
                "moment's sign.")
                .c_str())
        .def(
            "delta_m",
            [](const D& d, pyb::handle n, pyb::handle mo) {
                // `n` is converted first into a local, so a bad axial force is reported before a
                // bad moment. Both must be finite, unlike point_in_diagram below, which uses
                // to_f64.
                const double axial = to_finite_f64(n, "n");
                return d.delta_m(axial, to_finite_f64(mo, "m"));
            },
            pyb::arg("n"), pyb::arg("m"),
            doc("delta_m($self, n, m)",
                "Signed margin to the envelope edge `ΔM = |m| - |M_edge|` on the side of m's sign "
                "(negative => justified). Where no zero moment is admissible at `n`, measured from the "
                "middle of the admissible range instead; +inf outside the axial range.")
                .c_str())
        .def(
            "utilization",
            [](const D& d, pyb::handle n, pyb::handle mo) {
                // The same conversion order and finite-only rule as delta_m; only the engine
                // method differs.
                const double axial = to_finite_f64(n, "n");
                return d.utilization(axial, to_finite_f64(mo, "m"));
            },
            pyb::arg("n"), pyb::arg("m"),
            doc("utilization($self, n, m)",
                "Utilization ratio `r = |m| / |M_edge|` against the edge on the side of m's sign (<= 1 "
                "exactly when (n, m) lies inside). Where no zero moment is admissible at `n`, measured "
                "from the middle of the admissible range instead; +inf outside the axial range.")
                .c_str())
        .def(
            "point_in_diagram",
            [](const D& d, pyb::handle n, pyb::handle mo) {
                // This test converts with to_f64, not the finite-only variant used by capacity,
                // delta_m and utilization.
                const double axial = to_f64(n, "n");
                return d.point_in_diagram(axial, to_f64(mo, "m"));
            },
            pyb::arg("n"), pyb::arg("m"),
            doc("point_in_diagram($self, n, m)",
                "Whether (n, m) lies inside the diagram: n within its axial range and the signed m "
                "between the two branches there.")
                .c_str());
    // The value protocols are attached to MomentInteraction as registered above.
    add_value_protocols<D>(m.attr("MomentInteraction"));
}

VARNOK_CLASS(BiaxialDiagram) {
    using D = BiaxialDiagram;
    // One stateless converter shared by every method below, each of which captures a copy of it.
    // m_x is converted before m_y, and both must be finite.
    auto moments = [](pyb::handle mx, pyb::handle my) {
        const double a = to_finite_f64(mx, "m_x");
        return std::pair{a, to_finite_f64(my, "m_y")};
    };
    pyb::class_<D>(m, "BiaxialDiagram", pyb::is_final(),
                   "Biaxial bending diagram.\n\n"
                   "`n` is the axial force of the diagram (N, compression negative); `m_x` and `m_y` the "
                   "polygon's\nsigned moments (N mm) about the drawing origin (0, 0); the methods take "
                   "moments in the same frame.")
        .def_property_readonly("n", [](const D& d) { return d.n; })
        .def_property_readonly("m_x", [](const D& d) { return copy_list(d.m_x); })
        .def_property_readonly("m_y", [](const D& d) { return copy_list(d.m_y); })
        .def(
            "point_in_diagram",
            [moments](const D& d, pyb::handle mx, pyb::handle my) {
                // Both moments are converted before the diagram is queried.
                const auto [a, b] = moments(mx, my);
                return d.point_in_diagram(a, b);
            },
            pyb::arg("m_x"), pyb::arg("m_y"),
            doc("point_in_diagram($self, m_x, m_y)", "Whether (m_x, m_y) lies inside the diagram.").c_str())
        .def(
            "delta_m",
            [moments](const D& d, pyb::handle mx, pyb::handle my) {
                const auto [a, b] = moments(mx, my);
                return d.delta_m(a, b);
            },
            pyb::arg("m_x"), pyb::arg("m_y"),
            doc("delta_m($self, m_x, m_y)",
                "Signed margin along the moment-resultant ray `ΔM = |M| - |M_edge|` (negative => justified). "
                "The ray starts at the moment of `n` acting at the gross centroid, `(n cy, n cx)`, where that "
                "point lies inside the diagram (so the result does not change when the section is drawn "
                "elsewhere), else at the diagram's centre (the uniform strain that carries `n`).")
                .c_str())
        .def(
            "utilization",
            [moments](const D& d, pyb::handle mx, pyb::handle my) {
                const auto [a, b] = moments(mx, my);
                return d.utilization(a, b);
            },
            pyb::arg("m_x"), pyb::arg("m_y"),
            doc("utilization($self, m_x, m_y)",
                "Signed utilization along the moment-resultant ray `r = |M| / |M_edge|` (< 1 justified), "
                "measured from the point `delta_m` names: <= 1 exactly when (m_x, m_y) lies inside.")
                .c_str())
        .def(
            "delta_m_fixed",
            [moments](const D& d, pyb::handle mx, pyb::handle my, pyb::handle fixed) {
                const auto [a, b] = moments(mx, my);
                // The moments are converted first and the `fixed` word is parsed inside the call.
                // So a bad moment is reported before an unknown word.
                return d.delta_m_fixed(a, b, fixed_arg(fixed));
            },
            pyb::arg("m_x"), pyb::arg("m_y"), pyb::arg("fixed") = "n",
            doc("delta_m_fixed($self, m_x, m_y, fixed=\"n\")",
                "Signed `ΔM` with one moment component fixed; `fixed` in {`\"n\"`,`\"mx\"`,`\"my\"`}.\n\n"
                "\"n\": both moments grow together along the moment ray (as `delta_m`); \"mx\": `m_x` is held "
                "and\nthe margin is that of `m_y` to the diagram's edge; \"my\": `m_y` held, margin of `m_x` "
                "(N mm). The free component is measured from the point `delta_m` names; never negative "
                "outside the diagram nor positive inside (+inf where the ratio is).")
                .c_str())
        .def(
            "utilization_fixed",
            [moments](const D& d, pyb::handle mx, pyb::handle my, pyb::handle fixed) {
                const auto [a, b] = moments(mx, my);
                // The same argument handling as delta_m_fixed, with `fixed` defaulting to "n".
                return d.utilization_fixed(a, b, fixed_arg(fixed));
            },
            pyb::arg("m_x"), pyb::arg("m_y"), pyb::arg("fixed") = "n",
            doc("utilization_fixed($self, m_x, m_y, fixed=\"n\")",
                "Signed utilization with one moment component fixed; `fixed` in\n"
                "{`\"n\"`, `\"mx\"`, `\"my\"`}.\n\n"
                "\"n\": both moments grow together along the moment ray (as `utilization`); \"mx\": `m_x` is "
                "held\nand the ratio is that of `m_y` to the diagram's edge; \"my\": `m_y` held, ratio of "
                "`m_x`. The free component is measured from the point `delta_m` names; at most 1 inside the "
                "diagram, above 1 outside (+inf where no scaling of it from that point reaches the edge).")
                .c_str());
    // The value protocols are attached to BiaxialDiagram as registered above.
    add_value_protocols<D>(m.attr("BiaxialDiagram"));
}

VARNOK_CLASS(Pivot3Verdict) {
    using V = Pivot3Verdict;
    // All three properties read stored fields; `ok` is taken as the engine set it, not recomputed
    // from the two strains here.
    pyb::class_<V>(m, "Pivot3Verdict", pyb::is_final(),
                   "Pivot-3 verdict: the ULS strain at the section centroid vs `eps_c2`.\n\n"
                   "`eps_centroid` is the strain of the ultimate plane at the gross centroid (compression "
                   "negative),\n`eps_limit` the concrete's eps_c2 (a positive magnitude), `ok` whether "
                   "eps_centroid >= -eps_limit.")
        .def_property_readonly("eps_centroid", [](const V& v) { return v.eps_centroid; })
        .def_property_readonly("eps_limit", [](const V& v) { return v.eps_limit; })
        .def_property_readonly("ok", [](const V& v) { return v.ok; });
    // The value protocols are attached to Pivot3Verdict as registered above.
    add_value_protocols<V>(m.attr("Pivot3Verdict"));
}
