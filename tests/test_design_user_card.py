"""Checks whose limits are drawn from a concrete's grade (f_ck, f_ctm) on a card built from a
user law, which has none. The reference beam: 300 x 500, three 20 mm B500 bars at 50 mm
(d = 450); the user card is Eq. 3.17 of C30/37 written as cubics, so the same beam with the
EN C30/37 card gives the hand verdicts."""
import math

import pytest

from varnok import (ConcreteMaterial, ConcreteSection, MemberKind, PiecewiseCubic, PrestressState,
                    Sollicitation, SteelMaterial, StrandMaterial, VarnokError)

B, H, D = 300.0, 500.0, 450.0
A_S = 3 * math.pi * 20.0**2 / 4
E_S = 200000.0
F_CTM = 0.3 * 30 ** (2 / 3)
M = -100e6  # sagging


def user_card():
    return ConcreteMaterial.specifique(PiecewiseCubic(
        [-0.0035, -0.002, 0, 0.001], [(-20, 0, 0, 0), (0, 20000, 5e6, 0), (0, 0, 0, 0)], -0.0035, 0.001))


def rect(x0, y0, b, h):
    return [(x0, y0), (x0 + b, y0), (x0 + b, y0 + h), (x0, y0 + h)]


def beam(card):
    s = ConcreteSection(rect(0.0, 0.0, B, H), card)
    for x in (50.0, 150.0, 250.0):
        s.add_bar_dia(x, 50.0, 20.0, SteelMaterial.eurocode(500.0))
    return s


def cracked_hand(m, e_cm):
    """Cracked transformed section: b x^2 / 2 = n As (d - x); top compression, steel stress."""
    n = E_S / e_cm
    x = (-n * A_S + math.sqrt((n * A_S) ** 2 + 2 * B * n * A_S * D)) / B
    i = B * x**3 / 3 + n * A_S * (D - x) ** 2
    return -m * x / i, -n * m * (D - x) / i


def uncracked_bottom(m, e_cm):
    """Bottom-fibre tension of the uncracked transformed section."""
    n = E_S / e_cm
    a = B * H + n * A_S
    yc = (B * H * H / 2 + n * A_S * (H - D)) / a
    i = B * H**3 / 12 + B * H * (H / 2 - yc) ** 2 + n * A_S * (yc - (H - D)) ** 2
    return -m * yc / i


def service_deck():
    deck = Sollicitation("beam")
    deck.add_action("G", m_x=M, limit_state="els_char")
    return deck


def prestressed(card, topping=None):
    s = ConcreteSection(rect(0.0, 0.0, 400.0, 800.0), card)
    if topping:
        s.add_region(rect(0.0, 700.0, 400.0, 100.0), topping)
    for x in (50.0, 150.0, 250.0, 350.0):
        s.add_bar_dia(x, 50.0, 16.0, SteelMaterial.eurocode(500.0))
    s.add_tendon(200.0, 150.0, 1800.0, StrandMaterial.eurocode(1600.0, 1860.0))
    return s


def v_rd_c_hand():
    k = 1 + math.sqrt(200 / D)
    return 0.18 / 1.5 * k * (100 * A_S / (B * D) * 30.0) ** (1 / 3) * B * D  # Eq. 6.2a, 74.4 kN


def m_cr_hand(f_ctm):
    """(f_ctm + sigma_cp) I / v of the 400 x 800 section, 1800 mm^2 at 150 mm under 1000 MPa."""
    i, p = 400 * 800**3 / 12, 1800.0 * 1000.0
    return i / 400 * (f_ctm + p / (400 * 800) + 400 * p * 250 / i)


F_CK_MISSING = "the concrete card is a user law with no characteristic strength f_ck"
F_CTM_MISSING = "the concrete card is a user law with no mean tensile strength f_ctm"
TOP, STEEL = cracked_hand(M, 22000 * 3.8**0.3)


# Each check: the call, what the user card lacks, the verdict of the same beam in C30/37.
@pytest.mark.parametrize("check, missing, c30", [
    (lambda c: beam(c).sls_stress(0.0, M, 0.0), "sls_stress: " + F_CK_MISSING + "; its compression limit k f_ck",
     lambda v: v.sigma_c_limit == 18.0 and v.sigma_c == pytest.approx(TOP, rel=1e-7) and v.ok),
    (lambda c: beam(c).sls_stress(0.0, M, 0.0, combination="qp"), "sls_stress: " + F_CK_MISSING,
     lambda v: v.sigma_c_limit == 13.5 and not v.ok),  # 14.25 > 0.45 f_ck
    (lambda c: beam(c).justify(service_deck()), "justify: " + F_CK_MISSING + "; its service compression limit",
     lambda r: r.justified and r.max_ratio == pytest.approx(max(1.05 * TOP / 18, 1.05 * STEEL / 400), rel=1e-7)),
    (lambda c: beam(c).fatigue(0.0, M, 0.0), "fatigue: " + F_CK_MISSING + "; its compression limit 0.6 f_ck",
     lambda v: v.sigma_c_limit == 18.0 and v.ok),
    (lambda c: beam(c).fatigue(0.0, M, 0.0, direction="both", f_ct_limit=10.0), "fatigue: " + F_CK_MISSING,
     lambda v: v.ok),
    (lambda c: beam(c).fatigue(0.0, M, 0.0, direction="traction"), "fatigue: " + F_CTM_MISSING,
     lambda v: v.sigma_ct_limit == pytest.approx(0.7 * F_CTM, rel=1e-15) and not v.ok),  # 7.25 MPa
    (lambda c: beam(c).principal_tensile(100e3), "principal_tensile: " + F_CTM_MISSING,
     lambda v: v.sigma_1_limit == pytest.approx(0.7 * F_CTM, rel=1e-12) and v.ok),  # 1.0 MPa
    (lambda c: beam(c).shear(50e3), "shear: " + F_CK_MISSING,
     lambda v: v.v_rd_c == pytest.approx(v_rd_c_hand(), rel=1e-9) and v.ok),
    (lambda c: beam(c).detailing_area_limits(MemberKind.beam(300, 450), SteelMaterial.eurocode(500.0)),
     "detailing_area_limits: " + F_CTM_MISSING,
     lambda l: l[0] == pytest.approx(0.26 * F_CTM / 500 * 300 * 450, rel=1e-12)),
    (lambda c: prestressed(c).brittle_failure(PrestressState.uniform(1, 1000.0, 1.0)),
     "brittle_failure: " + F_CTM_MISSING,
     lambda v: v.m_cr == pytest.approx(m_cr_hand(F_CTM), rel=1e-9)),
])
def test_a_limit_from_a_missing_grade_is_refused(check, missing, c30):
    with pytest.raises(VarnokError, match="^unsupported operation: " + missing):
        check(user_card())
    assert c30(check(ConcreteMaterial.eurocode(30.0)))


# Limits that need no grade of the user card: an explicit tensile limit for the fatigue
# tension leg, a pile's own fck*, and a prestressed section whose bottom fibre is graded
# under a user-law topping.
def test_limits_given_without_the_grade_keep_working():
    s = beam(user_card())
    bottom = uncracked_bottom(M, 20000.0)  # E_cm of the user card: its slope at zero strain
    for limit, ok in ((10.0, True), (0.5 * bottom, False)):
        v = s.fatigue(0.0, M, 0.0, direction="t", f_ct_limit=limit)
        assert (v.sigma_ct, v.sigma_ct_limit) == pytest.approx((bottom, limit), rel=1e-7)
        assert math.isnan(v.sigma_c_limit) and v.ok is ok  # the compression leg is not read

    pile = ConcreteSection(rect(-200, -200, 400, 400), user_card())
    pile.add_bar_dia(0.0, 0.0, 16.0, SteelMaterial.eurocode(500.0))
    pile.set_pile(0.9, 25.0)
    v = pile.sls_stress(-1.0e6, 0.0, 0.0)
    assert (v.sigma_c_limit, v.sigma_c_mean_limit) == pytest.approx((0.6 * 0.9 * 25.0, 0.3 * 0.9 * 25.0), rel=1e-15)
    assert v.sigma_c_mean == pytest.approx(1.0e6 / 400**2, rel=1e-9) and v.ok

    topped = prestressed(ConcreteMaterial.eurocode(40.0), topping=user_card())
    v = topped.brittle_failure(PrestressState.uniform(1, 1000.0, 1.0))
    assert v.m_cr == pytest.approx(m_cr_hand(0.3 * 40 ** (2 / 3)), rel=1e-9)
    with pytest.raises(VarnokError, match="^unsupported operation: sls_stress: " + F_CK_MISSING):
        topped.sls_stress(0.0, -300e6, 0.0)  # the topping's own vertices are read
