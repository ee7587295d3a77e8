/*
 * Evaluates the EN 1992-1-1 6.2 shear resistance formulas as written, each returning a force from
 * explicit inputs with no bounds or checks applied.
 */
#include "core/rc/ec2/shear.hpp"

#include <algorithm>
#include <cmath>

namespace varnok::rc::ec2 {

double v_rd_c(double c_rdc, double k, double rho_l, double f_ck, double sigma_cp, double b_w, double d,
              double k1, double v_min) {
    const double cracked = c_rdc * k * std::cbrt(100.0 * rho_l * f_ck) + k1 * sigma_cp;
    // The v_min floor also takes the k1 sigma_cp term, so an axial tension lowers both branches
    // alike.
    return std::max(cracked, v_min + k1 * sigma_cp) * b_w * d;
}

double v_rd_s(double asw_s, double z, double f_ywd, double cot_theta, double cot_alpha, double sin_alpha) {
    return asw_s * z * f_ywd * (cot_theta + cot_alpha) * sin_alpha;
}

double v_rd_max(double alpha_cw, double b_w, double z, double nu1, double f_cd, double cot_theta,
                double cot_alpha) {
    // With cot_alpha = 0 this equals alpha_cw b_w z nu1 f_cd / (cot_theta + tan_theta).
    return alpha_cw * b_w * z * nu1 * f_cd * (cot_theta + cot_alpha) / (1.0 + cot_theta * cot_theta);
}

}  // namespace varnok::rc::ec2
