/*
 * Builds EN 1992-1-1 concrete cards and evaluates their stress-strain laws. eurocode derives the
 * grade values from f_ck, and eurocode_checked and specifique validate their input before
 * building. Each with_ method copies the card, changes the copy and returns it or an Unsupported
 * error, so the original card is never altered. Whenever the law or a strain limit changes,
 * refresh_breaks must run afterwards so that breaks matches the branches that stress and tangent
 * switch on.
 */
#include "core/material/ec2_concrete.hpp"

#include <algorithm>
#include <cmath>

#include "core/format.hpp"

namespace varnok::material {

// Several spellings map to each law. Specifique has no word here, so only specifique() sets it;
// any other word, including one that is not lower-cased, gives nullopt.
std::optional<ConcreteLaw> parse_concrete_law(std::string_view w) {
    using L = ConcreteLaw;
    if (w == "parabola" || w == "ultimate" || w == "parabola_rectangle") return L::Parabola;
    if (w == "block" || w == "rectangular_block") return L::Block;
    if (w == "sargin") return L::Sargin;
    if (w == "bilinear" || w == "elasto_plastic") return L::Bilinear;
    if (w == "service" || w == "service_linear") return L::Linear;
    if (w == "cracked" || w == "service_no_tension") return L::LinearNoTension;
    return std::nullopt;
}

std::string unknown_concrete_law_message(std::string_view lowered) {
    return "unknown concrete law " + fmt::quoted(lowered);
}

double beta_cc(double s, double t) {
    const double tc = t >= 0.5 ? t : 0.5;  // NaN ages count as half a day too
    // Example: s 0.25 and t 7 give sqrt(4) = 2 and exp(-0.25) = 0.7788; t 28 gives exactly 1, and
    // older ages give more than 1 when s is positive.
    return std::exp(s * (1.0 - std::sqrt(28.0 / tc)));
}

ConcreteMaterial ConcreteMaterial::eurocode(double f_ck, double gamma_c, double alpha_cc) {
    ConcreteMaterial c;
    c.f_ck = f_ck;
    c.gamma_c = gamma_c;
    c.alpha_cc = alpha_cc;
    // Worked for C30/37 with gamma_c 1.5 and alpha_cc 1: f_cm 38, f_cd 20, e_cm = 22000 * 3.8^0.3
    // = about 32840, and e_cd about 27370.
    c.f_cm = f_ck + 8.0;
    c.f_cd = alpha_cc * f_ck / gamma_c;
    c.e_cm = c.e_cm_28();
    c.e_cd = c.e_cm / 1.2;
    // For C30, 0.7 * 38^0.31 = 2.16 lies below the 2.8 cap, so eps_c1 is 0.00216; k_sargin is then
    // 1.05 * 27370 * 0.00216 / 20 = about 3.1.
    c.eps_c1 = std::min(0.7 * std::pow(c.f_cm, 0.31), 2.8) / 1000.0;
    // The Sargin shape factor is taken on design values (E_cd, f_cd).
    c.k_sargin = 1.05 * c.e_cd * c.eps_c1 / c.f_cd;
    // The grade splits at 50 MPa. Up to it the fixed Table 3.1 constants hold; above it the
    // strains, exponent and block factors are computed, with q = ((90 - f_ck) / 100)^4 falling to
    // zero at C90.
    if (f_ck <= 50.0) {
        c.f_ctm = 0.3 * std::pow(f_ck, 2.0 / 3.0);
        c.eps_c2 = 0.002;
        c.eps_cu2 = 0.0035;
        c.n = 2.0;
        c.lambda = 0.8;
        c.eta = 1.0;
        c.eps_cu1 = 0.0035;
        c.eps_c3 = 0.00175;
        c.eps_cu3 = 0.0035;
    } else {
        // Example f_ck 70: q = 0.2^4 = 0.0016, so eps_cu2 is 2.656 permille, n is 1.437, lambda is
        // 0.75 and eta is 0.9.
        const double q = std::pow((90.0 - f_ck) / 100.0, 4.0);
        c.f_ctm = 2.12 * std::log(1.0 + c.f_cm / 10.0);
        c.eps_c2 = (2.0 + 0.085 * std::pow(f_ck - 50.0, 0.53)) / 1000.0;
        c.eps_cu2 = (2.6 + 35.0 * q) / 1000.0;
        // Near C90/105 the formula puts the peak a hair past crushing (2.6005 against
        // 2.6 permille, both 2.6 in Table 3.1); the peak cannot lie beyond it.
        c.eps_c2 = std::min(c.eps_c2, c.eps_cu2);
        c.n = 1.4 + 23.4 * q;
        c.lambda = 0.8 - (f_ck - 50.0) / 400.0;
        c.eta = 1.0 - (f_ck - 50.0) / 200.0;
        c.eps_cu1 = (2.8 + 27.0 * q) / 1000.0;
        c.eps_c3 = (1.75 + 0.55 * (f_ck - 50.0) / 40.0) / 1000.0;
        c.eps_cu3 = (2.6 + 35.0 * q) / 1000.0;
    }
    // eurocode always leaves the parabola law in place. A caller that wants another law sets it
    // and refreshes the breaks again, as eurocode_checked does.
    c.law = ConcreteLaw::Parabola;
    c.refresh_breaks();
    return c;
}

Result<ConcreteMaterial> ConcreteMaterial::eurocode_checked(double f_ck, double gamma_c,
                                                            double alpha_cc, ConcreteLaw law) {
    // require_positive also rejects NaN and infinities, so only a finite f_ck reaches the grade
    // cap below.
    VARNOK_CHECK(require_positive("concrete f_ck", f_ck));
    // The strain limits of EN 1992-1-1 Table 3.1 run to C90/105; beyond it they turn
    // meaningless (eps_cu2 of 5.4 % at f_ck 200).
    if (f_ck > kMaxGradeFck)
        return error::unsupported(fmt::format(
            "concrete f_ck must lie in (0, {}] MPa (EN 1992-1-1 Table 3.1 ends at C90/105), got {}", kMaxGradeFck,
            f_ck));
    VARNOK_CHECK(require_positive("concrete gamma_c", gamma_c));
    VARNOK_CHECK(require_positive("concrete alpha_cc", alpha_cc));
    ConcreteMaterial c = eurocode(f_ck, gamma_c, alpha_cc);
    // The law is switched after the card is built, so refresh_breaks must run again for breaks to
    // follow it.
    c.law = law;
    c.refresh_breaks();
    return c;
}

Result<ConcreteMaterial> ConcreteMaterial::specifique(PiecewiseCubic cubic) {
    // The test is written as a negation so that a NaN eps_min is refused too; an infinite one
    // fails the isfinite test.
    if (!(cubic.eps_min < 0.0) || !std::isfinite(cubic.eps_min))
        return error::unsupported(fmt::format(
            "a concrete user law needs a finite negative eps_min (its crushing strain), got {}", cubic.eps_min));
    ConcreteMaterial c;
    // The modulus is the law's slope at zero from the compressed side: a break-point at
    // zero starts the tension set there, and a law without tension stiffness (the usual
    // measured curve) would otherwise give the card E_cm 0, which no elastic analysis
    // can carry. Only a law without compressive stiffness at zero falls back to that set.
    std::size_t k = cubic.interval(0.0);
    // The step back happens only when the interval found starts exactly at zero, and it picks the
    // cubic to the left of zero. That cubic's linear coefficient then serves as the slope at zero,
    // because the stationary-point search below also reads the coefficients in absolute strain.
    if (k > 0 && cubic.breaks[k] == 0.0) --k;
    const double compressive = cubic.coeffs[k][1];
    // A zero, negative or NaN compressive slope falls back to derivative(0.0).
    const double e0 = compressive > 0.0 ? compressive : cubic.derivative(0.0);
    // Starting at 1 keeps f_cd at no less than 1 even when every sample is smaller than 1 or NaN.
    double peak = 1.0;
    auto sample = [&](double eps) {
        const double s = std::fabs(cubic.value(eps));
        if (s > peak) peak = s;  // NaN samples never win
    };
    // The two ends, zero strain and every interior break are sampled first, then the stationary
    // points; peak becomes the largest magnitude among all of them.
    sample(cubic.eps_min);
    sample(cubic.eps_max);
    sample(0.0);
    for (double b : cubic.interior) sample(b);
    // A measured curve often peaks inside one cubic: its stationary points within the
    // usable strains count too (slope c1 + 2 c2 e + 3 c3 e^2 = 0 on that cubic's strains).
    for (std::size_t j = 0; j < cubic.coeffs.size(); ++j) {
        // Each cubic's usable strains are its own interval clipped to [eps_min, eps_max], and the
        // first and last cubics reach out to those limits. The at lambda skips roots outside these
        // strains.
        const double lo = j == 0 ? cubic.eps_min : std::max(cubic.breaks[j], cubic.eps_min);
        const double hi = j + 1 == cubic.coeffs.size() ? cubic.eps_max : std::min(cubic.breaks[j + 1], cubic.eps_max);
        const double c1 = cubic.coeffs[j][1], c2 = cubic.coeffs[j][2], c3 = cubic.coeffs[j][3];
        auto at = [&](double e) {
            if (e >= lo && e <= hi) sample(e);
        };
        const double a = 3.0 * c3, b = 2.0 * c2;
        // With no cubic term the slope is linear, so its one root is -c1 / (2 c2); a constant
        // slope has no root.
        if (a == 0.0) {
            if (b != 0.0) at(-c1 / b);
            continue;
        }
        const double disc = b * b - 4.0 * a * c1;
        // A negative discriminant means the slope never vanishes on this cubic.
        if (disc < 0.0) continue;
        // The root without cancellation, then the other from the product of the roots.
        const double q = -0.5 * (b + std::copysign(std::sqrt(disc), b));
        // q is zero only when b and the discriminant are both zero, which forces c1 to zero and
        // gives a double root at zero strain. Example: c1 -3, c2 0 and c3 1 give a 3, b 0, disc 36
        // and q -3, so the roots are -1 and 1.
        if (q != 0.0) {
            at(q / a);
            at(c1 / q);
        } else {
            at(0.0);
        }
    }

    // Every strain limit becomes the crushing magnitude -eps_min, and f_ck, f_cm and f_ctm stay 0.
    // That zero f_cm, together with the stored cubic, is what makes require_grade refuse this
    // card.
    const double crush = -cubic.eps_min;
    c.f_ck = 0.0;
    c.gamma_c = 1.5;
    c.alpha_cc = 1.0;
    c.f_cm = 0.0;
    c.f_cd = peak;
    c.f_ctm = 0.0;
    c.e_cm = e0;
    c.e_cd = e0;
    c.eps_c2 = c.eps_cu2 = c.eps_c1 = c.eps_cu1 = c.eps_c3 = c.eps_cu3 = crush;
    c.n = 2.0;
    c.lambda = 0.8;
    c.eta = 1.0;
    c.k_sargin = 0.0;
    // The law must be set before refresh_breaks, which then copies the cubic's interior breaks.
    c.law = ConcreteLaw::Specifique;
    c.piecewise = std::move(cubic);
    c.refresh_breaks();
    return c;
}

// The breaks list, in ascending order, the strains where the active law changes branch. For a C30
// parabola card they are -0.0035, -0.002 and 0.
void ConcreteMaterial::refresh_breaks() {
    switch (law) {
        case ConcreteLaw::Parabola: breaks = {-eps_cu2, -eps_c2, 0.0}; break;
        // The block's middle break is where its stress jumps from 0 to -eta f_cd, for example -0.2
        // * 0.0035 = -0.0007 when lambda is 0.8.
        case ConcreteLaw::Block: breaks = {-eps_cu2, -(1.0 - lambda) * eps_cu2, 0.0}; break;
        case ConcreteLaw::Sargin: breaks = {-eps_cu1, -eps_c1, 0.0}; break;
        case ConcreteLaw::Bilinear: breaks = {-eps_cu3, -eps_c3, 0.0}; break;
        case ConcreteLaw::Linear:
        case ConcreteLaw::LinearNoTension: breaks = {0.0}; break;
        case ConcreteLaw::Specifique:
            // A Specifique card without a cubic has no breaks and, in stress and tangent, a law
            // that is zero everywhere.
            if (piecewise) breaks = piecewise->interior;
            else breaks.clear();
            break;
    }
}

Result<ConcreteMaterial> ConcreteMaterial::with_law_degree(double value) const {
    return with_positive(*this, "concrete parabola law degree n", value,
                         &ConcreteMaterial::n, &ConcreteMaterial::refresh_breaks);
}

// The new strain is not compared with eps_cu2; the refresh only moves the parabola's middle break
// to it.
Result<ConcreteMaterial> ConcreteMaterial::with_pic_strain(double value) const {
    return with_positive(*this, "concrete PIC strain eps_c2", value,
                         &ConcreteMaterial::eps_c2, &ConcreteMaterial::refresh_breaks);
}

Result<ConcreteMaterial> ConcreteMaterial::with_rupture_strain(double value) const {
    return with_positive(*this, "concrete RUPTURE strain eps_cu2", value,
                         &ConcreteMaterial::eps_cu2, &ConcreteMaterial::refresh_breaks);
}

Result<ConcreteMaterial> ConcreteMaterial::with_aged_strength(double s, double t) const {
    VARNOK_CHECK(require_finite("concrete", "cement coefficient s", s));
    // A user-law card comes back unchanged, once s has passed the finiteness check.
    if (piecewise) return *this;
    // EN 1992-1-1 3.1.2(5): the development law serves below 28 days only; from then
    // on the grade strength holds (beta_cc f_cm - 8 would exceed it).
    const double aged = (t >= 28.0) ? f_ck : beta_cc(s, t) * f_cm - 8.0;
    VARNOK_CHECK(require_positive("concrete aged strength f_ck(t)", aged));
    // Only gamma_c, alpha_cc and the law carry over to the rebuilt card. Overridden strains, the
    // SLS coefficients and any service modulus go back to their derived or absent values.
    ConcreteMaterial c = eurocode(aged, gamma_c, alpha_cc);
    c.law = law;
    c.refresh_breaks();
    return c;
}

Result<ConcreteMaterial> ConcreteMaterial::with_els_stress_coeffs(
    std::optional<double> characteristic, std::optional<double> quasi_permanent) const {
    // Each coefficient is checked only when it is present. An absent one clears any coefficient
    // the card held before.
    if (characteristic && !finite_positive(*characteristic))
        return error::unsupported(fmt::format(
            "concrete ELS {} stress coefficient must be a finite positive value, got {}",
            "characteristic", *characteristic));
    if (quasi_permanent && !finite_positive(*quasi_permanent))
        return error::unsupported(fmt::format(
            "concrete ELS {} stress coefficient must be a finite positive value, got {}",
            "quasi_permanent", *quasi_permanent));
    ConcreteMaterial c = *this;
    c.sls_char_coeff = characteristic;
    c.sls_qp_coeff = quasi_permanent;
    return c;
}

namespace {

// The card as a linear service material of modulus e.
Result<ConcreteMaterial> linear_service(ConcreteMaterial c, double e) {
    VARNOK_CHECK(require_positive("concrete service modulus e_cm", e));
    // The card arrives by value, so the caller's card is untouched. Only e_cm and the law change,
    // and the breaks become {0}.
    c.e_cm = e;
    c.law = ConcreteLaw::Linear;
    c.refresh_breaks();
    return c;
}

}  // namespace

Result<ConcreteMaterial> ConcreteMaterial::with_creep(double phi) const {
    VARNOK_CHECK(require_finite("concrete", "creep coefficient phi", phi));
    // Example: e_cm 32840 and phi 2 give 10950. A phi of -1 or below gives an infinite or negative
    // modulus, which linear_service refuses.
    return linear_service(*this, e_cm / (1.0 + phi));
}

Result<ConcreteMaterial> ConcreteMaterial::with_modular_ratio(double ratio) const {
    VARNOK_CHECK(require_positive("concrete modular ratio", ratio));
    // The reference modulus is 200000 MPa, so a ratio of 15 gives 13333 MPa.
    return linear_service(*this, 200000.0 / ratio);
}

Result<ConcreteMaterial> ConcreteMaterial::with_aged_modulus(double s, double t) const {
    // The grade check runs first, so a user-law card gets its own message instead of a
    // zero-modulus one.
    VARNOK_CHECK(require_grade("with_aged_modulus"));
    VARNOK_CHECK(require_finite("concrete", "cement coefficient s", s));
    return linear_service(*this, aged_modulus(s, t));
}

Result<ConcreteMaterial> ConcreteMaterial::with_creep_ponderation(double phi, double pond, double s,
                                                                  double t) const {
    VARNOK_CHECK(require_grade("with_creep_ponderation"));
    VARNOK_CHECK(require_finite("concrete", "creep coefficient phi", phi));
    VARNOK_CHECK(require_finite("concrete", "weight pond", pond));
    VARNOK_CHECK(require_finite("concrete", "cement coefficient s", s));
    return linear_service(*this, creep_ponderation_modulus(phi, pond, s, t));
}

Result<ConcreteMaterial> ConcreteMaterial::with_confinement(double sigma2) const {
    VARNOK_CHECK(require_finite("concrete", "confining stress sigma2", sigma2));
    // EN 1992-1-1 3.1.9 confines by a lateral compression, sigma2 >= 0.
    if (sigma2 < 0.0)
        return error::unsupported(
            fmt::format("concrete confining stress sigma2 must not be negative (a lateral compression), got {}", sigma2));
    // Zero confinement returns the card unchanged, before any division by f_ck.
    if (sigma2 == 0.0) return *this;
    // With f_ck 0, as on a user-law card, r and u become infinite, and the finiteness part of the
    // check below refuses them.
    const double r = sigma2 / f_ck;
    // Example C30 (f_cd 20, eps_c2 0.002, eps_cu2 0.0035): sigma2 1 gives r 0.0333 and u 1.167, so
    // f_cd 23.3, eps_c2 0.00272 and eps_cu2 0.0102. sigma2 3 is above 0.05 f_ck and takes the
    // second branch, giving u 1.375.
    const double u = sigma2 <= 0.05 * f_ck ? 1.0 + 5.0 * r : 1.125 + 2.5 * r;
    // A user-law card has no grade (f_ck 0) to scale by.
    VARNOK_CHECK(require_positive("concrete confined strength ratio", u));
    ConcreteMaterial c = *this;
    c.f_cd = u * f_cd;
    // The strains are scaled from the card's current values, so confining the same card twice
    // compounds the effect.
    c.eps_c2 = u * u * eps_c2;
    c.eps_cu2 = eps_cu2 + 0.2 * r;
    c.refresh_breaks();
    return c;
}

Status ConcreteMaterial::require_grade(std::string_view what) const {
    // The card is refused when it holds a cubic or when its f_cm is not positive. A card from
    // eurocode_checked always has an f_cm above 8.
    if (!piecewise && f_cm > 0.0) return {};
    return error::unsupported(fmt::format(
        "concrete {} needs a grade card (eurocode): a user-law card has no f_cm to derive E_cm from", what));
}

double ConcreteMaterial::e_cm_28() const { return 22000.0 * std::pow(f_cm / 10.0, 0.3); }

// This uses e_cm_28 and not the stored e_cm, so an earlier service override never feeds into it.
double ConcreteMaterial::aged_modulus(double s, double t) const {
    return std::pow(beta_cc(s, t), 0.3) * e_cm_28();
}

double ConcreteMaterial::creep_ponderation_modulus(double phi, double pond, double s,
                                                   double t) const {
    const double e28 = e_cm_28();
    const double et = aged_modulus(s, t);
    // ed combines the aged compliance with the creep compliance. At t 28 (et = e28 = 32840) and
    // phi 2 it gives 1 / (1/32840 + 2/34480) = about 11310.
    const double ed = 1.0 / (1.0 / et + phi / (1.05 * e28));
    // pond weights between et and ed and is not clamped, so values outside [0, 1] extrapolate.
    return pond * et + (1.0 - pond) * ed;
}

namespace {

// u^p; the section integrator evaluates the parabola at every rule point, and the
// grades up to C50/60 have the whole exponents 2 and 1, where pow would dominate.
inline double parabola_power(double u, double p) {
    if (p == 2.0) return u * u;
    if (p == 1.0) return u;
    return std::pow(u, p);
}

}  // namespace

// The stress is in MPa and negative in compression; a holds the shortening as a positive number.
double ConcreteMaterial::stress(double eps) const {
    const double a = -eps;
    switch (law) {
        case ConcreteLaw::Parabola:
            if (eps >= 0.0) return 0.0;
            // Past the peak the stress stays at -f_cd, and this function puts no cut-off at
            // eps_cu2.
            if (a > eps_c2) return -f_cd;
            // Example C30 at eps -0.001: 1 + eps / eps_c2 = 0.5, and its square is 0.25, so the
            // stress is -20 * 0.75 = -15 MPa.
            return -f_cd * (1.0 - parabola_power(1.0 + eps / eps_c2, n));
        case ConcreteLaw::Block:
            // The block carries no stress while the shortening stays below (1 - lambda) eps_cu2
            // and is flat at -eta f_cd beyond that, again without an upper cut.
            if (eps >= 0.0 || a < (1.0 - lambda) * eps_cu2) return 0.0;
            return -eta * f_cd;
        case ConcreteLaw::Sargin: {
            if (eps >= 0.0) return 0.0;
            // Shortening past eps_cu1 is held at the value reached at eps_cu1. At r = 1 the
            // fraction is (k - 1) / (k - 1), so the peak -f_cd falls at eps_c1.
            const double r = std::fmin(a, eps_cu1) / eps_c1;
            return -f_cd * (k_sargin * r - r * r) / (1.0 + (k_sargin - 2.0) * r);
        }
        case ConcreteLaw::Bilinear:
            if (eps >= 0.0) return 0.0;
            // The stress is linear at slope f_cd / eps_c3 up to eps_c3 and flat after it.
            if (a <= eps_c3) return eps * f_cd / eps_c3;
            return -f_cd;
        case ConcreteLaw::Linear: return e_cm * eps;
        case ConcreteLaw::LinearNoTension: return eps < 0.0 ? e_cm * eps : 0.0;
        case ConcreteLaw::Specifique: return piecewise ? piecewise->value(eps) : 0.0;
    }
    // This is reached only for an enum value outside the listed laws.
    return 0.0;
}

double ConcreteMaterial::tangent(double eps) const {
    const double a = -eps;
    switch (law) {
        case ConcreteLaw::Parabola:
            // At exactly zero strain the parabola returns its initial slope n f_cd / eps_c2 (20000
            // MPa for C30) instead of the tension value 0. From the peak on it returns 0.
            if (eps > 0.0 || a >= eps_c2) return 0.0;
            return (n * f_cd / eps_c2) * parabola_power(1.0 + eps / eps_c2, n - 1.0);
        case ConcreteLaw::Block: return 0.0;
        case ConcreteLaw::Sargin: {
            if (eps > 0.0 || a >= eps_cu1) return 0.0;
            // Unlike in stress, r is not clamped here, because shortening at or past eps_cu1 has
            // already returned 0. At zero strain this gives f_cd k / eps_c1 = 1.05 e_cd.
            const double r = a / eps_c1;
            const double d = 1.0 + (k_sargin - 2.0) * r;
            return (f_cd / eps_c1) *
                   ((k_sargin - 2.0 * r) * d - (k_sargin - 2.0) * (k_sargin * r - r * r)) / (d * d);
        }
        case ConcreteLaw::Bilinear:
            if (eps > 0.0 || a >= eps_c3) return 0.0;
            return f_cd / eps_c3;
        case ConcreteLaw::Linear: return e_cm;
        // Zero strain takes the compressive modulus, which matches the slope of the stress branch
        // just left of zero.
        case ConcreteLaw::LinearNoTension: return eps <= 0.0 ? e_cm : 0.0;
        case ConcreteLaw::Specifique: return piecewise ? piecewise->derivative(eps) : 0.0;
    }
    return 0.0;
}

}  // namespace varnok::material
