"""Concrete, reinforcing-steel, strand and structural-steel laws against EN 1992-1-1
(and EN 1993-1-1) hand values; the option words and their messages."""
import math

import numpy as np
import pytest

from varnok._varnok import (
    ConcreteMaterial,
    ConcreteSection,
    ExposureClass,
    PiecewiseCubic,
    SteelMaterial,
    StrandMaterial,
    StructuralSteel,
    VarnokError,
)

C30 = ConcreteMaterial.eurocode(30)
UNSUPPORTED = "unsupported operation: "


def message(call):
    with pytest.raises(VarnokError) as info:
        call()
    (text,) = info.value.args
    return text


# ---------------------------------------------------------------- grade values

def test_c30_37_table_3_1():
    # EN 1992-1-1 Table 3.1 formulas for f_ck = 30: f_cm = 38, E_cm = 22000 (f_cm/10)^0.3,
    # f_ctm = 0.3 f_ck^(2/3), eps_c1 = 0.7 f_cm^0.31 permille; f_cd = alpha_cc f_ck / gamma_c.
    e_cm = 22000 * 3.8**0.3
    eps_c1 = 0.7 * 38**0.31 / 1000
    assert C30.f_cd == 20.0 and C30.f_cm == 38.0
    assert C30.e_cm == pytest.approx(e_cm, rel=1e-15) and round(C30.e_cm, 2) == 32836.57
    assert C30.e_cd == pytest.approx(e_cm / 1.2, rel=1e-15)
    assert C30.f_ctm == pytest.approx(0.3 * 30 ** (2 / 3), rel=1e-15) and round(C30.f_ctm, 5) == 2.89647
    assert C30.eps_c1 == pytest.approx(eps_c1, rel=1e-15) and round(C30.eps_c1, 8) == 0.00216188
    # Sargin k (Eq. 3.14) on design values: 1.05 E_cd eps_c1 / f_cd.
    assert C30.k_sargin == pytest.approx(1.05 * (e_cm / 1.2) * eps_c1 / 20.0, rel=1e-14)
    assert (C30.eps_c2, C30.eps_cu2, C30.n) == (0.002, 0.0035, 2.0)
    assert (C30.eps_cu1, C30.eps_c3, C30.eps_cu3) == (0.0035, 0.00175, 0.0035)
    assert C30.sls_char_coeff is None and C30.sls_qp_coeff is None


@pytest.mark.parametrize("f_ck, gamma_c, alpha_cc, f_cd", [(30, 1.5, 0.85, 17.0), (25, 1.2, 1.0, 25 / 1.2)])
def test_design_strength_eq_3_15(f_ck, gamma_c, alpha_cc, f_cd):
    assert ConcreteMaterial.eurocode(f_ck, gamma_c, alpha_cc).f_cd == pytest.approx(f_cd, rel=1e-15)


def test_high_strength_column_table_3_1():
    # C55/67: q = ((90 - 55)/100)^4; Table 3.1 lists n 1.75, eps_c2 2.2, eps_cu2 3.1 permille.
    q = 0.35**4
    c = ConcreteMaterial.eurocode(55)
    assert c.n == pytest.approx(1.4 + 23.4 * q) and round(c.n, 5) == 1.75115
    assert c.eps_c2 == pytest.approx((2.0 + 0.085 * 5**0.53) / 1000) and round(c.eps_c2, 8) == 0.00219947
    assert c.eps_cu2 == pytest.approx((2.6 + 35 * q) / 1000) and round(c.eps_cu2, 8) == 0.00312522
    assert c.eps_cu1 == pytest.approx((2.8 + 27 * q) / 1000)
    assert c.eps_c3 == pytest.approx((1.75 + 0.55 * 5 / 40) / 1000)
    assert c.f_ctm == pytest.approx(2.12 * math.log(1 + 6.3)) and round(c.f_ctm, 1) == 4.2
    # Eq. 3.19-3.22 block factors: lambda 0.7875, eta 0.975 -> plateau -0.975 f_cd.
    block = ConcreteMaterial.eurocode(55, law="block")
    assert block.stress(-0.003) == pytest.approx(-0.975 * 55 / 1.5)
    onset = (1 - 0.7875) * c.eps_cu2
    assert block.stress(-onset * 0.999) == 0.0 and block.stress(-onset * 1.001) < 0
    # A grade of exactly 50 keeps the normal-strength column.
    c50 = ConcreteMaterial.eurocode(50)
    assert (c50.n, c50.eps_c2, c50.eps_cu2) == (2.0, 0.002, 0.0035)


# ---------------------------------------------------------------- laws

# Parabola-rectangle, EN 1992-1-1 Eq. 3.17-3.18 for C30/37: f_cd 20, n 2, eps_c2 0.002.
@pytest.mark.parametrize("eps, sigma, tangent", [
    (-0.0005, -8.75, 15000.0),
    (-0.001, -15.0, 10000.0),
    (-0.0015, -18.75, 5000.0),
    (-0.002, -20.0, 0.0),
    (-0.0035, -20.0, 0.0),
    (-0.01, -20.0, 0.0),       # no cut-off beyond eps_cu2
    (0.0, 0.0, 20000.0),       # initial slope n f_cd / eps_c2
    (0.001, 0.0, 0.0),         # no tension
])
def test_parabola_rectangle(eps, sigma, tangent):
    assert C30.stress(eps) == pytest.approx(sigma, rel=1e-12, abs=1e-12)
    assert C30.tangent(eps) == pytest.approx(tangent, rel=1e-12, abs=1e-9)


# Rectangular block (3.1.7(3)): 0 below (1 - 0.8) 0.0035 = 0.0007, then -f_cd; tangent 0.
# Bilinear (3.1.7(2)): slope f_cd / eps_c3 = 20 / 0.00175 up to eps_c3, then -f_cd.
@pytest.mark.parametrize("law, eps, sigma, tangent", [
    ("BLOCK", -0.0006, 0.0, 0.0),
    ("BLOCK", -0.0007, -20.0, 0.0),
    ("BLOCK", -0.003, -20.0, 0.0),
    ("BLOCK", 0.001, 0.0, 0.0),
    ("bilinear", -0.000875, -10.0, 20 / 0.00175),
    ("bilinear", -0.002, -20.0, 0.0),
    ("bilinear", 0.001, 0.0, 0.0),
    ("service", -0.001, -32.83656803133079, 32836.56803133079),
    ("service", 0.0001, 3.283656803133079, 32836.56803133079),
    ("cracked", -0.001, -32.83656803133079, 32836.56803133079),
    ("cracked", 0.0, 0.0, 32836.56803133079),
    ("cracked", 0.0001, 0.0, 0.0),
])
def test_block_bilinear_and_linear_laws(law, eps, sigma, tangent):
    c = ConcreteMaterial.eurocode(30, law=law)
    assert c.stress(eps) == pytest.approx(sigma, rel=1e-12, abs=1e-12)
    assert c.tangent(eps) == pytest.approx(tangent, rel=1e-12)


def test_sargin_eq_3_14():
    c = ConcreteMaterial.eurocode(30, law="sargin")
    k, eps_c1 = C30.k_sargin, C30.eps_c1

    def hand(a):
        eta = a / eps_c1
        return -20.0 * (k * eta - eta**2) / (1 + (k - 2) * eta)

    for a in (0.0003, 0.001, eps_c1, 0.003):
        assert c.stress(-a) == pytest.approx(hand(a), rel=1e-13)
        # the tangent is the derivative of the stress (central difference)
        h = 1e-8
        assert c.tangent(-a) == pytest.approx((c.stress(-a + h) - c.stress(-a - h)) / (2 * h), rel=1e-5, abs=1e-4)
    assert c.stress(-eps_c1) == pytest.approx(-20.0, rel=1e-14)  # peak at eps_c1
    # beyond eps_cu1 the stress holds its eps_cu1 value and the tangent is 0
    assert c.stress(-0.005) == c.stress(-0.0035) == pytest.approx(hand(0.0035))
    assert c.tangent(-0.005) == 0.0 and c.stress(0.001) == 0.0


@pytest.mark.parametrize("word, same_as", [
    ("PARABOLA", "parabola"), ("Parabola_Rectangle", "parabola"), ("ultimate", "parabola"),
    ("rectangular_block", "block"), ("Elasto_Plastic", "bilinear"), ("SERVICE_LINEAR", "service"),
    ("service_no_tension", "cracked"), ("SARGIN", "sargin"),
])
def test_law_words(word, same_as):
    a, b = ConcreteMaterial.eurocode(30, law=word), ConcreteMaterial.eurocode(30, law=same_as)
    for eps in (-0.004, -0.0015, -0.0006, 0.0, 0.0002):
        assert a.stress(eps) == b.stress(eps) and a.tangent(eps) == b.tangent(eps)


@pytest.mark.parametrize("word, shown", [
    ("parabola-rectangle", '"parabola-rectangle"'), ("PARABOLE", '"parabole"'), (" block", '" block"'),
    ("", '""'), ("ŞARGIN", '"şargin"'),
])
def test_unknown_law_word(word, shown):
    assert message(lambda: ConcreteMaterial.eurocode(30, law=word)) == "unknown concrete law " + shown


# ---------------------------------------------------------------- builders

@pytest.mark.parametrize("sigma2, u", [(1.5, 1.25), (3.0, 1.375)])
def test_confinement_eq_3_24_to_3_27(sigma2, u):
    # sigma2 = 0.05 f_ck takes Eq. 3.24 (u = 1 + 5 r), above it Eq. 3.25 (1.125 + 2.5 r).
    c = C30.with_confinement(sigma2)
    assert c.f_cd == pytest.approx(20 * u)
    assert c.eps_c2 == pytest.approx(0.002 * u**2)
    assert c.eps_cu2 == pytest.approx(0.0035 + 0.2 * sigma2 / 30)
    assert c.stress(-c.eps_c2) == pytest.approx(-20 * u)  # the law follows the new peak
    assert C30.with_confinement(1.6).f_cd == pytest.approx(20 * (1.125 + 2.5 * 1.6 / 30))
    z = C30.with_confinement(0)
    assert (z.f_cd, z.eps_c2, z.eps_cu2) == (20.0, 0.002, 0.0035)


def test_age_functions_eq_3_2_and_3_5():
    e28 = C30.e_cm_28()
    assert ConcreteMaterial.beta_cc(0.25, 28) == 1.0
    assert ConcreteMaterial.beta_cc(0.25, math.nan) == ConcreteMaterial.beta_cc(0.25, 0.5)
    assert ConcreteMaterial.beta_cc(0.25, 0) == ConcreteMaterial.beta_cc(0.25, 0.5) == pytest.approx(
        math.exp(0.25 * (1 - math.sqrt(56))))
    assert ConcreteMaterial.beta_cc(0.25, math.inf) == pytest.approx(math.exp(0.25))
    assert C30.aged_modulus(0.2, 7) == pytest.approx(math.exp(-0.2) ** 0.3 * e28)
    et = math.exp(0.25) ** 0.3 * e28
    ed = 1 / (1 / et + 2.0 / (1.05 * e28))
    assert C30.creep_ponderation_modulus(2.0) == pytest.approx(0.25 * et + 0.75 * ed)
    assert C30.with_creep_ponderation(2.0, pond=0.5, t=90).e_cm == pytest.approx(
        C30.creep_ponderation_modulus(2.0, 0.5, 0.25, 90))


@pytest.mark.parametrize("t, f_ck", [
    (7, math.exp(-0.25) * 38 - 8),   # EN 1992-1-1 3.1.2(5): beta_cc(7) f_cm - 8 = 21.594...
    (14, math.exp(0.25 * (1 - math.sqrt(2))) * 38 - 8),
    (28, 30.0),
    (90, 30.0),                       # from 28 days on f_ck(t) = f_ck, not beta_cc f_cm - 8 = 33.5
    (math.inf, 30.0),
])
def test_aged_strength_3_1_2(t, f_ck):
    card = C30.with_law_degree(2.5).with_els_stress_coeffs(0.5, 0.4).with_aged_strength(0.25, t)
    assert card.f_ck == pytest.approx(f_ck, rel=1e-14)
    assert card.f_cd == pytest.approx(f_ck / 1.5, rel=1e-14)
    assert card.e_cm == pytest.approx(22000 * ((f_ck + 8) / 10) ** 0.3, rel=1e-14)
    # rebuilt from the grade: earlier overrides are gone
    assert card.n == 2.0 and card.sls_char_coeff is None and card.sls_qp_coeff is None


def test_aged_strength_keeps_the_law_and_refuses_a_strength_below_zero():
    aged = ConcreteMaterial.eurocode(30, law="bilinear").with_aged_strength(0.25, 7)
    assert aged.stress(-0.003) == pytest.approx(-(math.exp(-0.25) * 38 - 8) / 1.5)
    # s = 0.38 at half a day: beta f_cm - 8 = 0.085 * 38 - 8 < 0
    assert message(lambda: C30.with_aged_strength(0.38, 0.5)).startswith(
        UNSUPPORTED + "concrete aged strength f_ck(t) must be a finite positive value, got -4.7")


def test_service_builders():
    half = C30.with_creep(1.0)
    assert half.e_cm == pytest.approx(C30.e_cm / 2)
    assert half.stress(-0.001) == pytest.approx(-0.001 * half.e_cm) and half.tangent(0.01) == half.e_cm
    assert C30.with_modular_ratio(15).modular_ratio() == pytest.approx(15)
    assert C30.modular_ratio(210000.0) == pytest.approx(210000.0 / C30.e_cm)
    aged = C30.with_aged_modulus(0.25, 7)
    assert aged.e_cm == pytest.approx(C30.aged_modulus(0.25, 7)) and aged.stress(0.001) > 0
    assert aged.f_cd == 20.0 and aged.e_cm_28() == C30.e_cm_28()


def test_strain_and_degree_builders():
    c = C30.with_law_degree(2.5)
    assert c.n == 2.5 and c.eps_c2 == 0.002
    assert c.stress(-0.001) == pytest.approx(-20 * (1 - 0.5**2.5))
    p = C30.with_pic_strain(0.0025)
    assert p.stress(-0.0025) == -20.0 and p.stress(-0.00125) == pytest.approx(-15.0)
    assert C30.with_rupture_strain(0.004).eps_cu2 == 0.004
    assert C30.n == 2.0 and C30.eps_c2 == 0.002  # the receiver is untouched


@pytest.mark.parametrize("build, subject", [
    (lambda v: C30.with_law_degree(v), "concrete parabola law degree n"),
    (lambda v: C30.with_pic_strain(v), "concrete PIC strain eps_c2"),
    (lambda v: C30.with_rupture_strain(v), "concrete RUPTURE strain eps_cu2"),
])
@pytest.mark.parametrize("value, shown", [(0, "0"), (-1, "-1"), (math.nan, "NaN"), (math.inf, "inf")])
def test_builder_rejections(build, subject, value, shown):
    assert message(lambda: build(value)) == (
        f"{UNSUPPORTED}{subject} must be a finite positive value, got {shown}")


def test_els_stress_coeffs():
    c = C30.with_els_stress_coeffs(quasi_permanent=0.4)
    assert (c.sls_char_coeff, c.sls_qp_coeff) == (None, 0.4)
    c = c.with_els_stress_coeffs(characteristic=0.5)  # an absent leg clears its override
    assert (c.sls_char_coeff, c.sls_qp_coeff) == (0.5, None)
    both = c.with_els_stress_coeffs()
    assert (both.sls_char_coeff, both.sls_qp_coeff) == (None, None)
    text = "concrete ELS {} stress coefficient must be a finite positive value, got {}"
    assert message(lambda: C30.with_els_stress_coeffs(-1, math.nan)) == UNSUPPORTED + text.format(
        "characteristic", "-1")
    assert message(lambda: C30.with_els_stress_coeffs(0.6, 0)) == UNSUPPORTED + text.format(
        "quasi_permanent", "0")


# Non-finite inputs never reach a card: the error names the value.
@pytest.mark.parametrize("call, text", [
    (lambda: ConcreteMaterial.eurocode(math.nan), "concrete f_ck must be a finite positive value, got NaN"),
    (lambda: ConcreteMaterial.eurocode(30, math.inf), "concrete gamma_c must be a finite positive value, got inf"),
    (lambda: ConcreteMaterial.eurocode(30, 1.5, math.nan),
     "concrete alpha_cc must be a finite positive value, got NaN"),
    (lambda: C30.with_confinement(math.nan), "concrete confining stress sigma2 must be a finite value, got NaN"),
    (lambda: C30.with_creep(math.nan), "concrete creep coefficient phi must be a finite value, got NaN"),
    (lambda: C30.with_creep(-1), "concrete service modulus e_cm must be a finite positive value, got inf"),
    (lambda: C30.with_modular_ratio(0), "concrete modular ratio must be a finite positive value, got 0"),
    (lambda: C30.with_aged_modulus(math.nan, 7), "concrete cement coefficient s must be a finite value, got NaN"),
    (lambda: C30.with_aged_strength(math.nan, 7), "concrete cement coefficient s must be a finite value, got NaN"),
    (lambda: C30.with_creep_ponderation(2.0, pond=math.inf), "concrete weight pond must be a finite value, got inf"),
    (lambda: ConcreteMaterial.specifique(PiecewiseCubic([-1, 1], [(0, 1, 0, 0)], -1, 1)).with_confinement(1),
     "concrete confined strength ratio must be a finite positive value, got inf"),  # no grade to scale
    (lambda: SteelMaterial.eurocode(math.nan), "reinforcement f_yk must be a finite positive value, got NaN"),
    (lambda: SteelMaterial.eurocode(500, 0), "reinforcement gamma_s must be a finite positive value, got 0"),
    (lambda: StrandMaterial.eurocode(1640, math.nan), "prestressing f_pk must be a finite positive value, got NaN"),
    (lambda: StructuralSteel.eurocode(math.nan), "structural steel f_y must be a finite positive value, got NaN"),
    (lambda: StructuralSteel.charpente(355, math.inf), "structural steel f_u must be a finite positive value, got inf"),
    (lambda: PiecewiseCubic([0, 1], [(0, math.nan, 0, 0)], -1, 1),
     "PiecewiseCubic coefficient set 0 must hold finite values, got NaN"),
    (lambda: PiecewiseCubic([0, 1], [(0, 1, 0, 0)], math.nan, 1),
     "PiecewiseCubic eps_min must be a finite value, got NaN"),
])
def test_non_finite_values_are_refused(call, text):
    assert message(call) == UNSUPPORTED + text


def test_no_plain_constructor():
    for cls in (ConcreteMaterial, SteelMaterial, StrandMaterial, StructuralSteel):
        with pytest.raises(TypeError):
            cls()


# ---------------------------------------------------------------- user law

def test_piecewise_cubic_evaluation():
    p = PiecewiseCubic((0, 0.001), [(0, 30000, 0, 0)], -0.0035, 0.0001)
    assert p.stress(0.0005) == 15.0 and p.stress(0.002) == 60.0  # extrapolated, not clamped
    assert p.tangent(-0.01) == 30000.0
    assert p.ultimate_strain() == (0.0035, 0.0001)
    q = PiecewiseCubic([-0.0035, -0.002, 0], [(1, 0, 0, 0), (2, 0, 0, 0)], -0.0035, 0)
    # a strain on an inner break-point takes the set starting there; beyond the ends the end sets
    assert [q.stress(e) for e in (-0.004, -0.0035, -0.002, 0.0, 1.0)] == [1, 1, 2, 2, 2]


@pytest.mark.parametrize("breaks, coeffs, lo, hi, text", [
    ([0], [], -1, 1, "PiecewiseCubic needs at least two break-points (one interval)"),
    ([], [], -1, 1, "PiecewiseCubic needs at least two break-points (one interval)"),
    ([0, 0.001, 0.002], [(0, 0, 0, 0)], -1, 1, "PiecewiseCubic: 1 coefficient sets for 3 break-points (need breaks - 1)"),
    ([0, 0.001, 0.002], [(0, 0, 0, 0)] * 3, -1, 1, "PiecewiseCubic: 3 coefficient sets for 3 break-points (need breaks - 1)"),
    ([0, 0, 1], [(0, 0, 0, 0)] * 2, -1, 1, "PiecewiseCubic break-points must be strictly increasing"),
    ([0, 1], [(0, 0, 0, 0)], 0.5, 0.5, "PiecewiseCubic needs eps_max > eps_min"),
])
def test_piecewise_cubic_rejections(breaks, coeffs, lo, hi, text):
    assert message(lambda: PiecewiseCubic(breaks, coeffs, lo, hi)) == UNSUPPORTED + text


def test_piecewise_cubic_argument_types():
    with pytest.raises(TypeError):
        PiecewiseCubic([0, 1], [[0, 1, 0, 0]], -1, 1)
    with pytest.raises(TypeError):
        PiecewiseCubic("01", [(0, 1, 0, 0)], -1, 1)
    with pytest.raises(ValueError, match="^expected tuple of length 4, but got tuple of length 3"):
        PiecewiseCubic([0, 1], [(0, 1, 0)], -1, 1)
    with pytest.raises(TypeError):
        ConcreteMaterial.specifique([0, 1])


def test_specifique_reproduces_the_parabola_rectangle():
    # Eq. 3.17 for C30/37 written as cubics: 20000 eps + 5e6 eps^2 on [-0.002, 0].
    law = PiecewiseCubic([-0.0035, -0.002, 0, 0.001],
                         [(-20, 0, 0, 0), (0, 20000, 5e6, 0), (0, 0, 0, 0)], -0.0035, 0.001)
    card = ConcreteMaterial.specifique(law)
    # E_cm is the slope at strain 0 on the compressed side: 2 f_cd / eps_c2 = 2 * 20 / 0.002
    assert card.f_cd == 20.0 and card.e_cm == card.e_cd == 20000.0 == C30.tangent(0.0)
    assert (card.eps_cu2, card.eps_c2, card.eps_cu1, card.eps_cu3) == (0.0035,) * 4
    assert (card.f_ck, card.f_cm, card.f_ctm, card.n) == (0.0, 0.0, 0.0, 2.0)
    for eps in (-0.003, -0.002, -0.0015, -0.001, -0.0005, 0.0, 0.0005):
        assert card.stress(eps) == pytest.approx(C30.stress(eps), abs=1e-12)
        if eps != 0.0:  # at 0 the cubic takes the tension set, the card its initial slope
            assert card.tangent(eps) == pytest.approx(C30.tangent(eps), abs=1e-9)
    aged = card.with_aged_strength(0.25, 7)  # a user law does not age
    assert (aged.f_cd, aged.eps_c2, aged.stress(-0.001)) == (20.0, 0.0035, card.stress(-0.001))
    weak = ConcreteMaterial.specifique(PiecewiseCubic([-0.01, 0.01], [(0, 10, 0, 0)], -0.01, 0.01))
    assert weak.f_cd == 1.0 and weak.e_cm == 10.0 and weak.stress(0.005) == 0.05  # tension carried


class NamedLaw(PiecewiseCubic):
    """A user law that carries its own name and a method of its own."""

    def peak(self):
        return min(self.stress(-k * 1e-4) for k in range(36))


def test_a_subclass_of_the_user_law_is_built_and_used_as_a_law():
    # PiecewiseCubic can be subclassed. Eq. 3.17 for C30/37 as above.
    law = NamedLaw([-0.0035, -0.002, 0, 0.001],
                   [(-20, 0, 0, 0), (0, 20000, 5e6, 0), (0, 0, 0, 0)], -0.0035, 0.001)
    law.name = "C30 parabola"
    assert type(law) is NamedLaw and law.name == "C30 parabola" and law.peak() == -20.0
    card = ConcreteMaterial.specifique(law)
    assert card.f_cd == 20.0 and card.stress(-0.001) == pytest.approx(C30.stress(-0.001), abs=1e-12)
    with pytest.raises(VarnokError, match="needs eps_max > eps_min$"):
        NamedLaw([0, 1], [(0, 0, 0, 0)], 0.5, 0.5)
    with pytest.raises(TypeError, match=r"missing 4 required positional arguments"):
        NamedLaw()


@pytest.mark.parametrize("eps_min", [0.0, 0.001])
def test_specifique_needs_a_crushing_strain(eps_min):
    # The card's strain limits are -eps_min: with none below zero an ultimate analysis
    # put the "most compressed" fibre in tension and reported its moment as a capacity.
    law = PiecewiseCubic([-0.0035, 0.0, 0.001], [(-20, 0, 0, 0), (0, 0, 0, 0)], eps_min, 0.002)
    with pytest.raises(VarnokError, match="concrete user law needs a finite negative eps_min"):
        ConcreteMaterial.specifique(law)



PARABOLA_SETS = [(-20, 0, 0, 0), (0, 20000, 5e6, 0)]  # Eq. 3.17 for C30/37 up to strain 0


@pytest.mark.parametrize("breaks, coeffs, e_cm", [
    ([-0.0035, -0.002, 0, 0.001], PARABOLA_SETS + [(0, 0, 0, 0)], 20000.0),  # no tension
    ([-0.0035, -0.002, 0, 0.001], PARABOLA_SETS + [(0, 30000, 0, 0)], 20000.0),  # stiffer tension
    ([-0.0035, -0.002, 0], PARABOLA_SETS, 20000.0),  # the law ends at 0
    ([-0.0035, 0.001], [(0, 30000, 0, 0)], 30000.0),  # 0 inside one set
    ([-0.0035, 0.0, 0.001], [(-1, 0, 0, 0), (0, 30000, 0, 0)], 30000.0),  # no compressive slope at 0
])
def test_user_law_modulus_is_its_compressive_slope_at_zero(breaks, coeffs, e_cm):
    card = ConcreteMaterial.specifique(PiecewiseCubic(breaks, coeffs, -0.0035, 0.001))
    assert card.e_cm == card.e_cd == e_cm


SOFTENING = (0, 30000, 0, -2e9)  # peak at e* = -sqrt(30000 / 6e9): 2/3 * 30000 * |e*|


@pytest.mark.parametrize("breaks, coeffs, eps_min, f_cd", [
    ([-0.0035, 0.0, 0.001], [(0, 20000, 5e6, 0), (0, 0, 0, 0)], -0.0035, 20.0),  # Eq. 3.17 in one set
    ([-0.0035, 0.001], [SOFTENING], -0.0035, 20000 * math.sqrt(30000 / 6e9)),
    ([-0.0035, 0.001], [SOFTENING], -0.002, 60 - 16),  # the peak lies past the crushing strain
    ([-0.0035, -0.001, 0.001], [(0, 0, 0, 0), SOFTENING], -0.0035, 30 - 2),  # past the set's start: at eps_max
])
def test_user_law_design_strength_is_its_peak_over_the_usable_strains(breaks, coeffs, eps_min, f_cd):
    # The samples at the limits, zero and the break-points missed a peak inside a cubic
    # (8.75 instead of 20 MPa for the parabola in one set).
    card = ConcreteMaterial.specifique(PiecewiseCubic(breaks, coeffs, eps_min, 0.001))
    assert card.f_cd == pytest.approx(f_cd, rel=1e-12)


def test_a_user_law_without_tension_carries_a_service_moment():
    # With E_cm 0 no elastic plane carried 50 kN m on a 300 x 500 beam. Cracked transformed
    # section by hand: n = 200000 / 20000, b x^2 / 2 = n A_s (d - x), sigma_s = n M (d - x) / I_cr.
    law = PiecewiseCubic([-0.0035, -0.002, 0, 0.001], PARABOLA_SETS + [(0, 0, 0, 0)], -0.0035, 0.001)
    s = ConcreteSection([(0, 0), (300, 0), (300, 500), (0, 500)], ConcreteMaterial.specifique(law))
    for x in (50, 250):
        s.add_bar_dia(x, 50, 20, SteelMaterial.eurocode(500))
    b, d, n, a_s, m = 300.0, 450.0, 10.0, 2 * math.pi * 100.0, 50e6
    x = (-n * a_s + math.sqrt((n * a_s) ** 2 + 2 * b * n * a_s * d)) / b
    i_cr = b * x**3 / 3 + n * a_s * (d - x) ** 2
    for bar in s.elastic_cracked_stress(0.0, -m, 0.0).bars:
        assert bar[3] == pytest.approx(n * m * (d - x) / i_cr, rel=1e-9)


USER_CARD = ConcreteMaterial.specifique(PiecewiseCubic([-0.0035, 0.0], [(0, 30000, 0, 0)], -0.0035, 0.001))


@pytest.mark.parametrize("name, call", [
    ("e_cm_28", lambda c: c.e_cm_28()),
    ("aged_modulus", lambda c: c.aged_modulus(0.25, 7)),
    ("creep_ponderation_modulus", lambda c: c.creep_ponderation_modulus(2.0)),
    ("with_aged_modulus", lambda c: c.with_aged_modulus(0.25, 7)),
    ("with_creep_ponderation", lambda c: c.with_creep_ponderation(2.0)),
])
@pytest.mark.parametrize("card", [USER_CARD, USER_CARD.with_creep(1.0)], ids=["user", "user crept"])
def test_grade_moduli_of_a_user_law_are_refused(name, call, card):
    # These moduli come from the grade's f_cm, which a user law lacks: they read 0 MPa.
    assert message(lambda: call(card)) == (
        f"{UNSUPPORTED}concrete {name} needs a grade card (eurocode): a user-law card has no f_cm to derive "
        "E_cm from")
    assert call(C30) is not None
# ---------------------------------------------------------------- reinforcing steel

def test_b500b_design_values():
    # EN 1992-1-1 3.2.7: f_yd = 500 / 1.15, eps_yd = f_yd / 200000; Annex C class B: eps_uk 5 %, k 1.08.
    s = SteelMaterial.eurocode(500)
    assert s.f_yd == 434.7826086956522 and s.eps_yd == 0.002173913043478261
    assert s.eps_ud == 0.045000000000000005 and s.k == 1.08 and s.e_s == 200000.0
    assert s.f_yk == 500.0
    for opt in ("sls_stress_limit", "section_pieu", "fatigue_simplifie", "els_char_coeff",
                "els_freq_coeff", "els_qp_coeff"):
        assert getattr(s, opt) is None


@pytest.mark.parametrize("word, eps_uk, k", [("A", 0.025, 1.05), ("b", 0.05, 1.08), ("c", 0.075, 1.15)])
def test_ductility_classes_annex_c(word, eps_uk, k):
    s = SteelMaterial.eurocode(500, ductility=word, hardening=True)
    assert s.k == k and s.eps_ud == 0.9 * eps_uk


@pytest.mark.parametrize("word, shown", [("BB", '"BB"'), ("", '""'), ("B ", '"B "'), ("d", '"D"')])
def test_unknown_ductility(word, shown):
    assert message(lambda: SteelMaterial.eurocode(500, ductility=word)) == "unknown ductility class " + shown


def test_hardening_flag_type():
    with pytest.raises(TypeError):
        SteelMaterial.eurocode(500, hardening=1)
    assert SteelMaterial.eurocode(500, hardening=np.bool_(True)).f_yd == 434.7826086956522


def test_steel_builders():
    s = SteelMaterial.eurocode(500)
    assert s.with_e_s(210000).eps_yd == s.f_yd / 210000
    u = s.with_eps_ud(0.01).with_k(1.1)
    assert u.eps_ud == 0.01 and u.k == 1.1  # a later refresh keeps the explicit eps_ud
    for v, shown in [(0, "0"), (-200000, "-200000"), (math.nan, "NaN")]:
        assert message(lambda: s.with_e_s(v)) == (
            UNSUPPORTED + f"reinforcement E_s must be a finite positive value, got {shown}")
    c = s.with_els_traction_coeffs(frequent=0.9).with_els_traction_coeffs(characteristic=0.8)
    assert (c.els_char_coeff, c.els_freq_coeff, c.els_qp_coeff) == (0.8, None, None)
    assert message(lambda: s.with_els_traction_coeffs(0.8, 0)) == UNSUPPORTED + (
        "reinforcement ELS frequent traction coefficient must be a finite positive value, got 0")
    assert s.with_sls_stress_limit(300).sls_stress_limit == 300.0
    assert s.with_section_pieu(0.5).section_pieu == 0.5
    assert s.with_fatigue_simplifie(150).fatigue_simplifie == 150.0
    assert s.with_exposition_xf("xf3").f_yd == s.f_yd
    assert message(lambda: s.with_exposition_xf("XF5")) == 'unknown exposure class "XF5"'
    with pytest.raises(TypeError):
        s.with_exposition_xf(3)
    assert s.sls_stress_limit is None  # builders copy


# ---------------------------------------------------------------- prestressing steel

def test_strand_design_values():
    # EN 1992-1-1 3.3.6: E_p 195 GPa for strands, 205 GPa for wires and bars; f_pd = f_p0,1k / 1.15.
    p = StrandMaterial.eurocode(1640, 1860)
    assert p.e_p == 195000.0 and p.f_pd == 1426.0869565217392
    assert p.eps_pd == p.f_pd / 195000 and p.eps_ud == 0.02 and p.k == 1860 / 1640
    assert p.sls_stress_limit is None and p.uls_perfect_stress is None
    assert StrandMaterial.eurocode(1640, 1860, strand_type="WIRE").e_p == 205000.0
    assert StrandMaterial.eurocode(1640, 1860, strand_type="Barre").e_p == 205000.0
    assert message(lambda: StrandMaterial.eurocode(1640, 1860, strand_type="cable")) == 'unknown strand type "cable"'
    assert message(lambda: StrandMaterial.eurocode(1640, 1860, law="Curved")) == 'unknown strand law "curved"'


@pytest.mark.parametrize("word, e_p", [("strand", 195000.0), ("TORON", 195000.0), ("wire", 205000.0),
                                       ("Fil", 205000.0), ("bar", 205000.0), ("barre", 205000.0),
                                       ("WireBar", 205000.0), ("wire_bar", 205000.0)])
def test_strand_type_words(word, e_p):
    assert StrandMaterial.eurocode(1640, 1860, strand_type=word).e_p == e_p


@pytest.mark.parametrize("word, at_ud", [
    ("bilinear", 1640 / 1.15), ("HORIZONTAL", 1640 / 1.15), ("bilinear_horizontal", 1640 / 1.15),
    ("inclined", 1860 / 1.15), ("Bilinear_Inclined", 1860 / 1.15),
])
def test_strand_law_words(word, at_ud):
    assert StrandMaterial.eurocode(1640, 1860, law=word).stress(0.02) == pytest.approx(at_ud)


@pytest.mark.parametrize("word", ["real", "NONLINEAR", "real_nonlinear"])
def test_strand_nonlinear_words(word):
    p = StrandMaterial.eurocode(1640, 1860, law=word)
    s = p.stress(0.01)
    assert s / 195000 + 100 * (s / 1640 - 0.9) ** 5 == pytest.approx(0.01, abs=1e-12)


def test_strand_horizontal_top():
    p = StrandMaterial.eurocode(1640, 1860)
    assert p.stress(0.03) == p.f_pd and p.stress(-0.03) == -p.f_pd
    assert p.stress(0.005) == pytest.approx(975.0)
    assert p.with_uls_perfect_stress(1300).stress(0.03) == 1300.0
    assert p.with_uls_perfect_stress(2000).stress(0.03) == p.f_pd
    assert p.with_k(1.5).stress(0.03) == p.f_pd  # k serves the inclined law only
    assert p.with_sls_stress_limit(1200).sls_stress_limit == 1200.0


def test_strand_inclined_top():
    # Fig. 3.10: the top branch rises from (eps_pd, f_pd) to (eps_ud, k f_pd).
    p = StrandMaterial.eurocode(1640, 1860, law="INCLINED")
    assert p.stress(0.02) == pytest.approx(1860 / 1.15)
    assert p.with_k(1.1).stress(0.02) == pytest.approx(1.1 * p.f_pd)
    mid = 0.5 * (p.eps_pd + 0.02)
    assert p.stress(-mid) == pytest.approx(-0.5 * (p.f_pd + 1860 / 1.15))


def test_strand_nonlinear_law():
    p = StrandMaterial.eurocode(1640, 1860, law="real")
    edge = 0.9 * 1640 / 195000
    assert p.stress(edge) == pytest.approx(0.9 * 1640)
    for eps in (0.008, 0.01, 0.02):
        s = p.stress(eps)
        assert 0.9 * 1640 < s < 2 * 1860
        assert s / 195000 + 100 * (s / 1640 - 0.9) ** 5 == pytest.approx(eps, abs=1e-12)
        assert p.stress(-eps) == -s


@pytest.mark.parametrize("call, text", [
    (lambda p: p.with_e_p(0), "prestressing E_p must be a finite positive value, got 0"),
    (lambda p: p.with_e_p(math.nan), "prestressing E_p must be a finite positive value, got NaN"),
    (lambda p: p.with_uls_perfect_stress(-1),
     "prestressing CONTRAINTE ELU PARFAIT must be a finite positive value, got -1"),
])
def test_strand_rejections(call, text):
    assert message(lambda: call(StrandMaterial.eurocode(1640, 1860))) == UNSUPPORTED + text


# ---------------------------------------------------------------- structural steel

def test_structural_steel():
    s = StructuralSteel.eurocode(355)
    assert [s.stress(e) for e in (0.001, 0.01, -0.06)] == [210.0, 355.0, -355.0]
    assert (s.e, s.f_ud, s.eps_u, s.hardening) == (210000.0, 355.0, 0.05, False)
    h = StructuralSteel.charpente(355, 510)
    assert h.eps_u == 0.025357142857142856 == h.eps_uk and h.hardening is True
    assert h.stress(h.eps_u) == pytest.approx(510.0) and h.f_ud == 510.0
    w = s.with_hardening(400, 0.02)
    assert w.stress(0.02) == pytest.approx(400) and w.f_y == 355.0 and w.eps_uk == 0.02
    assert message(lambda: s.with_hardening(400, 0.001)) == (
        UNSUPPORTED + "structural steel eps_u must exceed eps_yd = 0.0016904761904761904, got 0.001")


# ---------------------------------------------------------------- top branches

B500 = SteelMaterial.eurocode(500, hardening=True)
Y1860 = StrandMaterial.eurocode(1640, 1860, law="inclined")


@pytest.mark.parametrize("build, text", [
    (lambda: B500.with_k(0.8), "reinforcement k = (f_t/f_y)_k must be at least 1"),
    (lambda: SteelMaterial.eurocode(500).with_k(0.8), "reinforcement k = (f_t/f_y)_k must be at least 1"),
    (lambda: B500.with_e_s(8000), "reinforcement hardening branch needs the yield strain eps_yd"),
    (lambda: Y1860.with_k(0.8), "prestressing k = f_pk / f_p01k must be at least 1"),
    (lambda: StrandMaterial.eurocode(1640, 1860).with_k(0.8), "prestressing k = f_pk / f_p01k must be at least 1"),
    (lambda: Y1860.with_e_p(60000), "prestressing inclined branch needs the elastic limit eps_pd"),
    (lambda: StructuralSteel.charpente(355, 300), "structural steel f_ud must be at least f_yd = 355"),
    (lambda: StructuralSteel.eurocode(355).with_hardening(300, 0.02), "structural steel f_ud must be at least"),
])
def test_a_falling_top_branch_is_refused(build, text):
    # Such a branch falls past yield and, the laws being odd in |eps|, folds back up once
    # it crosses zero (strand k 0.8: 1141 MPa at 0.02, 466 at 0.05, 658 at 0.1).
    assert message(build).startswith(UNSUPPORTED + text)


@pytest.mark.parametrize("law", [
    Y1860.with_k(1.0), Y1860.with_e_p(90000),
    StructuralSteel.charpente(355, 355), StructuralSteel.eurocode(355).with_hardening(355, 0.02),
])
def test_the_limits_of_a_rising_top_branch_are_accepted(law):
    # k = 1 and f_ud = f_yd give a flat top: the stress never falls as the strain grows.
    stresses = [law.stress(e) for e in np.linspace(0.0, 0.2, 2001)]
    assert all(b >= a for a, b in zip(stresses, stresses[1:]))
    assert (B500.with_k(1.0).k, B500.with_e_s(30000).e_s) == (1.0, 30000.0)


# ---------------------------------------------------------------- words

NAMES = "X0 XC1 XC2 XC3 XC4 XD1 XD2 XD3 XS1 XS2 XS3 XF1 XF2 XF3 XF4 XA1 XA2 XA3".split()


@pytest.mark.parametrize("name", NAMES)
def test_exposure_classes_table_7_1n(name):
    c = ExposureClass(name.lower())
    assert repr(c) == f"ExposureClass({name})"
    assert c.w_max == (0.4 if name in ("X0", "XC1") else 0.3)
    assert c.w_max_prestressed == 0.2
    expected = ("quasi_permanent" if name in ("XC2", "XC3", "XC4")
                else "frequent" if name[:2] in ("XD", "XS") else None)
    assert c.decompression == expected


@pytest.mark.parametrize("word, shown", [("xs4", '"XS4"'), ("XC0", '"XC0"'), ("xa4", '"XA4"'), (" XC1", '" XC1"')])
def test_unknown_exposure(word, shown):
    assert message(lambda: ExposureClass(word)) == "unknown exposure class " + shown
    with pytest.raises(TypeError):
        ExposureClass(1)


SQUARE = [(0, 0), (400, 0), (400, 400), (0, 400)]


@pytest.mark.parametrize("word", ["bonded", "INJECTED", "unbonded", "External", "NON_INJECTED"])
def test_bond_words(word):
    s = ConcreteSection(SQUARE, C30)
    s.add_tendon(200, 50, 150, StrandMaterial.eurocode(1640, 1860), bond=word)


@pytest.mark.parametrize("word, shown", [("Loose", '"loose"'), ("non-injected", '"non-injected"'),
                                         ("bonded ", '"bonded "'), ('a"b', '"a\\"b"')])
def test_unknown_bond_word(word, shown):
    s = ConcreteSection(SQUARE, C30)
    assert message(lambda: s.add_tendon(200, 50, 150, StrandMaterial.eurocode(1640, 1860), bond=word)) == (
        "unknown bond state " + shown)


# A NaN strain would read as a plateau value on several laws (Sargin, strand, steel);
# no law evaluates a non-finite strain.
@pytest.mark.parametrize("law", [
    C30, ConcreteMaterial.eurocode(30, law="sargin"),
    PiecewiseCubic([0, 1], [(0, 1, 0, 0)], -1, 1),
    StrandMaterial.eurocode(1640, 1860), StructuralSteel.eurocode(355),
], ids=["parabola", "sargin", "cubic", "strand", "structural"])
@pytest.mark.parametrize("eps, shown", [(math.nan, "NaN"), (-math.inf, "-inf")])
def test_non_finite_strain_is_refused(law, eps, shown):
    assert message(lambda: law.stress(eps)) == f"eps must be finite, got {shown}"
    if hasattr(law, "tangent"):
        assert message(lambda: law.tangent(eps)) == f"eps must be finite, got {shown}"


@pytest.mark.parametrize("call, text", [
    # EN 1992-1-1 Table 3.1 ends at C90/105: f_ck 200 would give eps_cu2 = 5.4 %
    (lambda: ConcreteMaterial.eurocode(200), "concrete f_ck must lie in (0, 90] MPa (EN 1992-1-1 Table 3.1 ends at "
                                             "C90/105), got 200"),
    (lambda: ConcreteMaterial.eurocode(90.5, law="sargin"), "concrete f_ck must lie in (0, 90] MPa (EN 1992-1-1 "
                                                            "Table 3.1 ends at C90/105), got 90.5"),
    # a negative lateral pressure would give a negative eps_cu2
    (lambda: C30.with_confinement(-5), "concrete confining stress sigma2 must not be negative (a lateral "
                                       "compression), got -5"),
    (lambda: StrandMaterial.eurocode(1860, 1640), "prestressing f_p01k must not exceed f_pk (1640), got 1860"),
])
def test_values_beyond_the_physical_range_are_refused(call, text):
    assert message(call) == UNSUPPORTED + text


def test_the_range_ends_are_accepted():
    assert ConcreteMaterial.eurocode(90).eps_cu2 == pytest.approx(0.0026)  # Table 3.1, C90/105
    assert StrandMaterial.eurocode(1860, 1860).f_pk == 1860


# The peak strain never lies past the crushing strain: 2.0 + 0.085 (f_ck - 50)^0.53
# passes 2.6 + 35 ((90 - f_ck)/100)^4 permille just below C90/105 (Table 3.1: 2.6, 2.6).
@pytest.mark.parametrize("f_ck", [85.0, 89.0, 89.9, 90.0])
def test_peak_strain_stays_within_crushing(f_ck):
    c = ConcreteMaterial.eurocode(f_ck)
    formula = (2.0 + 0.085 * (f_ck - 50) ** 0.53) / 1000
    assert c.eps_c2 == pytest.approx(min(formula, (2.6 + 35 * ((90 - f_ck) / 100) ** 4) / 1000), rel=1e-14)
    assert c.eps_c2 <= c.eps_cu2
    assert c.stress(-c.eps_cu2) == pytest.approx(-c.f_cd, rel=1e-14)
