"""Thin-walled sections whose walls are of several materials: shear flows, shear centre,
warping constant and member twist against the transformed section (each wall's
thickness scaled by E_k / E, which with one Poisson's ratio is G_k / G too), and hand
values."""
import math

import numpy as np
import pytest
from hypothesis import example, given
from hypothesis import strategies as st

import midline
from test_thinwall_flow import N_WALL, PROPERTY, resultants, wall_graphs
from varnok import Material, ThinWallSection

STEEL = Material("S355", 210000.0, 0.3, 355.0, 7.85e-6)
SOFT = Material("soft", 70000.0, 0.3, 0, 0)
ALU = Material("aluminium", 70000.0, 0.33, 0, 0)
G = 210000.0 / 2.6
T = 1e6
LENGTH = 3000.0


def ratios(walls, mats):
    return [1.0 if m is None else m.elastic_modulus / STEEL.elastic_modulus for m in (mats or [None] * len(walls))]


def transformed(walls, mats):
    """The steel section whose walls are E_k / E times as thick."""
    return [(i, j, ti * n, tj * n) for (i, j, ti, tj), n in zip(walls, ratios(walls, mats))]


def centroid(nodes, walls):
    """Exact centroid of linearly tapered walls: a wall's own lies (t_i + 2 t_j) / (3 (t_i + t_j)) along it."""
    area, first = 0.0, np.zeros(2)
    for i, j, ti, tj in walls:
        a, b = np.asarray(nodes[i], float), np.asarray(nodes[j], float)
        w = math.dist(a, b) * (ti + tj) / 2
        area += w
        first += w * (a + (b - a) * (ti + 2 * tj) / (3 * (ti + tj)))
    return first / area


def cantilever_theta(k0, k1, ic, i_w, length):
    """Free-end twist of a clamped-free member under T, by hand: Vlasov for an open
    section (mu = 1), Benscoter mu = (Ic - K1) / (Ic + K0) with cells; lambda^2 =
    G K mu / (E I_w); theta(L) = T / (G K) (L - mu tanh(lambda L) / lambda)."""
    k = k0 + k1
    mu = (ic - k1) / (ic + k0) if k1 > 1e-6 * k else 1.0
    if i_w == 0 or mu == 0:
        return T * length / (G * k)
    lam = math.sqrt(G * k * mu / (STEEL.elastic_modulus * i_w))
    return T / (G * k) * (length - mu * math.tanh(lam * length) / lam)


# ---- hand values ---------------------------------------------------------------------------

def box(b, h, t_flange, t_web):
    return ([(0, 0), (b, 0), (b, h), (0, h)],
            [(0, 1, t_flange, t_flange), (1, 2, t_web, t_web), (2, 3, t_flange, t_flange), (3, 0, t_web, t_web)])


# The weighted I_w is not zero where the geometric one is: the square box with a soft
# flange has I_w* as b = 100.001 does, 4.546e8 (taken as 0, its clamp peak would read
# 8.28 MPa, 37 % low, and theta(L) 0.0092303).
@pytest.mark.parametrize("b, h, t_f, t_w, i_w, digit", [
    (100.0, 100.0, 6.0, 6.0, 4.545e8, 1e5),
    (100.001, 100.0, 6.0, 6.0, 4.546e8, 1e5),
    (200.0, 100.0, 4.0, 2.0, 1.24e9, 1e7),  # geometric I_w 0: lengths over thicknesses all 50
])
def test_a_box_that_does_not_warp_in_one_material_warps_in_two(b, h, t_f, t_w, i_w, digit):
    nodes, walls = box(b, h, t_f, t_w)
    sec = ThinWallSection(nodes, walls, [SOFT, None, None, None])
    f = sec.warping(STEEL, LENGTH, T)
    steel = transformed(walls, [SOFT, None, None, None])
    assert f.i_omega_eff == pytest.approx(i_w, abs=digit / 2)  # to the digits given
    assert f.i_omega_eff == pytest.approx(midline.solve(nodes, steel)["i_w"], rel=1e-9)
    r = ThinWallSection(nodes, steel).analyze()
    # K0 of the soft flange is n t^3 / 3 per length, not (n t)^3 / 3
    k0 = r.k0 + b * (t_f**3 / 3 - (t_f / 3) ** 3) / 3
    assert f.theta[-1] == pytest.approx(cantilever_theta(k0, r.k1, r.ic, r.i_omega, LENGTH), rel=1e-9)
    if b == 100.0:
        assert f.theta[-1] == pytest.approx(0.0092122, rel=1e-5)
        near = ThinWallSection(*box(100.001, h, t_f, t_w), [SOFT, None, None, None]).warping(STEEL, LENGTH, T)
        assert f.i_omega_eff == pytest.approx(near.i_omega_eff, rel=1e-4)
        assert f.bimoment[0] == pytest.approx(near.bimoment[0], rel=1e-4)


# A box balanced by its materials (every wall's length over its weighted thickness
# equal) has I_w* 0, not rounding (1e-20).
@pytest.mark.parametrize("turn, shift", [(0.0, (0.0, 0.0)), (0.9, (2e5, -7e4))])
def test_a_box_balanced_by_its_materials_does_not_warp(turn, shift):
    half = Material("half", 105000.0, 0.3, 0, 0)
    nodes, walls = box(200.0, 100.0, 4.0, 4.0)
    c, s = math.cos(turn), math.sin(turn)
    nodes = [(round(c * x - s * y + shift[0], 6), round(s * x + c * y + shift[1], 6)) for x, y in nodes]
    sec = ThinWallSection(nodes, walls, [None, half, None, half])
    f = sec.warping(STEEL, LENGTH, T)
    assert f.i_omega_eff == 0 and f.a == math.inf
    assert not np.asarray(f.bimoment).any() and not np.asarray(f.t3).any()
    # Saint-Venant twist with the cells at G_k: the 100 walls half as stiff
    k1 = 4 * (200 * 100) ** 2 / (2 * 200 / 4 + 2 * 100 / (0.5 * 4))
    k0 = (2 * 200 + 2 * 0.5 * 100) * 4**3 / 3
    # (rounding the turned nodes to 6 decimals moves K by some 1e-9)
    np.testing.assert_allclose(f.theta_prime, T / (G * (k1 + k0)), rtol=1e-12 if turn == 0 else 1e-8)


def i_with_an_aluminium_top_flange():
    nodes = [(-50, 200), (0, 200), (50, 200), (-50, 0), (0, 0), (50, 0)]
    walls = [(0, 1, 10, 10), (1, 2, 10, 10), (3, 4, 10, 10), (4, 5, 10, 10), (1, 4, 6, 6)]
    return ThinWallSection(nodes, walls, [ALU, ALU, None, None, None])


# The shear forces' flows take each wall at its own E (at the reference E both flanges
# would peak at 75 MPa under V_x, the web at 90.28 MPa at y = 100 under V_y and 69.4 at its top).
def test_shear_forces_share_out_by_each_walls_modulus():
    sec = i_with_an_aluminium_top_flange()
    n = 1 / 3
    # V_x: the flanges take it as their E I_y: n : 1, peaking at 1.5 V / A at the web
    ss = sec.shear_stress(vx=1e5, n_samples=11, material=STEEL)
    assert max(abs(w.tau).max() for w in ss[:2]) == pytest.approx(37.5, rel=1e-12)
    assert max(abs(w.tau).max() for w in ss[2:4]) == pytest.approx(112.5, rel=1e-12)
    # V_y: tau = V Q / (I t) of the transformed section, the centroid at y = 73.68
    a_top, a_bottom, a_web = n * 1000, 1000, 1200
    cy = (a_top * 200 + a_web * 100) / (a_top + a_bottom + a_web)
    assert cy == pytest.approx(73.68, abs=5e-3)
    ix = a_top * (200 - cy) ** 2 + a_bottom * cy**2 + 6 * 200**3 / 12 + a_web * (100 - cy) ** 2
    web = sec.shear_stress(vy=1e5, n_samples=201, material=STEEL)[4]
    y = 200 - web.s
    q = a_top * (200 - cy) + 6 * (200 - y) * ((200 + y) / 2 - cy)
    np.testing.assert_allclose(abs(web.tau), 1e5 * q / (ix * 6), rtol=1e-10)
    assert abs(web.tau[0]) == pytest.approx(45.05, rel=1e-3)
    assert 1e5 * (a_top * (200 - cy) + 6 * (200 - cy) ** 2 / 2) / (ix * 6) == pytest.approx(96.25, rel=1e-4)


@pytest.mark.parametrize("taper", [20.0, 100.0])
def test_tapered_cell_walls_warp_exactly_with_any_reference(taper):
    # The multi-material path takes the ln t of a tapered cell wall exactly: by the
    # 5-point Gauss rule E I_w of all-aluminium walls would differ by 1.0e-4 (taper x20)
    # and 7.0e-4 (x100) between a steel and an aluminium reference.
    nodes = [(0, 0), (150, 0), (300, 0), (300, 120), (150, 120), (0, 120)]
    walls = [(0, 1, 1, taper), (1, 2, 8, 8), (2, 3, 15, 15 / taper), (3, 4, 8, 8), (4, 5, 8, 8), (5, 0, 8, 8),
             (1, 4, 2, 6)]
    sec = ThinWallSection(nodes, walls, [ALU] * len(walls))
    steel_ref = sec.warping(STEEL, LENGTH, T).i_omega_eff * STEEL.elastic_modulus
    alu_ref = sec.warping(ALU, LENGTH, T).i_omega_eff * ALU.elastic_modulus
    assert steel_ref == pytest.approx(alu_ref, rel=1e-13)
    # one material throughout: the section's own constant
    assert alu_ref == pytest.approx(ALU.elastic_modulus * ThinWallSection(nodes, walls).analyze().i_omega, rel=1e-13)
    assert alu_ref == pytest.approx(ALU.elastic_modulus * midline.solve(nodes, walls)["i_w"], rel=1e-9)


# The guard that a multi-material section whose walls meet at one point does not
# divide by an I_w of rounding (without it the stresses read 6e17 and 1.8e33 MPa).
@pytest.mark.parametrize("turn, shift", [(0.0, (0.0, 0.0)), (0.7, (1e5, -3e4))])
@pytest.mark.parametrize("nodes, walls, mats", [
    ([(100, 0), (0, 0), (0, 80)], [(0, 1, 8, 8), (1, 2, 8, 8)], [STEEL, ALU]),
    ([(-60, 0), (0, 0), (60, 0), (0, -100)], [(0, 1, 10, 10), (1, 2, 10, 10), (1, 3, 8, 8)], [ALU, None, STEEL]),
], ids=["angle", "tee"])
def test_walls_of_several_materials_meeting_at_one_point_do_not_warp(nodes, walls, mats, turn, shift):
    c, s = math.cos(turn), math.sin(turn)
    nodes = [(round(c * x - s * y + shift[0], 6), round(s * x + c * y + shift[1], 6)) for x, y in nodes]
    sec = ThinWallSection(nodes, walls, mats)
    f = sec.warping(STEEL, LENGTH, T)
    assert f.i_omega_eff == 0 and f.a == math.inf
    gk = G * sum(g * math.dist(nodes[i], nodes[j]) * ti**3 / 3 for g, (i, j, ti, _) in
                 zip([1.0 if m is None else m.shear_modulus / STEEL.shear_modulus for m in mats], walls))
    np.testing.assert_allclose(f.theta_prime, T / gk, rtol=1e-9)
    for station in (0, 10):
        for call in (sec.secondary_shear, sec.total_torsion_shear):
            assert max(abs(w.tau).max() for w in call(STEEL, LENGTH, T, station)) == 0


# ---- random wall graphs against the transformed section ------------------------------------

LIPPED_BOX = ([(0.0, 0.0), (120.0, 0.0), (140.0, 90.0), (-10.0, 80.0), (200.0, 120.0)],
              [(0, 1, 3.0, 6.0), (1, 2, 5.0, 5.0), (2, 3, 2.0, 4.5), (3, 0, 4.0, 4.0), (2, 4, 3.0, 1.5)],
              [SOFT, None, STEEL, SOFT, SOFT])


@PROPERTY
@given(wall_graphs(materials="always"))
@example(LIPPED_BOX)
def test_walls_of_several_materials_are_their_transformed_section(graph):
    nodes, walls, mats = graph
    sec = ThinWallSection(nodes, walls, mats)
    steel_walls = transformed(walls, mats)
    steel = ThinWallSection(nodes, steel_walls)
    n = ratios(walls, mats)
    extent = max(math.dist(p, q) for p in nodes for q in nodes)

    # shear flows under shear forces: those of the transformed section, through its
    # shear centre (their moment about it is zero)
    r = steel.analyze()
    centre = centroid(nodes, steel_walls) + np.asarray(r.shear_centre)
    for load in ({"vx": 1e5}, {"vy": -7e4}, {"vx": 3e4, "vy": 5e4}):
        got = sec.shear_stress(n_samples=N_WALL, material=STEEL, **load)
        want = steel.shear_stress(n_samples=N_WALL, **load)
        flows = [w.tau * np.linspace(ti, tj, N_WALL) for w, (_, _, ti, tj) in zip(got, walls)]
        want_flows = [w.tau * np.linspace(ti, tj, N_WALL) for w, (_, _, ti, tj) in zip(want, steel_walls)]
        scale = max(np.abs(q).max() for q in want_flows)
        for a, b in zip(flows, want_flows):
            np.testing.assert_allclose(a, b, rtol=0, atol=1e-9 * scale)
        _, force, moment = resultants(nodes, walls, flows)
        np.testing.assert_allclose(force, [load.get("vx", 0.0), load.get("vy", 0.0)], rtol=1e-9, atol=1e-9 * 1e5)
        about_centre = moment - (centre[0] * force[1] - centre[1] * force[0])
        assert abs(about_centre) <= 1e-8 * 1e5 * extent

    # warping constant by the independent mid-line model of the transformed section, and
    # the member's twist by hand from the transformed constants (K0 at n t^3, not (n t)^3)
    f = sec.warping(STEEL, LENGTH, T)
    i_w = midline.solve(nodes, steel_walls)["i_w"] if r.i_omega > 0 else 0.0
    assert f.i_omega_eff == pytest.approx(i_w, rel=1e-9, abs=1e-9 * max(r.ic, r.k) * extent**2)
    k0 = sum(nk * math.dist(nodes[i], nodes[j]) * (ti + tj) * (ti**2 + tj**2) / 12
             for nk, (i, j, ti, tj) in zip(n, walls))
    assert f.theta[-1] == pytest.approx(cantilever_theta(k0, r.k1, r.ic, r.i_omega, LENGTH), rel=1e-9)


# Two cells side by side and an open flange: one sample from the support the twist is
# under a two-hundredth of the end twist.
TWO_CELLS = ([(0.0, 0.0), (0.0, 56.0), (0.0, 193.0), (40.0, 0.0), (40.0, 56.0), (40.0, 193.0), (262.0, 0.0),
              (262.0, 56.0), (262.0, 193.0)],
             [(0, 3, 1.0, 1.0), (2, 5, 1.0, 1.0), (3, 6, 1.0, 1.0), (7, 8, 1.0, 1.0), (4, 7, 1.0, 1.0),
              (5, 8, 1.0, 1.0), (0, 1, 1.0, 1.0), (1, 2, 1.0, 1.0)], None)


@PROPERTY
@given(wall_graphs(), st.sampled_from([1 + 1e-12, 1 - 1e-12]))
@example(TWO_CELLS, 1 + 1e-12)
def test_moduli_a_hair_from_the_reference_give_the_one_material_results(graph, factor):
    # Every wall of E (1 + 1e-12) goes through the weighted path; it must land where the
    # one-material path does.
    nodes, walls, _ = graph
    near = Material("near", STEEL.elastic_modulus * factor, 0.3, 0, 0)
    one = ThinWallSection(nodes, walls)
    hair = ThinWallSection(nodes, walls, [near] * len(walls))
    # the face stress of the open walls under T, a scale for the cells' mid-fibre stress
    face = T * max(max(w[2:]) for w in walls) / one.analyze().k
    for load in ({"vx": 1e5}, {"vy": 1e5}, {"mzz": T}):
        want = one.shear_stress(n_samples=7, **load)
        scale = max(max(abs(w.tau).max() for w in want), face if "mzz" in load else 0.0)
        for a, b in zip(hair.shear_stress(material=STEEL, n_samples=7, **load), want):
            np.testing.assert_allclose(a.tau, b.tau, rtol=0, atol=1e-9 * scale)
    fa, fb = hair.warping(STEEL, LENGTH, T), one.warping(STEEL, LENGTH, T)
    assert fa.i_omega_eff == pytest.approx(fb.i_omega_eff, rel=1e-9)
    assert fa.k == pytest.approx(fb.k, rel=1e-9, abs=1e-12)
    # Near the support the twist is small, a sum of terms the size of the end twist that
    # nearly cancel: each sample is as accurate as that scale, not as itself.
    assert fa.theta[-1] == pytest.approx(fb.theta[-1], rel=1e-9)
    np.testing.assert_allclose(fa.theta, fb.theta, rtol=0, atol=1e-9 * np.abs(fb.theta).max())
    for a, b in zip(hair.total_torsion_shear(STEEL, LENGTH, T, 0, n_wall=5),
                    one.total_torsion_shear(STEEL, LENGTH, T, 0, n_wall=5)):
        np.testing.assert_allclose(a.tau, b.tau, rtol=0, atol=1e-8 * face)
