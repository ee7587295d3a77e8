// The steel laws: SteelMaterial (reinforcement), StrandMaterial (prestressing steel) and
// StructuralSteel (EN 1993).
#include <pybind11/pybind11.h>

#include <optional>
#include <string>

#include "convert.hpp"
#include "core/material/ec2_steel.hpp"
#include "core/material/ec2_strand.hpp"
#include "core/material/structural_steel.hpp"
#include "docs.hpp"
#include "errors.hpp"
#include "record.hpp"
#include "registry.hpp"

namespace pyb = pybind11;
using namespace varnok::py;
using varnok::material::SteelMaterial;
using varnok::material::StrandMaterial;
using varnok::material::StructuralSteel;

// Registers SteelMaterial as a final Python class. One static factory builds a card from a grade.
// The with_ methods take the card by const reference and return a new card built by the matching
// C++ method. Read-only properties expose the card's fields, and unset optional limits come back
// as None. Every fallible C++ call is passed through unwrap.
VARNOK_CLASS(SteelMaterial) {
    using S = SteelMaterial;
    // is_final stops Python code from subclassing the type, so any SteelMaterial seen from Python
    // is exactly this C++ card.
    pyb::class_<S>(m, "SteelMaterial", pyb::is_final(), "An EN 1992 reinforcing steel (grade-driven).")
        .def_static(
            "eurocode",
            [](pyb::handle f_yk, pyb::handle gamma_s, pyb::handle ductility, pyb::handle hardening) {
                // The four arguments are converted in the order f_yk, gamma_s, ductility,
                // hardening, before any value is checked. With several bad inputs, the first one
                // in that order is the one reported, and each conversion names its own argument in
                // the error.
                const double fyk = to_f64(f_yk, "f_yk");
                const double gs = to_f64(gamma_s, "gamma_s");
                // The ductility word is upper-cased before parsing, so 'b' and 'B' reach
                // parse_ductility as the same word; the default "B" passes through unchanged.
                const std::string word = to_upper_word(ductility, "ductility");
                // hardening accepts a NumPy boolean as well as a Python one, so a flag taken from
                // an array element needs no bool() call.
                const bool hard = to_bool_or_numpy(hardening, "hardening");
                // parse_ductility gives an empty optional for a word outside the known classes; in
                // that case the card is never built.
                const auto d = varnok::material::parse_ductility(word);
                // An unknown class is reported with the material layer's message before the
                // numbers are validated. A call with ductility 'D' and a valid grade therefore
                // fails here, not inside eurocode_checked.
                if (!d) raise_bare(varnok::material::unknown_ductility_message(word));
                // Worked example with the defaults: f_yk 500 and gamma_s 1.15 give f_yd = 500 /
                // 1.15 = 434.78 MPa and eps_yd = 434.78 / 200000 = 0.00217. The numeric validation
                // belongs to eurocode_checked, and its result goes through unwrap.
                return unwrap(S::eurocode_checked(fyk, gs, *d, hard));
            },
            pyb::arg("f_yk"), pyb::arg("gamma_s") = 1.15, pyb::arg("ductility") = "B",
            pyb::arg("hardening") = false,
            doc("eurocode(f_yk, gamma_s=1.15, ductility=\"B\", hardening=False)",
                "The EN 1992-1-1 3.2.7 bar law of grade `f_yk` (MPa): E_s 200000, f_yd = f_yk / gamma_s,\n"
                "eps_ud = 0.9 eps_uk of the ductility class 'A', 'B' or 'C' (Annex C); with\n"
                "`hardening` the top branch rises to k f_yd at eps_uk, else it is horizontal.")
                .c_str())
        .def(
            "with_k", [](const S& s, pyb::handle k) { return unwrap(s.with_k(to_f64(k, "k"))); },
            pyb::arg("k"), doc("with_k($self, k)", "The card with the hardening ratio k = (f_t/f_y)_k replaced.").c_str())
        .def(
            "with_e_s", [](const S& s, pyb::handle e) { return unwrap(s.with_e_s(to_f64(e, "e_s"))); },
            pyb::arg("e_s"), doc("with_e_s($self, e_s)", "The card with the modulus E_s replaced (MPa).").c_str())
        .def(
            "with_eps_ud",
            [](const S& s, pyb::handle e) { return unwrap(s.with_eps_ud(to_f64(e, "eps_ud"))); },
            pyb::arg("eps_ud"),
            doc("with_eps_ud($self, eps_ud)",
                "The card with the design strain limit eps_ud set explicitly. `ultimate_bending`, and the\n"
                "biaxial diagram built on it, then hold the bar to eps_ud (pivot A) even on a horizontal top\n"
                "branch, as they hold a hardening card, and `nonlinear_stress` names a bar past it in\n"
                "`exceeded`. The plastic `moment_interaction` does not bound the strain (it reads the bar\n"
                "at eps_ud's stress beyond it); `bounded_strain_interaction` bounds every bar by eps_ud\n"
                "whatever its card.")
                .c_str())
        .def(
            "with_sls_stress_limit",
            [](const S& s, pyb::handle v) { return unwrap(s.with_sls_stress_limit(to_f64(v, "limit"))); },
            pyb::arg("limit"),
            doc("with_sls_stress_limit($self, limit)",
                "The card with an absolute SLS tensile-stress limit (MPa) in place of 0.8 f_yk.")
                .c_str())
        .def(
            "with_section_pieu",
            [](const S& s, pyb::handle v) { return unwrap(s.with_section_pieu(to_f64(v, "factor"))); },
            pyb::arg("factor"),
            doc("with_section_pieu($self, factor)", "The card with the pile SLS-tension factor on f_yk.").c_str())
        .def(
            "with_fatigue_simplifie",
            [](const S& s, pyb::handle v) { return unwrap(s.with_fatigue_simplifie(to_f64(v, "cap"))); },
            pyb::arg("cap"),
            doc("with_fatigue_simplifie($self, cap)", "The card with the simplified-fatigue stress cap (MPa).").c_str())
        .def(
            "with_els_traction_coeffs",
            [](const S& s, pyb::handle characteristic, pyb::handle frequent, pyb::handle quasi_permanent) {
                // Each coefficient becomes an optional, with None giving an empty one, and all
                // three are converted before the card is touched. A call naming only frequent=0.6
                // therefore hands empty optionals for characteristic and quasi_permanent to the
                // card method.
                auto ch = to_optional_f64(characteristic, "characteristic");
                auto fr = to_optional_f64(frequent, "frequent");
                auto qp = to_optional_f64(quasi_permanent, "quasi_permanent");
                // The optionals go to the card in the fixed order characteristic, frequent,
                // quasi-permanent. This matches the els_char_coeff, els_freq_coeff and
                // els_qp_coeff properties read back below.
                return unwrap(s.with_els_traction_coeffs(ch, fr, qp));
            },
            pyb::arg("characteristic") = pyb::none(), pyb::arg("frequent") = pyb::none(),
            pyb::arg("quasi_permanent") = pyb::none(),
            doc("with_els_traction_coeffs($self, characteristic=None, frequent=None, quasi_permanent=None)",
                "The card with the three SLS tension coefficients k (sigma_s <= k f_yk) replaced;\n"
                "None clears one.")
                .c_str())
        .def(
            "with_exposition_xf",
            [](const S& s, pyb::handle exposure) { return s.with_exposure(to_exposure(exposure, "exposure")); },
            pyb::arg("exposure"),
            doc("with_exposition_xf($self, exposure)", "The card with an exposure class ('XC4', ...).").c_str())
        .def(
            "with_fissure_max",
            [](const S& s, pyb::handle frequent, pyb::handle quasi_permanent) {
                // Only the frequent and quasi-permanent combinations carry a crack-width limit
                // here. An omitted one is passed as an empty optional, and both are converted
                // before with_fissure_max is called.
                auto fr = to_optional_f64(frequent, "frequent");
                auto qp = to_optional_f64(quasi_permanent, "quasi_permanent");
                return unwrap(s.with_fissure_max(fr, qp));
            },
            pyb::arg("frequent") = pyb::none(), pyb::arg("quasi_permanent") = pyb::none(),
            doc("with_fissure_max($self, frequent=None, quasi_permanent=None)",
                "The card with per-combination crack-width limits (mm); None leaves one unset.")
                .c_str())
        .def_property_readonly("f_yk", [](const S& s) { return s.f_yk; }, "Characteristic yield strength f_yk (MPa).")
        .def_property_readonly("f_yd", [](const S& s) { return s.f_yd; }, "Design yield strength f_yd = f_yk / gamma_s (MPa).")
        .def_property_readonly("eps_yd", [](const S& s) { return s.eps_yd; }, "Design yield strain f_yd / E_s.")
        .def_property_readonly("eps_ud", [](const S& s) { return s.eps_ud; }, "Design strain limit eps_ud.")
        .def_property_readonly("e_s", [](const S& s) { return s.e_s; }, "Modulus E_s (MPa).")
        .def_property_readonly("k", [](const S& s) { return s.k; }, "Hardening ratio k = (f_t/f_y)_k.")
        .def_property_readonly("sls_stress_limit", [](const S& s) { return optional_to_py(s.sls_stress_limit); },
                               "Absolute SLS tensile-stress limit (MPa), or None.")
        .def_property_readonly("section_pieu", [](const S& s) { return optional_to_py(s.section_pieu); },
                               "Pile SLS-tension factor on f_yk, or None.")
        .def_property_readonly("fatigue_simplifie", [](const S& s) { return optional_to_py(s.fatigue_simplifie); },
                               "Simplified-fatigue stress cap (MPa), or None.")
        .def_property_readonly("els_char_coeff", [](const S& s) { return optional_to_py(s.els_char_coeff); },
                               "SLS tension coefficient of the characteristic combination, or None.")
        .def_property_readonly("els_freq_coeff", [](const S& s) { return optional_to_py(s.els_freq_coeff); },
                               "SLS tension coefficient of the frequent combination, or None.")
        .def_property_readonly("els_qp_coeff", [](const S& s) { return optional_to_py(s.els_qp_coeff); },
                               "SLS tension coefficient of the quasi-permanent combination, or None.");
    // add_value_protocols receives the class object fetched back from the module by name. It must
    // therefore run after the class_ chain above has registered SteelMaterial; the other two
    // registrations end the same way.
    add_value_protocols<S>(m.attr("SteelMaterial"));
}

// Registers StrandMaterial on the same pattern. It has a static factory from the two
// characteristic strengths, with_ methods returning a modified card, a stress query at a finite
// strain, and read-only properties with None for unset limits.
VARNOK_CLASS(StrandMaterial) {
    using P = StrandMaterial;
    pyb::class_<P>(m, "StrandMaterial", pyb::is_final(), "An EN 1992 prestressing steel (grade-driven).")
        .def_static(
            "eurocode",
            [](pyb::handle f_p01k, pyb::handle f_pk, pyb::handle gamma_p, pyb::handle strand_type,
               pyb::handle law) {
                // The three strengths are converted first and the two words after them, so a bad
                // number is reported before an unknown strand type or law.
                const double f01 = to_f64(f_p01k, "f_p01k");
                const double fpk = to_f64(f_pk, "f_pk");
                const double gp = to_f64(gamma_p, "gamma_p");
                // Both words here are lower-cased before parsing, unlike the upper-cased ductility
                // word, so 'Strand' and 'WIRE' reach the parsers in lower case.
                const std::string type_word = to_lower_word(strand_type, "strand_type");
                const auto type = varnok::material::parse_strand_type(type_word);
                // The type is parsed and checked before the law word is even converted. With both
                // words wrong, only the strand-type message appears.
                if (!type) raise_bare(varnok::material::unknown_strand_type_message(type_word));
                const std::string law_word = to_lower_word(law, "law");
                const auto tag = varnok::material::parse_strand_law(law_word);
                // An empty law tag stops the factory before eurocode_checked sees any of the
                // converted numbers.
                if (!tag) raise_bare(varnok::material::unknown_strand_law_message(law_word));
                // Worked example: f_p01k 1600, f_pk 1860, gamma_p 1.15 and 'strand' give f_pd =
                // 1600 / 1.15 = 1391.3 MPa and E_p 195000. That makes eps_pd = 1391.3 / 195000 =
                // 0.00713 and k = 1860 / 1600 = 1.1625, the ratio the 'inclined' top rises by up
                // to eps_ud 0.02.
                return unwrap(P::eurocode_checked(f01, fpk, gp, *type, *tag));
            },
            pyb::arg("f_p01k"), pyb::arg("f_pk"), pyb::arg("gamma_p") = 1.15,
            pyb::arg("strand_type") = "strand", pyb::arg("law") = "bilinear",
            doc("eurocode(f_p01k, f_pk, gamma_p=1.15, strand_type=\"strand\", law=\"bilinear\")",
                "The EN 1992-1-1 3.3.6 law: E_p 195000 for 'strand', 205000 for 'wire' or 'bar';\n"
                "f_pd = f_p01k / gamma_p, eps_ud 0.02, k = f_pk / f_p01k; `law` 'bilinear'\n"
                "(horizontal top), 'inclined' (top rising to k f_pd at eps_ud) or 'nonlinear'.")
                .c_str())
        .def(
            "with_k", [](const P& p, pyb::handle k) { return unwrap(p.with_k(to_f64(k, "k"))); },
            pyb::arg("k"), doc("with_k($self, k)", "The card with k = f_pk / f_p01k replaced (inclined law only).").c_str())
        .def(
            "with_e_p", [](const P& p, pyb::handle e) { return unwrap(p.with_e_p(to_f64(e, "e_p"))); },
            pyb::arg("e_p"), doc("with_e_p($self, e_p)", "The card with the modulus E_p replaced (MPa).").c_str())
        .def(
            "with_sls_stress_limit",
            [](const P& p, pyb::handle v) { return unwrap(p.with_sls_stress_limit(to_f64(v, "limit"))); },
            pyb::arg("limit"),
            doc("with_sls_stress_limit($self, limit)",
                "The card with an SLS tendon stress limit (MPa) in place of 0.8 f_pk.")
                .c_str())
        .def(
            "with_uls_perfect_stress",
            [](const P& p, pyb::handle v) { return unwrap(p.with_uls_perfect_stress(to_f64(v, "sigma"))); },
            pyb::arg("sigma"),
            doc("with_uls_perfect_stress($self, sigma)",
                "The card whose horizontal plateau is the smaller of f_pd and `sigma` (MPa).")
                .c_str())
        .def(
            "stress", [](const P& p, pyb::handle eps) { return p.stress(to_finite_f64(eps, "eps")); },
            pyb::arg("eps"), doc("stress($self, eps)", "Stress at strain `eps` (MPa, tension positive).").c_str())
        .def_property_readonly("f_p01k", [](const P& p) { return p.f_p01k; }, "Characteristic 0.1% proof stress f_p0,1k (MPa).")
        .def_property_readonly("f_pk", [](const P& p) { return p.f_pk; }, "Characteristic tensile strength f_pk (MPa).")
        .def_property_readonly("f_pd", [](const P& p) { return p.f_pd; }, "Design stress f_pd = f_p01k / gamma_p (MPa).")
        .def_property_readonly("e_p", [](const P& p) { return p.e_p; }, "Modulus E_p (MPa).")
        .def_property_readonly("eps_pd", [](const P& p) { return p.eps_pd; }, "Design elastic-limit strain f_pd / E_p.")
        .def_property_readonly("eps_ud", [](const P& p) { return p.eps_ud; }, "Design strain limit eps_ud.")
        .def_property_readonly("k", [](const P& p) { return p.k; }, "Ratio k = f_pk / f_p01k.")
        .def_property_readonly("sls_stress_limit", [](const P& p) { return optional_to_py(p.sls_stress_limit); },
                               "SLS tendon stress limit (MPa), or None.")
        .def_property_readonly("uls_perfect_stress", [](const P& p) { return optional_to_py(p.uls_perfect_stress); },
                               "Admissible ULS stress of the horizontal plateau (MPa), or None.");
    // Same closing step as for SteelMaterial: the protocols are added to the class looked up after
    // its registration.
    add_value_protocols<P>(m.attr("StrandMaterial"));
}

// Registers StructuralSteel. It has two static factories, a plain elastic-perfectly-plastic law
// and one with a hardening branch. It also has with_hardening, which returns a changed law, a
// stress query and read-only properties; eps_uk deliberately returns the same field as eps_u.
VARNOK_CLASS(StructuralSteel) {
    using T = StructuralSteel;
    pyb::class_<T>(m, "StructuralSteel", pyb::is_final(),
                   "An EN 1993 structural steel (grade-driven; elastic-perfectly-plastic).")
        .def_static(
            "eurocode",
            [](pyb::handle f_y, pyb::handle gamma_m0) {
                // f_y is converted in its own statement so that its error comes before gamma_m0's.
                // Inside one call expression, C++ leaves the order of argument evaluation
                // unspecified.
                const double fy = to_f64(f_y, "f_y");
                // Example: f_y 355 with the default gamma_m0 1.0 gives f_yd = 355 MPa and eps_yd =
                // 355 / 210000 = 0.00169.
                return unwrap(T::eurocode(fy, to_f64(gamma_m0, "gamma_m0")));
            },
            pyb::arg("f_y"), pyb::arg("gamma_m0") = 1.0,
            doc("eurocode(f_y, gamma_m0=1.0)",
                "Elastic-perfectly-plastic: E 210000, f_yd = f_y / gamma_m0, eps_u 0.05.")
                .c_str())
        .def_static(
            "charpente",
            [](pyb::handle f_y, pyb::handle f_u, pyb::handle gamma_m0) {
                // f_y and f_u are fixed in order by separate statements, and only gamma_m0 is
                // converted inside the call. Errors are therefore reported in the order f_y, f_u,
                // gamma_m0.
                const double fy = to_f64(f_y, "f_y");
                const double fu = to_f64(f_u, "f_u");
                // Example: f_y 355, f_u 510 and gamma_m0 1.0 give a branch from (0.00169, 355) up
                // to (15 * 355 / 210000 = 0.02536, 510).
                return unwrap(T::charpente(fy, fu, to_f64(gamma_m0, "gamma_m0")));
            },
            pyb::arg("f_y"), pyb::arg("f_u"), pyb::arg("gamma_m0") = 1.0,
            doc("charpente(f_y, f_u, gamma_m0=1.0)",
                "With a hardening branch from (eps_yd, f_yd) to (15 f_y / E, f_u / gamma_m0).")
                .c_str())
        .def(
            "with_hardening",
            [](const T& t, pyb::handle f_ud, pyb::handle eps_u) {
                // The same ordering device: f_ud is read and checked before eps_u.
                const double fu = to_f64(f_ud, "f_ud");
                // The receiver is bound as const, so the law with the new branch comes back as a
                // separate object from the one the method was called on.
                return unwrap(t.with_hardening(fu, to_f64(eps_u, "eps_u")));
            },
            pyb::arg("f_ud"), pyb::arg("eps_u"),
            doc("with_hardening($self, f_ud, eps_u)",
                "The law with a hardening branch from (eps_yd, f_yd) to (eps_u, f_ud).")
                .c_str())
        .def(
            "stress", [](const T& t, pyb::handle eps) { return t.stress(to_finite_f64(eps, "eps")); },
            pyb::arg("eps"), doc("stress($self, eps)", "Stress at strain `eps` (MPa, tension positive).").c_str())
        .def_property_readonly("f_y", [](const T& t) { return t.f_y; }, "Yield strength f_y (MPa).")
        .def_property_readonly("f_yd", [](const T& t) { return t.f_yd; }, "Design yield strength f_y / gamma_m0 (MPa).")
        .def_property_readonly("f_ud", [](const T& t) { return t.f_ud; },
                               "Design ultimate stress (MPa): f_yd for the perfectly plastic law, f_u / gamma_m0\n"
                               "for `charpente`.")
        .def_property_readonly("e", [](const T& t) { return t.e; }, "Modulus E = 210000 (MPa).")
        .def_property_readonly("eps_yd", [](const T& t) { return t.eps_yd; }, "Design yield strain f_yd / E.")
        .def_property_readonly("eps_u", [](const T& t) { return t.eps_u; }, "Usable ultimate strain eps_u.")
        .def_property_readonly("eps_uk", [](const T& t) { return t.eps_u; }, "Rupture strain: the same value as `eps_u`.")
        .def_property_readonly("hardening", [](const T& t) { return t.hardening; }, "True when a hardening branch is present.");
    // Closing step shared with the other two steel classes.
    add_value_protocols<T>(m.attr("StructuralSteel"));
}
