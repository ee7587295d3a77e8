// The service and fatigue checks of a ConcreteSection: SlsStressVerdict (sls_stress,
// crack_width_section), FatigueVerdict, CoverZoneVerdict and BrittleFailureVerdict
// with the methods that make them.
#include <pybind11/pybind11.h>

#include <optional>
#include <string>

#include "bind_concrete_section.hpp"
#include "convert.hpp"
#include "core/rc/ec2/fatigue_check.hpp"
#include "core/rc/ec2/service_check.hpp"
#include "docs.hpp"
#include "errors.hpp"
#include "record.hpp"
#include "registry.hpp"

namespace pyb = pybind11;
using namespace varnok::py;
namespace rc = varnok::rc;
namespace ec2 = varnok::rc::ec2;

// Registers the verdict class, then attaches sls_stress and crack_width_section to the
// ConcreteSection class. Every verdict field is read-only.
VARNOK_CLASS(SlsStressVerdict) {
    using V = ec2::SlsStressVerdict;
    pyb::class_<V>(m, "SlsStressVerdict", pyb::is_final(),
                   "SLS stress-limit verdict.\n\n"
                   "Every stress is a positive magnitude in MPa, unlike the signed stresses of `StressState`: "
                   "`sigma_c`\nthe compression of the concrete nearest its own grade's `sigma_c_limit` (k f_ck of "
                   "that concrete,\nthe outline's or a region's, EN 1992-1-1 7.2(2) and (3): 0.6 characteristic "
                   "and frequent, 0.45\nquasi-permanent, unless the card sets its own; a pile the largest "
                   "compression against\nmin(0.6 k3 fck*, 0.6 f_ck)); `sigma_c_mean` the compression at the "
                   "gross centroid against\n`sigma_c_mean_limit` (piles only: 0.3 k3 fck*; inf otherwise); "
                   "`sigma_s` the tension of the bar\nnearest its own limit `sigma_s_limit` (7.2(5): 0.8 f_yk of "
                   "that bar's card unless the card sets its\nown; with no bar in tension 0 against the "
                   "tightest limit; 0 without bars); `ok` all three hold.")
        .def_property_readonly("sigma_c", [](const V& v) { return v.sigma_c; })
        .def_property_readonly("sigma_c_limit", [](const V& v) { return v.sigma_c_limit; })
        .def_property_readonly("sigma_c_mean", [](const V& v) { return v.sigma_c_mean; })
        .def_property_readonly("sigma_c_mean_limit", [](const V& v) { return v.sigma_c_mean_limit; })
        .def_property_readonly("sigma_s", [](const V& v) { return v.sigma_s; })
        .def_property_readonly("sigma_s_limit", [](const V& v) { return v.sigma_s_limit; })
        .def_property_readonly("ok", [](const V& v) { return v.ok; });

    // Methods defined on cls land on the ConcreteSection class that concrete_section_class returns
    // for this module, so they are added from this file rather than where that class is declared.
    auto cls = concrete_section_class(m);
    cls.def(
        "sls_stress",
        [](const PyConcreteSection& self, pyb::handle n, pyb::handle m_x, pyb::handle m_y, pyb::handle combination,
           pyb::handle alpha_cc, pyb::handle cracked) {
            SharedHold hold(self.flag);  // first: held for the whole call
            // n, m_x and m_y are converted together by effort_args into one EffortTriple, ahead of
            // the remaining arguments.
            const rc::EffortTriple effort = effort_args(n, m_x, m_y);
            // The combination word is read here but parsed only after alpha_cc and cracked are
            // converted, so a wrong-typed later argument is reported before an unknown combination
            // word.
            const std::string word = to_str(combination, "combination");
            // alpha_cc is the only field of the default Ec2Params set here; the docstring states
            // that it has no effect on the result.
            ec2::Ec2Params params;
            params.alpha_cc = to_f64(alpha_cc, "alpha_cc");
            const bool crk = to_bool(cracked, "cracked");
            // An empty optional means the word matched no known combination; the raised message is
            // built from the word itself.
            const auto comb = ec2::parse_sls_combination(word);
            if (!comb) raise_bare(ec2::unknown_sls_combination_message(word));
            // unwrap turns the core Result into the verdict or a Python exception; the verdict is
            // returned through the SlsStressVerdict class registered above.
            return unwrap(ec2::sls_stress(self.section, params, effort, *comb, crk));
        },
        pyb::arg("n"), pyb::arg("m_x"), pyb::arg("m_y"), pyb::arg("combination") = "characteristic",
        pyb::arg("alpha_cc") = 1.0, pyb::arg("cracked") = true,
        doc("sls_stress($self, n, m_x, m_y, combination=\"characteristic\", alpha_cc=1.0, cracked=True)",
            "SLS stress-limit check under service actions `(n, m_x, m_y)`. `cracked` selects the\n"
            "elastic service branch (a cracked or an uncracked section): `True` uses the cracked-section\n"
            "field (concrete carries no tension); `False` the uncracked field (concrete shares the\n"
            "tension, so the reinforcement stress is markedly lower).\n\n"
            "`n` in N (compression negative), `m_x` and `m_y` in N mm about the drawing origin (0, 0).\n"
            "`combination`: \"characteristic\" (or \"char\"), \"frequent\" (or \"freq\") or "
            "\"quasi_permanent\"\n(or \"quasi-permanent\", \"qp\"): the service combination whose limits "
            "apply. `alpha_cc` is\naccepted and has no effect. Returns an `SlsStressVerdict` "
            "(stresses as magnitudes).")
            .c_str());
    // crack_width_section converts kt and w_max before any crack geometry is computed, so a bad
    // argument fails cheaply. Neither is range-checked here, and the crack coefficients are always
    // the default-constructed CrackCoefficients.
    cls.def(
        "crack_width_section",
        [](const PyConcreteSection& self, pyb::handle n, pyb::handle m_x, pyb::handle m_y, pyb::handle kt,
           pyb::handle w_max) {
            SharedHold hold(self.flag);
            const rc::EffortTriple effort = effort_args(n, m_x, m_y);
            const double k = to_f64(kt, "kt");
            const double w = to_f64(w_max, "w_max");
            // Only crack_geometry returns a Result that is unwrapped; the width from
            // crack_width_of is returned directly, so any error can arise only from the geometry
            // step.
            const auto g = unwrap(ec2::crack_geometry(self.section, effort));
            return ec2::crack_width_of(g, ec2::CrackCoefficients{}, k, w);
        },
        pyb::arg("n"), pyb::arg("m_x"), pyb::arg("m_y"), pyb::arg("kt") = 0.4, pyb::arg("w_max") = 0.3,
        doc("crack_width_section($self, n, m_x, m_y, kt=0.4, w_max=0.3)",
            "Direct EN 1992 cl. 7.3.4 crack width computed end-to-end from the section under service\n"
            "actions `(n, m_x, m_y)` (`m_x = integral sigma y`, `m_y = integral sigma x`): the\n"
            "effective tension area `A_c,eff` (cl. 7.3.2(3)), the effective reinforcement ratio\n"
            "`rho_p,eff` and the cracked-section reinforcement stress `sigma_s` are all derived from\n"
            "the geometry - nothing is caller-supplied, and none of it depends on how the section is\n"
            "drawn. In bending k2 = 0.5 and the tension face is the one the internal lever arm points to\n"
            "(from the compression resultant to that of the tension bars: the moment's own direction in\n"
            "pure bending); `A_c,eff` is the concrete within h_c,ef = min(2.5 (h - d), h / 2) of that face,\n"
            "h and d measured along the lever arm, d at the resultant of the tension bars' forces (a bar\n"
            "on the neutral axis, carrying nothing, does not move it), and A_s the tension bars within\n"
            "`A_c,eff` (cl. 7.3.2(3), 7.3.4(2): a compressed bar there does not count; all the tension\n"
            "bars where none is there). Where the whole section is in tension k2 = (eps_1 + eps_2) /\n"
            "(2 eps_1) from the boundary strains of the cracked section (Eq 7.13, 1.0 in pure tension) and\n"
            "each surface of the member has its own `A_c,eff` (Figure 7.1(c)): every face of the outline's\n"
            "convex hull that has tension bars near it - a bar lying no more than its diameter deeper\n"
            "below the face than below the face it is nearest to - read with h_c,ef = min(2.5 (h - d),\n"
            "h / 2) across it, d at the resultant of those bars and A_s the tension bars within its\n"
            "`A_c,eff` (a bar on the mid-depth line, where two faces' strips meet, half on each); the\n"
            "widest crack of them is returned. Where the tension bars lie on one line and the compressed\n"
            "concrete carries nothing (both to the solve's tolerance), the cracked section leaves the\n"
            "plane's rotation about that line undetermined: it is read without it, as the uniform\n"
            "tension of the layer; the least compression fixes the plane, which is then read as it is.\n"
            "The result follows the actions, the dimensions and the bars continuously except where EN\n"
            "1992 itself draws a line: a bar crossing the edge h_c,ef of `A_c,eff` (cl. 7.3.2(3)) or the\n"
            "neutral axis within it (cl. 7.3.4(2)), the section turning from bending to all in tension\n"
            "(Figure 7.1(b) to (c)), and the action crossing a single line of tension bars, where the\n"
            "compressed side of the section changes; and where this reading does: a bar crossing the\n"
            "bound of a face's near bars. A bar\n"
            "exactly on a strip's edge or the neutral axis is read on both\n"
            "sides (in and out of A_s, and half-shared on a mid-depth line) and the wider width is\n"
            "returned, never one below both sides.\n"
            "`kt` is the load-duration factor (0.4 long-term, 0.6 short-term) and `w_max` the crack-width\n"
            "limit (mm) driving `ok`. Returns a zero (passing) width when no reinforcement is in tension.\n\n"
            "`n` in N (compression negative), moments in N mm about the drawing origin (0, 0).")
            .c_str());
    // Value protocols are added once both ConcreteSection methods are in place.
    add_value_protocols<V>(m.attr("SlsStressVerdict"));
}

// Registers FatigueVerdict and the ConcreteSection.fatigue method. Each limit field pairs with the
// stress field before it.
VARNOK_CLASS(FatigueVerdict) {
    using V = ec2::FatigueVerdict;
    pyb::class_<V>(m, "FatigueVerdict", pyb::is_final(),
                   "Simplified fatigue verdict.\n\n"
                   "Every stress is a positive magnitude in MPa: `sigma_p` the largest tendon stress (limit "
                   "0.8 f_pk or\nthe strand card's; 0 without tendons), `sigma_c` the concrete compression "
                   "nearest 0.6 f_ck of its own\ngrade, `sigma_ct` the concrete tension nearest its limit "
                   "(`f_ct_limit`, else 0.7 f_ctm of its\nown grade), `sigma_s` the stress of the bar nearest its\nown card's fatigue cap "
                   "`sigma_s_limit` (the largest bar stress against inf where no card has a cap); `ok`\nwhether "
                   "the checked legs hold.")
        .def_property_readonly("sigma_p", [](const V& v) { return v.sigma_p; })
        .def_property_readonly("sigma_p_limit", [](const V& v) { return v.sigma_p_limit; })
        .def_property_readonly("sigma_c", [](const V& v) { return v.sigma_c; })
        .def_property_readonly("sigma_c_limit", [](const V& v) { return v.sigma_c_limit; })
        .def_property_readonly("sigma_ct", [](const V& v) { return v.sigma_ct; })
        .def_property_readonly("sigma_ct_limit", [](const V& v) { return v.sigma_ct_limit; })
        .def_property_readonly("sigma_s", [](const V& v) { return v.sigma_s; })
        .def_property_readonly("sigma_s_limit", [](const V& v) { return v.sigma_s_limit; })
        .def_property_readonly("ok", [](const V& v) { return v.ok; });

    concrete_section_class(m).def(
        "fatigue",
        [](const PyConcreteSection& self, pyb::handle n, pyb::handle m_x, pyb::handle m_y, pyb::handle prestress,
           pyb::handle direction, pyb::handle f_ct_limit, pyb::handle reconciliation, pyb::handle phi) {
            SharedHold hold(self.flag);
            // Arguments are converted in their Python order; direction is parsed last, after every
            // conversion.
            const rc::EffortTriple effort = effort_args(n, m_x, m_y);
            // Unlike cover_zone and brittle_failure, this uses the two-argument PrestressArg form.
            // given() is checked below, and nullptr is passed when it is false, which makes the
            // prestress leg vacuous as the docstring states.
            const PrestressArg ps(prestress, self.section);
            const std::string word = to_str(direction, "direction");
            // None and 0.0 differ here. None yields an empty optional, so the core falls back to
            // 0.7 f_ctm; 0.0 is passed as a real limit, the zero-tension rule.
            const auto fct = optional_of(f_ct_limit, to_f64, "f_ct_limit");
            // An empty reconciliation becomes a default-constructed Reconciliation at the call
            // below.
            const auto rec = reconciliation_arg(reconciliation);
            const double ph = creep_phi_arg(phi);
            const auto dir = ec2::parse_fatigue_direction(word);
            if (!dir) raise_bare(ec2::unknown_fatigue_direction_message(word));
            // ps.state() refers into ps, which lives until the lambda returns, so the pointer
            // stays valid for the whole core call.
            return unwrap(ec2::fatigue(self.section, effort, ps.given() ? &ps.state() : nullptr,
                                       rec.value_or(rc::Reconciliation{}), *dir, ph, fct));
        },
        pyb::arg("n"), pyb::arg("m_x"), pyb::arg("m_y"), pyb::arg("prestress") = pyb::none(),
        pyb::arg("direction") = "compression", pyb::arg("f_ct_limit") = pyb::none(),
        pyb::arg("reconciliation") = pyb::none(), pyb::arg("phi") = 0.0,
        doc("fatigue($self, n, m_x, m_y, prestress=None, direction=\"compression\", f_ct_limit=None, "
            "reconciliation=None, phi=0.0)",
            "Simplified fatigue check under the service effort `(n, m_x, m_y)` with elastic stresses:\n"
            "the tendon stress against 0.8 f_pk (or the strand card's limit), the concrete\n"
            "and the passive-bar stress against the steel card's fatigue cap (absolute values).\n"
            "The stresses are those of the uncracked section while its tension stays within f_ctm;\n"
            "beyond, the section is cracked (EN 1992-1-1 6.8) and the bar, tendon and concrete\n"
            "compression stresses are those of `elastic_cracked_stress`, the tension leg still the\n"
            "uncracked section's largest tension.\n"
            "`prestress` may be omitted for a plain reinforced section: the prestress leg is then\n"
            "vacuous. `direction` selects the concrete leg or legs: \"compression\" (or \"compr\", \"c\") "
            "checks\n`sigma_c <= 0.6 f_ck`, \"traction\" (or \"tension\", \"t\") the tensile fibre "
            "`sigma_ct <= f_ct_limit`,\n\"both\" (or \"tous\", \"all\") both. `f_ct_limit = 0.0` is the zero-tension (no-decompression) rule; `None` defaults to\n"
            "`f_ctk,0.05 = 0.7 f_ctm`. A user-law card has no grade: a leg whose limit needs its f_ck\n"
            "or f_ctm is refused, and a leg left out reports its limit as NaN. `phi > 0` evaluates the\n"
            "service stresses at the reconciliation's long-term effective modulus (prestressed\n"
            "sections only; `None` is return to zero, \"identique\").\n\n"
            "`n` in N (compression negative), moments in N mm about the drawing origin (0, 0); "
            "`f_ct_limit` in MPa.")
            .c_str());
    // Added after the fatigue method is attached, as for the other verdicts.
    add_value_protocols<V>(m.attr("FatigueVerdict"));
}

// Registers CoverZoneVerdict and the ConcreteSection.cover_zone method. sigma_t_zone pairs with
// f_tlim_ze and sigma_t_outside with f_tlim_hze.
VARNOK_CLASS(CoverZoneVerdict) {
    using V = ec2::CoverZoneVerdict;
    pyb::class_<V>(m, "CoverZoneVerdict", pyb::is_final(),
                   "Cover-zone tensile-limit verdict.\n\n"
                   "Stresses in MPa, tension positive: `sigma_t_zone` the largest concrete stress within 100 mm "
                   "of a\ntendon against `f_tlim_ze`, `sigma_t_outside` the largest elsewhere against "
                   "`f_tlim_hze`; `ok` both hold.")
        .def_property_readonly("sigma_t_zone", [](const V& v) { return v.sigma_t_zone; })
        .def_property_readonly("f_tlim_ze", [](const V& v) { return v.f_tlim_ze; })
        .def_property_readonly("sigma_t_outside", [](const V& v) { return v.sigma_t_outside; })
        .def_property_readonly("f_tlim_hze", [](const V& v) { return v.f_tlim_hze; })
        .def_property_readonly("ok", [](const V& v) { return v.ok; });

    concrete_section_class(m).def(
        "cover_zone",
        [](const PyConcreteSection& self, pyb::handle n, pyb::handle m_x, pyb::handle m_y, pyb::handle prestress,
           pyb::handle f_tlim_ze, pyb::handle f_tlim_hze, pyb::handle reconciliation, pyb::handle phi) {
            SharedHold hold(self.flag);
            const rc::EffortTriple effort = effort_args(n, m_x, m_y);
            // Built with the trailing true, so the state is used below without a given() check;
            // prestress has no default in the argument list either.
            const PrestressArg ps(prestress, self.section, "prestress", true);
            const double ze = to_f64(f_tlim_ze, "f_tlim_ze");
            // A missing outside limit reuses the zone limit. For example, f_tlim_ze = 1.5 with
            // f_tlim_hze = None checks both zones against 1.5, and the defaults check both against
            // 0.0.
            const double hze = optional_of(f_tlim_hze, to_f64, "f_tlim_hze").value_or(ze);
            const auto rec = reconciliation_arg(reconciliation);
            const double ph = creep_phi_arg(phi);
            // The reconciliation falls back to a default Reconciliation, as in fatigue, and phi is
            // converted through the same creep_phi_arg.
            return unwrap(ec2::cover_zone(self.section, effort, ps.state(), rec.value_or(rc::Reconciliation{}), ph,
                                          ze, hze));
        },
        pyb::arg("n"), pyb::arg("m_x"), pyb::arg("m_y"), pyb::arg("prestress"), pyb::arg("f_tlim_ze") = 0.0,
        pyb::arg("f_tlim_hze") = pyb::none(), pyb::arg("reconciliation") = pyb::none(), pyb::arg("phi") = 0.0,
        doc("cover_zone($self, n, m_x, m_y, prestress, f_tlim_ze=0.0, f_tlim_hze=None, reconciliation=None, "
            "phi=0.0)",
            "Cover-zone tensile check under `(n, m_x, m_y)` (EN 1992-2): the concrete\n"
            "tensile stress within 100 mm of any tendon must not exceed `f_tlim_ze` and the stress\n"
            "elsewhere must not exceed `f_tlim_hze` (tension positive; 0 = no decompression).\n"
            "`f_tlim_hze` defaults to `f_tlim_ze` (whole-section limit). `reconciliation` + `phi`\n"
            "select the long-term effective modulus (`phi = 0`: instantaneous).\n\n"
            "`n` in N (compression negative), moments in N mm about the drawing origin (0, 0); limits in "
            "MPa.")
            .c_str());
    // Added once cover_zone is attached.
    add_value_protocols<V>(m.attr("CoverZoneVerdict"));
}

// Registers BrittleFailureVerdict and the ConcreteSection.brittle_failure method, which takes no
// effort triple.
VARNOK_CLASS(BrittleFailureVerdict) {
    using V = ec2::BrittleFailureVerdict;
    pyb::class_<V>(m, "BrittleFailureVerdict", pyb::is_final(),
                   "Brittle-failure (non-fragile) verdict.\n\n"
                   "`m_cr` the sagging cracking moment with the precompression, at f_ctm of the bottom fibre's\n"
                   "concrete (N mm, magnitude), `m_rd` the "
                   "ultimate\nmoment with the prestress (N mm, magnitude), `sigma_cp` the precompression at the "
                   "bottom fibre\n(MPa, compression positive), `a_s_min` the indicative passive area (mm²) "
                   "of the weakest\nsteel grade the section holds carrying m_cr at z = 0.9 d (EN 1992-2 6.1(109), Eq. 6.101a); "
                   "`ok`\nwhether m_rd >= m_cr.")
        .def_property_readonly("m_cr", [](const V& v) { return v.m_cr; })
        .def_property_readonly("m_rd", [](const V& v) { return v.m_rd; })
        .def_property_readonly("sigma_cp", [](const V& v) { return v.sigma_cp; })
        .def_property_readonly("a_s_min", [](const V& v) { return v.a_s_min; })
        .def_property_readonly("ok", [](const V& v) { return v.ok; });

    concrete_section_class(m).def(
        "brittle_failure",
        [](const PyConcreteSection& self, pyb::handle prestress, pyb::handle reconciliation) {
            SharedHold hold(self.flag);
            const PrestressArg ps(prestress, self.section, "prestress", true);
            reconciliation_arg(reconciliation);  // type-checked; no effect
            // Only the section and the prestress state reach the core; ok is computed there from
            // m_rd and m_cr.
            return unwrap(ec2::brittle_failure(self.section, ps.state()));
        },
        pyb::arg("prestress"), pyb::arg("reconciliation") = pyb::none(),
        doc("brittle_failure($self, prestress, reconciliation=None)",
            "Brittle-failure check (verdict + indicative A_s,min) for the prestress `state`.\n\n"
            "`prestress` is the `PrestressState`; the sagging cracking moment with its precompression is "
            "compared\nwith the ultimate sagging moment. `reconciliation` is accepted and has no effect.")
            .c_str());
    // Added once brittle_failure is attached.
    add_value_protocols<V>(m.attr("BrittleFailureVerdict"));
}
