"""Torsion as a property of the section, not of the drawing: the torsion constant of a
set of parts is the sum over its edge-connected bodies (a point contact joins nothing),
and area and J do not change when the section is moved, turned by 90 degrees, mirrored,
or drawn with its rings in another order or direction. Sections are unit cells of a
small grid: cells sharing a side are one body, cells meeting at a corner are not."""
import math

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
