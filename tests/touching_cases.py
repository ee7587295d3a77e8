"""Near-touching outlines: holes with an edge along the outline or a corner on it,
shifted by a few ulps or by gaps of 1e-15 to 1e-8 of the extent, islands as near to
their hole's edge, and parts as near to each other. Each case is analysed and checked:
the meshed area is the geometry's up to what the touching tolerance moves, J is finite
and positive, `analyze`, `warping_regions` and `CompositeSection` see the same
bodies and give the same J; a clear
VarnokError counts as a refusal. Used by the table in test_mesh_generation.py and,
for long runs, as a child process:

    python touching_cases.py random FIRST COUNT   # cases FIRST .. FIRST + COUNT - 1

which prints one JSON line per case before running it ({"start": ...}), one per
fault ({"fault": ...}) and one per refusal ({"refused": ...}), then {"done": cases,
"refused": cases refused}. A crash or a
hang thus names the case that caused it (tests/fuzz/touching.sh drives it).
"""
import json
import math
import random
import sys

import numpy as np

import varnok
from varnok import CompositeSection, CompoundGeometry, Geometry, Material, MaterialRegion, Section, VarnokError

STEEL = Material("steel", 200000.0, 0.3, 355.0, 7.85e-6)
KINDS = ("edge_along", "corner_on", "corner_at_corner", "island", "parts", "parts_corner")


def gap(rng):
    """A gap: none, a few ulps, or 1e-15 .. 1e-8 (of a unit extent), on either side."""
    pick = rng.random()
    if pick < 0.15:
        return 0.0
    if pick < 0.35:
        return rng.choice((-1, 1)) * rng.randint(1, 8) * 2.0 ** -52
    return rng.choice((-1, 1, 1)) * 10.0 ** rng.uniform(-15, -8)


def placed(rings, scale, angle, shift):
    """The rings scaled, turned and moved (a turn puts the near edges off the axes)."""
    c, s = math.cos(angle), math.sin(angle)
    return [[(scale * (c * x - s * y) + shift[0], scale * (s * x + c * y) + shift[1]) for x, y in r] for r in rings]


def build(kind, rng):
    """(outer rings, hole rings, from_polygons rings or None) on a unit extent."""
    d = gap(rng)
    a, b = sorted(rng.uniform(0.0, 1.0) for _ in range(2))
    b = max(b, a + 0.05)
    top = rng.uniform(0.3, 0.9)
    outer = [(0, 0), (1, 0), (1, 1), (0, 1)]
    if kind == "edge_along":  # a hole edge along the bottom, d above it
        hole = [(a, d), (b, d), (b - 0.02, top), (a + 0.02, top)]
        return [outer], [hole], None
    if kind == "corner_on":  # a hole corner d above the bottom
        m = 0.5 * (a + b)
        return [outer], [[(m, d), (b, top), (a, top)]], None
    if kind == "corner_at_corner":  # a corner a hair from the outline's corner
        return [outer], [[(0, d), (0.9, d), (0.9, 0.9), (0.1, 0.9)]], None
    if kind == "island":  # an island d inside its hole's bottom edge
        hole = [(0.1, 0.1), (0.9, 0.1), (0.9, 0.9), (0.1, 0.9)]
        island = [(a * 0.5 + 0.2, 0.1 + d), (b * 0.5 + 0.3, 0.1 + d), (b * 0.5 + 0.3, 0.6), (a * 0.5 + 0.2, 0.6)]
        return None, None, [outer, hole, island]
    if kind == "parts":  # two bars side by side, d apart, one shifted up or down
        h = rng.uniform(0.2, 0.5)
        dy = rng.choice((0.0, rng.uniform(-0.5 * h, 0.5 * h)))
        return [[(0, 0), (0.5, 0), (0.5, h), (0, h)], [(0.5 + d, dy), (1, dy), (1, dy + h), (0.5 + d, dy + h)]], [], None
    # two squares meeting at a corner, d apart along the diagonal
    return [[(0, 0), (0.5, 0), (0.5, 0.5), (0, 0.5)], [(0.5 + d, 0.5 + d), (1, 0.5 + d), (1, 1), (0.5 + d, 1)]], [], None


def random_case(seed):
    rng = random.Random(seed)
    kind = KINDS[seed % len(KINDS)]
    outers, holes, rings = build(kind, rng)
    scale = 10.0 ** rng.uniform(-1, 4)
    angle = rng.choice((0.0, 0.0, rng.uniform(0, 2 * math.pi)))
    shift = rng.choice(((0.0, 0.0), (rng.uniform(-1e3, 1e3) * scale, rng.uniform(-1e3, 1e3) * scale)))
    move = lambda rs: None if rs is None else placed(rs, scale, angle, shift)  # noqa: E731
    return {"seed": seed, "kind": kind, "outers": move(outers), "holes": move(holes), "rings": move(rings)}


def geometry_of(case):
    if case["rings"] is not None:
        return Geometry.from_polygons(case["rings"])
    return Geometry(case["outers"], case["holes"])


def mesh_area(solved):
    nodes, el = solved.mesh_nodes(), solved.mesh_elements().astype(np.int64)
    o = nodes[el[0, 0]]
    p0, p1, p2 = (nodes[el[:, k]] - o for k in range(3))
    return 0.5 * ((p1[:, 0] - p0[:, 0]) * (p2[:, 1] - p0[:, 1]) - (p1[:, 1] - p0[:, 1]) * (p2[:, 0] - p0[:, 0])).sum()


def ring_length(rings):
    return sum(math.dist(r[i], r[(i + 1) % len(r)]) for r in rings for i in range(len(r)))


def check(case):
    """None when the case is sound, "refused: <message>" when it is clearly refused;
    else the fault."""
    try:
        g = geometry_of(case)
    except VarnokError as e:
        return f"refused: {e}"
    outers, holes = g.contours()
    x0, y0, x1, y1 = g.bounds
    extent = max(x1 - x0, y1 - y0)
    size = g.area / 200
    # The touching tolerance (max(extent, 1) x 1e-7) may move each ring point that far,
    # and each point carries the rounding of its coordinates.
    magnitude = max(abs(v) for v in (x0, y0, x1, y1))
    slack = 2 * (1e-7 * max(extent, 1.0) + 64 * 2.0 ** -52 * magnitude) * ring_length(outers + holes) + 1e-12 * g.area
    section = Section(g)
    try:
        solved = section.analyze(size)
    except VarnokError as e:
        if "disjoint" not in str(e):
            return f"refused: {e}"
        solved = None
    j = None
    if solved is not None:
        a = mesh_area(solved)
        if not abs(a - g.area) <= slack:
            return f"meshed area {a!r} against the geometry's {g.area!r}"
        j = solved.warping().j
    try:
        regions = section.warping_regions(size)
    except VarnokError as e:
        return f"refused: {e}"
    total = sum(w.j for w in regions)
    if not (math.isfinite(total) and total > 0):
        return f"torsion constant {total!r}"
    try:
        compound = CompoundGeometry([MaterialRegion(g, STEEL)])
        composite = CompositeSection(compound).analyze([size]).warping().ej / STEEL.elastic_modulus
    except VarnokError as e:
        if "disjoint" not in str(e):
            return f"composite refused: {e}"
        composite = None
    if j is None:
        if len(regions) < 2:
            return "analyze sees separate bodies, warping_regions one"
        if composite is not None:
            return "analyze sees separate bodies, CompositeSection one"
        return None
    if not (math.isfinite(j) and j > 0):
        return f"J {j!r}"
    if len(regions) != 1:
        return f"analyze sees one body, warping_regions {len(regions)}"
    if not abs(total - j) <= 1e-3 * j:
        return f"J {j!r} from analyze, {total!r} from warping_regions"
    # Meshes of one size, but not the same mesh: they differ by about 1e-3 near
    # re-entrant corners, and converge together.
    if composite is None or not abs(composite - j) <= 5e-3 * j:
        return f"J {j!r} from analyze, {composite!r} from CompositeSection"
    return None


def main():
    mode, first, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    assert mode == "random"
    refused = 0
    for seed in range(first, first + count):
        case = random_case(seed)
        print(json.dumps({"start": seed, "kind": case["kind"]}), flush=True)
        fault = check(case)
        if fault and fault.startswith("refused"):
            refused += 1
            print(json.dumps({"refused": seed, "kind": case["kind"], "why": fault}), flush=True)
        elif fault:
            print(json.dumps({"fault": seed, "kind": case["kind"], "why": fault}), flush=True)
    print(json.dumps({"done": count, "refused": refused}), flush=True)


if __name__ == "__main__":
    main()
