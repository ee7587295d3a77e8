"""Thin-walled sections: wall graph, uniform torsion, shear flows, shear centre, warping constant."""
import math

import numpy as np
import pytest
from hypothesis import given, settings, strategies as st

from varnok import Material, ThinWallResults, ThinWallSection, VarnokError, WallStress

REL = 1e-12


def channel(b=80.0, tf=10.0, h=200.0, tw=6.0):
    """Mid-line channel: flanges b x tf pointing +x, web h x tw on x = 0."""
    return ThinWallSection([(b, h / 2), (0, h / 2), (0, -h / 2), (b, -h / 2)],
                           [(0, 1, tf, tf), (1, 2, tw, tw), (2, 3, tf, tf)])


def i_section(b=160.0, tf=10.0, h=200.0, tw=6.0):
    """Doubly symmetric I: four flange halves and the web (wall 4, top to bottom)."""
    return ThinWallSection(
        [(-b / 2, h / 2), (0, h / 2), (b / 2, h / 2), (-b / 2, -h / 2), (0, -h / 2), (b / 2, -h / 2)],
        [(0, 1, tf, tf), (1, 2, tf, tf), (3, 4, tf, tf), (4, 5, tf, tf), (1, 4, tw, tw)])


def box(b=100.0, h=50.0, t=2.0):
    return ThinWallSection([(0, 0), (b, 0), (b, h), (0, h)],
                           [(0, 1, t, t), (1, 2, t, t), (2, 3, t, t), (3, 0, t, t)])


# A closed cell with a lip and tapered walls: nothing symmetric to hide behind.
LIPPED_NODES = [(0.0, 0.0), (120.0, 10.0), (110.0, 70.0), (-5.0, 60.0), (140.0, 95.0)]
LIPPED_WALLS = [(0, 1, 4.0, 6.0), (1, 2, 6.0, 5.0), (2, 3, 5.0, 3.0), (3, 0, 3.0, 4.0), (2, 4, 5.0, 2.5)]


# ---- closed forms -------------------------------------------------------------------------

@pytest.mark.parametrize("section, expected", [
    (channel(), 2 * 80 * 10**3 / 3 + 200 * 6**3 / 3),          # sum b t^3 / 3
    (i_section(), 4 * 80 * 10**3 / 3 + 200 * 6**3 / 3),
])
def test_open_torsion_constant_is_sum_of_b_t3_over_3(section, expected):
    r = section.analyze()
    assert r.k == pytest.approx(expected, rel=REL)
    assert r.k0 == pytest.approx(expected, rel=REL)
    assert abs(r.k1) < 1e-9 * expected
    assert np.abs(r.phi).max() < 1e-15
    assert section.tau_t_max(mzz=1e6) < 1e-9  # an open profile carries no mid-fibre torsion flow


def test_box_bredt_constant_and_flow():
    b, h, t, torque = 100.0, 50.0, 2.0, 1e6
    area, s = b * h, 2 * (b + h) / t
    r = box(b, h, t).analyze()
    k0 = 2 * (b + h) * t**3 / 3
    assert r.k1 == pytest.approx(4 * area**2 / s, rel=REL)  # Bredt
    assert r.k == pytest.approx(4 * area**2 / s + k0, rel=REL)
    # the cell carries the share K1/K of the torque as the uniform flow T/(2A)
    phi = 2 * area / (4 * area**2 + k0 * s)
    np.testing.assert_allclose(r.phi, phi, rtol=REL)
    for ws in box(b, h, t).shear_stress(mzz=torque):
        np.testing.assert_allclose(ws.tau, torque * phi / t, rtol=REL)
    assert torque * phi / t == pytest.approx(torque / (2 * area * t), rel=k0 / r.k * 1.01)


def test_channel_shear_centre_lies_behind_the_web():
    b, tf, h, tw = 80.0, 10.0, 200.0, 6.0
    e = 3 * b**2 * tf / (6 * b * tf + h * tw)           # from the web line
    xbar = 2 * b * tf * (b / 2) / (2 * b * tf + h * tw)  # centroid from the web line
    xs, ys = channel(b, tf, h, tw).analyze().shear_centre
    assert xs == pytest.approx(-(e + xbar), rel=REL)
    assert abs(ys) < 1e-9


@pytest.mark.parametrize("nodes, walls, cx, cy", [
    ([(100, 0), (0, 0), (0, 60)], [(0, 1, 8, 8), (1, 2, 8, 8)], 100 * 8 * 50 / 1280, 60 * 8 * 30 / 1280),
    # a leg tapering from 2 to 4 has its centroid 5/9 along it: (270 * 50) / 450, (180 * 30) / 450
    ([(0, 0), (90, 0), (0, 60)], [(0, 1, 2, 4), (0, 2, 3, 3)], 30.0, 12.0),
])
def test_angle_shear_centre_at_the_junction_and_no_warping(nodes, walls, cx, cy):
    r = ThinWallSection(nodes, walls).analyze()  # legs meet at the origin
    assert r.shear_centre == pytest.approx((-cx, -cy), abs=1e-9)
    assert abs(r.i_omega) < 1e-6 and np.abs(r.omega).max() < 1e-9


@pytest.mark.parametrize("section, expected", [
    (i_section(), 10 * 160**3 * 200**2 / 24),                                    # t_f b^3 h^2 / 24
    (box(100, 50, 2), 2 * 100**2 * 50**2 * 50**2 / (24 * 150)),                  # t b^2 h^2 (b-h)^2 / (24 (b+h))
    (channel(), 10 * 80**3 * 200**2 * (3 * 80 * 10 + 2 * 200 * 6) / (12 * (6 * 80 * 10 + 200 * 6))),
])
def test_warping_constant(section, expected):
    r = section.analyze()
    assert r.i_omega == pytest.approx(expected, rel=1e-11)
    assert r.i_omega_k.sum() == pytest.approx(r.i_omega, rel=REL)
    assert abs(r.s_omega) < 1e-9 * math.sqrt(r.i_omega * 3000)


def test_square_box_does_not_warp():
    assert abs(box(80, 80, 3).analyze().i_omega) < 1e-3


def test_i_section_web_shear_is_vq_over_it():
    v = 1000.0
    ixx = 2 * 160 * 10 * 100**2 + 6 * 200**3 / 12
    q = 160 * 10 * 100 + 6 * 100 * 50
    stresses = i_section().shear_stress(vy=v, n_samples=5)
    web = stresses[4]
    assert web.wall == 4 and list(web.s) == [0, 50, 100, 150, 200]
    assert abs(web.tau[2]) == pytest.approx(v * q / (ixx * 6), rel=REL)
    # zero at the flange tips, mirrored in the four flange halves
    tips = [stresses[0].tau[0], stresses[1].tau[-1], stresses[2].tau[0], stresses[3].tau[-1]]
    assert np.abs(tips).max() < 1e-12
    np.testing.assert_allclose(np.abs(stresses[0].tau), np.abs(stresses[1].tau[::-1]), rtol=1e-12, atol=1e-14)
    assert i_section().tau_t_max(vy=v, n_samples=5) == pytest.approx(v * q / (ixx * 6), rel=REL)


def test_symmetric_section_has_shear_centre_at_centroid():
    r = i_section().analyze()
    assert r.shear_centre == pytest.approx((0, 0), abs=1e-9)
    assert np.abs(r.omega[[1, 4]]).max() < 1e-9  # web nodes
    # shear areas of the line model: the web alone carries Vy, the flanges Vx
    assert r.a_red[1] == pytest.approx(1126.0, rel=1e-3)
    assert abs(r.a_sxy) > 1e15


# ---- invariance ---------------------------------------------------------------------------

def rotate(p, a):
    c, s = math.cos(a), math.sin(a)
    return (c * p[0] - s * p[1], s * p[0] + c * p[1])


def transformed(kind):
    nodes, walls, angle = list(LIPPED_NODES), list(LIPPED_WALLS), 0.0
    if kind == "reverse":
        i, j, ti, tj = walls[2]
        walls[2] = (j, i, tj, ti)
    elif kind == "renumber":
        perm = [3, 0, 4, 1, 2]  # old node v becomes perm[v]
        new = [None] * len(nodes)
        for v, p in enumerate(nodes):
            new[perm[v]] = p
        nodes = new
        walls = [(perm[i], perm[j], ti, tj) for i, j, ti, tj in walls]
    elif kind == "translate":
        nodes = [(x + 1234.5, y - 987.25) for x, y in nodes]
    elif kind == "rotate":
        angle = 0.7
        nodes = [rotate(p, angle) for p in nodes]
    return ThinWallSection(nodes, walls), angle


@pytest.mark.parametrize("kind", ["reverse", "renumber", "translate", "rotate"])
def test_constants_invariant_under_reversal_renumbering_and_rigid_motion(kind):
    # 1e-8: the 5-point rule integrates S/t along a tapered wall only approximately, and
    # a reversed wall puts that approximation on the other part of the integrand
    base = ThinWallSection(LIPPED_NODES, LIPPED_WALLS)
    other, angle = transformed(kind)
    r0, r1 = base.analyze(), other.analyze()
    for name in ["k", "k0", "k1", "i_omega", "ic"]:
        assert getattr(r1, name) == pytest.approx(getattr(r0, name), rel=1e-8), name
    assert r1.shear_centre == pytest.approx(rotate(r0.shear_centre, angle), abs=1e-6)
    assert sorted(np.abs(r1.phi)) == pytest.approx(sorted(np.abs(r0.phi)), rel=1e-10)
    assert sorted(r1.omega) == pytest.approx(sorted(r0.omega), rel=1e-7)
    vx, vy = rotate((300.0, -700.0), angle)
    t0 = base.tau_t_max(vx=300.0, vy=-700.0, mzz=2e5, n_samples=7)
    assert other.tau_t_max(vx=vx, vy=vy, mzz=2e5, n_samples=7) == pytest.approx(t0, rel=1e-8)
    if kind != "rotate":
        assert r1.a_red == pytest.approx(r0.a_red, rel=1e-8)


def test_reversed_wall_reverses_its_stations_and_sign():
    base = ThinWallSection(LIPPED_NODES, LIPPED_WALLS).shear_stress(vx=100.0, vy=50.0, mzz=1e4, n_samples=6)
    rev = transformed("reverse")[0].shear_stress(vx=100.0, vy=50.0, mzz=1e4, n_samples=6)
    np.testing.assert_allclose(rev[2].tau, -base[2].tau[::-1], rtol=1e-8)
    np.testing.assert_allclose(rev[0].tau, base[0].tau, rtol=1e-8)


def test_scaling_by_ten():
    r0 = box().analyze()
    r1 = ThinWallSection([(0, 0), (1000, 0), (1000, 500), (0, 500)],
                         [(0, 1, 20, 20), (1, 2, 20, 20), (2, 3, 20, 20), (3, 0, 20, 20)]).analyze()
    assert r1.k == pytest.approx(r0.k * 1e4, rel=REL)
    np.testing.assert_allclose(r1.b_k, r0.b_k * 1e2, rtol=REL)
    np.testing.assert_allclose(r1.phi, r0.phi * 1e-2, rtol=REL)


# ---- validation ---------------------------------------------------------------------------

@pytest.mark.parametrize("nodes, walls, detail", [
    ([(0, 0), (1, 0)], [], "no walls"),
    ([], [(0, 1, 1, 1)], "wall 0 references node index out of range"),
    ([(0, 0), (1, 0), (0, 1)], [(0, 1, 1, 1), (1, 3, 1, 1)], "wall 1 references node index out of range"),
    ([(0, 0), (1, 0)], [(1, 1, 0, 1)], "wall 0 is a self-loop (zero length)"),
    ([(0, 0), (1, 0)], [(0, 1, 0, 1)], "wall 0 has non-positive or non-finite thickness"),
    ([(0, 0), (1, 0)], [(0, 1, 1, -2)], "wall 0 has non-positive or non-finite thickness"),
    ([(0, 0), (1, 0)], [(0, 1, math.nan, 1)], "wall 0 has non-positive or non-finite thickness"),
    ([(0, 0), (1, 0)], [(0, 1, 1, math.inf)], "wall 0 has non-positive or non-finite thickness"),
    ([(0, 0), (1e-16, 0)], [(0, 1, 1, 1)], "wall 0 has near-zero length"),
    ([(0, 0), (1, 0), (0, 5)], [(0, 1, 1, 1)],
     "wall graph is disconnected: the theory requires one connected network"),
    # non-finite coordinates would slip past the length test
    ([(0, 0), (math.nan, 0), (0, 1)], [(0, 2, 1, 1), (0, 1, 1, 1)], "wall 1 has a non-finite node coordinate"),
    ([(0, 0), (1, 0), (0, -math.inf)], [(0, 1, 1, 1), (2, 0, 1, 1)], "wall 1 has a non-finite node coordinate"),
    # walls on one line have no second moment about it
    ([(0, 0), (100, 0)], [(0, 1, 5, 5)], "all walls lie on one line: the section has no second moment about it"),
    ([(0, 0), (30, 40), (60, 80)], [(0, 1, 5, 5), (1, 2, 2, 3)],
     "all walls lie on one line: the section has no second moment about it"),
    # a skew line far from the origin, tapered walls: D is rounding alone
    ([(1e4 + 0.7 * i, -3e3 + 1.3 * i) for i in range(6)], [(i, i + 1, 1 + i, 2 + 0.5 * i) for i in range(5)],
     "all walls lie on one line: the section has no second moment about it"),
])
def test_graph_validation_messages(nodes, walls, detail):
    with pytest.raises(VarnokError) as info:
        ThinWallSection(nodes, walls)
    assert info.value.args == ("invalid wall graph: " + detail,)


@pytest.mark.parametrize("lip", [0.01, 1e-4])
def test_long_plate_with_a_tiny_lip_is_a_section(lip):
    # D / (Ixx Iyy) is near 1 here, though D is 1e-15 of (Ixx + Iyy)^2.
    s = ThinWallSection([(0, 0), (1000, 0), (1000, lip)], [(0, 1, 10, 10), (1, 2, 10, 10)])
    assert s.analyze().k == pytest.approx((1000 + lip) * 10**3 / 3, rel=1e-12)  # open walls: sum l t^3 / 3


def test_accepted_oddities():
    # a wall 1e-15 long is short but not near-zero
    ThinWallSection([(0, 0), (1e-15, 0), (0, 1), (1, 0)], [(0, 1, 1, 1), (1, 2, 1, 1), (1, 3, 1, 1)])


# ---- walls that count twice --------------------------------------------------------------

CHANNEL_NODES = [(80, 100), (0, 100), (0, -100), (80, -100)]
CHANNEL_WALLS = [(0, 1, 10, 10), (1, 2, 6, 6), (2, 3, 10, 10)]


# Each is refused: accepted, the web again would give K = 82133 and a collinear wall 100
# long 74933 in place of 67733; a crossing wall would join the section where no node says so.
@pytest.mark.parametrize("extra_nodes, extra_walls, detail", [
    ([], [(1, 2, 6, 6)], "walls 1 and 3 both join nodes 1 and 2"),
    ([], [(2, 1, 6, 6)], "walls 1 and 3 both join nodes 1 and 2"),
    ([(0, 0)], [(1, 4, 6, 6)], "walls 1 and 3 overlap: both leave node 1 along one line"),
    ([(0, 50), (0, -50)], [(4, 5, 6, 6)], "walls 1 and 3 overlap: they lie on one line over a common length"),
    ([(-40, -50)], [(0, 4, 6, 6)], "walls 1 and 3 meet without a shared node"),   # crosses the web at (0, 0)
    ([(0, 0)], [(3, 4, 6, 6)], "walls 1 and 3 meet without a shared node"),       # a T without its node
    ([(40, 150)], [(2, 4, 6, 6)], "walls 0 and 3 meet without a shared node"),    # crosses the top flange
    ([(0, 100)], [(3, 4, 6, 6)], "walls 0 and 3 meet without a shared node"),     # two nodes on one point
    # two parallel walls between two nodes: a cell of zero area
    ([], [(1, 0, 10, 10)], "walls 0 and 3 both join nodes 0 and 1"),
])
def test_walls_that_count_twice_are_refused(extra_nodes, extra_walls, detail):
    with pytest.raises(VarnokError) as info:
        ThinWallSection(CHANNEL_NODES + extra_nodes, CHANNEL_WALLS + extra_walls)
    assert info.value.args == ("invalid wall graph: " + detail,)


@pytest.mark.parametrize("nodes, walls", [
    # the web split at a node on its line, the pieces leaving it in opposite directions
    (CHANNEL_NODES + [(0, 0)], [(0, 1, 10, 10), (1, 4, 6, 6), (4, 2, 6, 6), (2, 3, 10, 10)]),
    # a lip folded back beside the flange, its end 15 mm from the flange's line: clear of
    # both thicknesses (10 and 2) beyond 17 mm of the 40 mm lip
    (CHANNEL_NODES + [(40, 85)], CHANNEL_WALLS + [(0, 4, 2, 2)]),
])
def test_walls_that_meet_only_at_their_nodes_are_accepted(nodes, walls):
    k = sum(math.dist(nodes[i], nodes[j]) * ti**3 / 3 for i, j, ti, _ in walls)
    assert ThinWallSection(nodes, walls).analyze().k == pytest.approx(k, rel=1e-12)


# Two walls leaving a node at an acute angle claim the same material near it: refused
# where that is more than 5 % of the material of the two walls (the overlap of their
# outlines, by hand for the lips on the 80 x 10 flange, h = (t_a + t_b) / 2 wide).
@pytest.mark.parametrize("lip_end, lip_t, refused", [
    ((80 - 40 * math.cos(1e-5), 100 - 40 * math.sin(1e-5)), 2, True),  # 1e-5 rad: all 80 mm2 of the lip, 9.1 %
    ((40, 99), 2, True),        # 1.4 degrees: all of the lip, 9.1 %
    ((40, 93), 2, True),        # 9.9 degrees: 57.9 mm2, 6.6 %
    ((40, 93), 12, True),       # the same lip 12 thick lies on the flange: 301 mm2, 23 %
    ((60.3, 96.6), 2, False),   # 9.9 degrees but 20 long, inside the flange: 39.9 mm2, 4.7 %
    ((40, 85), 2, False),       # 20.6 degrees: 28.3 mm2, 3.2 %
    ((80 - 7.1e-4, 100 - 7.1e-4), 2, False),  # a lip of a micron at 45 degrees
    ((80, 60), 2, False),       # a right angle
])
@pytest.mark.parametrize("turn, shift", [(0.0, (0.0, 0.0)), (0.7, (3e5, -2e5))])
def test_walls_leaving_a_node_within_their_thickness_are_refused(lip_end, lip_t, refused, turn, shift):
    c, s_ = math.cos(turn), math.sin(turn)
    place = lambda p: (round(c * p[0] - s_ * p[1] + shift[0], 6), round(s_ * p[0] + c * p[1] + shift[1], 6))
    nodes = [place(p) for p in CHANNEL_NODES + [lip_end]]
    walls = CHANNEL_WALLS + [(0, 4, lip_t, lip_t)]
    if refused:
        with pytest.raises(VarnokError, match=r"walls 0 and 3 overlap: they leave node 0 at .* degrees and lie "
                                              r"within their thickness of one another, .* mm2 of material counted "
                                              r"twice: .* % of the two walls' \(more than 5 % is refused\)"):
            ThinWallSection(nodes, walls)
    else:
        ThinWallSection(nodes, walls)


# The refusal is not a fixed multiple of the thickness: the wing box's 12.2-degree
# trailing-edge cell (within 4.720 mm over 704 mm walls 1 thick) and a 14-degree cell 0.5
# thick are accepted, their walls claiming only 0.17 % and 0.10 % of their material twice.
@pytest.mark.parametrize("nodes, walls", [
    ([(0, 0), (400, 0), (400, 150), (0, 150), (1100, 75)],
     [(0, 1, 2, 2), (1, 2, 3, 3), (2, 3, 2, 2), (3, 0, 3, 3), (2, 4, 1, 1), (4, 1, 1, 1)]),
    ([(0, 0), (500, 0), (500 * math.cos(math.radians(14)), 500 * math.sin(math.radians(14)))],
     [(0, 1, 0.5, 0.5), (1, 2, 0.5, 0.5), (2, 0, 0.5, 0.5)]),
], ids=["wing-box", "14-degree-cell"])
def test_slender_cells_are_sections(nodes, walls):
    r = ThinWallSection(nodes, walls).analyze()
    if len(nodes) == 3:  # Bredt: 4 A^2 / (perimeter / t) for a cell of one thickness
        area = 500 * 500 * math.sin(math.radians(14)) / 2
        perimeter = 1000 + 2 * 500 * math.sin(math.radians(7))
        assert r.k1 == pytest.approx(4 * area**2 * 0.5 / perimeter, rel=1e-9)
    assert r.k1 > 0.99 * r.k


# The pairs of walls are found by a sweep over their boxes: a wall crossing any one
# wall of a tube of many, at any turn, is found and named.
@settings(max_examples=25, deadline=None)
@given(count=st.integers(3, 3000), pick=st.floats(0, 1, exclude_max=True), turn=st.floats(0, 2 * math.pi))
def test_a_wall_crossing_one_of_many_is_found(count, pick, turn):
    nodes = [(1000 * math.cos(turn + 2 * math.pi * k / count), 1000 * math.sin(turn + 2 * math.pi * k / count))
             for k in range(count)]
    walls = [(k, (k + 1) % count, 5.0, 5.0) for k in range(count)]
    k = int(pick * count)
    (ax, ay), (bx, by) = nodes[k], nodes[(k + 1) % count]
    mid = ((ax + bx) / 2, (ay + by) / 2)
    with pytest.raises(VarnokError) as info:
        ThinWallSection(nodes + [(1.01 * mid[0], 1.01 * mid[1]), (0.99 * mid[0], 0.99 * mid[1])],
                        walls + [(count, count + 1, 5.0, 5.0)])
    assert info.value.args == (f"invalid wall graph: walls {k} and {count} meet without a shared node",)


def test_wall_materials():
    steel = Material("s", 210000, 0.3, 355, 0)
    ThinWallSection(LIPPED_NODES, LIPPED_WALLS, [steel, None, None, steel, None])
    ThinWallSection(LIPPED_NODES, LIPPED_WALLS, None)
    for mats, count in [([], 0), ([steel] * 7, 7)]:
        with pytest.raises(VarnokError) as info:
            ThinWallSection(LIPPED_NODES, LIPPED_WALLS, mats)
        assert info.value.args == (f"invalid wall graph: wall_materials has {count} entries but the graph has 5 walls",)


@pytest.mark.parametrize("nodes, walls, materials, argname, exc", [
    ([(0, 0), (1, 0), (0, 1)], [[0, 1, 1, 1], (0, 2, 1, 1)], None, "walls", TypeError),
    ([(0, 0), (1, 0), (0, 1)], [(0, 1, 1), (0, 2, 1, 1)], None, "walls", ValueError),
    ([(0, 0), (1, 0), (0, 1)], [(0, -1, 1, 1), (0, 2, 1, 1)], None, "walls", OverflowError),
    ([(0, 0), [1, 0], (0, 1)], [(0, 1, 1, 1), (0, 2, 1, 1)], None, "nodes", TypeError),
    ([(0, 0), (1, 0), (0, 1)], [(0, 1, 1, 1), (0, 2, 1, 1)], "ab", "wall_materials", TypeError),
    ([(0, 0), (1, 0), (0, 1)], [(0, 1, 1, 1), (0, 2, 1, 1)], [1, None], "wall_materials", TypeError),
])
def test_argument_errors_name_the_argument(nodes, walls, materials, argname, exc):
    with pytest.raises(exc) as info:
        ThinWallSection(nodes, walls, materials)
    assert info.value.__notes__ == [f"while processing '{argname}'"]


# ---- near-uniform walls ------------------------------------------------------------------

def test_web_a_few_ulps_from_uniform_gives_the_uniform_values():
    exact = i_section().analyze()
    nodes = [(-80, 100), (0, 100), (80, 100), (-80, -100), (0, -100), (80, -100)]
    walls = [(0, 1, 10, 10), (1, 2, 10, 10), (3, 4, 10, 10), (4, 5, 10, 10), (1, 4, 6.0, 6.000000000000004)]
    near = ThinWallSection(nodes, walls).analyze()
    for name in ["k", "i_omega"]:
        assert getattr(near, name) == pytest.approx(getattr(exact, name), rel=1e-13), name
    # closed: the cell's integral of ds/t enters K1 directly
    boxed = ThinWallSection([(0, 0), (100, 0), (100, 50), (0, 50)],
                            [(0, 1, 2, 2), (1, 2, 2, 2.0000000000000004), (2, 3, 2, 2), (3, 0, 2, 2)])
    assert boxed.analyze().k1 == pytest.approx(box().analyze().k1, rel=1e-13)


def test_tapered_wall_closed_forms():
    # t_j = 2 t_i: integral of t^3/3 is 5 t_i^3 L / 4
    legs = ThinWallSection([(0, 0), (100, 0), (0, 50)], [(0, 1, 2, 4), (0, 2, 1, 1)])
    assert legs.analyze().k0 == pytest.approx(5 * 8 * 100 / 4 + 50 / 3, rel=REL)
    # a cell of tapered walls: Bredt with the integral of ds/t = L ln 2 / t_i per wall
    b, h = 100.0, 60.0
    cell = ThinWallSection([(0, 0), (b, 0), (b, h), (0, h)],
                           [(0, 1, 2, 4), (1, 2, 2, 4), (2, 3, 2, 4), (3, 0, 2, 4)])
    s = 2 * (b + h) * math.log(2) / 2
    assert cell.analyze().k1 == pytest.approx(4 * (b * h)**2 / s, rel=1e-11)


# ---- frame words, stations, Python classes ------------------------------------------------

def test_frame_words():
    sec = ThinWallSection(LIPPED_NODES, LIPPED_WALLS)
    net = sec.tau_t_max(vx=100.0, vy=30.0)
    assert sec.tau_t_max(vx=100.0, vy=30.0, frame="GEOMETRIC") == net
    assert sec.tau_t_max(vx=100.0, vy=30.0, frame="Drawing") == net
    assert sec.tau_t_max(vx=100.0, vy=30.0, frame="BRUT") != pytest.approx(net)
    # a section with Ixy = 0: the gross frame folds back onto the drawing axes
    ch = channel()
    assert ch.tau_t_max(vy=50.0, frame="brut") == ch.tau_t_max(vy=50.0)
    # and with Ixx < Iyy the half-angle of +-pi/2 folds to 0 as well
    wide = i_section(b=300.0, h=40.0)
    assert wide.tau_t_max(vx=30.0, vy=70.0, frame="brut") == wide.tau_t_max(vx=30.0, vy=70.0)
    for word, shown in [("principal", "principal"), (" brut", " brut"), ("GÉOMÉTRIQUE", "gÉomÉtrique"),
                        ("brut\x00x", "brut\x00x")]:  # a NUL must not cut the message short
        with pytest.raises(VarnokError) as info:
            sec.shear_stress(frame=word)
        assert info.value.args == (f"unknown effort frame '{shown}' (expected 'brut', 'geometrique', or 'section')",)


def test_shear_forces_act_through_the_shear_centre_as_the_docs_say():
    # The channel's flows under Vy have their moment about the shear centre, 32 mm behind
    # the web (3 b^2 t_f / (6 b t_f + h t_w)): about the web line, a moment of -32 Vy.
    # A pure torque on the open profile leaves the mid-fibre unstressed; its surface
    # stress is T t_max / K = 1e6 x 10 / 67733 = 147.6 MPa.
    ch, v, n = channel(), 50e3, 9
    simpson = np.array([1, 4, 2, 4, 2, 4, 2, 4, 1]) / 24.0
    nodes, walls = [(80, 100), (0, 100), (0, -100), (80, -100)], [(0, 1, 10.0), (1, 2, 6.0), (2, 3, 10.0)]
    # a flow along a wall has the moment (its resultant) x (p_i x p_j) / L about the origin
    moment = sum(simpson @ (w.tau * t) * (nodes[i][0] * nodes[j][1] - nodes[i][1] * nodes[j][0])
                 for w, (i, j, t) in zip(ch.shear_stress(vy=v, n_samples=n), walls))
    assert moment == pytest.approx(-32.0 * v, rel=1e-12)
    assert ch.tau_t_max(mzz=1e6) < 1e-9
    for method in (ThinWallSection.shear_stress, ThinWallSection.tau_t_max):
        assert "through the shear centre" in method.__doc__ and '"section"' in method.__doc__
    assert "`T t_max / K`" in ThinWallSection.tau_t_max.__doc__


I_NODES = [(-80.0, 100.0), (0.0, 100.0), (80.0, 100.0), (-80.0, -100.0), (0.0, -100.0), (80.0, -100.0)]
I_WALLS = [(0, 1, 10.0, 10.0), (1, 2, 10.0, 10.0), (3, 4, 10.0, 10.0), (4, 5, 10.0, 10.0), (1, 4, 6.0, 6.0)]
SQUARE_NODES = [(0.0, 0.0), (100.0, 0.0), (100.0, 100.0), (0.0, 100.0)]
SQUARE_WALLS = [(0, 1, 2.0, 2.0), (1, 2, 2.0, 2.0), (2, 3, 2.0, 2.0), (3, 0, 2.0, 2.0)]


@pytest.mark.parametrize("nodes, walls", [(I_NODES, I_WALLS), (SQUARE_NODES, SQUARE_WALLS)], ids=["I", "square-box"])
@pytest.mark.parametrize("shift", [(0.0, 0.0), (0.1, 0.3), (1000.0, 0.0), (123.456, -789.1)])
@pytest.mark.parametrize("turn", [0.0, math.pi / 2, math.pi, -math.pi / 2])
def test_doubly_symmetric_gross_frame_is_the_drawing_frame(nodes, walls, shift, turn):
    # Ixy = 0 up to rounding at any offset and quarter turn: the principal axes stay x/y
    # (every axis is principal for the square box, whose frame must not follow the noise)
    sec = ThinWallSection([rotate((x + shift[0], y + shift[1]), turn) for x, y in nodes], walls)
    for v in [dict(vx=100.0), dict(vy=100.0)]:
        gross = [ws.tau for ws in sec.shear_stress(**v, n_samples=5, frame="brut")]
        drawing = [ws.tau for ws in sec.shear_stress(**v, n_samples=5)]
        np.testing.assert_allclose(gross, drawing, rtol=1e-9, atol=1e-12)


@pytest.mark.parametrize("method", ["shear_stress", "tau_t_max"])
@pytest.mark.parametrize("name, value, shown", [("vx", math.inf, "inf"), ("vy", -math.inf, "-inf"),
                                                ("mzz", math.nan, "NaN")])
def test_non_finite_effort_is_refused(method, name, value, shown):
    # Every stress would be NaN and the peak, which skips NaN, would read 0.
    with pytest.raises(VarnokError) as info:
        getattr(channel(), method)(**{name: value})
    assert info.value.args == (f"unsupported operation: {name} must be a finite value, got {shown}",)


@pytest.mark.parametrize("n, count", [(0, 2), (1, 2), (2, 2), (7, 7)])
def test_station_count(n, count):
    out = box().shear_stress(mzz=1.0, n_samples=n)
    assert [w.wall for w in out] == [0, 1, 2, 3]
    assert all(isinstance(w, WallStress) for w in out)
    assert len(out[0].s) == count and out[0].s[0] == 0 and out[0].s[-1] == 100


def test_python_classes():
    sec = box()
    assert ThinWallSection.__text_signature__ == "(nodes, walls, wall_materials=None)"
    assert ThinWallSection.shear_stress.__text_signature__ == (
        '($self, vx=0.0, vy=0.0, mzz=0.0, n_samples=20, frame="geometrique", material=None)')
    assert ThinWallResults.__doc__ == (
        "Thin-wall section constants: torsion split, shear areas, shear centre, sectorial and warping constants.")
    nodes = sec.nodes
    assert nodes == [(0.0, 0.0), (100.0, 0.0), (100.0, 50.0), (0.0, 50.0)]
    nodes.append((1.0, 1.0))
    assert len(sec.nodes) == 4
    r = sec.analyze()
    arr = r.phi
    arr[:] = 0
    assert r.phi[0] != 0
    with pytest.raises(AttributeError):
        r.k = 1.0
    for cls in (ThinWallResults, WallStress):
        with pytest.raises(TypeError):
            cls()
