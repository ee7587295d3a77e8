/*
 * Builds EN 1992-1-1 reinforcing-steel cards and evaluates the bar law. eurocode fills the card
 * from the ductility class, and refresh derives f_yd, eps_yd, the hardening slope and the breaks,
 * so any change to e_s, k, f_yk, gamma_s, eps_uk or hardening needs refresh afterwards. The with_
 * methods copy the card, and those that change the law pass the copy through rising_top so that an
 * inclined top branch cannot fall. The service and design options are only stored and never enter
 * stress or tangent.
 */
#include "core/material/ec2_steel.hpp"

#include <cmath>

#include "core/format.hpp"

namespace varnok::material {

// Returns the Table C.1 pair (eps_uk, k) for each class; an enum value outside the three classes
// gets class B's pair.
DuctilityValues ductility_values(Ductility d) {
    switch (d) {
        case Ductility::A: return {0.025, 1.05};
        case Ductility::B: return {0.05, 1.08};
        case Ductility::C: return {0.075, 1.15};
    }
    return {0.05, 1.08};
}

// Only the exact upper-case letters match; anything else gives nullopt.
std::optional<Ductility> parse_ductility(std::string_view w) {
    if (w == "A") return Ductility::A;
    if (w == "B") return Ductility::B;
    if (w == "C") return Ductility::C;
    return std::nullopt;
}

std::string unknown_ductility_message(std::string_view upper) {
    return "unknown ductility class " + fmt::quoted(upper);
}

SteelMaterial SteelMaterial::eurocode(double f_yk, double gamma_s, Ductility ductility,
                                      bool hardening) {
    const DuctilityValues dv = ductility_values(ductility);
    SteelMaterial s;
    s.f_yk = f_yk;
    s.gamma_s = gamma_s;
    s.e_s = 200000.0;
    s.eps_uk = dv.eps_uk;
    s.k = dv.k;
    // The design limit is 90 % of eps_uk, so class B gives eps_uk 0.05 and eps_ud 0.045.
    s.eps_ud = 0.9 * dv.eps_uk;
    s.hardening = hardening;
    // refresh must run after the raw fields are set, so that f_yd, eps_yd, slope and the breaks
    // exist before the card is used.
    s.refresh();
    return s;
}

namespace {

// The inclined top branch runs from (eps_yd, f_yd) up to (eps_uk, k f_yd); with k below
// 1 or a yield strain at or past eps_uk it would fall, and the odd law would fold it
// back up once it crossed zero.
Result<SteelMaterial> rising_top(SteelMaterial s) {
    // The test is written as a negation so that a NaN k is refused too.
    if (!(s.k >= 1.0))
        return error::unsupported(fmt::format(
            "reinforcement k = (f_t/f_y)_k must be at least 1 (a lower tensile strength makes the top branch fall), "
            "got {}",
            s.k));
    // Only a hardening card needs eps_yd below eps_uk, because the slope divides by their
    // difference; without hardening the slope is 0 whatever they are.
    if (s.hardening && !(s.eps_yd < s.eps_uk))
        return error::unsupported(fmt::format(
            "reinforcement hardening branch needs the yield strain eps_yd = {} below eps_uk = {}", s.eps_yd, s.eps_uk));
    return s;
}

}  // namespace

Result<SteelMaterial> SteelMaterial::eurocode_checked(double f_yk, double gamma_s,
                                                      Ductility ductility, bool hardening) {
    VARNOK_CHECK(require_positive("reinforcement f_yk", f_yk));
    VARNOK_CHECK(require_positive("reinforcement gamma_s", gamma_s));
    // The table's k values all pass. The yield-strain test can still fail: f_yk 5750 with gamma_s
    // 1.15 on class A gives eps_yd 0.025, which is not below eps_uk 0.025.
    return rising_top(eurocode(f_yk, gamma_s, ductility, hardening));
}

void SteelMaterial::refresh() {
    f_yd = f_yk / gamma_s;
    eps_yd = f_yd / e_s;
    // EN 1992-1-1 Fig. 3.8, branch A: from (eps_yd, f_yd) to (eps_uk, k f_yd).
    slope = hardening ? (k * f_yd - f_yd) / (eps_uk - eps_yd) : 0.0;
    // The breaks are rebuilt from the stored eps_ud, which refresh never changes, so an explicit
    // eps_ud survives later refreshes.
    breaks = {-eps_ud, -eps_yd, eps_yd, eps_ud};
}

Result<SteelMaterial> SteelMaterial::with_e_s(double value) const {
    VARNOK_TRY(SteelMaterial s, with_positive(*this, "reinforcement E_s", value, &SteelMaterial::e_s,
                                              &SteelMaterial::refresh));
    // A new modulus moves eps_yd and the slope, so the rising-branch rules are checked again after
    // the refresh.
    return rising_top(std::move(s));
}

Result<SteelMaterial> SteelMaterial::with_k(double value) const {
    VARNOK_TRY(SteelMaterial s,
               with_positive(*this, "reinforcement k", value, &SteelMaterial::k, &SteelMaterial::refresh));
    return rising_top(std::move(s));
}

Result<SteelMaterial> SteelMaterial::with_eps_ud(double value) const {
    // eps_ud enters only the breaks, so no rising_top check follows, and it is not compared with
    // eps_yd or eps_uk.
    VARNOK_CHECK(require_positive("reinforcement eps_ud", value));
    SteelMaterial s = *this;
    s.eps_ud = value;
    s.eps_ud_explicit = true;
    s.refresh();
    return s;
}

Result<SteelMaterial> SteelMaterial::with_sls_stress_limit(double limit) const {
    // These options take no refresh, because they do not enter the law.
    return with_positive(*this, "reinforcement SLS stress limit", limit,
                         &SteelMaterial::sls_stress_limit);
}

Result<SteelMaterial> SteelMaterial::with_section_pieu(double factor) const {
    return with_positive(*this, "reinforcement pile factor", factor, &SteelMaterial::section_pieu);
}

Result<SteelMaterial> SteelMaterial::with_fatigue_simplifie(double cap) const {
    return with_positive(*this, "reinforcement fatigue stress cap", cap,
                         &SteelMaterial::fatigue_simplifie);
}

Result<SteelMaterial> SteelMaterial::with_els_traction_coeffs(
    std::optional<double> characteristic, std::optional<double> frequent,
    std::optional<double> quasi_permanent) const {
    // Each name is paired with its value, so the loop reports the first invalid leg in this order.
    const std::pair<const char*, const std::optional<double>*> legs[] = {
        {"characteristic", &characteristic},
        {"frequent", &frequent},
        {"quasi_permanent", &quasi_permanent},
    };
    for (const auto& [name, leg] : legs)
        if (*leg && !finite_positive(**leg))
            return error::unsupported(fmt::format(
                "reinforcement ELS {} traction coefficient must be a finite positive value, got {}",
                name, **leg));
    // An absent coefficient clears any value the card held before.
    SteelMaterial s = *this;
    s.els_char_coeff = characteristic;
    s.els_freq_coeff = frequent;
    s.els_qp_coeff = quasi_permanent;
    return s;
}

Result<SteelMaterial> SteelMaterial::with_fissure_max(std::optional<double> frequent,
                                                      std::optional<double> quasi_permanent) const {
    // Each limit is checked only when present. Even with both absent, the card still gets an
    // engaged FissureMax that holds two empty limits.
    if (frequent) VARNOK_CHECK(require_positive("reinforcement frequent crack-width limit", *frequent));
    if (quasi_permanent)
        VARNOK_CHECK(require_positive("reinforcement quasi_permanent crack-width limit",
                                      *quasi_permanent));
    SteelMaterial s = *this;
    s.fissure_max = FissureMax{frequent, quasi_permanent};
    return s;
}

// The exposure class is stored without any check.
SteelMaterial SteelMaterial::with_exposure(ExposureClass c) const {
    SteelMaterial s = *this;
    s.exposure = c;
    return s;
}

double SteelMaterial::stress(double eps, bool confined) const {
    // An unconfined bar gives zero stress and zero stiffness for any shortening; at zero strain
    // both paths give zero stress.
    if (!confined && eps < 0.0) return 0.0;
    // Example for the B500 hardening card: eps 0.001 gives 200 MPa, eps 0.01 gives 434.8 + 727 *
    // 0.00783 = about 440.5 MPa, and a confined eps -0.01 gives the negative of that.
    return bilinear_stress(eps, e_s, eps_yd, f_yd, slope);
}

double SteelMaterial::tangent(double eps, bool confined) const {
    if (!confined && eps < 0.0) return 0.0;
    return bilinear_tangent(eps, e_s, eps_yd, slope);
}

}  // namespace varnok::material
