"""Thin-walled sections: the warping shear flow in equilibrium on every section, and the
sections that do not warp. References: an independent mid-line model (tests/midline.py)
and hand values."""
import math

import numpy as np
import pytest
from hypothesis import HealthCheck, assume, given, settings
from hypothesis import strategies as st

import midline
from varnok import Material, ThinWallSection, VarnokError

STEEL = Material("S355", 210000.0, 0.3, 355.0, 7.85e-6)
SOFT = Material("soft", 70000.0, 0.3, 0, 0)
G = 210000.0 / 2.6
T = 1e6


def moved(nodes, angle=0.0, shift=(0.0, 0.0), digits=None, mirror=False):
    c, s = math.cos(angle), math.sin(angle)
    out = [((-x if mirror else x), y) for x, y in nodes]
    out = [(c * x - s * y + shift[0], s * x + c * y + shift[1]) for x, y in out]
    return [(round(x, digits), round(y, digits)) for x, y in out] if digits is not None else out


def peak(stresses):
    return max(np.abs(np.asarray(w.tau if hasattr(w, "tau") else w)).max() for w in stresses)


# ---- sections that do not warp ------------------------------------------------------------

ANGLE = ([(100, 0), (0, 0), (0, 80)], [(0, 1, 8, 8), (1, 2, 8, 8)])
TEE = ([(-60, 0), (0, 0), (60, 0), (0, -100)], [(0, 1, 10, 10), (1, 2, 10, 10), (1, 3, 8, 8)])
CROSS = ([(-60, 0), (0, 0), (60, 0), (0, -100), (0, 50)],
         [(0, 1, 10, 10), (1, 2, 10, 10), (1, 3, 8, 8), (1, 4, 8, 8)])
SQUARE = ([(0, 0), (100, 0), (100, 100), (0, 100)], [(0, 1, 2, 2), (1, 2, 2, 2), (2, 3, 2, 2), (3, 0, 2, 2)])
PLACINGS = [dict(), dict(angle=0.7, shift=(1e5, -3e4), digits=6), dict(angle=2.1, mirror=True)]


@pytest.mark.parametrize("placing", PLACINGS, ids=["drawn", "turned-far-rounded", "mirrored"])
@pytest.mark.parametrize("shape, t_max, closed", [(ANGLE, 8, False), (TEE, 10, False), (CROSS, 10, False),
                                                 (SQUARE, 2, True)], ids=["angle", "tee", "cruciform", "square"])
def test_sections_that_do_not_warp_twist_by_saint_venant_alone(shape, t_max, closed, placing):
    # The angle's I_w of rounding (1e-23) must not give a decay of 3e13 /mm and warping
    # shear of 1.9e33 MPa, nor the cruciform (I_w 0) be refused as singular.
    nodes, walls = shape
    sec = ThinWallSection(moved(nodes, **placing), walls)
    r = sec.analyze()
    assert r.i_omega == 0 and not r.omega.any() and not r.i_omega_k.any()
    length = 3000.0
    f = sec.warping(STEEL, length, T)
    gk = G * r.k
    # a square box's cells shear exactly as its walls turn: Benscoter factor (Ic - K1) / (Ic + K0) = 0
    assert f.a == math.inf and f.k == (0 if closed else 1) and f.i_omega_eff == 0
    assert not np.asarray(f.t3).any() and not np.asarray(f.bimoment).any()
    np.testing.assert_allclose(f.theta_prime, T / gk, rtol=1e-13)
    np.testing.assert_allclose(f.chi_prime, f.theta_prime, rtol=1e-13)
    np.testing.assert_allclose(f.theta, T * np.asarray(f.x) / gk, rtol=1e-13, atol=1e-18)
    # the surface stress T t_max / K: 1e6 x 8 / 30720 = 260.4 MPa for the angle
    assert G * t_max * f.theta_prime[0] == pytest.approx(T * t_max / r.k, rel=1e-13)
    if shape is ANGLE:  # rounding to 6 decimals moves K by 2e-9
        assert r.k == pytest.approx(180 * 8**3 / 3, rel=1e-8) and T * 8 / r.k == pytest.approx(260.4167, rel=1e-6)
    for station in (0, 10):
        assert peak(sec.secondary_shear(STEEL, length, T, station)) == 0
        total = sec.total_torsion_shear(STEEL, length, T, station, n_wall=5)
        if closed:  # the Bredt flow everywhere, as in uniform torsion
            for a, b in zip(total, sec.shear_stress(mzz=T, n_samples=5)):
                np.testing.assert_allclose(a.tau, b.tau, rtol=1e-12)
        else:  # the Saint-Venant stress of open walls lies at their faces
            assert peak(total) == 0


@pytest.mark.parametrize("left, right, m_z, theta", [
    # theta(x) of GK theta'' = -m_z by hand, L = 3000
    ("clamped", "free", 0.0, lambda x, gk: T * x / gk),
    ("free", "forked", 0.0, lambda x, gk: T * (3000 - x) / gk),
    ("forked", "clamped", 2.0, lambda x, gk: 2.0 * x * (3000 - x) / (2 * gk)),
    ("clamped", "free", 2.0, lambda x, gk: (T + 2.0 * 3000) * x / gk - 2.0 * x * x / (2 * gk)),
])
def test_a_section_that_does_not_warp_under_any_ends(left, right, m_z, theta):
    sec = ThinWallSection(*CROSS)
    gk = G * sec.analyze().k
    # with no free end only m_z loads the member
    torque = T if "free" in (left, right) else 0.0
    f = sec.warping(STEEL, 3000.0, torque, left=left, right=right, m_z=m_z)
    want = theta(np.asarray(f.x), gk)
    np.testing.assert_allclose(f.theta, want, rtol=1e-12, atol=1e-12 * np.abs(want).max())
    np.testing.assert_allclose(np.gradient(want, f.x, edge_order=2), f.theta_prime, rtol=1e-9,
                               atol=1e-9 * np.abs(f.theta_prime).max())
    assert not np.asarray(f.bimoment).any() and not np.asarray(f.t3).any()


@pytest.mark.parametrize("flange, warps", [(1.0, True), (1e-2, True), (1e-5, False)])
def test_the_warping_threshold_spares_real_sections(flange, warps):
    # A channel of 200 x 6 web and flanges of width b, 10 thick: I_w by the closed form
    # t_f b^3 h^2 (3 b t_f + 2 h t_w) / (12 (6 b t_f + h t_w)), 2e-11 of I_p R^2 at
    # b = 1e-2 mm, still a warping section; at 1e-5 mm, 2e-20: a tee in all but name.
    b, tf, h, tw = flange, 10.0, 200.0, 6.0
    sec = ThinWallSection([(b, h / 2), (0, h / 2), (0, -h / 2), (b, -h / 2)],
                          [(0, 1, tf, tf), (1, 2, tw, tw), (2, 3, tf, tf)])
    i_w = tf * b**3 * h**2 * (3 * b * tf + 2 * h * tw) / (12 * (6 * b * tf + h * tw))
    r = sec.analyze()
    if warps:
        assert r.i_omega == pytest.approx(i_w, rel=1e-9)
        assert sec.warping(STEEL, 3000.0, T).a < math.inf
    else:
        assert r.i_omega == 0


# ---- the equilibrium flow of closed sections ----------------------------------------------

def box(b, h, t=10.0, lip=None):
    nodes = [(0, 0), (b, 0), (b, h), (0, h)]
    walls = [(0, 1, t, t), (1, 2, t, t), (2, 3, t, t), (3, 0, t, t)]
    if lip:
        nodes, walls = nodes + [(b + lip, h)], walls + [(2, 4, t, t)]
    return nodes, walls


def two_cells(b, h, t=10.0):
    return ([(0, 0), (b / 2, 0), (b, 0), (b, h), (b / 2, h), (0, h)],
            [(0, 1, t, t), (1, 2, t, t), (2, 3, t, t), (3, 4, t, t), (4, 5, t, t), (5, 0, t, t), (1, 4, t, t)])


def joined_boxes(b=200.0, h=400.0, gap=100.0, t=10.0):
    return ([(0, 0), (b, 0), (b, h), (0, h), (b + gap, h), (2 * b + gap, h), (2 * b + gap, 0), (b + gap, 0)],
            [(0, 1, t, t), (1, 2, t, t), (2, 3, t, t), (3, 0, t, t), (2, 4, t, t), (4, 5, t, t), (5, 6, t, t),
             (6, 7, t, t), (7, 4, t, t)])


# A cell with tapered walls (one of them by a factor 3) and a tapered outstand; two
# cells with walls tapered by factors of 20, where no single Gauss rule is exact.
TAPERED = ([(0, 0), (200, 0), (230, 110), (-10, 90), (280, 140)],
           [(0, 1, 10, 12), (1, 2, 4, 12), (2, 3, 8, 8), (3, 0, 6, 5), (2, 4, 9, 6)])
STEEP = ([(0, 0), (150, 0), (300, 0), (300, 120), (150, 120), (0, 120)],
         [(0, 1, 1, 20), (1, 2, 8, 8), (2, 3, 15, 0.75), (3, 4, 8, 8), (4, 5, 8, 8), (5, 0, 8, 8), (1, 4, 2, 6)])


# Clamped-free, 3 m, T = 1 kNm, at the clamp; the peaks of the mid-fibre total stress
# (MPa) of the equilibrium flow. The kinematic formula would give 0.833 and 0.500 for
# the boxes, 0.833 for the two-cell box, 0.340 for the joined boxes and refuse the
# tapered cell. (0.8976 and 0.5367 with the Benscoter factor 1 - K / Ic, which takes K0
# off the cells' shear stiffness.)
@pytest.mark.parametrize("shape, expected_peak", [
    (box(200, 400), 0.9013), (box(200, 800), 0.5371), (two_cells(400, 200), None), (joined_boxes(), None),
    (TAPERED, None), (STEEP, None),
], ids=["box-200x400", "box-200x800", "two-cell", "joined-boxes", "tapered-cell", "steep-cells"])
def test_closed_sections_take_the_equilibrium_flow(shape, expected_peak):
    nodes, walls = shape
    sec, n = ThinWallSection(nodes, walls), 21
    k = midline.benscoter(nodes, walls)
    assert sec.warping(STEEL, 3000.0, T).k == pytest.approx(k, rel=1e-10)
    want3, want = midline.torsion_stresses(nodes, walls, k * T, (1 - k) * T, n)
    got3 = sec.secondary_shear(STEEL, 3000.0, T, 0, n_wall=n)
    got = sec.total_torsion_shear(STEEL, 3000.0, T, 0, n_wall=n)
    scale = peak(want)
    for a, b, c, d in zip(got3, want3, got, want):
        np.testing.assert_allclose(a.tau, b, rtol=0, atol=1e-9 * scale)
        np.testing.assert_allclose(c.tau, d, rtol=0, atol=1e-9 * scale)
    if expected_peak:
        assert peak(got) == pytest.approx(expected_peak, abs=1e-4)


@pytest.mark.parametrize("station", [0, 2])
def test_a_box_with_a_lip_of_a_micron_is_the_box(station):
    # The 0.001 mm lip keeps the box's kinematic stress (flanges 0.833 constant at the
    # clamp) rather than switching it to the equilibrium flow (0.692 to 0.898).
    plain, lipped = ThinWallSection(*box(200, 400)), ThinWallSection(*box(200, 400, lip=1e-3))
    for call in ("secondary_shear", "total_torsion_shear"):
        a = getattr(plain, call)(STEEL, 3000.0, T, station, n_wall=9)
        b = getattr(lipped, call)(STEEL, 3000.0, T, station, n_wall=9)[:4]
        scale = peak(a)
        assert scale > 1e-3
        for x, y in zip(a, b):
            np.testing.assert_allclose(x.tau, y.tau, rtol=0, atol=2e-5 * scale)


def test_docstrings_state_the_equilibrium_flow():
    from varnok import ThinWallResults, WarpingField
    assert "`tau3 = -T3 S_w(s) / (I_w t)`" in ThinWallSection.secondary_shear.__doc__
    assert "open\nand closed profiles alike" in ThinWallSection.secondary_shear.__doc__
    assert "Benscoter" not in ThinWallSection.secondary_shear.__doc__
    assert "`tau3` plus the Bredt flow" in ThinWallSection.total_torsion_shear.__doc__
    assert "exactly 0" in ThinWallResults.i_omega.__doc__ and "infinite" in WarpingField.a.__doc__


# ---- properties on random wall graphs -----------------------------------------------------

@st.composite
def wall_graphs(draw, materials=False, kinds=("open", "closed", "mixed")):
    """A connected planar graph on a skewed lattice: open (a spanning tree), closed (the
    cells alone) or mixed (cells and outstands), tapered walls among them."""
    nx, ny = draw(st.integers(1, 3)), draw(st.integers(1, 2))
    xs = np.cumsum([0.0] + [draw(st.floats(40, 250)) for _ in range(nx)])
    ys = np.cumsum([0.0] + [draw(st.floats(40, 250)) for _ in range(ny)])
    skew = draw(st.floats(-0.6, 0.6))
    index = {(i, j): i * (ny + 1) + j for i in range(nx + 1) for j in range(ny + 1)}
    lattice = {v: (xs[i] + skew * ys[j], ys[j]) for (i, j), v in index.items()}
    edges = [(index[i, j], index[i + 1, j]) for i in range(nx) for j in range(ny + 1)]
    edges += [(index[i, j], index[i, j + 1]) for i in range(nx + 1) for j in range(ny)]
    edges = draw(st.permutations(edges))
    parent = list(range(len(lattice)))

    def root(v):
        while parent[v] != v:
            v = parent[v]
        return v
    tree, extra = [], []
    for a, b in edges:
        ra, rb = root(a), root(b)
        (tree if ra != rb else extra).append((a, b))
        parent[ra] = rb
    kind = draw(st.sampled_from(kinds))
    chosen = tree + (extra[:draw(st.integers(1, len(extra)))] if kind != "open" and extra else [])
    if kind == "closed":  # strip the outstands down to the cells
        while True:
            degree = np.bincount(np.ravel(chosen), minlength=len(lattice))
            leaves = [e for e in chosen if degree[e[0]] == 1 or degree[e[1]] == 1]
            if not leaves or len(leaves) == len(chosen):
                break
            chosen = [e for e in chosen if e not in leaves]
    pos = dict(lattice)
    if kind != "closed":  # outstands from lattice corners, pointing away from the lattice
        for i, j in draw(st.lists(st.sampled_from([(0, 0), (nx, 0), (0, ny), (nx, ny)]), max_size=2, unique=True)):
            d = draw(st.floats(10, 80))
            tip = len(pos)
            x, y = lattice[index[i, j]]
            pos[tip] = (x + (d if i else -d), y + (d if j else -d) * 0.7)
            chosen.append((index[i, j], tip))
    used = sorted({v for e in chosen for v in e})
    renumber = {v: n for n, v in enumerate(used)}
    nodes = [pos[v] for v in used]
    walls = []
    for a, b in chosen:
        t = draw(st.floats(1, 8))
        tapered = draw(st.booleans())
        walls.append((renumber[a], renumber[b], t, t * draw(st.floats(0.4, 2.5)) if tapered else t))
    try:
        ThinWallSection(nodes, walls)
    except VarnokError:
        # Stocky walls meeting at a joint can count more of their material twice than
        # the mid-line model allows: such a graph is refused, not drawn.
        assume(False)
    mats = None
    if materials == "always" or (materials and draw(st.booleans())):
        mats = [draw(st.sampled_from([None, SOFT, STEEL])) for _ in walls]
    return nodes, walls, mats


PROPERTY = settings(max_examples=30, deadline=None, suppress_health_check=[HealthCheck.too_slow])
LENGTH, N_WALL = 2000.0, 33


def flows(sec, walls, station, total=False):
    call = sec.total_torsion_shear if total else sec.secondary_shear
    return [w.tau * np.linspace(ti, tj, N_WALL) for w, (_, _, ti, tj) in zip(call(STEEL, LENGTH, T, station,
                                                                                    n_wall=N_WALL), walls)]


def resultants(nodes, walls, q):
    """Out-of-balance flow per node, net force and moment about the origin; Boole's rule
    on 32 intervals, exact for the cubic flows of uniform walls."""
    simpson = np.full(N_WALL, 14.0)
    simpson[1::2], simpson[2::4], simpson[[0, -1]] = 32, 12, 7
    simpson *= 2 / (45 * (N_WALL - 1))
    balance, force, moment = np.zeros(len(nodes)), np.zeros(2), 0.0
    for qk, (i, j, _, _) in zip(q, walls):
        a, b = np.asarray(nodes[i], float), np.asarray(nodes[j], float)
        length = math.dist(a, b)
        resultant = length * simpson @ qk
        force += resultant * (b - a) / length
        moment += resultant * (a[0] * b[1] - a[1] * b[0]) / length
        balance[i] += qk[0]
        balance[j] -= qk[-1]
    return balance, force, moment


@PROPERTY
@given(wall_graphs(materials=True), st.sampled_from([0, 3]))
def test_warping_flow_is_in_equilibrium_on_any_wall_graph(graph, station):
    # Zero at the free tips, balanced at every junction, no resultant force, and its
    # moment is the warping torque T3 (with the Bredt flow of GK theta', T less the
    # Saint-Venant share G sum(g_k K0_k) theta' at the wall faces, g_k = G_k / G).
    # Thick cell walls (K above Ic) included: they are not refused.
    nodes, walls, mats = graph
    sec = ThinWallSection(nodes, walls, mats)
    r = sec.analyze()
    f = sec.warping(STEEL, LENGTH, T)
    ratio = [1.0 if m is None else m.shear_modulus / STEEL.shear_modulus for m in (mats or [None] * len(walls))]
    k0 = sum(g * math.dist(nodes[i], nodes[j]) * (ti + tj) * (ti**2 + tj**2) / 12
             for g, (i, j, ti, tj) in zip(ratio, walls))
    if r.i_omega == 0:  # a square cell
        assert peak(sec.secondary_shear(STEEL, LENGTH, T, station)) == 0
        return
    t3, extent = f.t3[station], max(math.dist(p, q) for p in nodes for q in nodes)
    checks = [(flows(sec, walls, station), t3),
              (flows(sec, walls, station, total=True), T - G * k0 * f.theta_prime[station])]
    for q, torque in checks:
        scale = max(np.abs(qk).max() for qk in q)
        balance, force, moment = resultants(nodes, walls, q)
        assert np.abs(balance).max() <= 1e-9 * scale  # free tips included
        assert np.abs(force).max() <= 1e-7 * scale * extent
        assert moment == pytest.approx(torque, rel=1e-7, abs=1e-9 * T)


@PROPERTY
@given(wall_graphs())
def test_warping_flow_matches_the_independent_mid_line_model(graph):
    nodes, walls, _ = graph
    sec, station, n = ThinWallSection(nodes, walls), 3, 9
    r = sec.analyze()
    assume(r.i_omega > 0)
    f = sec.warping(STEEL, LENGTH, T)
    ref = midline.solve(nodes, walls)
    assert r.i_omega == pytest.approx(ref["i_w"], rel=1e-9)
    want3, want = midline.torsion_stresses(nodes, walls, f.t3[station], G * r.k * f.theta_prime[station], n)
    got3 = sec.secondary_shear(STEEL, LENGTH, T, station, n_wall=n)
    got = sec.total_torsion_shear(STEEL, LENGTH, T, station, n_wall=n)
    for mine, theirs in [(got3, want3), (got, want)]:
        scale = peak(theirs)
        for a, b in zip(mine, theirs):
            np.testing.assert_allclose(a.tau, b, rtol=0, atol=1e-8 * scale)


@PROPERTY
@given(wall_graphs(materials=True), st.data())
def test_warping_flow_follows_the_section(graph, data):
    # Turned by any angle and moved far (its coordinates rounded to 6 decimals or not),
    # mirrored (under the opposite torque), renumbered
    # with walls reversed, and given a lip of a micron at a node: the same flows.
    nodes, walls, mats = graph
    base = ThinWallSection(nodes, walls, mats)
    station = 2
    want = [w.tau for w in base.total_torsion_shear(STEEL, LENGTH, T, station, n_wall=7)]
    want3 = [w.tau for w in base.secondary_shear(STEEL, LENGTH, T, station, n_wall=7)]
    scale = max(peak(want), 1e-300)

    def same(sec, torque=T, walls_order=range(len(walls)), flipped=(), tol=1e-8):
        for got, ref in [(sec.total_torsion_shear(STEEL, LENGTH, torque, station, n_wall=7), want),
                         (sec.secondary_shear(STEEL, LENGTH, torque, station, n_wall=7), want3)]:
            for k, w in zip(walls_order, got):
                tau = -w.tau[::-1] if k in flipped else w.tau
                np.testing.assert_allclose(tau, ref[k], rtol=0, atol=tol * scale + 1e-300)

    angle = data.draw(st.floats(-math.pi, math.pi))
    same(ThinWallSection(moved(nodes, angle, (3e4, -2e4)), walls, mats), tol=1e-7)
    same(ThinWallSection(moved(nodes, angle, (3e4, -2e4), digits=6), walls, mats), tol=1e-6)
    same(ThinWallSection(moved(nodes, angle, mirror=True), walls, mats), torque=-T)
    perm = data.draw(st.permutations(range(len(nodes))))
    order = data.draw(st.permutations(range(len(walls))))
    flipped = set(data.draw(st.lists(st.sampled_from(range(len(walls))), unique=True)))
    new_nodes = [None] * len(nodes)
    for v, p in enumerate(nodes):
        new_nodes[perm[v]] = p
    new_walls, new_mats = [], None if mats is None else [mats[k] for k in order]
    for k in order:
        i, j, ti, tj = walls[k]
        new_walls.append((perm[j], perm[i], tj, ti) if k in flipped else (perm[i], perm[j], ti, tj))
    same(ThinWallSection(new_nodes, new_walls, new_mats), walls_order=order, flipped=flipped)
    # a lip of 0.001 mm, diagonal to the lattice, at any node
    v = data.draw(st.sampled_from(range(len(nodes))))
    x, y = nodes[v]
    # (it changes the flows by its share of the statical moments, some 1e-5)
    t = min(min(w[2:]) for w in walls)
    lipped = ThinWallSection(nodes + [(x + 7.1e-4, y + 7.1e-4)], walls + [(v, len(nodes), t, t)],
                             None if mats is None else mats + [None])
    same(lipped, tol=1e-3)


@PROPERTY
@given(wall_graphs(materials="always", kinds=("open",)))
def test_a_wall_of_another_modulus_carries_the_flow_of_a_wall_that_thick(graph):
    # The warping stress weights each wall by E_k / E: on an open section, where
    # equilibrium alone fixes the flow, the flows per unit T3 are those of the section
    # whose walls are E_k / E times as thick.
    nodes, walls, mats = graph
    assume(any(mats))
    sec = ThinWallSection(nodes, walls, mats)
    r = sec.analyze()
    assume(r.k1 <= 1e-6 * r.k and r.i_omega > 0)
    ratio = [1.0 if m is None else m.elastic_modulus / STEEL.elastic_modulus for m in mats]
    thick = [(i, j, ti * r, tj * r) for (i, j, ti, tj), r in zip(walls, ratio)]
    per_t3 = []
    for s, ws in [(sec, walls), (ThinWallSection(nodes, thick), thick)]:
        t3 = s.warping(STEEL, LENGTH, T).t3[0]
        per_t3.append([w.tau * np.linspace(ti, tj, 7) / t3
                       for w, (_, _, ti, tj) in zip(s.secondary_shear(STEEL, LENGTH, T, 0, n_wall=7), ws)])
    scale = max(np.abs(q).max() for q in per_t3[1])
    for a, b in zip(*per_t3):
        np.testing.assert_allclose(a, b, rtol=0, atol=1e-9 * scale)
