/*
 * Builds the crack width from the steel stress as the maximum spacing times the mean strain
 * difference, then judges it with crack_width_ok. The same file holds the size factor k, the
 * minimum steel area and a simplified stress limit.
 */
#include "core/rc/ec2/crack.hpp"

#include <cmath>

namespace varnok::rc::ec2 {

CrackWidth crack_width(double sigma_s, double cover, double bar_dia, double rho_p_eff, double f_ct_eff,
                       double alpha_e, double e_s, double kt, double w_max, const CrackCoefficients& k) {
    CrackWidth out;
    out.s_r_max = k.k3 * cover + k.k1 * k.k2 * k.k4 * bar_dia / rho_p_eff;  // Eq 7.11
    const double relieved = (sigma_s - kt * (f_ct_eff / rho_p_eff) * (1.0 + alpha_e * rho_p_eff)) / e_s;  // Eq 7.9
    const double floor = 0.6 * sigma_s / e_s;
    // The strain difference is floored at 0.6 sigma_s / E_s. A NaN is kept, not floored, so w_k is
    // NaN and the check fails.
    out.eps_diff = std::isnan(relieved) || relieved >= floor ? relieved : floor;
    out.w_k = out.s_r_max * out.eps_diff;  // Eq 7.8
    out.ok = crack_width_ok(out.w_k, w_max);
    return out;
}

bool crack_width_ok(double w_k, double w_max) {
    if (w_max > 0.0) return w_k <= w_max;
    return w_max <= 0.0 && w_k <= 0.0;  // a NaN limit passes nothing
}

double crack_control_k(double h) {
    if (h <= 300.0) return 1.0;
    if (h >= 800.0) return 0.65;
    // Example: h = 550 gives 1 - 0.35 * 250 / 500 = 0.825.
    return 1.0 - 0.35 * (h - 300.0) / 500.0;
}

double crack_control_min_as(double kc, double k, double fct_eff, double act, double sigma_s) {
    if (sigma_s <= 0.0) return 0.0;
    return kc * k * fct_eff * act / sigma_s;
}

SimplifiedCrack simplified_crack(double sigma_s, double w_max) {
    // Example: w_max = 0.3 mm gives a limit of 300 MPa.
    const double limit = 1000.0 * w_max;
    return {sigma_s, limit, sigma_s <= limit};
}

}  // namespace varnok::rc::ec2
