"""Torsion as a property of the section, not of the drawing: the torsion constant of a
set of parts is the sum over its edge-connected bodies (a point contact joins nothing),
and area and J do not change when the section is moved, turned by 90 degrees, mirrored,
or drawn with its rings in another order or direction. Sections are unit cells of a
small grid: cells sharing a side are one body, cells meeting at a corner are not."""
import functools
import math
import operator
from fractions import Fraction as F

import pytest
from hypothesis import example, given, settings, strategies as st

from drawing import Drawing
from varnok import CompositeSection, CompoundGeometry, Geometry, Material, MaterialRegion, Section

STEEL = Material("steel", 200000.0, 0.3, 355.0, 7.85e-6)
CELLS = st.sets(st.tuples(st.integers(0, 3), st.integers(0, 3)), min_size=2, max_size=7)


def square(i, j, side=1.0):
    return [(i * side, j * side), ((i + 1) * side, j * side), ((i + 1) * side, (j + 1) * side),
            (i * side, (j + 1) * side)]


def bodies(cells):
    """The cells grouped by shared sides (a flood fill over the four neighbours)."""
    left, out = set(cells), []
    while left:
        stack, body = [left.pop()], []
        while stack:
            i, j = stack.pop()
            body.append((i, j))
            for n in ((i + 1, j), (i - 1, j), (i, j + 1), (i, j - 1)):
                if n in left:
                    left.remove(n)
                    stack.append(n)
        out.append(body)
    return out


# Four cells around an empty one, each meeting the next at a corner: as one body
# closed through the corners its J was 2.0, five times the four cells' 4 x 0.1406.
@settings(max_examples=25, deadline=None)
@given(CELLS)
@example({(0, 1), (1, 0), (2, 1), (1, 2)})
@example({(0, 0), (1, 1)})
def test_torsion_constant_is_the_sum_over_edge_connected_bodies(cells):
    size = 0.02
    parts = bodies(cells)
    section = Section(Geometry([square(i, j) for i, j in cells]))
    assert len(section.warping_regions(size)) == len(parts)
    total = sum(Section(Geometry([square(i, j) for i, j in body])).torsion_constant(size) for body in parts)
    # Another drawing of a body is another mesh: the two agree to its discretisation error.
    assert section.torsion_constant(size) == pytest.approx(total, rel=2e-3)


@st.composite
def polyomino(draw):
    """Cells grown side by side from one cell: one body, whose corners may touch."""
    cells = [(0, 0)]
    for _ in range(draw(st.integers(1, 5))):
        i, j = draw(st.sampled_from(cells))
        di, dj = draw(st.sampled_from([(1, 0), (-1, 0), (0, 1), (0, -1)]))
        if (i + di, j + dj) not in cells:
            cells.append((i + di, j + dj))
    return cells


TURNS = {"turn": (1, False), "mirror": (0, True)}  # quarter turns, mirrored


def analysed(rings, size):
    """(area, J of Section, GJ / G of CompositeSection)."""
    g = Geometry(rings)
    j = Section(g, STEEL).analyze(size).warping().j
    composite = CompositeSection(CompoundGeometry([MaterialRegion(g, STEEL)]))
    return g.area, j, composite.warping([size]).gj / STEEL.shear_modulus


# Small sections moved far keep their composite GJ (a 0.01 mm section moved 1e4 mm is
# the sharpest case), and are not refused as degenerate 1e6 mm away.
@settings(max_examples=20, deadline=None)
@given(polyomino(), st.sampled_from([0.01, 1.0, 100.0]), st.sampled_from([1e4, -1e6]),
       st.sampled_from(["turn", "mirror"]), st.randoms(use_true_random=False))
@example([(0, 0), (1, 0), (1, 1), (2, 1), (0, 1), (2, 2)], 0.01, 1e4, "turn", None)
def test_area_and_torsion_do_not_depend_on_the_drawing(cells, side, shift, transform, rng):
    size = side * side / 100
    rings = [square(i, j, side) for i, j in cells]
    area, j, gj = analysed(rings, size)
    assert area == pytest.approx(side * side * len(cells), rel=1e-12)
    assert gj == pytest.approx(j, rel=1e-9)
    drawn = Drawing(*TURNS[transform], (shift, -shift)).rings(rings, rng)
    # Moved by shift, each coordinate keeps about 1e-16 x shift / side of the side.
    rel = max(1e-12, 1e-15 * abs(shift) / side)
    area2, j2, gj2 = analysed(drawn, size)
    assert area2 == pytest.approx(area, rel=rel)
    # Another drawing is another mesh: J agrees to its discretisation error.
    assert (j2, gj2) == pytest.approx((j, j), rel=1e-3)


def turned(rings, angle, scale, shift, decimals):
    """The rings turned by `angle`, scaled, moved and rounded to `decimals`."""
    c, s = math.cos(angle), math.sin(angle)
    return [[(round(shift[0] + scale * (c * float(x) - s * float(y)), decimals),
              round(shift[1] + scale * (s * float(x) + c * float(y)), decimals)) for x, y in r] for r in rings]


# Rings drawn over each other, turned to any angle and rounded, with their bodies
# (even-odd, a point contact joins nothing) worked out by hand on the drawing before
# the turn. The turn leaves corners where parts touch a hair off the edges they touch
# (a pinch of one ring, a corner on another ring's edge), which must stay points.
# First: a 768 x 256 triangle less a second one crossing it, with a small triangle on
# its left edge: four bodies meeting at (0, 128), (96, 32) and (128, 128/3).
# Second: a 512 x 1024 triangle with three triangles over it, one sitting on its
# right edge: five bodies, two of them meeting at (512, 128), two at (512, 384).
# Third: a 28 x 8 plate with notches in its bottom edge that touch each other at
# points, and a triangular hole touching its top and right edges, which cuts off the
# corner: five bodies, each small one meeting the others at two or three points.
TURNED_PIECES = {
    "four": ([[(0, 0), (768, 256), (0, 256)], [(128, 0), (128, 256), (0, 128)], [(0, 63), (0, 60), (-32, 62)]],
             [[(0, 0), (96, 32), (0, 128), (0, 63), (-32, 62), (0, 60)], [(0, 128), (128, 256), (0, 256)],
              [(128, F(128, 3)), (768, 256), (128, 256)], [(96, 32), (128, 0), (128, F(128, 3))]],
             (6.102686037992349, 25.0, (-1e7, 3e6), 6)),
    "five": ([[(512, 0), (512, 1024), (0, 1024)], [(384, 0), (512, 128), (256, 128)],
              [(512, 384), (384, 512), (256, 384)], [(512, 512), (512, 768), (256, 768)]],
             [[(512, 0), (512, 128), (F(1408, 3), F(256, 3))],
              [(384, 0), (F(1408, 3), F(256, 3)), (448, 128), (256, 128)],
              [(448, 128), (512, 128), (512, 384), (320, 384)], [(256, 384), (320, 384), (F(896, 3), F(1280, 3))],
              [(512, 384), (512, 512), (256, 768), (512, 768), (512, 1024), (0, 1024), (F(896, 3), F(1280, 3)),
               (384, 512)]],
             (0.10673739515455322, 1.0, (3.3e5, 7.7e6), 7)),
    "notches": ([[(0, 0), (28, 0), (28, 8), (0, 8)], [(8, 0), (12, 0), (8, 4)], [(12, 0), (16, 0), (16, 4), (12, 4)],
                 [(16, 0), (20, 0), (16, 4)], [(28, 6), (26, 8), (24, 6)], [(6, 0), (8, 2), (4, 2)],
                 [(10, 0), (12, 2), (8, 2)]],
                [[(0, 0), (6, 0), (4, 2), (8, 2), (8, 4), (10, 2), (12, 2), (12, 4), (16, 4), (20, 0), (28, 0), (28, 6),
                  (24, 6), (26, 8), (0, 8)],
                 [(6, 0), (8, 0), (8, 2)], [(10, 0), (11, 1), (10, 2), (8, 2)], [(12, 0), (12, 2), (11, 1)],
                 [(28, 6), (28, 8), (26, 8)]],
                (5.756092971047702, 0.37, (0.0, 0.0), 9)),
}


@pytest.mark.parametrize("build", ["from_polygons", "xor"])
@pytest.mark.parametrize("name", sorted(TURNED_PIECES))
def test_turned_pieces_are_analysed_body_by_body(name, build):
    drawn, pieces, (angle, scale, shift, decimals) = TURNED_PIECES[name]
    rings = turned(drawn, angle, scale, shift, decimals)
    if build == "from_polygons":
        g = Geometry.from_polygons(rings)
    else:
        g = functools.reduce(operator.xor, [Geometry([r]) for r in rings])
    size = g.area / 100
    regions = Section(g).warping_regions(size)
    bodies = [Geometry([body]) for body in turned(pieces, angle, scale, shift, 9)]
    assert sum(body.area for body in bodies) == pytest.approx(g.area, rel=1e-9)
    alone = [Section(body).torsion_constant(size) for body in bodies]
    # Another drawing of a body is another mesh: the two agree to its discretisation error.
    assert sorted(w.j for w in regions) == pytest.approx(sorted(alone), rel=2e-3)
    assert Section(g).torsion_constant(size) == pytest.approx(sum(alone), rel=2e-3)
