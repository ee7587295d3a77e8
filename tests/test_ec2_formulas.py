"""Stand-alone EN 1992-1-1 formulas: shear (6.2), crack control (7.3), bond (Table 6.2).

The reference beam: 300 x 500 C30/37, three 20 mm bars 50 mm above the bottom face
(d = 450, A_s = 942.48 mm^2), B500 links, f_ctm = 0.3 f_ck^(2/3) = 2.8965,
E_cm = 22000 (f_cm / 10)^0.3 = 32836.6.
"""
import math

import pytest

from varnok import (CrackWidth, SimplifiedCrackVerdict, VarnokError, crack_control_k, crack_control_min_as,
                    crack_width, simplified_crack, v_rd_c, v_rd_max, v_rd_s, xi_1, xi_bond)

A_S = 3 * math.pi * 20.0**2 / 4
D, B_W = 450.0, 300.0
F_CTM = 0.3 * 30.0 ** (2.0 / 3.0)
ALPHA_E = 200000.0 / (22000.0 * 3.8**0.3)
K = 1.0 + math.sqrt(200.0 / D)                      # Eq 6.2a size factor: 1.6667
V_MIN = 0.035 * K**1.5 * math.sqrt(30.0)            # Eq 6.3N: 0.41248 MPa


# --- shear, EN 1992-1-1 6.2 ------------------------------------------------------------

@pytest.mark.parametrize("rho_l, sigma_cp, expected", [
    # Eq 6.2a: 0.12 * 1.6667 * (100 * 0.0069813 * 30)^(1/3) = 0.55129 MPa; x 300 x 450 = 74.42 kN
    (A_S / (B_W * D), 0.0, 74424.6),
    # + k1 sigma_cp = 0.15 * 2 MPa over b_w d: + 40.5 kN
    (A_S / (B_W * D), 2.0, 114924.6),
    # rho_l = 0.001: 0.2884 MPa lies under v_min, Eq 6.2b governs: 0.41248 x 135000 = 55.68 kN
    (0.001, 0.0, 55684.7),
])
def test_v_rd_c_eq_6_2a_and_6_2b_reference_beam(rho_l, sigma_cp, expected):
    got = v_rd_c(0.18 / 1.5, K, rho_l, 30.0, sigma_cp=sigma_cp, b_w=B_W, d=D, v_min=V_MIN)
    assert got == pytest.approx(expected, rel=1e-5)


def test_v_rd_c_defaults_give_a_stress_per_unit_width():
    # b_w = 1000, d = 1: the Eq 6.2a stress times 1000; no floor, no bound on k or rho_l.
    assert v_rd_c(0.12, 3.0, 0.05, 30.0) == pytest.approx(1000 * 0.12 * 3.0 * 150.0 ** (1 / 3), rel=1e-14)


@pytest.mark.parametrize("cot_alpha, sin_alpha, expected", [
    # Eq 6.8: phi 8 two-legged links at 200 mm: 0.50265 x 405 x 434.78 x 2.5 = 221.28 kN
    (0.0, 1.0, 221277.4),
    # Eq 6.13, links at 45 deg: 0.50265 x 405 x 434.78 x (1 + 1) x 0.70711 = 125.17 kN (cot theta = 1)
    (1.0, math.sin(math.pi / 4), 125173.4),
])
def test_v_rd_s_eq_6_8_and_6_13(cot_alpha, sin_alpha, expected):
    cot_theta = 2.5 if cot_alpha == 0.0 else 1.0
    got = v_rd_s(2 * math.pi * 16 / 200, 0.9 * D, 500 / 1.15, cot_theta, cot_alpha=cot_alpha, sin_alpha=sin_alpha)
    assert got == pytest.approx(expected, rel=1e-6)


@pytest.mark.parametrize("cot_theta, cot_alpha, expected", [
    # Eq 6.9, nu1 = 0.6 (1 - 30/250) = 0.528, f_cd = 20: 300 x 405 x 0.528 x 20 x 2.5 / 7.25
    (2.5, 0.0, 442427.586),
    (1.0, 0.0, 641520.0),        # theta = 45 deg: half of alpha_cw b_w z nu1 f_cd
    (1.0, 1.0, 1283040.0),       # Eq 6.14, alpha = 45 deg
])
def test_v_rd_max_eq_6_9_and_6_14(cot_theta, cot_alpha, expected):
    got = v_rd_max(1.0, B_W, 0.9 * D, 0.528, 20.0, cot_theta, cot_alpha=cot_alpha)
    assert got == pytest.approx(expected, rel=1e-9)


# --- crack width, EN 1992-1-1 7.3.4 ----------------------------------------------------

RHO_P_EFF = A_S / (300.0 * 125.0)  # h_c,ef = min(2.5 (h - d), h/2) = 125: 0.025133


@pytest.mark.parametrize("sigma_s, eps_diff", [
    # Eq 7.9: (250 - 0.4 x 2.8965 / 0.025133 x (1 + 6.0908 x 0.025133)) / 200000 = 9.8422e-4
    (250.0, 9.842229e-4),
    # 120 MPa: the relieved term 3.342e-4 falls under 0.6 sigma_s / E_s = 3.6e-4
    (120.0, 3.6e-4),
])
def test_crack_width_eq_7_8_to_7_11_reference_beam(sigma_s, eps_diff):
    # Eq 7.11: s_r,max = 3.4 x 40 + 0.8 x 0.5 x 0.425 x 20 / 0.025133 = 271.28 mm
    w = crack_width(sigma_s, 40.0, 20.0, RHO_P_EFF, F_CTM, ALPHA_E)
    assert isinstance(w, CrackWidth)
    assert w.s_r_max == pytest.approx(271.2817, rel=1e-6)
    assert w.eps_diff == pytest.approx(eps_diff, rel=1e-6)
    assert w.w_k == pytest.approx(271.2817 * eps_diff, rel=1e-6)  # 0.2670 mm and 0.0977 mm
    assert w.ok is True


def test_crack_width_limit_and_short_term_factor():
    w = crack_width(250.0, 40.0, 20.0, RHO_P_EFF, F_CTM, ALPHA_E, kt=0.6, w_max=0.25)
    # kt = 0.6: (250 - 0.6 x 115.25 x 1.15308) / 200000 = 8.5134e-4; w_k = 0.23095 mm
    assert w.w_k == pytest.approx(0.230951, rel=1e-5)
    assert w.ok is True
    assert crack_width(250.0, 40.0, 20.0, RHO_P_EFF, F_CTM, ALPHA_E, w_max=0.26).ok is False


def test_crack_width_zero_ratio_gives_non_finite_values_not_an_error():
    # The relieved term goes to -inf, so the 0.6 sigma_s / E_s floor holds; the spacing is infinite.
    w = crack_width(250.0, 40.0, 20.0, 0.0, F_CTM, ALPHA_E)
    assert (w.s_r_max, w.eps_diff, w.w_k, w.ok) == (math.inf, 0.6 * 250 / 2e5, math.inf, False)
    assert math.isnan(crack_width(math.nan, 40.0, 20.0, RHO_P_EFF, F_CTM, ALPHA_E).eps_diff)


@pytest.mark.parametrize("h, k", [(100.0, 1.0), (300.0, 1.0), (500.0, 0.86), (550.0, 0.825),
                                  (800.0, 0.65), (1500.0, 0.65)])
def test_crack_control_k_7_3_2(h, k):
    assert crack_control_k(h) == pytest.approx(k, rel=1e-15)


@pytest.mark.parametrize("sigma_s, expected", [
    # Eq 7.1 on the reference beam in bending: 0.4 x 0.86 x 2.8965 x (300 x 250) / 500 = 149.46 mm^2
    (500.0, 149.4578),
    (0.0, 0.0),
    (-10.0, 0.0),
])
def test_crack_control_min_as_eq_7_1(sigma_s, expected):
    assert crack_control_min_as(0.4, crack_control_k(500.0), F_CTM, 300.0 * 250.0, sigma_s) == pytest.approx(
        expected, rel=1e-6)


@pytest.mark.parametrize("sigma_s, ok", [(300.0, True), (300.0000001, False), (-5.0, True)])
def test_simplified_crack_limit_is_1000_w_max(sigma_s, ok):
    v = simplified_crack(sigma_s, 0.3)
    assert isinstance(v, SimplifiedCrackVerdict)
    assert (v.sigma_s, v.sigma_s_limit, v.ok) == (sigma_s, 300.0, ok)


# --- bond, EN 1992-1-1 Table 6.2 -------------------------------------------------------

# Rows of Table 6.2: pre-tensioned; bonded post-tensioned <= C50/60; >= C70/85.
TABLE_6_2 = {
    "smooth": (math.nan, 0.3, 0.15),
    "strand": (0.6, 0.5, 0.25),
    "indented": (0.7, 0.6, 0.3),
    "ribbed": (0.8, 0.7, 0.35),
}
SPELLINGS = [("smooth", "smooth"), ("Wire", "smooth"), ("wires", "smooth"), ("smooth_bars_wires", "smooth"),
             ("Strand", "strand"), ("STRANDS", "strand"), ("toron", "strand"), ("torons", "strand"),
             ("indented", "indented"), ("indented_wires", "indented"),
             ("ribbed", "ribbed"), ("ribbed_bars", "ribbed"), ("HA", "ribbed")]


@pytest.mark.parametrize("row", TABLE_6_2)
@pytest.mark.parametrize("pre, high, column", [(True, False, 0), (True, True, 0), (False, False, 1),
                                                (False, True, 2)])
def test_xi_bond_table_6_2(row, pre, high, column):
    got = xi_bond(row, pre_tensioned=pre, high_strength=high)
    want = TABLE_6_2[row][column]
    assert (math.isnan(got) and math.isnan(want)) or got == want


@pytest.mark.parametrize("word, row", SPELLINGS)
def test_xi_bond_spellings(word, row):
    assert xi_bond(word, high_strength=True) == TABLE_6_2[row][2]


def test_xi_bond_rejects_unknown_kind_and_wrong_types():
    with pytest.raises(VarnokError) as err:
        xi_bond("Bar")
    assert err.value.args == ('unknown bond kind "bar"',)
    with pytest.raises(TypeError):
        xi_bond("strand", pre_tensioned=1)


@pytest.mark.parametrize("xi, phi_s, phi_p, expected", [
    (0.5, 20.0, 12.0, math.sqrt(0.5 * 20 / 12)),   # 0.9129
    (0.8, 25.0, 10.0, 1.0),                        # sqrt(2) capped
    (math.nan, 20.0, 12.0, 1.0),                   # pre-tensioned smooth wires
    (0.5, 20.0, 0.0, 1.0),                         # +inf under the root
    (0.0, 0.0, 0.0, 1.0),                          # 0/0
    (-0.5, 20.0, 12.0, 1.0),                       # negative ratio
    (0.25, 16.0, 16.0, 0.5),
])
def test_xi_1(xi, phi_s, phi_p, expected):
    assert xi_1(xi, phi_s, phi_p) == pytest.approx(expected, rel=1e-15)


@pytest.mark.parametrize("function, signature", [
    (v_rd_c, "(c_rdc, k, rho_l, f_ck, sigma_cp=0.0, b_w=1000.0, d=1.0, k1=0.15, v_min=0.0)"),
    (v_rd_s, "(asw_s, z, f_ywd, cot_theta, cot_alpha=0.0, sin_alpha=1.0)"),
    (v_rd_max, "(alpha_cw, b_w, z, nu1, f_cd, cot_theta, cot_alpha=0.0)"),
    (crack_width, "(sigma_s, cover, bar_dia, rho_p_eff, f_ct_eff, alpha_e, e_s=200000.0, kt=0.4, w_max=0.3)"),
    (crack_control_k, "(h)"),
    (crack_control_min_as, "(kc, k, fct_eff, act, sigma_s)"),
    (simplified_crack, "(sigma_s, w_max)"),
    (xi_bond, "(kind, pre_tensioned=False, high_strength=False)"),
    (xi_1, "(xi, phi_s, phi_p)"),
])
def test_keyword_names_of_the_formulas(function, signature):
    assert function.__text_signature__ == signature


@pytest.mark.parametrize("args, message", [
    # sigma_s -250 would give w_k -0.23 and ok True
    ((-250.0, 40.0, 20.0, 0.025, 2.9, 6.0), "^sigma_s must not be negative, got -250$"),
    ((250.0, -40.0, 20.0, 0.025, 2.9, 6.0), "^cover must not be negative, got -40$"),
    ((250.0, 40.0, -20.0, 0.025, 2.9, 6.0), "^bar_dia must not be negative, got -20$"),
    ((250.0, 40.0, 20.0, -0.025, 2.9, 6.0), "^rho_p_eff must not be negative, got -0.025$"),
    ((250.0, 40.0, 20.0, 0.025, -2.9, 6.0), "^f_ct_eff must not be negative, got -2.9$"),
])
def test_crack_width_refuses_negative_values(args, message):
    with pytest.raises(VarnokError, match=message):
        crack_width(*args)
