// The stand-alone EN 1992 formulas (shear, crack control, bond) and their result classes.
#include <pybind11/pybind11.h>

#include <string>

#include "convert.hpp"
#include "core/format.hpp"
#include "core/rc/ec2/bond.hpp"
#include "core/rc/ec2/crack.hpp"
#include "core/rc/ec2/shear.hpp"
#include "docs.hpp"
#include "errors.hpp"
#include "record.hpp"
#include "registry.hpp"

namespace pyb = pybind11;
using namespace varnok::py;
namespace ec2 = varnok::rc::ec2;

namespace {

// A negative stress or size would give a negative width reported as passing; NaN
// passes through to a NaN result.
double not_negative(pyb::handle obj, const char* name) {
    // to_f64 runs before the sign test, so a value that cannot be read as a number fails there.
    // The same name string is used both by to_f64 and in the negative-value message.
    const double v = to_f64(obj, name);
    // Only strictly negative values are rejected. -0.0 < 0.0 is false, so negative zero passes. An
    // input of -5.5 for cover gives "cover must not be negative, got -5.5".
    if (v < 0.0) raise_bare(varnok::fmt::format("{} must not be negative, got {}", name, v));
    return v;
}

}  // namespace

// Exposes ec2::CrackWidth as a final Python class. Each of its four read-only properties returns
// one field of the result struct. No init is bound here.
VARNOK_CLASS(CrackWidth) {
    using C = ec2::CrackWidth;
    pyb::class_<C>(m, "CrackWidth", pyb::is_final(), "Crack-width result.")
        .def_property_readonly("s_r_max", [](const C& c) { return c.s_r_max; })
        .def_property_readonly("eps_diff", [](const C& c) { return c.eps_diff; })
        .def_property_readonly("w_k", [](const C& c) { return c.w_k; })
        .def_property_readonly("ok", [](const C& c) { return c.ok; });
    // The class is looked up by its Python name on the module. This call must run after the class_
    // above registers it, and the string must match "CrackWidth" exactly.
    add_value_protocols<C>(m.attr("CrackWidth"));
}

// The Python name differs from the C++ type ec2::SimplifiedCrack, and the m.attr lookup below must
// use the Python name.
VARNOK_CLASS(SimplifiedCrackVerdict) {
    using S = ec2::SimplifiedCrack;
    pyb::class_<S>(m, "SimplifiedCrackVerdict", pyb::is_final(),
                   "Simplified crack-control verdict (sigma_s <= 1000 w_k).\n\n"
                   "`sigma_s` the steel tension given and `sigma_s_limit` = 1000 w_max (both MPa); `ok` whether "
                   "it holds.")
        .def_property_readonly("sigma_s", [](const S& s) { return s.sigma_s; })
        .def_property_readonly("sigma_s_limit", [](const S& s) { return s.sigma_s_limit; })
        .def_property_readonly("ok", [](const S& s) { return s.ok; });
    add_value_protocols<S>(m.attr("SimplifiedCrackVerdict"));
}

// Each argument arrives as a raw handle, which pybind11 accepts for any object. A wrong type is
// therefore caught by the to_f64 conversions, not by pybind11's own argument matching.
VARNOK_FUNCTION(crack_width) {
    m.def(
        "crack_width",
        [](pyb::handle sigma_s, pyb::handle cover, pyb::handle bar_dia, pyb::handle rho_p_eff,
           pyb::handle f_ct_eff, pyb::handle alpha_e, pyb::handle e_s, pyb::handle kt, pyb::handle w_max) {
            // The eight physical inputs are checked in signature order. When several are negative,
            // the first in that order (sigma_s, then cover, and so on) is the one reported.
            const double s = not_negative(sigma_s, "sigma_s");
            const double c = not_negative(cover, "cover");
            const double phi = not_negative(bar_dia, "bar_dia");
            const double rho = not_negative(rho_p_eff, "rho_p_eff");
            const double fct = not_negative(f_ct_eff, "f_ct_eff");
            const double ae = not_negative(alpha_e, "alpha_e");
            const double es = not_negative(e_s, "e_s");
            const double k = not_negative(kt, "kt");
            const double w = to_f64(w_max, "w_max");  // 0 or less: no crack allowed
            // Values go on positionally in the Python signature's order. Since all are double,
            // swapping two here would still compile and would mix up, say, cover and bar_dia. The
            // defaults e_s, kt and w_max pass through the same conversions.
            return ec2::crack_width(s, c, phi, rho, fct, ae, es, k, w);
        },
        pyb::arg("sigma_s"), pyb::arg("cover"), pyb::arg("bar_dia"), pyb::arg("rho_p_eff"), pyb::arg("f_ct_eff"),
        pyb::arg("alpha_e"), pyb::arg("e_s") = 200000.0, pyb::arg("kt") = 0.4, pyb::arg("w_max") = 0.3,
        doc("crack_width(sigma_s, cover, bar_dia, rho_p_eff, f_ct_eff, alpha_e, e_s=200000.0, kt=0.4, "
            "w_max=0.3)",
            "Direct EN 1992 crack width (cl. 7.3.4): a standalone helper over explicit inputs.")
            .c_str());
}

// A worked case of the docstring rule sigma_s <= 1000 w_max: with w_max = 0.3 the limit is 300
// MPa, so sigma_s = 280 is ok and sigma_s = 320 is not.
VARNOK_FUNCTION(simplified_crack) {
    m.def(
        "simplified_crack",
        [](pyb::handle sigma_s, pyb::handle w_max) {
            // Neither value goes through not_negative here. Because sigma_s is converted in its
            // own statement, a bad sigma_s is reported before a bad w_max.
            const double s = to_f64(sigma_s, "sigma_s");
            return ec2::simplified_crack(s, to_f64(w_max, "w_max"));
        },
        pyb::arg("sigma_s"), pyb::arg("w_max"),
        doc("simplified_crack(sigma_s, w_max)",
            "Simplified crack control: "
            "`sigma_s <= 1000 w_max` (MPa, `w_max`\n"
            "in mm). A conservative surrogate for the rigorous `crack_width`.\n"
            "The `w_max` passed is used as given: the limits of the steel card by exposure class and\n"
            "the per-situation maximum widths are applied elsewhere.")
            .c_str());
}

// All nine inputs are converted with to_f64 in signature order and forwarded exactly as converted,
// with no sign check in this wrapper.
VARNOK_FUNCTION(v_rd_c) {
    m.def(
        "v_rd_c",
        [](pyb::handle c_rdc, pyb::handle k, pyb::handle rho_l, pyb::handle f_ck, pyb::handle sigma_cp,
           pyb::handle b_w, pyb::handle d, pyb::handle k1, pyb::handle v_min) {
            const double c = to_f64(c_rdc, "c_rdc");
            const double kk = to_f64(k, "k");
            const double rho = to_f64(rho_l, "rho_l");
            const double fck = to_f64(f_ck, "f_ck");
            const double scp = to_f64(sigma_cp, "sigma_cp");
            const double bw = to_f64(b_w, "b_w");
            const double dd = to_f64(d, "d");
            const double kk1 = to_f64(k1, "k1");
            const double vmin = to_f64(v_min, "v_min");
            return ec2::v_rd_c(c, kk, rho, fck, scp, bw, dd, kk1, vmin);
        },
        pyb::arg("c_rdc"), pyb::arg("k"), pyb::arg("rho_l"), pyb::arg("f_ck"), pyb::arg("sigma_cp") = 0.0,
        pyb::arg("b_w") = 1000.0, pyb::arg("d") = 1.0, pyb::arg("k1") = 0.15, pyb::arg("v_min") = 0.0,
        doc("v_rd_c(c_rdc, k, rho_l, f_ck, sigma_cp=0.0, b_w=1000.0, d=1.0, k1=0.15, v_min=0.0)",
            "EN 1992-1-1 Eq 6.2 `V_Rd,c` (N) for a member without designed shear reinforcement: a standalone\n"
            "helper over explicit inputs. `c_rdc = C_Rd,c`, `k <= 2`, `rho_l <= 0.02`, `sigma_cp` MPa\n"
            "(compression positive), `b_w`/`d` mm, `v_min` the Eq 6.3N floor.")
            .c_str());
}

// The defaults cot_alpha = 0 and sin_alpha = 1 are the values for links at 90 degrees. By the
// docstring formula, asw_s = 1.0, z = 450, f_ywd = 435 and cot_theta = 2.5 give 1.0 * 450 * 435 *
// (2.5 + 0) * 1 = 489375 N.
VARNOK_FUNCTION(v_rd_s) {
    m.def(
        "v_rd_s",
        [](pyb::handle asw_s, pyb::handle z, pyb::handle f_ywd, pyb::handle cot_theta, pyb::handle cot_alpha,
           pyb::handle sin_alpha) {
            const double a = to_f64(asw_s, "asw_s");
            const double zz = to_f64(z, "z");
            const double f = to_f64(f_ywd, "f_ywd");
            const double ct = to_f64(cot_theta, "cot_theta");
            const double ca = to_f64(cot_alpha, "cot_alpha");
            const double sa = to_f64(sin_alpha, "sin_alpha");
            return ec2::v_rd_s(a, zz, f, ct, ca, sa);
        },
        pyb::arg("asw_s"), pyb::arg("z"), pyb::arg("f_ywd"), pyb::arg("cot_theta"), pyb::arg("cot_alpha") = 0.0,
        pyb::arg("sin_alpha") = 1.0,
        doc("v_rd_s(asw_s, z, f_ywd, cot_theta, cot_alpha=0.0, sin_alpha=1.0)",
            "EN 1992-1-1 Eq 6.8/6.13 link capacity `V_Rd,s` (N): `asw_s z f_ywd (cot theta + cot alpha)\n"
            "sin alpha`.")
            .c_str());
}

// By the docstring formula, alpha_cw = 1, b_w = 300, z = 450, nu1 = 0.6, f_cd = 20 and cot_theta =
// 1 give 300 * 450 * 0.6 * 20 * 1 / (1 + 1) = 810000 N. Raising cot_theta to 2.5 changes the
// factor to 2.5 / 7.25, about 558600 N.
VARNOK_FUNCTION(v_rd_max) {
    m.def(
        "v_rd_max",
        [](pyb::handle alpha_cw, pyb::handle b_w, pyb::handle z, pyb::handle nu1, pyb::handle f_cd,
           pyb::handle cot_theta, pyb::handle cot_alpha) {
            const double acw = to_f64(alpha_cw, "alpha_cw");
            const double bw = to_f64(b_w, "b_w");
            const double zz = to_f64(z, "z");
            const double nu = to_f64(nu1, "nu1");
            const double fcd = to_f64(f_cd, "f_cd");
            const double ct = to_f64(cot_theta, "cot_theta");
            const double ca = to_f64(cot_alpha, "cot_alpha");
            return ec2::v_rd_max(acw, bw, zz, nu, fcd, ct, ca);
        },
        pyb::arg("alpha_cw"), pyb::arg("b_w"), pyb::arg("z"), pyb::arg("nu1"), pyb::arg("f_cd"),
        pyb::arg("cot_theta"), pyb::arg("cot_alpha") = 0.0,
        doc("v_rd_max(alpha_cw, b_w, z, nu1, f_cd, cot_theta, cot_alpha=0.0)",
            "EN 1992-1-1 Eq 6.9/6.14 strut-crushing limit `V_Rd,max` (N):\n"
            "`alpha_cw b_w z nu1 f_cd (cot theta + cot alpha) / (1 + cot^2 theta)`.")
            .c_str());
}

// A worked case of the docstring formula: xi = 0.6, phi_s = 16, phi_p = 12 give sqrt(0.6 * 16 /
// 12) = sqrt(0.8), about 0.894, which is under the cap. With xi = 1 the root of 1.333 is capped at
// 1.
VARNOK_FUNCTION(xi_1) {
    m.def(
        "xi_1",
        [](pyb::handle xi, pyb::handle phi_s, pyb::handle phi_p) {
            // xi and phi_s are converted in their own statements and phi_p inside the call, so bad
            // arguments are reported in the order xi, phi_s, phi_p.
            const double x = to_f64(xi, "xi");
            const double s = to_f64(phi_s, "phi_s");
            return ec2::xi_1(x, s, to_f64(phi_p, "phi_p"));
        },
        pyb::arg("xi"), pyb::arg("phi_s"), pyb::arg("phi_p"),
        doc("xi_1(xi, phi_s, phi_p)",
            "Partial-prestress surtension weight `xi_1 = min(1, sqrt(xi phi_s/phi_p))` (EN 1992-1-1 "
            "Eq. 7.5): `xi`\n"
            "from `xi_bond`, `phi_s` the largest passive-bar diameter, `phi_p` the equivalent tendon\n"
            "diameter (both mm). Pass to `PrestressState.set_xi_1`.")
            .c_str());
}

// All three conversions run before the kind word is parsed, so a bad boolean is reported ahead of
// an unknown kind.
VARNOK_FUNCTION(xi_bond) {
    m.def(
        "xi_bond",
        [](pyb::handle kind, pyb::handle pre_tensioned, pyb::handle high_strength) {
            const std::string word = to_str(kind, "kind");
            const bool pre = to_bool(pre_tensioned, "pre_tensioned");
            const bool high = to_bool(high_strength, "high_strength");
            // parse_tendon_kind gives an empty result for a word it does not recognise. The check
            // below raises with unknown_bond_kind_message first, so *k is only read for a parsed
            // kind.
            const auto k = ec2::parse_tendon_kind(word);
            if (!k) raise_bare(ec2::unknown_bond_kind_message(word));
            return ec2::xi_bond(*k, pre, high);
        },
        pyb::arg("kind"), pyb::arg("pre_tensioned") = false, pyb::arg("high_strength") = false,
        doc("xi_bond(kind, pre_tensioned=False, high_strength=False)",
            "Bond ratio `xi` of prestressing steel to ribbed reinforcement\n"
            "(EN 1992-1-1 Table 6.2) by tendon `kind` (\"smooth\", \"strand\", \"indented\" or \"ribbed\"), for\n"
            "pre-tensioned or bonded post-tensioned tendons, and for high-strength concrete (>= C70/85)\n"
            "with `high_strength`. NaN for smooth bars or wires pre-tensioned (not applicable).")
            .c_str());
}

// A worked case of the docstring formula: a 1000 x 300 slab in bending has act = 1000 * 300 / 2 =
// 150000. With kc = 0.4, k = 1.0, fct_eff = 2.9 and sigma_s = 500, the result is 0.4 * 1.0 * 2.9 *
// 150000 / 500 = 348 mm^2.
VARNOK_FUNCTION(crack_control_min_as) {
    m.def(
        "crack_control_min_as",
        [](pyb::handle kc, pyb::handle k, pyb::handle fct_eff, pyb::handle act, pyb::handle sigma_s) {
            const double a = to_f64(kc, "kc");
            const double b = to_f64(k, "k");
            const double f = to_f64(fct_eff, "fct_eff");
            const double ac = to_f64(act, "act");
            const double s = to_f64(sigma_s, "sigma_s");
            return ec2::crack_control_min_as(a, b, f, ac, s);
        },
        pyb::arg("kc"), pyb::arg("k"), pyb::arg("fct_eff"), pyb::arg("act"), pyb::arg("sigma_s"),
        doc("crack_control_min_as(kc, k, fct_eff, act, sigma_s)",
            "EN 1992 cl. 7.3.2 Eq 7.1 crack-control minimum reinforcement\n"
            "`As,min = kc*k*fct_eff*act/sigma_s` (mm^2). `kc` = 0.4 (bending) / 1.0 (tension); `k` from\n"
            "`crack_control_k`; `fct_eff` usually `f_ctm`; `act` the tension-zone concrete area\n"
            "(`b*h/2` for a rectangle in bending); `sigma_s` the steel stress (the SLS limit / `f_yk`).\n"
            "Pass the result to `SizingOptions.with_crack_control_min`.")
            .c_str());
}

// Under the docstring's linear rule, h = 550 lies halfway between 300 and 800, so k = 1.0 - 0.5 *
// (1.0 - 0.65) = 0.825.
VARNOK_FUNCTION(crack_control_k) {
    m.def(
        "crack_control_k", [](pyb::handle h) { return ec2::crack_control_k(to_f64(h, "h")); }, pyb::arg("h"),
        doc("crack_control_k(h)",
            "EN 1992 cl. 7.3.2(2) coefficient `k`: 1.0 for `h<=300`, 0.65 for `h>=800`, linear between\n"
            "(the web/flange depth `h` in mm).")
            .c_str());
}
