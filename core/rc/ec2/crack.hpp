// EN 1992-1-1 7.3 crack control over explicit inputs (N, mm, MPa; widths in mm).
#pragma once

namespace varnok::rc::ec2 {

struct CrackWidth {
    double s_r_max = 0.0;   // maximum crack spacing
    double eps_diff = 0.0;  // eps_sm - eps_cm
    double w_k = 0.0;
    bool ok = true;         // crack_width_ok(w_k, w_max)
};

// w_k within w_max; a limit w_max <= 0 allows no crack at all (w_k <= 0).
bool crack_width_ok(double w_k, double w_max);

// k1 (bond), k2 (strain distribution), k3 (cover), k4 of Eq 7.11.
struct CrackCoefficients {
    double k1 = 0.8;
    double k2 = 0.5;
    double k3 = 3.4;
    double k4 = 0.425;
};

// Eq 7.8, 7.9, 7.11: w_k = s_r,max (eps_sm - eps_cm), `cover` the clear cover c,
// `bar_dia` the (equivalent) diameter, `kt` the load-duration factor.
CrackWidth crack_width(double sigma_s, double cover, double bar_dia, double rho_p_eff, double f_ct_eff,
                       double alpha_e, double e_s, double kt, double w_max,
                       const CrackCoefficients& k = {});

// 7.3.2(2): k = 1.0 for h <= 300 mm, 0.65 for h >= 800 mm, linear between.
double crack_control_k(double h);

// Eq 7.1: A_s,min = kc k fct_eff act / sigma_s; 0 for sigma_s <= 0.
double crack_control_min_as(double kc, double k, double fct_eff, double act, double sigma_s);

struct SimplifiedCrack {
    double sigma_s = 0.0;
    double sigma_s_limit = 0.0;
    bool ok = true;
};

// A steel stress limit proportional to the allowed width: sigma_s <= 1000 w_max.
SimplifiedCrack simplified_crack(double sigma_s, double w_max);

}  // namespace varnok::rc::ec2
