"""Generated meshes seen through a solved section: size, shape and node layout."""
import math
import re

import numpy as np
import pytest

import varnok


@pytest.fixture(scope="module")
def rolled_i():
    g = varnok.library.i_section(457, 191.9, 16, 9.6, 10.2, 16)
    return g, varnok.Section(g).analyze(2.0)


def test_elements_meet_the_size_and_angle_limits(rolled_i):
    _, solved = rolled_i
    nodes, elements = solved.mesh_nodes(), solved.mesh_elements().astype(np.int64)
    p0, p1, p2 = (nodes[elements[:, k]] for k in range(3))
    signed = 0.5 * ((p1[:, 0] - p0[:, 0]) * (p2[:, 1] - p0[:, 1]) - (p1[:, 1] - p0[:, 1]) * (p2[:, 0] - p0[:, 0]))
    assert (signed > 0).all()  # counter-clockwise corners
    assert signed.max() <= 2.0
    for a, b, c in ((p0, p1, p2), (p1, p2, p0), (p2, p0, p1)):
        u, v = b - a, c - a
        cos = (u * v).sum(1) / np.hypot(*u.T) / np.hypot(*v.T)
        assert np.degrees(np.arccos(cos)).min() >= 30 - 1e-9
    assert solved.min_angle_deg >= 30 - 1e-9


def test_midsides_and_shared_edges(rolled_i):
    g, solved = rolled_i
    nodes, elements = solved.mesh_nodes(), solved.mesh_elements().astype(np.int64)
    for k in range(3):
        a, b, mid = elements[:, k], elements[:, (k + 1) % 3], elements[:, 3 + k]
        assert np.array_equal(nodes[mid], (nodes[a] + nodes[b]) * 0.5)
    # Each corner edge is used by two elements, except the outline's, whose total
    # length is the perimeter of the outline.
    edges = np.sort(np.concatenate([elements[:, [k, (k + 1) % 3]] for k in range(3)]), axis=1)
    unique, counts = np.unique(edges, axis=0, return_counts=True)
    assert counts.max() == 2
    once = unique[counts == 1]
    assert np.hypot(*(nodes[once[:, 0]] - nodes[once[:, 1]]).T).sum() == pytest.approx(g.perimeter, rel=1e-12)
    # Every node is a corner or a midside of some element.
    assert np.unique(elements).size == len(nodes)


def test_hole_closer_to_the_outline_than_the_mesher_resolves_meshes_as_touching_it():
    # A hole corner 1e-13 above the bottom edge: the edge runs through the corner, as
    # for a hole touching it, instead of refinement chasing the gap.
    def solved(y):
        return varnok.Section(varnok.Geometry([[(0, 0), (10, 0), (10, 10), (0, 10)]],
                                              [[(5, y), (7, 4), (3, 4)]])).analyze(1.0)
    near, touching = solved(1e-13), solved(0.0)
    assert near.n_elements == touching.n_elements
    assert near.geometric().area == pytest.approx(100 - 8, rel=1e-13)  # square less the 4 x 4 / 2 triangle


# ---- near-touching rings keep their side

SQUARE = [(0, 0), (10, 0), (10, 10), (0, 10)]


def corner_hole(eps):
    return varnok.Geometry([SQUARE], [[(0, eps), (9, eps), (9, 9), (1, 9)]])


def mesh_area(solved):
    nodes, el = solved.mesh_nodes(), solved.mesh_elements().astype(np.int64)
    p0, p1, p2 = (nodes[el[:, k]] for k in range(3))
    return 0.5 * ((p1[:, 0] - p0[:, 0]) * (p2[:, 1] - p0[:, 1]) - (p1[:, 1] - p0[:, 1]) * (p2[:, 0] - p0[:, 0])).sum()


@pytest.fixture(scope="module")
def notch_j():
    # The same material drawn as one ring, without a hole: the square less the
    # trapezoid (0,0) (9,0) (9,9) (1,9) of area (9 + 8) / 2 * 9 = 76.5 leaves 23.5.
    notch = varnok.Geometry([[(9, 0), (10, 0), (10, 10), (0, 10), (0, 0), (1, 9), (9, 9)]], [])
    assert notch.area == pytest.approx(23.5, rel=1e-14)
    return varnok.Section(notch).analyze(0.05).warping().j


@pytest.mark.parametrize("eps", [0.0, 1e-15, 1e-12, 1e-10, 1e-8])
def test_hole_within_the_touching_tolerance_of_the_outline_stays_a_hole(eps, notch_j):
    # Not meshed as solid (which gives a mesh area of 100 and a negative J).
    g = corner_hole(eps)
    solved = varnok.Section(g).analyze(0.05)
    assert mesh_area(solved) == pytest.approx(23.5, rel=1e-9)
    assert solved.warping().j == pytest.approx(notch_j, rel=1e-3)
    assert varnok.Section(g).torsion_constant(0.05) == pytest.approx(notch_j, rel=1e-3)
    adaptive = varnok.Section(g).analyze_adaptive(0.5, target_rel=1e-3, max_iters=3)
    assert mesh_area(adaptive) == pytest.approx(23.5, rel=1e-9)
    assert adaptive.warping().j == pytest.approx(notch_j, rel=1e-2)


@pytest.mark.parametrize("eps", [0.0, 1e-15, 1e-12, 1e-9])
def test_island_within_the_touching_tolerance_of_its_hole_stays_material(eps):
    # Square 100 less the 6 x 6 hole, plus the 3 x 3 island on the hole's bottom
    # edge: 100 - 36 + 9 = 73 (the island was dropped: 64).
    g = varnok.Geometry.from_polygons([SQUARE, [(2, 2), (8, 2), (8, 8), (2, 8)],
                                       [(3, 2 + eps), (6, 2 + eps), (6, 5), (3, 5)]])
    solved = varnok.Section(g).analyze(0.5)
    assert mesh_area(solved) == pytest.approx(73, rel=1e-9)
    assert solved.warping().j > 0


def test_hole_touching_the_outline_through_dxf(tmp_path):
    from io_files import Drawing
    d = Drawing().lwpolyline(SQUARE).lwpolyline([(0, 1e-12), (9, 1e-12), (9, 9), (1, 9)])
    path = tmp_path / "d.dxf"
    path.write_bytes(d.text())
    g = varnok.import_dxf(str(path))
    assert g.area == pytest.approx(23.5, rel=1e-12)
    assert mesh_area(varnok.Section(g).analyze(0.5)) == pytest.approx(23.5, rel=1e-9)


def rect(x0, y0, x1, y1):
    return [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]


STEEL = varnok.Material("steel", 200000.0, 0.3, 355.0, 7.85e-6)


def chain_of_four(g):
    # Outline, hole, island, hole, each g to the right of or above the previous
    # one's edge: the hole opens at the bottom, the island joins the left wall and
    # the inner hole is a closed cell against it.
    return [rect(0, 0, 1000, 1000), rect(120, g, 880, 880), rect(120 + g, 91.2 + g, 788.8, 788.8),
            rect(120 + 2 * g, 171.5, 708.5, 708.5)]


def chain_of_five(d):
    # Outline, hole, island, hole, island, each d above the previous one's bottom line.
    return [rect(0, 0, 1, 1), rect(0.2, d, 0.8, 0.8), rect(0.2 + d, 2 * d, 0.6, 0.6),
            rect(0.3, 3 * d, 0.5, 0.5), rect(0.3 + d, 4 * d, 0.4, 0.4)]


def small_chain_of_five(d):
    # The same in a 0.1 square, the inner rings nearer their hole's left wall.
    return [rect(0, 0, 0.1, 0.1), rect(0.0065, d, 0.075, 0.07), rect(0.0065 + d, 2 * d, 0.054, 0.056),
            rect(0.009, 3 * d, 0.049, 0.04), rect(0.009 + d, 4 * d, 0.027, 0.036)]


def every_j(rings, size):
    g = varnok.Geometry.from_polygons(rings)
    composite = varnok.CompositeSection(varnok.CompoundGeometry([varnok.MaterialRegion(g, STEEL)]))
    return (varnok.Section(g).analyze(size).warping().j, varnok.Section(g).torsion_constant(size),
            composite.analyze([size]).warping().ej / STEEL.elastic_modulus)


# Rings each within the touching tolerance of the next, but not all of them of the
# first, resolve as the exactly touching drawing in every call. The first chain's
# inner hole must not be left a slit of width g beside the wall (J falling with
# refinement from 2.53e10, against 2.767e10 / 2.757e10 / 2.754e10 for the touching
# drawing, and CompositeSection not converging); the second must not be refused by the
# mesh-area check at d = 1.5e-11 and 5e-11; CompositeSection refused the small one at
# d = 7e-8 ("rings come within 0.000000142 of each other"), having kept the edges
# that the joining lays on each other as boundaries. Meshes of the same size differ
# a little where the drawing at d = 0 is one ring.
@pytest.mark.parametrize("chain, gap, size, rel", [
    (chain_of_four, 7.5e-5, 4000.0, 1e-4),
    (chain_of_four, 7.5e-5, 1000.0, 1e-4),
    (chain_of_four, 7.5e-5, 250.0, 1e-4),
    (chain_of_five, 1.5e-11, 0.002, 1e-3),
    (chain_of_five, 5e-11, 0.002, 1e-3),
    (chain_of_five, 7e-8, 0.002, 1e-3),
    (small_chain_of_five, 7e-8, 1e-5, 1e-3),
])
def test_chains_of_near_touching_rings_resolve_as_the_touching_drawing(chain, gap, size, rel):
    touching = every_j(chain(0.0), size)
    assert every_j(chain(gap), size) == pytest.approx(touching, rel=rel)


def test_parts_within_the_touching_tolerance_are_one_body_in_every_call():
    # Two 0.05 x 0.1 plates 5e-8 apart, within max(0.1, 1) x 1e-7: the 0.1 square,
    # J = 0.1406 a^4 (Saint-Venant series), in Section as in CompositeSection, not two
    # plates apart (2 x 0.229 x 0.1 x 0.05^3 = 5.72e-6).
    g = varnok.Geometry([rect(0, 0, 0.05, 0.1), rect(0.05 + 5e-8, 0, 0.1, 0.1)])
    j = every_j(g.contours()[0], 1e-5)
    assert j == pytest.approx([0.1406 * 0.1 ** 4] * 3, rel=1e-3)
    assert len(varnok.Section(g).warping_regions(1e-5)) == 1


@pytest.mark.parametrize("analyse", [
    lambda g: varnok.Section(g).analyze(g.area / 200),
    lambda g: varnok.CompositeSection(varnok.CompoundGeometry([varnok.MaterialRegion(g, STEEL)])).analyze([g.area / 200]),
])
def test_a_gap_too_narrow_to_mesh_is_refused_by_its_width_and_place(analyse):
    # An island 1.36e-4 above its hole's edge along 17 mm of a 37 mm square: refused
    # up front, naming the gap, rather than after seconds of refinement.
    g = varnok.Geometry.from_polygons([rect(0, 0, 37, 37), rect(5, 5, 32, 32), rect(10, 5 + 1.36e-4, 27, 27)])
    with pytest.raises(varnok.VarnokError, match=r"within 0\.000136 of each other along 17 from \(27, 5\.000136\)"):
        analyse(g)


# A representative table of the fuzzed near-touching cases (tests/touching_cases.py;
# the long run is tests/fuzz/touching.py): the meshed area is the geometry's, J is
# finite and positive, and analyze and warping_regions see the same bodies.
@pytest.mark.parametrize("seed", range(36))
def test_fuzzed_near_touching_cases(seed):
    from touching_cases import check, random_case
    assert check(random_case(seed)) is None


def composite_j(g, size):
    return varnok.CompositeSection(varnok.CompoundGeometry([varnok.MaterialRegion(g, STEEL)])).analyze(
        [size]).warping().ej / STEEL.elastic_modulus


def saint_venant(b, t, terms=50):
    """J of a b x t rectangle (b >= t), Saint-Venant series."""
    s = sum(math.tanh(k * math.pi * b / (2 * t)) / k**5 for k in range(1, 2 * terms, 2))
    return b * t**3 / 3 * (1 - 192 / math.pi**5 * t / b * s)


# An island 1e-5 beside its hole's edge, the hole 1e-5 above the outline's bottom: two
# bodies. The body-finding triangulation is not refined, which would chase the gaps
# between the bodies that neither body's mesh has, and each body is meshed on its own:
# the outer one as `analyze` meshes it alone, the island as the 0.7 x 0.72 rectangle.
def test_per_body_calls_mesh_each_body_on_its_own_however_near_the_bodies():
    outer = [rect(0, 0, 1, 1), rect(0.1, 1e-5, 0.9, 0.9)]
    island = rect(0.2, 0.08, 0.9 - 1e-5, 0.8)
    g = varnok.Geometry.from_polygons(outer + [island])
    size = 0.28 / 1500
    regions = varnok.Section(g).warping_regions(size)
    outer_j = varnok.Section(varnok.Geometry([outer[0]], [outer[1]])).analyze(size).warping().j
    island_j = saint_venant(0.72, 0.7 - 1e-5)
    assert [w.j for w in regions] == pytest.approx([outer_j, island_j], rel=1e-3)
    assert varnok.Section(g).torsion_constant(size) == pytest.approx(outer_j + island_j, rel=1e-3)


# A body whose own gap is too narrow to mesh is refused up front, naming the gap, by
# every call that meshes it: 0.8 / 3e-6 vertices along the strip under the hole.
@pytest.mark.parametrize("call", [
    lambda s, size: s.analyze(size),
    lambda s, size: s.torsion_constant(size),
    lambda s, size: s.warping_regions(size),
])
def test_a_body_too_narrow_to_mesh_is_refused_by_its_gap_in_every_call(call):
    g = varnok.Geometry.from_polygons([rect(0, 0, 1, 1), rect(0.1, 3e-6, 0.9, 0.9), rect(0.2, 0.08, 0.8, 0.8)])
    with pytest.raises(varnok.VarnokError, match=r"rings come within 0\.000003 of each other along 0\.8"):
        call(varnok.Section(g), 0.28 / 1500)


# A hole whose bottom starts 2e-6 above the outline's (just past the 1.4e-6 touching
# tolerance of a 10 mm square) and rises 3e-5 per mm over 8 mm: the refinement runs
# into its cap along the whole widening gap, which the estimate from its narrowest
# stretch misses. The refusal names the gap, its width and place, as for other narrow
# gaps, not the acute corners the drawing does not have.
@pytest.mark.parametrize("call", [
    lambda g: varnok.Section(g).analyze(g.area / 200),
    lambda g: varnok.Section(g).torsion_constant(g.area / 200),
    lambda g: varnok.Section(g).warping_regions(g.area / 200),
    lambda g: varnok.CompositeSection(varnok.CompoundGeometry([varnok.MaterialRegion(g, STEEL)])).analyze(
        [g.area / 200]),
])
def test_a_widening_gap_just_past_the_tolerance_is_named_when_it_exhausts_the_refinement(call):
    hole = [(1, 2e-6), (9, 2e-6 + 8 * 3e-5), (9, 9), (1, 9)]
    g = varnok.Geometry.from_polygons([rect(0, 0, 10, 10), hole])
    with pytest.raises(varnok.VarnokError) as caught:
        call(g)
    message = str(caught.value)
    assert "rings come within 0.000002 of each other along 8 from (1, 0.000002)" in message
    assert "acute corners" not in message


# The same widening gap between two holes, the lower one's top and the upper one's
# bottom, 2.4e-6 apart at x = 1 and 2.4e-4 at x = 9: named by its narrow end, as the
# refinement sees it, not by the wide one (within 0.000242 from (9, 4)), whichever of
# the two edges the gap is measured from.
@pytest.mark.parametrize("angle, shift", [(0.0, (0.0, 0.0)), (2.11, (1e5, -3e4))])
def test_a_widening_gap_between_holes_is_named_by_its_narrow_end(angle, shift):
    tol = 1e-7 * math.hypot(10, 10)
    low = 4 + tol + 1e-6
    rings = [rect(0, 0, 10, 10), rect(1, 1, 9, 4), [(1, low), (9, low + 8 * 3e-5), (9, 9), (1, 9)]]
    g = varnok.Geometry.from_polygons(turned(rings, angle, shift))
    with pytest.raises(varnok.VarnokError) as caught:
        varnok.Section(g).torsion_constant(g.area / 200)
    found = re.search(r"rings come within ([0-9.e-]+) of each other along ([0-9.]+) from \(([^,]+), ([^)]+)\)",
                      str(caught.value))
    assert found, str(caught.value)
    width, length, x, y = map(float, found.groups())
    (at,), = turned([[(1, 4)]], angle, shift)
    assert (width, length) == (pytest.approx(tol + 1e-6, rel=1e-2), pytest.approx(8, rel=1e-2))
    assert math.dist((x, y), at) < 1e-6


def turned(rings, angle, shift):
    c, s = math.cos(angle), math.sin(angle)
    return [[(c * x - s * y + shift[0], s * x + c * y + shift[1]) for x, y in r] for r in rings]


# A 1 um square with a hole 0.9 or exactly 1 tolerance (1e-7 mm) below its top: the
# hole opens into the outline, and every call gives the J of the notch drawn touching
# it, up to what the joining moves (a sliver of the tolerance along the top): Section
# solves against the joined rings' area moments, not the drawing's (+0.42 % at 0.9),
# and at exactly the tolerance the corners join whatever the rounding (otherwise
# +4.7 % here, -52 % to +29 % turned).
@pytest.mark.parametrize("angle, shift", [(0.0, (0.0, 0.0)), (0.7, (0.0, 0.0)), (2.9, (-0.61, 0.37)),
                                          (5.1, (3e3, -7e3))])
@pytest.mark.parametrize("below", [0.9e-7, 1e-7])
def test_a_hole_within_the_tolerance_of_the_outline_gives_the_touching_j_in_every_call(below, angle, shift):
    a = 1e-3
    outline, hole = turned([rect(0, 0, a, a), rect(0.2 * a, 0.2 * a, 0.8 * a, a - below)], angle, shift)
    notch = turned([[(0, 0), (a, 0), (a, a), (0.8 * a, a), (0.8 * a, 0.2 * a), (0.2 * a, 0.2 * a),
                     (0.2 * a, a), (0, a)]], angle, shift)
    touching = varnok.Geometry(notch)
    size = touching.area / 200
    want = varnok.Section(touching).analyze(size).warping().j
    g = varnok.Geometry([outline], [hole])
    got = (varnok.Section(g).analyze(size).warping().j, varnok.Section(g).torsion_constant(size), composite_j(g, size))
    assert got == pytest.approx([want] * 3, rel=1e-4, abs=0)


# A 1 um right triangle far from the origin: the composite mesher sizes its cap by the
# triangle's area summed in the frame, since about the origin the rounding of the
# products loses it (0.0039 mm^2 for 5e-7) and the cap would ask for more memory than
# the machine has.
# J is 0.0261 a^4 (Saint-Venant), as at the origin.
@pytest.mark.parametrize("shift", [(0.0, 0.0), (1e7, 5e6), (10000033.125, 5000070.5), (-3e7, 2e7)])
def test_a_micrometre_triangle_far_from_the_origin_has_its_j_in_every_call(shift):
    a = 1e-3
    tri = varnok.Geometry(turned([[(0, 0), (a, 0), (0, a)]], 0.0, shift))
    at_origin = varnok.Geometry([[(x - shift[0], y - shift[1]) for x, y in tri.contours()[0][0]]])
    size = tri.area / 2000
    want = varnok.Section(at_origin).analyze(size).warping().j
    assert want == pytest.approx(0.0261 * a**4, rel=1e-3, abs=0)
    # The drawn corners carry the rounding of their place (2e-9 at 1e7, 2e-6 of a side).
    assert [varnok.Section(tri).analyze(size).warping().j, composite_j(tri, size)] == pytest.approx(
        [want] * 2, rel=1e-5, abs=0)


def staircase_of_nine(d):
    # Outline, then holes and islands nested in turn, each d above the previous one's
    # bottom line (the islands d right of their hole's left wall too).
    return [rect(0, 0, 1, 1), rect(0.1, d, 0.9, 0.9), rect(0.1 + d, 2 * d, 0.8, 0.8), rect(0.2, 3 * d, 0.7, 0.7),
            rect(0.2 + d, 4 * d, 0.6, 0.6), rect(0.3, 5 * d, 0.55, 0.55), rect(0.3 + d, 6 * d, 0.5, 0.5),
            rect(0.35, 7 * d, 0.45, 0.45), rect(0.35 + d, 8 * d, 0.42, 0.42)]


# Nine rings, each 0.9 of the tolerance (1e-7 of the unit square's diagonal) above the
# previous one: each lies within the tolerance of a drawn edge of the next, so the
# chain ends on one path as drawn touching, however far (7.2 tolerances) its last ring
# lies from the outline: the bend limit starts afresh from each drawn edge, so that it
# does not stop the chain at the fourth ring and leave a gap the mesher must refuse
# ("rings come within 0.00000009 ... from (0.6, 0.00000036)"). Turned, the meshes of
# the two drawings differ a little.
@pytest.mark.parametrize("angle, shift", [(0.0, (0.0, 0.0)), (0.3, (0.0, 0.0)), (1.9, (500.0, -300.0))])
def test_a_staircase_of_nested_rings_each_within_the_tolerance_joins_as_drawn_touching(angle, shift):
    d = 0.9e-7 * math.sqrt(2)
    touching = every_j(turned(staircase_of_nine(0.0), angle, shift), 0.002)
    assert every_j(turned(staircase_of_nine(d), angle, shift), 0.002) == pytest.approx(touching, rel=5e-4)
    # The meshed area is the touching drawing's, up to the tolerance along the chain.
    g = varnok.Geometry.from_polygons(turned(staircase_of_nine(d), angle, shift))
    assert mesh_area(varnok.Section(g).analyze(0.002)) == pytest.approx(
        varnok.Geometry.from_polygons(turned(staircase_of_nine(0.0), angle, shift)).area, rel=1e-6)


# Islands side by side in a hole, each 0.9 of the tolerance (1e-7 of the unit square's
# diagonal) above the one before and 0.001 to its right: each lies within the tolerance of the hole's edge as bent through
# the one before, but not of any drawn edge. Bending may follow them three tolerances
# from the drawn edge (islands 1 to 3 join the wall); the fourth and later stay bodies
# of their own, each the 0.01 square of J = 0.1406 a^4 (Saint-Venant), instead of
# walking the edge away into one body.
def test_a_staircase_of_islands_near_no_drawn_edge_cannot_walk_an_edge_away():
    d, w = 0.9e-7 * math.sqrt(2), 0.01
    islands = [rect(0.2 + k * (w + 0.001), 0.1 + k * d, 0.2 + k * (w + 0.001) + w, 0.1 + k * d + w)
               for k in range(1, 8)]
    g = varnok.Geometry.from_polygons([rect(0, 0, 1, 1), rect(0.1, 0.1, 0.9, 0.9)] + islands)
    regions = varnok.Section(g).warping_regions(0.005)  # each island meshed at its area / 200
    assert len(regions) == 1 + 4
    assert [r.j for r in regions[1:]] == pytest.approx([0.1406 * w**4] * 4, rel=1e-3, abs=0)


# The narrow-gap estimate at its edge: a 37 mm square with a U-shaped hole whose
# bottom runs 5e-4 under a 17 mm tongue needs some 3 x 17 / 5e-4 = 102000 vertices by
# the estimate, under the cap of 200000 (twice the estimate would not be), and meshes.
# Its J is that of the same drawing with the gap 20 times wider, cheap to mesh: the
# tongue hangs free either way.
def u_slot(w):
    hole = [(5, 5), (32, 5), (32, 32), (27, 32), (27, 5 + w), (10, 5 + w), (10, 32), (5, 32)]
    return varnok.Geometry([rect(0, 0, 37, 37)], [hole])


def test_a_narrow_void_gap_within_the_estimate_meshes():
    wide = u_slot(0.01)
    want = varnok.Section(wide).analyze(wide.area / 200).warping().j
    g = u_slot(5e-4)
    assert varnok.Section(g).analyze(g.area / 200).warping().j == pytest.approx(want, rel=1e-3)



# A needle 47 long and 3.3e-4 wide at its base, as float rounding leaves one between
# two triangles drawn touching: the refinement chases its taper towards the tip into
# its cap, and the refusal names the taper (its length, and its width a thousandth of
# the way from the tip, where the estimate stops), never a mesh. Alone, or as one
# body of several that warping_regions meshes apart. The last is such a needle as a
# float-turned drawing leaves it far from the origin, with its long sides on the hull
# of the triangulation's points, where each split point lies a rounding off the side.
NEEDLES = {
    "along x": [(0.0, 0.0), (47.0, 0.0), (0.0, 0.00033)],
    "turned": turned([[(0.0, 0.0), (47.0, 0.0), (0.0, 0.00033)]], 0.7, (0.0, 0.0))[0],
    "turned far off": [(330022.793, 7699811.936), (330022.7933285078, 7699811.936039816),
                       (330017.09498888254, 7699858.952091733)],
}


@pytest.mark.parametrize("name", NEEDLES)
@pytest.mark.parametrize("beside", [False, True])
def test_a_needle_is_refused_naming_its_taper(name, beside):
    needle = NEEDLES[name]
    sides = sorted((math.dist(needle[i], needle[i - 1]), i) for i in range(3))
    long_side, tip = sides[-1][0], needle[sides[0][1] - 2]  # the corner facing the short side
    (ax, ay), (bx, by), (cx, cy) = needle
    base_width = abs((bx - ax) * (cy - ay) - (by - ay) * (cx - ax)) / long_side
    rings = [needle] + ([rect(ax + 100, ay, ax + 101, ay + 1)] if beside else [])
    g = varnok.Geometry.from_polygons(rings)
    with pytest.raises(varnok.VarnokError) as caught:
        varnok.Section(g).warping_regions(0.0078 / 100)
    found = re.search(r"rings come within ([0-9.e-]+) of each other along ([0-9.]+) from \(([^,]+), ([^)]+)\)",
                      str(caught.value))
    assert found, str(caught.value)
    width, length, x, y = map(float, found.groups())
    assert width == pytest.approx(1e-3 * base_width, rel=2e-2)
    assert length == pytest.approx(long_side, rel=1e-2)
    assert math.dist((x, y), tip) < 1e-2 * long_side
