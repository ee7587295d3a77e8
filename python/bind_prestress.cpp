// PrestressState and Reconciliation: the prestress inputs of the concrete analyses.
#include <pybind11/pybind11.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "bind_concrete_section.hpp"
#include "convert.hpp"
#include "core/format.hpp"
#include "docs.hpp"
#include "errors.hpp"
#include "registry.hpp"

namespace pyb = pybind11;
using namespace varnok::py;
namespace rc = varnok::rc;

namespace {

// No section has this many tendons; a larger index or count is a mistake, refused
// before it becomes an allocation of that size.
constexpr std::uint64_t kMaxTendons = 1u << 20;

// Accepts counts up to and including kMaxTendons, that is 1,048,576, before any state of that size
// is built.
std::uint64_t tendon_count(pyb::handle obj, const char* name) {
    const std::uint64_t n = to_u64(obj, name);
    if (n > kMaxTendons)
        raise_bare(varnok::fmt::format("{} {} out of range (at most {} tendons)", name, n, kMaxTendons));
    return n;
}

// An index must be below kMaxTendons. The largest allowed index, 1,048,575, grows a state to at
// most kMaxTendons entries, which matches the count limit.
std::uint64_t tendon_index(pyb::handle obj, const char* name) {
    const std::uint64_t i = to_u64(obj, name);
    if (i >= kMaxTendons)
        raise_bare(varnok::fmt::format("tendon index {} out of range (at most {} tendons)", i, kMaxTendons));
    return i;
}

// Heap-allocates the Python wrapper around the moved-in state. Returning a unique_ptr lets
// pybind11 take ownership of it.
std::unique_ptr<PyPrestressState> wrap(rc::PrestressState s) { return std::make_unique<PyPrestressState>(std::move(s)); }

// A tension that overflowed would be read by the strand law as a plateau stress.
rc::PrestressState finite_tensions(rc::PrestressState s, const char* name, double factor) {
    // The check runs after scaling. A tension of 1e308 scaled by r = 2 becomes infinite and is
    // refused, with r = 2 and the tendon's index in the message.
    for (std::size_t i = 0; i < s.entries.size(); ++i)
        if (!std::isfinite(s.entries[i].tension))
            raise_bare(varnok::fmt::format("{} = {} makes the tension of tendon {} non-finite", name, factor, i));
    return s;
}

}  // namespace

VARNOK_CLASS(PrestressState) {
    using P = PyPrestressState;
    pyb::class_<P>(m, "PrestressState", pyb::is_final(),
                   doc("PrestressState(n_tendons)",
                       "The per-analysis prestress state: each tendon's effective tension and overstress "
                       "participation `rho`, in [0, 1]: the share of the section's strain change the tendon "
                       "follows (1 bonded, 0 unbonded). A section refuses a state with more entries than it has "
                       "tendons or a tension above what the characteristic law of the tendon's strand carries "
                       "(f_p0.1k under a horizontal top, at most f_pk), naming the tendon; a tendon without an "
                       "entry carries no tension.")
                       .c_str())
        .def(pyb::init([](pyb::handle n_tendons) {
                 // Builds a new state of n_tendons entries, each with tension 0.0 and rho 0.0,
                 // through the uniform builder.
                 return wrap(rc::PrestressState::uniform(tendon_count(n_tendons, "n_tendons"), 0.0, 0.0));
             }),
             pyb::arg("n_tendons"))
        .def_static(
            "uniform",
            [](pyb::handle n_tendons, pyb::handle tension, pyb::handle rho) {
                const auto n = tendon_count(n_tendons, "n_tendons");
                // Tension must be non-negative, and rho must be finite and within 0..1, before the
                // state is built.
                const double t = to_non_negative_f64(tension, "tension");
                const double r = range_arg(to_finite_f64(rho, "rho"), "rho", 0.0, 1.0);
                return wrap(rc::PrestressState::uniform(n, t, r));
            },
            pyb::arg("n_tendons"), pyb::arg("tension"), pyb::arg("rho"),
            doc("uniform(n_tendons, tension, rho)", "A state giving every tendon the same (tension, rho).").c_str())
        .def(
            "set",
            [](P& self, pyb::handle tendon, pyb::handle tension, pyb::handle rho) {
                // The hold is exclusive because set may resize the entries vector that readers
                // index.
                ExclusiveHold hold(self.flag);
                const auto i = tendon_index(tendon, "tendon");
                const double t = to_non_negative_f64(tension, "tension");
                const double r = range_arg(to_finite_f64(rho, "rho"), "rho", 0.0, 1.0);
                auto& entries = self.state.entries;
                // Setting tendon 5 on a two-entry state resizes it to six entries; entries 2 to 4
                // are default-constructed.
                if (i >= entries.size()) entries.resize(i + 1);
                // The brace order is tension, then rho.
                entries[i] = {t, r};
            },
            pyb::arg("tendon"), pyb::arg("tension"), pyb::arg("rho"),
            doc("set($self, tendon, tension, rho)",
                "Set one tendon's (tension, rho); the list grows with (0, 0) entries up to `tendon`.")
                .c_str())
        .def(
            "tension",
            [](const P& self, pyb::handle i) {
                SharedHold hold(self.flag);
                const auto k = to_u64(i, "i");
                // An index past the end of entries reads 0.0 instead of raising, the same as a
                // tendon with no entry.
                return k < self.state.entries.size() ? self.state.entries[k].tension : 0.0;
            },
            pyb::arg("i"),
            doc("tension($self, i)", "The effective tension of tendon i (MPa); 0.0 when it has no entry.").c_str())
        .def(
            "rho",
            [](const P& self, pyb::handle i) {
                SharedHold hold(self.flag);
                const auto k = to_u64(i, "i");
                return k < self.state.entries.size() ? self.state.entries[k].rho : 0.0;
            },
            pyb::arg("i"),
            doc("rho($self, i)", "The overstress participation of tendon i; 0.0 when it has no entry.").c_str())
        .def_property_readonly(
            "xi_1",
            [](const P& self) {
                SharedHold hold(self.flag);
                // xi_1 is optional in the core state, and an unset value reads as 1.0.
                return self.state.xi_1.value_or(1.0);
            },
            "The section-wide overstress weight xi_1; 1.0 when unset.")
        .def(
            "set_xi_1",
            [](P& self, pyb::handle xi_1) {
                ExclusiveHold hold(self.flag);
                // Unlike rho, xi_1 is passed to range_arg with its extra flag set; the documented
                // range is (0, 1].
                const double x = range_arg(to_f64(xi_1, "xi_1"), "xi_1", 0.0, 1.0, true);
                self.state.xi_1 = x;
            },
            pyb::arg("xi_1"),
            doc("set_xi_1($self, xi_1)",
                "Set the section-wide partial-prestress overstress weight xi_1, by which the tendon overstress "
                "is scaled, in (0, 1]; default 1.0 (full).")
                .c_str())
        .def(
            "scaled",
            [](const P& self, pyb::handle r) {
                SharedHold hold(self.flag);
                const double f = to_non_negative_f64(r, "r");
                // The scaled copy is checked for overflowed tensions before it is wrapped. The
                // factor itself only has to be non-negative.
                return wrap(finite_tensions(self.state.scaled(f), "r", f));
            },
            pyb::arg("r"),
            doc("scaled($self, r)",
                "A new state with every tension multiplied by r; rho and xi_1 kept (r = 1.0 gives a copy).")
                .c_str())
        .def(
            "dispersion_bounds",
            [](const P& self, pyb::handle r_sup, pyb::handle r_inf) {
                SharedHold hold(self.flag);
                const double s = to_non_negative_f64(r_sup, "r_sup");
                const double i = to_non_negative_f64(r_inf, "r_inf");
                // Each bound is checked against its own factor, so an overflow message names r_sup
                // or r_inf as appropriate.
                auto [sup, inf] = self.state.dispersion_bounds(s, i);
                return pyb::make_tuple(wrap(finite_tensions(std::move(sup), "r_sup", s)),
                                       wrap(finite_tensions(std::move(inf), "r_inf", i)));
            },
            pyb::arg("r_sup") = 1.10, pyb::arg("r_inf") = 0.90,
            doc("dispersion_bounds($self, r_sup=1.10, r_inf=0.90)",
                "The EN 1992-1-1 5.10.9 service dispersion of prestress: the tuple (upper, lower) of the "
                "states r_sup P_m and r_inf P_m, the upper bound first. "
                "The defaults (1.10, 0.90) are those of post-tensioning; pass (1.05, 0.95) for "
                "pre-tensioning; there is no dispersion (r = 1.0) at the ultimate limit state.")
                .c_str());
}

VARNOK_CLASS(Reconciliation) {
    using R = PyReconciliation;
    pyb::class_<R>(m, "Reconciliation", pyb::is_final(),
                   "The two EC2-silent G+P+Q reconciliation methods.\n\n"
                   "They set the concrete modulus the service analyses of a prestressed section use for a "
                   "creep\ncoefficient phi: `return_to_zero(\"identique\")` E_cm / (1 + phi) (the default), "
                   "`return_to_zero(\"instantane\")`\nE_cm, `weighted_law(pond)` pond E_cm + (1 - pond) E_cm "
                   "/ (1 + phi).")
        .def_static(
            "return_to_zero",
            [](pyb::handle variant) {
                // The accepted words are "identique", "instantane" and "instantaneous", compared
                // after to_lower_word. Any other word raises an error quoting it.
                const std::string w = to_lower_word(variant, "variant");
                R r;
                r.r.method = rc::Reconciliation::Method::ReturnToZero;
                if (w == "identique")
                    r.r.variant = rc::Reconciliation::Variant::Identique;
                else if (w == "instantane" || w == "instantaneous")
                    r.r.variant = rc::Reconciliation::Variant::Instantane;
                else
                    raise_bare("unknown return variant " + varnok::fmt::quoted(w));
                return r;
            },
            pyb::arg("variant") = "identique",
            doc("return_to_zero(variant=\"identique\")",
                "The return-to-state-zero method; `variant` \"identique\" (the default) or \"instantane\".\n\n"
                "\"identique\": the long-term modulus E_cm / (1 + phi) throughout; \"instantane\" (or "
                "\"instantaneous\"):\nthe instantaneous modulus E_cm.")
                .c_str())
        .def_static(
            "weighted_law",
            [](pyb::handle pond) {
                R r;
                r.r.method = rc::Reconciliation::Method::WeightedLaw;
                // weighted_law also sets the variant to Instantane.
                r.r.variant = rc::Reconciliation::Variant::Instantane;
                // pond only has to be finite, not within 0..1. With pond 0.25 and phi 2, the
                // service modulus is 0.25 E_cm + 0.75 E_cm / 3 = 0.5 E_cm.
                r.r.pond = to_finite_f64(pond, "pond");
                return r;
            },
            pyb::arg("pond") = 0.25,
            doc("weighted_law(pond=0.25)",
                "The weighted law (ponderation de la loi), `pond` being the short-term fraction.\n\n"
                "Service modulus pond E_cm + (1 - pond) E_cm / (1 + phi).")
                .c_str());
}
