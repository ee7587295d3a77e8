"""Service checks of a concrete section: stress limits per combination (EN 1992-1-1 7.2),
the direct crack width from the section (7.3.4 with A_c,eff of 7.3.2(3)), the simplified
fatigue check, the cover-zone check and the brittle-failure check of a prestressed
section. The reference beam: 300 x 500 C30/37, three 20 mm bars 50 mm above the bottom
(d = 450); the prestressed section: 400 x 800 C40/50, four 16 mm bars at 50 mm, one
1800 mm^2 tendon at 150 mm tensioned to 1000 MPa."""
import math
import threading

import pytest

from varnok import (ConcreteMaterial, ConcreteSection, CrackWidth, FatigueVerdict, PrestressState,
                    Reconciliation, SlsStressVerdict, Sollicitation, SteelMaterial, StrandMaterial, TimeDependent,
                    VarnokError, crack_width)

B, H, D = 300.0, 500.0, 450.0
A_S = 3 * math.pi * 20.0**2 / 4
E_S = 200000.0
E_CM = 22000 * (38 / 10) ** 0.3      # Table 3.1, C30/37
N_S = E_S / E_CM
F_CTM = 0.3 * 30 ** (2 / 3)
M = -100e6                           # sagging: compression on top


def rect(x0, y0, b, h):
    return [(x0, y0), (x0 + b, y0), (x0 + b, y0 + h), (x0, y0 + h)]


def beam(steel=None, dias=(20.0, 20.0, 20.0), y=50.0, b=B, h=H, confined=False):
    steel = steel or SteelMaterial.eurocode(500.0)
    s = ConcreteSection(rect(0.0, 0.0, b, h), ConcreteMaterial.eurocode(30.0))
    for x, dia in zip((50.0, 150.0, 250.0), dias):
        s.add_bar_dia(x, y, dia, steel, confined=confined)
    return s


CENTRED_N = (-1e6, -1e6 * H / 2, -1e6 * B / 2)  # 1 MN of compression at the beam's centroid


def cracked_hand(m):
    """Cracked transformed section: b x^2 / 2 = n As (d - x), I = b x^3 / 3 + n As (d - x)^2."""
    x = (-N_S * A_S + math.sqrt((N_S * A_S) ** 2 + 2 * B * N_S * A_S * D)) / B
    i = B * x**3 / 3 + N_S * A_S * (D - x) ** 2
    return -m * x / i, -N_S * m * (D - x) / i  # top compression magnitude, steel stress


def uncracked_hand(m):
    """Transformed section (the concrete under a bar not deducted): top, bottom, steel stress."""
    a = B * H + N_S * A_S
    yc = (B * H * H / 2 + N_S * A_S * (H - D)) / a
    i = B * H**3 / 12 + B * H * (H / 2 - yc) ** 2 + N_S * A_S * (yc - (H - D)) ** 2
    return m * (H - yc) / i, -m * yc / i, N_S * m * ((H - D) - yc) / i


# --- stress limits, 7.2 ----------------------------------------------------------------

@pytest.mark.parametrize("combination, k_c, ok", [
    ("characteristic", 0.6, True),
    ("FREQ", 0.6, True),
    ("qp", 0.45, False),           # 14.25 MPa > 0.45 f_ck = 13.5 MPa
    ("quasi-permanent", 0.45, False),
])
def test_sls_stress_cracked_reference_beam_7_2(combination, k_c, ok):
    v = beam().sls_stress(0.0, M, 0.0, combination=combination)
    assert isinstance(v, SlsStressVerdict)
    sigma_c, sigma_s = cracked_hand(M)
    assert (sigma_c, sigma_s) == pytest.approx((14.2528, 257.425), rel=1e-5)
    assert v.sigma_c == pytest.approx(sigma_c, rel=1e-7)
    assert v.sigma_s == pytest.approx(sigma_s, rel=1e-7)
    assert v.sigma_c_limit == pytest.approx(k_c * 30.0, rel=1e-15)
    assert v.sigma_s_limit == pytest.approx(0.8 * 500.0, rel=1e-15)  # 7.2(5)
    assert (v.sigma_c_mean, v.sigma_c_mean_limit) == (0.0, math.inf)
    assert v.ok is ok


def test_sls_stress_uncracked_shares_the_tension():
    v = beam().sls_stress(0.0, M, 0.0, cracked=False)
    top, _, steel = uncracked_hand(M)
    assert v.sigma_c == pytest.approx(-top, rel=1e-7)
    assert v.sigma_s == pytest.approx(steel, rel=1e-7)  # 35 MPa against 257 MPa cracked


def test_overloaded_cracked_section_reads_its_elastic_steel_stress():
    # -200 kN m takes the bars past f_yd on the cracked transformed section: elastic
    # service stresses keep them on their elastic line (514.8 MPa against the 400 MPa
    # limit) instead of a yield plateau that left the solve without a plane.
    m = -200e6
    sigma_c, sigma_s = cracked_hand(m)
    assert sigma_s > 500.0 / 1.15
    v = beam().sls_stress(0.0, m, 0.0)
    assert (v.sigma_c, v.sigma_s) == pytest.approx((sigma_c, sigma_s), rel=1e-9)
    assert v.sigma_s_limit == pytest.approx(400.0) and not v.ok
    # In a justification it is one failed service verdict; the ultimate ones stand.
    deck = Sollicitation("beam")
    deck.add_action("G", m_x=m, limit_state="els_char")
    deck.add_action("G", m_x=-100e6, limit_state="elu")
    r = beam().justify(deck)
    assert not r.justified
    assert len(r.verdicts) == 4
    for v in r.verdicts:
        if v.limit_state.startswith("els"):
            c, st = cracked_hand(v.target[2])  # G at 0.95 and 1.05
            assert not v.justified and v.reason is None
            assert v.ratio == pytest.approx(max(c / 18.0, st / 400.0), rel=1e-9)
        else:
            assert v.justified and v.ratio < 1.0


def test_sls_stress_card_overrides():
    steel = SteelMaterial.eurocode(500.0).with_sls_stress_limit(350.0).with_els_traction_coeffs(frequent=0.5)
    s = beam(steel)
    char, freq = s.sls_stress(0.0, M, 0.0), s.sls_stress(0.0, M, 0.0, combination="frequent")
    assert (char.sigma_s_limit, char.ok) == (350.0, True)
    assert (freq.sigma_s_limit, freq.ok) == (250.0, False)  # 257 MPa
    pile_steel = beam(SteelMaterial.eurocode(500.0).with_section_pieu(2.0 / 3.0)).sls_stress(0.0, M, 0.0)
    assert pile_steel.sigma_s_limit == pytest.approx(500.0 * 2 / 3, rel=1e-15)
    concrete = ConcreteMaterial.eurocode(30.0).with_els_stress_coeffs(characteristic=0.5)
    s = ConcreteSection(rect(0, 0, B, H), concrete)
    s.add_bar_dia(150.0, 50.0, 20.0, SteelMaterial.eurocode(500.0))
    assert s.sls_stress(0.0, -10e6, 0.0, combination="freq").sigma_c_limit == 15.0
    assert s.sls_stress(0.0, -10e6, 0.0, combination="qp").sigma_c_limit == pytest.approx(13.5, rel=1e-15)


# Two 20 mm bars of different cards: B500 at d = 450 (limit 400 MPa) and B400 at d = 400
# (limit 320 MPa). Cracked transformed section: b x^2 / 2 = n sum A_i (d_i - x),
# I = b x^3 / 3 + n sum A_i (d_i - x)^2, sigma_i = n M (d_i - x) / I. The B400 bar, less
# stressed, is the nearer its limit: it decides, whichever bar is listed first.
def two_grades(b400_first, sigma_b500, caps=(None, None)):
    """The section, the sagging moment that puts sigma_b500 in the B500 bar, and the
    B400 bar's stress then."""
    a = math.pi * 100.0
    cards = [SteelMaterial.eurocode(500.0), SteelMaterial.eurocode(400.0)]
    cards = [c if cap is None else c.with_fatigue_simplifie(cap) for c, cap in zip(cards, caps)]
    bars = [(450.0, cards[0]), (400.0, cards[1])]
    if b400_first:
        bars.reverse()
    s = ConcreteSection(rect(0.0, 0.0, B, H), ConcreteMaterial.eurocode(30.0))
    for d, steel in bars:
        s.add_bar(150.0, H - d, a, steel)
    x = (-2 * N_S * a + math.sqrt((2 * N_S * a) ** 2 + 2 * B * N_S * a * 850.0)) / B
    i = B * x**3 / 3 + N_S * a * ((450.0 - x) ** 2 + (400.0 - x) ** 2)
    m = sigma_b500 * i / (N_S * (450.0 - x))
    return s, -m, N_S * m * (400.0 - x) / i


@pytest.mark.parametrize("sigma_b500, ok", [(390.0, False), (300.0, True)])
@pytest.mark.parametrize("b400_first", [False, True])
def test_sls_stress_holds_each_bar_to_its_own_card(sigma_b500, ok, b400_first):
    s, m, sigma_b400 = two_grades(b400_first, sigma_b500)
    assert sigma_b400 / 320.0 > sigma_b500 / 400.0
    v = s.sls_stress(0.0, m, 0.0)
    assert (v.sigma_s, v.sigma_s_limit) == pytest.approx((sigma_b400, 320.0), rel=1e-7)
    assert v.ok is ok


# A top slab 150 deep of another grade holds the whole compression zone (x < 150 for both
# grades): the cracked section of the slab's modulus, b x^2 / 2 = n As (d - x) with
# n = E_s / E_cm(slab), I = b x^3 / 3 + n As (d - x)^2, sigma_top = M x / I, against 0.6
# f_ck of the slab (30 MPa for C50, 12 for C20), not of the C30 below it (18).
@pytest.mark.parametrize("f_ck, sigma_top, ok", [(50.0, 22.0, True), (20.0, 14.0, False), (20.0, 11.0, True)])
def test_sls_stress_holds_each_concrete_to_its_own_grade(f_ck, sigma_top, ok):
    slab = ConcreteMaterial.eurocode(f_ck)
    s = beam()
    s.add_region(rect(0.0, 350.0, B, 150.0), slab)
    n = E_S / slab.e_cm
    x = (-n * A_S + math.sqrt((n * A_S) ** 2 + 2 * B * n * A_S * D)) / B
    assert x < 150.0
    m = sigma_top * (B * x**3 / 3 + n * A_S * (D - x) ** 2) / x
    v = s.sls_stress(0.0, -m, 0.0)
    assert (v.sigma_c, v.sigma_c_limit) == pytest.approx((sigma_top, 0.6 * f_ck), rel=1e-7)
    assert v.ok is ok


# A C20 beam under a 50 mm C50 topping, uncracked: the web's own top at y = 450, where
# the topping's edge runs along it, is nearer its limit (0.6 f_ck = 12 MPa) than the
# topping's top is to 30 MPa, and is read in both concretes, whichever is drawn as the
# section; read only as the topping's, the web's top was missed when the web was.
@pytest.mark.parametrize("topping_as_base", [False, True])
def test_sls_stress_reads_both_concretes_where_they_meet(topping_as_base):
    web, topping = ConcreteMaterial.eurocode(20.0), ConcreteMaterial.eurocode(50.0)
    s = ConcreteSection(rect(0.0, 0.0, B, H), topping if topping_as_base else web)
    s.add_region(rect(0.0, 0.0, B, 450.0) if topping_as_base else rect(0.0, 450.0, B, 50.0),
                 web if topping_as_base else topping)
    for x in (50.0, 150.0, 250.0):
        s.add_bar_dia(x, 50.0, 20.0, SteelMaterial.eurocode(500.0))
    eps0, chi_x, chi_y = s.elastic_uncracked_stress(0.0, -60e6, 0.0).plane
    tops = [(-c.e_cm * (eps0 + chi_x * x + chi_y * y), 0.6 * c.f_ck)
            for c, y in ((web, 450.0), (topping, H)) for x in (0.0, B)]
    v = s.sls_stress(0.0, -60e6, 0.0, cracked=False)
    sigma, limit = max(tops, key=lambda t: t[0] / t[1])
    assert limit == 12.0
    assert (v.sigma_c, v.sigma_c_limit) == pytest.approx((sigma, limit), rel=1e-9)


# The same slabs: the stresses reported at the outline's top corners, which the slab
# covers, are the slab's (E_cm of the slab), and the fatigue check holds the slab to
# 0.6 f_ck of its own grade. Read with the C30 beneath, both came out E_cm(C30) /
# E_cm(slab) times too large or small (14 MPa in a C20 slab read 16.7 MPa, against 18).
@pytest.mark.parametrize("f_ck, sigma_top", [(50.0, 22.0), (20.0, 14.0), (20.0, 11.0)])
def test_fatigue_holds_each_concrete_to_its_own_grade(f_ck, sigma_top):
    slab = ConcreteMaterial.eurocode(f_ck)
    s = beam()
    s.add_region(rect(0.0, 350.0, B, 150.0), slab)
    n = E_S / slab.e_cm
    x = (-n * A_S + math.sqrt((n * A_S) ** 2 + 2 * B * n * A_S * D)) / B
    m = sigma_top * (B * x**3 / 3 + n * A_S * (D - x) ** 2) / x
    assert s.elastic_cracked_stress(0.0, -m, 0.0).concrete_stress_min == pytest.approx(-sigma_top, rel=1e-7)
    v = s.fatigue(0.0, -m, 0.0)
    assert (v.sigma_c, v.sigma_c_limit) == pytest.approx((sigma_top, 0.6 * f_ck), rel=1e-7)
    assert v.ok is (sigma_top <= 0.6 * f_ck)


# The same bars, cracked, with fatigue caps of 300 (B500) and 250 MPa (B400), and with one
# cap only.
@pytest.mark.parametrize("caps, sigma_b500, governs, ok", [
    ((300.0, 250.0), 390.0, "b400", False),
    ((300.0, 250.0), 250.0, "b400", True),
    ((300.0, None), 280.0, "b500", True),
    ((None, None), 280.0, "none", True),
])
@pytest.mark.parametrize("b400_first", [False, True])
def test_fatigue_holds_each_bar_to_its_own_cap(caps, sigma_b500, governs, ok, b400_first):
    s, m, sigma_b400 = two_grades(b400_first, sigma_b500, caps)
    v = s.fatigue(0.0, m, 0.0, direction="compression")
    expected = {"b400": (sigma_b400, caps[1]), "b500": (sigma_b500, caps[0]), "none": (sigma_b500, math.inf)}
    assert (v.sigma_s, v.sigma_s_limit) == pytest.approx(expected[governs], rel=1e-7)
    assert v.ok is ok


@pytest.mark.parametrize("n, ok", [(-1.0e6, True), (-1.2e6, False)])
@pytest.mark.parametrize("combination", ["characteristic", "quasi_permanent"])
def test_sls_stress_pile_mean_compression(n, ok, combination):
    pile = ConcreteSection(rect(-200, -200, 400, 400), ConcreteMaterial.eurocode(30.0))
    for p in [(-150.0, -150.0), (150.0, -150.0), (150.0, 150.0), (-150.0, 150.0)]:
        pile.add_bar_dia(*p, 16.0, SteelMaterial.eurocode(500.0))
    pile.set_pile(0.9, 25.0)
    v = pile.sls_stress(n, 0.0, 0.0, combination=combination)
    sigma = -n / 400.0**2  # uniform; unconfined bars carry no compression
    assert v.sigma_c_mean == pytest.approx(sigma, rel=1e-9)
    assert v.sigma_c == pytest.approx(sigma, rel=1e-9)
    assert v.sigma_c_limit == pytest.approx(0.6 * 0.9 * 25.0, rel=1e-15)   # min(0.6 k3 fck*, 0.6 f_ck)
    assert v.sigma_c_mean_limit == pytest.approx(0.3 * 0.9 * 25.0, rel=1e-15)
    assert v.ok is ok


def test_sls_stress_words_and_plain_section():
    with pytest.raises(VarnokError) as err:
        beam().sls_stress(0.0, M, 0.0, combination="quasi permanent")
    assert err.value.args == ('unknown SLS combination "quasi permanent"',)
    with pytest.raises(TypeError):
        beam().sls_stress(0.0, M, 0.0, cracked=1)
    v = ConcreteSection(rect(0, 0, B, H), ConcreteMaterial.eurocode(30.0)).sls_stress(*CENTRED_N)
    assert (v.sigma_s, v.sigma_s_limit) == (0.0, 0.0)


# --- crack width from the section, 7.3.4 ------------------------------------------------

def test_crack_width_section_reference_beam_eq_7_8_to_7_11():
    w = beam().crack_width_section(0.0, M, 0.0)
    assert isinstance(w, CrackWidth)
    _, sigma_s = cracked_hand(M)
    # h_c,ef = min(2.5 (h - d), h / 2) = 125, A_c,eff = 300 x 125, clear cover 50 - 10
    rho = A_S / (300.0 * 125.0)
    s_r_max = 3.4 * 40.0 + 0.8 * 0.5 * 0.425 * 20.0 / rho                                    # Eq 7.11
    eps = max((sigma_s - 0.4 * F_CTM / rho * (1 + N_S * rho)) / E_S, 0.6 * sigma_s / E_S)   # Eq 7.9
    assert (s_r_max, s_r_max * eps) == pytest.approx((271.28, 0.27707), rel=1e-4)
    assert w.s_r_max == pytest.approx(s_r_max, rel=1e-9)
    assert w.eps_diff == pytest.approx(eps, rel=1e-7)
    assert w.w_k == pytest.approx(s_r_max * eps, rel=1e-7)                                   # Eq 7.8
    assert w.ok is True
    assert beam().crack_width_section(0.0, M, 0.0, w_max=0.25).ok is False


@pytest.mark.parametrize("dias, b, h, h_c_ef", [
    ((16.0, 25.0, 16.0), B, H, 125.0),   # mixed diameters: Eq 7.12 weights by diameter
    ((12.0, 12.0, 12.0), 300.0, 150.0, 75.0),  # shallow: 2.5 (h - d) = 125 > h / 2
])
def test_crack_width_section_effective_area_and_equivalent_diameter(dias, b, h, h_c_ef):
    s = beam(dias=dias, b=b, h=h)
    m = -8e6 if h < 200 else M
    w = s.crack_width_section(0.0, m, 0.0, kt=0.6)
    phi_eq = sum(d * d for d in dias) / sum(dias)
    a_s = sum(math.pi * d * d / 4 for d in dias)
    sigma_s = max(bar[3] for bar in s.elastic_cracked_stress(0.0, m, 0.0).bars)
    hand = crack_width(sigma_s, 50.0 - phi_eq / 2, phi_eq, a_s / (b * h_c_ef), F_CTM, N_S, kt=0.6)
    assert (w.s_r_max, w.eps_diff, w.w_k) == pytest.approx((hand.s_r_max, hand.eps_diff, hand.w_k), rel=1e-9)


def tie_hand(n, e):
    """200 x 200 C30/37 tie, 16 mm bars at 48 mm from each face (clear cover 40 mm), N at
    e below the centroid: the cracked section is the bars alone, the bottom pair carrying
    n (52 - e) / 104 and the top pair the rest, the strains linear between them."""
    a2 = 2 * math.pi * 16.0**2 / 4
    s_bot, s_top = n * (52.0 + e) / 104.0 / a2, n * (52.0 - e) / 104.0 / a2
    slope = (s_top - s_bot) / E_S / 104.0
    eps_1, eps_2 = s_bot / E_S - 48.0 * slope, s_top / E_S + 48.0 * slope  # y = 0 and y = 200
    return s_bot, eps_1, eps_2


@pytest.mark.parametrize("e, w_hand", [(0.0, 0.627), (15.0, None)])
def test_crack_width_of_a_member_in_tension(e, w_hand):
    # Not w_k 0.343 mm, from k2 0.5 and one face strip holding all four bars: with
    # the whole section in tension, k2 = (eps_1 + eps_2) / 2 eps_1 (Eq 7.13, 1.0 in pure
    # tension) and A_c,eff a strip along each face, min(2.5 x 48, 200 / 2) = 100 mm deep:
    # the whole 200 x 200 (7.3.2(3), Figure 7.1(c)).
    s = ConcreteSection(rect(0.0, 0.0, 200.0, 200.0), ConcreteMaterial.eurocode(30.0))
    for x, y in [(48.0, 48.0), (152.0, 48.0), (48.0, 152.0), (152.0, 152.0)]:
        s.add_bar_dia(x, y, 16.0, SteelMaterial.eurocode(500.0))
    n = 300e3 if e == 0.0 else 200e3
    sigma_s, eps_1, eps_2 = tie_hand(n, e)
    assert eps_2 > 0.0
    k2 = (eps_1 + eps_2) / (2 * eps_1)
    rho = 4 * math.pi * 16.0**2 / 4 / (200.0 * 200.0)
    s_r_max = 3.4 * 40.0 + 0.8 * k2 * 0.425 * 16.0 / rho
    eps = max((sigma_s - 0.4 * F_CTM / rho * (1 + N_S * rho)) / E_S, 0.6 * sigma_s / E_S)
    w = s.crack_width_section(n, n * (100.0 - e), n * 100.0)
    assert (w.s_r_max, w.eps_diff, w.w_k) == pytest.approx((s_r_max, eps, s_r_max * eps), rel=1e-9)
    if w_hand is not None:  # sigma_s 373 MPa, k2 1.0
        assert (sigma_s, k2) == pytest.approx((373.0, 1.0), abs=0.05)
        assert w.w_k == pytest.approx(w_hand, abs=5e-4)
    else:
        assert 0.5 < k2 < 1.0


@pytest.mark.parametrize("y", [0.0])  # bars below the face are refused where they are placed
def test_crack_width_of_bars_on_or_below_the_tension_face_is_refused(y):
    # The bars carry tension but the effective area 2.5 (h - d) is empty: the width must
    # not be reported as 0 and passing.
    s = beam(y=y)
    assert s.sls_stress(0.0, M, 0.0).sigma_s > 100.0
    with pytest.raises(VarnokError, match="on or outside the bottom face"):
        s.crack_width_section(0.0, M, 0.0)
    deck = Sollicitation("beam")
    deck.add_action("G", m_x=M, limit_state="els_qp")
    # In a justification that combination fails with its reason; the others stand.
    deck.add_action("G", m_x=M, limit_state="elu")
    r = s.justify(deck, crack=True)
    sls = [v for v in r.verdicts if v.limit_state == "els_qp"]
    uls = [v for v in r.verdicts if v.limit_state == "elu_durable"]
    assert len(sls) == len(uls) == 2 and not r.justified
    for v in sls:
        assert not v.justified and v.ratio == math.inf and "on or outside the bottom face" in v.reason
    for v in uls:
        assert v.justified and v.reason is None and v.ratio < 1.0


@pytest.mark.parametrize("w_max", [0.0, -0.1])
def test_no_cracking_allowed_fails_any_width_above_zero(w_max):
    # w_max <= 0 means no crack: a positive width fails, a zero width passes.
    s = beam()
    assert s.crack_width_section(0.0, M, 0.0, w_max=w_max).ok is False
    none = s.crack_width_section(*CENTRED_N, w_max=w_max)  # pure compression: no bar in tension
    assert (none.s_r_max, none.eps_diff, none.w_k, none.ok) == (0.0, 0.0, 0.0, True)
    assert crack_width(250.0, 40.0, 20.0, 0.025, F_CTM, N_S, w_max=w_max).ok is False
    assert crack_width(0.0, 40.0, 20.0, 0.025, F_CTM, N_S, w_max=w_max).ok is True


# --- the crack width whichever way the section is drawn --------------------------------

# (x, y) -> the point drawn turned; the moment vector (m_y, m_x) = (int sigma x, int sigma y)
# turns with it.
TURNS = {
    "as drawn": lambda x, y: (x, y),
    "rotated 90": lambda x, y: (-y, x),
    "rotated 180": lambda x, y: (-x, -y),
    "rotated 270": lambda x, y: (y, -x),
    "mirrored in x": lambda x, y: (-x, y),
    "mirrored in y = x": lambda x, y: (y, x),
}


def drawn(outline, bars, turn, steel=None):
    f = TURNS[turn]
    s = ConcreteSection([f(*p) for p in outline], ConcreteMaterial.eurocode(30.0))
    for x, y, dia in bars:
        s.add_bar_dia(*f(x, y), dia, steel or SteelMaterial.eurocode(500.0))
    return s


def turned_actions(n, m_x, m_y, turn):
    m_y2, m_x2 = TURNS[turn](m_y, m_x)
    return n, m_x2, m_y2


# A 200 x 1000 wall, two 20 mm bars 50 mm in from its face x = 200, under m_y; drawn lying
# down, the same under m_x. The strip along the tensioned face: h_c,ef = min(2.5 x 50,
# 200 / 2) = 100 over the 1000 mm face; rho = 628.3 / 1e5; c = 50 - 10. Standing, it read
# 0.206 mm (a strip along the top face, ok); a 300 x 500 beam mirrored across y = x under
# m_y read 0.583 mm against 0.452 (a strip along its bottom face).
WALL = ([(0, 0), (200, 0), (200, 1000), (0, 1000)], [(150, 900, 20.0), (150, 950, 20.0)], (0.0, 0.0, 15e6))
BEAM = (rect(0.0, 0.0, B, H), [(x, 50.0, 20.0) for x in (50.0, 150.0, 250.0)], (0.0, -1.5e8, 0.0))


@pytest.mark.parametrize("shape, a_c_eff, turn, w_hand", [
    (WALL, 100.0 * 1000.0, "as drawn", 0.402),
    (WALL, 100.0 * 1000.0, "rotated 270", 0.402),
    (BEAM, 300.0 * 125.0, "mirrored in y = x", 0.452),
    (BEAM, 300.0 * 125.0, "rotated 90", 0.452),
])
def test_crack_strip_lies_along_the_tensioned_face_whichever_way_it_is_drawn(shape, a_c_eff, turn, w_hand):
    outline, bars, actions = shape
    s = drawn(outline, bars, turn)
    actions = turned_actions(*actions, turn)
    a_s = sum(math.pi * d * d / 4 for _, _, d in bars)
    rho = a_s / a_c_eff
    if shape is WALL:  # the neutral axis tilts (bars at one end): sigma_s from the cracked plane
        sigma_s = max(bar[3] for bar in s.elastic_cracked_stress(*actions).bars)
        assert (rho, sigma_s) == pytest.approx((0.00628, 197.9), abs=0.05)
    else:
        sigma_s = cracked_hand(shape[2][1])[1]
    s_r_max = 3.4 * 40.0 + 0.8 * 0.5 * 0.425 * 20.0 / rho                                    # Eq 7.11
    eps = max((sigma_s - 0.4 * F_CTM / rho * (1 + N_S * rho)) / E_S, 0.6 * sigma_s / E_S)   # Eq 7.9
    w = s.crack_width_section(*actions, w_max=0.3)
    assert (w.s_r_max, w.eps_diff, w.w_k) == pytest.approx((s_r_max, eps, s_r_max * eps), rel=1e-8)
    assert w.w_k == pytest.approx(w_hand, abs=5e-4) and w.ok is False
    # The justification folds the same width in; against a 0.1 mm limit it governs.
    deck = Sollicitation("deck", frame="section")
    deck.add_action("G", n=actions[0], m_x=actions[1], m_y=actions[2], limit_state="els_qp", pre_weighted=True)
    steel = SteelMaterial.eurocode(500.0).with_fissure_max(quasi_permanent=0.1)
    (v,) = drawn(outline, bars, turn, steel).justify(deck, crack=True).verdicts
    assert v.ratio == pytest.approx(w.w_k / 0.1, rel=1e-9) and v.justified is False


def test_only_the_tension_bars_within_the_effective_area_count():
    # Two more 20 mm bars at y = 300, in tension too. d sits at their tension's resultant
    # (the cracked stresses n M (d_i - x) / I weight the depths), which gives h_c,ef =
    # 2.5 (h - d) < h / 2: a strip holding the three bottom bars only (7.3.2(3)), not all of
    # them (rho 1571 / 75000 for 942 / 75000), and d not at the bars' area centroid (a
    # strip 250 deep).
    s = beam()
    for x in (50.0, 250.0):
        s.add_bar_dia(x, 300.0, 20.0, SteelMaterial.eurocode(500.0))
    a1, a2, d1, d2 = A_S, 2 * math.pi * 100.0, 450.0, 200.0
    # cracked transformed section: b x^2 / 2 = n (A1 (d1 - x) + A2 (d2 - x))
    q = N_S * (a1 + a2)
    x = (-q + math.sqrt(q * q + 2 * B * N_S * (a1 * d1 + a2 * d2))) / B
    i = B * x**3 / 3 + N_S * (a1 * (d1 - x) ** 2 + a2 * (d2 - x) ** 2)
    sigma_s = N_S * -M * (d1 - x) / i
    f1, f2 = a1 * (d1 - x), a2 * (d2 - x)
    h_c_ef = 2.5 * (H - (f1 * d1 + f2 * d2) / (f1 + f2))
    assert (x, h_c_ef) == pytest.approx((120.9, 211.3), abs=0.05)
    rho = a1 / (B * h_c_ef)
    s_r_max = 3.4 * 40.0 + 0.8 * 0.5 * 0.425 * 20.0 / rho
    eps = max((sigma_s - 0.4 * F_CTM / rho * (1 + N_S * rho)) / E_S, 0.6 * sigma_s / E_S)
    w = s.crack_width_section(0.0, M, 0.0)
    assert x < d2
    assert (w.s_r_max, w.eps_diff, w.w_k) == pytest.approx((s_r_max, eps, s_r_max * eps), rel=1e-8)


from hypothesis import given, settings, strategies as hst  # noqa: E402

# Unsymmetric outlines and bars, drawn about the origin so that an axial force there
# both pulls and bends: an L-shaped column, a T-beam and a tie in tension.
SHAPES = [
    ([(-200, -300), (250, -300), (250, -100), (0, -100), (0, 300), (-200, 300)],
     [(-150, -250, 20.0), (0, -250, 16.0), (200, -250, 20.0), (-150, 250, 16.0), (-50, 250, 12.0)]),
    ([(-150, -400), (150, -400), (150, 200), (600, 200), (600, 350), (-600, 350), (-600, 200), (-150, 200)],
     [(-100, -350, 25.0), (0, -350, 25.0), (100, -350, 25.0), (-500, 300, 12.0), (500, 300, 12.0)]),
    (rect(-100.0, -100.0, 200.0, 200.0), [(x, y, 16.0) for x in (-52.0, 52.0) for y in (-52.0, 52.0)]),
]


def crack_outcome(s, actions):
    try:
        w = s.crack_width_section(*actions, w_max=0.3)
    except VarnokError as e:
        return str(e)
    return w


@settings(max_examples=60, deadline=None)
@given(shape=hst.sampled_from(SHAPES), turn=hst.sampled_from(sorted(TURNS)), angle=hst.floats(0.0, 2 * math.pi),
       m=hst.floats(5e6, 120e6), n=hst.floats(-400e3, 600e3))
def test_a_turned_or_mirrored_section_has_the_same_crack_width(shape, turn, angle, m, n):
    outline, bars = shape
    actions = (n, m * math.cos(angle), m * math.sin(angle))
    here = crack_outcome(drawn(outline, bars, "as drawn"), actions)
    there = crack_outcome(drawn(outline, bars, turn), turned_actions(*actions, turn))
    if isinstance(here, str):
        assert isinstance(there, str)
        return
    assert (there.s_r_max, there.eps_diff, there.w_k) == pytest.approx(
        (here.s_r_max, here.eps_diff, here.w_k), rel=1e-7, abs=1e-12)
    assert there.ok is here.ok


# --- fatigue ---------------------------------------------------------------------------

@pytest.mark.parametrize("direction, f_ct_limit, ok", [
    ("compression", None, True),   # cracked: 14.25 MPa <= 0.6 f_ck
    ("T", None, False),            # uncracked: 7.25 MPa > 0.7 f_ctm = 2.03 MPa
    ("tension", 10.0, True),
    ("both", None, False),
    ("all", 10.0, True),
])
def test_fatigue_reinforced_beam_cracked_past_f_ctm(direction, f_ct_limit, ok):
    # The uncracked bottom tension 7.25 MPa passes f_ctm = 2.90 MPa: the section cracks
    # (EN 1992-1-1 6.8), so the bars and the compressed concrete read the cracked section;
    # the tensile leg is the uncracked section's.
    v = beam().fatigue(0.0, M, 0.0, direction=direction, f_ct_limit=f_ct_limit)
    assert isinstance(v, FatigueVerdict)
    _, bottom, _ = uncracked_hand(M)
    top, steel = cracked_hand(M)
    assert bottom > F_CTM
    assert v.sigma_c == pytest.approx(top, rel=1e-7)
    assert v.sigma_ct == pytest.approx(bottom, rel=1e-7)
    assert v.sigma_s == pytest.approx(steel, rel=1e-7)
    assert (v.sigma_p, v.sigma_p_limit, v.sigma_s_limit) == (0.0, 0.0, math.inf)
    assert v.sigma_c_limit == pytest.approx(18.0, rel=1e-15)
    assert v.sigma_ct_limit == pytest.approx(f_ct_limit if f_ct_limit is not None else 0.7 * F_CTM, rel=1e-15)
    assert v.ok is ok


@pytest.mark.parametrize("m", [0.3 * M, -0.3 * M])  # bars in tension, then in compression
def test_fatigue_steel_cap_compares_absolute_bar_stress(m):
    # 30 kN m leaves the section uncracked (|2.3| MPa at either face < f_ctm)
    assert max(abs(v) for v in uncracked_hand(m)[:2]) < F_CTM
    capped = beam(SteelMaterial.eurocode(500.0).with_fatigue_simplifie(10.0), confined=True)
    v = capped.fatigue(0.0, m, 0.0)
    assert v.sigma_s == pytest.approx(abs(uncracked_hand(m)[2]), rel=1e-7)
    assert (v.sigma_s_limit, v.ok) == (10.0, False)  # |10.52| MPa > 10 MPa
    loose = beam(SteelMaterial.eurocode(500.0).with_fatigue_simplifie(11.0), confined=True)
    assert loose.fatigue(0.0, m, 0.0).ok is True


def test_fatigue_of_a_cracked_beam_reads_the_cracked_bar_stress():
    # 120 kN m on the reference beam stresses the bars past the 150 MPa cap (not 42.1 MPa).
    # By hand on the cracked section: x = 113.5 mm, I = 796.2e6 mm^4, sigma_s = n M (d - x) / I.
    capped = beam(SteelMaterial.eurocode(500.0).with_fatigue_simplifie(150.0))
    v = capped.fatigue(0.0, -120e6, 0.0)
    top, steel = cracked_hand(-120e6)
    assert (top, steel) == pytest.approx((17.10, 308.9), abs=0.05)
    assert (v.sigma_c, v.sigma_s) == pytest.approx((top, steel), rel=1e-7)
    assert v.ok is False


def test_fatigue_of_a_prestressed_section_that_stays_uncracked_reads_it_uncracked():
    # The 300 kN m that cracks the section without prestress leaves it compressed with
    # 1.8 MN at 250 mm below the centroid: -5.63 - 10.55 + 7.03 MPa at the bottom.
    s = prestressed()
    v = s.fatigue(0.0, -300e6, 0.0, prestress=state())
    st = s.elastic_uncracked_stress(0.0, -300e6, 0.0, prestress=state())
    assert st.concrete_stress_max < 0.0
    assert v.sigma_s == pytest.approx(max(abs(b[3]) for b in st.bars), rel=1e-12)
    assert v.sigma_c == pytest.approx(-st.concrete_stress_min, rel=1e-12)
    bare = s.fatigue(0.0, -300e6, 0.0)
    cracked = s.elastic_cracked_stress(0.0, -300e6, 0.0)
    assert bare.sigma_s == pytest.approx(max(abs(b[3]) for b in cracked.bars), rel=1e-12)


def test_fatigue_words_and_types():
    with pytest.raises(VarnokError) as err:
        beam().fatigue(0.0, M, 0.0, direction="Shear")
    assert err.value.args == ('unknown fatigue direction "shear"',)
    with pytest.raises(TypeError):
        beam().fatigue(0.0, M, 0.0, prestress=1.0)
    with pytest.raises(TypeError):
        beam().fatigue(0.0, M, 0.0, reconciliation="identique")


# --- prestressed section ---------------------------------------------------------------

BP, HP = 400.0, 800.0
A_P, SIGMA_P = 1800.0, 1000.0
I_P = BP * HP**3 / 12
F_CTM40 = 0.3 * 40 ** (2 / 3)


def prestressed(strand=None, bars=True, area=A_P):
    s = ConcreteSection(rect(0.0, 0.0, BP, HP), ConcreteMaterial.eurocode(40.0))
    if bars:
        for x in (50.0, 150.0, 250.0, 350.0):
            s.add_bar_dia(x, 50.0, 16.0, SteelMaterial.eurocode(500.0))
    s.add_tendon(200.0, 150.0, area, strand or StrandMaterial.eurocode(1600.0, 1860.0))
    return s


def state(tension=SIGMA_P):
    return PrestressState.uniform(1, tension, 1.0)


def test_fatigue_tendon_leg():
    s = prestressed()
    v = s.fatigue(0.0, -300e6, 0.0, prestress=state())
    st = s.elastic_uncracked_stress(0.0, -300e6, 0.0, prestress=state())
    assert v.sigma_p == pytest.approx(abs(st.tendons[0][3]), rel=1e-15)
    assert v.sigma_p_limit == pytest.approx(0.8 * 1860.0, rel=1e-15)
    assert v.ok is True
    capped = prestressed(StrandMaterial.eurocode(1600.0, 1860.0).with_sls_stress_limit(900.0))
    assert capped.fatigue(0.0, -300e6, 0.0, prestress=state()).ok is False
    # without a state the tendon leg is vacuous
    assert capped.fatigue(0.0, -300e6, 0.0).sigma_p == 0.0


def test_cover_zone_samples_near_the_tendon_and_elsewhere():
    s = prestressed()
    v = s.cover_zone(0.0, 0.0, 0.0, state())
    st = s.elastic_uncracked_stress(0.0, 0.0, 0.0, prestress=state())
    eps0, chi_x, chi_y = st.plane
    assert chi_x == pytest.approx(0.0, abs=1e-15) and chi_y > 0  # hogging from the eccentric tendon
    # the top corners, far from the tendon, are the most tensile points outside the zone
    assert v.sigma_t_outside == pytest.approx(st.concrete_stress_max, rel=1e-12)
    # zone: the tendon itself and the point 100 mm up the strain gradient
    assert v.sigma_t_zone == pytest.approx(E_CM40 * (eps0 + chi_y * 250.0), rel=1e-12)
    assert (v.f_tlim_ze, v.f_tlim_hze, v.ok) == (0.0, 0.0, False)
    loose = s.cover_zone(0.0, 0.0, 0.0, state(), f_tlim_ze=0.0, f_tlim_hze=6.0)
    assert loose.ok is True
    # the long-term modulus scales every stress of the same plane
    long = s.cover_zone(0.0, 0.0, 0.0, state(), reconciliation=Reconciliation.return_to_zero("instantane"), phi=2.0)
    assert long.sigma_t_outside == pytest.approx(v.sigma_t_outside, rel=1e-9)


E_CM40 = 22000 * (48 / 10) ** 0.3


def dense_cover_zone(section, tendons, st, modulus):
    """Every 25 mm sample of the outline, with its zone, walked one by one."""
    eps0, chi_x, chi_y = st.plane
    zone, outside = -math.inf, -math.inf
    ring = section.outer
    for (ax, ay), (bx, by) in zip(ring, ring[1:] + ring[:1]):
        steps = max(1, math.ceil(math.hypot(bx - ax, by - ay) / 25.0))
        for j in range(steps):
            f = j / steps
            x, y = ax + f * (bx - ax), ay + f * (by - ay)
            sigma = modulus * (eps0 + chi_x * x + chi_y * y)
            if any(math.hypot(x - tx, y - ty) <= 100.0 for tx, ty in tendons):
                zone = max(zone, sigma)
            else:
                outside = max(outside, sigma)
    chi = math.hypot(chi_x, chi_y)
    for tx, ty in tendons:  # each tendon and the point 100 mm up the strain gradient from it
        zone = max(zone, modulus * (eps0 + chi_x * tx + chi_y * ty),
                   modulus * (eps0 + chi_x * (tx + 100 * chi_x / chi) + chi_y * (ty + 100 * chi_y / chi)))
    return zone, outside


@pytest.mark.parametrize("length, tendons, effort", [
    (20000.0, [(10000.0, 60.0)], (-1e6, -300e6, 900e6)),                     # a zone in the middle of an edge
    (20000.0, [(30.0, 400.0), (19950.0, 750.0)], (0.0, 3e9, 2e10)),          # the most tensile corner in a zone
    (12000.0, [(40.0, 760.0), (120.0, 760.0), (40.0, 670.0)], (0.0, 3e9, 1e10)),  # overlapping discs there
])
def test_cover_zone_long_edges_read_as_every_sample(length, tendons, effort):
    # A long edge is read at its ends and around the tendons; the maxima must be those
    # of all its 25 mm samples. With the most tensile corner inside a zone, the largest
    # stress elsewhere lies where the edges leave that zone.
    s = ConcreteSection(rect(0.0, 0.0, length, HP), ConcreteMaterial.eurocode(40.0))
    for x, y in tendons:
        s.add_tendon(x, y, A_P, StrandMaterial.eurocode(1600.0, 1860.0))
    p = PrestressState.uniform(len(tendons), SIGMA_P, 1.0)
    v = s.cover_zone(*effort, p)
    st = s.elastic_uncracked_stress(*effort, prestress=p)
    zone, outside = dense_cover_zone(s, tendons, st, E_CM40)
    assert (v.sigma_t_zone, v.sigma_t_outside) == pytest.approx((zone, outside), rel=1e-12, abs=1e-12)


def test_cover_zone_of_a_huge_outline_is_read_at_once_or_refused():
    # Walked one sample at a time, an outline 1e13 mm wide would run for hours, and one of
    # 1e150 mm would cast its sample count out of range.
    s = ConcreteSection(rect(0.0, 0.0, 1e13, 1e13), ConcreteMaterial.eurocode(40.0))
    s.add_tendon(5e12, 100.0, A_P, StrandMaterial.eurocode(1600.0, 1860.0))
    v = s.cover_zone(0.0, 0.0, 0.0, state())
    st = s.elastic_uncracked_stress(0.0, 0.0, 0.0, prestress=state())
    assert v.sigma_t_outside == pytest.approx(st.concrete_stress_max, rel=1e-9)
    s = ConcreteSection(rect(0.0, 0.0, 1e150, 1e150), ConcreteMaterial.eurocode(40.0))
    s.add_tendon(5e149, 100.0, A_P, StrandMaterial.eurocode(1600.0, 1860.0))
    with pytest.raises(VarnokError, match="too long to sample every 25 mm"):
        s.cover_zone(0.0, 0.0, 0.0, state())


@pytest.mark.parametrize("phi", [-0.5, -1.0, -2.0])
@pytest.mark.parametrize("check", [
    lambda s, phi: s.cover_zone(0.0, -300e6, 0.0, state(), phi=phi),
    lambda s, phi: s.fatigue(0.0, -300e6, 0.0, prestress=state(), phi=phi),
], ids=["cover_zone", "fatigue"])
def test_a_negative_creep_coefficient_is_refused(check, phi):
    # E_cm / (1 + phi) is infinite at -1 and negative below: phi = -2 read the service
    # stresses at a negative modulus and passed.
    with pytest.raises(VarnokError, match="phi must be a non-negative creep coefficient"):
        check(prestressed(), phi)


def test_cover_zone_without_tendons_has_no_zone():
    s = beam()
    v = s.cover_zone(-1e6, 0.0, 0.0, PrestressState(0))
    assert v.sigma_t_zone == -math.inf and v.ok is (v.sigma_t_outside <= 0.0)
    with pytest.raises(TypeError):
        s.cover_zone(0.0, 0.0, 0.0, None)


# The top 100 mm in C50 over the C40: the tension there, hogging from the eccentric
# tendon, is the C50's modulus times the strain of the section's plane, read on a short
# beam and on one 60 m long whose top edge is read at its ends, near the tendons and
# where it meets the region's ends.
@pytest.mark.parametrize("length, top", [(BP, (0.0, BP)), (60000.0, (20000.0, 35000.0))])
def test_cover_zone_reads_each_concrete_at_its_own_modulus(length, top):
    s = ConcreteSection(rect(0.0, 0.0, length, HP), ConcreteMaterial.eurocode(40.0))
    c50 = ConcreteMaterial.eurocode(50.0)
    s.add_region([(top[0], 700.0), (top[1], 700.0), (top[1], HP), (top[0], HP)], c50)
    s.add_tendon(length / 2, 150.0, A_P, StrandMaterial.eurocode(1600.0, 1860.0))
    v = s.cover_zone(0.0, 0.0, 0.0, state())
    eps0, chi_x, chi_y = s.elastic_uncracked_stress(0.0, 0.0, 0.0, prestress=state()).plane
    assert chi_y > 0.0
    # The top face: C40 from each end to the region, C50 along it.
    tops = [(x, c50.e_cm if top[0] <= x <= top[1] else E_CM40) for x in (0.0, length) + top]
    assert v.sigma_t_outside == pytest.approx(max(e * (eps0 + chi_x * x + chi_y * HP) for x, e in tops), rel=1e-9)


def test_brittle_failure_prestressed_section():
    v = prestressed().brittle_failure(state())
    p, e = A_P * SIGMA_P, 400.0 - 150.0
    sigma_cp = p / (BP * HP) + 400.0 * p * e / I_P  # bottom fibre: 5.625 + 10.547 MPa
    assert v.sigma_cp == pytest.approx(sigma_cp, rel=1e-9)
    m_cr = I_P / 400.0 * (F_CTM40 + sigma_cp)        # 839.7 kN m
    assert v.m_cr == pytest.approx(m_cr, rel=1e-9)
    # ultimate: tendon at f_pd and bars at f_yd, parabola-rectangle x = T / (0.81 b f_cd)
    t_p, t_s = A_P * 1600 / 1.15, 4 * math.pi * 64 * 500 / 1.15
    x = (t_p + t_s) / (0.8095 * BP * 40 / 1.5)
    m_rd = t_p * (650.0 - 0.416 * x) + t_s * (750.0 - 0.416 * x)
    assert v.m_rd == pytest.approx(m_rd, rel=0.01)
    assert v.a_s_min == pytest.approx(m_cr / (500.0 * 0.9 * (HP - 150.0)), rel=1e-9)
    assert v.ok is True


def test_brittle_failure_light_prestress_fails_and_missing_tensions_carry_nothing():
    light = prestressed(bars=False, area=100.0).brittle_failure(state(1200.0))
    assert light.m_rd < light.m_cr and light.ok is False
    none = prestressed().brittle_failure(PrestressState(0))
    assert none.sigma_cp == 0.0
    assert none.m_cr == pytest.approx(I_P / 400.0 * F_CTM40, rel=1e-9)


# Bars of B500 and B400 in any order, and the bottom 100 mm of C30 under the C40: the
# cracking moment is reached when the bottom fibre's own concrete reaches its f_ctm, and
# the indicative area is of the weakest steel the section holds (f_yk 400), so that
# either grade laid at that area carries m_cr.
@pytest.mark.parametrize("order", [(0, 1, 2, 3), (1, 0, 3, 2), (3, 2, 1, 0)])
def test_brittle_failure_reads_the_bottom_fibres_concrete_and_the_weakest_steel(order):
    s = ConcreteSection(rect(0.0, 0.0, BP, HP), ConcreteMaterial.eurocode(40.0))
    s.add_region(rect(0.0, 0.0, BP, 100.0), ConcreteMaterial.eurocode(30.0))
    grades = (500.0, 400.0, 500.0, 400.0)
    for i in order:
        s.add_bar_dia((50.0, 150.0, 250.0, 350.0)[i], 50.0, 16.0, SteelMaterial.eurocode(grades[i]))
    s.add_tendon(200.0, 150.0, A_P, StrandMaterial.eurocode(1600.0, 1860.0))
    v = s.brittle_failure(state())
    p, e = A_P * SIGMA_P, 400.0 - 150.0
    m_cr = I_P / 400.0 * (0.3 * 30.0 ** (2 / 3) + p / (BP * HP) + 400.0 * p * e / I_P)
    assert v.m_cr == pytest.approx(m_cr, rel=1e-9)
    assert v.a_s_min == pytest.approx(m_cr / (400.0 * 0.9 * (HP - 150.0)), rel=1e-9)


@pytest.mark.parametrize("name, signature", [
    ("shear", '($self, v_ed, n_ed=0.0, asw_s=0.0, f_ywk=500.0, alpha_deg=90.0, side="bottom", m_ed=0.0, '
              'alpha_l=1.0, b_w=None, d=None, a_sl=None, z=None, gamma_s=1.15)'),
    ("shear_prestressed", '($self, v_ed, prestress, n_ed=0.0, asw_s=0.0, f_ywk=500.0, alpha_deg=90.0, '
                          'side="bottom", m_ed=0.0, alpha_l=1.0, b_w=None, d=None, a_sl=None, z=None, '
                          'gamma_s=1.15, reconciliation=None)'),
    ("principal_tensile", "($self, v_ed, n_ed=0.0)"),
    ("principal_tensile_prestressed", "($self, v_ed, prestress, n_ed=0.0, reconciliation=None)"),
    ("sls_stress", '($self, n, m_x, m_y, combination="characteristic", alpha_cc=1.0, cracked=True)'),
    ("crack_width_section", "($self, n, m_x, m_y, kt=0.4, w_max=0.3)"),
    ("fatigue", '($self, n, m_x, m_y, prestress=None, direction="compression", f_ct_limit=None, '
                'reconciliation=None, phi=0.0)'),
    ("cover_zone", "($self, n, m_x, m_y, prestress, f_tlim_ze=0.0, f_tlim_hze=None, reconciliation=None, phi=0.0)"),
    ("brittle_failure", "($self, prestress, reconciliation=None)"),
    ("prestress_losses", '($self, prestress, time_dependent, t, t0=28.0, ts=7.0, relaxation_class="2", '
                         'sustained=None)'),
    ("after_losses", '($self, prestress, time_dependent, t, t0=28.0, ts=7.0, relaxation_class="2", '
                     'sustained=None)'),
    ("phase_sequence", '($self, prestress, time_dependent, ages, t0=28.0, ts=7.0, relaxation_class="2", '
                       'sustained=None)'),
])
def test_keyword_names_of_the_checks(name, signature):
    assert getattr(ConcreteSection, name).__text_signature__ == signature


class ChangesOnConversion:
    """A number whose conversion, run while a check holds its arguments, tries `change`
    from a second thread and records what that raised."""

    def __init__(self, change, value):
        self.change, self.value, self.raised = change, value, None

    def __float__(self):
        def run():
            try:
                self.change()
            except RuntimeError as e:
                self.raised = str(e)

        t = threading.Thread(target=run)
        t.start()
        t.join()
        return self.value


@pytest.mark.parametrize("check", [
    lambda s, r: s.shear(r),
    lambda s, r: s.principal_tensile(r),
    lambda s, r: s.sls_stress(0.0, r, 0.0),
    lambda s, r: s.crack_width_section(0.0, r, 0.0),
    lambda s, r: s.fatigue(0.0, r, 0.0, prestress=state()),
    lambda s, r: s.cover_zone(0.0, r, 0.0, state()),
    lambda s, r: s.prestress_losses(state(), TimeDependent(40.0), 1000.0, sustained=(0.0, r, 0.0)),
])
def test_a_check_holds_its_section_for_the_whole_call(check):
    s = prestressed()
    r = ChangesOnConversion(lambda: s.add_bar(0.0, 0.0, 1.0, SteelMaterial.eurocode(500.0)), -100e6)
    check(s, r)
    assert r.raised.startswith("Already borrowed: ")
    s.add_bar(0.0, 0.0, 1.0, SteelMaterial.eurocode(500.0))  # released afterwards


@pytest.mark.parametrize("check", [
    lambda s, p, r: s.shear_prestressed(400e3, p, m_ed=r),  # -100 MN would pass the squash load
    lambda s, p, r: s.principal_tensile_prestressed(400e3, p, n_ed=r),
    lambda s, p, r: s.fatigue(0.0, -300e6, 0.0, prestress=p, f_ct_limit=r),
    lambda s, p, r: s.cover_zone(0.0, -300e6, 0.0, p, f_tlim_ze=r),
    lambda s, p, r: s.prestress_losses(p, TimeDependent(40.0), 1000.0, sustained=(0.0, r, 0.0)),
    lambda s, p, r: s.after_losses(p, TimeDependent(40.0), 1000.0, sustained=(0.0, r, 0.0)),
    lambda s, p, r: s.phase_sequence(p, TimeDependent(40.0), [1000.0], sustained=(0.0, r, 0.0)),
    lambda s, p, r: s.decompose_total_prestress(p, (0.0, r, 0.0)),
])
def test_a_prestressed_check_holds_its_state_from_its_conversion_to_its_end(check):
    # Held only around the engine call, the state could still be changed by a later
    # argument's conversion.
    p = state()
    r = ChangesOnConversion(lambda: p.set(0, 1.0, 1.0), -100e6)
    check(prestressed(), p, r)
    assert r.raised.startswith("Already borrowed: ")
    assert p.tension(0) == SIGMA_P
    p.set(0, 1.0, 1.0)  # released afterwards


# --- cracked stresses, on random sections ---------------------------------------------



@settings(max_examples=300, deadline=None)
@given(hst.floats(200, 600), hst.floats(300, 900), hst.sampled_from([12.0, 16.0, 20.0, 25.0]),
       hst.integers(2, 5), hst.floats(0.0, 1.0), hst.floats(0.8, 4.0), hst.floats(-0.3, 0.3),
       hst.floats(-0.3, 0.1))
def test_service_bar_stresses_are_the_cracked_ones_on_a_cracked_section(b, h, dia, n, top_share, m_scale, tilt,
                                                                        axial):
    s = ConcreteSection(rect(0.0, 0.0, b, h), ConcreteMaterial.eurocode(30.0))
    steel = SteelMaterial.eurocode(500.0).with_fatigue_simplifie(200.0)
    xs = [50.0 + i * (b - 100.0) / (n - 1) for i in range(n)]
    for x in xs:
        s.add_bar_dia(x, 50.0, dia, steel)
    if top_share > 0.5:
        for x in (xs[0], xs[-1]):
            s.add_bar_dia(x, h - 50.0, dia, steel)
    # sagging, m_scale times the uncracked cracking moment, tilted, with an axial force
    m_cr = F_CTM * b * h * h / 6
    n_ed = axial * F_CTM * b * h
    m_x = -m_scale * m_cr + n_ed * h / 2
    m_y = tilt * m_scale * m_cr * b / h + n_ed * b / 2
    uncracked = s.elastic_uncracked_stress(n_ed, m_x, m_y)
    try:
        cracked = s.elastic_cracked_stress(n_ed, m_x, m_y)
    except VarnokError:
        return  # no cracked plane carries it
    sls = s.sls_stress(n_ed, m_x, m_y)
    assert sls.sigma_s == pytest.approx(max([0.0] + [bar[3] for bar in cracked.bars]), rel=1e-9, abs=1e-9)
    assert sls.sigma_c == pytest.approx(max(0.0, -cracked.concrete_stress_min), rel=1e-9, abs=1e-9)
    v = s.fatigue(n_ed, m_x, m_y, direction="both")
    read = cracked if uncracked.concrete_stress_max > F_CTM else uncracked
    assert v.sigma_s == pytest.approx(max(abs(bar[3]) for bar in read.bars), rel=1e-9, abs=1e-9)
    assert v.sigma_c == pytest.approx(max(0.0, -read.concrete_stress_min), rel=1e-9, abs=1e-9)
    assert v.sigma_ct == pytest.approx(max(0.0, uncracked.concrete_stress_max), rel=1e-12, abs=1e-12)
    assert v.ok is (v.sigma_s <= 200.0 and v.sigma_c <= 18.0 and v.sigma_ct <= 0.7 * F_CTM)
