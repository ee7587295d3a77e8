"""Child process of the boolean differential test: builds near-degenerate polygon
pairs, combines them, meshes and analyses each result and compares its area with an
independent polygon library when one is installed.

    python boolean_cases.py random FIRST COUNT   # cases FIRST .. FIRST + COUNT - 1
    python boolean_cases.py fixed NAME           # one of FIXED

Prints one JSON line per case before running it ({"start": ...}) and one per fault
({"fault": ...}), then {"done": cases, "compared": cases checked against the library,
"refused": results whose mesh did not converge}.
A crash or a hang thus names the case that caused it.
"""
import json
import math
import random
import sys

import varnok
from varnok import CompositeSection, CompoundGeometry, Geometry, Material, MaterialRegion, VarnokError

try:
    import shapely
    from shapely.geometry import Polygon as ShapelyPolygon
except ImportError:  # the area comparison is skipped
    shapely = None

SQUARE = [(-10, -10), (10, -10), (10, 10), (-10, 10)]
STEEL = Material("steel", 200000.0, 0.3, 355.0, 7.85e-6)
OPS = {"union": "__or__", "intersection": "__and__", "difference": "__sub__", "symmetric_difference": "__xor__"}
MIN_AREA = 1e-9  # the smallest net area a Geometry holds
# The outline of a fuzzed difference: a thin band bent round into a C.
BAND = [(0.9315656580942018, 9.672058373133346), (-4.185346922737485, 9.384147338628077),
        (-5.837802231523495, 4.859689642065319), (-7.451102648991399, 1.746939661388826),
        (-10.273541354458445, -2.7560042701406178), (-7.753392588253675, -6.268952611793475),
        (-3.1189790194106783, -6.989714229668339), (1.1324031834428252, -7.229720039353381),
        (1.1744429296386034, -7.192575817563851), (-2.4189790194106786, -6.989714229668339),
        (-7.053392588253675, -6.268952611793475), (-9.573541354458445, -2.7560042701406178),
        (-6.751102648991399, 1.746939661388826), (-5.137802231523495, 4.859689642065319),
        (-3.4853469227374845, 9.384147338628077), (0.9810804098272996, 9.635457810235224)]


def ulp_shift(p, k=1):
    """p with one coordinate moved k ulps."""
    x, y = p
    for _ in range(abs(k)):
        x = math.nextafter(x, math.copysign(math.inf, k))
    return (x, y)


def star(rng, cx, cy, r, n):
    """A simple star-shaped polygon: n points at increasing angles around (cx, cy)."""
    angles = sorted(rng.uniform(0, 2 * math.pi) for _ in range(n))
    return [(cx + r * rng.uniform(0.4, 1.0) * math.cos(a), cy + r * rng.uniform(0.4, 1.0) * math.sin(a))
            for a in angles]


def random_case(i):
    """((outers, holes), (outers, holes), op) of case i: pairs that differ by an ulp,
    share an edge or touch at a vertex."""
    rng = random.Random(i)
    kind = i % 4
    if kind == 0:
        # A square with a triangular hole against the same with the hole moved an ulp
        # and maybe a corner of the square moved.
        h = [(rng.uniform(-5, 5), rng.uniform(-5, 5)) for _ in range(3)]
        k = rng.randrange(3)
        h2 = [ulp_shift(p, rng.choice((-1, 1, 2))) if j == k else p for j, p in enumerate(h)]
        sq2 = list(SQUARE)
        if rng.random() < 0.5:
            sq2[1] = (rng.choice((9.0, 10.0, math.nextafter(10.0, 0))), -10.0)
        a, b = ([SQUARE], [h]), ([sq2], [h2])
    elif kind == 1:
        # A star and a triangle on one of its edges, the apex outside or inside.
        p = star(rng, 0, 0, rng.uniform(2, 8), rng.randint(4, 9))
        j = rng.randrange(len(p))
        e0, e1 = p[j], p[(j + 1) % len(p)]
        mx, my = (e0[0] + e1[0]) / 2, (e0[1] + e1[1]) / 2
        nx, ny = e1[1] - e0[1], e0[0] - e1[0]
        s = rng.choice((0.3, 1.0, -0.3))
        apex = (mx + s * nx, my + s * ny)
        tri = [e0, e1, apex] if s > 0 else [e1, e0, apex]
        if rng.random() < 0.4:
            tri[0] = ulp_shift(tri[0], rng.choice((-1, 1)))
        a, b = ([p], []), ([tri], [])
    elif kind == 2:
        # Two stars touching at a vertex (or an ulp apart there).
        p = star(rng, 0, 0, rng.uniform(2, 8), rng.randint(3, 8))
        v = p[rng.randrange(len(p))]
        q = star(rng, 2 * v[0], 2 * v[1], math.hypot(*v), rng.randint(3, 8))
        q[rng.randrange(len(q))] = ulp_shift(v, rng.choice((0, 0, 1, -1)))
        a, b = ([p], []), ([q], [])
    else:
        # A star against its copy with every vertex moved an ulp, or mirrored onto an edge.
        p = star(rng, rng.uniform(-1, 1), rng.uniform(-1, 1), rng.uniform(1, 9), rng.randint(3, 10))
        if rng.random() < 0.5:
            q = [ulp_shift(v, rng.choice((-1, 0, 1))) for v in p]
        else:
            q = [(-x, y) for x, y in reversed(p)]
        a, b = ([p], []), ([q], [])
    return a, b, rng.choice(sorted(OPS))


def fixed_case(name):
    """The Geometry of one of the near-degenerate inputs that crashed or hung the mesher."""
    if name == "hole_with_coincident_vertices":
        return Geometry([SQUARE], [[(2, 0), (0.5, -3.5), (0.5 - 1e-15, -3.5 - 1e-15), (0.5 - 2e-15, -3.5),
                                    (-2.5, 0), (0, 2)]])
    if name == "difference_leaving_a_sliver":
        h = [(2.89, 0.7823957605583676), (-2.3602163418164466, -0.8), (2.068, -2.15)]
        h2 = h[:2] + [(math.nextafter(2.068, 100), -2.15)]
        return Geometry([SQUARE], [h]) - Geometry([[(-10, -10), (9, -10), (10, 10), (-10, 10)]], [h2])
    if name == "band_beside_a_folded_sliver":
        sliver = [(-0.33214133543764723, -3.5378475556205884), (-3.7969527998671837, -0.3943148460635036),
                  (-0.4523799847025388, 3.563254159657578), (-3.796952799867184, -0.3943148460635036)]
        return Geometry([BAND, sliver])
    if name == "outer_with_micro_spike":
        return Geometry([[(-10, -10), (10, -10), (10, 5), (10 - 1e-15, 5 + 1e-15), (10, 5 + 2e-15), (10, 10),
                          (-10, 10)]])
    if name == "pinched_ring_with_an_acute_corner":
        # Touches itself at three points, two of them an ulp apart, with a 1.2 degree
        # gap between two edges: refinement at 30 degrees cascades into that corner.
        a, b, op = random_case(19517)
        return getattr(Geometry(*a), OPS[op])(Geometry(*b))
    raise ValueError(name)


def shoelace(ring):
    return sum(x0 * y1 - x1 * y0 for (x0, y0), (x1, y1) in zip(ring, ring[1:] + ring[:1])) / 2


def ring_faults(g):
    """What breaks the rule that every ring has three distinct vertices and more than
    the minimum area, and that the perimeter is the length of the outer rings kept."""
    faults = []
    outers, holes = g.contours()
    for ring in outers + holes:
        if len(set(ring)) < 3 or abs(shoelace(ring)) <= MIN_AREA:
            faults.append(f"ring {ring!r} with area {shoelace(ring)!r}")
    length = sum(math.dist(p, q) for r in outers for p, q in zip(r, r[1:] + r[:1]))
    if not math.isclose(g.perimeter, length, rel_tol=1e-12):
        faults.append(f"perimeter {g.perimeter!r}, outer rings {length!r}")
    return faults


def analysis_faults(g, thorough):
    """Meshes and analyses g: the mesh keeps the geometry's area."""
    faults = []
    size = max(g.area / 40.0, 1e-6)
    # Parts apart, or meeting only at points, warp apart.
    if len(g.contours()[0]) > 1:
        regions = varnok.Section(g).warping_regions(size)
        if not regions:
            faults.append("no warping regions")
        return faults
    try:
        meshed = varnok.Section(g).analyze(size).geometric()
    except varnok.VarnokError as e:
        if "disjoint" not in str(e):
            raise
        if len(varnok.Section(g).warping_regions(size)) < 2:
            faults.append("analyze sees separate bodies, warping_regions one")
        return faults
    if not math.isclose(meshed.area, g.area, rel_tol=1e-9, abs_tol=1e-12):
        faults.append(f"mesh area {meshed.area!r}, geometry area {g.area!r}")
    if thorough:
        j = varnok.Section(g).torsion_constant(size)
        if not (j > 0 and math.isfinite(j)):
            faults.append(f"torsion constant {j!r}")
        composite = CompositeSection(CompoundGeometry([MaterialRegion(g, STEEL)])).analyze([size])
        if len(composite.mesh_nodes()) < 6:
            faults.append(f"composite mesh of {len(composite.mesh_nodes())} nodes")
    return faults


# The library's floating overlay errs an ulp from a touch (A & B a point while B - A
# is empty, or a polygon inside a triangle it only shares an edge with): it runs on
# this fixed grid instead, which moves the area by about the grid times the perimeter.
GRID = 1e-10


def library_area(a, b, op):
    """The library's area of `a op b`; none where it contradicts itself."""
    try:
        pa, pb = (ShapelyPolygon(outers[0], holes) for outers, holes in (a, b))
        areas = {name: getattr(shapely, name)(pa, pb, grid_size=GRID).area for name in OPS}
    except shapely.errors.ShapelyError:
        return None
    consistent = (math.isclose(areas["union"] + areas["intersection"], pa.area + pb.area, abs_tol=1e-8)
                  and math.isclose(areas["difference"], pa.area - areas["intersection"], abs_tol=1e-8)
                  and math.isclose(areas["symmetric_difference"], areas["union"] - areas["intersection"],
                                   abs_tol=1e-8))
    return areas[op] if consistent else None


def run_random(i):
    a, b, op = random_case(i)
    faults = []
    try:
        r = getattr(Geometry(*a), OPS[op])(Geometry(*b))
    except VarnokError as e:
        r, refusal = None, str(e)
    compared = refused = False
    if shapely is not None:
        expected = library_area(a, b, op)
        if expected is not None:
            compared = True
            got = 0.0 if r is None else r.area
            # Slivers under the minimum area go; the grid moves points by an ulp or so.
            if not math.isclose(got, expected, rel_tol=1e-9, abs_tol=1e3 * GRID):
                faults.append(f"area {got!r}, independent library {expected!r}"
                              + ("" if r is not None else f" ({refusal})"))
    if r is not None:
        faults += ring_faults(r)
        try:
            faults += analysis_faults(r, thorough=i % 8 == 0)
        except VarnokError as e:
            # A section that warps apart, or too thin to shear, may be refused so, and a
            # sliver whose input angles are too acute for the angle limit (refinement
            # then cascades into the cap); nothing else may.
            message = str(e)
            if message.startswith("mesh refinement did not converge"):
                refused = True
            elif not message.startswith("singular warping system"):
                faults.append(f"analysis refused: {e}")
    return faults, compared, refused


def main(argv):
    if argv[1] == "fixed":
        print(json.dumps({"start": argv[2]}), flush=True)
        g = fixed_case(argv[2])
        faults = ring_faults(g)
        try:
            faults += analysis_faults(g, thorough=True)
            if len(varnok.Section(g).warping_regions(4.0)) == 1:
                varnok.Section(g).analyze_adaptive(4.0)
            refusal = None
        except VarnokError as e:
            refusal = str(e)
        for fault in faults:
            print(json.dumps({"fault": fault, "case": argv[2]}), flush=True)
        print(json.dumps({"done": 1, "compared": 0, "area": g.area, "perimeter": g.perimeter,
                          "contours": g.contours(), "refusal": refusal}), flush=True)
        return
    first, count = int(argv[2]), int(argv[3])
    compared = refused = 0
    for i in range(first, first + count):
        print(json.dumps({"start": i}), flush=True)
        faults, checked, not_meshed = run_random(i)
        compared += checked
        refused += not_meshed
        for fault in faults:
            print(json.dumps({"fault": fault, "case": i, "inputs": repr(random_case(i))}), flush=True)
    print(json.dumps({"done": count, "compared": compared, "refused": refused}), flush=True)


if __name__ == "__main__":
    main(sys.argv)


# ---- Even-odd drawings on a lattice, with their fill worked out piece by piece
#
# Plates of W x H cells, each cell 4 x 4 lattice steps, with diamond and square holes
# touching each other and the outline at points and along edges, islands touching
# their holes at points, and notches whose corners lie on the outline. Every edge runs
# along a lattice line or a diagonal of a lattice square, so cutting each lattice
# square by both its diagonals gives triangles that are wholly material or wholly
# not: the even-odd rule is counted at each triangle's centroid, exactly in integers.
# The area is the material triangles' sum; bodies are the material triangles joined
# across shared sides (a shared point does not join), and a body's holes the parts of
# the rest so joined that cannot reach the outside.

def lattice_rect(x0, y0, x1, y1):
    return [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]


def lattice_drawing(rng, cells=None):
    """{"outline", "holes", "islands", "others"}: rings of a random plate of `cells`
    (w, h) cells of 4 x 4 (a few when None). Holes do not overlap and lie in the
    outline, islands in their holes; `others` (rings with every corner on the outline
    and an edge across a notch) only the even-odd fill reads."""
    w, h = rng.randint(2, 5), rng.randint(1, 4)
    if cells is not None:
        w, h = cells
    outline = lattice_rect(0, 0, 4 * w, 4 * h)
    holes, islands, others = [], [], []
    notched = []
    for i in range(w):
        for j in range(h):
            x, y = 4 * i, 4 * j
            pick = rng.random()
            if pick < 0.4:
                holes.append([(x + 2, y), (x + 4, y + 2), (x + 2, y + 4), (x, y + 2)])
                if rng.random() < 0.3:  # its corners on the diamond's sides
                    islands.append(lattice_rect(x + 1, y + 1, x + 3, y + 3))
            elif pick < 0.6:
                holes.append(lattice_rect(x, y, x + 4, y + 4))
                r = rng.random()
                if r < 0.3:  # touching the square at its sides' middles
                    islands.append([(x + 2, y), (x + 4, y + 2), (x + 2, y + 4), (x, y + 2)])
                elif r < 0.5:
                    islands.append(lattice_rect(x + 1, y + 1, x + 3, y + 3))
            elif j == 0 and pick < 0.8:
                notched.append(i)
    if notched and rng.random() < 0.5:
        # The notches drawn into the outline.
        outline = [(0, 0)] + [p for i in notched for p in ((4 * i, 0), (4 * i + 2, 2), (4 * i + 4, 0))]
        outline += [(4 * w, 0), (4 * w, 4 * h), (0, 4 * h)]
        outline = [p for k, p in enumerate(outline) if p != outline[k - 1]]
        if rng.random() < 0.5:
            # Every corner on the notched outline, one edge across a notch outside it.
            i = rng.choice(notched)
            others.append(lattice_rect(4 * i, 0, 4 * i + 4, 4 * h))
    else:
        holes += [[(4 * i, 0), (4 * i + 4, 0), (4 * i + 2, 2)] for i in notched]  # base on the outline
    return {"outline": outline, "holes": holes, "islands": islands, "others": others}


def all_rings(d):
    return [d["outline"]] + d["holes"] + d["islands"] + d["others"]


def _inside_count(px, py, rings):
    """How many rings go round (px, py), a point on no edge (exact integers)."""
    count = 0
    for ring in rings:
        inside = False
        for (ax, ay), (bx, by) in zip(ring, ring[1:] + ring[:1]):
            if (ay > py) != (by > py):
                # x of the crossing > px, without division
                if ((bx - ax) * (py - ay) - (px - ax) * (by - ay)) * (1 if by > ay else -1) > 0:
                    inside = not inside
        count += inside
    return count


def lattice_fill(rings):
    """(area, bodies, holes) of the even-odd fill of rings on the lattice, by pieces."""
    xs = [x for r in rings for x, _ in r]
    ys = [y for r in rings for _, y in r]
    x0, x1, y0, y1 = min(xs) - 1, max(xs) + 1, min(ys) - 1, max(ys) + 1
    scaled = [[(6 * x, 6 * y) for x, y in r] for r in rings]
    # Triangle k of lattice square (i, j): 0 bottom, 1 right, 2 top, 3 left; centroids
    # in sixths of a lattice step.
    offsets = [(3, 1), (5, 3), (3, 5), (1, 3)]
    material = {}
    for i in range(x0, x1):
        for j in range(y0, y1):
            for k, (ox, oy) in enumerate(offsets):
                material[i, j, k] = _inside_count(6 * i + ox, 6 * j + oy, scaled) % 2 == 1

    def neighbours(i, j, k):
        yield i, j, (k + 1) % 4
        yield i, j, (k + 3) % 4
        yield {0: (i, j - 1, 2), 1: (i + 1, j, 3), 2: (i, j + 1, 0), 3: (i - 1, j, 1)}[k]

    def components(member):
        seen, parts = set(), []
        for t in material:
            if not member(t) or t in seen:
                continue
            stack, part = [t], []
            seen.add(t)
            while stack:
                u = stack.pop()
                part.append(u)
                for v in neighbours(*u):
                    if v in material and member(v) and v not in seen:
                        seen.add(v)
                        stack.append(v)
            parts.append(part)
        return parts

    area = sum(m for m in material.values()) / 4  # each triangle a quarter of a lattice square
    bodies = components(lambda t: material[t])
    # A body's holes: the parts of the rest, joined across sides, that cannot reach
    # the border.
    border = lambda t: t[0] in (x0, x1 - 1) or t[1] in (y0, y1 - 1)  # noqa: E731
    holes = 0
    for body in bodies:
        inside = set(body)
        holes += sum(not any(border(t) for t in part) for part in components(lambda t: t not in inside))
    return area, len(bodies), holes


def lattice_fill_many(rings):
    """lattice_fill for drawings of tens of thousands of rings, by the same definition
    with numpy: the even-odd count of each triangle's centroid by rows of crossings,
    bodies and the rest as components of triangles joined across sides, and a body's
    holes the parts the rest falls into once the body is taken out (less the one
    that holds the border), read off a depth-first search of the parts' graph."""
    import numpy as np

    xs = [x for r in rings for x, _ in r]
    ys = [y for r in rings for _, y in r]
    x0, x1, y0, y1 = min(xs) - 1, max(xs) + 1, min(ys) - 1, max(ys) + 1
    w, h = x1 - x0, y1 - y0
    ax, ay, bx, by = [], [], [], []
    for r in rings:
        for (px, py), (qx, qy) in zip(r, r[1:] + r[:1]):
            if py != qy:
                ax.append(6 * (px - x0)), ay.append(6 * (py - y0)), bx.append(6 * (qx - x0)), by.append(6 * (qy - y0))
    ax, ay, bx, by = map(np.array, (ax, ay, bx, by))
    # Rows of centroids: y = 6 j + 1, 3, 5 (rows 3 j, 3 j + 1, 3 j + 2); an edge crosses
    # the rows strictly between its ends (no row passes a lattice point).
    lo_row = (np.minimum(ay, by) + 1) // 2  # first row with 2 row + 1 > min y
    hi_row = (np.maximum(ay, by) - 1) // 2  # last row with 2 row + 1 < max y
    spans = hi_row - lo_row + 1
    edge = np.repeat(np.arange(len(ax)), spans)
    row = lo_row[edge] + np.arange(spans.sum()) - np.repeat(np.cumsum(spans) - spans, spans)
    yr = 2 * row + 1
    # Lattice edges are axis-parallel or diagonal: the crossing is an integer.
    xc = ax[edge] + (bx[edge] - ax[edge]) * (yr - ay[edge]) // (by[edge] - ay[edge])
    big = 6 * w + 8
    keys = np.sort(row * big + xc)
    # Centroids (sixths): triangle k of square (i, j), k = 0 bottom, 1 right, 2 top, 3 left.
    i, j, k = np.meshgrid(np.arange(w), np.arange(h), np.arange(4), indexing="ij")
    ox, oy = np.array([3, 5, 3, 1])[k], np.array([1, 3, 5, 3])[k]
    px, prow = 6 * i + ox, (6 * j + oy - 1) // 2
    right = np.searchsorted(keys, (prow + 1) * big) - np.searchsorted(keys, prow * big + px)
    material = (right % 2 == 1).ravel()
    area = material.sum() / 4
    t = np.arange(w * h * 4).reshape(w, h, 4)
    pairs = [(t[..., q], t[..., (q + 1) % 4]) for q in range(4)]
    pairs += [(t[:-1, :, 1], t[1:, :, 3]), (t[:, :-1, 2], t[:, 1:, 0])]
    u = np.concatenate([p.ravel() for p, _ in pairs])
    v = np.concatenate([q.ravel() for _, q in pairs])
    same = material[u] == material[v]
    # Components: roots hooked to the smaller root and pointers jumped until stable.
    parent = np.arange(len(material))
    su, sv = u[same], v[same]
    while True:
        pu, pv = parent[su], parent[sv]
        moved = pu != pv
        if not moved.any():
            break
        np.minimum.at(parent, np.maximum(pu, pv)[moved], np.minimum(pu, pv)[moved])
        while True:
            jumped = parent[parent]
            if (jumped == parent).all():
                break
            parent = jumped
    labels, part = np.unique(parent, return_inverse=True)
    solid = np.zeros(len(labels), bool)
    solid[part[material]] = True
    bodies = int(solid.sum())
    # The parts' graph, from the border's part: a body's holes are its children in the
    # search tree whose subtrees reach no higher than the body.
    du, dv = part[u[~same]], part[v[~same]]
    links = np.unique(np.stack([np.minimum(du, dv), np.maximum(du, dv)], 1), axis=0)
    adjacent = [[] for _ in labels]
    for p, q in links.tolist():
        adjacent[p].append(q), adjacent[q].append(p)
    root = int(part[0])  # triangle 0 lies on the border
    order, low, holes = [-1] * len(labels), [0] * len(labels), 0
    order[root] = low[root] = 0
    stack, count = [(root, -1, iter(adjacent[root]))], 1
    while stack:
        node, up, it = stack[-1]
        step = next(it, None)
        if step is None:
            stack.pop()
            if stack:
                parent_node = stack[-1][0]
                low[parent_node] = min(low[parent_node], low[node])
                if solid[parent_node] and low[node] >= order[parent_node]:
                    holes += 1
            continue
        if order[step] == -1:
            order[step] = low[step] = count
            count += 1
            stack.append((step, node, iter(adjacent[step])))
        elif step != up:
            low[node] = min(low[node], order[step])
    return float(area), bodies, holes


# ---- The even-odd fill of any rings, exactly in rationals
#
# Every edge is cut where another edge meets it; a piece drawn an even number of
# times bounds nothing and goes. The pieces left cut the plane into vertical slabs at
# their ends' x, and each slab into cells between the pieces that cross it: a cell's
# parity is that of the pieces below it. Cells join across sides of positive length
# (a cell's side at a slab's end overlaps a neighbour's); a shared point joins
# nothing. With rings of several operands, a piece carries the operands that draw it
# an odd number of times, and a cell is material when `material(parities)` says so.

def _exact_pieces(rings, operand):
    from fractions import Fraction

    segments, owner = [], []
    for r, k in zip(rings, operand):
        pts = [(Fraction(x), Fraction(y)) for x, y in r]
        for a, b in zip(pts, pts[1:] + pts[:1]):
            if a != b:
                segments.append((a, b))
                owner.append(1 << k)
    cuts = [[a, b] for a, b in segments]
    box = [(min(a[0], b[0]), min(a[1], b[1]), max(a[0], b[0]), max(a[1], b[1])) for a, b in segments]
    cross = lambda o, a, b: (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0])  # noqa: E731
    within = lambda p, bx: bx[0] <= p[0] <= bx[2] and bx[1] <= p[1] <= bx[3]  # noqa: E731
    order = sorted(range(len(segments)), key=lambda i: box[i][0])
    for n, i in enumerate(order):
        p, q = segments[i]
        for j in order[n + 1:]:
            if box[j][0] > box[i][2]:
                break
            if box[j][1] > box[i][3] or box[j][3] < box[i][1]:
                continue
            r, s = segments[j]
            d1, d2 = cross(r, s, p), cross(r, s, q)
            if d1 == d2 == 0:  # in line: each one's ends inside the other cut it
                cuts[i] += [e for e in (r, s) if within(e, box[i])]
                cuts[j] += [e for e in (p, q) if within(e, box[j])]
            elif d1 * d2 <= 0 and cross(p, q, r) * cross(p, q, s) <= 0:
                t = d1 / (d1 - d2)
                m = (p[0] + (q[0] - p[0]) * t, p[1] + (q[1] - p[1]) * t)
                cuts[i].append(m)
                cuts[j].append(m)
    odd = {}
    for (a, b), points, k in zip(segments, cuts, owner):
        points = sorted(set(points), key=lambda m: (m[0] - a[0]) * (b[0] - a[0]) + (m[1] - a[1]) * (b[1] - a[1]))
        for m0, m1 in zip(points, points[1:]):
            key = (m0, m1) if m0 < m1 else (m1, m0)
            odd[key] = odd.get(key, 0) ^ k
    return {key: k for key, k in odd.items() if k}


def exact_fill(rings, operand=None, material=None, exterior=False):
    """(area as a Fraction, bodies, holes) of the even-odd fill of the rings, exactly;
    with `operand` (the operand of each ring, 0 or 1) and `material` (a function of
    the two operands' parities), of that boolean operation of the operands' fills. A
    body's holes are the parts of the rest, joined across sides, that cannot reach
    the outside. With `exterior`, a fourth value: the length of the sides between a
    body and the part of the rest that reaches the outside (its exterior ring), summed
    over the bodies."""
    from fractions import Fraction

    operand = operand or [0] * len(rings)
    material = material or (lambda p: p[0])
    pieces = _exact_pieces(rings, operand)
    xs = sorted({p[0] for key in pieces for p in key})
    slab_of = {x: i for i, x in enumerate(xs)}
    slabs = [[] for _ in xs[1:]]
    for key in pieces:
        (ax, _), (bx, _) = key
        for s in range(slab_of[ax], slab_of[bx]):
            slabs[s].append(key)

    def y_at(key, x):
        (ax, ay), (bx, by) = key
        return ay if x == ax else by if x == bx else ay + (by - ay) * (x - ax) / (bx - ax)

    # Cell 0 is the outside; cells[s] lists slab s's cells from the bottom up.
    solid, cells, left, right, area = [False], [], [], [], Fraction(0)
    for s, crossing in enumerate(slabs):
        x0, x1 = xs[s], xs[s + 1]
        crossing.sort(key=lambda key: y_at(key, (x0 + x1) / 2))
        y0, y1 = [y_at(key, x0) for key in crossing], [y_at(key, x1) for key in crossing]
        left.append(y0)
        right.append(y1)
        row, parity = [0], 0
        for j in range(1, len(crossing)):
            parity ^= pieces[crossing[j - 1]]
            row.append(len(solid))
            solid.append(bool(material((parity & 1, parity >> 1 & 1))))
            if solid[-1]:
                area += (x1 - x0) * (y0[j] - y0[j - 1] + y1[j] - y1[j - 1]) / 2
        cells.append(row + [0] if crossing else row)
    # Sides of positive length: between cells stacked in a slab, across a slab's end
    # where the cells' spans overlap, and at the outermost ends onto the outside.
    sides = [(row[j], row[j + 1]) for row in cells for j in range(len(row) - 1)]
    lengths = [math.hypot(xs[s + 1] - xs[s], right[s][j] - left[s][j]) for s, row in enumerate(cells)
               for j in range(len(row) - 1)]
    for s in range(len(slabs) - 1):
        ends_a, ends_b = right[s], left[s + 1]
        a, b = cells[s], cells[s + 1]
        span = lambda ends, j, n: (ends[j - 1] if j else None, ends[j] if j < n - 1 else None)  # noqa: E731
        i = j = 0
        while i < len(a) and j < len(b):
            (la, ha), (lb, hb) = span(ends_a, i, len(a)), span(ends_b, j, len(b))
            lo = lb if la is None else la if lb is None else max(la, lb)
            hi = hb if ha is None else ha if hb is None else min(ha, hb)
            if lo is None or hi is None or hi > lo:
                sides.append((a[i], b[j]))
                lengths.append(math.inf if lo is None or hi is None else hi - lo)
            if ha is None and hb is None:
                break
            step_a = hb is None or (ha is not None and ha <= hb)
            step_b = ha is None or (hb is not None and hb <= ha)
            i, j = i + step_a, j + step_b
    for row, ends in ((cells[0], left[0]), (cells[-1], right[-1])) if slabs else ():
        sides += [(0, row[t]) for t in range(1, len(row) - 1) if ends[t] > ends[t - 1]]
        lengths += [ends[t] - ends[t - 1] for t in range(1, len(row) - 1) if ends[t] > ends[t - 1]]

    def parts(member):
        root = list(range(len(solid)))

        def find(c):
            while root[c] != c:
                root[c] = root[root[c]]
                c = root[c]
            return c
        for c, d in sides:
            if member(c) and member(d):
                root[find(c)] = find(d)
        return find

    find = parts(lambda c: solid[c])
    body_of = [find(c) if solid[c] else None for c in range(len(solid))]
    bodies = {b for b in body_of if b is not None}
    holes, length = 0, 0.0
    for body in bodies:
        rest = parts(lambda c: body_of[c] != body)
        holes += len({rest(c) for c in range(len(solid)) if body_of[c] != body} - {rest(0)})
        if exterior:
            out = rest(0)
            for (c, d), n in zip(sides, lengths):
                if (body_of[c] == body) != (body_of[d] == body) and rest(d if body_of[c] == body else c) == out:
                    length += float(n)
    return (area, len(bodies), holes, length) if exterior else (area, len(bodies), holes)

