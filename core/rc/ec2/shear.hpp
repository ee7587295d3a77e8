// EN 1992-1-1 6.2 shear resistances over explicit inputs (N, mm, MPa).
#pragma once

namespace varnok::rc::ec2 {

// Eq 6.2a/6.2b: max(c_rdc k (100 rho_l f_ck)^(1/3) + k1 sigma_cp, v_min + k1 sigma_cp) b_w d,
// sigma_cp compression positive. No bound is applied to k or rho_l.
double v_rd_c(double c_rdc, double k, double rho_l, double f_ck, double sigma_cp, double b_w, double d,
              double k1, double v_min);

// Eq 6.8/6.13: asw_s z f_ywd (cot_theta + cot_alpha) sin_alpha.
double v_rd_s(double asw_s, double z, double f_ywd, double cot_theta, double cot_alpha, double sin_alpha);

// Eq 6.9/6.14: alpha_cw b_w z nu1 f_cd (cot_theta + cot_alpha) / (1 + cot_theta^2).
double v_rd_max(double alpha_cw, double b_w, double z, double nu1, double f_cd, double cot_theta,
                double cot_alpha);

}  // namespace varnok::rc::ec2
