// PrestressLosses and the ConcreteSection methods prestress_losses, after_losses and
// phase_sequence.
#include <pybind11/pybind11.h>

#include <memory>
#include <string>
#include <vector>

#include "bind_concrete_section.hpp"
#include "convert.hpp"
#include "core/rc/losses.hpp"
#include "docs.hpp"
#include "errors.hpp"
#include "record.hpp"
#include "registry.hpp"

namespace pyb = pybind11;
using namespace varnok::py;
namespace rc = varnok::rc;
namespace rl = varnok::rc::losses;
namespace rt = varnok::rc::time;

namespace {

// The arguments every losses method takes after `prestress`, converted left to right.
struct LossesArgs {
    // Points at the C++ object inside the Python TimeDependent argument, which stays alive for the
    // duration of the call; nothing here owns or frees it.
    const rt::TimeDependent* model = nullptr;
    // These field defaults equal the Python defaults t0=28.0 and ts=7.0, but losses_args
    // overwrites both on every call.
    double t0 = 28.0;
    double ts = 7.0;
    // Class2 matches the Python default "2"; losses_args replaces it with the parsed class.
    rt::RelaxationClass relaxation = rt::RelaxationClass::Class2;
    // Keeps its default-constructed value when `sustained` is None, which stands for no action
    // besides the prestress.
    rc::EffortTriple sustained;
};

// The relaxation word is read as a string before `sustained` but parsed only after it, so a
// non-string class is reported before a bad `sustained`, while an unknown word is reported only
// after `sustained` converts.
LossesArgs losses_args(pyb::handle time_dependent, pyb::handle t0, pyb::handle ts, pyb::handle relaxation_class,
                       pyb::handle sustained) {
    LossesArgs a;
    a.model = &to_instance<rt::TimeDependent>(time_dependent, "time_dependent", "TimeDependent");
    a.t0 = to_f64(t0, "t0");
    a.ts = to_f64(ts, "ts");
    const std::string word = to_str(relaxation_class, "relaxation_class");
    if (!sustained.is_none()) {
        const auto e = to_f64_triple(sustained, "sustained");
        // The core triple puts the y moment second, so (n, m_x, m_y) = (-1000, 5e6, 2e6) becomes
        // {-1000, 2e6, 5e6}.
        a.sustained = rc::EffortTriple{e[0], e[2], e[1]};  // (n, m_x, m_y) -> (N, Sx, Sy)
    }
    const auto cls = rt::parse_relaxation_class(word);
    // An empty result means the word matched no class; raise_bare raises with the message the core
    // builds for that word.
    if (!cls) raise_bare(rt::unknown_relaxation_message(word));
    a.relaxation = *cls;
    return a;
}

// Parses the tensioning word with the same empty-result pattern; the accepted spellings are the
// ones listed in the elastic_shortening_for docstring.
rl::Tensioning tensioning_arg(pyb::handle obj) {
    const std::string word = to_str(obj, "tensioning");
    const auto t = rl::parse_tensioning(word);
    if (!t) raise_bare(rl::unknown_tensioning_message(word));
    return *t;
}

// Moves the state into a heap PyPrestressState and hands the unique_ptr to pybind11, so the
// returned Python object owns it.
pyb::object wrap_state(rc::PrestressState s) { return pyb::cast(std::make_unique<PyPrestressState>(std::move(s))); }

// Shared tail of the three ConcreteSection docstrings below, each of which prepends its own first
// sentence.
constexpr const char* kLossesText =
    "EN 1992-1-1 Eq 5.46 at age `t` (days) of the tendons tensioned to the `prestress` state:\n"
    "creep from loading at `t0`, shrinkage from the end of curing at `ts`, relaxation over\n"
    "`(t - t0)` of the `relaxation_class` (\"1\", \"2\" or \"3\"), each eased by the concrete's\n"
    "recovery under the losses of all the tendons (A_p of Eq 5.46 is all of them: one tendon, or\n"
    "several at one place, take the Eq's interaction denominator); `sustained` the quasi-permanent\n"
    "action `(n, m_x, m_y)` besides the prestress.\n\n"
    "Relaxation classes (EN 1992-1-1 3.3.2(4)): \"1\" ordinary wires or strands, \"2\" low-relaxation\n"
    "wires or strands, \"3\" hot rolled and processed bars. `time_dependent` is a `TimeDependent`\n"
    "model; ages in days; `sustained` in N and N mm about the drawing origin (0, 0), compression\n"
    "negative (None: no action besides the prestress). Losses in MPa.";

}  // namespace

VARNOK_CLASS(PrestressLosses) {
    using L = rl::PrestressLosses;
    // is_final stops Python classes from subclassing PrestressLosses; the five loss values are
    // read-only properties.
    pyb::class_<L>(m, "PrestressLosses", pyb::is_final(),
                   "Prestress-loss breakdown (stress losses, MPa).\n\n"
                   "Each loss is positive when it lowers the tendon tension: `elastic_shortening`, `creep`, "
                   "`shrinkage`,\n`relaxation`, and `total` = creep + shrinkage + relaxation (EN 1992-1-1 Eq 5.46; elastic "
                   "shortening\nis added by `total_with_elastic_shortening`).")
        .def_property_readonly("elastic_shortening", [](const L& l) { return l.elastic_shortening; })
        .def_property_readonly("creep", [](const L& l) { return l.creep; })
        .def_property_readonly("shrinkage", [](const L& l) { return l.shrinkage; })
        .def_property_readonly("relaxation", [](const L& l) { return l.relaxation; })
        .def_property_readonly("total", [](const L& l) { return l.total; })
        .def(
            "elastic_shortening_for",
            [](const L& l, pyb::handle tensioning, pyb::handle n_tendons) {
                // Tensioning is converted before n_tendons, so a bad word is reported first.
                const rl::Tensioning t = tensioning_arg(tensioning);
                return l.elastic_shortening_for(t, to_u64(n_tendons, "n_tendons"));
            },
            pyb::arg("tensioning"), pyb::arg("n_tendons"),
            doc("elastic_shortening_for($self, tensioning, n_tendons)",
                "Elastic-shortening loss (MPa): for \"pretension\" the stored value (Eq 5.45); for\n"
                "\"posttension\" its mean over `n_tendons` tensioned one after the other,\n"
                "`(n - 1) / (2 n)` of it (Eq 5.44).\n\n"
                "`tensioning`: \"pretension\" (or \"pre\", \"pretensioning\") tendons tensioned before "
                "casting,\n\"posttension\" (or \"post\", \"post_tension\", \"posttensioning\") tendons "
                "tensioned against the\nhardened concrete.")
                .c_str())
        .def(
            "total_with_elastic_shortening",
            [](const L& l, pyb::handle tensioning, pyb::handle n_tendons) {
                // Same conversion order as elastic_shortening_for, whose result this adds to
                // total.
                const rl::Tensioning t = tensioning_arg(tensioning);
                return l.total_with_elastic_shortening(t, to_u64(n_tendons, "n_tendons"));
            },
            pyb::arg("tensioning"), pyb::arg("n_tendons"),
            doc("total_with_elastic_shortening($self, tensioning, n_tendons)",
                "`elastic_shortening_for(tensioning, n_tendons) + total` (MPa).")
                .c_str());

    // Fetches the ConcreteSection class registered elsewhere so that the three losses methods can
    // be added to it.
    auto cls = concrete_section_class(m);
    cls.def(
        "prestress_losses",
        [](const PyConcreteSection& self, pyb::handle prestress, pyb::handle time_dependent, pyb::handle t,
           pyb::handle t0, pyb::handle ts, pyb::handle relaxation_class, pyb::handle sustained) {
            // Acquired before any argument is converted, so it is held through conversion and
            // computation and released by its destructor on return or on a raised error.
            SharedHold hold(self.flag);  // first: held for the whole call
            // The prestress state is converted against this section before the other arguments, so
            // a bad prestress is reported first.
            const PrestressArg ps(prestress, self.section, "prestress", true);
            // The age is converted before losses_args runs, so a bad `t` is reported before a bad
            // `time_dependent`, even though it comes later in the signature.
            const double age = to_f64(t, "t");
            const LossesArgs a = losses_args(time_dependent, t0, ts, relaxation_class, sustained);
            // Computes the losses of the tendon with the largest initial tension; unwrap turns the
            // core result into the returned PrestressLosses.
            return unwrap(
                rl::prestress_losses(self.section, ps.state(), *a.model, a.relaxation, a.sustained, age, a.t0, a.ts));
        },
        pyb::arg("prestress"), pyb::arg("time_dependent"), pyb::arg("t"), pyb::arg("t0") = 28.0,
        pyb::arg("ts") = 7.0, pyb::arg("relaxation_class") = "2", pyb::arg("sustained") = pyb::none(),
        doc("prestress_losses($self, prestress, time_dependent, t, t0=28.0, ts=7.0, relaxation_class=\"2\", "
            "sustained=None)",
            std::string("Time-dependent losses of the tendon with the largest initial tension. ") + kLossesText)
            .c_str());
    // Takes the same arguments, converted in the same order, as prestress_losses.
    cls.def(
        "after_losses",
        [](const PyConcreteSection& self, pyb::handle prestress, pyb::handle time_dependent, pyb::handle t,
           pyb::handle t0, pyb::handle ts, pyb::handle relaxation_class, pyb::handle sustained) {
            SharedHold hold(self.flag);
            const PrestressArg ps(prestress, self.section, "prestress", true);
            const double age = to_f64(t, "t");
            const LossesArgs a = losses_args(time_dependent, t0, ts, relaxation_class, sustained);
            // The state after losses is wrapped as a new PrestressState, leaving the given state
            // unchanged.
            return wrap_state(unwrap(
                rl::after_losses(self.section, ps.state(), *a.model, a.relaxation, a.sustained, age, a.t0, a.ts)));
        },
        pyb::arg("prestress"), pyb::arg("time_dependent"), pyb::arg("t"), pyb::arg("t0") = 28.0,
        pyb::arg("ts") = 7.0, pyb::arg("relaxation_class") = "2", pyb::arg("sustained") = pyb::none(),
        doc("after_losses($self, prestress, time_dependent, t, t0=28.0, ts=7.0, relaxation_class=\"2\", "
            "sustained=None)",
            std::string("A new PrestressState: every tendon's tension less its total loss (never below 0). ") +
                kLossesText)
            .c_str());
    // Computes one state per requested age, each from the given state.
    cls.def(
        "phase_sequence",
        [](const PyConcreteSection& self, pyb::handle prestress, pyb::handle time_dependent, pyb::handle ages,
           pyb::handle t0, pyb::handle ts, pyb::handle relaxation_class, pyb::handle sustained) {
            SharedHold hold(self.flag);
            const PrestressArg ps(prestress, self.section, "prestress", true);
            // Refused by its length before its items are converted.
            if (PySequence_Check(ages.ptr()) && !PyUnicode_Check(ages.ptr())) {
                const Py_ssize_t n = PySequence_Size(ages.ptr());
                // A negative size means the length query failed, which is reported against `ages`.
                if (n < 0) fail_with_note("ages");
                // Refuses an over-long list by count alone, so 200000 ages are refused before any
                // of them is converted.
                unwrap(rl::check_phase_ages(static_cast<std::uint64_t>(n)));
            }
            // A non-sequence skips the length check above and is refused here.
            const std::vector<double> at = to_f64_list(ages, "ages");
            const LossesArgs a = losses_args(time_dependent, t0, ts, relaxation_class, sustained);
            // The phases are computed with the GIL released; everything the lambda reads was
            // converted before this point.
            auto phases = unwrap(without_gil([&] {
                return rl::phase_sequence(self.section, ps.state(), *a.model, a.relaxation, a.sustained, at, a.t0,
                                          a.ts);
            }));
            // The list is created at its final length and each slot is filled in order.
            pyb::list out(phases.size());
            for (std::size_t i = 0; i < phases.size(); ++i)
                out[i] = pyb::make_tuple(phases[i].age, wrap_state(std::move(phases[i].state)));
            return out;
        },
        pyb::arg("prestress"), pyb::arg("time_dependent"), pyb::arg("ages"), pyb::arg("t0") = 28.0,
        pyb::arg("ts") = 7.0, pyb::arg("relaxation_class") = "2", pyb::arg("sustained") = pyb::none(),
        doc("phase_sequence($self, prestress, time_dependent, ages, t0=28.0, ts=7.0, relaxation_class=\"2\", "
            "sustained=None)",
            std::string("Construction phases: `(age, PrestressState)` after the losses at each age of `ages`,\n"
                        "each from the given state (the phases are not cumulative); at most 100000 ages,\n"
                        "and Ctrl-C stops it. ") +
                kLossesText)
            .c_str());
    // Looked up by name on the module, so this must run after the class_ above has been
    // registered.
    add_value_protocols<L>(m.attr("PrestressLosses"));
}
