// The EN 1992-1-1 coefficients that the design checks take as parameters rather than
// from a material card. Material cards that carry their own values win over these.
#pragma once

namespace varnok::rc::ec2 {

struct Ec2Params {
    double gamma_c = 1.5;
    double gamma_s = 1.15;  // link steel: f_ywd = f_ywk / gamma_s
    double gamma_p = 1.15;
    double alpha_cc = 1.0;
    double k_sls_char = 0.6;   // concrete compression limits x f_ck, 7.2(2), 7.2(3)
    double k_sls_qp = 0.45;
    double k_sls_freq = 0.6;
    double k_sls_steel = 0.8;  // reinforcement tension limit x f_yk, 7.2(5)
    double crack_k1 = 0.8;     // Eq 7.11
    double crack_k2 = 0.5;
    double crack_k3 = 3.4;
    double crack_k4 = 0.425;
    double kt = 0.4;           // Eq 7.9
    double w_max = 0.3;        // mm
    double c_rd_c = 0.18;      // C_Rd,c = c_rd_c / gamma_c, Eq 6.2a
    double v_min_coeff = 0.035;  // Eq 6.3N
    double shear_k1 = 0.15;      // Eq 6.2a, 6.2b
    double nu_coeff = 0.6;       // nu_1 = nu_coeff (1 - f_ck / 250), Eq 6.6N
    double alpha_cw = 1.0;       // Eq 6.9
    double cot_theta_min = 1.0;
    double cot_theta_max = 2.5;
};

}  // namespace varnok::rc::ec2
