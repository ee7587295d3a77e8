/*
 * Evaluates concrete creep coefficients and shrinkage strains, and the relaxation loss of
 * prestressing steel. Creep and shrinkage dispatch on the silica model: Normal takes the
 * normal-strength formulas, and both With and Without take the high-strength ones, which differ
 * only in constants chosen by silica_fume. The cement class supplies constants through
 * cement_data. The parsers normalise case before matching, and the message helpers echo the
 * normalised word. Relaxation takes per-class constants from relaxation_data, and relaxation_loss
 * converts hours to thousands of hours with a cap.
 */
#include "core/rc/time.hpp"

#include <algorithm>
#include <cmath>

#include "core/format.hpp"
#include "core/material/ec2_concrete.hpp"
#include "core/rc/frame.hpp"

namespace varnok::rc::time {

namespace {

struct CementData {
    double s;          // strength development, EN 1992-1-1 Eq 3.2
    double alpha;      // age adjustment, Eq B.9
    double alpha_ds1;  // as 220 + 110 alpha_ds1, Eq B.11
    double alpha_ds2;
};

CementData cement_data(Cement c) {
    switch (c) {
        case Cement::S: return {0.38, -1.0, 550.0, 0.13};
        case Cement::N: return {0.25, 0.0, 660.0, 0.12};
        case Cement::R: return {0.20, 1.0, 880.0, 0.11};
    }
    // Reached only for a Cement value outside the three cases; it falls back to the N constants.
    return {0.25, 0.0, 660.0, 0.12};
}

bool silica_fume(const TimeDependent& m) { return m.silica == Silica::With; }

// Mean strength at age t (Eq 3.1), the age not below half a day.
double f_cm_at(const TimeDependent& m, double t) {
    // The 28-day mean f_ck + 8 is scaled by beta_cc with the cement's s; the half-day floor is
    // left to beta_cc.
    return (m.f_ck + 8.0) * material::beta_cc(cement_data(m.cement).s, t);
}

// The k_f factor of the high-strength drying terms.
double k_f(double f_ck) { return f_ck <= 55.0 ? 18.0 : 30.0 - 0.21 * f_ck; }

// At t = +inf each growth ratio x / (x + c) of an elapsed time x is inf / inf in
// floating point; its limit 1 is written out.
double creep_normal(const TimeDependent& m, double t, double t0) {
    const double f_cm = m.f_ck + 8.0;
    const double alpha = cement_data(m.cement).alpha;
    // The adjusted age is floored at half a day; with class N, alpha = 0 makes the power 1, so t0
    // = 0.2 becomes 0.5 and t0 = 7 stays 7.
    const double t0_adj = std::max(t0 * std::pow(9.0 / (2.0 + std::pow(t0, 1.2)) + 1.0, alpha), 0.5);  // B.9
    // Example: rh = 70 and h0 = 1000 give 0.3 / (0.1 * 10) = 0.3.
    const double r = (1.0 - m.rh / 100.0) / (0.1 * std::cbrt(m.h0));
    const double rh_term = 1.5 * (1.0 + std::pow(0.012 * m.rh, 18.0)) * m.h0;
    double phi_rh, beta_h;
    // The branch switches at f_cm = 35, that is f_ck = 27.
    if (f_cm <= 35.0) {  // B.3a, B.8a
        phi_rh = 1.0 + r;
        beta_h = std::min(rh_term + 250.0, 1500.0);
    } else {  // B.3b, B.8b, B.8c
        const double a1 = std::pow(35.0 / f_cm, 0.7), a2 = std::pow(35.0 / f_cm, 0.2),
                     a3 = std::pow(35.0 / f_cm, 0.5);
        phi_rh = (1.0 + r * a1) * a2;
        beta_h = std::min(rh_term + 250.0 * a3, 1500.0 * a3);
    }
    const double beta_fcm = 16.8 / std::sqrt(f_cm);                   // B.4
    const double beta_t0 = 1.0 / (0.1 + std::pow(t0_adj, 0.2));       // B.5
    // creep_coefficient has already returned 0 for t <= t0, so the base here is positive.
    const double beta_c = std::isinf(t) ? 1.0 : std::pow((t - t0) / (beta_h + t - t0), 0.3);  // B.7
    return phi_rh * beta_fcm * beta_t0 * beta_c;                       // B.1, B.2
}

double creep_high_strength(const TimeDependent& m, double t, double t0) {
    const double fcm_t0 = f_cm_at(m, t0);
    // Only With counts as silica fume; Without reaches this function with the non-silica
    // constants.
    const bool sf = silica_fume(m);
    const double phi_b0 = sf ? 3.6 / std::pow(fcm_t0, 0.37) : 1.4;
    const double beta_bc = sf ? 0.37 * std::exp(2.8 * fcm_t0 / m.f_ck) : 0.4 * std::exp(3.1 * fcm_t0 / m.f_ck);
    const double root = std::sqrt(t - t0);
    // At t = +inf, root is infinite and the ratio would be inf / inf, so the full phi_b0 is taken.
    const double phi_b = std::isinf(t) ? phi_b0 : phi_b0 * root / (root + beta_bc);
    const double big_k = sf ? 1000.0 : 3200.0;
    const double beta_fd = sf ? 0.007 : 0.021;
    const double phi_d0 = big_k * 1e-6 * (72.0 * std::exp(-0.046 * m.f_ck) + 75.0 - m.rh) * k_f(m.f_ck);
    const double phi_d = std::isinf(t) ? phi_d0 : phi_d0 * (t - t0) / ((t - t0) + beta_fd * m.h0 * m.h0);
    return phi_b + phi_d;
}

// k_h of Table 3.3, linear between its points and constant outside.
double k_h(double h0) {
    // Example: h0 = 250 falls in the third span, giving 0.85 - 0.10 * 0.5 = 0.80.
    if (h0 <= 100.0) return 1.0;
    if (h0 <= 200.0) return 1.0 - 0.15 * (h0 - 100.0) / 100.0;
    if (h0 <= 300.0) return 0.85 - 0.10 * (h0 - 200.0) / 100.0;
    if (h0 <= 500.0) return 0.75 - 0.05 * (h0 - 300.0) / 200.0;
    return 0.70;
}

double shrinkage_normal(const TimeDependent& m, double t, double ts) {
    const CementData c = cement_data(m.cement);
    const double f_cm = m.f_ck + 8.0;
    // The autogenous part is zero below f_ck = 10; at t = +inf the exponential vanishes, so f_ck =
    // 30 gives 50e-6.
    const double eps_ca = 2.5 * std::max(m.f_ck - 10.0, 0.0) * 1e-6 * (1.0 - std::exp(-0.2 * std::sqrt(t)));  // 3.12-3.14
    const double rh_ratio = m.rh / 100.0;
    const double eps_cd0 = 0.85 * c.alpha_ds1 * std::exp(-c.alpha_ds2 * f_cm / 10.0) * 1e-6 * 1.55 *
                           (1.0 - rh_ratio * rh_ratio * rh_ratio);  // B.11, B.12
    // Drying adds nothing until t passes ts: h0 = 200 gives 0.04 * sqrt(8e6), about 113, so 100
    // days of drying give about 0.47.
    const double beta_ds = std::isinf(t) ? 1.0
                           : t > ts     ? (t - ts) / ((t - ts) + 0.04 * std::sqrt(m.h0 * m.h0 * m.h0))
                                        : 0.0;  // 3.10
    return eps_ca + beta_ds * k_h(m.h0) * eps_cd0;  // 3.8, 3.9
}

double shrinkage_high_strength(const TimeDependent& m, double t, double ts) {
    double eps_ca;
    // Before 28 days the autogenous part follows strength gain through f_cm(t) / f_ck, zero while
    // that ratio is below 0.1.
    if (t < 28.0) {
        const double q = f_cm_at(m, t) / m.f_ck;
        eps_ca = q < 0.1 ? 0.0 : std::max((2.2 * q - 0.2) * (m.f_ck - 20.0) * 1e-6, 0.0);
    } else {
        eps_ca = (2.8 - 1.1 * std::exp(-t / 96.0)) * (m.f_ck - 20.0) * 1e-6;
    }
    // Without drying time only the autogenous part remains.
    if (t <= ts) return eps_ca;
    const double beta_cd = silica_fume(m) ? 0.007 : 0.021;
    const double eps_cd0 = k_f(m.f_ck) * (72.0 * std::exp(-0.046 * m.f_ck) + 75.0 - m.rh);
    const double eps_cd =
        std::isinf(t) ? eps_cd0 * 1e-6 : eps_cd0 * (t - ts) * 1e-6 / (beta_cd * m.h0 * m.h0 + (t - ts));
    return eps_ca + eps_cd;
}

struct RelaxationData {
    double c;
    double big_c;  // the 3.3.2 factor times the class's default rho_1000
};

RelaxationData relaxation_data(RelaxationClass cls) {
    switch (cls) {
        case RelaxationClass::Class1: return {6.7, 5.39 * 8.0};
        case RelaxationClass::Class2: return {9.1, 0.66 * 2.5};
        case RelaxationClass::Class3: return {8.0, 1.98 * 4.0};
    }
    return {9.1, 0.66 * 2.5};
}

}  // namespace

double TimeDependent::creep_coefficient(const TimeDependent& model, double t, double t0) {
    // t equal to t0 also gives 0, so the creep formulas only ever see a positive elapsed time.
    if (t <= t0) return 0.0;
    return model.silica == Silica::Normal ? creep_normal(model, t, t0) : creep_high_strength(model, t, t0);
}

double TimeDependent::shrinkage(const TimeDependent& model, double t, double ts) {
    return model.silica == Silica::Normal ? shrinkage_normal(model, t, ts)
                                          : shrinkage_high_strength(model, t, ts);
}

std::optional<std::string> age_error(double t, std::string_view start_name, double start, bool ordered) {
    // The negated comparison also rejects NaN; t may be +inf, but the start may not.
    if (!(t >= 0.0)) return fmt::format("t must be an age of 0 days or more, got {}", t);
    if (!(start >= 0.0) || std::isinf(start))
        return fmt::format("{} must be a finite age of 0 days or more, got {}", start_name, start);
    // Only with ordered does t have to reach the start; shrinkage callers may ask for ages before
    // drying begins.
    if (ordered && t < start)
        return fmt::format("t must not be before {}: the load is applied at {} days, got t = {}", start_name, start, t);
    return std::nullopt;
}

std::optional<Cement> parse_cement(std::string_view word) {
    const std::string w = ascii_upper(word);
    // Matching follows ascii_upper, so "n" and "N" both give Cement::N.
    if (w == "S") return Cement::S;
    if (w == "N") return Cement::N;
    if (w == "R") return Cement::R;
    return std::nullopt;
}

std::optional<Silica> parse_silica(std::string_view word) {
    const std::string w = ascii_lower(word);
    if (w == "normal") return Silica::Normal;
    // With and Without are distinct results, since the high-strength formulas pick their constants
    // by this value.
    if (w == "with" || w == "avec" || w == "sfc" || w == "silica" || w == "with_silica_fume") return Silica::With;
    if (w == "without" || w == "sans" || w == "without_silica_fume") return Silica::Without;
    return std::nullopt;
}

std::string unknown_cement_message(std::string_view word) {
    return fmt::format("unknown cement class {:?}", ascii_upper(word));
}

std::string unknown_silica_message(std::string_view word) {
    return fmt::format("unknown silica-fume model {:?} (expected 'normal', 'with', or 'without')",
                       ascii_lower(word));
}

std::optional<RelaxationClass> parse_relaxation_class(std::string_view word) {
    const std::string w = ascii_lower(word);
    if (w == "1" || w == "class1") return RelaxationClass::Class1;
    if (w == "2" || w == "class2") return RelaxationClass::Class2;
    if (w == "3" || w == "class3") return RelaxationClass::Class3;
    return std::nullopt;
}

std::string unknown_relaxation_message(std::string_view word) {
    return fmt::format("unknown relaxation class {:?}", ascii_lower(word));
}

double relaxation(RelaxationClass cls, double sigma_pi, double f_pk, double t_thousand_hours) {
    // No time, no relaxation: at mu >= 1 the power of a zero duration is 1 or infinite.
    if (sigma_pi <= 0.0 || f_pk <= 0.0 || t_thousand_hours == 0.0) return 0.0;
    const RelaxationData d = relaxation_data(cls);
    const double mu = sigma_pi / f_pk;
    // mu is the stress as a fraction of f_pk; at t_thousand_hours = 1 the power term is 1 whatever
    // mu is, leaving sigma_pi * big_c * exp(c * mu) * 1e-5.
    return sigma_pi * d.big_c * std::exp(d.c * mu) * std::pow(t_thousand_hours, 0.75 * (1.0 - mu)) * 1e-5;
}

double relaxation_loss(RelaxationClass cls, double sigma_pi, double f_pk, double t_hours) {
    // Hours become thousands of hours after the cap, so any duration beyond 500000 h is read as
    // 500.
    return relaxation(cls, sigma_pi, f_pk, std::min(t_hours, 500000.0) / 1000.0);
}

}  // namespace varnok::rc::time
