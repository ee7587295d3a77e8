/*
 * Builds the EN 1992-1-1 prestressing-steel law and evaluates its stress, tangent and inverse
 * strain. The factories set the primary fields (f_p01k, f_pk, gamma_p, E_p, k, law), and refresh
 * derives f_pd, eps_pd, the capped plateau, the inclined slope and the break-points from them. The
 * setters of k, E_p and the ULS stress rerun refresh through with_positive, and the checked paths
 * end in rising_top. stress, tangent and strain_at read the derived fields, so any direct change
 * to a primary field must be followed by refresh. Each law works on the strain's magnitude and
 * gives the sign back.
 */
#include "core/material/ec2_strand.hpp"

#include <cmath>

#include "core/format.hpp"

namespace varnok::material {

double strand_modulus(StrandType type) {
    // Anything that is not Strand, including an out-of-range value, gets the wire and bar modulus.
    return type == StrandType::Strand ? 195000.0 : 205000.0;
}

std::optional<StrandType> parse_strand_type(std::string_view w) {
    // An unknown word gives nullopt, which the caller reports through unknown_strand_type_message.
    if (w == "strand" || w == "toron") return StrandType::Strand;
    if (w == "wire" || w == "fil" || w == "bar" || w == "barre" || w == "wirebar" || w == "wire_bar")
        return StrandType::WireOrBar;
    return std::nullopt;
}

std::string unknown_strand_type_message(std::string_view lowered) {
    return "unknown strand type " + fmt::quoted(lowered);
}

std::optional<StrandLaw> parse_strand_law(std::string_view w) {
    if (w == "bilinear" || w == "horizontal" || w == "bilinear_horizontal")
        return StrandLaw::HorizontalTop;
    if (w == "inclined" || w == "bilinear_inclined") return StrandLaw::InclinedTop;
    if (w == "real" || w == "nonlinear" || w == "real_nonlinear") return StrandLaw::Nonlinear;
    return std::nullopt;
}

std::string unknown_strand_law_message(std::string_view lowered) {
    return "unknown strand law " + fmt::quoted(lowered);
}

StrandMaterial StrandMaterial::eurocode(double f_p01k, double f_pk, double gamma_p,
                                        StrandType type, StrandLaw law) {
    StrandMaterial s;
    s.f_p01k = f_p01k;
    s.f_pk = f_pk;
    s.gamma_p = gamma_p;
    s.e_p = strand_modulus(type);
    s.eps_ud = 0.02;
    // For example f_pk 1860 over f_p01k 1640 gives k ≈ 1.134; nothing stops f_p01k above f_pk from
    // giving k below 1 here.
    s.k = f_pk / f_p01k;
    s.law = law;
    s.refresh();
    return s;
}

namespace {

// The inclined top branch runs from (eps_pd, f_pd) up to (eps_ud, k f_pd); with k below
// 1 or eps_pd at or past eps_ud it would fall, and the odd law would fold it back up
// once it crossed zero.
Result<StrandMaterial> rising_top(StrandMaterial s) {
    // Written as a negation so that a NaN k is refused as well.
    if (!(s.k >= 1.0))
        return error::unsupported(fmt::format(
            "prestressing k = f_pk / f_p01k must be at least 1 (a lower one makes the inclined top branch fall), "
            "got {}",
            s.k));
    // Only the inclined law needs this. For example f_pd = 1640 / 1.15 ≈ 1426 gives eps_pd = 1426
    // / 195000 ≈ 0.00731, below 0.02.
    if (s.law == StrandLaw::InclinedTop && !(s.eps_pd < s.eps_ud))
        return error::unsupported(fmt::format(
            "prestressing inclined branch needs the elastic limit eps_pd = {} below eps_ud = {}", s.eps_pd, s.eps_ud));
    return s;
}

}  // namespace

Result<StrandMaterial> StrandMaterial::eurocode_checked(double f_p01k, double f_pk, double gamma_p,
                                                        StrandType type, StrandLaw law) {
    VARNOK_CHECK(require_positive("prestressing f_p01k", f_p01k));
    VARNOK_CHECK(require_positive("prestressing f_pk", f_pk));
    VARNOK_CHECK(require_positive("prestressing gamma_p", gamma_p));
    // Together with the positive checks this gives k >= 1, but rising_top still has to check
    // eps_pd against eps_ud.
    if (f_p01k > f_pk)
        return error::unsupported(
            fmt::format("prestressing f_p01k must not exceed f_pk ({}), got {}", f_pk, f_p01k));
    return rising_top(eurocode(f_p01k, f_pk, gamma_p, type, law));
}

void StrandMaterial::refresh() {
    f_pd = f_p01k / gamma_p;
    eps_pd = f_pd / e_p;
    // The ULS stress only lowers the plateau (fmin), for example 1300 against f_pd 1426 gives
    // sigma_cap 1300 and eps_cap ≈ 0.00667. Only the horizontal law reads the cap.
    sigma_cap = uls_perfect_stress ? std::fmin(*uls_perfect_stress, f_pd) : f_pd;
    eps_cap = sigma_cap / e_p;
    // With k 1.134 and f_pd 1426: (1617.1 - 1426) / (0.02 - 0.00731) ≈ 15060.
    slope = law == StrandLaw::InclinedTop ? (k * f_pd - f_pd) / (eps_ud - eps_pd) : 0.0;
    const double e1 = law == StrandLaw::HorizontalTop ? eps_cap : eps_pd;
    // Symmetric because the law is odd. e1 is the capped plateau strain for the horizontal law and
    // eps_pd for the other two.
    breaks = {-eps_ud, -e1, e1, eps_ud};
}

Result<StrandMaterial> StrandMaterial::with_k(double value) const {
    VARNOK_TRY(StrandMaterial s,
               with_positive(*this, "prestressing k", value, &StrandMaterial::k, &StrandMaterial::refresh));
    return rising_top(std::move(s));
}

Result<StrandMaterial> StrandMaterial::with_e_p(double value) const {
    VARNOK_TRY(StrandMaterial s,
               with_positive(*this, "prestressing E_p", value, &StrandMaterial::e_p, &StrandMaterial::refresh));
    return rising_top(std::move(s));
}

Result<StrandMaterial> StrandMaterial::with_uls_perfect_stress(double sigma) const {
    // No rising_top here: the cap enters only sigma_cap and eps_cap, and the slope still uses
    // f_pd.
    return with_positive(*this, "prestressing CONTRAINTE ELU PARFAIT", sigma,
                         &StrandMaterial::uls_perfect_stress, &StrandMaterial::refresh);
}

Result<StrandMaterial> StrandMaterial::with_sls_stress_limit(double limit) const {
    // No refresh: none of the derived fields reads this limit.
    return with_positive(*this, "prestressing SLS stress limit", limit,
                         &StrandMaterial::sls_stress_limit);
}

// Bisection on the increasing strain-of-stress function. lo is where the elastic part ends, and hi
// is far above any usable stress. With f_p01k 1640 and f_pk 1860, g(3720) ≈ 479, so any strain
// lies inside the bracket.
double StrandMaterial::nonlinear_root(double a) const {
    double lo = 0.9 * f_p01k;
    double hi = 2.0 * std::fmax(f_pk, f_p01k);
    // Stops after 200 halvings or once the bracket is narrower than 1e-9.
    for (int i = 0; i < 200 && !(hi - lo < 1e-9); ++i) {
        const double mid = 0.5 * (lo + hi);
        const double g = 100.0 * std::pow(mid / f_p01k - 0.9, 5.0) + mid / e_p;
        // g rises with mid, so a strain above g means the root lies higher.
        if (a > g) lo = mid;
        else hi = mid;
    }
    return 0.5 * (lo + hi);
}

double StrandMaterial::stress(double eps) const {
    // A NaN stays NaN: the horizontal top and the nonlinear root would read it as a
    // plateau stress.
    if (std::isnan(eps)) return eps;
    const double a = std::fabs(eps);
    double s = 0.0;
    switch (law) {
        case StrandLaw::HorizontalTop: s = a <= eps_cap ? e_p * a : sigma_cap; break;
        case StrandLaw::InclinedTop: return bilinear_stress(eps, e_p, eps_pd, f_pd, slope);
        case StrandLaw::Nonlinear:
            // The elastic limit of this law is 0.9 f_p01k / E_p, for example 0.9 × 1640 / 195000 ≈
            // 0.00757.
            s = a <= 0.9 * f_p01k / e_p ? e_p * a : nonlinear_root(a);
            break;
    }
    // Gives the magnitude the strain's sign, so a compressive strain gives the mirrored stress.
    return std::copysign(std::fabs(s), eps);
}

double StrandMaterial::tangent(double eps) const {
    const double a = std::fabs(eps);
    switch (law) {
        case StrandLaw::HorizontalTop: return a <= eps_cap ? e_p : 0.0;
        case StrandLaw::InclinedTop: return bilinear_tangent(eps, e_p, eps_pd, slope);
        case StrandLaw::Nonlinear: {
            if (a <= 0.9 * f_p01k / e_p) return e_p;
            const double s = nonlinear_root(a);
            // The inverse of dε/dσ = 1 / E_p + 500 (σ / f_p01k − 0.9)^4 / f_p01k, the derivative
            // of the law's strain of stress.
            return 1.0 / (1.0 / e_p + 500.0 * std::pow(s / f_p01k - 0.9, 4.0) / f_p01k);
        }
    }
    // Reached only by a law value outside the enumerators.
    return e_p;
}

double StrandMaterial::strain_at(double sigma) const {
    if (std::isnan(sigma)) return sigma;  // not the plateau strain
    const double m = std::fabs(sigma);
    double e = 0.0;
    switch (law) {
        // Past the cap the plateau has no single strain, so its start eps_cap is returned.
        case StrandLaw::HorizontalTop: e = m <= sigma_cap ? m / e_p : eps_cap; break;
        // The inclined branch solved for the strain.
        case StrandLaw::InclinedTop: e = m <= f_pd ? m / e_p : (m - f_pd) / slope + eps_pd; break;
        case StrandLaw::Nonlinear:
            e = m / e_p;
            // The nonlinear law is given as strain of stress, so no root is needed here.
            if (m > 0.9 * f_p01k) e += 100.0 * std::pow(m / f_p01k - 0.9, 5.0);
            break;
    }
    return std::copysign(e, sigma);
}

}  // namespace varnok::material
