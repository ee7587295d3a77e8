"""Booleans of near-degenerate polygon pairs (an ulp apart, sharing an edge, touching
at a vertex), each result meshed and analysed in a child process so that a crash or
a hang fails the case instead of the run; areas against an independent polygon
library where one is installed (tests/boolean_cases.py does the work).

Then drawings with holes and islands touching at points and along edges, built
every way a user can (from_polygons, outlines and holes, the operators in either
order, DXF of polylines and of lines), against their even-odd fill worked out piece
by piece in boolean_cases.py: area, bodies and holes.

VARNOK_BOOLEAN_CASES sets the number of random cases (default 800, a few seconds);
a long run by hand: VARNOK_BOOLEAN_CASES=40000 pytest -n 4 tests/test_boolean_differential.py
"""
import json
import math
import os
import re
import subprocess
import sys
from pathlib import Path

import functools
import operator
import random
import warnings

import pytest
from boolean_cases import (BAND, all_rings, exact_fill, lattice_drawing, lattice_fill, lattice_fill_many, lattice_rect,
                           shoelace)
from drawing import Drawing
from io_files import Drawing as DxfDrawing
from varnok import Geometry, Section, import_dxf

CHILD = Path(__file__).with_name("boolean_cases.py")
CASES = int(os.environ.get("VARNOK_BOOLEAN_CASES", "800"))
BATCHES = max(4, math.ceil(CASES / 2500))


def run_child(*args, timeout):
    """The child's JSON lines; fails naming the case running when it crashed or hung."""
    try:
        done = subprocess.run([sys.executable, str(CHILD), *map(str, args)], capture_output=True, text=True,
                              timeout=timeout)
        out, code = done.stdout, done.returncode
    except subprocess.TimeoutExpired as e:
        out, code = (e.stdout.decode() if isinstance(e.stdout, bytes) else e.stdout or ""), "timeout"
    lines = [json.loads(line) for line in out.splitlines()]
    if code != 0:
        started = [line["start"] for line in lines if "start" in line]
        pytest.fail(f"child ended with {code} in case {started[-1] if started else None}: "
                    f"{done.stderr[-2000:] if code != 'timeout' else ''}")
    faults = [line for line in lines if "fault" in line]
    assert not faults, "\n".join(json.dumps(f) for f in faults)
    return lines[-1]


@pytest.mark.parametrize("batch", range(BATCHES))
def test_random_near_degenerate_booleans_mesh_and_match_an_independent_area(batch):
    first = batch * CASES // BATCHES
    count = (batch + 1) * CASES // BATCHES - first
    summary = run_child("random", first, count, timeout=60 + count)
    assert summary["done"] == count


SQUARE_WITH_HEXAGON_HOLE = 400 - (4 + 5 + 8.75 + 7) / 2  # shoelace of (2,0) (0,2) (-2.5,0) (0.5,-3.5)

# Inputs that crashed the mesher (SIGSEGV, SIGFPE), hung it past 15 minutes or had it
# refuse an inverted element; each must mesh and analyse and keep its area and
# perimeter, or be refused with a clear error.
@pytest.mark.parametrize("name, area, perimeter, rings, refusal", [
    ("hole_with_coincident_vertices", SQUARE_WITH_HEXAGON_HOLE, 80.0, 2, None),
    # The zero-area 3-point ring the difference left beside the triangle is gone.
    ("difference_leaving_a_sliver", 10.0, 21 + math.sqrt(401), 1, None),
    ("band_beside_a_folded_sliver", abs(shoelace(BAND)), sum(math.dist(p, q) for p, q in zip(BAND, BAND[1:] + BAND[:1])),
     1, None),
    ("outer_with_micro_spike", 400.0, 80.0, 1, None),
    # Its points an ulp apart now join at the touching tolerance, which closes the
    # 1.2 degree gap whose refinement cascaded (refused as not converged before); the
    # child checks that the mesh keeps the area. The symmetric difference touches
    # itself at points an ulp or two apart, where it parts into lobes and holes as
    # the rounding leaves them; its area is (A - B) + (B - A), 4.598015790951798 +
    # 47.333928211042.
    ("pinched_ring_with_an_acute_corner", 4.598015790951798 + 47.333928211042, None, None, None),
])
def test_near_degenerate_inputs_that_broke_the_mesher(name, area, perimeter, rings, refusal):
    summary = run_child("fixed", name, timeout=120)
    if area is not None:
        assert summary["area"] == pytest.approx(area, rel=1e-12)
    if perimeter is not None:
        assert summary["perimeter"] == pytest.approx(perimeter, rel=1e-12)
    outers, holes = summary["contours"]
    assert rings is None or len(outers) + len(holes) == rings
    if refusal is None:
        assert summary["refusal"] is None
    else:
        assert re.match(refusal, summary["refusal"])


# ---- Even-odd drawings against the fill worked out piece by piece

def builds(d, rings_of, rng):
    """{way: geometry} of drawing d, rings_of mapping a lattice ring to drawn points."""
    outline, holes, islands = rings_of(d["outline"]), [rings_of(r) for r in d["holes"]], \
        [rings_of(r) for r in d["islands"]]
    every = [outline] + holes + islands + [rings_of(r) for r in d["others"]]
    rng.shuffle(every)
    every = [r[::-1] if rng.random() < 0.5 else r for r in every]
    made = {"from_polygons": Geometry.from_polygons(every)}
    if d["others"]:  # not a plate with holes and islands: the even-odd fill alone
        made["xor"] = functools.reduce(operator.xor, [Geometry([r]) for r in every])
        return made
    with_islands = lambda g: functools.reduce(operator.or_, [Geometry([r]) for r in islands], g)  # noqa: E731
    if holes:
        made["outline and holes"] = with_islands(Geometry([outline], holes))
        made["differences"] = with_islands(functools.reduce(operator.sub, [Geometry([h]) for h in holes],
                                                            Geometry([outline])))
        made["differences reversed"] = with_islands(
            functools.reduce(operator.sub, [Geometry([h]) for h in holes[::-1]], Geometry([outline])))
        made["less the holes' union"] = with_islands(Geometry([outline]) - Geometry(holes))
        # islands first: each a hole of its hole, which is then cut
        made["holes less islands"] = Geometry([outline]) - functools.reduce(
            operator.sub, [Geometry([r]) for r in islands], Geometry(holes))
    return made


def dxf_builds(d, rings_of, tmp_path):
    """import_dxf of the drawing written as closed polylines and as lines."""
    made = {}
    for form in ("polylines", "lines"):
        drawing = DxfDrawing()
        for ring in all_rings(d):
            points = rings_of(ring)
            if form == "polylines":
                drawing.lwpolyline(points)
            else:
                for a, b in zip(points, points[1:] + points[:1]):
                    drawing.line(a, b)
        path = tmp_path / f"{form}.dxf"
        path.write_bytes(drawing.text())
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")  # the unitless header
            made[f"dxf {form}"] = import_dxf(str(path))
    return made


# Quarter turns, mirrors and shifts by whole cells keep every coordinate exact: the
# touches stay exact on any grid, and rings, holes and bodies are those of the
# lattice, in every way the drawing is built.
# Seed 344: DXF lines stitched into loops that pass a point where four lines meet.
@pytest.mark.parametrize("seed", [*range(60), 344])
def test_exact_drawings_fill_by_the_even_odd_rule_every_way(seed, tmp_path):
    rng = random.Random(seed)
    d = lattice_drawing(rng)
    area, bodies, holes = lattice_fill(all_rings(d))
    scale = rng.choice((1.0, 2.5, 0.125, 40.0))
    move = Drawing(rng.randrange(4), rng.random() < 0.5, (4 * scale * rng.randint(-50, 50), 4e5 * scale))
    rings_of = lambda r: [move.point((scale * x, scale * y)) for x, y in r]  # noqa: E731
    made = builds(d, rings_of, rng)
    if seed % 4 == 0:
        made.update(dxf_builds(d, rings_of, tmp_path))
    for way, g in made.items():
        outers, inner = g.contours()
        assert (g.area, len(outers), len(inner)) == (pytest.approx(area * scale**2, rel=1e-12), bodies, holes), way


# Plates of 3 x 3 to 12 x 12 cells, moved and mirrored exactly: where every edge
# middle of a square hole touches a diamond island, the hole's place must be read from
# a point clear of each loop in turn; two pieces of material sharing part of an edge
# (an island in a hole that a crossing band empties) are one body; loops turned round
# for the redrawing keep their corners on the right edges; where the engine joins a
# hole's edge and an island's through the corner they share, the point stays where
# the parts meet.
@pytest.mark.parametrize("cells, seed", [(3, 1177), (3, 1656), (3, 1909), (4, 262), (5, 83), (6, 116),
                                         (6, 300), (8, 381), (8, 52), (12, 5), (12, 6), (12, 14), (12, 138),
                                         (24, 47)])
def test_larger_exact_drawings_fill_by_the_even_odd_rule(cells, seed):
    d = lattice_drawing(random.Random(500 + seed), (cells, cells))
    area, bodies, holes = lattice_fill_many(all_rings(d))
    rng = random.Random(seed)
    move = Drawing(rng.randrange(4), rng.random() < 0.5, (4 * rng.randint(-50, 50), 4e5))
    for way, g in builds(d, lambda r: [move.point(p) for p in r], rng).items():
        outers, inner = g.contours()
        assert (g.area, len(outers), len(inner)) == (pytest.approx(area, rel=1e-12), bodies, holes), way


# Turned by the angle of a 5-12-13 triangle about the origin, every point exact: the
# engine rounds the points its sweep makes on slanted edges to the grid, and a
# corner of the drawing or a spike along a shared edge must not come back a grid
# step off, apart or joined.
@pytest.mark.parametrize("seed", range(3))
def test_exactly_turned_drawings_fill_by_the_even_odd_rule(seed):
    rng = random.Random(500 + seed)
    lattice_drawing(rng)
    d = lattice_drawing(rng, (24, 24))
    area, bodies, holes = lattice_fill_many(all_rings(d))
    for way, g in large_builds(d, lambda r: [(5 * x - 12 * y, 12 * x + 5 * y) for x, y in r]).items():
        outers, inner = g.contours()
        assert (g.area, len(outers), len(inner)) == (pytest.approx(169 * area, rel=1e-12), bodies, holes), way


# Random plates of 3 x 3 to 12 x 12 cells, turned exactly (quarter turns and the
# angles of 3-4-5 and 5-12-13 triangles, mirrored or not) about the origin, so that
# every touch stays exact, in every way of building them.
@pytest.mark.parametrize("seed", range(60))
def test_random_exactly_turned_drawings_fill_by_the_even_odd_rule(seed):
    rng = random.Random(7000 + seed)
    d = lattice_drawing(rng, (rng.randint(3, 12), rng.randint(3, 12)))
    area, bodies, holes = lattice_fill_many(all_rings(d))
    c, s = rng.choice(((1, 0), (0, 1), (3, 4), (4, -3), (5, 12), (-12, 5)))
    flip = rng.choice((1, -1))
    for way, g in builds(d, lambda r: [(c * x - s * flip * y, s * x + c * flip * y) for x, y in r], rng).items():
        outers, inner = g.contours()
        assert (g.area, len(outers), len(inner)) == (pytest.approx(area * (c * c + s * s), rel=1e-12), bodies,
                                                      holes), way


# Lattice rings xor'ed one by one and built by from_polygons, turned exactly: every
# step is the even-odd fill of the rings so far and every corner a turned lattice
# point. The engine computes crossings in floating point, and on slanted edges one
# that is a lattice point may come back a grid step off (the corner where a square
# meets the bands above and below it, on whose side the diamond xor'ed next has its
# corner); it draws a point inside an edge where the edge meets a stop of its sweep
# (the band's side beside the square, at the height of the lower diamond's corner),
# rounded off the edge's line; and where it joins collinear edges of two diamonds
# through the corner they share, the path passes straight through a point it also
# turns at twice; and where a band's side runs down over a square's side run up, a
# diamond's corner there must cut both. Each time a diamond that parts a band into
# bodies came back a hole, or bodies meeting at points came back joined.
XOR_DRAWINGS = {
    "square meeting the bands at a diamond's corner": [
        lattice_rect(16, 32, 20, 36), lattice_rect(12, 32, 16, 36), lattice_rect(12, 0, 16, 48),
        [(14, 28), (16, 30), (14, 32), (12, 30)]],
    "band side parted at a sweep stop": [
        lattice_rect(16, 8, 20, 12), [(22, 12), (24, 14), (22, 16), (20, 14)], [(16, 6), (18, 8), (20, 6), (18, 4)],
        lattice_rect(20, 0, 24, 28)],
    "diamonds in line through a shared corner": [
        [(2, 16), (4, 18), (2, 20), (0, 18)], [(2, 12), (4, 14), (2, 16), (0, 14)], lattice_rect(0, 8, 4, 12),
        [(0, 0), (8, 0), (10, 2), (12, 0), (40, 0), (40, 20), (0, 20)], lattice_rect(8, 0, 12, 20),
        lattice_rect(0, 12, 4, 16)],
    "band side run both ways over a square's side": [
        [(32, 14), (34, 16), (36, 14), (34, 12)], lattice_rect(36, 12, 40, 16),
        [(0, 24), (40, 24), (40, 0), (32, 0), (30, 2), (28, 0), (24, 0), (22, 2), (20, 0), (0, 0)],
        [(30, 16), (32, 18), (30, 20), (28, 18)], lattice_rect(32, 12, 36, 16), lattice_rect(28, 0, 32, 24)],
}


@pytest.mark.parametrize("c, s, flip", [(-12, 5, -1), (5, 12, -1), (5, 12, 1), (1, 0, 1), (0, 1, 1), (0, 1, -1),
                                        (3, 4, -1), (15, 8, 1), (-7, 24, -1)])
@pytest.mark.parametrize("name", XOR_DRAWINGS)
def test_turned_lattice_rings_fill_by_the_even_odd_rule_at_every_xor(name, c, s, flip):
    rings = XOR_DRAWINGS[name]
    turned = lambda r: [(c * x - s * flip * y, s * x + c * flip * y) for x, y in r]  # noqa: E731

    def check(g, k):
        area, bodies, holes = lattice_fill(rings[:k])
        outers, inner = g.contours()
        assert (g.area, len(outers), len(inner)) == (pytest.approx(area * (c * c + s * s), rel=1e-14), bodies,
                                                      holes), k
        corners = [p for ring in outers + inner for p in ring]
        assert all(v == round(v) for p in corners for v in p), (k, corners)
        assert all((c * x + s * y) % (c * c + s * s) == 0 for x, y in corners), (k, corners)

    g = Geometry([turned(rings[0])])
    for k in range(2, len(rings) + 1):
        g = g ^ Geometry([turned(rings[k - 1])])
        check(g, k)
    check(Geometry.from_polygons([turned(r) for r in rings]), len(rings))


# Turned by any angle, moved far off and rounded as CAD files write them: the area is
# the even-odd fill's up to what the rounding moves; where the rounding stays well
# inside the touching tolerance (1e-7 of the size), the analysis sees the lattice's
# bodies, parts meeting at points apart.
@pytest.mark.parametrize("seed", range(40))
def test_turned_far_and_rounded_drawings_fill_by_the_even_odd_rule(seed, tmp_path):
    rng = random.Random(1000 + seed)
    d = lattice_drawing(rng)
    area, bodies, _ = lattice_fill(all_rings(d))
    scale = rng.choice((1.0, 7.3, 25.0))
    angle = rng.uniform(0.0, 2 * math.pi)
    c, s = math.cos(angle), math.sin(angle)
    dx, dy = rng.choice(((0.0, 0.0), (1.2e5, -3.4e4), (1e7, 1e7), (-1e7, 3e6)))
    decimals = rng.choice((None, 3, 5, 7, 9))
    if dx and decimals == 9:
        decimals = 8  # a double near 1e7 holds 8 decimals
    rnd = (lambda v: v) if decimals is None else (lambda v: round(v, decimals))  # noqa: E731
    rings_of = lambda r: [(rnd(dx + scale * (c * x - s * y)), rnd(dy + scale * (s * x + c * y)))  # noqa: E731
                          for x, y in r]
    made = builds(d, rings_of, rng)
    if seed % 4 == 0:
        made.update(dxf_builds(d, rings_of, tmp_path))
    length = scale * sum(math.dist(p, q) for r in all_rings(d) for p, q in zip(r, r[1:] + r[:1]))
    moved = (0.0 if decimals is None else 10.0**-decimals) + 8 * math.ulp(max(abs(dx), abs(dy), 100 * scale))
    size = scale * 4 * math.hypot(*(max(p[k] for p in d["outline"]) for k in (0, 1)))
    for way, g in made.items():
        assert g.area == pytest.approx(area * scale**2, abs=4 * moved * length), way
        if moved < 1e-3 * 1e-7 * size:
            assert len(Section(g).warping_regions(g.area / 100)) == bodies, way


def large_builds(d, rings_of):
    """{way: geometry} of a drawing of thousands of rings, each way in a few calls."""
    outline, holes, islands = rings_of(d["outline"]), [rings_of(r) for r in d["holes"]], \
        [rings_of(r) for r in d["islands"]]
    every = [outline] + holes + islands + [rings_of(r) for r in d["others"]]
    made = {"from_polygons": Geometry.from_polygons(every[::-1])}
    if d["others"]:
        return made
    with_islands = (lambda g: g | Geometry(islands)) if islands else (lambda g: g)  # noqa: E731
    made["outline and holes"] = with_islands(Geometry([outline], holes))
    made["less the holes' union"] = with_islands(Geometry([outline]) - Geometry(holes))
    if islands:
        made["holes less islands"] = Geometry([outline]) - (Geometry(holes) - Geometry(islands))
    return made


# Ten thousand rings (about 40k points): the engine takes such a call in vertical
# strips and stitches them, the holes and islands that cross a cut line in pieces.
# The oracle is the exact piece-by-piece fill, checked against lattice_fill first.
# Each plate is turned by the angle of a 3-4-5, 5-12-13, 8-15-17 or 7-24-25 triangle,
# mirrored or not, about the origin or moved far off, every point exact: the touches
# stay exact, and a cut line passes through holes where islands and other holes
# touch them at points.
@pytest.mark.parametrize("seed, placements", [
    (3, [((5, 12), 1, (1e7, 0.0)), ((8, 15), -1, (0.0, 0.0))]),
    # An island's corner at the middle of a square hole's side that a cut crosses.
    (4, [((3, 4), -1, (1e7, 0.0)), ((5, 12), 1, (0.0, 0.0))]),
    (6, [((3, 4), -1, (-2.5e6, 0.0)), ((7, 24), 1, (0.0, -3e6)), ((-12, 5), -1, (0.0, 0.0))]),
    (7, [((24, -7), -1, (0.0, 4e6)), ((-15, 8), 1, (0.0, 0.0))]),
])
def test_large_drawings_fill_by_the_even_odd_rule(seed, placements):
    rng = random.Random(500 + seed)
    small = lattice_drawing(rng)
    assert lattice_fill_many(all_rings(small)) == lattice_fill(all_rings(small))
    d = lattice_drawing(rng, (110, 110))
    area, bodies, holes = lattice_fill_many(all_rings(d))
    for (c, s), flip, (dx, dy) in placements:
        rings_of = lambda r: [(dx + c * x - s * flip * y, dy + s * x + c * flip * y) for x, y in r]  # noqa: E731
        for way, g in large_builds(d, rings_of).items():
            outers, inner = g.contours()
            assert (g.area, len(outers), len(inner)) == (pytest.approx(area * (c * c + s * s), rel=1e-12), bodies,
                                                          holes), (way, c, s, flip, dx, dy)
    # Turned by any angle and rounded to 6 decimals: the area up to what the rounding moves.
    angle = rng.uniform(0.0, 2 * math.pi)
    c, s = math.cos(angle), math.sin(angle)
    dx, dy = placements[0][2]
    rings_of = lambda r: [(round(dx + 3 * (c * x - s * y), 6), round(dy + 3 * (s * x + c * y), 6))  # noqa: E731
                          for x, y in r]
    length = 3 * sum(math.dist(p, q) for r in all_rings(d) for p, q in zip(r, r[1:] + r[:1]))
    for way, g in large_builds(d, rings_of).items():
        assert g.area == pytest.approx(area * 9, abs=4e-6 * length), way


def rounded_turn(scale, angle, dx, dy, decimals):
    """A lattice ring turned by `angle`, scaled, moved by (dx, dy) and rounded."""
    c, s = math.cos(angle), math.sin(angle)
    return lambda r: [(round(dx + scale * (c * x - s * y), decimals), round(dy + scale * (s * x + c * y), decimals))
                      for x, y in r]


def assert_rounded_counts(made, d, area, bodies, holes, scale, dx, dy, decimals):
    """Bodies and holes of the exact drawing, the area up to what the rounding moved;
    the rounding well inside the touching tolerance (1e-7 of the outline's diagonal)."""
    corner = [max(p[k] for p in d["outline"]) for k in (0, 1)]
    tolerance = 1e-7 * scale * math.hypot(*corner)
    moved = 0.5 * 10.0**-decimals + 8 * math.ulp(max(abs(dx), abs(dy)) + scale * max(corner))
    assert moved <= 1.5e-2 * tolerance
    length = scale * sum(math.dist(p, q) for r in all_rings(d) for p, q in zip(r, r[1:] + r[:1]))
    for way, g in made.items():
        outers, inner = g.contours()
        assert (len(outers), len(inner)) == (bodies, holes), way
        assert g.area == pytest.approx(area * scale**2, abs=4 * moved * length), way


# Turned by any angle, moved far off and rounded well inside the touching tolerance:
# where a corner lay on another ring's side or two rings shared a piece of a side,
# the rounding leaves a neck or a sliver far thinner than the tolerance, which must
# neither join parts that meet at a point nor part holes that share a side.
@pytest.mark.parametrize("seed, scale, shift, decimals", [
    (2, 25.0, (0.0, 0.0), 6),
    (5, 7.3, (1.2e5, -3.4e4), 8),
    (11, 25.0, (-1e6, 3e5), 7),
    (31, 25.0, (1e7, 1e7), 8),
])
def test_rounded_drawings_keep_their_bodies_and_holes(seed, scale, shift, decimals, tmp_path):
    rng = random.Random(3000 + seed)
    d = lattice_drawing(rng)
    area, bodies, holes = lattice_fill(all_rings(d))
    rings_of = rounded_turn(scale, rng.uniform(0.0, 2 * math.pi), *shift, decimals)
    made = builds(d, rings_of, rng)
    made.update(dxf_builds(d, rings_of, tmp_path))
    assert_rounded_counts(made, d, area, bodies, holes, scale, *shift, decimals)


# Holes whose corners meet the plate's sides or each other, turned and rounded: a
# neck a rounding wide, through the material or across a gap, parts what the corners
# part when they meet exactly. (rings, bodies, holes, area: the plate less its holes,
# a diamond of diagonals 4 and 4 holding 8)
NECKED = [
    ([[(0, 0), (8, 0), (8, 12), (0, 12)], [(2, 0), (4, 2), (2, 4), (0, 2)]], 2, 0, 96 - 8),
    ([[(0, 0), (12, 0), (12, 4), (0, 4)], [(6, 0), (8, 2), (6, 4), (4, 2)]], 2, 0, 48 - 8),
    ([[(0, 0), (12, 0), (12, 8), (0, 8)], [(2, 4), (4, 2), (6, 4), (4, 6)], [(6, 4), (8, 2), (10, 4), (8, 6)]], 1, 2,
     96 - 16),
]


@pytest.mark.parametrize("rings, bodies, holes, area", NECKED)
@pytest.mark.parametrize("angle", [0.1, 0.62, 1.4, 2.7, 4.51])
@pytest.mark.parametrize("decimals", [6, 8])
def test_corners_meeting_after_a_rounding_part_the_plate(rings, bodies, holes, area, angle, decimals):
    drawn = [rounded_turn(25.0, angle, 1.2e5, -3.4e4, decimals)(r) for r in rings]
    length = 25.0 * sum(math.dist(p, q) for r in rings for p, q in zip(r, r[1:] + r[:1]))
    made = {"from_polygons": Geometry.from_polygons(drawn), "outline and holes": Geometry(drawn[:1], drawn[1:]),
            "differences": functools.reduce(operator.sub, [Geometry([h]) for h in drawn[1:]], Geometry(drawn[:1]))}
    for way, g in made.items():
        assert tuple(len(c) for c in g.contours()) == (bodies, holes), way
        assert g.area == pytest.approx(625 * area, abs=4 * 10.0**-decimals * length), way


# ---- Drawings off the lattice's lines, against the exact even-odd fill

# (operator, whether a point of the parities of the left and right operands is material)
OPERATORS = [(operator.or_, lambda p: p[0] or p[1]), (operator.and_, lambda p: p[0] and p[1]),
             (operator.sub, lambda p: p[0] and not p[1]), (operator.xor, lambda p: p[0] != p[1])]


def exact_ways(rings, operand, turned):
    """[(way, geometry, (area, bodies, holes) of the exact fill)]: the rings' even-odd
    fill from_polygons and by xor in either order, and the rings of operands 0 and 1
    combined by every operator in either order; `turned` maps a ring to drawn points."""
    drawn = [turned(r) for r in rings]
    fill = exact_fill(rings)
    ways = [("from_polygons", Geometry.from_polygons(drawn), fill),
            ("xor", functools.reduce(operator.xor, [Geometry([r]) for r in drawn]), fill),
            ("xor reversed", functools.reduce(operator.xor, [Geometry([r]) for r in drawn[::-1]]), fill)]
    a = Geometry.from_polygons([r for r, k in zip(drawn, operand) if k == 0])
    b = Geometry.from_polygons([r for r, k in zip(drawn, operand) if k == 1])
    for op, material in OPERATORS:
        for name, (x, y), sides in (("a", (a, b), operand), ("b", (b, a), [1 - k for k in operand])):
            want = exact_fill(rings, sides, material)
            if want[0] > 0:  # an empty result is refused
                ways.append((f"{name} {op.__name__}", op(x, y), want))
    return ways


def assert_fills(ways, factor, turned_rings):
    """Area exact up to the engine's rounding of crossings of slanted edges to its
    grid; bodies and holes exact."""
    top = max(abs(c) for r in turned_rings for p in r for c in p)
    grid = 2.0 ** (math.frexp(top)[1] - 53)
    length = sum(math.dist(p, q) for r in turned_rings for p, q in zip(r, r[1:] + r[:1]))
    for way, g, (area, bodies, holes) in ways:
        outers, inner = g.contours()
        assert g.area == pytest.approx(float(area) * factor, rel=1e-12, abs=8 * grid * length), way
        assert (len(outers), len(inner)) == (bodies, holes), way


def exact_turn(c, s, flip, dx, dy, k):
    """A turn by the angle of a Pythagorean triple, a mirror, a scale by a power of two
    and a shift: lattice points stay exact."""
    return lambda r: [(dx + k * (c * x - s * flip * y), dy + k * (s * x + c * flip * y)) for x, y in r]


# Reduced from random drawings of triangles on other rings' sides, turned and moved
# exactly: (rings, operand of each ring, turn).
FLOAT_ANGLE = math.radians(43.90015309739632)
PLATE_ANGLE = math.radians(132.54714798069318)
@pytest.mark.parametrize("rings, operand, turn", [
    # A triangle inscribed in another whose apex pokes out of the outline: the part
    # right of the inscribed one is a hole that meets the outline only at a corner
    # where the outline runs straight on.
    pytest.param([[(2493, 584), (1230, 2245), (-2527, 408)], [(-641, 1370), (-928, 1008), (-179, 1358)],
                  [(-641, 1370), (-500, 1208), (-410, 1364)]], [0, 1, 1], (1, 0, 1, 0, 0, 1),
                 id="hole meeting a straight side"),
    # An edge of the result that runs from a point the engine rounds to the grid (a
    # crossing, or where a slanted edge meets its sweep's stop) misses the input
    # corners on the input edge it follows by a grid step or a few: those corners
    # still part what meets only there and join what shares the edge.
    pytest.param([[(-17083, -61678), (-6562, -63663), (52238, -36975)], [(-5337, -63107), (41213, -41979), (15269, -46663)],
                  [(-5337, -63107), (5688, -58103), (4154, -114939)], [(3238, -59215), (15485, -109796), (4154, -114939)]],
                 [0, 1, 0, 1], (0, 1, 1, 0, 0, 0.5), id="corner beside a stop of the sweep"),
    pytest.param([[(512, 384), (384, 512), (256, 384)], [(384, 512), (369, 497), (256, 512)],
                  [(256, 434), (320, 274), (320, 306)]], [0, 0, 1], (5, 12, -1, 10**7, 10**7, 1),
                 id="shared side ending at a crossing"),
    # Rings combined one after another: a crossing rounded in one call is a corner of
    # the next call's operand, and where the rounding missed it by two grid steps the
    # edge from it passes a corner on the edge it follows more than a step off.
    pytest.param([[(0, 0), (512, 0), (0, 1024)], [(256, 128), (128, 256), (0, 128)], [(192, 64), (192, 192), (64, 192)],
                  [(160, 32), (245, 651), (484, 156)]], [0, 1, 0, 1], (20, 21, -1, 120000, -34000, 0.125),
                 id="corner beside a crossing a few steps off"),
    # The union of an outline and a triangle over its corner: the engine may give
    # the triangle's part outside as a second outline on an edge they share, which
    # is one body with the first.
    pytest.param([[(6256, 169), (4650, 3456), (3906, 1375), (2989, 3804), (-149, 2091), (-3890, 2757), (-2681, -748),
                   (-461, -6219), (3086, -2740), (4426, -1962), (4496, -1045)],
                  [(-461, -6219), (-632, -5690), (-986, -6038)], [(-461, -6219), (-2681, -748), (1943, 3233)]],
                 [0, 1, 1], (-12, 5, 1, 0, 0, 1), id="outlines on one edge"),
    # The engine's path runs round two small lobes that meet at a point of the edge
    # they end on (a triangle's corner on another's side): drawn one way round and
    # the other, they sum to no area, yet each is a part of the fill.
    pytest.param([[(40, -80), (120, -20), (80, 60)], [(80, 38), (84, 52), (72, 54)], [(72, 10), (76, 24), (64, 26)],
                  [(72, 32), (80, 16), (96, 28), (88, 44)], [(76, 24), (88, 22), (80, 38)]], [0, 0, 0, 1, 0], (1, 0, 1, 0, 0, 1), id="lobes meeting on their edge"),
    pytest.param([[(40, -80), (120, -20), (80, 60)], [(80, 38), (84, 52), (72, 54)], [(72, 10), (76, 24), (64, 26)],
                  [(72, 32), (80, 16), (96, 28), (88, 44)], [(76, 24), (88, 22), (80, 38)]], [0, 0, 0, 1, 0], (-12, 5, 1, 10**7, 10**7, 1),
                 id="lobes meeting on their edge, turned and far off"),
    # A square whose corners lie on a diamond's sides, cut by a triangle's side: the
    # diamond's right tip and the sliver between the triangle's side and the square's
    # top meet only at the square's corner, on the diamond's side.
    pytest.param([[(640, 256), (768, 384), (640, 512), (512, 384)], [(576, 320), (704, 320), (704, 448), (576, 448)],
                  [(768, 512), (256, 114), (640, 768)]], [0, 1, 0], (1, 0, 1, 10**7, 10**7, 2),
                 id="corner on a side beside a crossing, far off"),
    # A diamond with corners on two sides of an outline and a triangle from the
    # outline's corner whose third corner lies on the diamond's side: what the
    # triangle cuts from the outline meets what the diamond cuts at that corner and
    # along the diamond's side up to a crossing. The triangle's side and the
    # diamond's meet there at under three degrees: the engine draws that corner ten
    # grid steps along them.
    pytest.param([[(0, 0), (1280, 0), (1280, 1024), (0, 1024)], [(1152, 0), (1280, 128), (1152, 256), (1024, 128)],
                  [(665, 448), (1280, 0), (1096, 56)]], [0, 1, 1], (8, 15, -1, 0, 0, 1),
                 id="cut meeting the outside at a corner and a crossing"),
    # A diamond with corners on two sides of a square, turned by an angle of no exact
    # turn: each corner comes out a few ulps off the side it lies on, and the corner
    # triangle it cuts off meets the rest only at those corners.
    pytest.param([[(0, 0), (4, 0), (4, 4), (0, 4)], [(3, 2), (4, 3), (3, 4), (2, 3)]], [0, 1],
                 (math.cos(FLOAT_ANGLE), math.sin(FLOAT_ANGLE), 1, 0, 0, 1),
                 id="diamond on two sides, turned by a float"),
    # Two diamonds in a plate, meeting at a corner, with corners on two of its sides:
    # two triangles meet the rest only at corners a few ulps off the sides.
    pytest.param([[(0, 0), (40, 0), (40, 40), (0, 40)], [(35, 20), (40, 25), (35, 30), (30, 25)],
                  [(35, 30), (40, 35), (35, 40), (30, 35)]], [0, 1, 1],
                 (math.cos(PLATE_ANGLE), math.sin(PLATE_ANGLE), 1, 0, 0, 1), id="diamonds on a plate's sides, turned by a float"),
    # A triangle with a corner at the middle of another's side, drawn twice: the
    # second copy takes back what the first cut, and the triangle is whole again.
    pytest.param([[(48, 32), (-16, 48), (-8, 16)], [(0, 0), (64, 0), (32, 64)], [(48, 32), (-16, 48), (-8, 16)]],
                 [0, 0, 1], (1, 0, 1, 0, 0, 1), id="triangle cut and mended"),
    # Seven triangles filled in one call of the engine, turned a quarter: parts that
    # meet only at crossings round a gap between them.
    pytest.param([[(0, 0), (768, 512), (0, 512)], [(256, 256), (512, 256), (512, 512)], [(512, 508), (512, 316), (576, 412)],
                  [(407, 512), (407, 320), (960, 320)], [(350, 0), (256, 256), (392, 248)], [(291, 0), (505, 0), (355, -64)],
                  [(586, 458), (65, 449), (256, 512)]], [0, 1, 0, 1, 0, 1, 0], (0, 1, 1, 0, 0, 1),
                 id="gap between parts meeting at crossings"),
    # A diamond's corner on the side of a square where a triangle's side crosses it,
    # and a second square on that side: xored in turn, the third result's outline
    # passes the diamond's corner a grid step off, and the fourth loses area.
    pytest.param([[(640, 512), (768, 640), (640, 768), (512, 640)], [(1280, 192), (1152, 768), (384, 512)],
                  [(512, 768), (768, 768), (768, 512), (512, 512)], [(256, 768), (512, 768), (512, 512), (256, 512)]],
                 [0, 0, 1, 1], (5, 12, -1, 10**7, 10**7, 0.125), id="corner on a side beside a crossing, then xored"),
    # A square in an outline's corner (two sides on the outline's), a square in it, a
    # quadrilateral across its lower side and a triangle across both squares, filled
    # by from_polygons after a 5-12-13 turn, moved off and scaled by 1/8.
    pytest.param([[(512, 0), (768, 0), (768, 256), (512, 256)], [(576, 192), (704, 192), (704, 64), (576, 64)],
                  [(651, -64), (585, -64), (585, 64), (619, 64)], [(576, 145), (768, 206), (429, 512)],
                  [(0, 0), (768, 0), (768, 512), (0, 512)]], [0, 1, 0, 1, 0], (5, 12, -1, 4 * 10**6, 0, 0.125),
                 id="square in a corner, filled at once"),
    # A strip with a diamond in it whose corners lie on the sides of a square across
    # the strip, a quadrilateral over the diamond's side and a triangle from the
    # strip's side: turned -12-5-13, mirrored, moved off, scaled by 2.
    pytest.param([[(0, 0), (1024, 0), (1024, 256), (0, 256)], [(512, 0), (768, 0), (768, 256), (512, 256)],
                  [(640, 0), (768, 128), (640, 256), (512, 128)], [(763, 133), (641, 255), (705, 319), (763, 261)],
                  [(528, 0), (669, 256), (1024, 0)]], [0, 1, 0, 1, 1], (-12, 5, -1, 120000, -34000, 2),
                 id="diamond in a square across a strip"),
])
def test_reduced_drawings_off_the_lattice_fill_by_the_even_odd_rule(rings, operand, turn):
    c, s, _, _, _, k = turn
    turned = exact_turn(*turn)
    assert_fills(exact_ways(rings, operand, turned), k * k * (c * c + s * s), [turned(r) for r in rings])


# Cut from a 110 x 110 plate (seed 9 above) turned and rounded to 6 decimals about the
# origin: the island's corner at the middle of the square hole's right side, which a
# diamond hole's corner touches from outside, comes to the grid within a step of that
# side, on its inside.
ROUNDED_TOUCH = {
    "outline": lattice_rect(320, 48, 360, 100),
    "holes": [lattice_rect(324, 56, 328, 60), lattice_rect(336, 68, 340, 72)] + [
        [(x + 2, y), (x + 4, y + 2), (x + 2, y + 4), (x, y + 2)]
        for x, y in ((324, 52), (324, 60), (324, 64), (328, 56), (328, 64), (332, 56), (332, 64), (336, 56),
                     (336, 64), (340, 56), (340, 68), (344, 56), (344, 60), (344, 64), (344, 68))],
    "islands": [[(326, 56), (328, 58), (326, 60), (324, 58)]],
    "others": [],
}


def test_rounded_corner_at_a_side_keeps_the_area():
    area, _, _ = lattice_fill(all_rings(ROUNDED_TOUCH))
    c, s = math.cos(3.005874604479624), math.sin(3.005874604479624)
    rings_of = lambda r: [(round(3 * (c * x - s * y), 6), round(3 * (s * x + c * y), 6)) for x, y in r]  # noqa: E731
    length = 3 * sum(math.dist(p, q) for r in all_rings(ROUNDED_TOUCH) for p, q in zip(r, r[1:] + r[:1]))
    for way, g in builds(ROUNDED_TOUCH, rings_of, random.Random(9)).items():
        assert g.area == pytest.approx(area * 9, abs=4e-6 * length), way


# Drawings of rings touching at corners and sides, turned by an angle that is no exact
# turn and not rounded: a corner on another ring's side comes to the grid up to a step
# off that side. (rings, angle, scale, shift)
FLOAT_TURNED = [
    ([[(0, 0), (4, 0), (6, 2), (8, 0), (16, 0), (18, 2), (20, 0), (20, 28), (0, 28)], [(0, 0), (4, 0), (4, 4), (0,
     4)], [(2, 4), (4, 6), (2, 8), (0, 6)], [(0, 16), (4, 16), (4, 20), (0, 20)], [(0, 20), (4, 20), (4, 24), (0,
     24)], [(6, 4), (8, 6), (6, 8), (4, 6)], [(6, 8), (8, 10), (6, 12), (4, 10)], [(6, 12), (8, 14), (6, 16), (4,
     14)], [(6, 16), (8, 18), (6, 20), (4, 18)], [(6, 24), (8, 26), (6, 28), (4, 26)], [(8, 0), (12, 0), (12, 4), (8,
     4)], [(10, 4), (12, 6), (10, 8), (8, 6)], [(8, 8), (12, 8), (12, 12), (8, 12)], [(8, 12), (12, 12), (12, 16),
     (8, 16)], [(10, 20), (12, 22), (10, 24), (8, 22)], [(8, 24), (12, 24), (12, 28), (8, 28)], [(12, 0), (16, 0),
     (16, 4), (12, 4)], [(14, 4), (16, 6), (14, 8), (12, 6)], [(14, 20), (16, 22), (14, 24), (12, 22)], [(12, 24),
     (16, 24), (16, 28), (12, 28)], [(16, 4), (20, 4), (20, 8), (16, 8)], [(18, 8), (20, 10), (18, 12), (16, 10)],
     [(18, 12), (20, 14), (18, 16), (16, 14)], [(16, 20), (20, 20), (20, 24), (16, 24)], [(1, 5), (3, 5), (3, 7), (1,
     7)], [(2, 20), (4, 22), (2, 24), (0, 22)], [(5, 13), (7, 13), (7, 15), (5, 15)], [(10, 0), (12, 2), (10, 4), (8,
     2)], [(9, 9), (11, 9), (11, 11), (9, 11)], [(13, 5), (15, 5), (15, 7), (13, 7)], [(14, 24), (16, 26), (14, 28),
     (12, 26)], [(17, 9), (19, 9), (19, 11), (17, 11)], [(17, 21), (19, 21), (19, 23), (17, 23)]],
     -3.076824870274472, 25.0, 0.0, 0.0),
    ([[(-35847, -53019), (-25344, -58768), (2114, -63965), (3341, -63913), (57513, -28076), (60974, -19448), (47147,
     43280), (39731, 50174)], [(3341, -63913), (5174, -54912), (-5660, -62080)], [(-32974, -9786), (-14799, -26368),
     (-9781, -24803), (-20682, 5049), (-23506, 4095), (-32900, -8812)], [(-23506, 4095), (-32974, -9786), (-9781,
     -24803)], [(-25344, -58768), (-22338, -57915), (-27830, -56875)], [(-22062, 485), (-17665, -14540), (-8958,
     -14900), (-5366, 2550), (-16548, 5035), (-18968, 3787)], [(-20682, 5049), (3341, -63913), (-14799, -26368)],
     [(-35847, -53019), (39731, 50174), (-9781, -24803)], [(57513, -28076), (-9781, -24803), (-25344, -58768)]],
     1.240105054595129, 0.16703075490260103, 120000.0, -34000.0),
    ([[(0, 0), (1024, 0), (1024, 1024), (0, 1024)], [(0, 0), (256, 0), (256, 256), (0, 256)], [(128, 256), (256,
     384), (128, 512), (0, 384)], [(128, 512), (256, 640), (128, 768), (0, 640)], [(128, 768), (256, 896), (128,
     1024), (0, 896)], [(384, 512), (512, 640), (384, 768), (256, 640)], [(512, 0), (768, 0), (768, 256), (512,
     256)], [(640, 768), (768, 896), (640, 1024), (512, 896)], [(896, 0), (1024, 128), (896, 256), (768, 128)],
     [(896, 256), (1024, 384), (896, 512), (768, 384)], [(896, 768), (1024, 896), (896, 1024), (768, 896)], [(64,
     832), (192, 832), (192, 960), (64, 960)], [(320, 576), (448, 576), (448, 704), (320, 704)], [(640, 0), (768,
     128), (640, 256), (512, 128)], [(0, 107), (866, 994), (86, 960)], [(1024, 128), (631, 0), (942, 46)], [(768,
     896), (793, 871), (652, 756)], [(161, 0), (219, 0), (219, -256), (289, -256)], [(205, 691), (232, 664), (296,
     728), (205, 819)], [(361, 576), (419, 576), (419, 512), (393, 512)], [(419, 576), (354, 576), (354, 592), (451,
     592)], [(665, 25), (372, 576), (768, 896)]],
     -0.35923226295542693, 0.22571989022962596, 120000.0, -34000.0),
    # A quadrilateral whose side runs through four corners of holes (slope 1/7), xored
    # into the plate that holds them: at this angle one of those corners comes to the
    # grid just over a step off the side.
    pytest.param(
        [[(0, 0), (-32, 0), (-42, -14), (-48, 0), (-68, -140), (-20, -140)], [(-24, 0), (-34, -14), (-28, -28), (-18, -14)],
         [(-24, -56), (-40, -56), (-44, -84), (-28, -84)], [(-36, -28), (-52, -28), (-56, -56), (-40, -56)],
         [(-48, -56), (-58, -70), (-52, -84), (-42, -70)], [(-32, 0), (-48, 0), (-68, -140), (-52, -140)]],
        6.040097106902122, 25.0, 0.0, 0.0, id="side through four corners of holes"),
    # Triangles with corners on other rings' sides and across others: the engine may
    # round a crossing beside such a corner a few grid steps off, where three or more
    # edges pass, and the loops must still part and join there as the fill does.
    pytest.param([[(-2, 30), (0, 32), (-20, 92), (-20, 60)], [(-4, 20), (-6, 34), (-6, 18)],
                  [(-4, 28), (-4, 44), (-8, 56)], [(-4, 36), (-6, 50), (-8, 48)]],
                 1.5103945325851447, 25.0, 120000.0, -34000.0),
    pytest.param([[(59836, 2622), (38701, 3329), (44953, 18023), (-12656, -16251)],
                  [(44953, 18023), (40026, 11732), (47029, 10307)], [(44953, 18023), (40739, 15234), (47742, 13809)],
                  [(41827, 10676), (40983, 12771), (39732, 9832)], [(39743, 5778), (40739, 15234), (44953, 18023)]],
                 3.441619422711865, 0.010116819349081029, 0.0, 0.0),
    pytest.param([[(256, 0), (768, 0), (768, 512), (0, 512)], [(768, 384), (760, 392), (768, 20)],
                  [(361, 233), (517, 379), (768, 285)], [(512, 128), (768, 67), (295, 167)],
                  [(755, 371), (771, 355), (640, 224)]], 5.440976296700561, 24.95760806884822, 10**7, 10**7),
    # Sides drawn along one line (the outline's bottom, a triangle's side and its
    # corner on it), turned: their lines cross a few grid steps from that corner, and
    # what runs along both must stay as it is.
    ([[(112, -16), (252, -16), (140, 0)], [(154, -8), (154, -6), (126, -4)], [(154, -6), (182, -8), (154, -4)],
      [(210, -16), (210, -14), (182, -12)], [(196, -12), (224, -16), (252, -16), (224, -12)],
      [(210, -14), (238, -16), (210, -12)]], 0.12864260058329802, 1.0, 120000.0, -34000.0),
    ([[(320, 64), (448, 64), (320, 192)], [(576, 64), (706, 768), (444, 64)], [(621, 64), (768, 128), (419, 64)],
      [(633, 263), (412, 28), (448, 192)]], 4.564112236292679, 23.017798866749594, 10**7, 10**7),
]


@pytest.mark.parametrize("rings, angle, scale, dx, dy", FLOAT_TURNED)
def test_drawings_turned_by_any_angle_keep_the_area(rings, angle, scale, dx, dy):
    area = float(exact_fill(rings)[0]) * scale**2
    c, s = math.cos(angle), math.sin(angle)
    drawn = [[(dx + scale * (c * x - s * y), dy + scale * (s * x + c * y)) for x, y in r] for r in rings]
    length = scale * sum(math.dist(p, q) for r in rings for p, q in zip(r, r[1:] + r[:1]))
    moved = 8 * math.ulp(max(abs(dx), abs(dy), 100 * scale * max(abs(v) for r in rings for p in r for v in p)))
    for way, g in (("from_polygons", Geometry.from_polygons(drawn)),
                   ("xor", functools.reduce(operator.xor, [Geometry([r]) for r in drawn]))):
        assert g.area == pytest.approx(area, abs=4 * moved * length), way


# An outline, two squares on its side one over the other (an edge drawn twice) and a
# diamond in the upper one with its corners on the squares' sides, turned, moved far
# off and rounded to a number of decimals: each point moves by at most half a unit of
# the last decimal, and the area by at most that times the edges' length.
ROUNDED_SQUARES = [[(0, 0), (0, 24), (14, 36), (0, 48), (0, 120), (84, 120), (84, 0)],
                   [(56, 72), (56, 96), (84, 96), (84, 72)], [(56, 96), (56, 120), (84, 120), (84, 96)],
                   [(56, 108), (70, 120), (84, 108), (70, 96)]]


@pytest.mark.parametrize("rings, angle, scale, dx, dy, decimals", [
    (ROUNDED_SQUARES, 0.024464175558685637, 25.0, 1e7, 1e7, 9),
    (ROUNDED_SQUARES, 0.024464175558685637, 25.0, 1e7, 1e7, 7),
    pytest.param(ROUNDED_SQUARES, 0.024464175558685637, 25.0, 1e7, 1e7, 8, id="squares on a side, 8 decimals"),
])
def test_turned_and_rounded_drawings_keep_the_area(rings, angle, scale, dx, dy, decimals):
    area = float(exact_fill(rings)[0]) * scale**2
    c, s = math.cos(angle), math.sin(angle)
    drawn = [[(round(dx + scale * (c * x - s * y), decimals), round(dy + scale * (s * x + c * y), decimals))
              for x, y in r] for r in rings]
    length = scale * sum(math.dist(p, q) for r in rings for p, q in zip(r, r[1:] + r[:1]))
    moved = 0.5 * 10.0**-decimals + 8 * math.ulp(max(abs(dx), abs(dy)))
    for way, g in (("from_polygons", Geometry.from_polygons(drawn)),
                   ("xor", functools.reduce(operator.xor, [Geometry([r]) for r in drawn]))):
        assert g.area == pytest.approx(area, abs=4 * moved * length), way


# A strip cut by two notches, one from each side, that meet at a corner, the notches'
# sides along the strip's: turned and rounded, the notches' sides and the strip's are
# no longer quite in line, and the slivers between them are thinner than the
# tolerance, so they go. An outline never runs back along itself: a vertex where it
# turns back bounds no material and adds its length twice to the perimeter.
NOTCHED_STRIP = [[(0, 0), (120, 120), (128, 136), (8, 16)], [(64, 68), (84, 88), (88, 96), (68, 76)],
                 [(80, 80), (100, 100), (104, 108), (84, 88)]]


@pytest.mark.parametrize("rings, angle, decimals", [
    (NOTCHED_STRIP, 0.5, 8),
    (NOTCHED_STRIP, 5.305658970563565, None),
    (NOTCHED_STRIP, 5.305658970563565, 8),
    pytest.param(NOTCHED_STRIP, 5.81109976013709, 7, id="notched strip joined by a hair",
                 marks=pytest.mark.xfail(strict=True, reason="the hair between the strip's side and a notch's stays on "
                                         "the part it was cut from: perimeter 467.53 where the parts' outlines "
                                         "measure 410.97")),
])
def test_turned_and_rounded_outlines_do_not_run_back_on_themselves(rings, angle, decimals):
    c, s = math.cos(angle), math.sin(angle)
    rnd = (lambda v: v) if decimals is None else (lambda v: round(v, decimals))  # noqa: E731
    g = Geometry.from_polygons([[(rnd(c * x - s * y), rnd(s * x + c * y)) for x, y in r] for r in rings])
    for ring in g.contours()[0] + g.contours()[1]:
        for a, b, e in zip(ring[-1:] + ring[:-1], ring, ring[1:] + ring[:1]):
            u, v = (b[0] - a[0], b[1] - a[1]), (e[0] - b[0], e[1] - b[1])
            back = u[0] * v[0] + u[1] * v[1] < 0 and abs(u[0] * v[1] - u[1] * v[0]) <= 1e-6 * math.hypot(*u) * math.hypot(*v)
            assert not back, (a, b, e)
    *_, exterior = exact_fill(rings, exterior=True)
    assert g.perimeter == pytest.approx(exterior, rel=1e-6)


# A fine polygon and one on every k-th of its corners: the even-odd fill is the
# slivers between them, each 6e-4 deep where the touching tolerance is 1e-4, though
# its tip meets the chord at a wedge thinner than the tolerance. No hair: each
# sliver stays whole.
@pytest.mark.parametrize("centre", [(0.0, 0.0), (1.2e5, -3.4e4)])
def test_slivers_between_a_polygon_and_one_on_its_corners_stay(centre):
    n, k, r = 64000, 32, 500.0
    fine = [(centre[0] + r * math.cos(2 * math.pi * i / n), centre[1] + r * math.sin(2 * math.pi * i / n))
            for i in range(n)]
    area = 0.5 * r * r * (n * math.sin(2 * math.pi / n) - n // k * math.sin(2 * math.pi * k / n))
    g = Geometry.from_polygons([fine, fine[::k]])
    assert g.area == pytest.approx(area, rel=1e-6)
    assert len(g.contours()[0]) == n // k
# A quadrilateral cut from another along two of its sides, and a third whose corner
# lies on the cut's other side: the parts of the fill meet only at that corner. Turned
# in floating point through fine steps, the corner and the engine's crossing of the
# side there come to the grid a few steps apart, an edge both parts run: too short
# to be a side they share, they stay apart at every step.
def test_parts_meeting_at_a_corner_turned_in_floating_point_stay_apart():
    rings = [[(0, 0), (48, -24), (24, 0), (-24, 24)], [(0, 0), (24, -12), (0, 12), (-24, 24)],
             [(12, -6), (12, 0), (-12, 18), (-12, 12)]]
    assert exact_fill(rings)[1:] == (2, 0)
    for k in range(24):
        angle = 0.37916063995346266 + k * 1e-9
        c, s = math.cos(angle), math.sin(angle)
        drawn = [[(1.2e5 + 25 * (c * x - s * y), -3.4e4 + 25 * (s * x + c * y)) for x, y in r] for r in rings]
        for way, g in (("from_polygons", Geometry.from_polygons(drawn)),
                       ("xor", functools.reduce(operator.xor, [Geometry([r]) for r in drawn]))):
            outers, inner = g.contours()
            assert (len(outers), len(inner)) == (2, 0), (way, k)


# A plate with two diamond holes: the lower meets the right side at a corner, the
# upper meets the lower, the right side and the top at its corners. The fill is three
# bodies meeting only at those corners: the plate, a triangle between the diamonds and
# the side, and one in the top corner.
DIAMOND_PLATE = [[(0, 0), (40, 0), (40, 40), (0, 40)], [(35, 20), (40, 25), (35, 30), (30, 25)],
                 [(35, 30), (40, 35), (35, 40), (30, 35)]]


def diamond_grid(k):
    """An outline with k x k diamond holes in cells of 2, each meeting its neighbours
    and the outline at its corners."""
    return [[(0, 0), (2 * k, 0), (2 * k, 2 * k), (0, 2 * k)]] + [
        [(2 * i + 1, 2 * j), (2 * i + 2, 2 * j + 1), (2 * i + 1, 2 * j + 2), (2 * i, 2 * j + 1)]
        for i in range(k) for j in range(k)]


def moved_turned_scaled(rings, degrees, scale, dx, dy):
    """Each point moved by (dx, dy), turned about the origin in floating point with no
    rounding, then scaled: a corner on a side comes to the grid a step or so off it."""
    c, s = math.cos(math.radians(degrees)), math.sin(math.radians(degrees))
    return [[(scale * (c * (x + dx) - s * (y + dy)), scale * (s * (x + dx) + c * (y + dy))) for x, y in r]
            for r in rings]


def plate_builds(rings, drawn):
    """[(way, geometry, exact fill)] of an outline and its holes, built every way."""
    d = {"outline": drawn[0], "holes": drawn[1:], "islands": [], "others": []}
    want = exact_fill(rings)
    return [(way, g, want) for way, g in builds(d, lambda r: r, random.Random(86)).items()]


# The engine draws the side and the corner rounded a step or more inside it in one
# loop, passing the corner and running on along the side: the parts meeting there
# must still come apart.
@pytest.mark.parametrize("rings, degrees, scale, dx, dy", [
    pytest.param(DIAMOND_PLATE, 61.238, 3.0, 0.0, 0.0, id="plate turned"),
    pytest.param(DIAMOND_PLATE, 86.077, 3.0, 1e3, -7e2, id="plate moved and turned"),
    pytest.param(DIAMOND_PLATE[::2], 291.338, 3.0, 1e3, -7e2, id="one diamond in the corner"),
    pytest.param(diamond_grid(2), 45.738, 1.0, 0.0, 0.0, id="diamond grid"),
])
def test_corner_rounded_off_a_side_of_its_own_loop_parts_there(rings, degrees, scale, dx, dy):
    drawn = moved_turned_scaled(rings, degrees, scale, dx, dy)
    assert_fills(plate_builds(rings, drawn), scale**2, drawn)


@pytest.mark.parametrize("rings", [pytest.param(DIAMOND_PLATE, id="plate"),
                                   pytest.param(diamond_grid(3), id="diamond grid")])
def test_plates_touching_at_corners_fill_by_the_even_odd_rule_at_any_turn(rings):
    for k in range(90):
        drawn = moved_turned_scaled(rings, 0.038 + 4 * k, 3.0, 1e3, -7e2)
        assert_fills([(f"{way} at {0.038 + 4 * k} degrees", g, want) for way, g, want in plate_builds(rings, drawn)],
                     9.0, drawn)
