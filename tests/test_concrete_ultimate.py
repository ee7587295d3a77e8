"""Ultimate bending by pivots and the N-M and Mx-My interaction diagrams.

The reference beam: a 300 x 500 C30/37 rectangle centred on the origin with three
20 mm B500B bars 50 mm above its bottom face (d = 450 mm). Hand values come from the
EC2 parabola-rectangle stress block (EN 1992-1-1 3.1.7, alpha = 17/21 and
beta = 99/238 of the depth at eps_cu2 = 3.5 per mille), f_cd = 20 MPa,
f_yd = 434.78 MPa, A_s f_yd = 409.773 kN.
"""
import math

import numpy as np
import pytest
from hypothesis import given, settings, strategies as st

import varnok

AS_FYD = 3 * math.pi * 100.0 * 500.0 / 1.15  # 409772.95 N
# The reference beam's sagging capacity at n = 0: x = A_s f_yd / (alpha f_cd b),
# M = -A_s f_yd (d - beta x) = -170.017662 kNm.
M_SAGGING = -AS_FYD * (450.0 - 99.0 / 238.0 * AS_FYD / (17.0 / 21.0 * 20.0 * 300.0))
RECT = [(-150.0, -250.0), (150.0, -250.0), (150.0, 250.0), (-150.0, 250.0)]


def beam(concrete=None, steel=None, bar_y=-200.0, shift=(0.0, 0.0)):
    concrete = concrete or varnok.ConcreteMaterial.eurocode(30.0)
    steel = steel or varnok.SteelMaterial.eurocode(500.0)
    dx, dy = shift
    sec = varnok.ConcreteSection([(x + dx, y + dy) for x, y in RECT], concrete)
    for x in (-100.0, 0.0, 100.0):
        sec.add_bar_dia(x + dx, bar_y + dy, 20.0, steel)
    return sec


@pytest.fixture(scope="module")
def ref():
    return beam()


# Depth x from C = alpha f_cd b x = A_s f_yd, moment A_s f_yd (d - beta x), or at the
# balanced depth x = d eps_cu2 / (eps_cu2 + eps_yd) the moment about the centroid.
@pytest.mark.parametrize(
    "concrete, n, d_n, m_x",
    [
        (dict(), 0.0, 84.36502, M_SAGGING),
        (dict(alpha_cc=0.85), 0.0, 99.25296, -167.479986e6),
        (dict(law="block"), 0.0, 85.36937, -170.405007e6),  # lambda 0.8, eta 1: x = T / (0.8 f_cd b)
        # Bilinear law, eps_c3 1.75 / eps_cu3 3.5 per mille: alpha = 3/4, beta = 7/18.
        (dict(law="bilinear"), 0.0, 91.06066, -169.886754e6),
        (dict(), -938502.907, 277.58621, -263.342819e6),
    ],
    ids=["parabola", "alpha_cc_085", "rectangular_block", "bilinear", "balanced"],
)
def test_pivot_b_against_ec2_stress_block(concrete, n, d_n, m_x):
    r = beam(varnok.ConcreteMaterial.eurocode(30.0, **concrete)).ultimate_bending(0.0, n)
    assert r.pivot == "B"
    assert r.d_n == pytest.approx(d_n, rel=1e-6)
    assert r.k_u == pytest.approx(d_n / 450.0, rel=1e-6)
    assert r.n == pytest.approx(n, abs=1e-3 * AS_FYD)
    assert r.m_x == pytest.approx(m_x, rel=1e-6)
    assert r.m_y == pytest.approx(0.0, abs=1e-6 * abs(m_x))
    assert r.m_rd == pytest.approx(math.hypot(r.m_x, r.m_y))


def test_caisson_limits_concrete_to_eps_c2():
    # eps_cu = eps_c2 = 2 per mille: alpha = 2/3, beta = 3/8, x = T / (2/3 f_cd b).
    sec = beam()
    sec.set_caisson()
    r = sec.ultimate_bending()
    assert r.pivot == "B"
    assert r.d_n == pytest.approx(102.44324, rel=1e-6)
    assert r.m_x == pytest.approx(-168.655904e6, rel=1e-6)


def test_bonded_tendon_takes_part_only_with_a_prestress():
    # 500 mm2 strand at d = 450 prestressed to 1000 MPa: at failure it sits on the
    # f_pd = 1426.09 MPa plateau (total strain 1.24 % < eps_ud 2 %), so
    # x = 500 f_pd / (alpha f_cd b) = 146.803 mm and M = 500 f_pd (d - beta x).
    sec = varnok.ConcreteSection(RECT, varnok.ConcreteMaterial.eurocode(30.0))
    sec.add_tendon(0.0, -200.0, 500.0, varnok.StrandMaterial.eurocode(1640.0, 1860.0))
    state = varnok.PrestressState(1)
    state.set(0, 1000.0, 1.0)
    r = sec.ultimate_bending(prestress=state)
    assert r.pivot == "B"
    assert r.d_n == pytest.approx(146.80307, rel=1e-6)
    assert r.m_x == pytest.approx(-277.327464e6, rel=1e-6)
    # Without a prestress the tendon carries nothing, and plain concrete no tension.
    with pytest.raises(varnok.VarnokError):
        sec.ultimate_bending()


def test_prestrain_counts_against_the_tendon_ultimate_strain():
    # 250 mm2 strand prestressed to 1100 MPa: at eps_ud = 2 % total its strain may grow
    # only by 2 % - 1100 / 195000 = 1.436 % (pivot A) while pulling 250 f_pd.
    sec = varnok.ConcreteSection(RECT, varnok.ConcreteMaterial.eurocode(30.0))
    sec.add_tendon(0.0, -200.0, 250.0, varnok.StrandMaterial.eurocode(1640.0, 1860.0))
    state = varnok.PrestressState(1)
    state.set(0, 1100.0, 1.0)
    d_n, m_x = pivot_a_by_hand(0.02 - 1100.0 / 195000.0, force=250.0 * 1640.0 / 1.15)
    assert (d_n, m_x) == pytest.approx((76.74977, -149.392004e6), rel=1e-6)
    r = sec.ultimate_bending(prestress=state)
    assert r.pivot == "A"
    assert r.d_n == pytest.approx(d_n, rel=1e-6)
    assert r.m_x == pytest.approx(m_x, rel=1e-6)


def pivot_a_by_hand(steel_strain, force=AS_FYD, d=450.0, b=300.0, f_cd=20.0, eps_c2=0.002):
    """Pivot A on the parabola-rectangle block, the steel at d stretched by steel_strain
    and pulling force: the top strain t from alpha(t) f_cd b x = force with
    x = d t / (t + steel_strain), alpha(t) = 1 - eps_c2 / (3 t), and the block's centroid
    beta(t) x below the top; returns (x, m_x)."""
    lo, hi = eps_c2, 0.0035
    for _ in range(200):
        t = 0.5 * (lo + hi)
        x = d * t / (t + steel_strain)
        lo, hi = (t, hi) if (1 - eps_c2 / (3 * t)) * f_cd * b * x < force else (lo, t)
    beta = 1 - (5 * eps_c2**2 / 12 + (t * t - eps_c2**2) / 2) / (t * (t - eps_c2 / 3))
    return x, -force * (d - beta * x)


# eps_ud 1 %: far from the pivot-B bar strain (1.52 %); 1.45 % just below it, where
# pivot B would give -170.018 kN m at x = 84.365 mm.
@pytest.mark.parametrize("eps_ud, d_n, m_x", [(0.01, 92.15202, -169.551306e6), (0.0145, 85.07371, -169.982744e6)])
def test_pivot_a_with_explicit_ultimate_steel_strain(eps_ud, d_n, m_x):
    assert pivot_a_by_hand(eps_ud) == pytest.approx((d_n, m_x), rel=1e-6)
    steel = varnok.SteelMaterial.eurocode(500.0).with_eps_ud(eps_ud)
    r = beam(steel=steel).ultimate_bending()
    assert r.pivot == "A"
    assert r.d_n == pytest.approx(d_n, rel=1e-6)
    assert r.m_x == pytest.approx(m_x, rel=1e-6)


@pytest.mark.parametrize("hardening, pivot", [(False, "B"), (True, "A")])
def test_only_cards_with_an_ultimate_strain_hold_the_bar_to_it(hardening, pivot):
    # One 10 mm bar at d = 450: pivot B puts the neutral axis about 7 mm below the top
    # and the bar near 22 %. A plain card is never examined there; a hardening card
    # (eps_ud 4.5 %) turns the plane about the bar at exactly eps_ud.
    sec = varnok.ConcreteSection(RECT, varnok.ConcreteMaterial.eurocode(30.0))
    sec.add_bar_dia(0.0, -200.0, 10.0, varnok.SteelMaterial.eurocode(500.0, hardening=hardening))
    r = sec.ultimate_bending()
    assert r.pivot == pivot
    # The plane is zero at y = 250 - d_n; its centroid strain fixes the bar's strain.
    bar = sec.pivot3().eps_centroid * (450.0 - r.d_n) / (250.0 - r.d_n)
    if hardening:
        assert bar == pytest.approx(0.045, rel=1e-9)
    else:
        assert bar == pytest.approx(0.0035 * (450.0 - r.d_n) / r.d_n, rel=1e-9) and bar > 0.2


@pytest.mark.parametrize(
    "n, pivot",
    [(-0.999999 * 3.0e6, "C"), (0.9999 * AS_FYD, "B")],
    ids=["compression_limit", "tension_limit"],
)
def test_axial_limits_are_reached(ref, n, pivot):
    # Unconfined bars carry no compression: -f_cd A = -3.0 MN; in tension the bars
    # alone, A_s f_yd = 409.77 kN.
    r = ref.ultimate_bending(0.0, n)
    assert r.pivot == pivot
    assert r.n == pytest.approx(n, rel=1e-6)


def test_pivot_c_against_the_parabola_integrated_by_hand(ref):
    # Pivot C turns about y_C = 250 - (1 - 2/3.5) 500 = 250/7 at -eps_c2. Take half the
    # curvature of pivot B at x = h: chi = -3.5e-6 / mm, strains -2.75 per mille at the
    # top and -1 at the bottom (the bars, unconfined, carry nothing). Above y_C the
    # block is at f_cd; below it u = |eps| / eps_c2 runs linearly from 1/2 to 1 over
    # L = 2000/7, where the parabola 1 - (1 - u)^2 averages 11/12 and its first moment
    # about the bottom is 23/48 L^2.
    y_c, length, fb = 250.0 / 7.0, 2000.0 / 7.0, 20.0 * 300.0
    top = 250.0 - y_c
    n = -fb * (top + length * 11.0 / 12.0)  # -2.857143 MN
    m_x = -fb * (top * (y_c + 250.0) / 2.0 + length * (-250.0 * 11.0 / 12.0 + length * 23.0 / 48.0))
    r = ref.ultimate_bending(0.0, n)
    assert r.pivot == "C"
    assert r.n == pytest.approx(n, rel=1e-9)
    assert r.m_x == pytest.approx(m_x, rel=1e-6)  # -25.510 kN m
    # Zero strain 535.71 mm below y_C: d_n = 250 + 535.71 beyond h.
    assert r.d_n == pytest.approx(250.0 + 0.001875 / 3.5e-6, rel=1e-6)


@pytest.mark.parametrize("theta", [0.0, 0.3, 2.703125])
def test_the_force_where_pivot_c_takes_over_is_reached(theta):
    # The plane with its neutral axis at the far fibre ends pivot B and starts pivot C.
    # Axial forces within round-off of its own fall in one of the two: were each pivot to
    # evaluate the plane with its own round-off, neither would bracket them. Hand
    # value for the L below at theta = 0 (unconfined bars carry no compression, h =
    # 511): f_cd over the top 3/7 h, then the parabola 2u - u^2 of u = |eps| / eps_c2
    # = 1.75 (h - z) / h, whose integral is u^2 - u^3 / 3, on the web (70) and the
    # flange (200, the lowest 127.75 mm, u down from 0.4375).
    ring = [(0.0, 0.0), (200.0, 0.0), (200.0, 127.75), (70.0, 127.75), (70.0, 511.0), (0.0, 511.0)]
    sec = varnok.ConcreteSection(ring, varnok.ConcreteMaterial.eurocode(20.0))
    for x, y in ((100.0, 63.875), (35.0, 383.25)):
        sec.add_bar_dia(x, y, 10.0, varnok.SteelMaterial.eurocode(500.0))
    s, c = math.sin(theta), math.cos(theta)
    turned = [y * c - x * s for x, y in ring]
    top, h = max(turned), max(turned) - min(turned)
    k = 0.0035 / h  # -eps_cu2 at the top, zero at the far fibre
    n = sec.section_forces(-0.0035 + k * top, k * s, -k * c)[0]
    if theta == 0.0:
        f = lambda u: u * u - u**3 / 3.0  # noqa: E731
        block = 70.0 * 3.0 / 7.0 * 511.0 + 511.0 / 1.75 * (70.0 * (f(1.0) - f(0.4375)) + 200.0 * f(0.4375))
        assert n == pytest.approx(-20.0 / 1.5 * block, rel=1e-9)  # -468.84 kN
    for ulps in range(-40, 41):
        r = sec.ultimate_bending(theta, n * (1.0 + ulps * 2.2e-16))
        assert r.n == pytest.approx(n, rel=1e-9) and r.d_n == pytest.approx(h, rel=1e-6)


def hardened_stress(steel):
    """EN 1992-1-1 Fig. 3.8 branch A at eps_ud: f_yd up to k f_yd at eps_uk = eps_ud / 0.9."""
    rise = (steel.k - 1.0) * steel.f_yd / (steel.eps_ud / 0.9 - steel.eps_yd)
    return steel.f_yd + rise * (steel.eps_ud - steel.eps_yd)


# The ends of the axial range by hand: the squash load eta f_cd A (the unconfined bars
# carry no compression; eta = 1 but for the block above C50) with the concrete's force
# on the centroid, and every bar at the top of its law, f_yd or the hardened stress at
# eps_ud, the force on the bars' level. Forces at the ends, and a few ulps past them,
# have a plane however the section is turned or wherever it is drawn.
@pytest.mark.parametrize("law, fck, hardening", [("parabola", 30.0, False), ("block", 70.0, True),
                                                 ("bilinear", 45.0, False), ("sargin", 90.0, True)])
@pytest.mark.parametrize("theta, shift", [(0.0, (0.0, 0.0)), (0.3, (0.0, 0.0)), (-2.2, (1.0e6, -3.0e6)),
                                          (math.pi, (-4.0e5, 7.0e4))])
def test_the_axial_limits_themselves_are_reached(law, fck, hardening, theta, shift):
    concrete = varnok.ConcreteMaterial.eurocode(fck, law=law)
    steel = varnok.SteelMaterial.eurocode(500.0, hardening=hardening)
    sec = beam(concrete, steel, shift=shift)
    eta = 1.0 - (fck - 50.0) / 200.0 if law == "block" and fck > 50.0 else 1.0
    squash = -eta * concrete.f_cd * 300.0 * 500.0
    pull = 3 * math.pi * 100.0 * (hardened_stress(steel) if hardening else steel.f_yd)
    ends = [(squash, (squash * shift[0], squash * shift[1]), "C"),
            (pull, (pull * shift[0], pull * (shift[1] - 200.0)), "A" if hardening else "B")]
    for n, (m_y, m_x), pivot in ends:
        for ulps in (-4, 0, 4):
            r = sec.ultimate_bending(theta, n * (1.0 + ulps * 2.2e-16))
            assert r.pivot == pivot
            assert r.n == pytest.approx(n, rel=1e-9)
            assert (r.m_x, r.m_y) == pytest.approx((m_x, m_y), rel=1e-9, abs=1e-9 * abs(n) * 500.0)
        with pytest.raises(varnok.VarnokError, match="outside the section capacity"):
            sec.ultimate_bending(theta, n * (1.0 + 1e-6))


@pytest.mark.parametrize("n", [-1.0001 * 3.0e6, 1.0001 * AS_FYD])
def test_axial_force_beyond_the_limits_is_refused(ref, n):
    with pytest.raises(varnok.VarnokError) as info:
        ref.ultimate_bending(0.0, n)
    assert info.value.args == ("singular warping system: ultimate bending: axial force outside the section capacity",)


def test_pivot3_reads_the_ultimate_plane_at_the_centroid(ref):
    # Pivot B at N = 0: zero strain 84.365 mm below the top, -3.5 per mille at the top.
    v = ref.pivot3()
    assert v.eps_centroid == pytest.approx(0.0035 * (250.0 - 84.36502) / 84.36502, rel=1e-6)
    assert v.eps_limit == 0.002 and v.ok
    # Near the compression limit the plane is nearly uniform at -eps_c2.
    v = ref.pivot3(0.0, -0.999999 * 3.0e6)
    assert v.eps_centroid == pytest.approx(-0.002, rel=1e-3) and v.ok


def test_reconciliation_is_checked_and_ignored(ref):
    plain = ref.ultimate_bending(0.3, -2e5)
    with_rec = ref.ultimate_bending(0.3, -2e5, reconciliation=varnok.Reconciliation.weighted_law())
    assert (with_rec.m_x, with_rec.m_y, with_rec.d_n) == (plain.m_x, plain.m_y, plain.d_n)
    with pytest.raises(TypeError):
        ref.ultimate_bending(reconciliation=1.0)


@pytest.mark.parametrize(
    "call",
    [
        lambda s: s.ultimate_bending(math.nan),
        lambda s: s.ultimate_bending(0.0, math.nan),
        lambda s: s.ultimate_bending(0.0, math.inf),
        lambda s: s.moment_interaction(math.nan),
        lambda s: s.bounded_strain_interaction(math.nan),
        lambda s: s.biaxial(math.nan),
        lambda s: s.moment_interaction(0.0, 10**12),
        lambda s: s.bounded_strain_interaction(0.0, 10**12),
        lambda s: s.biaxial(0.0, 2**64 - 1),
    ],
    ids=["theta", "n", "n_inf", "nm_theta", "bounded_theta", "biaxial_n", "nm_points", "bounded_points",
         "biaxial_points"],
)
def test_nan_efforts_and_huge_point_counts_are_refused(ref, call):
    with pytest.raises(varnok.VarnokError):
        call(ref)


def test_negative_point_count_overflows(ref):
    with pytest.raises(OverflowError):
        ref.biaxial(0.0, -1)


@pytest.mark.parametrize(
    "theta, m_x, m_y",
    [(0.0, -1, 0), (math.pi / 2, 0, 1), (math.pi, 1, 0), (-math.pi / 2, 0, -1)],
    ids=["top", "smallest_x", "bottom", "largest_x"],
)
def test_theta_turns_the_compressed_side(theta, m_x, m_y):
    # A doubly symmetric square with a bar in each corner carries the same moment
    # whichever side is compressed; the compressed side sets the moment's sign.
    sec = varnok.ConcreteSection([(-200.0, -200.0), (200.0, -200.0), (200.0, 200.0), (-200.0, 200.0)],
                                 varnok.ConcreteMaterial.eurocode(30.0))
    for x, y in ((-150.0, -150.0), (150.0, -150.0), (150.0, 150.0), (-150.0, 150.0)):
        sec.add_bar_dia(x, y, 25.0, varnok.SteelMaterial.eurocode(500.0), True)
    top = sec.ultimate_bending(0.0, -4e5).m_rd
    r = sec.ultimate_bending(theta, -4e5)
    assert (r.m_x, r.m_y) == pytest.approx((m_x * top, m_y * top), rel=1e-9, abs=1e-9 * top)


def test_side_compressed_beam_with_an_elastic_bar(ref):
    # theta = pi/2 compresses the face x = -150: the block is 500 wide and the bars lie
    # 50, 150 and 250 mm deep. The two deeper bars yield; the shallow one stays
    # elastic, so alpha f_cd 500 x = 2 A f_yd + A E_s 3.5e-3 (50 - x) / x, a quadratic
    # in x (40.29 mm). Moments about the origin: the block at x = -150 + beta x, the
    # bars at their own x, and every bar force at y = -200 for m_x.
    a1, e_s, f_yd = math.pi * 100.0, 200000.0, 500.0 / 1.15
    alpha, beta = 17.0 / 21.0, 99.0 / 238.0
    k = alpha * 20.0 * 500.0
    p, q = 2 * a1 * f_yd - a1 * e_s * 3.5e-3, a1 * e_s * 3.5e-3 * 50.0
    x = (p + math.sqrt(p * p + 4 * k * q)) / (2 * k)
    f1 = a1 * e_s * 3.5e-3 * (50.0 - x) / x  # 168.7 MPa, below f_yd
    assert 0.0 < f1 < a1 * f_yd
    m_y = k * x * (150.0 - beta * x) - 100.0 * f1 + 100.0 * a1 * f_yd  # 51.8 kN m
    m_x = -200.0 * (f1 + 2 * a1 * f_yd)  # -65.2 kN m
    r = ref.ultimate_bending(math.pi / 2, 0.0)
    assert r.pivot == "B"
    assert r.d_n == pytest.approx(x, rel=1e-6)
    assert r.k_u == pytest.approx(x / 250.0, rel=1e-6)
    assert (r.m_x, r.m_y) == pytest.approx((m_x, m_y), rel=1e-6)
    # The biaxial diagram's ray k = 36 of 48 is that direction.
    d = ref.biaxial(0.0)
    assert (d.m_x[36], d.m_y[36]) == pytest.approx((m_x, m_y), rel=1e-6)


@pytest.mark.parametrize("theta, n", [(0.0, 0.0), (0.0, -1.0e6), (0.7, -4.0e5), (math.pi, 2.0e5)])
def test_ultimate_moments_are_about_the_drawing_origin(ref, theta, n):
    # The same plane and stresses wherever the section is drawn; by statics the moments
    # about the origin of the moved section are those about its centroid (the origin of
    # the centred one) plus N times the centroid's offset: m_x + N cy, m_y + N cx.
    cx, cy = 5000.0, -3000.0
    here, far = ref.ultimate_bending(theta, n), beam(shift=(cx, cy)).ultimate_bending(theta, n)
    assert far.n == pytest.approx(here.n, rel=1e-9, abs=1e-3)
    scale = 1e-9 * (abs(n) * 6000.0 + here.m_rd) + 1e-3
    assert far.m_x == pytest.approx(here.m_x + far.n * cy, abs=scale)
    assert far.m_y == pytest.approx(here.m_y + far.n * cx, abs=scale)
    assert far.d_n == pytest.approx(here.d_n, rel=1e-9)


# ---- N-M diagrams ----------------------------------------------------------------


@pytest.mark.parametrize("kind", ["moment_interaction", "bounded_strain_interaction"])
def test_nm_diagram_ends_and_capacity_at_zero(ref, kind):
    d = getattr(ref, kind)()
    n, m = d.n, d.m
    assert list(n) == sorted(n)
    assert n[0] == pytest.approx(-3.0e6, rel=1e-3)
    assert n[-1] == pytest.approx(AS_FYD, rel=1e-3)
    # Pure compression of the symmetric concrete: no moment about the centroid;
    # pure tension of the bars: A_s f_yd times their 200 mm below the centroid, a
    # negative m_x. Both branches meet at the two ends.
    top = max(abs(m).max(), abs(d.m_opposite).max())
    assert m[0] == pytest.approx(0.0, abs=1e-9 * top)
    assert m[-1] == pytest.approx(-AS_FYD * 200.0, rel=1e-3)
    assert (d.m_opposite[0], d.m_opposite[-1]) == pytest.approx((m[0], m[-1]), abs=1e-9 * top)
    # The direction's own branch compresses the top: sagging, negative m_x.
    assert d.capacity(0.0) == pytest.approx(M_SAGGING, rel=1e-3)


def hogging_at_zero_n():
    # The reference beam compressed at its soffit (hand stress block): the unconfined
    # bars, 50 mm up, stay in tension below yield, so alpha f_cd b x = A_s E_s eps_cu2
    # (50 - x) / x, and M = C (50 - beta x) about the bars' level taken to the centroid.
    alpha, beta, fcd, b, a_s = 17.0 / 21.0, 99.0 / 238.0, 20.0, 300.0, 3 * math.pi * 100.0
    k = a_s * 200000.0 * 0.0035
    qa, qb, qc = alpha * fcd * b, k, -50.0 * k
    x = (-qb + math.sqrt(qb * qb - 4.0 * qa * qc)) / (2.0 * qa)  # 38.87 mm
    c = alpha * fcd * b * x
    return c * (50.0 - beta * x)  # 6.39 kNm, positive m_x (hogging)


@pytest.mark.parametrize("kind", ["moment_interaction", "bounded_strain_interaction"])
def test_nm_diagram_keeps_the_hogging_branch(ref, kind):
    # Bars at the soffit only: the hogging capacity at N = 0 is a few kNm, not the
    # 170 kNm of the sagging branch folded over (the bars stay within eps_ud, so both
    # diagrams hold the same plane there).
    m_hog = hogging_at_zero_n()
    d = getattr(ref, kind)(0.0, 400)
    assert d.utilization(0.0, m_hog) == pytest.approx(1.0, rel=2e-3)
    assert d.delta_m(0.0, m_hog) == pytest.approx(0.0, abs=2e-3 * m_hog)
    assert d.utilization(0.0, 100e6) == pytest.approx(100e6 / m_hog, rel=2e-3)
    assert d.point_in_diagram(0.0, 0.99 * m_hog) and not d.point_in_diagram(0.0, 1.01 * m_hog)
    assert d.point_in_diagram(0.0, -160e6) and not d.point_in_diagram(0.0, 100e6)
    # Sagging: the moment's own sign reads the own branch (a ratio, not its negative).
    assert d.utilization(0.0, d.capacity(0.0) / 2) == pytest.approx(0.5)
    assert d.delta_m(0.0, d.capacity(0.0) / 2) == pytest.approx(d.capacity(0.0) / 2)


def t_beam():
    # Flange 1200 x 200 on a 300 x 700 web, six 25 mm bars 60 and 115 mm above the
    # soffit, four 12 mm bars 40 mm below the top, all confined; gross centroid at y = 590.
    outline = [(-150, 0), (150, 0), (150, 700), (600, 700), (600, 900), (-600, 900), (-600, 700), (-150, 700)]
    sec = varnok.ConcreteSection(outline, varnok.ConcreteMaterial.eurocode(30.0))
    steel = varnok.SteelMaterial.eurocode(500.0)
    for y in (60.0, 115.0):
        for x in (-100.0, 0.0, 100.0):
            sec.add_bar_dia(x, y, 25.0, steel, confined=True)
    for x in (-450.0, -150.0, 150.0, 450.0):
        sec.add_bar_dia(x, 860.0, 12.0, steel, confined=True)
    return sec


def test_nm_diagram_of_a_t_beam_follows_ultimate_bending():
    # At N = -9500 kN even the top-compressed planes hog about the gross centroid
    # (the flange holds the plastic centroid above it): the diagram's own branch is
    # the pivot solver's moment there, and no zero moment is admissible.
    sec, n = t_beam(), -9.5e6
    m_u = sec.ultimate_bending(0.0, n).m_x - n * 590.0  # about the gross centroid, +111.7 kNm
    assert m_u > 0.0
    d = sec.moment_interaction(0.0, 200)
    assert d.capacity(n) == pytest.approx(m_u, rel=1e-3)
    assert d.point_in_diagram(n, 1.01 * m_u) and not d.point_in_diagram(n, 0.99 * m_u)
    assert not d.point_in_diagram(n, 0.0) and d.utilization(n, 0.0) > 1.0
    assert d.utilization(n, 1.01 * m_u) < 1.0 < d.utilization(n, -1e6)


def test_capacity_interpolates_between_the_points_on_the_safe_side(ref):
    # Between its points a chord of the convex diagram: never larger than ultimate_bending,
    # most below it near the balanced point (the README's -255.56 against -258.54 kNm at
    # N = -1000 kN).
    d = ref.moment_interaction()
    gaps = [ref.ultimate_bending(0.0, n).m_x / d.capacity(n) - 1.0 for n in np.linspace(d.n[1], d.n[-2], 60)]
    assert min(gaps) > -1e-9 and 0.01 < max(gaps) < 0.03
    assert d.capacity(-1e6) == pytest.approx(-255.56e6, rel=2e-5)


def test_nm_sweep_near_the_tension_end(ref):
    # The first pivot-B depths reach the tension end: at 0.9 A_s f_yd the diagram is
    # the pivot solver's moment.
    d = ref.moment_interaction()
    n = 0.9 * AS_FYD
    assert d.capacity(n) == pytest.approx(ref.ultimate_bending(0.0, n).m_x, rel=1e-3)


def test_bounded_strain_sweep_reaches_the_compressed_end():
    # Two more 20 mm bars at y = +200: at 0.8 of the bars' tension load the capacity
    # comes from the far end of the sweep.
    sec = beam()
    steel = varnok.SteelMaterial.eurocode(500.0)
    for x in (-50.0, 50.0):
        sec.add_bar_dia(x, 200.0, 20.0, steel)
    n_t = 5 * math.pi * 100.0 * 500.0 / 1.15
    assert sec.bounded_strain_interaction(0.0, 200).capacity(0.8 * n_t) == pytest.approx(-59.841e6, rel=1e-4)


@pytest.mark.parametrize("kind", ["moment_interaction", "bounded_strain_interaction"])
def test_nm_diagram_does_not_move_with_the_section(ref, kind):
    far = beam(shift=(1500.0, -4000.0))
    a, b = getattr(ref, kind)(0.4), getattr(far, kind)(0.4)
    assert len(a.n) == len(b.n)
    assert b.n == pytest.approx(a.n, rel=1e-9, abs=1e-9 * 3.0e6)
    assert b.m == pytest.approx(a.m, rel=1e-9, abs=1e-9 * 3.0e8)


def test_plastic_diagram_keeps_hardening_steel_within_its_ultimate_strain():
    # k = 1.08, eps_uk = 5 %, eps_ud = 4.5 %: the bars' stress at eps_ud is
    # f_yd (1 + 0.08 (eps_ud - eps_yd) / (eps_uk - eps_yd)) = 465.93 MPa, the most
    # any plane may draw from them, at the uniform-tension end.
    steel = varnok.SteelMaterial.eurocode(500.0, hardening=True)
    f_yd, e_yd = 500.0 / 1.15, 500.0 / 1.15 / 200000.0
    top = f_yd * (1.0 + 0.08 * (0.045 - e_yd) / (0.05 - e_yd))
    d = beam(steel=steel).moment_interaction(0.0, 60)
    assert max(d.n) == pytest.approx(3 * math.pi * 100.0 * top, rel=1e-9)


def test_plastic_diagram_ends_with_a_prestressed_tendon():
    # The strand of the tendon test at 1000 MPa (prestrain 1000 / 195000): uniformly
    # shortened by eps_c2 it keeps 1000 - 390 MPa; stretched until it reaches eps_ud
    # it is on its f_pd plateau.
    sec = varnok.ConcreteSection(RECT, varnok.ConcreteMaterial.eurocode(30.0))
    sec.add_tendon(0.0, -200.0, 500.0, varnok.StrandMaterial.eurocode(1640.0, 1860.0))
    state = varnok.PrestressState(1)
    state.set(0, 1000.0, 1.0)
    d = sec.moment_interaction(prestress=state)
    # (Pivot-C planes that compress the tendon's side beyond eps_c2 reach a little
    # further in compression.)
    squash = -3.0e6 + 500.0 * (1000.0 - 390.0)
    assert d.n[0] < squash and d.capacity(squash) == pytest.approx(-500.0 * 610.0 * 200.0, rel=1e-9)
    assert d.n[-1] == pytest.approx(500.0 * 1640.0 / 1.15, rel=1e-9)
    assert d.m[-1] == pytest.approx(-500.0 * 1640.0 / 1.15 * 200.0, rel=1e-9)


def soffit_steel_only():
    # The 300 x 500 beam drawn from its corner, three confined 20 mm bars 50 mm above
    # the soffit and none at the top.
    sec = varnok.ConcreteSection([(0.0, 0.0), (300.0, 0.0), (300.0, 500.0), (0.0, 500.0)],
                                 varnok.ConcreteMaterial.eurocode(30.0))
    for x in (50.0, 150.0, 250.0):
        sec.add_bar_dia(x, 50.0, 20.0, varnok.SteelMaterial.eurocode(500.0), confined=True)
    return sec


def soffit_pivot_c(n):
    """The soffit-compressed pivot-C planes by hand (EN 1992-1-1 6.1(5)): -eps_c2 held
    3/7 h above the soffit, the planes rotating by k (1/mm) towards the soffit. Below that
    level the concrete is at f_cd; above it, over L = 4/7 h, the parabola reads
    f_cd (1 - (k t / eps_c2)^2) at t above it. The bars, 164.3 mm below the pivot, reach
    f_yd at k_y = (eps_yd - eps_c2) / 164.3 mm; past it they stay at f_yd while the
    concrete loses force, so N is most compressive at k_y: the domain's end. Returns
    (n_end, m_end) and the moments about the gross centroid (+ hogging) of the planes
    carrying `n` on either side of k_y: (low k, elastic bars; high k, yielded)."""
    b, h, fcd, ec2, e_s, a_s = 300.0, 500.0, 20.0, 0.002, 200000.0, 3 * math.pi * 100.0
    fyd = 500.0 / 1.15
    z_c = 3.0 / 7.0 * h
    length, arm = h - z_c, z_c - 50.0
    a = b * fcd * length**3 / (3.0 * ec2**2)  # concrete force lost, per k^2
    m_c = b * fcd / ec2**2 * (length**4 / 4.0 + (z_c - h / 2.0) * length**3 / 3.0)  # its moment, per k^2

    def state(k):
        sigma = min(e_s * (ec2 + k * arm), fyd)
        return -(b * h * fcd - a * k * k + a_s * sigma), a_s * sigma * 200.0 + m_c * k * k

    q = a_s * e_s * arm
    k_low = (q - math.sqrt(q * q - 4.0 * a * (-n - b * h * fcd - a_s * e_s * ec2))) / (2.0 * a)
    k_high = math.sqrt((b * h * fcd + a_s * fyd + n) / a)
    return state((500.0 / 1.15 / e_s - ec2) / arm), state(k_low)[1], state(k_high)[1]


def test_nm_branches_reach_the_compression_end_with_steel_on_one_side():
    # The uniform -eps_c2 carries N0 = -(b h f_cd + A_s E_s eps_c2) = -3 376 991 N with
    # A_s 400 MPa 200 mm below the centroid: +75.40 kNm, the hogging branch's low plane.
    # Compressing the soffit further brings the bars to yield and reaches further:
    # the domain ends at -3 396 704 N. Both branches (and ultimate bending for theta
    # and theta + pi) meet there; the uniform point does not end both.
    sec = soffit_steel_only()
    n0 = -(300.0 * 500.0 * 20.0 + 3 * math.pi * 100.0 * 400.0)
    (n_end, m_end), m_low, m_high = soffit_pivot_c(n0)
    assert n_end == pytest.approx(-3396704.3, abs=0.1) and m_low == pytest.approx(75.40e6, rel=1e-4)
    assert m_high == pytest.approx(87.81e6, rel=1e-4)
    d = sec.moment_interaction(0.0, 200)
    assert d.n[0] == pytest.approx(n_end, rel=1e-9)
    assert (d.m[0], d.m_opposite[0]) == pytest.approx((m_end, m_end), rel=1e-7)  # 84.29 kNm
    assert np.interp(n0, d.n, d.m_opposite) == pytest.approx(m_high, rel=1e-4)  # was 75.40 kNm
    assert np.interp(n0, d.n, d.m) == pytest.approx(m_low, rel=1e-6)
    # Ultimate bending accepts every N up to the end, both directions on their branch
    # (moments about the drawing origin, centroid at y = 250).
    for n in (-3.38e6, -3.39e6, 0.999999 * n_end):
        _, low, high = soffit_pivot_c(n)
        soffit, top = sec.ultimate_bending(math.pi, n), sec.ultimate_bending(0.0, n)
        assert soffit.pivot == top.pivot == "C"
        assert soffit.m_x - 250.0 * n == pytest.approx(high, rel=1e-7)  # 87.27 kNm at -3.38 MN
        assert top.m_x - 250.0 * n == pytest.approx(low, rel=1e-7)
    for theta in (0.0, math.pi):
        with pytest.raises(varnok.VarnokError, match="outside the section capacity"):
            sec.ultimate_bending(theta, 1.000001 * n_end)
    # theta = 0 reaches there with a plane compressing the soffit, which its moment-
    # curvature sweep cannot reach; theta = pi ends at the high plane.
    n = -3.385e6
    with pytest.raises(varnok.VarnokError, match="outside the section capacity"):
        sec.moment_curvature(0.0, n)
    assert sec.moment_curvature(math.pi, n).moment_ult == pytest.approx(soffit_pivot_c(n)[2], rel=1e-7)
    # Between the uniform strain and the end the capacity is a thin crescent (hogging
    # between the low and the high plane) around no admissible centre: the biaxial
    # diagram stays empty rather than measure ratios from outside it (from the uniform
    # strain's 77.0 kNm, 77.2 kNm read 0.54 although below the low plane's 77.37).
    assert len(sec.biaxial(n).m_x) == 0 and len(sec.biaxial(n0 / 1.00001).m_x) == 48


@pytest.mark.parametrize("dia, theta", [(12.0, 0.0), (8.0, 0.0), (12.0, -2e-9)])
def test_nm_compression_end_where_the_force_lies_level(dia, theta):
    # Thinner soffit bars stay elastic to the end: along the soffit-compressed pivot-C
    # planes N(k) = -(b h f_cd + A_s E_s (eps_c2 + k arm) - a k^2) is least, level, at
    # k* = A_s E_s arm / 2a. The force there fixes k only to its square root; the
    # moment, which moves with k, is checked to 1e-9.
    sec = varnok.ConcreteSection([(0.0, 0.0), (300.0, 0.0), (300.0, 500.0), (0.0, 500.0)],
                                 varnok.ConcreteMaterial.eurocode(30.0))
    for x in (50.0, 150.0, 250.0):
        sec.add_bar_dia(x, 50.0, dia, varnok.SteelMaterial.eurocode(500.0), confined=True)
    b, h, fcd, ec2, e_s, a_s = 300.0, 500.0, 20.0, 0.002, 200000.0, 3 * math.pi * dia**2 / 4.0
    z_c = 3.0 / 7.0 * h
    length, arm = h - z_c, z_c - 50.0
    a = b * fcd * length**3 / (3.0 * ec2**2)
    m_c = b * fcd / ec2**2 * (length**4 / 4.0 + (z_c - h / 2.0) * length**3 / 3.0)
    k = a_s * e_s * arm / (2.0 * a)
    sigma = e_s * (ec2 + k * arm)
    assert sigma < 500.0 / 1.15 and k * length < ec2
    n_end = -(b * h * fcd + a_s * sigma - a * k * k)
    m_end = a_s * sigma * 200.0 + m_c * k * k
    d = sec.moment_interaction(theta, 12)
    assert d.n[0] == pytest.approx(n_end, rel=1e-12)
    assert (d.m[0], d.m_opposite[0]) == pytest.approx((m_end, m_end), rel=1e-9)


def test_nm_moment_sign_across_the_section():
    # theta = pi/2 compresses the side of least x; bars only on the other side,
    # x = +100, three 20 mm. The signed moment is cos(theta) m_x - sin(theta) m_y = -m_y.
    # At N = 0 by the stress block, the compressed width 500: x = A_s f_yd /
    # (alpha f_cd 500) = 50.62 mm, m_y = A_s f_yd (100 + 150 - beta x) = 93.81 kNm.
    sec = varnok.ConcreteSection(RECT, varnok.ConcreteMaterial.eurocode(30.0))
    for y in (-150.0, 0.0, 150.0):
        sec.add_bar_dia(100.0, y, 20.0, varnok.SteelMaterial.eurocode(500.0))
    x = AS_FYD / (17.0 / 21.0 * 20.0 * 500.0)
    m_y = AS_FYD * (250.0 - 99.0 / 238.0 * x)
    theta = math.pi / 2
    d = sec.moment_interaction(theta, 400)
    assert d.capacity(0.0) == pytest.approx(-m_y, rel=1e-4)
    for n in (-2.0e6, -5e5, 0.0, 2e5):
        own, other = sec.ultimate_bending(theta, n), sec.ultimate_bending(theta + math.pi, n)
        assert np.interp(n, d.n, d.m) == pytest.approx(-own.m_y, rel=1e-3)
        assert np.interp(n, d.n, d.m_opposite) == pytest.approx(-other.m_y, rel=1e-3)
        assert abs(own.m_x) < 1e-6 * abs(own.m_y)


# Outlines on a unit box, scaled by (b, h), with the rectangles they are made of (x0,
# y0, x1, y1) for placing bars inside.
NM_SHAPES = {
    "rect": ([(0, 0), (1, 0), (1, 1), (0, 1)], [(0, 0, 1, 1)]),
    "tee": ([(0, 0), (1 / 3, 0), (1 / 3, 0.8), (1, 0.8), (1, 1), (-1 / 3, 1), (-1 / 3, 0.8), (0, 0.8)],
            [(0, 0, 1 / 3, 0.8), (-1 / 3, 0.8, 1, 1)]),
    "ell": ([(0, 0), (1, 0), (1, 0.25), (0.35, 0.25), (0.35, 1), (0, 1)], [(0, 0, 1, 0.25), (0, 0.25, 0.35, 1)]),
}
NM_BARS = st.lists(st.tuples(st.integers(0, 1), st.floats(0.05, 0.95), st.floats(0.05, 0.95),
                             st.sampled_from([10.0, 16.0, 25.0, 32.0]), st.booleans()), min_size=1, max_size=6)


def assert_diagram_meets_ultimate_bending(sec, theta, picks):
    """Each picked axial force of the N-M diagram is a plane of one branch (exact there)
    and read off the other's polyline (within a few per mille of the largest moment)."""
    _, cx, cy, *_ = sec.gross_properties()
    c, s = math.cos(theta), math.sin(theta)
    d = sec.moment_interaction(theta, 200)
    top = max(abs(d.m).max(), abs(d.m_opposite).max())
    last = len(d.n) - 1
    for i in sorted({max(1, min(last - 1, round(f * last))) for f in picks}):
        n = d.n[i]
        errors = []
        for m, direction in ((d.m[i], theta), (d.m_opposite[i], theta + math.pi)):
            u = sec.ultimate_bending(direction, n)
            errors.append(abs(m - (c * (u.m_x - n * cy) - s * (u.m_y - n * cx))) / top)
        assert min(errors) < 1e-7 and max(errors) < 1e-2, (n, errors)


@settings(max_examples=60, deadline=None)
@given(shape=st.sampled_from(sorted(NM_SHAPES)), b=st.floats(200.0, 800.0), h=st.floats(200.0, 1000.0),
       fck=st.sampled_from([20.0, 30.0, 50.0, 70.0]), bars=NM_BARS, theta=st.floats(-math.pi, math.pi))
def test_nm_diagram_agrees_with_ultimate_bending(shape, b, h, fck, bars, theta):
    # Bars without an ultimate strain of their own: the plastic diagram's branches are
    # ultimate bending's planes for theta and theta + pi, signed c m_x - s m_y about the
    # gross centroid, from the compression end to the tension end. Each axial force of
    # the diagram is a plane of one branch (exact there) and read off the other's
    # polyline (within a few per mille of the largest moment).
    outline, rects = NM_SHAPES[shape]
    sec = varnok.ConcreteSection([(x * b, y * h) for x, y in outline], varnok.ConcreteMaterial.eurocode(fck))
    for k, u, v, dia, confined in bars:
        x0, y0, x1, y1 = rects[k % len(rects)]
        sec.add_bar_dia((x0 + u * (x1 - x0)) * b, (y0 + v * (y1 - y0)) * h, dia,
                        varnok.SteelMaterial.eurocode(500.0), confined=confined)
    assert_diagram_meets_ultimate_bending(sec, theta, (0.002, 0.05, 0.2, 0.4, 0.5, 0.6, 0.8, 0.95, 0.998))


def test_nm_point_count_has_a_floor_of_eight():
    plain = varnok.ConcreteSection(RECT, varnok.ConcreteMaterial.eurocode(30.0))
    # No bars: no tension end, only the 8 pivot-B points, 2 shallower ones, 2 pivot-C
    # points and the compression end (both branches alike on the symmetric rectangle).
    assert len(plain.moment_interaction(0.0, 8).n) == 13
    # Fewer than the documented 8 are refused, not silently raised to 8.
    with pytest.raises(varnok.VarnokError, match="^n_points must be at least 8, got 0$"):
        plain.moment_interaction(0.0, 0)


def test_nm_queries_outside_the_axial_range(ref):
    d = ref.moment_interaction()
    lo, hi = d.n[0], d.n[-1]
    assert d.capacity(lo) == pytest.approx(d.m[0]) and d.capacity(hi) == pytest.approx(d.m[-1])
    for n in (lo * 1.01, hi * 1.01):
        assert d.capacity(n) == 0.0
        assert d.utilization(n, 0.0) == math.inf
        assert d.utilization(n, 1e6) == math.inf
        assert d.delta_m(n, 0.0) == math.inf
        assert not d.point_in_diagram(n, 0.0)
    assert not d.point_in_diagram(math.nan, 0.0)
    # NaN is no axial force: not capacity 0.0 and a utilization of NaN or inf.
    for query in (d.capacity, lambda n: d.utilization(n, 0.0), lambda n: d.delta_m(n, 0.0)):
        with pytest.raises(varnok.VarnokError, match="^n must be finite, got NaN$"):
            query(math.nan)
    assert d.utilization(0.0, 0.0) == 0.0
    assert d.utilization(0.0, d.capacity(0.0) / 2) == pytest.approx(0.5)
    assert d.point_in_diagram(0.0, d.capacity(0.0) * (1 + 1e-10))
    assert not d.point_in_diagram(0.0, d.capacity(0.0) * 1.001)
    assert d.capacity(0.0) < 0.0


# ---- Biaxial diagram ---------------------------------------------------------------


def test_biaxial_vertex_on_the_zero_ray(ref):
    d = ref.biaxial(0.0)
    assert len(d.m_x) == 48 and d.n == 0.0
    # Ray k = 24 is theta = 0: the uniaxial capacity of the hand calculation.
    assert d.m_x[24] == pytest.approx(M_SAGGING, rel=1e-6)
    m = M_SAGGING
    assert d.utilization(m, 0.0) == pytest.approx(1.0, rel=1e-6)
    assert d.utilization(m / 2, 0.0) == pytest.approx(0.5, rel=1e-6)
    assert d.delta_m(m / 2, 0.0) == pytest.approx(m / 2, rel=1e-6)
    assert d.point_in_diagram(m / 2, 0.0) and not d.point_in_diagram(1.01 * m, 0.0)
    assert d.utilization(0.0, 0.0) == 0.0


def test_biaxial_beyond_the_axial_capacity_is_empty(ref):
    d = ref.biaxial(-3.1e6)
    assert len(d.m_x) == 0
    assert d.utilization(0.0, 0.0) == math.inf
    assert d.utilization(1e6, 0.0) == math.inf
    assert d.delta_m(0.0, 0.0) == math.inf
    assert d.utilization_fixed(1e6, 0.0, "mx") == math.inf
    assert not d.point_in_diagram(0.0, 0.0)


def test_biaxial_direction_without_capacity_is_kept_at_the_origin():
    # Bars on the bottom face: compressing that face (theta = -pi, ray 0) leaves them
    # at zero depth, unconfined, so no plane carries N = 0 in that direction.
    sec = beam(bar_y=-250.0)
    with pytest.raises(varnok.VarnokError):
        sec.ultimate_bending(math.pi, 0.0)
    d = sec.biaxial(0.0)
    assert len(d.m_x) == 48
    assert (d.m_x[0], d.m_y[0]) == (0.0, 0.0)
    # Hogging (positive m_x) needs that direction: no capacity along it.
    assert d.utilization(1e6, 0.0) == math.inf
    top = sec.ultimate_bending(0.0, 0.0)
    assert d.utilization(top.m_x, top.m_y) == pytest.approx(1.0, rel=1e-9)


def test_biaxial_held_component_queries(ref):
    d = ref.biaxial(-5e5)
    m = ref.ultimate_bending(0.0, -5e5).m_x
    # Holding m_y at 0, the m_x range reaches the uniaxial capacity.
    assert d.utilization_fixed(m / 2, 0.0, "MY") == pytest.approx(0.5, rel=1e-6)
    assert d.utilization_fixed(2 * m, 0.0, "m_y") == pytest.approx(2.0, rel=1e-6)
    assert d.delta_m_fixed(m / 2, 0.0, "my") == pytest.approx(m / 2, rel=1e-6)
    assert d.utilization_fixed(m / 2, 0.0, "n") == d.utilization(m / 2, 0.0)
    with pytest.raises(varnok.VarnokError) as info:
        d.utilization_fixed(0.0, 0.0, "z")
    assert info.value.args == ("unknown fixed component 'z' (expected 'n', 'mx', or 'my')",)


@pytest.mark.parametrize("outline", [[(0.0, 0.0), (100.0, 100.0), (200.0, 200.0)],
                                     [(0.0, 0.0), (100.0, 100.0), (100.0, 0.0), (0.0, 100.0)]],
                         ids=["flat", "bow-tie"])
@pytest.mark.parametrize("call", [lambda s: s.moment_interaction(), lambda s: s.bounded_strain_interaction(),
                                  lambda s: s.moment_curvature()],
                         ids=["plastic", "bounded", "curvature"])
def test_analyses_about_the_centroid_refuse_a_zero_area_outline(outline, call):
    # These take their moments about the gross centroid, which a zero-area outline lacks:
    # the diagrams would be empty and the curve all NaN, both as if computed. The
    # section itself refuses such an outline, before any analysis.
    with pytest.raises(varnok.VarnokError, match="outer (encloses no area|crosses itself)"):
        sec = varnok.ConcreteSection(outline, varnok.ConcreteMaterial.eurocode(30.0))
        sec.add_bar_dia(50.0, 20.0, 20.0, varnok.SteelMaterial.eurocode(500.0))
        call(sec)


# A 300 x 500 section of two concretes: C90/105 over its top 100 mm, C30/37 below.
# EN 1992-1-1 table 3.1: C30 n = 2, eps_c2 = 2.0, eps_cu2 = 3.5 per mille; C90 n = 1.4,
# eps_c2 = eps_cu2 = 2.6 per mille (the formula 2.0 + 0.085 (90 - 50)^0.53 would pass the
# crushing strain by a hair); f_cd = f_ck / 1.5.
C30_LAW = (20.0, 2.0, 2.0e-3, 3.5e-3)
C90_LAW = (60.0, 1.4, 2.6e-3, 2.6e-3)
TWO_BARS = [((50.0, 50.0), (150.0, 50.0), (250.0, 50.0), 32.0), ((50.0, 450.0), (250.0, 450.0), 12.0)]


def two_concretes(base_is_c30):
    c30, c90 = varnok.ConcreteMaterial.eurocode(30.0), varnok.ConcreteMaterial.eurocode(90.0)
    box = [(0.0, 0.0), (300.0, 0.0), (300.0, 500.0), (0.0, 500.0)]
    if base_is_c30:
        sec = varnok.ConcreteSection(box, c30)
        sec.add_region([(0.0, 400.0), (300.0, 400.0), (300.0, 500.0), (0.0, 500.0)], c90)
    else:
        sec = varnok.ConcreteSection(box, c90)
        sec.add_region([(0.0, 0.0), (300.0, 0.0), (300.0, 400.0), (0.0, 400.0)], c30)
    for *points, dia in TWO_BARS:
        sec.add_bar_array_dia(list(points), dia, varnok.SteelMaterial.eurocode(500.0))
    return sec


def two_concretes_forces(strain, step=1e-3):
    """(N, integral of sigma y) of the plane `strain`(y) on the section of two concretes:
    parabola-rectangle strips (midpoints, `step` deep) and elastic-plastic bars,
    unconfined so carrying no compression."""
    y = np.arange(0.0, 500.0, step) + 0.5 * step
    f_cd, expo, eps_c2, _ = np.where(y[:, None] >= 400.0, np.array(C90_LAW), np.array(C30_LAW)).T
    sigma = -f_cd * (1.0 - (1.0 - np.clip(-strain(y) / eps_c2, 0.0, 1.0)) ** expo)
    bars = [(py, math.pi * dia ** 2 / 4.0 * min(max(200000.0 * strain(py), 0.0), 500.0 / 1.15))
            for *points, dia in TWO_BARS for _, py in points]
    return (300.0 * step * sigma.sum() + sum(f for _, f in bars),
            300.0 * step * (sigma * y).sum() + sum(f * py for py, f in bars))


def two_concretes_by_hand(n, face_strain, top_compressed):
    """(x, N, integral of sigma y) of the plane whose compressed face is at face_strain,
    its neutral axis x deep, carrying n (x by bisection)."""
    def totals(x):
        return two_concretes_forces(
            lambda y: face_strain * (x - ((500.0 - y) if top_compressed else y)) / x)

    lo, hi = 100.0, 500.0
    for _ in range(50):
        mid = 0.5 * (lo + hi)
        lo, hi = (mid, hi) if totals(mid)[0] > n else (lo, mid)
    x = 0.5 * (lo + hi)
    return (x, *totals(x))


@pytest.mark.parametrize("theta, face_strain, top_compressed", [(0.0, -2.6e-3, True), (math.pi, -3.5e-3, False)],
                         ids=["c90_side_compressed", "c30_side_compressed"])
def test_each_concrete_is_held_to_its_own_ultimate_strain(theta, face_strain, top_compressed):
    # Whichever concrete is drawn as the section, the plane stops where the first
    # concrete reaches its own eps_cu2: the C90 face at 2.6 per mille (C30's 3.5 would
    # crush it), or with the C30 side compressed that face at 3.5 per mille.
    n = -1.5e6
    x, n_hand, m_hand = two_concretes_by_hand(n, face_strain, top_compressed)
    assert n_hand == pytest.approx(n, rel=1e-9)
    for base_is_c30 in (True, False):
        r = two_concretes(base_is_c30).ultimate_bending(theta, n)
        assert r.pivot == "B"
        # The engine integrates the C90 law's power 1.4 to about 1e-6.
        assert r.d_n == pytest.approx(x, rel=2e-6)
        assert r.m_x == pytest.approx(m_hand, rel=2e-6)


def test_pivot_c_of_two_concretes_stops_at_the_lesser_eps_c2():
    # Pivot C ends at the uniform shortening of C30's 2.0 per mille (C90's eps_c2, 2.6,
    # would crush the C30), turning from pivot B's x = h -- the C90 face at 2.6 per
    # mille -- about the level where the two planes cross. Past the uniform strain the
    # C90 topping, short of its peak, still gains: the compression end lies on the
    # family, found here by golden section.
    kappa = 2.6e-3 / 500.0
    level = 2.0e-3 / kappa

    def force(t):
        return two_concretes_forces(lambda y: -2.0e-3 - t * kappa * (y - level), step=1e-2)[0]

    lo, hi = 0.0, 1.0
    g = (math.sqrt(5.0) - 1.0) / 2.0
    for _ in range(60):
        a, b = hi - g * (hi - lo), lo + g * (hi - lo)
        lo, hi = (lo, b) if force(a) < force(b) else (a, hi)
    end = force(0.5 * (lo + hi))
    assert end < force(0.0)
    for base_is_c30 in (True, False):
        sec = two_concretes(base_is_c30)
        assert sec.moment_interaction(0.0, 64).n[0] == pytest.approx(end, rel=1e-8)
        assert sec.ultimate_bending(0.0, end).n == pytest.approx(end, rel=1e-9)
        with pytest.raises(varnok.VarnokError):
            sec.ultimate_bending(0.0, 1.001 * end)


@pytest.mark.parametrize("theta", [0.0, math.pi], ids=["c90_side_compressed", "c30_side_compressed"])
@pytest.mark.parametrize("base_is_c30", [True, False], ids=["c30_drawn", "c90_drawn"])
def test_stress_limits_of_two_concretes_follow_ultimate_bending(theta, base_is_c30):
    # The nonlinear stresses name the ultimate limits as ultimate bending draws them:
    # none just inside its moment, the first concrete's own eps_cu2 just past it.
    sec = two_concretes(base_is_c30)
    n = -1.5e6
    r = sec.ultimate_bending(theta, n)
    about = n * 250.0  # the moment of n at mid-depth, inside the diagram
    for factor, exceeded in ((0.999, []), (1.001, ["concrete (eps_cu2)"])):
        assert sec.nonlinear_stress(n, about + factor * (r.m_x - about), r.m_y).exceeded == exceeded


@pytest.mark.parametrize("theta", [0.0, 0.7, math.pi, 4.0])
@pytest.mark.parametrize("base_is_c30", [True, False], ids=["c30_drawn", "c90_drawn"])
def test_nm_diagram_of_two_concretes_follows_ultimate_bending(theta, base_is_c30):
    # Both drawings share the diagram's planes with ultimate bending, as one concrete does
    # (test_nm_diagram_agrees_with_ultimate_bending).
    sec = two_concretes(base_is_c30)
    assert_diagram_meets_ultimate_bending(sec, theta, (0.002, 0.05, 0.2, 0.5, 0.8, 0.95, 0.998))


def justify_near_ultimate(sec, theta):
    # Just inside and just past the ultimate moment at N = -1.5 MN, about the centroid.
    n = -1.5e6
    r = sec.ultimate_bending(theta, n)
    _, cx, cy, *_ = sec.gross_properties()
    out = []
    for factor in (0.999, 1.001):
        actions = varnok.Sollicitation("deck", frame="brut")
        actions.add_action("G", n=n, m_x=factor * (r.m_x - n * cy), m_y=factor * (r.m_y - n * cx),
                           limit_state="elu", pre_weighted=True)
        (v,) = sec.justify(actions).verdicts
        out.append((v.exceeded, v.justified))
    return out, None


# The force and moment scales of the section of two concretes.
N_TWO, M_TWO = 4.0e6, 4.0e6 * 500.0


def squash_of_two_concretes():
    """The compression end: both concretes at the lesser eps_c2, 2 per mille."""
    return two_concretes_forces(lambda y: np.full_like(y, -2.0e-3))[0]


def pivot3_share(sec, theta):
    v = sec.pivot3(theta, -1.5e6)
    return v.eps_limit / 2.0e-3, [v.eps_centroid / 2.0e-3, v.ok]


def shear_refused_past_squash(sec, theta):
    # Only the axial force counts here, whichever face is compressed.
    squash = -squash_of_two_concretes()
    refused = []
    for factor in (0.9999, 1.0001):
        try:
            sec.shear(1.0e4, n_ed=-factor * squash)
            refused.append(False)
        except varnok.VarnokError:
            refused.append(True)
    return refused, None


def bounded_diagram(sec, theta):
    d = sec.bounded_strain_interaction(theta, 40)
    return min(d.n) / N_TWO, [list(d.n / N_TWO), list(d.m / M_TWO), list(d.m_opposite / M_TWO)]


def alike(a, b, tol=1e-5):
    """Equal lists, texts and flags; numbers within tol (the analyses give them as shares
    of their own scale, the part pinned by hand first). The two drawings integrate a
    curved plane alike to about 1e-6 of the force scale."""
    if isinstance(a, (list, tuple)):
        return isinstance(b, (list, tuple)) and len(a) == len(b) and all(alike(x, y, tol) for x, y in zip(a, b))
    if isinstance(a, float):
        return abs(a - b) <= tol
    return a == b


# Each analysis of the section of two concretes, and what it gives at theta: the same
# whichever concrete is drawn as the section. The ultimate moment ends where the first
# concrete reaches its own eps_cu2.
TWO_CONCRETE_ANALYSES = {
    "justify": (justify_near_ultimate, lambda theta: [([], True), (["concrete (eps_cu2)"], False)]),
    "bounded_strain_interaction": (bounded_diagram, lambda theta: squash_of_two_concretes() / N_TWO),
    "pivot3": (pivot3_share, lambda theta: 1.0),
    "shear": (shear_refused_past_squash, lambda theta: [False, True]),
}


@pytest.mark.parametrize("theta", [0.0, math.pi], ids=["c90_side_compressed", "c30_side_compressed"])
@pytest.mark.parametrize("analysis", list(TWO_CONCRETE_ANALYSES))
def test_analyses_of_two_concretes_do_not_follow_the_drawn_concrete(analysis, theta):
    run, expected = TWO_CONCRETE_ANALYSES[analysis]
    drawn_c30, drawn_c90 = (run(two_concretes(base), theta) for base in (True, False))
    assert alike(drawn_c30, drawn_c90), (drawn_c30, drawn_c90)
    assert alike(drawn_c30[0], expected(theta), 1e-6), drawn_c30[0]
