"""Section results as properties of the section, not of its drawing.

One drawing helper turns a section by quarter turns, mirrors it, shifts it and reorders or
reverses its rings (or walls); every result must then follow the rule of its kind: scalars
stay, points and offsets move with the drawing, second-moment and shear-flexibility tensors
turn as R T R^T, section moduli follow their fibre direction, principal values keep their
size and change sign only with the direction of axis 1, stresses at turned points under
turned actions are the turned stresses. Mesh-free values agree to rounding; warping values
are compared on the very same mesh moved (a gmsh file), where they too agree to rounding,
and across the two drawings' own meshes to their discretisation error.
"""
import math
import os
import random
import tempfile

import numpy as np
import pytest
from hypothesis import HealthCheck, example, given, settings, strategies as st

from drawing import Drawing
from io_files import msh
from varnok import (CompositeSection, CompoundGeometry, Geometry, Material, MaterialRegion, Section,
                    ThinWallSection, VarnokError, import_gmsh, library)

STEEL = Material("steel", 200000.0, 0.3, 355.0, 7.85e-6)
CONCRETE = Material("concrete", 33000.0, 0.2, 30.0, 2.5e-6)
DRAWINGS = st.builds(Drawing, st.integers(0, 3), st.booleans(),
                     st.sampled_from([(0.0, 0.0), (250.0, -75.5), (-1.0e4, 3.0e3)]))


def fibres(g):
    """Section moduli keyed by the direction of their extreme fibre."""
    return {(0, 1): g.zxx_plus, (0, -1): g.zxx_minus, (1, 0): g.zyy_plus, (-1, 0): g.zyy_minus}


def axis_one(phi_deg):
    return np.array([math.cos(math.radians(phi_deg)), math.sin(math.radians(phi_deg))])


def axis_sign(move, phi, phi_moved, i11, i22):
    """+-1: the moved drawing's axis 1 against the moved axis 1 (they must be one line)."""
    d, d_moved = move.r @ axis_one(phi), axis_one(phi_moved)
    if i11 - i22 > 1e-6 * i11:
        assert abs(d[0] * d_moved[1] - d[1] * d_moved[0]) < 1e-9
    return 1.0 if d @ d_moved > 0 else -1.0


# Outlines without two axes of symmetry, where a turn or a mirror shows in every value:
# an unequal angle, a tee with a hole off its axis, a rounded angle, a lipped zed, a channel.
def tee_with_hole():
    return [[(0, 0), (120, 0), (120, 15), (70, 15), (70, 140), (50, 140), (50, 15), (0, 15)]], \
        [[(10, 4), (30, 4), (30, 11), (10, 11)]]


SHAPES = {
    "angle": lambda: Geometry([[(0, 0), (60, 0), (60, 8), (8, 8), (8, 100), (0, 100)]]),
    "tee with hole": lambda: Geometry(*tee_with_hole()),
    "lib angle": lambda: library.angle_section(100, 65, 8, 9, 4, 4),
    "lib zed": lambda: library.zed_section(120, 45, 60, 15, 3, 0, 4),
    "lib channel": lambda: library.channel_section(160, 70, 10, 7, 0, 4),
}


def rings_of(g):
    outer, holes = g.contours()
    return [list(map(tuple, r)) for r in outer], [list(map(tuple, r)) for r in holes]


def moved_geometry(g, move, rng):
    outer, holes = rings_of(g)
    return Geometry(move.rings(outer, rng), move.rings(holes, rng) or None)


# ---- mesh-free properties: exact up to rounding --------------------------------------------

def check_mesh_free(s0, s1, move, rel):
    g0, g1 = s0.geometric(), s1.geometric()
    size = math.sqrt(g0.area)
    assert g1.area == pytest.approx(g0.area, rel=rel)
    assert (g1.cx, g1.cy) == pytest.approx(move.point((g0.cx, g0.cy)), abs=rel * size)
    scale = rel * (g0.ixx_c + g0.iyy_c)
    assert (g1.ixx_c, g1.iyy_c, g1.ixy_c) == pytest.approx(move.tensor(g0.ixx_c, g0.iyy_c, g0.ixy_c), abs=scale)
    assert (g1.i11, g1.i22) == pytest.approx((g0.i11, g0.i22), abs=scale)
    axis_sign(move, g0.phi_deg, g1.phi_deg, g0.i11, g0.i22)
    moved = move.by_direction(fibres(g0))
    assert fibres(g1) == pytest.approx(moved, rel=rel)
    assert (g1.perimeter, g1.ry, g1.rx) == pytest.approx((g0.perimeter, *move.by_axis(g0.ry, g0.rx)), rel=rel)
    p0, p1 = s0.plastic(), s1.plastic()  # bisected: to 1e-9, not to rounding
    # The plastic axes cut the area in halves: their crossing is a point of the section.
    assert (p1.x_pna, p1.y_pna) == pytest.approx(move.point((p0.x_pna, p0.y_pna)), abs=1e-9 * size)
    assert (p1.syy, p1.sxx) == pytest.approx(move.by_axis(p0.syy, p0.sxx), rel=1e-9)
    assert (p1.sf_yy, p1.sf_xx) == pytest.approx(move.by_axis(p0.sf_yy, p0.sf_xx), rel=1e-9)


@settings(max_examples=30, deadline=None)
@given(st.sampled_from(sorted(SHAPES)), DRAWINGS, st.randoms(use_true_random=False))
def test_mesh_free_properties_follow_the_drawing(shape, move, rng):
    g = SHAPES[shape]()
    s0, s1 = Section(g, STEEL), Section(moved_geometry(g, move, rng), STEEL)
    # Moved by `shift`, a vertex keeps its place to about 1e-16 x shift.
    size = math.sqrt(s0.geometric().area)
    check_mesh_free(s0, s1, move, max(1e-12, 1e-13 * float(np.abs(move.shift).max()) / size))


# A library shape drawn with its two widths swapped is the other drawn mirrored (or turned).
@pytest.mark.parametrize("shape, swapped, move", [
    (lambda: library.angle_section(100, 65, 8, 9, 4, 4), lambda: library.angle_section(65, 100, 8, 9, 4, 4),
     Drawing(3, True, (0.0, 0.0))),
    (lambda: library.elliptical_hollow_section(120, 60, 6, 16),
     lambda: library.elliptical_hollow_section(60, 120, 6, 16), Drawing(3, True, (0.0, 0.0))),
    (lambda: library.zed_section(120, 45, 60, 15, 3, 5, 4), lambda: library.zed_section(120, 60, 45, 15, 3, 5, 4),
     Drawing(2, False, (3.0, 120.0))),
], ids=["angle", "elliptical hollow", "zed"])
def test_library_shapes_with_swapped_widths_are_mirror_images(shape, swapped, move):
    check_mesh_free(Section(shape()), Section(swapped()), move, 1e-12)


# ---- warping values on one mesh moved ------------------------------------------------------

def mesh_file(solved, move, rng):
    """The solved section's own mesh, moved, its nodes renumbered and elements reordered."""
    nodes = [move.point(p) for p in solved.mesh_nodes()]
    order = list(range(len(nodes)))
    rng.shuffle(order)  # order[i]: new id of node i (less one)
    els = [[order[int(k)] + 1 for k in e] for e in solved.mesh_elements()]
    rng.shuffle(els)
    ids = sorted((order[i] + 1, x, y) for i, (x, y) in enumerate(nodes))
    data = msh(ids, [(i + 1, 9, [1, 1], e) for i, e in enumerate(els)])
    with tempfile.NamedTemporaryFile(suffix=".msh", delete=False) as f:
        f.write(data)
    try:
        return import_gmsh(f.name)
    finally:
        os.unlink(f.name)


def check_warping(w0, w1, move, phi0, phi1, i11, i22, rel):
    size = math.hypot(w0.x_se, w0.y_se) + abs(w0.j) ** 0.25  # a length of the section
    # J is Ixx + Iyy less the warping work: it keeps the rounding of that sum, which
    # is 1e3 times J on a thin wall.
    assert w1.j == pytest.approx(w0.j, rel=rel, abs=1e-2 * rel * (i11 + i22))
    for name in ["cw", "a_s11", "a_s22"]:
        assert getattr(w1, name) == pytest.approx(getattr(w0, name), rel=rel), name
    for x, y in [("x_se", "y_se"), ("x_st", "y_st")]:
        assert (getattr(w1, x), getattr(w1, y)) == pytest.approx(
            move.vector((getattr(w0, x), getattr(w0, y))), abs=rel * size), x
    # Shear flexibilities 1/A_s turn as a tensor (1/A_sxy is the off-diagonal term).
    flex = [1 / w0.a_sy, 1 / w0.a_sx, 1 / w0.a_sxy]
    moved = move.tensor(*flex)
    assert (1 / w1.a_sy, 1 / w1.a_sx, 1 / w1.a_sxy) == pytest.approx(moved, abs=rel * max(map(abs, flex)))
    # Monosymmetry: (beta_y, beta_x) is an offset along (x, y).
    beta = move.vector((w0.beta_y_minus, w0.beta_x_minus))
    assert (w1.beta_y_minus, w1.beta_x_minus) == pytest.approx(beta, abs=rel * size)
    assert (w1.beta_y_plus, w1.beta_x_plus) == pytest.approx(tuple(-b for b in beta), abs=rel * size)
    # Along axis 1 a value changes sign with its direction; across it, with the handedness too.
    s = axis_sign(move, phi0, phi1, i11, i22)
    along = [(w0.x11_se, w1.x11_se), (w0.x11_st, w1.x11_st), (w0.beta_22_minus, w1.beta_22_minus)]
    across = [(w0.y22_se, w1.y22_se), (w0.y22_st, w1.y22_st), (w0.beta_11_minus, w1.beta_11_minus)]
    for v0, v1 in along:
        assert v1 == pytest.approx(s * v0, abs=rel * size)
    for v0, v1 in across:
        assert v1 == pytest.approx(s * move.det * v0, abs=rel * size)


# The mesh's moments were taken about the origin: 1e6 mm away, the angle's J was 9 % off.
@settings(max_examples=12, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(st.sampled_from(sorted(SHAPES)), DRAWINGS, st.randoms(use_true_random=False))
@example("angle", Drawing(1, True, (1.0e6, -1.0e6)), None)
def test_warping_values_on_the_moved_mesh(shape, move, rng):
    g, rng = SHAPES[shape](), rng or random.Random(0)
    solved = Section(g, STEEL).analyze(60.0)
    ge = solved.geometric()
    m0 = mesh_file(solved, Drawing(0, False, (0.0, 0.0)), rng)
    m1 = mesh_file(solved, move, rng)
    w0, w1 = m0.warping(0.3), m1.warping(0.3)
    check_warping(solved.warping(), w0, Drawing(0, False, (0.0, 0.0)), ge.phi_deg, m0.geometric().phi_deg,
                  ge.i11, ge.i22, 1e-9)
    # Moved, a node keeps its place to 1e-16 x shift: on a 2 mm wall, whose J is a
    # difference 1e3 times smaller than Ixx + Iyy, that is 1e-13 x shift of J.
    rel = max(1e-9, 1e-13 * float(np.abs(move.shift).max()))
    check_warping(w0, w1, move, m0.geometric().phi_deg, m1.geometric().phi_deg, ge.i11, ge.i22, rel)


@settings(max_examples=6, deadline=None)
@given(st.sampled_from(sorted(SHAPES)), DRAWINGS, st.randoms(use_true_random=False))
def test_warping_values_of_two_drawings_agree_to_the_mesh(shape, move, rng):
    g = SHAPES[shape]()
    a, b = Section(g, STEEL).analyze(4.0), Section(moved_geometry(g, move, rng), STEEL).analyze(4.0)
    ga, gb = a.geometric(), b.geometric()
    check_warping(a.warping(), b.warping(), move, ga.phi_deg, gb.phi_deg, ga.i11, ga.i22, 3e-3)


# ---- stresses at moved points under moved actions -------------------------------------------

ACTIONS = dict(n=-2e5, vx=3e4, vy=-5e4, mxx=4e6, myy=-2.5e6, mzz=1.5e6)


def moved_actions(a, move):
    vx, vy = move.vector((a["vx"], a["vy"]))
    mxx, myy = move.moment(a["mxx"], a["myy"])
    return dict(n=a["n"], vx=vx, vy=vy, mxx=mxx, myy=myy, mzz=move.det * a["mzz"])


def check_stress(p0, p1, move, rel):
    scale = max(abs(p.sig_vm) for p in p0)
    for a, b in zip(p0, p1):
        assert b.sig_zz == pytest.approx(a.sig_zz, abs=rel * scale)
        assert (b.sig_zx, b.sig_zy) == pytest.approx(move.vector((a.sig_zx, a.sig_zy)), abs=rel * scale)
        assert (b.sig_zxy, b.sig_vm) == pytest.approx((a.sig_zxy, a.sig_vm), abs=rel * scale)


@settings(max_examples=8, deadline=None)
@given(st.sampled_from(sorted(SHAPES)), DRAWINGS, st.randoms(use_true_random=False))
def test_stresses_at_moved_points_under_moved_actions(shape, move, rng):
    g = SHAPES[shape]()
    a, b = Section(g, STEEL).analyze(4.0), Section(moved_geometry(g, move, rng), STEEL).analyze(4.0)
    # Away from the corners: at a re-entrant one the shear stress is singular, and its
    # value at a node there is the mesh's, not the section's; 6 mm off a channel's root
    # two meshes still differed by 2.1 % of the peak.
    outer, holes = rings_of(g)
    corners = np.array([p for r in outer + holes for p in r])
    nodes = [p for p in a.mesh_nodes() if np.hypot(*(corners - p).T).min() > 10.0]
    points = [tuple(nodes[i]) for i in rng.sample(range(len(nodes)), 8)]
    moved = [move.point(p) for p in points]
    # Bending and axial stress alone are closed forms of the exact moments: rounding only.
    bend = {k: ACTIONS[k] for k in ("n", "mxx", "myy")}
    check_stress(a.stress_at(points, **bend), b.stress_at(moved, **moved_actions(
        dict(bend, vx=0.0, vy=0.0, mzz=0.0), move)), move, 1e-9)
    check_stress(a.stress_at(points, **ACTIONS), b.stress_at(moved, **moved_actions(ACTIONS, move)), move, 2e-2)
    # About the principal axes: a moment along axis 1 turns with it, and reverses with
    # its direction and with the handedness; one along axis 2 with the direction only.
    ga, gb = a.geometric(), b.geometric()
    sign = axis_sign(move, ga.phi_deg, gb.phi_deg, ga.i11, ga.i22)
    check_stress(a.stress_at(points, m11=3e6, m22=-1e6),
                 b.stress_at(moved, m11=sign * move.det * 3e6, m22=-sign * 1e6), move, 1e-9)


# ---- composite sections --------------------------------------------------------------------

def composite_of(move, rng):
    """A steel tee with a hole under an off-centre concrete slab, drawn by `move`."""
    slab = [[(-40, 140), (200, 140), (200, 180), (-40, 180)]]
    tee = Geometry(move.rings(tee_with_hole()[0], rng), move.rings(tee_with_hole()[1], rng))
    regions = [MaterialRegion(tee, STEEL), MaterialRegion(Geometry(move.rings(slab, rng)), CONCRETE)]
    steel_first = rng is None or rng.random() < 0.5
    return CompositeSection(CompoundGeometry(regions if steel_first else regions[::-1])), steel_first


def composite_fibres(c):
    zxx_plus, zxx_minus, zyy_plus, zyy_minus = c.get_ez()
    return {(0, 1): zxx_plus, (0, -1): zxx_minus, (1, 0): zyy_plus, (-1, 0): zyy_minus}


@settings(max_examples=6, deadline=None)
@given(DRAWINGS, st.randoms(use_true_random=False))
def test_composite_results_follow_the_drawing(move, rng):
    (s0, _), (s1, steel_first) = composite_of(Drawing(0, False, (0.0, 0.0)), None), composite_of(move, rng)
    c0, c1 = s0.composite(), s1.composite()
    rel = 1e-12 + 1e-15 * float(np.abs(move.shift).max())
    assert (c1.area, c1.get_ea(), c1.ga, c1.perimeter) == pytest.approx((c0.area, c0.get_ea(), c0.ga, c0.perimeter),
                                                                        rel=rel)
    assert (c1.cx, c1.cy) == pytest.approx(move.point((c0.cx, c0.cy)), abs=rel * 100)
    eic = c0.get_eic()
    assert c1.get_eic() == pytest.approx(move.tensor(*eic), abs=rel * (eic[0] + eic[1]))
    assert c1.get_eip() == pytest.approx(c0.get_eip(), rel=rel)
    axis_sign(move, c0.phi_deg, c1.phi_deg, *c0.get_eip())
    assert composite_fibres(c1) == pytest.approx(move.by_direction(composite_fibres(c0)), rel=rel)
    y0, y1 = s0.yield_moments(), s1.yield_moments()
    assert (y1.my_yy, y1.my_xx) == pytest.approx(move.by_axis(y0.my_yy, y0.my_xx), rel=rel)
    assert (y1.my_11, y1.my_22) == pytest.approx((y0.my_11, y0.my_22), rel=rel)
    # Meshed: each drawing its own mesh, and the region sizes in the region order.
    sizes = [6.0, 30.0] if steel_first else [30.0, 6.0]
    a, b = s0.analyze([6.0, 30.0]), s1.analyze(sizes)
    w0, w1 = a.warping(), b.warping()
    assert (w1.ej, w1.egamma, w1.gj) == pytest.approx((w0.ej, w0.egamma, w0.gj), rel=3e-3)
    assert (w1.e_a_s11, w1.e_a_s22) == pytest.approx((w0.e_a_s11, w0.e_a_s22), rel=3e-3)
    assert (w1.e_a_sy, w1.e_a_sx) == pytest.approx(move.by_axis(w0.e_a_sy, w0.e_a_sx), rel=3e-3)
    for x, y in [("x_se", "y_se"), ("x_st", "y_st")]:
        assert (getattr(w1, x), getattr(w1, y)) == pytest.approx(
            move.vector((getattr(w0, x), getattr(w0, y))), abs=0.1), x
    points = [(60.0, 80.0), (100.0, 8.0), (20.0, 160.0), (150.0, 150.0)]
    r0 = a.stress_at(points, **ACTIONS)
    r1 = b.stress_at([move.point(p) for p in points], **moved_actions(ACTIONS, move))
    assert [p.material for p in r1] == [p.material for p in r0]
    check_stress(r0, r1, move, 2e-2)
    bend = dict(n=-2e5, vx=0.0, vy=0.0, mxx=4e6, myy=-2.5e6, mzz=0.0)
    check_stress(a.stress_at(points, **bend), b.stress_at([move.point(p) for p in points],
                                                           **moved_actions(bend, move)), move, 1e-9)


# ---- thin-walled sections ------------------------------------------------------------------

# (nodes, walls (i, j, t_i, t_j)): an open lipped channel, a closed cell with an
# outstand and tapered walls, and two cells side by side.
WALL_GRAPHS = {
    # (a lip folded back 18.4 degrees under the flange, to (30, 90), lay in the flange
    # over 18.6 mm2, 5.6 % of the two walls, and is refused as an overlap)
    "lipped channel": ([(30, 80), (60, 100), (0, 100), (0, 0), (80, 0), (80, 15)],
                       [(0, 1, 3, 3), (1, 2, 4, 4), (2, 3, 6, 5), (3, 4, 4, 4), (4, 5, 3, 3)]),
    "cell with outstand": ([(0.0, 0.0), (120.0, 10.0), (110.0, 70.0), (-5.0, 60.0), (140.0, 95.0)],
                           [(0, 1, 4.0, 6.0), (1, 2, 6.0, 5.0), (2, 3, 5.0, 3.0), (3, 0, 3.0, 4.0),
                            (2, 4, 5.0, 2.5)]),
    "two cells": ([(0, 0), (100, 0), (160, 0), (160, 70), (100, 70), (0, 70)],
                  [(0, 1, 4, 4), (1, 2, 4, 4), (2, 3, 3, 3), (3, 4, 4, 4), (4, 5, 4, 4), (5, 0, 3, 3),
                   (1, 4, 2, 2)]),
}


def redrawn(nodes, walls, move, rng):
    """The graph moved, its nodes renumbered, its walls listed in another order and some
    reversed; `place[k]`, `flipped[k]`: where wall k went and whether it was reversed."""
    order = list(range(len(nodes)))
    rng.shuffle(order)
    new_nodes = [None] * len(nodes)
    for i, p in enumerate(nodes):
        new_nodes[order[i]] = move.point(p)
    listed = list(range(len(walls)))
    rng.shuffle(listed)
    flipped = [rng.random() < 0.5 for _ in walls]
    new_walls = []
    for k in listed:
        i, j, ti, tj = walls[k]
        new_walls.append((order[j], order[i], tj, ti) if flipped[k] else (order[i], order[j], ti, tj))
    place = {k: listed.index(k) for k in range(len(walls))}
    return ThinWallSection(new_nodes, new_walls), place, flipped


@settings(max_examples=25, deadline=None)
@given(st.sampled_from(sorted(WALL_GRAPHS)), DRAWINGS, st.randoms(use_true_random=False))
def test_thin_wall_results_follow_the_drawing(graph, move, rng):
    nodes, walls = WALL_GRAPHS[graph]
    s0 = ThinWallSection(nodes, walls)
    s1, place, flipped = redrawn(nodes, walls, move, rng)
    r0, r1 = s0.analyze(), s1.analyze()
    # 1e-8: a reversed tapered wall puts the quadrature's error on the other end.
    rel = 1e-8
    for name in ["k", "k0", "k1"]:  # k1 of an open profile is 0 to rounding
        assert getattr(r1, name) == pytest.approx(getattr(r0, name), abs=rel * r0.k), name
    assert (r1.i_omega, r1.ic) == pytest.approx((r0.i_omega, r0.ic), rel=rel)
    assert r1.shear_centre == pytest.approx(move.vector(r0.shear_centre), abs=rel * 100)
    assert r1.a_red[::-1] == pytest.approx(move.by_axis(*r0.a_red[::-1]), rel=rel)
    flex = move.tensor(1 / r0.a_red[1], 1 / r0.a_red[0], 1 / r0.a_sxy)
    assert 1 / r1.a_sxy == pytest.approx(flex[2], abs=rel * (1 / r0.a_red[0] + 1 / r0.a_red[1]))
    # The sectorial coordinate about the shear centre changes sign with the handedness.
    assert sorted(r1.omega) == pytest.approx(sorted(move.det * np.asarray(r0.omega)), abs=rel * np.abs(r0.omega).max())
    vx, vy, mzz = 300.0, -700.0, 2e5
    mvx, mvy = move.vector((vx, vy))
    # The gross frame's axes are the principal axes nearest the drawing's: away from
    # Ixx = Iyy they turn with the drawing as x and y do.
    for frame in ["geometrique", "brut"]:
        t0 = s0.shear_stress(vx=vx, vy=vy, mzz=mzz, n_samples=7, frame=frame)
        t1 = s1.shear_stress(vx=mvx, vy=mvy, mzz=move.det * mzz, n_samples=7, frame=frame)
        scale = max(np.abs(w.tau).max() for w in t0)
        for k, w in enumerate(t0):
            # Along a wall drawn the other way the stations and the flow run backwards.
            expected = -w.tau[::-1] if flipped[k] else w.tau
            np.testing.assert_allclose(t1[place[k]].tau, expected, atol=1e-8 * scale)
    assert s1.tau_t_max(vx=mvx, vy=mvy, mzz=move.det * mzz) == pytest.approx(
        s0.tau_t_max(vx=vx, vy=vy, mzz=mzz), rel=rel)


# The touching tolerance is 1e-7 of the section's largest width across, which a turn
# leaves as it is: 1.414e-4 mm for a 1000 mm square (its diagonal). It was taken from
# the bounding box, so a hole 1.2e-4 mm above the bottom was joined to it turned by
# 30 degrees and refused drawn square. Joined, J is that of the hole drawn on the
# outline; beyond the tolerance the gap is refused at every turn.
@pytest.mark.parametrize("gap, joined", [(1.2e-4, True), (1.4e-4, True), (1.45e-4, False)])
def test_the_touching_tolerance_is_the_same_however_the_section_is_turned(gap, joined):
    def placed(ring, degrees, shift):
        c, s = math.cos(math.radians(degrees)), math.sin(math.radians(degrees))
        return [(shift + c * x - s * y, shift + s * x + c * y) for x, y in ring]

    outline = [(0, 0), (1000, 0), (1000, 1000), (0, 1000)]
    hole = [(200, gap), (800, gap), (800, 800), (200, 800)]
    touching = Section(Geometry([outline], [[(200, 0), (800, 0), (800, 800), (200, 800)]])).torsion_constant(5000.0)
    for degrees, shift in [(0, 0.0), (17, 0.0), (30, 0.0), (45, 0.0), (113, 0.0), (0, 1.6e7), (30, 1.6e7)]:
        g = Geometry([placed(outline, degrees, shift)], [placed(hole, degrees, shift)])
        compound = CompoundGeometry([MaterialRegion(g, STEEL)])
        if joined:
            assert Section(g).torsion_constant(5000.0) == pytest.approx(touching, rel=2e-3)
            ej = CompositeSection(compound).analyze([5000.0]).warping().ej
            assert ej / STEEL.elastic_modulus == pytest.approx(touching, rel=5e-3)
        else:
            with pytest.raises(VarnokError, match="rings come within"):
                Section(g).torsion_constant(5000.0)
            with pytest.raises(VarnokError, match="rings come within"):
                CompositeSection(compound).analyze([5000.0])
