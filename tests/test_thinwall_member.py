"""Thin-walled sections: member warping torsion, torsion shear, wall graphs from a contour."""
import math

import numpy as np
import pytest

from varnok import Material, ThinWallSection, VarnokError, WarpingField

STEEL = Material("S355", 210000.0, 0.3, 355.0, 7.85e-6)
G = 210000.0 / 2.6
L = 2000.0
T = 1e6


def i_section():
    return ThinWallSection([(-80, 100), (0, 100), (80, 100), (-80, -100), (0, -100), (80, -100)],
                           [(0, 1, 10, 10), (1, 2, 10, 10), (3, 4, 10, 10), (4, 5, 10, 10), (1, 4, 6, 6)])


def box(b=100.0, h=50.0, t=2.0):
    return ThinWallSection([(0, 0), (b, 0), (b, h), (0, h)],
                           [(0, 1, t, t), (1, 2, t, t), (2, 3, t, t), (3, 0, t, t)])


@pytest.fixture(scope="module")
def open_constants():
    r = i_section().analyze()
    gk = G * r.k
    return gk, math.sqrt(gk / (210000.0 * r.i_omega))


# ---- member solve against closed forms (Vlasov) -------------------------------------------

def test_cantilever_under_end_torque(open_constants):
    gk, lam = open_constants
    f = i_section().warping(STEEL, L, T)
    assert isinstance(f, WarpingField) and f.k == 1.0 and f.a == pytest.approx(lam, rel=1e-14)
    assert f.theta[0] == 0 and abs(f.theta_prime[0]) < 1e-18 and abs(f.chi_prime[0]) < 1e-18
    assert f.theta[-1] == pytest.approx(T / gk * (L - math.tanh(lam * L) / lam), rel=1e-12)
    assert f.theta_prime[-1] == pytest.approx(T / gk * (1 - 1 / math.cosh(lam * L)), rel=1e-12)
    # the clamp takes the bimoment T tanh(lambda L) / lambda; the free end none
    assert abs(f.bimoment[0]) == pytest.approx(T * math.tanh(lam * L) / lam, rel=1e-12)
    assert abs(f.bimoment[-1]) < 1e-6 * abs(f.bimoment[0])
    # primary plus warping torque carry T everywhere
    np.testing.assert_allclose(gk * f.theta_prime + f.t3, T, rtol=1e-10)
    np.testing.assert_allclose(f.chi_prime, f.theta_prime, rtol=1e-12, atol=1e-18)


@pytest.mark.parametrize("torque, m_z", [(T, 0.0), (0.0, 100.0), (T, -300.0)])
def test_mirrored_member_gives_mirrored_fields(torque, m_z):
    # A free left end twists with the torque as a free right end does: the member mirrored.
    sec = i_section()
    right = sec.warping(STEEL, L, torque, left="clamped", right="free", m_z=m_z)
    left = sec.warping(STEEL, L, torque, left="free", right="clamped", m_z=m_z)
    np.testing.assert_allclose(left.theta, right.theta[::-1], rtol=1e-10, atol=1e-15)
    np.testing.assert_allclose(left.bimoment, right.bimoment[::-1], rtol=1e-10, atol=1e-3)
    np.testing.assert_allclose(left.theta_prime, -right.theta_prime[::-1], rtol=1e-10, atol=1e-18)
    np.testing.assert_allclose(left.t3, -right.t3[::-1], rtol=1e-10, atol=1e-6)
    assert np.sign(left.theta[0]) == np.sign(right.theta[-1]) == np.sign(torque + m_z * L / 2)


def test_free_left_end_under_end_torque_closed_form(open_constants):
    gk, lam = open_constants
    f = i_section().warping(STEEL, L, T, left="free", right="clamped")
    assert f.theta[0] == pytest.approx(T / gk * (L - math.tanh(lam * L) / lam), rel=1e-12)
    assert f.theta[0] > 0


def test_forked_member_under_uniform_torque(open_constants):
    gk, lam = open_constants
    m = 100.0
    f = i_section().warping(STEEL, L, 0.0, left="forked", right="pinned", m_z=m)
    mid = m / (gk * lam**2) * (lam**2 * L**2 / 8 - 1 + 1 / math.cosh(lam * L / 2))
    assert f.theta[10] == pytest.approx(mid, rel=1e-12)
    assert abs(f.theta[0]) < 1e-15 and abs(f.theta[-1]) < 1e-15
    # forked ends with no load at all stay still
    g = i_section().warping(STEEL, L, 0.0, left="forked", right="forked")
    for name in ["theta", "theta_prime", "chi_prime", "bimoment", "t3"]:
        assert np.abs(getattr(g, name)).max() == 0.0, name


# A member short against its decay length 1/lambda twists as a beam bends: E I_w theta'''' = m_z,
# an end torque acting as an end shear (relative error of order (lambda L)^2 / 10); the
# bimoment E I_w theta'' at the station given is the beam's moment.
@pytest.mark.parametrize("lam_l", [1e-4, 1e-5])
@pytest.mark.parametrize("left, right, torque, m_z, beam, station, moment", [
    ("clamped", "free", T, 0.0, lambda x, l, t, m: t * (l * x**2 / 2 - x**3 / 6), 0, lambda l, t, m: t * l),
    ("clamped", "free", 0.0, 100.0, lambda x, l, t, m: m * (x**4 - 4 * l * x**3 + 6 * l**2 * x**2) / 24,
     0, lambda l, t, m: m * l**2 / 2),
    ("free", "clamped", 0.0, 100.0, lambda x, l, t, m: m * ((l - x)**4 - 4 * l * (l - x)**3
                                                           + 6 * l**2 * (l - x)**2) / 24,
     20, lambda l, t, m: m * l**2 / 2),
    ("clamped", "clamped", 0.0, 100.0, lambda x, l, t, m: m * x**2 * (l - x)**2 / 24,
     0, lambda l, t, m: m * l**2 / 12),
    ("clamped", "forked", 0.0, 100.0, lambda x, l, t, m: m * x**2 * (3 * l**2 - 5 * l * x + 2 * x**2) / 48,
     0, lambda l, t, m: m * l**2 / 8),
    ("forked", "forked", 0.0, -100.0, lambda x, l, t, m: m * x * (l**3 - 2 * l * x**2 + x**3) / 24,
     10, lambda l, t, m: -m * l**2 / 8),
])
def test_short_member_twists_as_a_beam_bends(open_constants, lam_l, left, right, torque, m_z, beam, station,
                                             moment):
    gk, lam = open_constants
    ei_w = gk / lam**2
    length = lam_l / lam
    f = i_section().warping(STEEL, length, torque, left=left, right=right, m_z=m_z)
    want = beam(np.asarray(f.x), length, torque, m_z) / ei_w
    np.testing.assert_allclose(f.theta, want, rtol=0, atol=1e-7 * np.abs(want).max())
    h = 1e-20 * length  # the slope by a complex step, exact to rounding
    slope = beam(np.asarray(f.x) + 1j * h, length, torque, m_z).imag / h
    np.testing.assert_allclose(f.theta_prime, slope / ei_w, rtol=0, atol=1e-7 * np.abs(slope / ei_w).max())
    assert f.bimoment[station] == pytest.approx(moment(length, torque, m_z), rel=1e-7)


# The cantilever of one cell (Benscoter, k = (Ic - K1) / (Ic + K0)) under an end torque, written without
# cancellation: theta = T/GK [x - 2 k cosh(lambda (L - x/2)) sinh(lambda x/2) / (lambda cosh lambda L)]
# and chi' = T/GK 2 sinh(lambda (L - x/2)) sinh(lambda x/2) / cosh lambda L.
@pytest.mark.parametrize("lam_l", [1e-5, 1e-3, 0.9, 1.1, 8.0])
def test_short_and_long_box_cantilevers_against_the_closed_form(lam_l):
    sec = box(200.0, 100.0, 4.0)
    r = sec.analyze()
    gk, k = G * r.k, (r.ic - r.k1) / (r.ic + r.k0)
    lam = math.sqrt(gk * k / (210000.0 * r.i_omega))
    length = lam_l / lam
    f = sec.warping(STEEL, length, T)
    x = np.asarray(f.x)
    pair = np.sinh(lam * x / 2) / math.cosh(lam_l)
    theta = T / gk * (x - 2 * k * np.cosh(lam * (length - x / 2)) * pair / lam)
    chi = T / gk * 2 * np.sinh(lam * (length - x / 2)) * pair
    assert f.k == pytest.approx(k, rel=1e-12) and f.a == pytest.approx(lam, rel=1e-12)
    np.testing.assert_allclose(f.theta, theta, rtol=0, atol=1e-10 * np.abs(theta).max())
    np.testing.assert_allclose(f.chi_prime, chi, rtol=0, atol=1e-10 * np.abs(chi).max())


# An end torque with no free end to take it is refused, not dropped to theta, B and T3 all 0.
@pytest.mark.parametrize("left, right", [("clamped", "clamped"), ("clamped", "forked"), ("forked", "clamped"),
                                         ("pinned", "forked")])
@pytest.mark.parametrize("method, extra", [("warping", ()), ("secondary_shear", (0,)), ("total_torsion_shear", (0,))])
def test_an_end_torque_needs_a_free_end(left, right, method, extra):
    sec = i_section()
    names = {"clamped": "Clamped", "forked": "Forked", "pinned": "Forked"}
    with pytest.raises(VarnokError) as info:
        getattr(sec, method)(STEEL, L, -T, *extra, left=left, right=right)
    assert info.value.args == (
        f"unsupported operation: torque must be 0 when no end is free ({names[left]} + {names[right]}): the "
        f"supports would take it and the member not twist; give m_z for a torque along the member, got -1000000",)
    # the distributed torque alone, and an end torque at a free end, are taken
    if method == "warping":
        f = sec.warping(STEEL, L, 0.0, left=left, right=right, m_z=1.0)
        assert np.abs(f.theta).max() > 0
    for ends in ({"left": left, "right": "free"}, {"left": "free", "right": right}):
        getattr(sec, method)(STEEL, L, T, *extra, **ends)


def test_end_condition_words():
    sec = i_section()
    base = sec.warping(STEEL, L, T, left="clamped", right="free")
    same = sec.warping(STEEL, L, T, left="FIXED", right="Free")
    np.testing.assert_array_equal(base.theta, same.theta)
    np.testing.assert_array_equal(sec.warping(STEEL, L, T, "pinned", "free").theta,
                                  sec.warping(STEEL, L, T, "Forked", "free").theta)
    for word in [" clamped", "encastre"]:
        with pytest.raises(VarnokError) as info:
            sec.warping(STEEL, L, T, right=word)
        assert info.value.args == (f'unknown end condition "{word}"; use \'clamped\', \'free\', or \'forked\'',)
    with pytest.raises(VarnokError) as info:
        sec.warping(STEEL, L, T, left="free", right="FREE")
    assert info.value.args == ("unsupported operation: member warping needs at least one rotation-restrained "
                               "end (clamped or forked); Free + Free is a rigid-body mechanism",)


@pytest.mark.parametrize("length, shown", [(0.0, "0"), (-5.0, "-5"), (math.nan, "NaN"), (math.inf, "inf")])
def test_member_length_must_be_finite_and_positive(length, shown):
    # A singular system or a field of NaN is no result: such lengths are refused.
    with pytest.raises(VarnokError) as info:
        i_section().warping(STEEL, length, T)
    assert info.value.args == (f"unsupported operation: member length must be a finite positive value, got {shown}",)


@pytest.mark.parametrize("n, count", [(0, 2), (1, 2), (21, 21)])
def test_member_stations(n, count):
    f = i_section().warping(STEEL, L, T, n_samples=n)
    assert len(f.x) == count and f.x[0] == 0 and f.x[-1] == L
    if count == 21:
        np.testing.assert_allclose(np.diff(f.x), L / 20)


# ---- closed profiles (Benscoter) and torsion shear ----------------------------------------

def test_box_far_field_is_the_bredt_flow_of_shear_stress():
    # The member's far-field stress has the sign of shear_stress(mzz=T).
    sec = box()
    f = sec.warping(STEEL, 4000.0, T)
    assert 0 < f.k < 1
    total = sec.total_torsion_shear(STEEL, 4000.0, T, 10, n_wall=3)
    bredt = sec.shear_stress(mzz=T, n_samples=3)
    for a, b in zip(total, bredt):
        np.testing.assert_allclose(a.tau, b.tau, rtol=1e-9)
        assert b.tau[0] > 0
    # the restrained end: warping carries k T there (Benscoter), in equilibrium
    assert f.t3[0] == pytest.approx(f.k * T, rel=1e-12)
    _, _, moment = flow_resultants(sec.nodes, [(0, 1, 2, 2), (1, 2, 2, 2), (2, 3, 2, 2), (3, 0, 2, 2)],
                                   sec.secondary_shear(STEEL, 4000.0, T, 0, n_wall=9), 9)
    assert moment == pytest.approx(f.k * T, rel=1e-10)


def test_closed_member_theta_prime_is_the_slope_of_theta():
    # Benscoter: theta = C0 + C1 x + k (C2 e1 + C3 e2), so theta' carries the factor k
    # (0.11 for this box) that chi' does not; central differences of theta, error O(h^2).
    f = box().warping(STEEL, 1000.0, T, n_samples=2001)
    assert f.k < 0.5
    slope = np.gradient(np.asarray(f.theta), np.asarray(f.x))
    np.testing.assert_allclose(slope[1:-1], np.asarray(f.theta_prime)[1:-1], rtol=0,
                               atol=1e-4 * np.abs(f.theta_prime).max())


# ---- the warping shear of open profiles (Vlasov) ------------------------------------------

def test_open_i_warping_shear_at_the_clamp_is_the_flange_shear_of_t_over_h():
    # At the clamp warping carries all of T: each
    # flange takes a lateral force T / h = 5000 N (the top one towards -x for a positive,
    # counter-clockwise T), whose shear is parabolic across the flange: 1.5 V / (b t) =
    # 4.6875 MPa at the web, 0 at the tips. The web lies on the shear centre: no flow.
    sec = ThinWallSection([(-80, 100), (0, 100), (80, 100), (0, -100), (-80, -100), (80, -100)],
                          [(0, 1, 10, 10), (1, 2, 10, 10), (1, 3, 6, 6), (4, 3, 10, 10), (3, 5, 10, 10)])
    assert sec.warping(STEEL, 3000.0, T).t3[0] == pytest.approx(T, rel=1e-12)
    peak = 1.5 * (T / 200.0) / (160.0 * 10.0)
    d = np.linspace(0.0, 80.0, 5)                                    # stations along each wall
    towards_web, from_web = peak * (1 - ((80 - d) / 80) ** 2), peak * (1 - (d / 80) ** 2)
    for call in (sec.secondary_shear, sec.total_torsion_shear):
        tau = [w.tau for w in call(STEEL, 3000.0, T, 0, n_wall=5)]
        for k, want in [(0, -towards_web), (1, -from_web), (3, towards_web), (4, from_web)]:
            np.testing.assert_allclose(tau[k], want, rtol=1e-12, atol=1e-12)
        assert np.abs(tau[2]).max() < 1e-12


I_NODES = [(-80, 100), (0, 100), (80, 100), (-80, -100), (0, -100), (80, -100)]
I_WALLS = [(0, 1, 10, 10), (1, 2, 10, 10), (3, 4, 10, 10), (4, 5, 10, 10), (1, 4, 6, 6)]
# Open, unsymmetric, tapered: a lipped channel with unequal flanges.
LIPPED_NODES = [(20, 130), (90, 120), (0, 100), (0, -100), (60, -100), (60, -80)]
LIPPED_WALLS = [(1, 0, 3, 4), (2, 1, 8, 6), (2, 3, 5, 7), (3, 4, 9, 9), (5, 4, 4, 4)]


SOFT = Material("soft", 70000.0, 0.3, 0, 0)


# A box (200 x 100, t = 10) with flange outstands of 50 at all four corners, and an
# unsymmetric two-cell box with an overhang, a tapered lipped overhang and uniform cells.
BOX_NODES = [(100, -50), (100, 50), (-100, 50), (-100, -50)]
BOX_WALLS = [(0, 1, 10, 10), (1, 2, 10, 10), (2, 3, 10, 10), (3, 0, 10, 10)]
OUTSTAND_NODES = BOX_NODES + [(150, 50), (-150, 50), (-150, -50), (150, -50)]
OUTSTAND_WALLS = BOX_WALLS + [(1, 4, 10, 10), (2, 5, 10, 10), (3, 6, 10, 10), (0, 7, 10, 10)]
TWO_CELL_NODES = [(0, 0), (100, 0), (240, 0), (240, 80), (100, 80), (0, 80), (-30, 80), (-30, 60), (270, 80)]
TWO_CELL_WALLS = [(0, 1, 8, 8), (1, 2, 8, 8), (2, 3, 6, 6), (3, 4, 10, 10), (4, 5, 10, 10), (5, 0, 6, 6),
                  (1, 4, 5, 5), (5, 6, 10, 8), (6, 7, 4, 3), (3, 8, 10, 10)]


def flow_resultants(nodes, walls, shear, n):
    """Out-of-balance flow at every node (a free tip included), resultant force and
    moment of the flows q = tau t; q is at most a cubic in s, which Simpson integrates."""
    simpson = np.array([1, 4, 2, 4, 2, 4, 2, 4, 1]) / 24.0
    assert n == len(simpson)
    force, moment, balance = np.zeros(2), 0.0, np.zeros(len(nodes))
    for w, (i, j, ti, tj) in zip(shear, walls):
        q = w.tau * np.linspace(ti, tj, n)
        a, b = np.array(nodes[i], float), np.array(nodes[j], float)
        length = math.dist(a, b)
        resultant = length * simpson @ q
        force += resultant * (b - a) / length
        moment += resultant * (a[0] * b[1] - a[1] * b[0]) / length  # about (0, 0): no net force
        balance[i] += q[0]
        balance[j] -= q[-1]
    return balance, force, moment


# Cells stiffen the member: their end disturbance has faded by the fourth station.
@pytest.mark.parametrize("nodes, walls, materials, station", [
    *[(I_NODES, I_WALLS, None, st) for st in (0, 4, 12)],
    *[(LIPPED_NODES, LIPPED_WALLS, None, st) for st in (0, 4, 12)],
    # a third of the modulus on two walls
    *[(LIPPED_NODES, LIPPED_WALLS, [SOFT, None, None, None, SOFT], st) for st in (0, 4, 12)],
    *[(OUTSTAND_NODES, OUTSTAND_WALLS, None, st) for st in (0, 2)],
    *[(TWO_CELL_NODES, TWO_CELL_WALLS, None, st) for st in (0, 2)],
])
def test_warping_flows_carry_the_warping_torque(nodes, walls, materials, station):
    # Equilibrium alone: the flows vanish at the free tips, balance at every junction,
    # have no resultant force, and their moment is the warping torque T3 at the station.
    # With the primary flow, the Bredt flow of GK theta' in the cells, they carry T but
    # for the share G K0 theta' of the Saint-Venant stresses, zero at the mid-fibre.
    # Cells with outstands: the stress is zero at the free tips and in balance at the
    # junctions.
    sec, n = ThinWallSection(nodes, walls, materials), 9
    f = sec.warping(STEEL, L, T)
    t3 = f.t3[station]
    assert abs(t3) > 1e-3 * T
    # each wall's Saint-Venant share at its own shear modulus (SOFT has STEEL's Poisson's ratio)
    ratio = [1.0 if m is None else m.elastic_modulus / STEEL.elastic_modulus for m in materials or [None] * len(walls)]
    k0 = sum(r * math.dist(nodes[i], nodes[j]) * (ti + tj) * (ti**2 + tj**2) / 12
             for r, (i, j, ti, tj) in zip(ratio, walls))
    mid_fibre = T - G * k0 * f.theta_prime[station]
    for call, torque in [(sec.secondary_shear, t3), (sec.total_torsion_shear, mid_fibre)]:
        balance, force, moment = flow_resultants(nodes, walls, call(STEEL, L, T, station, n_wall=n), n)
        assert np.abs(balance).max() < 1e-9 * abs(t3) / 200.0
        assert np.abs(force).max() < 1e-9 * abs(t3) / 200.0
        assert moment == pytest.approx(torque, rel=1e-9)


def test_outstand_flow_from_its_free_tip_by_hand():
    # Doubly symmetric: the pole is the centre. Round the cell w rises at
    # dw/ds = r - K phi / t = r - 2A / (t oint ds/t) = r - b h / (b + h), from 0 at the
    # wall middles to w_c = b h (b - h) / (4 (b + h)) at the top-right corner; along the
    # outstand there, w = w_c - h s / 2. From the free tip, q(s) = (T3 / I_w) t times the
    # integral of w from s to c, I_w = sum t l (w1^2 + w1 w2 + w2^2) / 3 over the walls.
    b, h, t, c = 200.0, 100.0, 10.0, 50.0
    sec = ThinWallSection(OUTSTAND_NODES, OUTSTAND_WALLS)
    w_c = b * h * (b - h) / (4 * (b + h))
    w_tip = w_c - h * c / 2
    i_w = 6 * t * 100.0 * w_c**2 / 3 + 4 * t * c * (w_c**2 + w_c * w_tip + w_tip**2) / 3
    assert sec.analyze().i_omega == pytest.approx(i_w, rel=1e-12)
    s = np.linspace(0.0, c, 5)
    integral = w_c * (c - s) - h / 4 * (c**2 - s**2)
    for station in (0, 4):
        t3 = sec.warping(STEEL, L, T).t3[station]
        tau = sec.secondary_shear(STEEL, L, T, station, n_wall=5)[4].tau  # corner (100, 50) to the tip
        np.testing.assert_allclose(tau, t3 / i_w * integral, rtol=1e-10, atol=1e-12 * abs(tau).max())


def cantilever_twist(k, k1, k0, ic, i_w, length):
    """Free-end twist of a clamped-free box under T (Benscoter, by hand): the cells store
    G [(Ic - K1) (theta' - chi')^2 + K1 theta'^2], the open walls G K0 theta'^2, so
    mu = (Ic - K1) / (Ic + K0), lambda^2 = G K mu / (E I_w) and
    theta(L) = T / (G K) (L - mu tanh(lambda L) / lambda)."""
    mu = (ic - k1) / (ic + k0)
    if mu == 0:
        return mu, math.inf, T * length / (G * k)
    lam = math.sqrt(G * k * mu / (210000.0 * i_w))
    return mu, lam, T / (G * k) * (length - mu * math.tanh(lam * length) / lam)


def test_a_thick_box_whose_k_exceeds_ic_has_its_benscoter_factor():
    # Not refused as "K >= Ic": K = K1 + K0 = 213333 + 40000 lies above Ic = 240000, but
    # the cells' own K1 is below it: mu = (240000 - 640000/3) / (240000 + 40000) = 2/21.
    b, h, t = 40.0, 20.0, 10.0
    k1, k0, ic = 4 * (b * h) ** 2 * t / (2 * (b + h)), 2 * (b + h) * t**3 / 3, t * b * h * (b + h) / 2
    i_w = b**2 * h**2 * t * (b - h) ** 2 / (24 * (b + h))
    mu, lam, theta = cantilever_twist(k1 + k0, k1, k0, ic, i_w, L)
    assert mu == pytest.approx(2 / 21, rel=1e-14)
    f = box(b, h, t).warping(STEEL, L, T)
    assert f.k == pytest.approx(mu, rel=1e-12) and f.a == pytest.approx(lam, rel=1e-12)
    assert f.theta[-1] == pytest.approx(theta, rel=1e-12)
    assert f.t3[0] == pytest.approx(mu * T, rel=1e-12)


# A box 100.1 x 100 x 2 is not refused ("K >= Ic", K0 taken off the cells' shear
# stiffness): it tends to the exact square, which twists by Saint-Venant torsion alone.
# By hand, for a b x h box of one thickness t: Ic - K1 = t b h (b - h)^2 / (2 (b + h)) and I_w =
# b^2 h^2 t (b - h)^2 / (24 (b + h)), so mu -> 0 while lambda^2 = 12 G K / (E b h (Ic + K0))
# stays finite: the twist tends to T L / (G K).
@pytest.mark.parametrize("turn, shift", [(0.0, (0.0, 0.0)), (0.7, (3e5, -2e5))])
def test_near_square_boxes_twist_continuously_into_saint_venant(turn, shift):
    h, t, length = 100.0, 2.0, 3000.0
    thetas = []
    for b in (100.0, 100.1, 101.0, 110.0):
        k1, k0 = 2 * b**2 * h**2 * t / (b + h), 2 * (b + h) * t**3 / 3
        ic = t * b * h * (b + h) / 2
        i_w = b**2 * h**2 * t * (b - h) ** 2 / (24 * (b + h))
        mu, lam, theta = cantilever_twist(k1 + k0, k1, k0, ic, i_w, length)
        nodes = placed([(0, 0), (b, 0), (b, h), (0, h)], turn, shift)
        f = ThinWallSection(nodes, [(0, 1, t, t), (1, 2, t, t), (2, 3, t, t), (3, 0, t, t)]).warping(
            STEEL, length, T)
        # rounding the turned drawing to 6 decimals moves b - h = 0.1 by 1e-5 of itself
        rel = 1e-9 if turn == 0 else 1e-3
        if b == h:
            assert theta == T * length / (G * (k1 + k0)) and f.k == 0 and f.a == math.inf
        else:
            assert f.k == pytest.approx(mu, rel=rel) and f.a == pytest.approx(lam, rel=rel)
            assert f.t3[0] == pytest.approx(mu * T, rel=rel)
        assert f.theta[-1] == pytest.approx(theta, rel=1e-9 if turn == 0 else 1e-7)
        thetas.append(f.theta[-1] * G * (k1 + k0) / (T * length))
    # the twist over the Saint-Venant one, 1 at the square, moves by less than 1e-3 a step
    assert thetas[0] == pytest.approx(1, rel=1e-7)
    assert np.abs(np.diff(thetas)).max() < 1e-3


def test_wall_materials_weight_the_warping_constant():
    nodes = [(-80, 100), (0, 100), (80, 100), (-80, -100), (0, -100), (80, -100)]
    walls = [(0, 1, 10, 10), (1, 2, 10, 10), (3, 4, 10, 10), (4, 5, 10, 10), (1, 4, 6, 6)]
    soft = Material("soft", 105000.0, 0.3, 0, 0)
    r = ThinWallSection(nodes, walls).analyze()
    for same in ([None] * 5, [STEEL] * 5):
        assert ThinWallSection(nodes, walls, same).warping(STEEL, L, T).i_omega_eff == r.i_omega
    # warping weights E t alone: the soft half flange is a steel one of half its thickness
    mixed = ThinWallSection(nodes, walls, [soft, None, None, None, None]).warping(STEEL, L, T)
    thinner = ThinWallSection(nodes, [(0, 1, 5, 5)] + walls[1:]).analyze()
    assert mixed.i_omega_eff == pytest.approx(thinner.i_omega, rel=1e-12)


ALU = Material("aluminium", 70000.0, 0.33, 0, 0)
N_ALU = ALU.elastic_modulus / STEEL.elastic_modulus
G_ALU = 70000.0 / 2.66


def channel_i_omega(b, h, t_top, t_bottom, t_web):
    """Warping constant of a channel with flanges b wide of thicknesses t_top and
    t_bottom, h apart, and a web t_web (mid-line; derived by hand from the principal
    sectorial coordinate; with equal flanges b^3 h^2 t (3 b t + 2 h t_w) / (12 (6 b t + h t_w)))."""
    t1, t2, tw = t_top, t_bottom, t_web
    return (b**3 * h**2 * t1 * t2 * (3 * b**2 * t1 * t2 + 4 * b * h * tw * (t1 + t2) + 4 * h**2 * tw**2)
            / (12 * (3 * b**2 * t1 * t2 * (t1 + t2) + b * h * tw * (t1**2 + 11 * t1 * t2 + t2**2)
                     + h**2 * tw**2 * (t1 + t2))))


def placed(nodes, turn, shift):
    c, s = math.cos(turn), math.sin(turn)
    return [(round(c * x - s * y + shift[0], 6), round(s * x + c * y + shift[1], 6)) for x, y in nodes]


# I_w* sums each wall's modulus ratio times its share about the modulus-weighted shear
# centre (about the geometric one it would read +33 % on the I, +17.6 % on the channel),
# as the hand values do.
@pytest.mark.parametrize("turn, shift", [(0.0, (0.0, 0.0)), (2.2, (4e5, 1e5))])
@pytest.mark.parametrize("name", ["I", "channel"])
def test_an_aluminium_top_flange_weights_the_warping_constant_about_the_weighted_shear_centre(name, turn, shift):
    if name == "I":
        # flanges 100 x 10, 200 apart: I1 I2 h^2 / (I1 + I2) with I1 = n t b^3 / 12
        nodes = [(-50, 200), (0, 200), (50, 200), (-50, 0), (0, 0), (50, 0)]
        walls = [(0, 1, 10, 10), (1, 2, 10, 10), (3, 4, 10, 10), (4, 5, 10, 10), (1, 4, 6, 6)]
        materials = [ALU, ALU, None, None, None]
        i1, i2 = N_ALU * 10 * 100**3 / 12, 10 * 100**3 / 12
        expected = i1 * i2 * 200**2 / (i1 + i2)
        assert expected == pytest.approx(8.3333e9, rel=1e-5)
    else:
        nodes = [(80, 0), (0, 0), (0, 200), (80, 200)]
        walls = [(0, 1, 10, 10), (1, 2, 6, 6), (2, 3, 10, 10)]
        materials = [None, None, ALU]
        expected = channel_i_omega(80, 200, N_ALU * 10, 10, 6)
    f = ThinWallSection(placed(nodes, turn, shift), walls, materials).warping(STEEL, L, T)
    # rounding the turned nodes to 6 decimals moves I_w by about 1e-8
    assert f.i_omega_eff == pytest.approx(expected, rel=1e-12 if turn == 0 else 1e-7)


def test_a_web_of_half_the_modulus_carries_the_flows_of_a_web_of_half_the_thickness():
    # Open channel b = 80, h = 200, flanges 10, web 6 at E/2. At the clamp T3 = T, and
    # from the flange tip q = -(T3 / I_w) S_w: at the flange corner, by hand,
    # |tau / T3| = 3 t_w / (b t_f (3 b t_f + 2 h t_w)) with t_w = 3 (half of 6):
    # 3.125e-6 /mm^3 (6.25e-6 with the weight inverted, 4.69e-6 without it).
    nodes = [(80, 0), (0, 0), (0, 200), (80, 200)]
    half_e = Material("half", STEEL.elastic_modulus / 2, 0.3, 0, 0)
    soft = ThinWallSection(nodes, [(0, 1, 10, 10), (1, 2, 6, 6), (2, 3, 10, 10)], [None, half_e, None])
    thin = ThinWallSection(nodes, [(0, 1, 10, 10), (1, 2, 3, 3), (2, 3, 10, 10)])
    b, h, tf, tw = 80.0, 200.0, 10.0, 3.0
    corner = 3 * tw / (b * tf * (3 * b * tf + 2 * h * tw))
    assert corner == pytest.approx(3.125e-6, rel=1e-12)
    n = 9
    flows = []
    for sec, web in ((soft, 6.0), (thin, 3.0)):
        t3 = sec.warping(STEEL, L, T).t3[0]
        assert t3 == pytest.approx(T, rel=1e-12)
        tau = sec.secondary_shear(STEEL, L, T, 0, n_wall=n)
        assert abs(tau[0].tau[-1] / t3) == pytest.approx(corner, rel=1e-9)
        flows.append([w.tau * t for w, t in zip(tau, (10.0, web, 10.0))])
    for a, b_ in zip(*flows):
        np.testing.assert_allclose(a, b_, rtol=1e-9, atol=1e-12 * np.abs(b_).max())


# G K takes each wall at its own G, not the reference one (the twist 14 % low on the channel).
# Forked at one end and free at the other the member twists freely: theta(L) = T L / sum(G_k K_k).
@pytest.mark.parametrize("case", ["channel", "box"])
def test_each_wall_twists_at_its_own_shear_modulus(case):
    if case == "channel":
        nodes = [(80, 0), (0, 0), (0, 200), (80, 200)]
        walls = [(0, 1, 10, 10), (1, 2, 6, 6), (2, 3, 10, 10)]
        materials = [None, ALU, None]
        gk = G * 2 * 80 * 10**3 / 3 + G_ALU * 200 * 6**3 / 3
    else:
        # Bredt: sum(G_k K_k) = G [4 A^2 / sum(l_k / (g_k t_k)) + sum(g_k l_k t_k^3 / 3)]
        nodes = [(100, -50), (100, 50), (-100, 50), (-100, -50)]
        walls = [(0, 1, 4, 4), (1, 2, 5, 5), (2, 3, 4, 4), (3, 0, 5, 5)]
        materials = [ALU, None, None, None]
        g = [G_ALU / G, 1, 1, 1]
        lt = [(100, 4), (200, 5), (100, 4), (200, 5)]
        k = 4 * (200 * 100) ** 2 / sum(l / (gi * t) for gi, (l, t) in zip(g, lt)) + sum(
            gi * l * t**3 / 3 for gi, (l, t) in zip(g, lt))
        gk = G * k
    f = ThinWallSection(nodes, walls, materials).warping(STEEL, 3000.0, T, left="forked", right="free")
    assert f.theta[-1] == pytest.approx(T * 3000.0 / gk, rel=1e-12)
    np.testing.assert_allclose(f.theta_prime, T / gk, rtol=1e-12)


# A cell wall tapered by rounding (1e-12 of its thickness) is taken as uniform, not refused.
@pytest.mark.parametrize("taper", [1e-12, 1e-9, 1e-7])
def test_a_cell_wall_tapered_by_rounding_is_uniform(taper):
    # The flows of a thickness t (1 + taper) lie between those of t and of t (1 + taper).
    plain = ThinWallSection(OUTSTAND_NODES, OUTSTAND_WALLS)
    thicker = ThinWallSection(OUTSTAND_NODES, [(0, 1, 10 * (1 + taper), 10 * (1 + taper))] + OUTSTAND_WALLS[1:])
    tapered = ThinWallSection(OUTSTAND_NODES, [(0, 1, 10, 10 * (1 + taper))] + OUTSTAND_WALLS[1:])
    for call in ("secondary_shear", "total_torsion_shear"):
        a, b, c = (getattr(sec, call)(STEEL, L, T, 0, n_wall=5) for sec in (plain, thicker, tapered))
        scale = max(np.abs(w.tau).max() for w in a)
        for wa, wb, wc in zip(a, b, c):
            np.testing.assert_allclose(wc.tau, wa.tau, rtol=0, atol=2 * taper * scale)
            np.testing.assert_allclose(wc.tau, wb.tau, rtol=0, atol=2 * taper * scale)


def test_a_soft_flange_of_a_box_is_a_thinner_steel_one_for_the_member():
    # With one Poisson's ratio, E_k / E = G_k / G = n: the cells' flows, the warping
    # constant, the weighted shear centre and Ic are those of the box whose soft
    # flange is n times as thick; only K0 differs, n t^3 in place of (n t)^3.
    soft = Material("soft", 70000.0, 0.3, 0, 0)
    n = 1 / 3
    nodes = [(100, -50), (100, 50), (-100, 50), (-100, -50)]
    walls = [(0, 1, 4, 4), (1, 2, 6, 6), (2, 3, 4, 4), (3, 0, 6, 6)]
    mixed = ThinWallSection(nodes, walls, [None, soft, None, None]).warping(STEEL, 3000.0, T)
    thinner = ThinWallSection(nodes, [walls[0], (1, 2, 6 * n, 6 * n)] + walls[2:]).analyze()
    k0 = thinner.k0 + 200 * (n * 6**3 - (n * 6) ** 3) / 3
    assert mixed.i_omega_eff == pytest.approx(thinner.i_omega, rel=1e-9)
    assert mixed.k == pytest.approx((thinner.ic - thinner.k1) / (thinner.ic + k0), rel=1e-9)


def test_station_checks_and_argument_order():
    sec = i_section()
    for kwargs, shown in [({"station": 21}, "21 out of range for n_member = 21"),
                          ({"station": 2, "n_member": 0}, "2 out of range for n_member = 2")]:
        with pytest.raises(VarnokError) as info:
            sec.secondary_shear(STEEL, L, T, **kwargs)
        assert info.value.args == ("station " + shown,)
    out = sec.total_torsion_shear(STEEL, L, T, 1, n_member=0, n_wall=2)
    assert [w.wall for w in out] == [0, 1, 2, 3, 4] and len(out[0].s) == 2
    with pytest.raises(TypeError) as info:
        sec.warping("steel", L, T)
    assert info.value.__notes__ == ["while processing 'material'"]


# A negative station is refused with a message, however large (no OverflowError).
@pytest.mark.parametrize("method", ["secondary_shear", "total_torsion_shear"])
@pytest.mark.parametrize("kwargs, message", [
    ({"station": -1}, "station must not be negative, got -1"),
    ({"station": -(2**70)}, f"station must not be negative, got {-(2**70)}"),
    ({"station": 0, "n_wall": -3}, "n_wall must not be negative, got -3"),
    ({"station": 0, "n_member": -1}, "n_member must not be negative, got -1"),
])
def test_station_and_wall_samples_name_the_argument(method, kwargs, message):
    with pytest.raises(VarnokError) as info:
        getattr(i_section(), method)(STEEL, L, T, **kwargs)
    assert info.value.args == (message,)


# One policy for every station count: both ends included, 0 or 1 gives the two ends
# (for n_wall as for n_samples and n_member), a negative count is refused naming the
# argument (not an OverflowError).
@pytest.mark.parametrize("count", [0, 1, 2, 5])
@pytest.mark.parametrize("call", [
    lambda s, n: [w.s for w in s.shear_stress(vy=1.0, n_samples=n)],
    lambda s, n: [s.warping(STEEL, L, T, n_samples=n).x],
    lambda s, n: [w.s for w in s.secondary_shear(STEEL, L, T, 0, n_wall=n)],
    lambda s, n: [w.s for w in s.total_torsion_shear(STEEL, L, T, 0, n_wall=n)],
], ids=["n_samples-shear", "n_samples-warping", "n_wall-secondary", "n_wall-total"])
def test_every_station_count_includes_both_ends(call, count):
    for stations in call(i_section(), count):
        assert len(stations) == max(count, 2) and stations[0] == 0 and stations[-1] > 0


@pytest.mark.parametrize("call, name", [
    (lambda s: s.shear_stress(vy=1.0, n_samples=-2), "n_samples"),
    (lambda s: s.tau_t_max(vy=1.0, n_samples=-2), "n_samples"),
    (lambda s: s.warping(STEEL, L, T, n_samples=-2), "n_samples"),
])
def test_negative_sample_counts_are_refused(call, name):
    with pytest.raises(VarnokError) as info:
        call(i_section())
    assert info.value.args == (f"{name} must not be negative, got -2",)


@pytest.mark.parametrize("method, extra", [("warping", ()), ("secondary_shear", (0,)), ("total_torsion_shear", (0,))])
@pytest.mark.parametrize("ends", [{"left": "bogus"}, {"left": "free", "right": "free"}])
def test_analysis_error_comes_before_the_end_words(method, extra, ends):
    # a wall of subnormal thickness leaves the torsion system without a usable twist
    sec = ThinWallSection([(0, 0), (1, 0), (0, 1)], [(0, 1, 5e-324, 1), (0, 2, 1, 1)])
    with pytest.raises(VarnokError) as info:
        getattr(sec, method)(STEEL, L, T, *extra, **ends)
    assert info.value.args == ("singular warping system: uniform torsion: degenerate twist (eta ~ 0)",)
    if extra:  # the station bound is checked before the analysis
        with pytest.raises(VarnokError, match="station 21 out of range"):
            getattr(sec, method)(STEEL, L, T, 21, **ends)


def test_text_signatures():
    assert ThinWallSection.warping.__text_signature__ == (
        '($self, material, length, torque, left="clamped", right="free", n_samples=21, m_z=0.0)')
    assert ThinWallSection.from_contour.__text_signature__ == "(contour, branches, snap_tol=0.0)"
    assert WarpingField.__doc__ == "Member non-uniform-torsion response sampled along the member axis."
    with pytest.raises(TypeError):
        WarpingField()


# ---- wall graphs from a contour -----------------------------------------------------------

def rigid(points, angle, shift):
    c, s = math.cos(angle), math.sin(angle)
    return [(c * x - s * y + shift[0], s * x + c * y + shift[1]) for x, y in points]


# An angle of two rectangular strips, 120 x 8 and 90 x 8, whose caps meet at (0, 0).
ANGLE_CONTOUR = [(-120, -4), (0, -4), (0, 4), (-120, 4),    # horizontal strip, end cap 1-2
                 (4, 0), (4, 90), (-4, 90), (-4, 0)]       # vertical strip, start cap 7-4
ANGLE_QUADS = [(0, 1, 2, 3), (7, 6, 5, 4)]


@pytest.mark.parametrize("angle", [0.0, 0.3, 1.0, 2.2, 3.9, 5.5])
def test_from_contour_strips_give_b_t3_over_3_at_any_angle(angle):
    # The cap thickness stays exact to rounding for a rotated, shifted quad.
    contour = rigid(ANGLE_CONTOUR, angle, (12345.678, -9876.5))
    sec = ThinWallSection.from_contour(contour, ANGLE_QUADS)
    assert len(sec.nodes) == 3
    r = sec.analyze()
    assert r.k == pytest.approx((120 + 90) * 8**3 / 3, rel=1e-12)
    assert abs(r.k1) < 1e-9 * r.k


def test_from_contour_merges_caps_within_the_tolerance():
    # a channel of three quads; the web's caps are 6 and 8 wide, its start cap mid-point
    # 5 mm from the top flange's end and its end 5 mm from the bottom flange's start;
    # the first node made wins, so the bottom flange starts at the web's end
    contour = [(80, 95), (0, 95), (0, 105), (80, 105),
               (3, 95), (4, -95), (-4, -95), (-3, 95),
               (0, -95), (80, -95), (80, -105), (0, -105)]
    sec = ThinWallSection.from_contour(contour, [(0, 1, 2, 3), (7, 6, 5, 4), (8, 9, 10, 11)], snap_tol=10.0)
    assert sec.nodes == [(80.0, 100.0), (0.0, 100.0), (0.0, -95.0), (80.0, -100.0)]
    web = 195 * (6 + 8) * (6**2 + 8**2) / 12  # tapered: L (t_i + t_j)(t_i^2 + t_j^2) / 12
    assert sec.analyze().k == pytest.approx((80 + math.hypot(80, 5)) * 10**3 / 3 + web, rel=1e-12)
    with pytest.raises(VarnokError, match="disconnected"):
        ThinWallSection.from_contour(contour, [(0, 1, 2, 3), (7, 6, 5, 4), (8, 9, 10, 11)])


@pytest.mark.parametrize("branches, snap_tol, detail", [
    ([], 0.0, "morphology has no branches"),
    ([(0, 1, 2, 9)], 0.0, "branch 0 references contour point 9 out of range"),
    ([(0, 1, 2, 3), (0, 0, 2, 3)], 0.0, "ligne moyenne indeterminee: branch 1 is degenerate"),
    ([(0, 1, 2, 3)], 200.0, "ligne moyenne indeterminee: branch 0 is degenerate"),
    ([(0, 1, 4, 3)], 0.0, "ligne moyenne indeterminee: branch 0 faces mismatched (100.000 vs 30.000)"),
    ([(0, 1, 1, 0)], 0.0, "ligne moyenne indeterminee: branch 0 has zero thickness"),
    ([(0, 1, 2, 3)], 0.0, "all walls lie on one line: the section has no second moment about it"),
])
def test_from_contour_errors(branches, snap_tol, detail):
    contour = [(0, 0), (100, 0), (100, 10), (0, 10), (30, 10)]
    with pytest.raises(VarnokError) as info:
        ThinWallSection.from_contour(contour, branches, snap_tol)
    assert info.value.args == ("invalid wall graph: " + detail,)


@pytest.mark.parametrize("size, gap, snap_tol, joined", [
    (200.0, 1.9e-4, 0.0, True),     # tolerance 1e-6 * 200
    (200.0, 2.1e-4, 0.0, False),
    (200.0, 2.1e-4, -1.0, False),   # a negative snap_tol is the automatic one too
    (200.0, 2.1e-4, 3e-4, True),
    (0.5, 0.9e-6, 0.0, True),       # below 1 mm the tolerance stays 1e-6
    (0.5, 1.1e-6, 0.0, False),
])
def test_from_contour_automatic_tolerance(size, gap, snap_tol, joined):
    # an angle of two strips, size long and size/20 thick, whose caps lie `gap` apart
    t = size / 20
    x = size - t / 2 + gap
    contour = [(0, -t / 2), (size - t / 2, -t / 2), (size - t / 2, t / 2), (0, t / 2),
               (x + t / 2, 0), (x + t / 2, size / 2), (x - t / 2, size / 2), (x - t / 2, 0)]
    quads = [(0, 1, 2, 3), (7, 6, 5, 4)]
    if joined:
        assert len(ThinWallSection.from_contour(contour, quads, snap_tol).nodes) == 3
    else:
        with pytest.raises(VarnokError, match="disconnected"):
            ThinWallSection.from_contour(contour, quads, snap_tol)


def test_from_contour_face_ratio_limit():
    # faces 100 and 50 differ by exactly half of the longer one: past the face check
    contour = [(0, 0), (100, 0), (75, 10), (25, 10)]
    with pytest.raises(VarnokError, match="on one line"):
        ThinWallSection.from_contour(contour, [(0, 1, 2, 3)])
    contour[2] = (74.9, 10)
    with pytest.raises(VarnokError, match=r"branch 0 faces mismatched \(100.000 vs 49.900\)"):
        ThinWallSection.from_contour(contour, [(0, 1, 2, 3)])


# An L section: outer corner (0, 0), legs 100 and 80 long, 10 thick.
L_CONTOUR = [(0, 0), (100, 0), (100, 10), (10, 10), (10, 80), (0, 80)]


def test_from_morphologie_angle_nodes():
    sec = ThinWallSection.from_morphologie(L_CONTOUR, [[1, 2], [0, 3], [4, 5]], [(0, 1), (1, 2)])
    assert np.allclose(sec.nodes, [(100, 5), (5, 5), (5, 80)], rtol=0, atol=1e-12)
    r = sec.analyze()
    assert r.k == pytest.approx((95 + 75) * 10**3 / 3, rel=1e-12)


def test_from_morphologie_collinear_branches_meet_at_the_mean():
    # a corner node 0, a node 1 between two collinear branches, two free ends
    contour = [(0, 0), (10, 10), (50, 0), (50, 10), (100, 0), (100, 10), (0, 80), (10, 80)]
    sec = ThinWallSection.from_morphologie(contour, [[0, 1], [2, 3], [4, 5], [6, 7]], [(0, 1), (1, 2), (0, 3)])
    assert np.allclose(sec.nodes, [(5, 5), (50, 5), (100, 5), (5, 80)], rtol=0, atol=1e-12)
    assert sec.analyze().k == pytest.approx((45 + 50 + 75) * 10**3 / 3, rel=1e-12)


@pytest.mark.parametrize("noeuds, branches, detail", [
    ([], [(0, 1)], "morphology has no noeuds"),
    ([[1, 2], [0, 3]], [], "morphology has no branches"),
    ([[1, 2], [0]], [(5, 5)], "noeud 1 lists fewer than two contour points (need >=2 to span a wall cap)"),
    ([[1, 2], [0, 13]], [(0, 1)], "noeud 1 references contour point 13 out of range"),
    ([[1, 2], [0, 3], [4, 5], [4, 5], [1, 5]], [(0, 7)], "branche 0 references noeud 7 out of range"),
    ([[1, 2], [0, 3], [4, 5]], [(0, 1), (1, 1)], "branche 1 is a self-loop (noeud 1 to itself)"),
    ([[1, 2], [2, 1], [4, 5]], [(0, 1)], "ligne moyenne indeterminee: branche 0 has coincident noeuds"),
    ([[1, 2], [3, 0, 5]], [(0, 1)], "ligne moyenne indeterminee: branche 0 faces mismatched (9.681 vs 77.452)"),
    ([[1, 2], [0, 3], [4, 4]], [(0, 1), (1, 2)], "ligne moyenne indeterminee: branche 1 has zero thickness"),
    ([[1, 2], [0, 3], [4, 5]], [(0, 1)], "noeud 2 has no incident branche"),
])
def test_from_morphologie_errors(noeuds, branches, detail):
    with pytest.raises(VarnokError) as info:
        ThinWallSection.from_morphologie(L_CONTOUR, noeuds, branches)
    assert info.value.args == ("invalid wall graph: " + detail,)


def test_builder_argument_errors():
    with pytest.raises(ValueError) as info:
        ThinWallSection.from_contour(L_CONTOUR, [(0, 1, 2)])
    assert info.value.__notes__ == ["while processing 'branches'"]
    with pytest.raises(TypeError) as info:
        ThinWallSection.from_morphologie(L_CONTOUR, [[1, 2], [0, 3]], [[0, 1]])
    assert info.value.__notes__ == ["while processing 'branches'"]
    with pytest.raises(OverflowError) as info:
        ThinWallSection.from_morphologie(L_CONTOUR, [[1, -2], [0, 3]], [(0, 1)])
    assert info.value.__notes__ == ["while processing 'noeuds'"]


# ---- a station count no list can hold -----------------------------------------------------

@pytest.mark.parametrize("call", [
    lambda s: s.shear_stress(vy=1.0, n_samples=2**62),
    lambda s: s.tau_t_max(vy=1.0, n_samples=2**64 - 1),
    lambda s: s.warping(STEEL, L, T, n_samples=2**62),
    lambda s: s.secondary_shear(STEEL, L, T, 0, n_member=2**63),
    lambda s: s.total_torsion_shear(STEEL, L, T, 0, n_wall=2**63),
])
def test_absurd_station_counts_are_memory_errors(call):
    # an allocation failure, not an internal fault
    with pytest.raises(MemoryError):
        call(i_section())


# ---- the uniform-torsion cell flows of walls of several materials -------------------------

def two_cell_flows(materials):
    """Cells 200 and 300 wide, 150 deep, flanges 6, webs 8 (the middle one shared), with
    per-wall modulus ratios g. Compatibility of cell i: q_i sum(l / (g t)) - q_j (shared
    l / (g t)) = 2 A_i G theta'; the cells carry 2 A . q and the open walls G K0 theta'.
    Returns the hand stress per wall under T and the twist rate G theta' / T."""
    nodes = [(0, 0), (200, 0), (500, 0), (500, 150), (200, 150), (0, 150)]
    walls = [(0, 1, 6, 6), (1, 2, 6, 6), (2, 3, 8, 8), (3, 4, 6, 6), (4, 5, 6, 6), (5, 0, 8, 8), (1, 4, 8, 8)]
    g = [1.0 if m is None else m.shear_modulus / STEEL.shear_modulus for m in materials]
    flex = [math.dist(nodes[i], nodes[j]) / (gk * t) for gk, (i, j, t, _) in zip(g, walls)]
    cells = [(0, 6, 4, 5), (1, 2, 3)]
    d = np.array([[sum(flex[k] for k in cells[0]), -flex[6]], [-flex[6], sum(flex[k] for k in cells[1]) + flex[6]]])
    two_a = np.array([2 * 200 * 150, 2 * 300 * 150])
    q_unit = np.linalg.solve(d, two_a)  # per unit G theta'
    k1 = two_a @ q_unit
    k0 = sum(gk * math.dist(nodes[i], nodes[j]) * t**3 / 3 for gk, (i, j, t, _) in zip(g, walls))
    q = T / (k1 + k0) * q_unit
    flow = [q[0], q[1], q[1], q[1], q[0], q[0], q[0] - q[1]]
    return nodes, walls, [f / w[2] for f, w in zip(flow, walls)], 1 / (k1 + k0)


@pytest.mark.parametrize("case", ["one cell", "two cells"])
@pytest.mark.parametrize("given", ["all walls", "reference"])
def test_cell_flows_follow_each_walls_shear_modulus(case, given):
    # The cells share the torque by the weighted constants: by the geometric ones the
    # two-cell box's shared aluminium web would take -0.0456 MPa in place of -0.0291, and
    # the member's total stress, G K1 theta' / (2 A t) with the geometric K1, would be
    # 8.72 MPa in the aluminium flange of the single cell in place of 6.24 (+39 %).
    if case == "one cell":
        nodes = [(100, -50), (100, 50), (-100, 50), (-100, -50)]
        walls = [(0, 1, 4, 4), (1, 2, 5, 5), (2, 3, 4, 4), (3, 0, 5, 5)]
        alu = 0
        g = [G_ALU / G, 1, 1, 1]
        lt = [(100, 4), (200, 5), (100, 4), (200, 5)]
        k1 = 4 * (200 * 100) ** 2 / sum(l / (gi * t) for gi, (l, t) in zip(g, lt))
        k0 = sum(gi * l * t**3 / 3 for gi, (l, t) in zip(g, lt))
        # one cell: the Bredt flow of the cells' share of T, q = (K1 / K) T / (2 A)
        want = [k1 / (k1 + k0) * T / (2 * 200 * 100) / t for _, t in lt]
        rate = 1 / (k1 + k0)
    else:
        alu = 6
        materials = [None] * 6 + [ALU]
        nodes, walls, want, rate = two_cell_flows(materials)
    materials = [None] * len(walls)
    materials[alu] = ALU
    kwargs = {"material": STEEL}
    if given == "all walls":
        materials = [STEEL if m is None else m for m in materials]
        kwargs = {}
    sec = ThinWallSection(nodes, walls, materials)
    got = sec.shear_stress(mzz=T, n_samples=3, **kwargs)
    for w, tau in zip(got, want):
        np.testing.assert_allclose(w.tau, tau, rtol=1e-10)
    assert sec.tau_t_max(mzz=T, **kwargs) == pytest.approx(max(map(abs, want)), rel=1e-10)
    # the member: forked and free, it twists at T / sum(G_k K_k) and carries the same flows
    f = sec.warping(STEEL, 3000.0, T, left="forked", right="free")
    np.testing.assert_allclose(f.theta_prime, T * rate / G, rtol=1e-12)
    for station in (0, 10):
        total = sec.total_torsion_shear(STEEL, 3000.0, T, station, left="forked", n_wall=3)
        for w, tau in zip(total, want):
            np.testing.assert_allclose(w.tau, tau, rtol=1e-10)


def test_two_cell_hand_split_differs_from_the_geometric_one():
    # The hand system itself: with steel everywhere it is the geometric split of the
    # section, and the aluminium web moves the shared wall's flow by 30 %.
    steel, alu = two_cell_flows([None] * 7)[2], two_cell_flows([None] * 6 + [ALU])[2]
    nodes, walls = two_cell_flows([None] * 7)[:2]
    for w, tau in zip(ThinWallSection(nodes, walls).shear_stress(mzz=T, n_samples=3), steel):
        np.testing.assert_allclose(w.tau, tau, rtol=1e-10)
    assert abs(alu[6] / steel[6] - 1) > 0.25


def test_a_mix_of_walls_with_and_without_a_material_needs_the_reference_for_a_torque_or_a_force():
    nodes = [(100, -50), (100, 50), (-100, 50), (-100, -50)]
    walls = [(0, 1, 4, 4), (1, 2, 5, 5), (2, 3, 4, 4), (3, 0, 5, 5)]
    sec = ThinWallSection(nodes, walls, [ALU, None, None, None])
    # the cells share a torque by G_k, and shear forces share out by E_k
    for load in ({"mzz": T}, {"vy": 1e4}, {"vx": -1e4}):
        with pytest.raises(VarnokError, match="material: the walls without a material"):
            sec.shear_stress(**load)
        with pytest.raises(VarnokError, match="material: the walls without a material"):
            sec.tau_t_max(**load)
    assert sec.tau_t_max(vy=1e4, material=STEEL) > 0
    # a torque on an open section needs no reference: its mid-fibre stress is zero
    channel = ThinWallSection([(80, 0), (0, 0), (0, 200), (80, 200)],
                              [(0, 1, 10, 10), (1, 2, 6, 6), (2, 3, 10, 10)], [ALU, None, None])
    assert channel.tau_t_max(mzz=T) < 1e-9  # rounding of T t / K = 150 MPa at the faces
    # walls all without a material are all of the reference, whichever it is
    plain = ThinWallSection(nodes, walls).shear_stress(mzz=T)
    for absent in (ThinWallSection(nodes, walls, [None] * 4).shear_stress(mzz=T),
                   ThinWallSection(nodes, walls, [None] * 4).shear_stress(mzz=T, material=ALU),
                   ThinWallSection(nodes, walls, [ALU] * 4).shear_stress(mzz=T)):
        for a, b in zip(absent, plain):
            np.testing.assert_allclose(a.tau, b.tau, rtol=1e-14)
    with pytest.raises(TypeError, match="material"):
        sec.shear_stress(mzz=T, material="steel")
