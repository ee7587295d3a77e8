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

// Each wrapper holds its engine value by value, so a Python object stays valid on its own once the
// call that made it returns.
struct PyEffortVerdict {
    ec2::EffortVerdict v;
};

struct PyJustificationResult {
    ec2::JustificationResult r;
};

struct PyPrestressDecomposition {
    ec2::PrestressDecomposition d;
};

// Keeps the triple's stored order, documented as (n, m_x, m_y); EffortVerdict.target gives (n,
// m_y, m_x) instead.
pyb::tuple triple_to_py(const ec2::ActionTriple& t) { return pyb::make_tuple(t[0], t[1], t[2]); }

// The option arguments shared by both justifications, converted left to right, then
// the deformation word parsed before the fixed component.
ec2::JustifyOptions justify_options(pyb::handle deformation, pyb::handle fixer, pyb::handle pivot_c,
                                    pyb::handle n_points, pyb::handle crack) {
    // Both words are read as str first, and parsing them waits until the flags and the count have
    // converted, so a conversion error on pivot_c, n_points or crack is raised before an unknown
    // word is reported.
    const std::string deformation_w = to_str(deformation, "deformation");
    const std::string fixer_w = to_str(fixer, "fixer");
    ec2::JustifyOptions o;
    o.pivot_c = to_bool(pivot_c, "pivot_c");
    o.n_points = to_u64(n_points, "n_points");
    o.crack = to_bool(crack, "crack");
    // An unrecognised word gives an empty optional and raises with the engine's message for that
    // word; deformation is checked before fixer, so when both are misspelt the deformation message
    // is the one raised.
    const auto unbounded = ec2::parse_deformation(deformation_w);
    if (!unbounded) raise_bare(ec2::unknown_deformation_message(deformation_w));
    o.unbounded = *unbounded;
    const auto fixed = rc::parse_fixer(fixer_w);
    if (!fixed) raise_bare(rc::unknown_fixer_message(fixer_w));
    o.fixer = *fixed;
    return o;
}

// Whether any action bends: an axial force at the frame's origin, the centroid, reads
// the same however the frame turns.
bool bends(const varnok::rc::combination::Sollicitation& s) {
    // Any action with a nonzero moment counts. Since -0.0 compares equal to 0.0, a deck of pure
    // axial forces, signed zeros included, returns false and gets no frame warning.
    for (const auto& a : s.actions)
        if (a.m_x != 0.0 || a.m_y != 0.0) return true;
    return false;
}

// The returned reference points into the Python object behind `obj`, which the caller's argument
// keeps alive for the whole call.
const PySollicitation& sollicitation_arg(pyb::handle obj) {
    return to_instance<PySollicitation>(obj, "sollicitation", "Sollicitation");
}

// Shared text: justify_total_prestress refers back to this one for its common arguments.
const char* const kJustifyDoc =
    "Justify the section under a `Sollicitation` deck: combine the efforts,\n"
    "then per combination read the signed interaction utilization ratio (ELU) or the SLS stress\n"
    "ratio (ELS). `deformation` in {`\"bornees\"`, `\"non_bornees\"`}; `fixer` in {`\"n\"`, `\"mx\"`, "
    "`\"my\"`}.\n"
    "`crack=True` additionally folds the direct cl. 7.3.4 crack width (`w_k <= w_max`) into every\n"
    "cracked-ELS verdict of a pure-RC section (w_max resolved per combination from the bars' steel\n"
    "cards, the tightest).\n"
    "\n"
    "Each combination is moved from the deck's `frame` (by default \"brut\": moments about the\n"
    "gross centroid along the gross principal axes) into the drawing frame; its verdict `target`\n"
    "is that moved effort. Where a hair's change of the drawing can turn a principal frame by a\n"
    "finite angle (principal moments within 1e-4 of their sum of each other, or axes within\n"
    "1e-4 rad of 45 degrees, where the frame's angle folds) and the deck bends, one UserWarning\n"
    "per call names the frame and the drawing's frame (\"section\") as the way out. An empty deck\n"
    "(no actions) raises VarnokError: it justifies nothing. An ultimate (elu) combination is read against the biaxial diagram at\n"
    "its N: the ratio is |M_Ed - O| / |M_edge - O| along the ray from a point O through the\n"
    "combination's moments, O being that N acting alone at the gross centroid whatever the frame\n"
    "(so it depends neither on where the section is drawn nor on the frame word, which only says\n"
    "about which point the moments are given). Where the section cannot carry that N at its\n"
    "centroid (a tension the bars hold only off it, as in a section reinforced on one face), O is\n"
    "the diagram's centre instead: the moments of the uniform strain that carries N, which read 0\n"
    "and may be far from zero (300 x 500, three 20 mm bars 50 mm above the soffit, N = +300 kN:\n"
    "O = 300 kN x -200 mm = -60 kNm about the centroid, so -90 kNm reads 0.62 and -30 kNm 6.73).\n"
    "A service (els) combination is read against\n"
    "the stress limits of `sls_stress`. A combination whose analysis fails gives a verdict that is\n"
    "not justified, with an infinite ratio and the error's text as its `reason`; the other verdicts\n"
    "are kept. Words:\n"
    "- `deformation`: \"bornees\" (or \"bounded\"): an ultimate verdict also needs the strain plane\n"
    "  carrying the effort to keep concrete, bars and tendons within their strain limits;\n"
    "  \"non_bornees\" (or \"nonbornees\", \"unbounded\"): the interaction ratio alone decides.\n"
    "- `fixer`: which component is held while the moment grows to the diagram's edge: \"n\"\n"
    "  (both moments scale together, along the moment ray), \"mx\" (m_x held, m_y grows) or\n"
    "  \"my\" (m_y held, m_x grows).\n"
    "`pivot_c` adds the check that the strain at the gross centroid stays within -eps_c2;\n"
    "`n_points` (at least 8) is the number of neutral-axis directions of each diagram.\n"
    "`prestress` (a `PrestressState`) makes the tendons act, each combination weighting their\n"
    "overstress by its `rho`; `reconciliation` is accepted and has no effect.";

const char* const kTotalDoc =
    "Total-prestress justification: supply the **total** prestress action\n"
    "`total_prestress = (n, m_x, m_y)`; the engine separates the tendon-derived isostatic part\n"
    "(carried physically by `prestress`) and applies the hyperstatic remainder as a pre-weighted\n"
    "external prestress effort on every combination of `sollicitation`. Returns\n"
    "`(JustificationResult, PrestressDecomposition)`.\n"
    "\n"
    "`total_prestress` is in N and N mm about the drawing origin (0, 0), with the signs of\n"
    "`prestress_isostatic_action`; the remainder is moved into the deck's frame before it joins\n"
    "each group. The other arguments are those of `justify`.";

const char* const kDecompositionDoc =
    "Supplied-action decomposition of a total prestress: the supplied `total` prestress\n"
    "action split into the tendon-derived `isostatic` (primary) part and the `hyperstatic`\n"
    "(secondary) remainder `total - isostatic`. Each leg is a `(n, m_x, m_y)` tuple\n"
    "(`m_x = integral sigma y`, `m_y = integral sigma x`).\n"
    "\n"
    "N and N mm, moments about the drawing origin (0, 0), signs as `prestress_isostatic_action`.";

const char* const kDecomposeDoc =
    "Total-prestress decomposition: separate a supplied **total** prestress action\n"
    "`total = (n, m_x, m_y)` into its tendon-derived isostatic part and the hyperstatic remainder\n"
    "(`total - isostatic`). Returns a `PrestressDecomposition`.\n"
    "\n"
    "`total` in N and N mm about the drawing origin (0, 0), signs as `prestress_isostatic_action`.\n"
    "`reconciliation` is accepted and has no effect.";

const char* const kIsostaticDoc =
    "The tendon-derived **isostatic** (primary) prestress resultant `(n, m_x, m_y)` of a\n"
    "`prestress` state on this section: the frozen locked-in cable forces at zero section strain\n"
    "(`m_x = integral sigma y`, `m_y = integral sigma x`). It is the primary\n"
    "effort the cables exert.\n"
    "\n"
    "Signs: the cable force is returned as it pulls on the tendons, so a tensioned tendon gives\n"
    "`n > 0` (the sum of the tendon forces, N) although it compresses the concrete; `m_x` and\n"
    "`m_y` (N mm) are that force's moments about the drawing origin (0, 0). `reconciliation` is\n"
    "accepted and has no effect.";

}  // namespace

VARNOK_CLASS(EffortVerdict) {
    using V = PyEffortVerdict;
    // No constructor is bound, so Python cannot create an EffortVerdict directly; in this file
    // instances are made only by JustificationResult.verdicts, and is_final blocks Python
    // subclasses.
    pyb::class_<V>(m, "EffortVerdict", pyb::is_final(), "The per-effort justification verdict.\n\n"
                   "`label`, `situation` and `limit_state` are the combination's; `target` is its effort moved\n"
                   "into the drawing frame, in the engine order `(n, m_y, m_x)` (N, N mm about the drawing\n"
                   "origin, compression negative). `ratio` is the utilization (<= 1 passes; +inf when the\n"
                   "effort lies beyond the section's capacity), `delta_m` the moment margin (N mm, negative\n"
                   "passes), `equilibrium` whether a strain plane carries the effort, `exceeded` the labels\n"
                   "of the strain limits passed (ultimate combinations only), `justified` the verdict.")
        .def_property_readonly("label", [](const V& v) { return v.v.label; })
        .def_property_readonly("situation",
                               [](const V& v) { return std::string(comb::situation_name(v.v.situation)); })
        .def_property_readonly("limit_state", [](const V& v) { return comb::limit_state_str(v.v.limit_state); })
        .def_property_readonly("target",
                               [](const V& v) { return pyb::make_tuple(v.v.target.n, v.v.target.sx, v.v.target.sy); },
                               "The combination's effort in the drawing frame, in the order (n, m_y, m_x): the\n"
                               "normal force (N), then the moment m_y = integral sigma x dA, then m_x = integral\n"
                               "sigma y dA (N mm about the drawing origin, compression negative).")
        .def_property_readonly("ratio", [](const V& v) { return v.v.ratio; })
        .def_property_readonly("delta_m", [](const V& v) { return v.v.delta_m; })
        .def_property_readonly("equilibrium", [](const V& v) { return v.v.equilibrium; })
        .def_property_readonly("exceeded",
                               [](const V& v) {
                                   // A fresh list is built on each read, so changing it leaves the
                                   // verdict untouched.
                                   pyb::list out;
                                   for (const auto& e : v.v.exceeded) out.append(e);
                                   return out;
                               },
                               "The strain limits the plane of an ultimate combination passes, with\n"
                               "bounded strains: \"concrete (eps_cu2)\" the most compressed fibre past eps_cu2\n"
                               "whatever the concrete law, \"bar i (eps_ud)\" any bar past its card's eps_ud,\n"
                               "\"tendon i (eps_ud)\" a tendon's total strain, and with `pivot_c`\n"
                               "\"pivot-C (centroid strain past eps_c2)\" (the justification's pivot-C rule, read\n"
                               "at the gross centroid, not at the depth of `StressState.exceeded`). A strain\n"
                               "past its limit by no more than 1e-7 of it counts as on it.")
        .def_property_readonly("justified", [](const V& v) { return v.v.justified; })
        .def_property_readonly(
            "reason",
            [](const V& v) -> std::optional<std::string> {
                // An empty reason marks an analysed combination and reads as None; any text marks
                // one whose analysis failed.
                if (v.v.reason.empty()) return std::nullopt;
                return v.v.reason;
            },
            "Why the combination could not be analysed (the error's text; the verdict is then not "
            "justified and its ratio infinite), or `None`.");
    add_value_protocols<V>(m.attr("EffortVerdict"));
}

VARNOK_CLASS(JustificationResult) {
    using R = PyJustificationResult;
    // As with EffortVerdict, no constructor is bound; results come from justify and
    // justify_total_prestress.
    pyb::class_<R>(m, "JustificationResult", pyb::is_final(),
                   "The justification report over a whole sollicitation deck.\n\n"
                   "`section` is the deck's section name, `verdicts` the `EffortVerdict` of every combination\n"
                   "in order, `max_ratio` the largest ratio and `justified` whether every verdict passes.")
        .def_property_readonly("section", [](const R& r) { return r.r.section; })
        .def_property_readonly("max_ratio", [](const R& r) { return r.r.max_ratio; })
        .def_property_readonly("justified", [](const R& r) { return r.r.justified; })
        .def_property_readonly("verdicts", [](const R& r) {
            // The list is sized up front and filled by index. Each element is a new EffortVerdict
            // holding a copy of the engine verdict, so two reads of verdicts give distinct
            // objects.
            pyb::list out(r.r.verdicts.size());
            for (std::size_t i = 0; i < r.r.verdicts.size(); ++i) out[i] = pyb::cast(PyEffortVerdict{r.r.verdicts[i]});
            return out;
        });

    // The ConcreteSection class object is fetched so that the justification methods attach to it
    // here, next to the result type they return.
    auto cls = concrete_section_class(m);
    cls.def(
        "justify",
        [](const PyConcreteSection& self, pyb::handle sollicitation, pyb::handle deformation, pyb::handle fixer,
           pyb::handle pivot_c, pyb::handle n_points, pyb::handle crack, pyb::handle prestress,
           pyb::handle reconciliation) {
            SharedHold hold(self.flag);  // first: held for the whole call
            // A deck of another type raises TypeError naming sollicitation, after the section's
            // hold is already taken.
            const PySollicitation& s = sollicitation_arg(sollicitation);
            // The deck's hold is taken as soon as the deck is found and, like the section's, lasts
            // until the lambda returns; the destructors release the two in reverse order.
            SharedHold s_hold(s.flag);
            // Options convert after the deck, so a wrong deck type is reported before any option
            // error.
            const ec2::JustifyOptions options = justify_options(deformation, fixer, pivot_c, n_points, crack);
            // Here prestress may be None: ps.given() is then false and the engine receives a null
            // pointer instead of a state.
            PrestressArg ps(prestress, self.section);
            reconciliation_arg(reconciliation);  // travels with the state; nothing reads it
            // The frame warning needs a bending deck: axial forces alone do not depend on how the
            // frame turns, so they never trigger it.
            if (bends(s.value)) warn_unsteady_frame(s.value.frame, self.section);
            // Every read of a Python object is finished before this point, because the engine runs
            // with the interpreter lock released; the lambda touches only C++ values captured by
            // reference.
            auto r = without_gil([&] {
                return ec2::justify_inner(self.section, s.value, options, ps.given() ? &ps.state() : nullptr);
            });
            // A failure that stops the whole justification, such as an empty deck, raises here; a
            // single combination's failure stays inside its verdict.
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
            // Here prestress is required, and the conversion order differs from justify: prestress
            // and total_prestress convert before reconciliation and the option words.
            const PrestressArg ps(prestress, self.section, "prestress", true);
            // Three floats in N and N mm about the drawing origin, in (n, m_x, m_y) order.
            const ec2::ActionTriple total = to_f64_triple(total_prestress, "total_prestress");
            reconciliation_arg(reconciliation);
            const ec2::JustifyOptions options = justify_options(deformation, fixer, pivot_c, n_points, crack);
            // No bends() test guards this warning, so it can be issued for a deck of axial forces
            // alone.
            warn_unsteady_frame(s.value.frame, self.section);
            auto r = without_gil(
                [&] { return ec2::justify_total_prestress(self.section, s.value, ps.state(), total, options); });
            // The engine returns the result and its decomposition together; both are wrapped and
            // returned as one Python tuple.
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
    // Each of the three properties returns a fresh tuple in (n, m_x, m_y) order. Example: a total
    // of (1000, 0, 5e6) with an isostatic part of (1000, 0, 2e6) gives a hyperstatic remainder of
    // (0, 0, 3e6).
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
            // Unlike the justifications, this method and prestress_isostatic_action call the
            // engine with the interpreter lock held.
            SharedHold hold(self.flag);
            // prestress is required here, as in justify_total_prestress, and converts before
            // total.
            const PrestressArg ps(prestress, self.section, "prestress", true);
            const ec2::ActionTriple t = to_f64_triple(total, "total");
            reconciliation_arg(reconciliation);
            // The engine gives the decomposition itself, so it is wrapped directly with no unwrap
            // step.
            return PyPrestressDecomposition{ec2::decompose_total_prestress(self.section, ps.state(), t)};
        },
        pyb::arg("prestress"), pyb::arg("total"), pyb::arg("reconciliation") = pyb::none(),
        doc("decompose_total_prestress($self, prestress, total, reconciliation=None)", kDecomposeDoc).c_str());
    cls.def(
        "prestress_isostatic_action",
        [](const PyConcreteSection& self, pyb::handle prestress, pyb::handle reconciliation) {
            SharedHold hold(self.flag);
            // The prestress state converts first, then reconciliation, the same order as in
            // decompose_total_prestress.
            const PrestressArg ps(prestress, self.section, "prestress", true);
            reconciliation_arg(reconciliation);
            // Only the isostatic triple is returned, in the (n, m_x, m_y) order that
            // decompose_total_prestress subtracts from its total.
            return triple_to_py(ec2::prestress_isostatic_action(self.section, ps.state()));
        },
        pyb::arg("prestress"), pyb::arg("reconciliation") = pyb::none(),
        doc("prestress_isostatic_action($self, prestress, reconciliation=None)", kIsostaticDoc).c_str());
    add_value_protocols<D>(m.attr("PrestressDecomposition"));
}
