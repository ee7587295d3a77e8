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
from boolean_cases import (BAND, all_rings, lattice_drawing, lattice_fill, lattice_fill_many, lattice_rect,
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
