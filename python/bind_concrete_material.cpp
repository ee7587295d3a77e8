// The concrete laws: ConcreteMaterial (the EN 1992 card) and PiecewiseCubic (a user law).
#include <pybind11/pybind11.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "convert.hpp"
#include "core/material/ec2_concrete.hpp"
#include "core/material/piecewise.hpp"
#include "docs.hpp"
#include "errors.hpp"
#include "record.hpp"
#include "registry.hpp"

namespace pyb = pybind11;
using namespace varnok::py;
using varnok::material::ConcreteLaw;
using varnok::material::ConcreteMaterial;
using varnok::material::Cubic;
using varnok::material::PiecewiseCubic;

namespace {

// Accepts only a real tuple of exactly four numbers. A list raises the not-instance error, and a
// 3-tuple raises ValueError "expected tuple of length 4, but got tuple of length 3". It is used by
// to_list to read each entry of `coeffs`.
Cubic to_cubic(pyb::handle obj, const char* name) {
    if (!PyTuple_Check(obj.ptr())) raise_not_instance(obj, "tuple", name);
    const Py_ssize_t n = PyTuple_GET_SIZE(obj.ptr());
    if (n != 4)
        raise_with_note(PyExc_ValueError,
                        "expected tuple of length 4, but got tuple of length " + std::to_string(n), name);
    Cubic c;
    // Unchecked item access is fine here because the type and length were verified just above.
    // Each coefficient goes through to_f64, so a non-number fails under the same argument name.
    for (Py_ssize_t i = 0; i < 4; ++i) c[static_cast<std::size_t>(i)] = to_f64(PyTuple_GET_ITEM(obj.ptr(), i), name);
    return c;
}

// An omitted age (None, or Ellipsis) is an infinite one.
double to_age(pyb::handle obj, const char* name) {
    // Used for the `t` of the creep-ponderation methods, whose default is None. `aged_modulus` and
    // `with_aged_modulus` read `t` with to_f64 instead, so there None is not accepted.
    if (obj.is_none() || obj.ptr() == Py_Ellipsis) return std::numeric_limits<double>::infinity();
    return to_f64(obj, name);
}

// Class docstring for ConcreteMaterial.
constexpr const char* kConcreteDoc = "An EN 1992 concrete material (grade-driven).";

// Class docstring for PiecewiseCubic. It is combined with the constructor signature by doc() at
// registration.
constexpr const char* kCubicDoc =
    "A piecewise-cubic stress-strain law for measured curves.\n\n"
    "On each strain interval [breaks[k], breaks[k+1]] the stress is\n"
    "sigma = a0 + a1 eps + a2 eps^2 + a3 eps^3 with `coeffs[k]` = (a0, a1, a2, a3);\n"
    "strains outside the break-points use the end cubics. Evaluate it with `stress` and\n"
    "`tangent`; `ConcreteMaterial.specifique` turns it into a concrete card.";

using ConcreteMaterialClass = pyb::class_<ConcreteMaterial>;

// The cards of a grade or of a user law, and the age factor of Eq. 3.2.
void bind_cards(ConcreteMaterialClass& cls) {
    using C = ConcreteMaterial;
    // Static constructors that return new cards, plus the age factor, which needs no card.
    cls
        .def_static(
            "eurocode",
            [](pyb::handle f_ck, pyb::handle gamma_c, pyb::handle alpha_cc, pyb::handle law) {
                // The three numbers are converted first, so a numeric error is reported before an
                // unknown law word.
                const double fck = to_f64(f_ck, "f_ck");
                const double gc = to_f64(gamma_c, "gamma_c");
                const double acc = to_f64(alpha_cc, "alpha_cc");
                // The law word is lower-cased before parsing, so "Block" and "block" select the
                // same law. An unknown word yields an empty tag and raises the message built from
                // that word.
                const std::string word = to_lower_word(law, "law");
                const auto tag = varnok::material::parse_concrete_law(word);
                if (!tag) raise_bare(varnok::material::unknown_concrete_law_message(word));
                // eurocode_checked validates the numeric inputs, and unwrap raises its error as a
                // Python exception.
                return unwrap(C::eurocode_checked(fck, gc, acc, *tag));
            },
            pyb::arg("f_ck"), pyb::arg("gamma_c") = 1.5, pyb::arg("alpha_cc") = 1.0,
            pyb::arg("law") = "parabola",
            doc("eurocode(f_ck, gamma_c=1.5, alpha_cc=1.0, law=\"parabola\")",
                "The EN 1992-1-1 Table 3.1 card of grade `f_ck` (MPa), f_cd = alpha_cc f_ck / gamma_c.\n\n"
                "`law`: 'parabola' (also 'ultimate', 'parabola_rectangle'), 'block'\n"
                "('rectangular_block'), 'sargin', 'bilinear' ('elasto_plastic'), 'service'\n"
                "('service_linear', E_cm eps) or 'cracked' ('service_no_tension').")
                .c_str())
        .def_static(
            "specifique",
            [](pyb::handle law) {
                // Accepts any PiecewiseCubic instance, including a Python subclass, because that
                // class is registered without is_final.
                return unwrap(C::specifique(to_instance<PiecewiseCubic>(law, "law", "PiecewiseCubic")));
            },
            pyb::arg("law"),
            doc("specifique(law)",
                "A card following the user `PiecewiseCubic` law, tension included: E_cm is its\n"
                "slope at zero strain on the compressed side, f_cd its largest stress magnitude (at\n"
                "least 1), and every strain limit -eps_min.")
                .c_str())
        .def_static(
            "beta_cc",
            [](pyb::handle s, pyb::handle t) {
                // Forwards to the free function; no card is involved.
                return varnok::material::beta_cc(to_f64(s, "s"), to_f64(t, "t"));
            },
            pyb::arg("s"), pyb::arg("t"),
            doc("beta_cc(s, t)",
                "EN 1992-1-1 Eq. 3.2: exp(s (1 - sqrt(28 / t))) for cement coefficient `s` and\n"
                "age `t` in days (taken as at least 0.5).")
                .c_str());
}

// The law read at a strain, and the moduli of the card.
void bind_law_and_moduli(ConcreteMaterialClass& cls) {
    using C = ConcreteMaterial;
    // Strains for `stress` and `tangent` go through to_finite_f64, so NaN or infinite strains are
    // refused before the law is evaluated.
    cls
        .def(
            "stress", [](const C& c, pyb::handle eps) { return c.stress(to_finite_f64(eps, "eps")); },
            pyb::arg("eps"),
            doc("stress($self, eps)", "Stress at strain `eps` (MPa, compression negative).").c_str())
        .def(
            "tangent", [](const C& c, pyb::handle eps) { return c.tangent(to_finite_f64(eps, "eps")); },
            pyb::arg("eps"),
            doc("tangent($self, eps)", "Tangent modulus dsigma/deps at strain `eps` (MPa).").c_str())
        .def("e_cm_28",
             [](const C& c) {
                 // require_grade is checked before the modulus is read. The method name is passed
                 // so that the error names the call that needs a grade.
                 unwrap(c.require_grade("e_cm_28"));
                 return c.e_cm_28();
             },
             doc("e_cm_28($self)", "E_cm = 22000 (f_cm / 10)^0.3 of the grade (Table 3.1), whatever the current modulus.")
                 .c_str())
        .def(
            "aged_modulus",
            [](const C& c, pyb::handle s, pyb::handle t) {
                // Both arguments are converted before the grade check, so a bad `s` or `t` is
                // reported even on a card without a grade.
                const double sc = to_f64(s, "s");
                const double age = to_f64(t, "t");
                unwrap(c.require_grade("aged_modulus"));
                return c.aged_modulus(sc, age);
            },
            pyb::arg("s"), pyb::arg("t"),
            doc("aged_modulus($self, s, t)", "EN 1992-1-1 Eq. 3.5: beta_cc(s, t)^0.3 E_cm(28 days) (MPa).").c_str())
        .def(
            "modular_ratio",
            [](const C& c, pyb::handle e_ref) { return c.modular_ratio(to_f64(e_ref, "e_ref")); },
            pyb::arg("e_ref") = 200000.0,
            doc("modular_ratio($self, e_ref=200000.0)", "e_ref / E_cm with the current modulus.").c_str())
        .def(
            "creep_ponderation_modulus",
            [](const C& c, pyb::handle phi, pyb::handle pond, pyb::handle s, pyb::handle t) {
                // All four inputs are converted before the grade check. `t` goes through to_age,
                // so None or Ellipsis means infinite age.
                const double p = to_f64(phi, "phi");
                const double w = to_f64(pond, "pond");
                const double sc = to_f64(s, "s");
                const double age = to_age(t, "t");
                unwrap(c.require_grade("creep_ponderation_modulus"));
                return c.creep_ponderation_modulus(p, w, sc, age);
            },
            pyb::arg("phi"), pyb::arg("pond") = 0.25, pyb::arg("s") = 0.25,
            pyb::arg("t") = pyb::none(),
            doc("creep_ponderation_modulus($self, phi, pond=0.25, s=0.25, t=None)",
                "pond Et + (1 - pond) Ed (MPa), with Et the aged modulus at age `t` days (None: infinite\n"
                "age) and Ed = 1 / (1/Et + phi / (1.05 E_cm(28))) the deferred modulus.")
                .c_str());
}

// New cards from this one: crept, confined, aged, or with a term replaced.
void bind_variants(ConcreteMaterialClass& cls) {
    using C = ConcreteMaterial;
    // Each variant is built from a const card and returned as a new card through unwrap. The card
    // it is called on is left as it was.
    cls
        .def(
            "with_creep",
            [](const C& c, pyb::handle phi) { return unwrap(c.with_creep(to_f64(phi, "phi"))); },
            pyb::arg("phi"),
            doc("with_creep($self, phi)", "A linear service card of modulus E_cm / (1 + phi).").c_str())
        .def(
            "with_confinement",
            [](const C& c, pyb::handle sigma2) {
                return unwrap(c.with_confinement(to_f64(sigma2, "sigma2")));
            },
            pyb::arg("sigma2"),
            doc("with_confinement($self, sigma2)",
                "The card confined by the lateral stress `sigma2` (EN 1992-1-1 3.1.9): f_cd,\n"
                "eps_c2 and eps_cu2 raised, the law unchanged.")
                .c_str())
        .def(
            "with_pic_strain",
            [](const C& c, pyb::handle v) { return unwrap(c.with_pic_strain(to_f64(v, "eps_c2"))); },
            pyb::arg("eps_c2"),
            doc("with_pic_strain($self, eps_c2)", "The card with the peak strain eps_c2 replaced.").c_str())
        .def(
            "with_rupture_strain",
            [](const C& c, pyb::handle v) { return unwrap(c.with_rupture_strain(to_f64(v, "eps_cu2"))); },
            pyb::arg("eps_cu2"),
            doc("with_rupture_strain($self, eps_cu2)", "The card with the ultimate strain eps_cu2 replaced.").c_str())
        .def(
            "with_law_degree",
            [](const C& c, pyb::handle v) { return unwrap(c.with_law_degree(to_f64(v, "n"))); },
            pyb::arg("n"),
            doc("with_law_degree($self, n)", "The card with the parabola exponent n replaced.").c_str())
        .def(
            "with_els_stress_coeffs",
            [](const C& c, pyb::handle characteristic, pyb::handle quasi_permanent) {
                // None becomes an empty optional. Both values are always passed, so leaving either
                // argument out clears that coefficient rather than keeping it.
                auto ch = to_optional_f64(characteristic, "characteristic");
                auto qp = to_optional_f64(quasi_permanent, "quasi_permanent");
                return unwrap(c.with_els_stress_coeffs(ch, qp));
            },
            pyb::arg("characteristic") = pyb::none(), pyb::arg("quasi_permanent") = pyb::none(),
            doc("with_els_stress_coeffs($self, characteristic=None, quasi_permanent=None)",
                "The card with both SLS compression coefficients replaced (None clears one).")
                .c_str())
        .def(
            "with_modular_ratio",
            [](const C& c, pyb::handle n) { return unwrap(c.with_modular_ratio(to_f64(n, "n"))); },
            pyb::arg("n"),
            doc("with_modular_ratio($self, n)", "A linear service card of modulus 200000 / n.").c_str())
        .def(
            "with_aged_modulus",
            [](const C& c, pyb::handle s, pyb::handle t) {
                // `s` is converted in its own statement before `t`, so a bad `s` is the error
                // reported when both are bad.
                const double sc = to_f64(s, "s");
                return unwrap(c.with_aged_modulus(sc, to_f64(t, "t")));
            },
            pyb::arg("s"), pyb::arg("t"),
            doc("with_aged_modulus($self, s, t)", "A linear service card of modulus `aged_modulus(s, t)`.").c_str())
        .def(
            "with_aged_strength",
            [](const C& c, pyb::handle s, pyb::handle t) {
                // `s` is converted in its own statement before `t`, so a bad `s` is the error
                // reported when both are bad.
                const double sc = to_f64(s, "s");
                return unwrap(c.with_aged_strength(sc, to_f64(t, "t")));
            },
            pyb::arg("s"), pyb::arg("t"),
            doc("with_aged_strength($self, s, t)",
                "The card of the strength at age `t` days (EN 1992-1-1 3.1.2(5)):\n"
                "f_ck(t) = beta_cc(s, t) f_cm - 8 before 28 days, f_ck from then on; same\n"
                "factors and law, other overrides dropped. A `specifique` card is returned as is.")
                .c_str())
        .def(
            "with_creep_ponderation",
            [](const C& c, pyb::handle phi, pyb::handle pond, pyb::handle s, pyb::handle t) {
                // phi, pond and s are converted in that order. `t` is read last through to_age,
                // which turns None into infinite age.
                const double p = to_f64(phi, "phi");
                const double w = to_f64(pond, "pond");
                const double sc = to_f64(s, "s");
                return unwrap(c.with_creep_ponderation(p, w, sc, to_age(t, "t")));
            },
            pyb::arg("phi"), pyb::arg("pond") = 0.25, pyb::arg("s") = 0.25,
            pyb::arg("t") = pyb::none(),
            doc("with_creep_ponderation($self, phi, pond=0.25, s=0.25, t=None)",
                "A linear service card of modulus `creep_ponderation_modulus(phi, pond, s, t)`.")
                .c_str());
}

// The card's values, read only.
void bind_fields(ConcreteMaterialClass& cls) {
    using C = ConcreteMaterial;
    // Plain read-only views of the card's stored values. Only the two SLS coefficients are
    // optional, and they come back as None when unset.
    cls
        .def_property_readonly("f_ck", [](const C& c) { return c.f_ck; }, "Characteristic cylinder strength f_ck (MPa).")
        .def_property_readonly("f_cd", [](const C& c) { return c.f_cd; }, "Design strength f_cd = alpha_cc f_ck / gamma_c (MPa).")
        .def_property_readonly("f_cm", [](const C& c) { return c.f_cm; }, "Mean strength f_cm = f_ck + 8 (MPa).")
        .def_property_readonly("f_ctm", [](const C& c) { return c.f_ctm; }, "Mean tensile strength f_ctm (MPa).")
        .def_property_readonly("e_cm", [](const C& c) { return c.e_cm; }, "Current modulus E_cm (MPa), used by the linear laws.")
        .def_property_readonly("eps_c2", [](const C& c) { return c.eps_c2; }, "Parabola-rectangle peak strain eps_c2.")
        .def_property_readonly("eps_cu2", [](const C& c) { return c.eps_cu2; }, "Parabola-rectangle ultimate strain eps_cu2.")
        .def_property_readonly("n", [](const C& c) { return c.n; },
                               "The parabola-rectangle law degree: the exponent n of EN 1992 Eq. 3.17.")
        .def_property_readonly(
            "sls_char_coeff", [](const C& c) { return optional_to_py(c.sls_char_coeff); },
            "The characteristic-combination SLS compression coefficient override; None defers to\n"
            "`k_sls_char` (0.6). It also governs the frequent combination.")
        .def_property_readonly("sls_qp_coeff", [](const C& c) { return optional_to_py(c.sls_qp_coeff); },
                               "The quasi-permanent SLS compression coefficient override; None defers to `k_sls_qp` (0.45).")
        .def_property_readonly("eps_c1", [](const C& c) { return c.eps_c1; }, "Sargin-law peak strain eps_c1.")
        .def_property_readonly("eps_cu1", [](const C& c) { return c.eps_cu1; }, "Sargin-law ultimate strain eps_cu1.")
        .def_property_readonly("e_cd", [](const C& c) { return c.e_cd; }, "Design modulus E_cd = E_cm / 1.2 (MPa).")
        .def_property_readonly("k_sargin", [](const C& c) { return c.k_sargin; },
                               "Sargin shape factor k = 1.05 E_cd eps_c1 / f_cd (EN 1992 Eq. 3.14).")
        .def_property_readonly("eps_c3", [](const C& c) { return c.eps_c3; }, "Bilinear-law yield strain eps_c3.")
        .def_property_readonly("eps_cu3", [](const C& c) { return c.eps_cu3; }, "Bilinear-law ultimate strain eps_cu3.");
}

}  // namespace

// Every bind_ helper adds members to the same class object, and the value protocols are attached
// last, once the class is registered on the module.
VARNOK_CLASS(ConcreteMaterial) {
    ConcreteMaterialClass cls(m, "ConcreteMaterial", pyb::is_final(), kConcreteDoc);
    bind_cards(cls);
    bind_law_and_moduli(cls);
    bind_variants(cls);
    bind_fields(cls);
    add_value_protocols<ConcreteMaterial>(m.attr("ConcreteMaterial"));
}

VARNOK_CLASS(PiecewiseCubic) {
    // Open to subclasses: a user law may carry its own methods and still be a law.
    pyb::class_<PiecewiseCubic>(m, "PiecewiseCubic",
                                doc("PiecewiseCubic(breaks, coeffs, eps_min, eps_max)", kCubicDoc).c_str())
        .def(pyb::init([](pyb::handle breaks, pyb::handle coeffs, pyb::handle eps_min,
                          pyb::handle eps_max) {
                 // Breaks, coefficient tuples and the two limits are converted in that order.
                 // PiecewiseCubic::make checks that they fit together, and unwrap raises any error
                 // as a Python exception.
                 auto b = to_f64_list(breaks, "breaks");
                 auto c = to_list(coeffs, "coeffs", to_cubic);
                 const double lo = to_f64(eps_min, "eps_min");
                 const double hi = to_f64(eps_max, "eps_max");
                 return unwrap(PiecewiseCubic::make(std::move(b), std::move(c), lo, hi));
             }),
             pyb::arg("breaks"), pyb::arg("coeffs"), pyb::arg("eps_min"), pyb::arg("eps_max"))
        .def(
            "stress", [](const PiecewiseCubic& p, pyb::handle eps) { return p.value(to_finite_f64(eps, "eps")); },
            pyb::arg("eps"),
            doc("stress($self, eps)", "Stress at strain `eps` (MPa, tension positive).").c_str())
        .def(
            "tangent",
            [](const PiecewiseCubic& p, pyb::handle eps) { return p.derivative(to_finite_f64(eps, "eps")); },
            pyb::arg("eps"),
            doc("tangent($self, eps)", "Tangent modulus dsigma/deps at strain `eps` (MPa).").c_str())
        .def(
            "ultimate_strain",
            [](const PiecewiseCubic& p) { return pyb::make_tuple(-p.eps_min, p.eps_max); },
            doc("ultimate_strain($self)",
                "Usable strain limits `(compressive, tensile)` as positive magnitudes.")
                .c_str());
}
