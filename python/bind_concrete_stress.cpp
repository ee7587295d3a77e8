// StressState and the ConcreteSection methods that return it: nonlinear_stress,
// elastic_cracked_stress and elastic_uncracked_stress.
#include <pybind11/pybind11.h>

#include <optional>
#include <utility>

#include "bind_concrete_section.hpp"
#include "convert.hpp"
#include "core/format.hpp"
#include "core/rc/equilibrium.hpp"
#include "core/rc/stress.hpp"
#include "docs.hpp"
#include "errors.hpp"
#include "record.hpp"
#include "registry.hpp"

namespace pyb = pybind11;
using namespace varnok::py;
namespace rc = varnok::rc;

namespace {

// Holds the engine's StressState by value, so a returned Python StressState keeps its results even
// if the ConcreteSection it came from is later changed.
struct PyStressState {
    rc::StressState value;
};

// Picks between the cracked and uncracked elastic engines. Both Python methods go through
// elastic_stress, so they differ only in this value and in their doc text.
enum class Elastic { Cracked, Uncracked };

// Shared body of elastic_cracked_stress and elastic_uncracked_stress. It checks every argument,
// then picks one of four engine functions from whether prestress was given and which Elastic kind
// was asked for. For example, prestress None with Uncracked calls
// elastic_uncracked_stress(section, target), and the reconciliation and phi are checked but never
// used.
pyb::object elastic_stress(const PyConcreteSection& self, Elastic kind, pyb::handle n,
                           pyb::handle m_x, pyb::handle m_y, pyb::handle prestress,
                           pyb::handle reconciliation, pyb::handle phi) {
    SharedHold hold(self.flag);  // first: held for the whole call
    // The arguments are checked in this order, so with several bad ones the effort's error is
    // raised first, then the reconciliation's, then phi's, then the prestress one's.
    const rc::EffortTriple target = effort_args(n, m_x, m_y);
    const auto rec = reconciliation_arg(reconciliation);
    // Phi is checked even without prestress, so a negative or non-finite phi raises although it
    // would have no effect.
    const double ph = creep_phi_arg(phi);
    // Besides resolving the state, this takes a shared hold on the PrestressState that lasts until
    // the function returns. The state therefore stays held through the engine call below.
    PrestressArg ps(prestress, self.section);
    // Computed once so that both ternaries below choose consistently.
    const bool cracked = kind == Elastic::Cracked;
    // The immediately invoked lambda gives all four branches one Result type, so one unwrap serves
    // them all.
    auto r = [&]() -> varnok::Result<rc::StressState> {
        // Without a state, neither the reconciliation nor phi is passed on, which is why the doc
        // says both have no effect then.
        if (!ps.given())
            return cracked ? rc::elastic_cracked_stress(self.section, target)
                           : rc::elastic_uncracked_stress(self.section, target);
        // No reconciliation given: return to zero, "identique".
        const rc::Reconciliation used = rec.value_or(rc::Reconciliation{});
        // Only the prestressed engines receive phi and the reconciliation, with an empty optional
        // replaced by a default-built Reconciliation.
        return cracked ? rc::elastic_cracked_stress_prestressed(self.section, target, ps.state(), used, ph)
                       : rc::elastic_uncracked_stress_prestressed(self.section, target, ps.state(), used, ph);
    }();
    // The function returns pyb::object, so the wrapper is cast here explicitly. This needs the
    // StressState class registered first, which VARNOK_CLASS(StressState) does before adding these
    // methods.
    return pyb::cast(PyStressState{unwrap(std::move(r))});
}

// The first {} takes "cracked" or "uncracked" and the second the concrete's tension behaviour. For
// example, ("cracked", "without tension") gives "The cracked elastic stress ... linear concrete
// without tension, ...".
constexpr const char* kElasticText =
    "The {} elastic stress under (n, m_x, m_y), m_x being the integral of sigma y dA and m_y "
    "the integral of sigma x dA: linear concrete {}, bars linear elastic (no yield plateau, so an "
    "overloaded action reads its stress past f_yd), tendons with their own law. For "
    "a prestressed section the reconciliation (default: return to zero, \"identique\") and the "
    "creep coefficient phi select the long-term effective modulus of the concrete (phi = 0: "
    "instantaneous); without prestress both have no effect.\n\n"
    "`n` in N (compression negative), `m_x` and `m_y` in N mm about the drawing origin (0, 0).";

}  // namespace

// Registers StressState, then adds three methods to ConcreteSection. concrete_section_class needs
// that class to exist already, so this relies on StressState coming after ConcreteSection in the
// module order.
VARNOK_CLASS(StressState) {
    using R = PyStressState;
    // is_final bars subclassing in Python, and every property below is read-only, so a StressState
    // cannot be changed after it is returned.
    pyb::class_<R>(m, "StressState", pyb::is_final(),
                   "Resolved stress state (per-bar stress/strain + extreme concrete stress).\n\n"
                   "Strains and stresses (MPa) are signed, compression negative; coordinates in mm, forces in "
                   "N.")
        .def_property_readonly(
            "bars",
            [](const R& r) {
                // Each read builds a new list, so changing it in Python does not touch the held
                // state. The list is sized to the bar count and filled by index.
                pyb::list out(r.value.bars.size());
                for (std::size_t i = 0; i < r.value.bars.size(); ++i) {
                    const auto& b = r.value.bars[i];
                    out[i] = pyb::make_tuple(b.x, b.y, b.strain, b.stress);
                }
                return out;
            },
            "Per-bar `(x, y, strain, stress)` tuples.")
        .def_property_readonly(
            "tendons",
            [](const R& r) {
                pyb::list out(r.value.tendons.size());
                for (std::size_t i = 0; i < r.value.tendons.size(); ++i) {
                    const auto& t = r.value.tendons[i];
                    // The tuple order here must match the six names given in the property's doc
                    // string.
                    out[i] = pyb::make_tuple(t.x, t.y, t.strain, t.stress, t.force, t.overstress);
                }
                return out;
            },
            "Per-tendon `(x, y, strain, stress, force, overstress)` tuples (strain the total one, "
            "prestrain\nincluded; stress and force positive in tension).")
        .def_property_readonly(
            "plane",
            [](const R& r) { return pyb::make_tuple(r.value.plane.eps0, r.value.plane.chi_x, r.value.plane.chi_y); },
            "The resolved equilibrium strain plane `(eps0, chi_x, chi_y)`; strain at `(x, y)` is\n"
            "`eps0 + chi_x*x + chi_y*y` (use to probe any fibre, e.g. a nested-region corner).")
        .def_property_readonly(
            "actions",
            [](const R& r) { return pyb::make_tuple(r.value.actions.n, r.value.actions.sx, r.value.actions.sy); },
            "The section resultants at the plane in the engine order `(N, Sx, Sy)`, that is "
            "`(n, m_y, m_x)`, moments about the drawing origin (0, 0).")
        .def_property_readonly("concrete_stress_min", [](const R& r) { return r.value.concrete_stress_min; },
                               "The most compressive concrete stress over the outer and region vertices (MPa).")
        .def_property_readonly("concrete_stress_max", [](const R& r) { return r.value.concrete_stress_max; },
                               "The largest concrete stress over the outer and region vertices (MPa).")
        .def_property_readonly(
            "exceeded",
            [](const R& r) {
                // Copied element by element into a new list, empty when nothing was exceeded.
                pyb::list out;
                for (const auto& e : r.value.exceeded) out.append(e);
                return out;
            },
            "The ultimate strain limits the plane passes, as `ultimate_bending` draws them (from\n"
            "`nonlinear_stress`; always empty for the elastic stresses): \"concrete (eps_cu2)\" the most\n"
            "compressed fibre, \"pivot C (eps_c2 at 0.429 h)\" the strain at the depth\n"
            "(1 - eps_c2 / eps_cu2) h below it (the pivot-C rule of the diagram, not the justification's\n"
            "gross-centroid one), \"bar i (eps_ud)\" a bar whose card sets an ultimate strain (hardening,\n"
            "or `with_eps_ud`), \"tendon i (eps_ud)\" a tendon's total strain; the strain names and the\n"
            "depth follow the concrete law. A strain past its limit by no more than 1e-7 of it counts as\n"
            "on it, as in `justify` and `size_reinforcement_zones`. Empty when the action lies within\n"
            "the ultimate diagram.");

    // cls refers to the already registered ConcreteSection class, so each def below adds a method
    // to it.
    auto cls = concrete_section_class(m);
    cls.def(
        "nonlinear_stress",
        [](const PyConcreteSection& self, pyb::handle n, pyb::handle m_x, pyb::handle m_y,
           pyb::handle prestress, pyb::handle reconciliation) {
            SharedHold hold(self.flag);  // first: held for the whole call
            const rc::EffortTriple target = effort_args(n, m_x, m_y);
            // Any Reconciliation or None is dropped, but another type still raises TypeError
            // before the prestress argument is checked.
            reconciliation_arg(reconciliation);  // type-checked; no effect
            PrestressArg ps(prestress, self.section);
            // The nonlinear engines take neither phi nor a reconciliation; ps.state() is read only
            // when a state was given.
            auto r = ps.given() ? rc::nonlinear_stress_prestressed(self.section, target, ps.state())
                                : rc::nonlinear_stress(self.section, target);
            // Returned as the wrapper itself; pybind11 converts it through the StressState class
            // registered above.
            return PyStressState{unwrap(std::move(r))};
        },
        pyb::arg("n"), pyb::arg("m_x"), pyb::arg("m_y"), pyb::arg("prestress") = pyb::none(),
        pyb::arg("reconciliation") = pyb::none(),
        doc("nonlinear_stress($self, n, m_x, m_y, prestress=None, reconciliation=None)",
            "The stress under (n, m_x, m_y) with the section's own nonlinear laws, m_x being "
            "the integral of sigma y dA and m_y the integral of sigma x dA: the strain plane "
            "carrying that effort (Newton from the zero plane), then every bar, tendon and "
            "extreme concrete stress. `reconciliation` has no effect.\n\n"
            "An action beyond the ultimate capacity that some plane still carries (the laws keep "
            "their\nstress past the ultimate strains) is returned, with the ultimate strain limits "
            "its plane passes\nlisted in `exceeded` (empty within the ultimate diagram); an action "
            "that no plane carries raises.\n\n"
            "`n` in N (compression negative), `m_x` and `m_y` in N mm about the drawing origin (0, 0).")
            .c_str());
    cls.def(
        "elastic_cracked_stress",
        [](const PyConcreteSection& self, pyb::handle n, pyb::handle m_x, pyb::handle m_y,
           pyb::handle prestress, pyb::handle reconciliation, pyb::handle phi) {
            // Delegates with Cracked; argument checks and holds are all in elastic_stress.
            return elastic_stress(self, Elastic::Cracked, n, m_x, m_y, prestress, reconciliation, phi);
        },
        pyb::arg("n"), pyb::arg("m_x"), pyb::arg("m_y"), pyb::arg("prestress") = pyb::none(),
        pyb::arg("reconciliation") = pyb::none(), pyb::arg("phi") = 0.0,
        doc("elastic_cracked_stress($self, n, m_x, m_y, prestress=None, reconciliation=None, phi=0.0)",
            varnok::fmt::format(kElasticText, "cracked", "without tension"))
            .c_str());
    cls.def(
        "elastic_uncracked_stress",
        [](const PyConcreteSection& self, pyb::handle n, pyb::handle m_x, pyb::handle m_y,
           pyb::handle prestress, pyb::handle reconciliation, pyb::handle phi) {
            // Same as the cracked method apart from the Elastic kind and the formatted doc text.
            return elastic_stress(self, Elastic::Uncracked, n, m_x, m_y, prestress, reconciliation, phi);
        },
        pyb::arg("n"), pyb::arg("m_x"), pyb::arg("m_y"), pyb::arg("prestress") = pyb::none(),
        pyb::arg("reconciliation") = pyb::none(), pyb::arg("phi") = 0.0,
        doc("elastic_uncracked_stress($self, n, m_x, m_y, prestress=None, reconciliation=None, phi=0.0)",
            varnok::fmt::format(kElasticText, "uncracked", "in tension and compression"))
            .c_str());
    // The class is looked up by name on the module, so this call must follow the class_
    // registration above.
    add_value_protocols<R>(m.attr("StressState"));
}
