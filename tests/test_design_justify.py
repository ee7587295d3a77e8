"""Justification of a concrete section under a whole action set, and the split of a
supplied total prestress action into the tendons' isostatic part and the hyperstatic
remainder.

The reference beam: 300 x 500 C30/37 centred on the origin, three 20 mm B500B bars
50 mm above the bottom face (d = 450). Its sagging ultimate moment at N = 0 is
M_Rd = A_s f_yd (d - beta x) = 170.0177 kN m (EC2 parabola-rectangle block, alpha =
17/21, beta = 99/238, x = A_s f_yd / (alpha f_cd b)); service stresses by the cracked
transformed section, crack widths by EN 1992-1-1 Eq 7.8-7.11.
"""
import math
import threading

import pytest

from varnok import (ConcreteMaterial, ConcreteSection, PrestressDecomposition, PrestressState, Reconciliation,
                    Sollicitation, SteelMaterial, StrandMaterial, VarnokError)

B, H, D = 300.0, 500.0, 450.0
A_S = 3 * math.pi * 20.0**2 / 4
F_YD = 500.0 / 1.15
ALPHA, BETA = 17 / 21, 99 / 238
X_U = A_S * F_YD / (ALPHA * 20.0 * B)
M_RD = A_S * F_YD * (D - BETA * X_U)  # 170.0177e6 N mm
E_S = 200000.0
E_CM = 22000 * (38 / 10) ** 0.3  # Table 3.1, C30/37
N_S = E_S / E_CM
F_CTM = 0.3 * 30 ** (2 / 3)


def rect(b=B, h=H, shift=(0.0, 0.0)):
    dx, dy = shift
    return [(dx - b / 2, dy - h / 2), (dx + b / 2, dy - h / 2), (dx + b / 2, dy + h / 2), (dx - b / 2, dy + h / 2)]


def beam(steel=None, shift=(0.0, 0.0), top_bars=False):
    steel = steel or SteelMaterial.eurocode(500.0)
    dx, dy = shift
    s = ConcreteSection(rect(shift=shift), ConcreteMaterial.eurocode(30.0))
    for x in (-100.0, 0.0, 100.0):
        s.add_bar_dia(x + dx, -200.0 + dy, 20.0, steel)
        if top_bars:
            s.add_bar_dia(x + dx, 200.0 + dy, 20.0, steel)
    return s


def one_action(m_x=0.0, n=0.0, m_y=0.0, limit_state="elu", frame="brut", nature="G"):
    s = Sollicitation("deck", section="S1", frame=frame)
    s.add_action(nature, n=n, m_x=m_x, m_y=m_y, limit_state=limit_state, pre_weighted=True, label="g")
    return s


def cracked_hand(m):
    """Cracked transformed section: b x^2 / 2 = n As (d - x); top compression, steel stress."""
    x = (-N_S * A_S + math.sqrt((N_S * A_S) ** 2 + 2 * B * N_S * A_S * D)) / B
    i = B * x**3 / 3 + N_S * A_S * (D - x) ** 2
    return abs(m) * x / i, N_S * abs(m) * (D - x) / i


def crack_hand(sigma_s):
    """Eq 7.8-7.11: h_c,ef = 125, A_c,eff = 300 x 125, clear cover 40, phi 20, kt 0.4."""
    rho = A_S / (B * 125.0)
    s_r_max = 3.4 * 40.0 + 0.8 * 0.5 * 0.425 * 20.0 / rho
    eps = max((sigma_s - 0.4 * F_CTM / rho * (1 + N_S * rho)) / E_S, 0.6 * sigma_s / E_S)
    return s_r_max * eps


# --- ultimate verdicts ------------------------------------------------------------------

@pytest.mark.parametrize("fixer", ["n", "my"])
@pytest.mark.parametrize("m, justified", [(-150e6, True), (-180e6, False)])
def test_single_pre_weighted_g_reads_the_biaxial_diagram(m, justified, fixer):
    r = beam().justify(one_action(m), fixer=fixer)
    (v,) = r.verdicts
    assert (v.label, v.limit_state, v.situation) == ("g", "elu_durable", "service")
    assert v.ratio == pytest.approx(abs(m) / M_RD, rel=2e-3)  # 0.882 and 1.059
    assert v.delta_m == pytest.approx(abs(m) - M_RD, rel=2e-2)
    assert v.justified is justified and r.justified is justified
    assert r.max_ratio == v.ratio
    assert v.target == (0.0, 0.0, m)
    assert v.exceeded == [] and v.equilibrium is justified  # no plane carries -180 kN m


def test_tension_reads_from_the_diagram_centre_not_the_centroid():
    # N = 120 kN of tension: only the bars carry it without curvature, so the diagram's
    # centre is N y_s = -24 kN m, and the gross centroid (zero moment) lies outside the
    # diagram. Sagging capacity: T = A_s f_yd, C = T - N, x = C / (alpha f_cd b),
    # M = T y_s - C (h/2 - beta x) about the centroid.
    n = 1.2e5
    c = A_S * F_YD - n
    m_rd = A_S * F_YD * 200.0 + c * (H / 2 - BETA * c / (ALPHA * 20.0 * B))  # 147.2 kN m
    (v,) = beam().justify(one_action(-100e6, n=n)).verdicts
    assert v.ratio == pytest.approx((100e6 - 200.0 * n) / (m_rd - 200.0 * n), rel=1e-6)  # 0.617
    assert v.justified


def prestressed_beam(shift=(0.0, 0.0)):
    # 400 x 800 C40/50, one 1800 mm^2 strand 150 mm above the soffit (d = 650).
    dx, dy = shift
    s = ConcreteSection(rect(400.0, 800.0, shift), ConcreteMaterial.eurocode(40.0))
    s.add_tendon(dx, dy - 250.0, 1800.0, StrandMaterial.eurocode(1640.0, 1860.0))
    return s


def prestressed_m_rd():
    # At failure the strand (1000 / 195000 prestrain + 4.15 per mille) is on its f_pd
    # plateau: x = A_p f_pd / (alpha f_cd b), M = A_p f_pd (d - beta x) = 1351.10 kN m.
    t = 1800.0 * 1640.0 / 1.15
    return t * (650.0 - BETA * t / (ALPHA * 40.0 / 1.5 * 400.0))


@pytest.mark.parametrize("m", [-1300e6, -450e6, -2600e6])
def test_prestressed_ratio_is_the_moment_over_the_capacity_along_its_ray(m):
    # Measured from the zero moment (inside the diagram), not from the moment of the
    # prestress, which would read 0.944, 0.020 and 2.358 (the third not twice the first).
    sec, ps = prestressed_beam(), state()
    m_rd = prestressed_m_rd()
    assert sec.ultimate_bending(0.0, 0.0, prestress=ps).m_x == pytest.approx(-m_rd, rel=1e-6)
    deck = Sollicitation("deck")
    deck.add_action("G", m_x=m, pre_weighted=True, label="g")
    deck.add_action("P", rho=1.0, pre_weighted=True, label="p")
    (v,) = sec.justify(deck, prestress=ps).verdicts
    assert v.ratio == pytest.approx(abs(m) / m_rd, rel=1e-6)  # 0.962, 0.333, 1.924
    assert v.delta_m == pytest.approx(abs(m) - m_rd, rel=1e-6)
    assert v.justified is (abs(m) < m_rd)
    assert sec.biaxial(0.0, prestress=ps).utilization(m, 0.0) == pytest.approx(abs(m) / m_rd, rel=1e-6)


def test_biaxial_ratio_does_not_move_with_the_section():
    # The same action (N, M about the centroid) on the section drawn elsewhere: its
    # moments about the drawing origin gain N times the centroid, the ratio does not.
    ps, n, shift = state(), -5e5, (300.0, -1000.0)
    here = prestressed_beam().biaxial(n, prestress=ps)
    there = prestressed_beam(shift).biaxial(n, prestress=ps)
    for m_x, m_y in [(-1300e6, 0.0), (-400e6, 150e6), (200e6, -50e6)]:
        moved = (m_x + n * shift[1], m_y + n * shift[0])
        assert there.utilization(*moved) == pytest.approx(here.utilization(m_x, m_y), rel=1e-9)
        assert there.delta_m(*moved) == pytest.approx(here.delta_m(m_x, m_y), rel=1e-9, abs=1e-3)
        assert there.utilization_fixed(*moved, "my") == pytest.approx(here.utilization_fixed(m_x, m_y, "my"),
                                                                       rel=1e-9)


@pytest.mark.parametrize("m_x", [-5e6, -1e-17, 0.0, 1e-17])
def test_held_component_outside_a_cut_that_misses_the_origin_is_never_justified(m_x):
    # Holding m_y at 40 kN m, the m_x range of the diagram at N = 0 stops short of
    # m_x = 0 (the origin's): -5 kN m lies between the origin and the cut, its bare
    # ratio 0.034 to the far edge. Outside is outside, on either side of the origin.
    d = beam().biaxial(0.0)
    assert not d.point_in_diagram(m_x, 40e6) and d.point_in_diagram(-10e6, 40e6)
    assert not beam().biaxial(0.0, 720).point_in_diagram(m_x, 40e6)
    assert d.utilization_fixed(m_x, 40e6, "my") == math.inf and d.delta_m_fixed(m_x, 40e6, "my") == math.inf
    assert d.utilization_fixed(-10e6, 40e6, "my") < 0.1 < -d.delta_m_fixed(-10e6, 40e6, "my") / 1e8
    # No plane carries it, or the one that does crushes the concrete: beyond the
    # capacity, so not justified even with the strains left unbounded.
    (bounded,) = beam().justify(one_action(m_x, m_y=40e6), fixer="my").verdicts
    assert not bounded.equilibrium or "concrete (eps_cu2)" in bounded.exceeded
    (v,) = beam().justify(one_action(m_x, m_y=40e6), fixer="my", deformation="non_bornees").verdicts
    assert v.ratio == math.inf and not v.justified


@pytest.mark.parametrize("m, ratio", [(-150e6, 0.0), (-180e6, math.inf)])
def test_holding_m_x_reads_the_m_y_range_at_that_m_x(m, ratio):
    # m_y = 0 lies inside the cut at -150 kN m; -180 kN m is beyond the diagram's m_x range.
    (v,) = beam().justify(one_action(m), fixer="MX").verdicts
    assert v.ratio == ratio
    assert v.justified is (ratio <= 1.0)


def test_uls_axial_force_beyond_capacity_and_zero_moment():
    # Beyond N_Rd = -(f_cd b h + A_s f_yd): no diagram, never justified.
    r = beam().justify(one_action(n=-4.0e6))
    (v,) = r.verdicts
    assert (v.ratio, v.delta_m, v.justified, r.max_ratio) == (math.inf, math.inf, False, math.inf)
    # Zero moment: ratio 0 and the margin is minus the radial capacity along +m_x (hogging).
    top = beam(top_bars=True)
    (v,) = top.justify(one_action(n=-1.0e5)).verdicts
    hog = top.ultimate_bending(math.pi, -1.0e5)
    assert v.ratio == 0.0
    assert v.delta_m == pytest.approx(-hog.m_x, rel=1e-2)


@pytest.mark.parametrize("deformation, justified", [("bornees", False), ("NON_BORNEES", True)])
def test_strain_limits_count_only_in_the_bounded_mode(deformation, justified):
    # C90/105 with the Sargin law: pivot B at eps_cu1 = 2.8 per mille, while the strain
    # check reads eps_cu2 = 2.6 per mille, so just below M_Rd the top fibre passes it.
    sec = ConcreteSection(rect(), ConcreteMaterial.eurocode(90.0, law="sargin"))
    for x in (-100.0, 0.0, 100.0):
        sec.add_bar_dia(x, -200.0, 32.0, SteelMaterial.eurocode(500.0))
    m = 0.999 * sec.ultimate_bending().m_x
    (v,) = sec.justify(one_action(m), deformation=deformation).verdicts
    assert v.ratio == pytest.approx(0.999, rel=1e-6)
    assert v.exceeded == ["concrete (eps_cu2)"] and v.equilibrium
    assert v.justified is justified


@pytest.mark.parametrize("bar_strain, exceeded", [(0.040, []), (0.0475, ["bar 0 (eps_ud)"])])
def test_bar_strain_limit_is_eps_ud_not_eps_uk(bar_strain, exceeded):
    # One 10 mm B500B bar on its plateau: near M_Rd the equilibrium plane stretches it
    # far, while the top fibre stays within eps_cu2. The check reads eps_ud =
    # 0.9 eps_uk = 4.5 % (EN 1992-1-1 3.2.7(2)), so 4.75 % fails and 4 % passes.
    sec = ConcreteSection(rect(), ConcreteMaterial.eurocode(30.0))
    sec.add_bar_dia(0.0, -200.0, 10.0, SteelMaterial.eurocode(500.0))
    m_rd = sec.ultimate_bending().m_x
    lo, hi = 0.9, 1.0
    for _ in range(60):  # the moment whose plane puts the bar at bar_strain
        mid = 0.5 * (lo + hi)
        (_, _, strain, _), = sec.nonlinear_stress(0.0, mid * m_rd, 0.0).bars
        lo, hi = (mid, hi) if strain < bar_strain else (lo, mid)
    (v,) = sec.justify(one_action(lo * m_rd)).verdicts
    assert v.equilibrium and v.exceeded == exceeded
    assert v.justified is (not exceeded)


# --- service verdicts -------------------------------------------------------------------

@pytest.mark.parametrize("m, crack, steel, w_max", [
    (-80e6, False, None, None),    # stresses only
    (-120e6, False, None, None),   # sigma_c 17.1 < 18 MPa: justified by stress
    (-80e6, True, None, 0.3),      # w_k 0.207 mm
    (-120e6, True, None, 0.3),     # w_k 0.347 mm > 0.3: fails by crack width
    (-120e6, True, SteelMaterial.eurocode(500.0).with_exposition_xf("X0"), 0.4),
    (-120e6, True, SteelMaterial.eurocode(500.0).with_fissure_max(frequent=0.35), 0.35),
])
def test_service_verdict_by_stress_and_crack_width(m, crack, steel, w_max):
    (v,) = beam(steel).justify(one_action(m, limit_state="els_char"), crack=crack).verdicts
    sigma_c, sigma_s = cracked_hand(m)
    ratio = max(sigma_c / 18.0, sigma_s / 400.0)  # 0.6 f_ck, 0.8 f_yk
    if crack:
        ratio = max(ratio, crack_hand(sigma_s) / w_max)
    assert v.ratio == pytest.approx(ratio, rel=1e-6)
    assert v.delta_m == pytest.approx(abs(m) * (1 - 1 / ratio), rel=1e-6)
    assert v.justified is (ratio <= 1.0)
    assert v.limit_state == "els_caracteristique" and v.exceeded == [] and v.equilibrium


def test_crack_width_limit_follows_the_combination():
    # Quasi-permanent leg 0.2 mm: the quasi-permanent combination uses it, the
    # characteristic one falls back to the exposure class (X0: 0.4 mm).
    steel = SteelMaterial.eurocode(500.0).with_fissure_max(quasi_permanent=0.2).with_exposition_xf("X0")
    s = Sollicitation("deck")
    for ls in ("els_qp", "els_char"):
        s.add_action("G", m_x=-80e6, limit_state=ls, pre_weighted=True, label=ls)
    qp, char = beam(steel).justify(s, crack=True).verdicts
    w_k = crack_hand(cracked_hand(-80e6)[1])
    assert qp.ratio == pytest.approx(w_k / 0.2, rel=1e-6)
    assert char.ratio == pytest.approx(max(w_k / 0.4, cracked_hand(-80e6)[0] / 18.0), rel=1e-6)


# One of the three bars has its own card: the tightest limit of the bars' cards holds,
# wherever that bar is listed (the others' 0.3 mm from the coefficient record).
@pytest.mark.parametrize("card, w_max", [
    (SteelMaterial.eurocode(500.0).with_fissure_max(frequent=0.25), 0.25),
    (SteelMaterial.eurocode(500.0).with_exposition_xf("X0"), 0.3),  # 0.4 mm, the others' 0.3 is tighter
])
@pytest.mark.parametrize("at", [0, 1, 2])
def test_crack_width_limit_is_the_tightest_of_the_bars_cards(card, w_max, at):
    sec = ConcreteSection(rect(), ConcreteMaterial.eurocode(30.0))
    for k, x in enumerate((-100.0, 0.0, 100.0)):
        sec.add_bar_dia(x, -200.0, 20.0, card if k == at else SteelMaterial.eurocode(500.0))
    (v,) = sec.justify(one_action(-80e6, limit_state="els_char"), crack=True).verdicts
    sigma_c, sigma_s = cracked_hand(-80e6)
    assert v.ratio == pytest.approx(max(sigma_c / 18.0, crack_hand(sigma_s) / w_max), rel=1e-6)


def test_uncracked_service_combination_gets_no_crack_width():
    (v,) = beam().justify(one_action(-120e6, limit_state="els_char_non_fissure"), crack=True).verdicts
    sls = beam().sls_stress(0.0, -120e6, 0.0, cracked=False)
    assert v.ratio == pytest.approx(max(sls.sigma_c / sls.sigma_c_limit, sls.sigma_s / sls.sigma_s_limit))
    assert v.justified


# --- the whole result -------------------------------------------------------------------

def test_an_empty_action_set_is_refused_not_justified():
    # Nothing checked is no verdict, not justified=True with max_ratio 0.
    with pytest.raises(VarnokError, match=r"sollicitation 'empty' is an empty action set"):
        beam().justify(Sollicitation("empty", section="S9"))
    with pytest.raises(VarnokError, match=r"sollicitation 'empty' is an empty action set"):
        beam().justify_total_prestress(Sollicitation("empty"), PrestressState(0), (0.0, 0.0, 0.0))


def test_verdicts_follow_the_combinations():
    s = Sollicitation("deck")
    for ls in ("elu", "els_char"):
        s.add_action("G", m_x=-60e6, limit_state=ls, label="g")
        s.add_action("Q", m_x=-45e6, limit_state=ls, label="q")
    r = beam().justify(s)
    combos = s.combine()
    assert [(v.label, v.limit_state) for v in r.verdicts] == [(c.label, c.limit_state) for c in combos]
    assert [v.target for v in r.verdicts] == [(c.n, c.m_y, c.m_x) for c in combos]
    assert r.max_ratio == max(v.ratio for v in r.verdicts)
    assert r.verdicts[0] is not r.verdicts[0]  # fresh copies on every access


@pytest.mark.parametrize("kwargs, error, message", [
    (dict(deformation="libre"), VarnokError, "unknown deformation mode 'libre' (expected 'bornees' or 'non_bornees')"),
    (dict(fixer="MZ"), VarnokError, "unknown fixed component 'mz' (expected 'n', 'mx', or 'my')"),
    (dict(deformation="x", fixer="y"), VarnokError, "unknown deformation mode 'x'"),
    (dict(n_points=-1), OverflowError, None),
    (dict(prestress=3), TypeError, None),
    (dict(reconciliation="identique"), TypeError, None),
    (dict(crack=1), TypeError, None),
])
def test_justify_argument_errors(kwargs, error, message):
    with pytest.raises(error) as info:
        beam().justify(one_action(-1e6), **kwargs)
    if message:
        assert info.value.args[0].startswith(message)


def test_group_without_g_fails():
    s = Sollicitation("deck")
    s.add_action("Q", m_x=-1e6)
    with pytest.raises(VarnokError, match="at least one permanent"):
        beam().justify(s)
    with pytest.raises(TypeError):
        beam().justify("deck")


# --- translation invariance -------------------------------------------------------------

def deck(frame="brut"):
    s = Sollicitation("deck", frame=frame)
    for ls in ("elu", "els_char"):
        s.add_action("G", n=-3.0e5, m_x=-60e6, m_y=8e6, limit_state=ls, label="g")
        s.add_action("Q", n=3.0e5, m_x=-50e6, limit_state=ls, label="q")
        s.add_action("Q", n=-2.5e6, limit_state=ls, label="axial")
    return s


def same_verdicts(a, b):
    assert [v.label for v in a.verdicts] == [v.label for v in b.verdicts]
    for u, v in zip(a.verdicts, b.verdicts):
        assert (u.justified, u.equilibrium, u.exceeded) == (v.justified, v.equilibrium, v.exceeded), u.label
        assert v.ratio == pytest.approx(u.ratio, rel=1e-6, abs=1e-9), u.label
        assert v.delta_m == pytest.approx(u.delta_m, rel=1e-6, abs=1e-3), u.label


@pytest.mark.parametrize("fixer", ["n", "mx", "my"])
@pytest.mark.parametrize("top_bars", [True, False])  # singly reinforced: hogging rays without capacity
def test_moving_a_section_and_its_actions_changes_no_verdict(fixer, top_bars):
    shift = (1500.0, 2500.0)
    here = beam(top_bars=top_bars).justify(deck(), fixer=fixer, crack=True)
    there = beam(top_bars=top_bars, shift=shift).justify(deck(), fixer=fixer, crack=True)
    same_verdicts(here, there)
    # Targets are in the analysis frame: moments about the section origin.
    for u, v in zip(here.verdicts, there.verdicts):
        n = u.target[0]
        assert v.target == pytest.approx((n, u.target[1] + n * shift[0], u.target[2] + n * shift[1]), abs=1e-3)


def test_a_tension_the_centroid_cannot_carry_is_read_from_the_diagram_centre():
    # N = +300 kN: only the soffit bars hold it, 200 mm below the centroid, so the ratio is
    # measured from the diagram's centre, 300 kN x -200 mm = -60 kNm, not from zero moment.
    # The sagging edge: T = A_s f_yd, C = T - N in the parabola-rectangle block.
    n = 300e3
    x = (A_S * F_YD - n) / (ALPHA * 20.0 * B)
    edge = A_S * F_YD * 200.0 + (A_S * F_YD - n) * (250.0 - BETA * x)  # 108.4 kNm
    verdicts = [beam().justify(one_action(m, n=n)).verdicts[0] for m in (-60e6, -90e6, -30e6)]
    assert [v.ratio for v in verdicts[:2]] == pytest.approx([0.0, 30e6 / (edge - 60e6)], abs=1e-9)  # 0.62
    assert [v.justified for v in verdicts] == [True, True, False] and verdicts[2].ratio > 6.0


def test_pure_axial_force_at_the_centroid_has_no_moment_to_carry():
    # A section drawn far from the origin, N given at its centroid in the drawing frame.
    shift = (2000.0, 3000.0)
    n = -1.5e6
    s = one_action(n=n, m_x=n * shift[1], m_y=n * shift[0], frame="section")
    (v,) = beam(top_bars=True, shift=shift).justify(s).verdicts
    assert v.ratio == pytest.approx(0.0, abs=1e-9)
    assert v.justified


# --- total prestress --------------------------------------------------------------------

A_P, SIGMA_P, Y_P = 1000.0, 1000.0, -200.0
STRAND = StrandMaterial.eurocode(1640.0, 1860.0, law="inclined")


def tendon_beam(shift=(0.0, 0.0)):
    s = ConcreteSection(rect(shift=shift), ConcreteMaterial.eurocode(30.0))
    s.add_tendon(shift[0], Y_P + shift[1], A_P, STRAND)
    return s


def state(n=1):
    ps = PrestressState(n)
    ps.set(0, SIGMA_P, 1.0)
    return ps


def test_isostatic_action_and_its_split():
    # One tendon of 100 mm^2 at (0, 200) at 1000 MPa: (F, F y, F x) = (1e5, 2e7, 0).
    s = ConcreteSection(rect(), ConcreteMaterial.eurocode(30.0))
    s.add_tendon(0.0, 200.0, 100.0, STRAND)
    s.add_tendon(50.0, 0.0, 100.0, STRAND)  # no entry in the state: no prestrain
    iso = s.prestress_isostatic_action(state())
    assert iso == pytest.approx((1e5, 2e7, 0.0), rel=1e-9)
    d = s.decompose_total_prestress(state(), (1.5e5, 1.0e7, 5.0e6), Reconciliation.weighted_law())
    assert isinstance(d, PrestressDecomposition)
    assert d.total == (1.5e5, 1.0e7, 5.0e6)
    assert d.isostatic == iso
    assert d.hyperstatic == pytest.approx((5e4, -1e7, 5e6), rel=1e-9)
    with pytest.raises(ValueError):
        s.decompose_total_prestress(state(), (1.0, 2.0))
    with pytest.raises(TypeError):
        s.decompose_total_prestress(state(), [1.0, 2.0, 3.0])


def g_only(limit_state="elu"):
    s = Sollicitation("deck")
    s.add_action("G", m_x=-40e6, limit_state=limit_state, label="g")
    return s


def test_total_equal_to_isostatic_adds_nothing():
    sec = tendon_beam()
    iso = sec.prestress_isostatic_action(state())
    r, d = sec.justify_total_prestress(g_only(), state(), iso)
    assert d.hyperstatic == (0.0, 0.0, 0.0)
    plain = sec.justify(g_only(), prestress=state())
    assert [(v.label, v.ratio, v.justified) for v in r.verdicts] == [(v.label, v.ratio, v.justified)
                                                                        for v in plain.verdicts]


def test_hyperstatic_remainder_joins_every_group():
    sec = tendon_beam()
    s = g_only()
    s.add_action("G", m_x=-30e6, limit_state="els_qp", label="g")
    total = (1.2e6, -2.5e8, 0.0)
    r, d = sec.justify_total_prestress(s, state(), total)
    hyper = d.hyperstatic
    assert hyper == pytest.approx((2e5, -5e7, 0.0), rel=1e-9)  # iso = (1e6, -2e8, 0)
    assert [v.label for v in r.verdicts] == ["g[fav]+P_hyper", "g[def]+P_hyper"] * 2
    for v, w in zip(r.verdicts, (0.95, 1.4175000000000002, 0.95, 1.05)):
        assert v.target == pytest.approx((hyper[0], 0.0, -w * (40e6 if v.limit_state == "elu_durable" else 30e6)
                                          + hyper[1]), rel=1e-12)
    assert len(s.combine()) == 4  # the caller's set is unchanged
    # no group to join: nothing to justify, the split alone is the decomposition's
    with pytest.raises(VarnokError, match="empty action set"):
        sec.justify_total_prestress(Sollicitation("empty"), state(), total)
    assert sec.decompose_total_prestress(state(), total).hyperstatic == d.hyperstatic


def test_total_prestress_service_stresses_carry_the_prestress():
    # No external effort: the tendon's 1 MN at e = -200 alone stresses the concrete,
    # bottom fibre -P/A - P e / W = -6.667 - 16 = -22.667 MPa (0.6 f_ck = 18 MPa).
    sec = tendon_beam()
    s = Sollicitation("deck")
    s.add_action("G", limit_state="els_char_non_fissure", pre_weighted=True, label="g")
    iso = sec.prestress_isostatic_action(state())
    r, _ = sec.justify_total_prestress(s, state(), iso)
    (v,) = r.verdicts
    sigma = A_P * SIGMA_P / (B * H) + A_P * SIGMA_P * 200.0 / (B * H**2 / 6)
    assert v.ratio == pytest.approx(sigma / 18.0, rel=1e-6)
    assert v.justified is False
    # The same with the prestress given to a plain justification.
    (w,) = sec.justify(s, prestress=state()).verdicts
    assert w.ratio == v.ratio


def test_total_prestress_moves_with_the_section():
    shift = (800.0, -1200.0)
    total = (1.2e6, -2.5e8, 3e7)
    s = Sollicitation("deck")
    for ls in ("elu", "els_char"):
        s.add_action("G", n=-2e5, m_x=-40e6, limit_state=ls, label="g")
        s.add_action("Q", m_x=-60e6, limit_state=ls, label="q")
    here, _ = tendon_beam().justify_total_prestress(s, state(), total)
    moved = (total[0], total[1] + total[0] * shift[1], total[2] + total[0] * shift[0])
    there, _ = tendon_beam(shift).justify_total_prestress(s, state(), moved)
    same_verdicts(here, there)


# --- holds during the call --------------------------------------------------------------

@pytest.mark.parametrize("method", ["justify", "justify_total_prestress"])
@pytest.mark.parametrize("target", ["section", "sollicitation", "prestress"])
def test_changes_during_justify_are_refused(target, method):
    sec = beam(top_bars=True)
    s = deck()
    ps = PrestressState(0)
    change = {
        "section": lambda: sec.set_normal(),
        "sollicitation": lambda: s.add_action("G", m_x=-1e6, label="late"),
        "prestress": lambda: ps.set_xi_1(1.0),
    }[target]
    started = threading.Event()

    def run():
        started.set()
        if method == "justify":
            sec.justify(s, n_points=1000, prestress=ps)
        else:
            sec.justify_total_prestress(s, ps, (0.0, 0.0, 0.0), n_points=1000)

    worker = threading.Thread(target=run)
    worker.start()
    started.wait()
    refused = None
    while worker.is_alive() and refused is None:
        try:
            change()
        except RuntimeError as e:
            refused = e
    worker.join()
    assert refused is not None and refused.args[0].startswith("Already borrowed: ")


# --- the ratio's origin whatever the frame -------------------------------------------

L_RING = [(0.0, 0.0), (400.0, 0.0), (400.0, 150.0), (150.0, 150.0), (150.0, 600.0), (0.0, 600.0)]


def l_section(shift=(0.0, 0.0)):
    dx, dy = shift
    s = ConcreteSection([(x + dx, y + dy) for x, y in L_RING], ConcreteMaterial.eurocode(30.0))
    for x, y in [(40.0, 40.0), (200.0, 40.0), (360.0, 40.0), (40.0, 560.0), (110.0, 560.0), (360.0, 110.0)]:
        s.add_bar_dia(x + dx, y + dy, 20.0, SteelMaterial.eurocode(500.0))
    return s


@pytest.mark.parametrize("shift", [(0.0, 0.0), (-120.0, -220.0), (900.0, 40.0)])
def test_the_ratio_is_measured_from_n_at_the_gross_centroid_in_any_frame(shift):
    # N = -200 kN with (50, -60) kN m about the centroid, given in the drawing frame as
    # moments about the origin. Measured from N acting at the origin, the L drawn from
    # its corner read 0.688 and drawn shifted 0.588 where the diagram reads 0.584.
    sec = l_section(shift)
    _, cx, cy, *_ = sec.gross_properties()
    n, m_x, m_y = -200e3, 50e6 + -200e3 * cy, -60e6 + -200e3 * cx
    (v,) = sec.justify(one_action(m_x, n=n, m_y=m_y, frame="section")).verdicts
    assert v.ratio == pytest.approx(sec.biaxial(n, 24).utilization(m_x, m_y), rel=1e-9)
    assert v.ratio == pytest.approx(l_section().biaxial(n, 24).utilization(50e6 + n * (cy - shift[1]),
                                                                        -60e6 + n * (cx - shift[0])), rel=1e-6)


def test_an_axial_force_at_the_centroid_of_a_section_drawn_from_its_corner_reads_zero():
    # N at (150, 250) has no moment about the centroid: ratio 0, not the 0.374 read from
    # N acting at the drawing origin, the corner.
    sec = ConcreteSection(rect(shift=(150.0, 250.0)), ConcreteMaterial.eurocode(30.0))
    for x in (50.0, 150.0, 250.0):
        sec.add_bar_dia(x, 50.0, 20.0, SteelMaterial.eurocode(500.0))
    for x in (50.0, 250.0):
        sec.add_bar_dia(x, 450.0, 16.0, SteelMaterial.eurocode(500.0))
    n = -300e3
    (v,) = sec.justify(one_action(250.0 * n, n=n, m_y=150.0 * n, frame="section")).verdicts
    assert v.ratio == pytest.approx(0.0, abs=1e-9)
    assert v.justified


# --- limits of the verdict -------------------------------------------------------------

def test_pivot_c_refuses_a_centroid_past_eps_c2():
    # A T (flange 800 x 200 over a 300 x 500 web) under N = -6 MN at 0.99 M_Rd: the
    # diagram holds the effort, yet its plane strains the gross centroid to about -2.04
    # per mille, past -eps_c2 = -2 although within eps_cu2 = 3.5.
    ring = [(-150.0, 0.0), (150.0, 0.0), (150.0, 500.0), (400.0, 500.0), (400.0, 700.0), (-400.0, 700.0),
            (-400.0, 500.0), (-150.0, 500.0)]
    sec = ConcreteSection(ring, ConcreteMaterial.eurocode(30.0))
    for x in (-100.0, 0.0, 100.0):
        sec.add_bar_dia(x, 50.0, 25.0, SteelMaterial.eurocode(500.0))
    _, cx, cy, *_ = sec.gross_properties()
    n = -6e6
    m = 0.99 * (sec.ultimate_bending(0.0, n).m_x - n * cy)
    eps0, chi_x, chi_y = sec.nonlinear_stress(n, m + n * cy, 0.0).plane
    centroid = eps0 + chi_y * cy
    assert -0.0035 < centroid < -0.002
    deck = one_action(m, n=n)
    (v,) = sec.justify(deck).verdicts
    assert v.ratio == pytest.approx(0.99, rel=1e-6)
    assert v.exceeded == ["pivot-C (centroid strain past eps_c2)"] and not v.justified
    (v,) = sec.justify(deck, pivot_c=False).verdicts
    assert v.exceeded == [] and v.justified


def test_a_ratio_just_above_one_is_not_justified():
    # Eight rays: the midpoint of the chord between the rays theta = 0 and pi / 4, times
    # 1.004, reads 1.004 along its ray from the zero moment. The true capacity bulges
    # beyond the chord, so the plane carrying it keeps every strain limit (a diagram of
    # 720 rays reads it below 1): the ratio alone refuses it.
    sec = beam(top_bars=True)
    a, b = sec.ultimate_bending(0.0, 0.0), sec.ultimate_bending(math.pi / 4, 0.0)
    m_x, m_y = 1.004 * (a.m_x + b.m_x) / 2, 1.004 * (a.m_y + b.m_y) / 2
    (v,) = sec.justify(one_action(m_x, m_y=m_y, frame="section"), n_points=8).verdicts
    assert v.ratio == pytest.approx(1.004, rel=1e-9)
    assert v.exceeded == [] and v.equilibrium and not v.justified
    (fine,) = sec.justify(one_action(m_x, m_y=m_y, frame="section"), n_points=720).verdicts
    assert fine.ratio < 1.0 and fine.justified


# --- properties --------------------------------------------------------------------------

from hypothesis import assume, given, settings, strategies as st  # noqa: E402


def random_section(kind, shift, dias):
    """A rectangle 300 x 500 or a T (flange 700 x 150 over a 250 x 450 web), symmetric
    about x = 0 so that its principal axes are x and y, drawn at `shift`; bars of
    `dias` (mm) spread over the soffit, two 12 mm bars near the top."""
    dx, dy = shift
    if kind == "rect":
        ring = [(-150.0, 0.0), (150.0, 0.0), (150.0, 500.0), (-150.0, 500.0)]
        half = 100.0
    else:
        ring = [(-125.0, 0.0), (125.0, 0.0), (125.0, 450.0), (350.0, 450.0), (350.0, 600.0), (-350.0, 600.0),
                (-350.0, 450.0), (-125.0, 450.0)]
        half = 75.0
    top = ring[2][1] if kind == "rect" else 600.0
    s = ConcreteSection([(x + dx, y + dy) for x, y in ring], ConcreteMaterial.eurocode(30.0))
    for i, d in enumerate(dias):
        x = -half + 2 * half * i / max(len(dias) - 1, 1)
        s.add_bar_dia(x + dx, 50.0 + dy, d, SteelMaterial.eurocode(500.0))
    for x in (-half, half):
        s.add_bar_dia(x + dx, top - 50.0 + dy, 12.0, SteelMaterial.eurocode(500.0))
    return s


@settings(max_examples=150, deadline=None)
@given(kind=st.sampled_from(["rect", "tee"]), shift=st.tuples(st.floats(-3000, 3000), st.floats(-3000, 3000)),
       dias=st.lists(st.sampled_from([12.0, 16.0, 20.0, 25.0]), min_size=2, max_size=4),
       n=st.floats(-2.5e6, 3e5), m=st.tuples(st.floats(-250e6, 250e6), st.floats(-120e6, 120e6)),
       fixer=st.sampled_from(["n", "mx", "my"]))
def test_justify_agrees_with_biaxial_whatever_the_frame_and_position(kind, shift, dias, n, m, fixer):
    # (m_x, m_y) about the gross centroid: in frame "brut" as they are, in frame
    # "section" moved to the drawing origin. Both, on the section drawn anywhere, read
    # the diagram at N measured from N at the centroid.
    here = random_section(kind, (0.0, 0.0), dias)
    there = random_section(kind, shift, dias)
    _, cx, cy, *_ = there.gross_properties()
    _, cx0, cy0, *_ = here.gross_properties()
    about_origin = (m[0] + n * cy, m[1] + n * cx)
    # On the edge itself a held component's line may touch the diagram or miss it by
    # rounding (ratio 1 or +inf): a question of the last digit, not of the frame.
    diagram = there.biaxial(n, 24)
    assume(abs(diagram.utilization(*about_origin) - 1.0) > 1e-4)
    brut, = there.justify(one_action(m[0], n=n, m_y=m[1]), fixer=fixer).verdicts
    drawn, = there.justify(one_action(*about_origin[:1], n=n, m_y=about_origin[1], frame="section"),
                           fixer=fixer).verdicts
    unmoved, = here.justify(one_action(m[0] + n * cy0, n=n, m_y=m[1] + n * cx0, frame="section"),
                            fixer=fixer).verdicts
    for v in (brut, drawn, unmoved):
        if math.isinf(v.ratio):
            assert math.isinf(brut.ratio) and math.isinf(drawn.ratio) and math.isinf(unmoved.ratio)
            return
    expected = diagram.utilization_fixed(*about_origin, fixer)
    for v in (brut, drawn, unmoved):
        assert v.ratio == pytest.approx(expected, rel=1e-6, abs=1e-9)
    assert brut.justified == drawn.justified == unmoved.justified
