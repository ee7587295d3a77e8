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

const char* pivot_letter(varnok::rc::Pivot p) {
    switch (p) {
        case varnok::rc::Pivot::A: return "A";
        case varnok::rc::Pivot::B: return "B";
        default: return "C";
    }
}

varnok::rc::FixedComponent fixed_arg(pyb::handle word) {
    const std::string w = to_str(word, "fixed");
    const auto fixed = varnok::rc::parse_fixer(w);
    if (!fixed) raise_bare(varnok::rc::unknown_fixer_message(w));
    return *fixed;
}

pyb::array_t<double> copy_list(const std::vector<double>& v) {
    return copy_to_numpy(v, {static_cast<pyb::ssize_t>(v.size())});
}

// theta, n, prestress and reconciliation converted in order, then ultimate bending
// under a shared hold of the section (and of the prestress).
UltimateResult ultimate_of(const PyConcreteSection& self, pyb::handle theta, pyb::handle n, pyb::handle prestress,
                           pyb::handle reconciliation) {
    const double t = to_f64(theta, "theta");
    const double axial = to_f64(n, "n");
    SharedHold hold(self.flag);
    PrestressArg ps(prestress, self.section);
    reconciliation_arg(reconciliation);
    return unwrap(varnok::rc::ultimate_bending_inner(self.section, ps.resolved(), t, axial));
}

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
                "when a `prestress` state is given; `reconciliation` is accepted and not used.")
                .c_str())
        .def(
            "pivot3",
            [](const PyConcreteSection& self, pyb::handle theta, pyb::handle n, pyb::handle prestress,
               pyb::handle reconciliation) {
                const UltimateResult r = ultimate_of(self, theta, n, prestress, reconciliation);
                SharedHold hold(self.flag);
                return varnok::rc::pivot3_verdict(self.section, r);
            },
            pyb::arg("theta") = 0.0, pyb::arg("n") = 0.0, pyb::arg("prestress") = pyb::none(),
            pyb::arg("reconciliation") = pyb::none(),
            doc("pivot3($self, theta=0.0, n=0.0, prestress=None, reconciliation=None)",
                "Resolve ULS bending at (`theta`, `n`), optionally with prestress, then verify that the strain "
                "at the gross centroid does not pass `eps_c2` in compression.")
                .c_str())
        .def(
            "moment_interaction",
            [](const PyConcreteSection& self, pyb::handle theta, pyb::handle n_points, pyb::handle prestress,
               pyb::handle reconciliation) {
                const double t = to_f64(theta, "theta");
                const std::uint64_t count = to_u64(n_points, "n_points");
                SharedHold hold(self.flag);
                PrestressArg ps(prestress, self.section);
                reconciliation_arg(reconciliation);
                return unwrap(interruptible(
                    [&] { return varnok::rc::moment_interaction_inner(self.section, count, ps.resolved(), t); }));
            },
            pyb::arg("theta") = 0.0, pyb::arg("n_points") = 30, pyb::arg("prestress") = pyb::none(),
            pyb::arg("reconciliation") = pyb::none(),
            doc("moment_interaction($self, theta=0.0, n_points=30, prestress=None, reconciliation=None)",
                "The plastic N-M interaction diagram for the neutral-axis orientation `theta`: pivot-B planes "
                "over `n_points` neutral-axis depths (at least 8) and the two uniform-strain ends, steel strains "
                "held within their ultimate strains, moments about the gross centroid.")
                .c_str())
        .def(
            "bounded_strain_interaction",
            [](const PyConcreteSection& self, pyb::handle theta, pyb::handle n_points) {
                const double t = to_f64(theta, "theta");
                const std::uint64_t count = to_u64(n_points, "n_points");
                SharedHold hold(self.flag);
                return unwrap(
                    interruptible([&] { return varnok::rc::bounded_strain_interaction(self.section, count, t); }));
            },
            pyb::arg("theta") = 0.0, pyb::arg("n_points") = 120,
            doc("bounded_strain_interaction($self, theta=0.0, n_points=120)",
                "The bounded-strain N-M diagram: unlike `moment_interaction` (the plastic surface: steel "
                "stress capped at its law's limit, strain unbounded), every fibre is held within its strain end-points "
                "(concrete down to eps_cu, each bar within plus or minus eps_ud); moments about the section "
                "centroid; prestress excluded.")
                .c_str())
        .def(
            "biaxial",
            [](const PyConcreteSection& self, pyb::handle n, pyb::handle n_points, pyb::handle prestress,
               pyb::handle reconciliation) {
                const double axial = to_f64(n, "n");
                const std::uint64_t count = to_u64(n_points, "n_points");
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
                "`n_points` neutral-axis directions (at least 8), as a closed polygon.")
                .c_str());
}

}  // namespace

VARNOK_CLASS(UltimateResult) {
    using R = UltimateResult;
    pyb::class_<R>(m, "UltimateResult", pyb::is_final(), "ULS ultimate-bending result.")
        .def_property_readonly("d_n", [](const R& r) { return r.d_n; })
        .def_property_readonly("k_u", [](const R& r) { return r.k_u; })
        .def_property_readonly("n", [](const R& r) { return r.n; })
        .def_property_readonly("m_x", [](const R& r) { return r.m_x; })
        .def_property_readonly("m_y", [](const R& r) { return r.m_y; })
        .def_property_readonly(
            "m_rd", [](const R& r) { return std::hypot(r.m_x, r.m_y); }, "Resultant moment capacity magnitude.")
        .def_property_readonly("pivot", [](const R& r) { return pivot_letter(r.pivot); });
    add_section_methods(m);
    add_value_protocols<R>(m.attr("UltimateResult"));
}

VARNOK_CLASS(MomentInteraction) {
    using D = MomentInteraction;
    pyb::class_<D>(m, "MomentInteraction", pyb::is_final(), "N-M interaction diagram.")
        .def_property_readonly("n", [](const D& d) { return copy_list(d.n); })
        .def_property_readonly("m", [](const D& d) { return copy_list(d.m); })
        .def(
            "capacity", [](const D& d, pyb::handle n) { return d.capacity(to_f64(n, "n")); }, pyb::arg("n"),
            doc("capacity($self, n)",
                "Moment capacity at the axial force `n`, interpolated along the diagram; 0 outside its axial "
                "range.")
                .c_str())
        .def(
            "delta_m",
            [](const D& d, pyb::handle n, pyb::handle mo) {
                const double axial = to_f64(n, "n");
                return d.delta_m(axial, to_f64(mo, "m"));
            },
            pyb::arg("n"), pyb::arg("m"),
            doc("delta_m($self, n, m)",
                "Signed margin to the envelope edge `ΔM = |m| - capacity(n)` (negative => justified).")
                .c_str())
        .def(
            "utilization",
            [](const D& d, pyb::handle n, pyb::handle mo) {
                const double axial = to_f64(n, "n");
                return d.utilization(axial, to_f64(mo, "m"));
            },
            pyb::arg("n"), pyb::arg("m"),
            doc("utilization($self, n, m)",
                "Signed utilization ratio `r = |m| / capacity(n)` (the reference engine; < 1 justified).")
                .c_str())
        .def(
            "point_in_diagram",
            [](const D& d, pyb::handle n, pyb::handle mo) {
                const double axial = to_f64(n, "n");
                return d.point_in_diagram(axial, to_f64(mo, "m"));
            },
            pyb::arg("n"), pyb::arg("m"),
            doc("point_in_diagram($self, n, m)",
                "Whether (n, m) lies inside the diagram: n within its axial range and |m| at most the "
                "capacity there.")
                .c_str());
    add_value_protocols<D>(m.attr("MomentInteraction"));
}

VARNOK_CLASS(BiaxialDiagram) {
    using D = BiaxialDiagram;
    auto moments = [](pyb::handle mx, pyb::handle my) {
        const double a = to_f64(mx, "m_x");
        return std::pair{a, to_f64(my, "m_y")};
    };
    pyb::class_<D>(m, "BiaxialDiagram", pyb::is_final(), "Biaxial bending diagram.")
        .def_property_readonly("n", [](const D& d) { return d.n; })
        .def_property_readonly("m_x", [](const D& d) { return copy_list(d.m_x); })
        .def_property_readonly("m_y", [](const D& d) { return copy_list(d.m_y); })
        .def(
            "point_in_diagram",
            [moments](const D& d, pyb::handle mx, pyb::handle my) {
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
                "Signed margin along the moment-resultant ray `ΔM = |M| - |M_edge|` (negative => justified).")
                .c_str())
        .def(
            "utilization",
            [moments](const D& d, pyb::handle mx, pyb::handle my) {
                const auto [a, b] = moments(mx, my);
                return d.utilization(a, b);
            },
            pyb::arg("m_x"), pyb::arg("m_y"),
            doc("utilization($self, m_x, m_y)",
                "Signed utilization along the moment-resultant ray `r = |M| / |M_edge|` (< 1 justified).")
                .c_str())
        .def(
            "delta_m_fixed",
            [moments](const D& d, pyb::handle mx, pyb::handle my, pyb::handle fixed) {
                const auto [a, b] = moments(mx, my);
                return d.delta_m_fixed(a, b, fixed_arg(fixed));
            },
            pyb::arg("m_x"), pyb::arg("m_y"), pyb::arg("fixed") = "n",
            doc("delta_m_fixed($self, m_x, m_y, fixed=\"n\")",
                "Signed `ΔM` with one moment component fixed (the reference engine `FIXER`); `fixed` in "
                "{`\"n\"`,`\"mx\"`,`\"my\"`}.")
                .c_str())
        .def(
            "utilization_fixed",
            [moments](const D& d, pyb::handle mx, pyb::handle my, pyb::handle fixed) {
                const auto [a, b] = moments(mx, my);
                return d.utilization_fixed(a, b, fixed_arg(fixed));
            },
            pyb::arg("m_x"), pyb::arg("m_y"), pyb::arg("fixed") = "n",
            doc("utilization_fixed($self, m_x, m_y, fixed=\"n\")",
                "Signed utilization with one moment component fixed (the reference engine `FIXER`); `fixed` in\n"
                "{`\"n\"`, `\"mx\"`, `\"my\"`}.")
                .c_str());
    add_value_protocols<D>(m.attr("BiaxialDiagram"));
}

VARNOK_CLASS(Pivot3Verdict) {
    using V = Pivot3Verdict;
    pyb::class_<V>(m, "Pivot3Verdict", pyb::is_final(),
                   "Pivot-3 verdict (the reference engine X.5): the ULS strain at the section centroid vs "
                   "`eps_c2`.")
        .def_property_readonly("eps_centroid", [](const V& v) { return v.eps_centroid; })
        .def_property_readonly("eps_limit", [](const V& v) { return v.eps_limit; })
        .def_property_readonly("ok", [](const V& v) { return v.ok; });
    add_value_protocols<V>(m.attr("Pivot3Verdict"));
}
