// Justification of a ConcreteSection under a Sollicitation: EffortVerdict,
// JustificationResult and PrestressDecomposition with the methods that make them.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <optional>
#include <string>
#include <utility>

#include "bind_combination.hpp"
#include "bind_concrete_section.hpp"
#include "convert.hpp"
#include "core/rc/ec2/justify.hpp"
#include "docs.hpp"
#include "errors.hpp"
#include "record.hpp"
#include "registry.hpp"

namespace pyb = pybind11;
using namespace varnok::py;
namespace rc = varnok::rc;
namespace ec2 = varnok::rc::ec2;
namespace comb = varnok::rc::combination;

namespace {

struct PyEffortVerdict {
    ec2::EffortVerdict v;
};

struct PyJustificationResult {
    ec2::JustificationResult r;
};

struct PyPrestressDecomposition {
    ec2::PrestressDecomposition d;
};

pyb::tuple triple_to_py(const ec2::ActionTriple& t) { return pyb::make_tuple(t[0], t[1], t[2]); }

// The option arguments shared by both justifications, converted left to right, then
// the deformation word parsed before the fixed component.
ec2::JustifyOptions justify_options(pyb::handle deformation, pyb::handle fixer, pyb::handle pivot_c,
                                    pyb::handle n_points, pyb::handle crack) {
    const std::string deformation_w = to_str(deformation, "deformation");
    const std::string fixer_w = to_str(fixer, "fixer");
    ec2::JustifyOptions o;
    o.pivot_c = to_bool(pivot_c, "pivot_c");
    o.n_points = to_u64(n_points, "n_points");
    o.crack = to_bool(crack, "crack");
    const auto unbounded = ec2::parse_deformation(deformation_w);
    if (!unbounded) raise_bare(ec2::unknown_deformation_message(deformation_w));
    o.unbounded = *unbounded;
    const auto fixed = rc::parse_fixer(fixer_w);
    if (!fixed) raise_bare(rc::unknown_fixer_message(fixer_w));
    o.fixer = *fixed;
    return o;
}

const PySollicitation& sollicitation_arg(pyb::handle obj) {
    return to_instance<PySollicitation>(obj, "sollicitation", "Sollicitation");
}

const char* const kJustifyDoc =
    "Justify the section under a `Sollicitation` deck (the reference engine `JUSTIFICATION`): combine the "
    "efforts,\n"
    "then per combination read the signed interaction utilization ratio (ELU) or the SLS stress\n"
    "ratio (ELS). `deformation` in {`\"bornees\"`, `\"non_bornees\"`}; `fixer` in {`\"n\"`, `\"mx\"`, "
    "`\"my\"`}.\n"
    "`crack=True` additionally folds the direct cl. 7.3.4 crack width (`w_k <= w_max`) into every\n"
    "cracked-ELS verdict of a pure-RC section (w_max resolved per combination from the steel card).";

const char* const kTotalDoc =
    "the reference engine `PRECONTRAINTE TOTALE` justification: supply the **total** prestress action\n"
    "`total_prestress = (n, m_x, m_y)`; the engine separates the tendon-derived isostatic part\n"
    "(carried physically by `prestress`) and applies the hyperstatic remainder as a pre-weighted\n"
    "external prestress effort on every combination of `sollicitation`. Returns\n"
    "`(JustificationResult, PrestressDecomposition)`.";

const char* const kDecompositionDoc =
    "The reference engine `PRECONTRAINTE TOTALE` supplied-action decomposition: the supplied `total` prestress\n"
    "action split into the tendon-derived `isostatic` (primary) part and the `hyperstatic`\n"
    "(secondary) remainder `total - isostatic`. Each leg is a `(n, m_x, m_y)` tuple\n"
    "(`m_x = integral sigma y`, `m_y = integral sigma x`).";

const char* const kDecomposeDoc =
    "the reference engine `PRECONTRAINTE TOTALE` decomposition: separate a supplied **total** prestress action\n"
    "`total = (n, m_x, m_y)` into its tendon-derived isostatic part and the hyperstatic remainder\n"
    "(`total - isostatic`). Returns a `PrestressDecomposition`.";

const char* const kIsostaticDoc =
    "The tendon-derived **isostatic** (primary) prestress resultant `(n, m_x, m_y)` of a\n"
    "`prestress` state on this section: the frozen locked-in cable forces at zero section strain\n"
    "(`m_x = integral sigma y`, `m_y = integral sigma x`). The reference engine `PRECONTRAINTE TOTALE` primary\n"
    "effort the cables exert; cross-checks the TENSIONS-derived isostatic path.";

}  // namespace

VARNOK_CLASS(EffortVerdict) {
    using V = PyEffortVerdict;
    pyb::class_<V>(m, "EffortVerdict", pyb::is_final(), "The per-effort justification verdict (the reference engine).")
        .def_property_readonly("label", [](const V& v) { return v.v.label; })
        .def_property_readonly("situation",
                               [](const V& v) { return std::string(comb::situation_name(v.v.situation)); })
        .def_property_readonly("limit_state", [](const V& v) { return comb::limit_state_str(v.v.limit_state); })
        .def_property_readonly("target",
                               [](const V& v) { return pyb::make_tuple(v.v.target.n, v.v.target.sx, v.v.target.sy); })
        .def_property_readonly("ratio", [](const V& v) { return v.v.ratio; })
        .def_property_readonly("delta_m", [](const V& v) { return v.v.delta_m; })
        .def_property_readonly("equilibrium", [](const V& v) { return v.v.equilibrium; })
        .def_property_readonly("exceeded",
                               [](const V& v) {
                                   pyb::list out;
                                   for (const auto& e : v.v.exceeded) out.append(e);
                                   return out;
                               })
        .def_property_readonly("justified", [](const V& v) { return v.v.justified; });
    add_value_protocols<V>(m.attr("EffortVerdict"));
}

VARNOK_CLASS(JustificationResult) {
    using R = PyJustificationResult;
    pyb::class_<R>(m, "JustificationResult", pyb::is_final(),
                   "The justification report over a whole sollicitation deck (the reference engine "
                   "`JUSTIFICATION`).")
        .def_property_readonly("section", [](const R& r) { return r.r.section; })
        .def_property_readonly("max_ratio", [](const R& r) { return r.r.max_ratio; })
        .def_property_readonly("justified", [](const R& r) { return r.r.justified; })
        .def_property_readonly("verdicts", [](const R& r) {
            pyb::list out(r.r.verdicts.size());
            for (std::size_t i = 0; i < r.r.verdicts.size(); ++i) out[i] = pyb::cast(PyEffortVerdict{r.r.verdicts[i]});
            return out;
        });

    auto cls = concrete_section_class(m);
    cls.def(
        "justify",
        [](const PyConcreteSection& self, pyb::handle sollicitation, pyb::handle deformation, pyb::handle fixer,
           pyb::handle pivot_c, pyb::handle n_points, pyb::handle crack, pyb::handle prestress,
           pyb::handle reconciliation) {
            SharedHold hold(self.flag);  // first: held for the whole call
            const PySollicitation& s = sollicitation_arg(sollicitation);
            SharedHold s_hold(s.flag);
            const ec2::JustifyOptions options = justify_options(deformation, fixer, pivot_c, n_points, crack);
            PrestressArg ps(prestress, self.section);
            reconciliation_arg(reconciliation);  // travels with the state; nothing reads it
            auto r = without_gil([&] {
                return ec2::justify_inner(self.section, s.value, options, ps.given() ? &ps.state() : nullptr);
            });
            return PyJustificationResult{unwrap(std::move(r))};
        },
        pyb::arg("sollicitation"), pyb::arg("deformation") = "bornees", pyb::arg("fixer") = "n",
        pyb::arg("pivot_c") = true, pyb::arg("n_points") = 24, pyb::arg("crack") = false,
        pyb::arg("prestress") = pyb::none(), pyb::arg("reconciliation") = pyb::none(),
        doc("justify($self, sollicitation, deformation=\"bornees\", fixer=\"n\", pivot_c=True, n_points=24, "
            "crack=False, prestress=None, reconciliation=None)",
            kJustifyDoc)
            .c_str());
    cls.def(
        "justify_total_prestress",
        [](const PyConcreteSection& self, pyb::handle sollicitation, pyb::handle prestress,
           pyb::handle total_prestress, pyb::handle reconciliation, pyb::handle deformation, pyb::handle fixer,
           pyb::handle pivot_c, pyb::handle n_points, pyb::handle crack) {
            SharedHold hold(self.flag);
            const PySollicitation& s = sollicitation_arg(sollicitation);
            SharedHold s_hold(s.flag);
            const PrestressArg ps(prestress, self.section, "prestress", true);
            const ec2::ActionTriple total = to_f64_triple(total_prestress, "total_prestress");
            reconciliation_arg(reconciliation);
            const ec2::JustifyOptions options = justify_options(deformation, fixer, pivot_c, n_points, crack);
            auto r = without_gil(
                [&] { return ec2::justify_total_prestress(self.section, s.value, ps.state(), total, options); });
            auto [result, decomposition] = unwrap(std::move(r));
            return pyb::make_tuple(PyJustificationResult{std::move(result)}, PyPrestressDecomposition{decomposition});
        },
        pyb::arg("sollicitation"), pyb::arg("prestress"), pyb::arg("total_prestress"),
        pyb::arg("reconciliation") = pyb::none(), pyb::arg("deformation") = "bornees", pyb::arg("fixer") = "n",
        pyb::arg("pivot_c") = true, pyb::arg("n_points") = 24, pyb::arg("crack") = false,
        doc("justify_total_prestress($self, sollicitation, prestress, total_prestress, reconciliation=None, "
            "deformation=\"bornees\", fixer=\"n\", pivot_c=True, n_points=24, crack=False)",
            kTotalDoc)
            .c_str());
    add_value_protocols<R>(m.attr("JustificationResult"));
}

VARNOK_CLASS(PrestressDecomposition) {
    using D = PyPrestressDecomposition;
    pyb::class_<D>(m, "PrestressDecomposition", pyb::is_final(), kDecompositionDoc)
        .def_property_readonly(
            "total", [](const D& d) { return triple_to_py(d.d.total); },
            "The supplied total prestress action `(n, m_x, m_y)`.")
        .def_property_readonly(
            "isostatic", [](const D& d) { return triple_to_py(d.d.isostatic); },
            "The tendon-derived isostatic (primary) action `(n, m_x, m_y)`.")
        .def_property_readonly(
            "hyperstatic", [](const D& d) { return triple_to_py(d.d.hyperstatic); },
            "The hyperstatic (secondary) remainder `total - isostatic`, as `(n, m_x, m_y)`.");

    auto cls = concrete_section_class(m);
    cls.def(
        "decompose_total_prestress",
        [](const PyConcreteSection& self, pyb::handle prestress, pyb::handle total, pyb::handle reconciliation) {
            SharedHold hold(self.flag);
            const PrestressArg ps(prestress, self.section, "prestress", true);
            const ec2::ActionTriple t = to_f64_triple(total, "total");
            reconciliation_arg(reconciliation);
            return PyPrestressDecomposition{ec2::decompose_total_prestress(self.section, ps.state(), t)};
        },
        pyb::arg("prestress"), pyb::arg("total"), pyb::arg("reconciliation") = pyb::none(),
        doc("decompose_total_prestress($self, prestress, total, reconciliation=None)", kDecomposeDoc).c_str());
    cls.def(
        "prestress_isostatic_action",
        [](const PyConcreteSection& self, pyb::handle prestress, pyb::handle reconciliation) {
            SharedHold hold(self.flag);
            const PrestressArg ps(prestress, self.section, "prestress", true);
            reconciliation_arg(reconciliation);
            return triple_to_py(ec2::prestress_isostatic_action(self.section, ps.state()));
        },
        pyb::arg("prestress"), pyb::arg("reconciliation") = pyb::none(),
        doc("prestress_isostatic_action($self, prestress, reconciliation=None)", kIsostaticDoc).c_str());
    add_value_protocols<D>(m.attr("PrestressDecomposition"));
}
