"""Geometry: construction, measures, transforms, offsets, splits, symmetry, booleans."""
import math
from fractions import Fraction

import pytest
from hypothesis import given, settings, strategies as st

from io_files import Drawing as DxfDrawing
from varnok import (CompoundGeometry, Geometry, Material, MaterialRegion, Section, VarnokError,
                    import_dxf, import_dxf_composite, library)

NAN, INF = math.nan, math.inf


def square(x0, y0, side):
    return [(x0, y0), (x0 + side, y0), (x0 + side, y0 + side), (x0, y0 + side)]


def rect(x0, y0, x1, y1):
    return [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]


def signed_area(ring):
    return 0.5 * sum(ring[i - 1][0] * ring[i][1] - ring[i][0] * ring[i - 1][1] for i in range(len(ring)))


def unit():
    return Geometry([square(0, 0, 1)])


# ---- construction and measures

def test_unit_square_measures():
    g = unit()
    assert (g.area, g.perimeter, g.bounds) == (1.0, 4.0, (0.0, 0.0, 1.0, 1.0))
    assert g.contours() == ([square(0.0, 0.0, 1.0)], [])


@pytest.mark.parametrize("ring, outer", [
    (square(0, 0, 1) + [(0, 0)], square(0, 0, 1)),                  # closed
    (tuple(square(0, 0, 1)), square(0, 0, 1)),                       # any sequence
    (square(0, 0, 1)[1:] + [(0, 0)], square(0, 0, 1)[1:] + [(0, 0)]),  # starts where it was given
    ([(0, 1), (1, 1), (1, 0), (0, 0)], [(0, 1), (0, 0), (1, 0), (1, 1)]),  # clockwise: reversed
])
def test_rings_come_back_as_given_counter_clockwise(ring, outer):
    assert Geometry([ring]).contours() == ([[(float(x), float(y)) for x, y in outer]], [])


def test_points_must_be_tuples():
    with pytest.raises(TypeError, match="'list' object is not an instance of 'tuple'") as info:
        Geometry([[[0, 0], [1, 0], [1, 1], [0, 1]]])
    assert info.value.__notes__ == ["while processing 'outers'"]
    with pytest.raises(ValueError, match="expected tuple of length 2, but got tuple of length 3"):
        Geometry([[(0, 0, 0), (1, 0), (1, 1)]])
    with pytest.raises(TypeError) as info:
        Geometry("abc")
    assert info.value.__notes__ == ["while processing 'outers'"]
    with pytest.raises(TypeError) as info:
        Geometry([square(0, 0, 1)], holes=3)
    assert info.value.__notes__ == ["while processing 'holes'"]


def test_holes_none_omitted_or_empty_are_the_same():
    forms = [Geometry([square(0, 0, 2)]), Geometry([square(0, 0, 2)], None),
             Geometry([square(0, 0, 2)], []), Geometry(outers=[square(0, 0, 2)], holes=None)]
    assert {repr(g.contours()) for g in forms} == {repr(forms[0].contours())}


def test_hole_rings_are_clockwise_and_outers_counter_clockwise():
    g = Geometry([square(0, 0, 10)], [square(4, 4, 2)])
    (outer,), (hole,) = g.contours()
    assert signed_area(outer) == 100 and signed_area(hole) == -4
    assert outer[0] != outer[-1] and hole[0] != hole[-1]
    assert (g.area, g.perimeter) == (96.0, 40.0)  # holes do not count in the perimeter


@pytest.mark.parametrize("outers, holes, area", [
    ([square(0, 0, 2), square(1, 0, 2)], [], 6.0),             # overlapping outers merge
    ([square(0, 0, 2), square(5, 0, 1)], [], 5.0),             # disjoint outers both kept
    ([square(0, 0, 2)], [square(1, 1, 2)], 3.0),               # hole partly outside
    ([square(0, 0, 2)], [square(5, 5, 1)], 4.0),               # hole outside: no effect
    ([[(0, 0), (2, 2), (2, 0), (0, 2)]], [], 2.0),             # bow tie, even-odd: both lobes
    ([square(0, 0, 2), square(0, 0, 2)], [], 4.0),             # outers unite, never cancel
    ([square(0, 0, 4)], [rect(0.5, 0.5, 2.5, 1.5), rect(1.5, 0.5, 3.5, 1.5)], 16.0 - 3.0),  # holes unite: 2 + 2 - 1
])
def test_from_contours_areas(outers, holes, area):
    assert Geometry(outers, holes).area == pytest.approx(area, abs=1e-12)


def test_many_rings_merge_only_where_they_meet():
    # A 3 x 3 block of touching unit squares, given in scattered order, becomes one
    # square; far squares stay apart; a hole across two far squares cuts both.
    block = [square(x, y, 1) for x, y in [(0, 0), (2, 2), (1, 1), (2, 0), (0, 2), (1, 0), (0, 1), (2, 1), (1, 2)]]
    far = [square(10 + 3 * i, 0, 2) for i in range(5)]
    g = Geometry(far[:2] + block + far[2:], [rect(11, 0.5, 14, 1.5)])
    outers, holes = g.contours()
    assert g.area == 9 + 5 * 4 - 2 * 1
    assert len(outers) == 1 + 5 and holes == []
    assert sorted(map(sorted, outers))[0] == sorted(square(0.0, 0.0, 3.0))


@pytest.mark.parametrize("outers, holes, message", [
    ([], [square(0, 0, 1)], "non-positive material area: no outer contours"),
    ([[(0, 0), (1, 0)]], [], "degenerate polygon: contour has 2 vertices (minimum 3)"),
    ([square(0, 0, 1)], [[(0, 0), (1, 1)]], "degenerate polygon: contour has 2 vertices (minimum 3)"),
    ([square(0, 0, 1)], [square(0, 0, 1)], "non-positive material area: net area <= 0"),
    ([[(0, 0), (1, 0), (2, 0)]], [], "non-positive material area: net area <= 0"),
])
def test_from_contours_errors(outers, holes, message):
    with pytest.raises(VarnokError) as info:
        Geometry(outers, holes)
    assert info.value.args == (message,)


# ---- from_polygons: holes by nesting

@pytest.mark.parametrize("rings, area, n_outers, n_holes", [
    ([square(0, 0, 10)], 100.0, 1, 0),                                           # depth 0
    ([square(4, 4, 2), square(0, 0, 10)], 96.0, 1, 1),                           # depth 1, any order
    ([square(0, 0, 10), square(4, 4, 2), square(4.5, 4.5, 1)], 97.0, 2, 1),      # depth 2: island
    ([square(0, 0, 1), square(3, 0, 1)], 2.0, 2, 0),                             # disjoint
    ([square(0, 0, 10), square(4, 4, 2), square(0, 0, 10)], 4.0, 1, 0),          # a copy cancels its ring
    ([square(0, 0, 10), rect(0, 2, 5, 8)], 70.0, 1, 0),                          # touching edge inside
    ([[(0, 0), (2, 2), (2, 0), (0, 2)]], 2.0, 2, 0),                             # bow tie
])
def test_from_polygons_nesting(rings, area, n_outers, n_holes):
    g = Geometry.from_polygons(rings)
    outers, holes = g.contours()
    assert g.area == pytest.approx(area, abs=1e-12)
    assert (len(outers), len(holes)) == (n_outers, n_holes)


# A hole whose every corner lies on the outline: its edges run inside, so it is a
# hole; areas by hand. A ring along the outline's edges is still no hole of it.
@pytest.mark.parametrize("hole, area", [
    ([(0.5, 0), (1, 0.5), (0.5, 1), (0, 0.5)], 0.5),                 # diamond on the sides' middles
    (rect(0, 0, 1, 0.4), 0.6),                                       # full-width band
    ([(0, 0), (1, 0), (1, 1)], 0.5),                                 # triangle on three corners
    ([(0, 0), (1, 0), (0.5, 1)], 0.5),                               # two corners and a middle
    ([(0, 0.5), (0.5, 0), (1, 0.5), (1, 1), (0, 1)], 0.25),          # two corners, three middles
])
def test_hole_with_every_corner_on_the_outline(hole, area):
    outline = square(0, 0, 1)
    for rings in ([outline, hole], [hole[::-1], outline]):
        assert Geometry.from_polygons(rings).area == pytest.approx(area, abs=1e-15)
    assert Geometry([outline], [hole]).area == pytest.approx(area, abs=1e-15)


# An L-shaped outline with a triangle across its notch: every corner of the triangle
# on the outline, its long edge outside: two rings side by side, united.
def test_ring_with_corners_on_the_outline_and_an_edge_outside_is_no_hole():
    ell = [(0, 0), (2, 0), (2, 1), (1, 1), (1, 2), (0, 2)]
    assert Geometry.from_polygons([ell, [(2, 1), (1, 2), (1, 1)]]).area == pytest.approx(3.5, abs=1e-15)


# Rings that touch another's outline, drawn as CAD programs leave them: a corner a
# hair (2e-9 mm) off the outline, or exactly on it. "On the outline" is within the
# touching tolerance (1e-7 of the section's size), the rule of every other join; a
# fixed 1e-9 mm lost the hole or the island, and rings whose corners all lie on the
# outline were judged by their corners and edge middles alone.
NOTCHED = [(0, 0), (4, 0), (4, 1), (3, 2), (4, 3), (4, 4), (0, 4), (0, 3), (1, 2), (0, 1)]  # notches to x 3, x 1
ISOSCELES_RIGHT_J = 0.0261  # J / a^4 of a right isosceles triangle of legs a (Roark, Table 10.7)


@pytest.mark.parametrize("rings, area, bodies", [
    # the diamond on the sides' middles, one corner 2e-9 below: four corner triangles
    ([square(0, 0, 1000), [(500, -2e-9), (1000, 500), (500, 1000), (0, 500)]], 500000.0, 4),
    # a hole touching the outline at one corner: 1e6 less the diamond's 400 x 400 / 2
    ([square(0, 0, 1000), [(500, -2e-9), (700, 200), (500, 400), (300, 200)]], 920000.0, 1),
    # an island whose apex pokes 1e-9 into its hole's edge is added back: 1e6 - 800^2 + 600 x 700 / 2
    ([square(0, 0, 1000), rect(100, 100, 900, 900), [(500, 100 - 1e-9), (800, 800), (200, 800)]], 570000.0, 2),
    # every corner and edge middle of the triangle on the notched outline: the even-odd
    # fill is the outline's 14 less the triangle's 8, in four parts meeting at points
    ([NOTCHED, [(0, 0), (4, 0), (2, 4)]], 6.0, 4),
    # the square with every corner on the notched outline and its sides across the
    # notches: the two notches (the notched outline lies in the square)
    ([square(0, 0, 4), NOTCHED], 2.0, 2),
    # a copy of the outline with a corner 4e-5 in, and a hole: the two cancel but for
    # two slivers 3e-5 thick, under the tolerance, which go; the hole is what is left
    ([square(0, 0, 1000), [(3e-5, 3e-5), (1000, 0), (1000, 1000), (0, 1000)], square(100, 100, 10)], 100.0, 1),
])
def test_a_ring_on_another_outline_nests_by_the_touching_tolerance(rings, area, bodies):
    for order in (rings, rings[::-1]):
        g = Geometry.from_polygons(order)
        assert g.area == pytest.approx(area, rel=1e-9)
        assert len(Section(g).warping_regions(area / 300)) == bodies


def test_four_corner_triangles_have_the_torsion_constant_of_four():
    # It was 1.40578e11, the square's: the hole had been lost.
    g = Geometry.from_polygons([square(0, 0, 1000), [(500, -2e-9), (1000, 500), (500, 1000), (0, 500)]])
    assert Section(g).torsion_constant(500.0) == pytest.approx(4 * ISOSCELES_RIGHT_J * 500.0**4, rel=2e-3)


# Near-touching drawings of a unit extent: (rings, the touching corners' indices and
# outward directions, the exact area, the bodies), all by hand.
def corner_on(a, b, h):
    m = 0.5 * (a + b)
    return [square(0, 0, 1), [(m, 0), (b, h), (a, h)]], [(1, 0, (0, -1))], 1 - 0.5 * (b - a) * h, 1


def diamond(a, b, h):
    return [square(0, 0, 1), [(0.5, 0), (1, 0.5), (0.5, 1), (0, 0.5)]], [(1, 0, (0, -1))], 0.5, 4


def edge_along(a, b, h):
    return [square(0, 0, 1), rect(a, 0, b, h)], [(1, 0, (0, -1)), (1, 1, (0, -1))], 1 - (b - a) * h, 1


def island_apex(a, b, h):
    m = 0.5 * (a + b)
    rings = [square(0, 0, 1), rect(0.05, 0.05, 0.95, 0.95), [(m, 0.05), (b, 0.1 + 0.8 * h), (a, 0.1 + 0.8 * h)]]
    return rings, [(2, 0, (0, -1))], 1 - 0.81 + 0.5 * (b - a) * (0.05 + 0.8 * h), 2


def triangle_on_notches(a, b, h):
    return [[(x / 4, y / 4) for x, y in NOTCHED], [(0, 0), (1, 0), (0.5, 1)]], [(1, 2, (0, 1))], 6 / 16, 4


def twin(a, b, h):
    # Even-odd: the copy cancels its ring, and the slivers between them go; the
    # square inside both is what is left.
    return [square(0, 0, 1), square(0, 0, 1), rect(a, a, b, b)], [(1, 0, (-0.7, -0.7))], (b - a) ** 2, 1


NEAR_TOUCHING = [corner_on, diamond, edge_along, island_apex, triangle_on_notches, twin]
STEEL = Material("steel", 200000.0, 0.3, 355.0, 7.85e-6)


@settings(max_examples=25, deadline=None)
@given(st.sampled_from(NEAR_TOUCHING), st.floats(0.1, 0.4), st.floats(0.6, 0.9), st.floats(0.3, 0.9),
       st.floats(-0.3, 0.3), st.floats(50.0, 5000.0), st.floats(0.0, 2 * math.pi),
       st.sampled_from([0.0, 1234.5, -1.6e7, 2.0e7]), st.sampled_from([0.0, 1.6e7, -3.0e6]))
def test_near_touching_rings_rounded_turned_and_far_nest_as_drawn_exactly(tmp_path_factory, kind, a, b, h, off,
                                                                           size, angle, dx, dy):
    # A touching corner moved off by up to 0.3 of the tolerance, the drawing scaled,
    # turned and moved, its coordinates rounded to 6 decimals as a CAD export writes
    # them: the same area and bodies as the exact drawing, by from_polygons and
    # through a DXF file by both imports.
    rings, touching, area, bodies = kind(a, b, h)
    rings = [list(r) for r in rings]
    shift = off * 1e-7 * math.sqrt(2)  # of the unit diameter
    for r, k, (ux, uy) in touching:
        rings[r][k] = (rings[r][k][0] + shift * ux, rings[r][k][1] + shift * uy)
    c, s = math.cos(angle), math.sin(angle)
    drawn = [[(round(dx + size * (c * x - s * y), 6), round(dy + size * (s * x + c * y), 6)) for x, y in r]
             for r in rings]
    g = Geometry.from_polygons(drawn)
    assert g.area == pytest.approx(area * size**2, rel=1e-6)
    assert len(Section(g).warping_regions(g.area / 200)) == bodies
    d = DxfDrawing()
    for r in drawn:
        d.lwpolyline(r, layer="steel")
    path = tmp_path_factory.mktemp("dxf") / "near.dxf"
    path.write_bytes(d.text())
    assert import_dxf(str(path)).area == pytest.approx(area * size**2, rel=1e-6)
    compound = import_dxf_composite(str(path), {"steel": STEEL})
    assert isinstance(compound, CompoundGeometry)
    assert compound.area == pytest.approx(area * size**2, rel=1e-6)


def test_from_polygons_cleans_rings():
    ring = [(0, 0), (1, 0), (1, 0), (1, 1), (0, 1), (0, 1e-10)]
    assert Geometry.from_polygons([ring]).contours() == unit().contours()


@pytest.mark.parametrize("rings, message", [
    ([], "non-positive material area: no contours"),
    ([square(0, 0, 1), [(0, 0), (1, 0), (1, 0), (0, 1e-10)]],
     "degenerate polygon: contour has 2 distinct vertices (minimum 3)"),
    ([[(0, 0), (1, 0), (2, 0)]], "non-positive material area: net area <= 0"),
    # even-odd: a ring drawn twice bounds nothing, nor does a copy off by less than the
    # touching tolerance (1e-7 of the size) once the slivers between them go
    ([square(0, 0, 1), square(0, 0, 1)], "non-positive material area: net area <= 0"),
    ([square(0, 0, 1000), [(3e-5, 3e-5), (1000, 0), (1000, 1000), (0, 1000)]],
     "non-positive material area: net area <= 0"),
])
def test_from_polygons_errors(rings, message):
    with pytest.raises(VarnokError) as info:
        Geometry.from_polygons(rings)
    assert info.value.args == (message,)


def cells(n, size, gap):
    """n squares of the given side, one in each 2 x 2 cell of a square block, inset by gap."""
    side = math.isqrt(n - 1) + 1
    return [square(2.0 * (i % side) + gap, 2.0 * (i // side) + gap, size) for i in range(n)], 2.0 * side


# Thousands of holes, and islands in them: the area is the outline's less the holes'
# plus the islands'. Holes touching at their corners unite into one.
@pytest.mark.parametrize("size, gap", [(1.0, 0.5), (2.0, 0.0)])
def test_thousands_of_holes_and_islands(size, gap):
    holes, side = cells(2500, size, gap)
    islands, _ = cells(2500, 0.5 * size, gap + 0.25 * size)
    outer = square(-1, -1, side + 2)
    full = (side + 2) ** 2
    assert Geometry([outer], holes).area == full - 2500 * size**2
    assert Geometry.from_polygons(islands + [outer] + holes).area == full - 2500 * 0.75 * size**2


# Holes that unite into a frame leave its inside as an island; a hole crossing the
# outline cuts only what it covers; a hole in the island is cut from the island.
def test_holes_uniting_into_a_frame_leave_an_island():
    frame = [rect(2, 2, 8, 3), rect(2, 7, 8, 8), rect(2, 3, 3, 7), rect(7, 3, 8, 7)]
    g = Geometry([square(0, 0, 10)], frame + [rect(9, 4, 11, 5), square(4, 4, 1)])
    outers, holes = g.contours()
    assert g.area == 100 - 20 - 1 - 1
    assert (len(outers), len(holes)) == (2, 2)
    assert sorted(abs(signed_area(r)) for r in outers) == [16.0, 99.0]


# A ring that retraces its own edges fills by the even-odd rule like any other: a
# triangle drawn an odd number of times is the triangle, an even number of times
# nothing (1001 passes were refused, 101 were not).
@pytest.mark.parametrize("k", [1, 3, 101, 1001, 30001])
def test_ring_tracing_a_triangle_k_times(k):
    ring = [(0, 0), (1, 0), (0, 1)] * k
    for g in (Geometry([ring]), Geometry.from_polygons([ring])):
        assert g.area == 0.5 and g.contours() == ([[(0.0, 0.0), (1.0, 0.0), (0.0, 1.0)]], [])


@pytest.mark.parametrize("k", [2, 1000])
def test_ring_tracing_a_triangle_an_even_number_of_times_is_empty(k):
    with pytest.raises(VarnokError, match="net area <= 0"):
        Geometry([[(0, 0), (1, 0), (0, 1)] * k])


# Coordinates snap to a grid as fine as a double allows: inputs read back exactly and
# cut points agree with exact geometry from 1 mm to 50 m sections.
@pytest.mark.parametrize("size", [1.0, 37.3, 1000.0, 50000.0])
def test_precision_over_section_sizes(size):
    ring = [(0.1 * size, 0.3 * size), (0.7 * size, 0.3 * size), (0.7 * size, 0.9 * size)]
    assert Geometry([ring]).contours()[0][0] == ring
    a = Geometry([rect(0, 0, size, size)])
    b = Geometry([rect(size / 3, -size, 2 * size, 2 * size / 7)])
    expected = (size - size / 3) * (2 * size / 7)
    assert abs((a & b).area - expected) <= 1e-15 * size * size
    # A triangle cut by a slanted line: exact half area.
    tri = Geometry([[(0.0, 0.0), (size, 0.0), (0.0, size)]])
    left, right = tri.split((0.0, 0.0), (size, size))
    assert abs(left.area - size * size / 4) <= 1e-15 * size * size
    assert abs(right.area - size * size / 4) <= 1e-15 * size * size


# ---- transforms

@pytest.mark.parametrize("make, bounds", [
    (lambda g: g.shift(2, -3), (2, -3, 3, -2)),
    (lambda g: g.shift(dx=2, dy=-3), (2, -3, 3, -2)),
    (lambda g: g.rotate(90), (0, 0, 1, 1)),                      # about the centroid
    (lambda g: g.rotate(90, (0, 0)), (-1, 0, 0, 1)),
    (lambda g: g.rotate(angle=90, origin=(0.0, 0.0)), (-1, 0, 0, 1)),
    (lambda g: g.mirror("x"), (0, -1, 1, 0)),
    (lambda g: g.mirror("Y", 1), (1, 0, 2, 1)),
    (lambda g: g.align_center(), (-0.5, -0.5, 0.5, 0.5)),
    (lambda g: g.align_center((10, 0)), (9.5, -0.5, 10.5, 0.5)),
    (lambda g: g.align_to(unit(), "left"), (-1, 0, 0, 1)),
    (lambda g: g.align_to(unit(), "top"), (0, 1, 1, 2)),
    (lambda g: g.align_to(Geometry([rect(5, 5, 9, 7)]), "right"), (9, 5.5, 10, 6.5)),
    (lambda g: g.align_to(other=Geometry([rect(5, 5, 9, 7)]), side="bottom"), (6.5, 4, 7.5, 5)),
    # Centred along the other axis: box centres (7, 6) of the 4 x 2 box.
    (lambda g: g.align_to(Geometry([rect(5, 5, 9, 7)]), "top"), (6.5, 7, 7.5, 8)),
    (lambda g: g.align_to(Geometry([rect(5, 5, 9, 7)]), "left"), (4, 5.5, 5, 6.5)),
])
def test_transforms_move_the_unit_square(make, bounds):
    g = make(unit())
    assert g.bounds == pytest.approx(bounds, abs=1e-15)
    assert g.area == pytest.approx(1.0, abs=1e-15)


def test_mirror_keeps_rings_oriented():
    g = Geometry([square(0, 0, 10)], [square(1, 1, 2)]).mirror("x")
    (outer,), (hole,) = g.contours()
    assert signed_area(outer) > 0 > signed_area(hole)


@pytest.mark.parametrize("call, message", [
    (lambda g: g.mirror("xy"), "mirror axis must be 'x' or 'y', got \"xy\""),
    (lambda g: g.mirror("z"), "mirror axis must be 'x' or 'y', got \"z\""),
    (lambda g: g.mirror(""), "mirror axis must be 'x' or 'y', got \"\""),
    (lambda g: g.align_to(g, "Left"), "align_to side must be left/right/top/bottom, got \"Left\""),
    (lambda g: g.align_to(g, " left"), "align_to side must be left/right/top/bottom, got \" left\""),
])
def test_bad_words_raise_bare_messages(call, message):
    with pytest.raises(VarnokError) as info:
        call(unit())
    assert info.value.args == (message,)


@pytest.mark.parametrize("call, exc, argname", [
    (lambda g: g.rotate(90, [0, 0]), TypeError, "origin"),
    (lambda g: g.rotate(90, (0, 0, 0)), ValueError, "origin"),
    (lambda g: g.shift("1", 0), TypeError, "dx"),
    (lambda g: g.mirror(1), TypeError, "axis"),
    (lambda g: g.mirror("q", "0"), TypeError, "about"),   # both converted before the check
    (lambda g: g.align_to(3, "nowhere"), TypeError, "other"),
    (lambda g: g.offset_perimeter(1, 2**64), OverflowError, "n_segments"),
    (lambda g: g.offset_perimeter(1, 8.0), TypeError, "n_segments"),
    (lambda g: g.split((0, 0), [1, 1]), TypeError, "p2"),
    (lambda g: g.union(3), TypeError, "other"),
])
def test_argument_errors_name_the_argument(call, exc, argname):
    with pytest.raises(exc) as info:
        call(unit())
    assert info.value.__notes__ == [f"while processing '{argname}'"]


# ---- offsets

def test_offset_outwards_rounds_the_corners():
    g = Geometry([square(0, 0, 10)]).offset_perimeter(1)
    # Four quarter arcs of radius 1 about the corners: close to 140 + pi.
    assert g.area == pytest.approx(140 + math.pi, abs=0.01)
    assert g.bounds == pytest.approx((-1, -1, 11, 11), abs=1e-12)
    ring = g.contours()[0][0]
    # Successive arc points at most one angle step (2 pi / 64) apart.
    chord = 2 * math.sin(math.pi / 64)
    arcs = [math.dist(p, q) for p, q in zip(ring, ring[1:] + ring[:1]) if math.dist(p, q) < 1]
    assert arcs and max(arcs) <= chord + 1e-12


@pytest.mark.parametrize("ring", [
    [(0, 0), (10, 0), (3, 7)],                                        # acute and obtuse corners
    [(10 * math.cos(t * math.pi / 3), 10 * math.sin(t * math.pi / 3)) for t in range(6)],
    [(0, 0), (10, 0), (10, 10), (5, 2), (0, 10)],                    # a reflex corner
])
@pytest.mark.parametrize("n_segments", [8, 64, 200, 1000])
def test_offset_arc_points_are_at_most_one_step_apart(ring, n_segments):
    amount = 0.5
    step = 2 * math.pi / min(n_segments, 200)
    g = Geometry([ring]).offset_perimeter(amount, n_segments)
    out = g.contours()[0][0]
    chords = [math.dist(p, q) for p, q in zip(out, out[1:] + out[:1])]
    arcs = [c for c in chords if c < 0.9]
    assert arcs and max(arcs) <= 2 * amount * math.sin(step / 2) * (1 + 1e-9)
    # Every arc point lies at the offset distance from the outline's nearest corner.
    for p in out:
        assert min(math.dist(p, v) for v in ring) >= amount - 1e-12


def test_offset_inwards_and_away():
    assert Geometry([square(0, 0, 10)]).offset_perimeter(-1).contours() == ([rect(1.0, 1.0, 9.0, 9.0)], [])
    with pytest.raises(VarnokError) as info:
        Geometry([square(0, 0, 10)]).offset_perimeter(-5)
    assert info.value.args == ("non-positive material area: net area <= 0",)


def test_offset_drops_what_it_narrows_below_the_minimum_area():
    # The 10 x (2 + 1e-10) strip offset by -1 leaves 8 x 1e-10, under the 1e-9 minimum:
    # no ring of it is kept, and the perimeter is the 8 x 8 square's alone.
    g = Geometry([square(0, 0, 10), rect(20, 0, 30, 2.0000000001)]).offset_perimeter(-1)
    assert g.contours() == ([rect(1.0, 1.0, 9.0, 9.0)], [])
    assert (g.area, g.perimeter) == (64.0, 32.0)


def test_offset_narrows_holes():
    g = Geometry([square(0, 0, 10)], [square(3, 3, 4)]).offset_perimeter(1, n_segments=8)
    (hole,) = g.contours()[1]
    assert -signed_area(hole) == pytest.approx(4.0)  # the 4 x 4 hole shrinks to 2 x 2
    assert sorted(hole) == sorted(rect(4.0, 4.0, 6.0, 6.0))


@pytest.mark.parametrize("n, same_as", [(0, 8), (1, 8), (1000, 200), (2**64 - 1, 200)])
def test_offset_segment_clamp(n, same_as):
    g = Geometry([square(0, 0, 10)])
    assert g.offset_perimeter(2.5, n).contours() == g.offset_perimeter(2.5, same_as).contours()


def test_offset_merges_parts_that_grow_together():
    g = Geometry([square(0, 0, 1), square(1.5, 0, 1)]).offset_perimeter(0.5)
    assert len(g.contours()[0]) == 1


# ---- split

def test_split_square_down_the_middle():
    left, right = Geometry([square(0, 0, 10)]).split((5, -1), (5, 1))
    assert left.bounds == (0, 0, 5, 10) and right.bounds == (5, 0, 10, 10)
    assert left.area == right.area == 50
    right2, left2 = Geometry([square(0, 0, 10)]).split(p1=(5, 1), p2=(5, -1))
    assert (left2.bounds, right2.bounds) == (left.bounds, right.bounds)


@pytest.mark.parametrize("p1, p2, left_area, right_area", [
    ((20, 0), (20, 1), 100.0, None),     # line misses: all on the left
    ((-20, 1), (-20, 0), 100.0, None),
    ((5, -1e-13), (5, 1e-13), 50.0, 50.0),  # points this near still give a direction (was all left)
    ((-5, 5), (-4, 5), 50.0, 50.0),      # line points outside the square
])
def test_split_sides(p1, p2, left_area, right_area):
    left, right = Geometry([square(0, 0, 10)]).split(p1, p2)
    assert (left.area if left else None) == left_area
    assert (right.area if right else None) == right_area


@pytest.mark.parametrize("call, message", [
    # a line through two equal points has no direction (it gave the whole square on the left)
    (lambda g: g.split((3, 3), (3, 3)), r"^degenerate polygon: split line points p1 and p2 are both \(3, 3\)"),
    # the usual error instead of OverflowError
    (lambda g: g.offset_perimeter(1, -5), r"^n_segments must not be negative, got -5$"),
])
def test_arguments_without_meaning_are_refused(call, message):
    with pytest.raises(VarnokError, match=message):
        call(Geometry([square(0, 0, 10)]))


# Cuts whose two sides, each cut by its own half-plane, met a rounding apart along the
# cut: reunited they made two bodies, and as two regions they counted the cut in the
# perimeter. The sides must share every point of the cut.
@pytest.mark.parametrize("make, p1, p2", [
    (lambda: Geometry([[(-7.188038566181951, -5.818614168583758), (-1.1716805957051568, -3.950560540990338),
                        (3.78935756994102, 4.709185491300428), (-6.0246376939342685, 2.680033489738682)]]),
     (0, -100), (-2.0004345317614405, 100)),
    (lambda: library.rectangular_hollow_section(120, 80, 6, 12, 6).rotate(150.49949971820044),
     (-2891.0896903133494, 587.9494358005653), (2963.169405923674, -510.1736609973997)),
    (lambda: library.rectangular_hollow_section(120, 80, 6, 12, 6).rotate(208.52625757045087),
     (3442.1597109521445, -728.3385437849296), (-3360.5227697409346, 855.3698830835636)),
    (lambda: library.rectangular_hollow_section(120, 80, 6, 12, 6).rotate(151.0738314049129),
     (39.4562369531847, 98.71801007391895), (39.94991295612972, 98.72179584708343)),
])
def test_split_sides_meet_along_the_same_points(make, p1, p2):
    g = make()
    left, right = g.split(p1, p2)
    left_points = {p for ring in sum(left.contours(), []) for p in ring}
    given = {p for ring in sum(g.contours(), []) for p in ring}
    assert {p for ring in sum(right.contours(), []) for p in ring} - given <= left_points
    whole = left.union(right)
    assert [len(rings) for rings in whole.contours()] == [len(rings) for rings in g.contours()]
    assert whole.area == pytest.approx(g.area, rel=1e-12)
    m = Material("m", 1.0, 0.3, 1.0, 1.0)
    both = CompoundGeometry([MaterialRegion(left, m), MaterialRegion(right, m)])
    assert both.perimeter == pytest.approx(g.perimeter, rel=1e-12)


def test_split_never_loses_a_geometry_far_from_the_line_points():
    g = Geometry([rect(1e6, 0, 1e6 + 10, 10)])
    left, right = g.split((0, 5), (1, 5))
    assert left.area == right.area == 50
    assert left.bounds == (1e6, 5, 1e6 + 10, 10)
    whole, none = g.split((0, -100), (1, -100))
    assert (whole.area, none) == (100, None)


def side_perimeter(ring, p, q, side):
    """The perimeter of the part of the simple polygon `ring` on `side` (+1 left, -1 right)
    of the line from p to q: the outline's pieces on that side and the stretches of the
    line inside the polygon (between crossings of the outline taken in pairs along it)."""
    dx, dy = q[0] - p[0], q[1] - p[1]
    def off(v):
        return side * (dx * (v[1] - p[1]) - dy * (v[0] - p[0]))
    total, along = 0.0, []
    for a, b in zip(ring, ring[1:] + ring[:1]):
        sa, sb = off(a), off(b)
        if sa >= 0 and sb >= 0:
            total += math.dist(a, b)
        elif sa > 0 or sb > 0:
            total += math.dist(a, b) * max(sa, sb) / abs(sa - sb)
        if (sa > 0) != (sb > 0):
            t = sa / (sa - sb)
            along.append((a[0] + t * (b[0] - a[0]) - p[0]) * dx + (a[1] + t * (b[1] - a[1]) - p[1]) * dy)
    along.sort()
    return total + sum(t1 - t0 for t0, t1 in zip(along[::2], along[1::2])) / math.hypot(dx, dy)


def runs_back(g):
    """The corners where an outline turns back along itself: the next leg heads back with
    the shorter leg's far end within the touching tolerance of the longer leg's line."""
    rings = sum(g.contours(), [])
    points = [v for r in rings for v in r]
    tol = 1e-7 * max(1.0, max(math.dist(u, v) for u in points for v in points))
    out = []
    for r in rings:
        for a, b, c in zip(r[-1:] + r[:-1], r, r[1:] + r[:1]):
            u, v = (b[0] - a[0], b[1] - a[1]), (c[0] - b[0], c[1] - b[1])
            if u[0] * v[0] + u[1] * v[1] < 0 and abs(u[0] * v[1] - u[1] * v[0]) <= tol * max(math.hypot(*u), math.hypot(*v)):
                out.append(b)
    return out


# Polygons (turned, far off, rounded) split by a line, one side taken away from the whole
# by every operation that can: the side's corners on the outline come a rounding off the
# outline's edges, and the rest is the other side with its own outline, never running out
# along an edge to a corner of the side taken away and back.
@pytest.mark.parametrize("ring, p, q", [
    ([(96.61025895748475, 23.751530639757746), (37.37276483460829, 127.16971479453841),
      (-20.15399902296273, 87.77526728743646), (-18.566849098722464, 81.7697998761465)],
     (57.28751345101, 63.49337814927416), (57.32860581681136, 63.28347874338315)),
    ([(-865.842436545, 9698.292006172), (-421.567624485, 9017.872595941), (68.253215305, 8886.882310846),
      (775.415379956, 9232.354977476), (952.892650107, 10036.716132262), (636.316918639, 10533.831019789),
      (17.044666323, 10739.27252253), (-163.267457921, 10714.259062376), (-495.53815718, 10559.747397078)],
     (-792.2253953942618, 9893.803266790625), (771.0409488258906, 10231.80540989216)),
    ([(-274.956927565, -421.718803774), (-279.086315967, -422.765173384), (-280.744824702, -425.11353147),
      (-280.911237757, -427.888766029), (-278.90835599, -430.967915103), (-271.989934408, -430.204700154)],
     (-280.29451290090486, -421.9791735674805), (-280.2981395443242, -421.97517880871885)),
    ([(-0.328, 0.797), (-0.507, 0.297), (-0.832, 0.324), (-0.853, -0.017), (-0.325, -0.666), (0.424, -0.644),
      (0.752, 0.271)],
     (-0.6107806541554469, 0.36624688461102395), (-0.6107015308698341, 0.3670041079995489)),
    ([(-1.869, 2.897), (-3.07, -1.569), (3.021, 1.661)],
     (2.078183069373917, -0.1559585815069311), (-2.3976402034145883, 0.44237825558631894)),
])
def test_the_rest_of_a_split_polygon_keeps_no_hair_along_the_cut(ring, p, q):
    g = Geometry([ring])
    left, right = g.split(p, q)
    sides = {1: left, -1: right}
    ways = [("left", 1, left), ("right", -1, right)]
    for side, part in sides.items():
        keep, cut = -side, part.contours()[0]
        ways += [("difference", keep, g.difference(part)), ("-", keep, g - part), ("^", keep, g ^ part),
                 ("holes", keep, Geometry([ring], cut)), ("from_polygons", keep, Geometry.from_polygons([ring] + cut))]
    for way, side, rest in ways:
        assert runs_back(rest) == [], way
        assert rest.perimeter == pytest.approx(side_perimeter(ring, p, q, side), rel=1e-9), way


# ---- symmetry completion

@pytest.mark.parametrize("sym, bounds, area", [
    ("yz", (-2, -1, 2, 1), 8.0),
    (" YZ\t", (-2, -1, 2, 1), 8.0),
    ("Zy", (-2, -1, 2, 1), 8.0),
    ("y", (0, -1, 2, 1), 4.0),
    ("z", (-2, 0, 2, 1), 4.0),
    ("\u3000z\u00a0", (-2, 0, 2, 1), 4.0),   # any Unicode white space is trimmed
])
def test_complete_symmetry(sym, bounds, area):
    g = Geometry([rect(0, 0, 2, 1)]).complete_symmetry(sym)
    assert (g.bounds, g.area) == (bounds, area)
    assert len(g.contours()[0]) == 1


def test_complete_symmetry_of_a_part_across_the_axis_is_not_doubled():
    g = Geometry([rect(-1, 0, 2, 1)]).complete_symmetry("z")
    assert (g.bounds, g.area) == ((-2, 0, 2, 1), 4.0)


@pytest.mark.parametrize("word, shown", [
    ("x", '"x"'),
    ("  XY ", '"xy"'),
    ("\uff39", '"\uff39"'),        # only ASCII letters are folded
    ("y z", '"y z"'),
])
def test_complete_symmetry_unknown_word(word, shown):
    with pytest.raises(VarnokError) as info:
        unit().complete_symmetry(word)
    assert info.value.args == (f"unsupported operation: unknown SYMETRIE {shown} (expected Y, Z, or YZ)",)


# ---- booleans

A = [square(0, 0, 2)]
B = [square(1, 1, 2)]


@pytest.mark.parametrize("method, op, area", [
    ("union", lambda a, b: a | b, 7.0),
    ("difference", lambda a, b: a - b, 3.0),
    ("intersection", lambda a, b: a & b, 1.0),
    ("symmetric_difference", lambda a, b: a ^ b, 6.0),
])
def test_booleans(method, op, area):
    a, b = Geometry(A), Geometry(B)
    assert getattr(a, method)(b).area == area
    assert getattr(a, method)(other=b).area == area
    assert op(a, b).area == area
    with pytest.raises(TypeError):
        op(a, 3)
    with pytest.raises(TypeError):
        op(3, a)


def test_symmetric_difference_keeps_holes_oriented():
    g = Geometry([square(0, 0, 10)]) ^ Geometry([square(4, 4, 2)])
    (outer,), (hole,) = g.contours()
    assert signed_area(outer) == 100 and signed_area(hole) == -4


@pytest.mark.parametrize("op", [
    lambda a: a & a.shift(5, 5),
    lambda a: a - a,
    lambda a: a ^ a,
    lambda a: a.intersection(a.shift(1, 0)),  # touching only along an edge
])
def test_empty_boolean_results_raise(op):
    with pytest.raises(VarnokError) as info:
        op(unit())
    assert info.value.args == ("non-positive material area: net area <= 0",)


# ---- non-finite coordinates never reach the polygon grid

@pytest.mark.parametrize("call", [
    lambda: Geometry([[(0, 0), (NAN, 0), (1, 1)]]),
    lambda: Geometry([square(0, 0, 1)], [[(0, 0), (INF, 0), (1, 1)]]),
    lambda: Geometry.from_polygons([[(0, 0), (1, 0), (1, -INF)]]),
    lambda: Geometry.from_polygons([square(0, 0, 1), [(NAN, NAN), (1, 0), (1, 1)]]),
    lambda: unit().shift(INF, 0),
    lambda: unit().rotate(NAN),
    lambda: unit().mirror("x", INF),
    lambda: unit().align_center((NAN, 0)),
    lambda: Geometry([square(0, 0, 1e300)]).shift(1.7e308, 0).shift(1.7e308, 0),
    lambda: unit().offset_perimeter(NAN),
    lambda: unit().offset_perimeter(INF),
])
def test_non_finite_coordinates_are_rejected(call):
    with pytest.raises(VarnokError, match=r"^degenerate polygon: .*(NaN|inf)"):
        call()


# A line through a point that is not finite used to give the whole geometry as its
# left side.
@pytest.mark.parametrize("p1, p2, name", [((NAN, 0), (1, 1), "p1"), ((0, 0), (1, INF), "p2"),
                                          ((-INF, 0), (INF, 0), "p1")])
def test_split_with_non_finite_points_is_refused(p1, p2, name):
    with pytest.raises(VarnokError, match=rf"^degenerate polygon: split line point {name} .*(NaN|inf)"):
        unit().split(p1, p2)


# ---- the class itself

SIGNATURES = {
    "from_polygons": "(contours)",
    "contours": "($self)",
    "shift": "($self, dx, dy)",
    "rotate": "($self, angle, origin=None)",
    "mirror": "($self, axis, about=0.0)",
    "complete_symmetry": "($self, sym)",
    "align_center": "($self, to=None)",
    "align_to": "($self, other, side)",
    "offset_perimeter": "($self, amount, n_segments=64)",
    "split": "($self, p1, p2)",
    "union": "($self, other)",
    "difference": "($self, other)",
    "intersection": "($self, other)",
    "symmetric_difference": "($self, other)",
}


def test_class_docstring_and_text_signatures():
    assert Geometry.__text_signature__ == "(outers, holes=None)"
    assert Geometry.__doc__ == "A cross-section material region built from outer contours minus holes."
    for name, sig in SIGNATURES.items():
        member = getattr(Geometry, name)
        assert member.__text_signature__ == sig, name
        assert member.__doc__, name


def test_geometry_is_immutable_and_compared_by_identity():
    g = unit()
    with pytest.raises(AttributeError):
        g.area = 2.0
    with pytest.raises(AttributeError):
        g.extra = 1
    h = g.shift(0, 0)
    assert h is not g and h != g and g == g
    assert g.area == 1.0


# ---- identities on random outlines

from hypothesis import given, settings, strategies as st  # noqa: E402

from drawing import Drawing  # noqa: E402

angles = st.lists(st.floats(0, 2 * math.pi, exclude_max=True), min_size=3, max_size=24, unique=True)
radii = st.lists(st.floats(0.2, 10), min_size=24, max_size=24)


def star(ts, rs, cx=0.0, cy=0.0):
    return [(cx + r * math.cos(t), cy + r * math.sin(t)) for t, r in zip(sorted(ts), rs)]


def area_or_zero(f):
    try:
        return f().area
    except VarnokError:
        return 0.0


@settings(max_examples=60, deadline=None)
@given(angles, radii, angles, radii, st.floats(-5, 5), st.floats(-5, 5))
def test_inclusion_exclusion_of_two_outlines(t1, r1, t2, r2, dx, dy):
    try:
        a = Geometry([star(t1, r1)])
        b = Geometry([star(t2, r2, dx, dy)])
    except VarnokError:
        return  # a flat outline
    union, inter = area_or_zero(lambda: a | b), area_or_zero(lambda: a & b)
    # A result of net area <= 1e-9 is refused and counts as empty: an identity can
    # miss two such terms.
    tol = 1e-9 * (a.area + b.area) + 2e-9
    assert union + inter == pytest.approx(a.area + b.area, abs=tol)
    assert area_or_zero(lambda: a - b) + inter == pytest.approx(a.area, abs=tol)
    assert area_or_zero(lambda: a ^ b) == pytest.approx(union - inter, abs=tol)


def bowtie_and_triangle(mirror=False, swap=False, dx=0.0, dy=0.0):
    # a crosses itself at P: a triangle inside b and one outside that touches b only
    # along b's edge through P; b shares a's first three vertices.
    rs = [3.0, 5.0, 2.0, 1.0]
    sy = -1.0 if mirror else 1.0
    a = [(x, sy * y) for x, y in star([0.0, 2.0, 0.1328125, 0.03125], rs, dx, dy)]
    b = [(x, sy * y) for x, y in star([0.0, 0.1328125, 0.03125], rs, dx, dy)]
    return (b, a) if swap else (a, b)


# The xor of each bow-tie pair is the triangle (3, 0), (2 cos t, 2 sin t), (cos 2, sin 2),
# t = 0.1328125: the crossing P lies on its last edge.
BOWTIE_XOR = 0.010282210986677753


@pytest.mark.parametrize("a, b, xor", [
    (*bowtie_and_triangle(), BOWTIE_XOR),
    (*bowtie_and_triangle(mirror=True), BOWTIE_XOR),
    (*bowtie_and_triangle(swap=True), BOWTIE_XOR),
    (*bowtie_and_triangle(dx=7.25, dy=-3.5), BOWTIE_XOR),
    (*bowtie_and_triangle(mirror=True, dx=-0.375, dy=11.0), BOWTIE_XOR),
    # crossing outlines sharing two corners, one of them a crossing of b with itself
    (star([0.0, 1.0, 4.0, 1e-160], [2.0, 1.0, 1.0, 1.0]), star([0.0, 2.0, 0.5, 1e-60], [2.0, 1.0, 1.0, 1.0]), None),
    (star([0.0, 1.0, 4.0, 1e-160], [2.0, 1.0, 1.0, 1.0]), star([0.0, 1.0, 1.5, 1e-60], [2.0, 1.0, 1.0, 1.0]), None),
])
def test_inclusion_exclusion_of_outlines_that_touch(a, b, xor):
    a, b = Geometry([a]), Geometry([b])
    union, inter = (a | b).area, (a & b).area
    tol = 1e-12
    assert union + inter == pytest.approx(a.area + b.area, abs=tol)
    assert (a - b).area + (b - a).area + 2 * inter == pytest.approx(a.area + b.area, abs=tol)
    assert (a ^ b).area == pytest.approx(union - inter, abs=tol)
    if xor is not None:
        assert (a ^ b).area == pytest.approx(xor, abs=tol)


@settings(max_examples=60, deadline=None)
@given(angles, radii, st.floats(0, 2 * math.pi), st.floats(-3, 3), st.floats(-3, 3))
def test_split_sides_add_up(ts, rs, direction, px, py):
    try:
        g = Geometry([star(ts, rs)])
    except VarnokError:
        return
    left, right = g.split((px, py), (px + math.cos(direction), py + math.sin(direction)))
    total = (left.area if left else 0.0) + (right.area if right else 0.0)
    assert total == pytest.approx(g.area, abs=1e-9 * g.area)


# Steiner: a convex outline grown by d gains P d + pi d^2. The arcs, a full turn in
# all, are inscribed with steps of at most 2 pi / 64 and so cover at least the
# regular 64-gon's d^2 (64 / 2) sin(2 pi / 64).
@settings(max_examples=60, deadline=None)
@given(angles, st.floats(0.01, 20))
def test_convex_offset_follows_steiner(ts, d):
    try:
        g = Geometry([star(ts, [5.0] * len(ts))])
    except VarnokError:
        return
    grown = g.offset_perimeter(d)
    exact = g.area + g.perimeter * d + math.pi * d * d
    step = 2 * math.pi / 64
    lower = g.area + g.perimeter * d + 64 / 2 * d * d * math.sin(step)
    assert lower - 1e-9 <= grown.area <= exact + 1e-9


# Outlines with holes drawn on the lattice of 2 x 2 cells, one hole at most per cell:
# holes touch the outline and each other along cell sides, with corners on the
# outline's corners and on the middles of its sides. The area is the outline's less
# the holes' (shoelace), however the rings are given.
CELL_HOLES = [
    [(0, 0), (2, 0), (2, 2), (0, 2)],           # the whole cell
    [(1, 0), (2, 1), (1, 2), (0, 1)],           # diamond on the sides' middles
    [(0, 0), (2, 0), (2, 2)],                   # triangle on three corners
    [(0, 0), (2, 0), (2, 1), (0, 1)],           # band across the cell
    [(0, 0), (1, 0), (1, 1), (0, 1)],           # quarter in a corner
    [(0, 0), (2, 1), (1, 2)],                   # kite from a corner to two middles
    [(0, 1), (1, 0), (2, 1), (2, 2), (0, 2)],   # cell less a corner triangle
]


@st.composite
def lattice_outline_and_holes(draw):
    nx, ny = draw(st.integers(2, 3)), draw(st.integers(1, 3))
    holes = []
    for cx in range(nx):
        for cy in range(ny):
            pick = draw(st.integers(0, len(CELL_HOLES)))
            if pick == len(CELL_HOLES):
                continue
            ring = CELL_HOLES[pick]
            for _ in range(draw(st.integers(0, 3))):  # a quarter turn about the cell's centre
                ring = [(2 - y, x) for x, y in ring]
            holes.append([(2 * cx + x, 2 * cy + y) for x, y in ring])
    return rect(0, 0, 2 * nx, 2 * ny), holes


def lattice_area(outline, holes):
    return signed_area(outline) - sum(abs(signed_area(h)) for h in holes)


@settings(max_examples=80, deadline=None)
@given(lattice_outline_and_holes())
def test_from_polygons_equals_outers_and_holes(case):
    outline, holes = case
    expected = lattice_area(outline, holes)  # 0: every cell a hole, refused by both
    assert area_or_zero(lambda: Geometry([outline], holes)) == expected
    assert area_or_zero(lambda: Geometry.from_polygons([outline] + holes)) == expected


@settings(max_examples=80, deadline=None)
@given(lattice_outline_and_holes(), st.booleans(), st.booleans(), st.floats(-1e3, 1e3), st.floats(-1e3, 1e3),
       st.data())
def test_areas_do_not_depend_on_the_drawing(case, turn, mirror, dx, dy, data):
    outline, holes = case
    expected = lattice_area(outline, holes)

    drawing = Drawing(int(turn), mirror, (dx, dy))
    rings = drawing.rings([outline] + holes)
    flips = data.draw(st.lists(st.booleans(), min_size=len(rings), max_size=len(rings)))
    rings = [r[::-1] if f else r for r, f in zip(rings, flips)]
    order = data.draw(st.permutations(range(len(rings))))
    tol = 1e-12 * (abs(dx) + abs(dy) + 10) ** 2
    assert area_or_zero(lambda: Geometry.from_polygons([rings[i] for i in order])) == pytest.approx(expected, abs=tol)
    holes_in_order = [rings[i] for i in order if i != 0]
    assert area_or_zero(lambda: Geometry([rings[0]], holes_in_order)) == pytest.approx(expected, abs=tol)


# Holes scattered over a star outline (inside, across its edges, outside, touching each
# other on a coarse lattice): cutting them while the geometry is built leaves what
# one boolean difference of the two regions leaves.
@settings(max_examples=40, deadline=None)
@given(angles, radii, st.lists(st.tuples(st.integers(-24, 24), st.integers(-24, 24), st.integers(1, 4),
                                         st.booleans()), min_size=1, max_size=60))
def test_holes_cut_during_construction_as_by_one_difference(ts, rs, spots):
    holes = [rect(x / 2, y / 2, (x + size) / 2, (y + size) / 2) if square else
             [(x / 2, y / 2), ((x + size) / 2, y / 2), (x / 2, (y + size) / 2)] for x, y, size, square in spots]
    try:
        outline = Geometry([star(ts, rs)])
    except VarnokError:
        return
    assert area_or_zero(lambda: Geometry([star(ts, rs)], holes)) == pytest.approx(
        area_or_zero(lambda: outline - Geometry(holes)), abs=1e-9)


# Holes beside the slanting edges of a turned outline (in the box of an edge but clear
# of it, across it with their first corner inside, on it, overlapping each other): cutting
# them while the geometry is built leaves what one boolean difference leaves, at any
# angle and far from the origin, and the area the drawing has: holes clear of the edges
# are put in place without the engine, the others must not be.
NEAR_EDGE_HOLES = [
    (rect(1, 1, 2, 2), 1.0),                                    # clear of everything
    (rect(0.001, 4, 1, 5), 0.999),                              # 0.001 inside the left edge
    (rect(4, 9, 5, 9.999), 0.999),                              # 0.001 below the top edge
    (rect(9.5, 6, 10.5, 7), 0.5),                               # across the right edge
    ([(8, 0.5), (8, -0.5), (9, -0.5), (9, 0.5)], 0.5),          # across the bottom, first corner in
    (rect(0, 7, 1, 8), 1.0),                                    # on the left edge
    (rect(4, 4, 6, 6), 4.0),                                    # these two overlap by 0.5
    (rect(5, 5, 7, 5.5), 0.5),
    ([(2.5, 8.2), (3.5, 7.2), (2.5, 6.2), (1.5, 7.2)], 2.0),    # a diamond between squares
]


def moved(ring, degrees, dx, dy):
    c, s = math.cos(math.radians(degrees)), math.sin(math.radians(degrees))
    return [(dx + c * x - s * y, dy + s * x + c * y) for x, y in ring]


def ring_points(geometry):
    outers, holes = geometry.contours()
    return sorted(sorted(r) for r in outers + holes)


@pytest.mark.parametrize("degrees", [0.0, 7.3, 30.0, 45.0, 121.0])
@pytest.mark.parametrize("shift", [0.0, 1.6e7])
@pytest.mark.parametrize("picks", [range(len(NEAR_EDGE_HOLES)), [1, 2], [0, 3, 4], [5, 6, 7, 8]])
def test_holes_by_slanting_edges_cut_as_by_one_difference(degrees, shift, picks):
    outline = moved(square(0, 0, 10), degrees, shift, -shift)
    holes = [moved(NEAR_EDGE_HOLES[i][0], degrees, shift, -shift) for i in picks]
    one = Geometry([outline]) - Geometry(holes)
    made = [Geometry([outline], holes)]
    # Rings that cross the outline are outlines to from_polygons; where two holes
    # overlap, the 0.5 they share lies in three rings: material by the even-odd rule.
    if not {3, 4} & set(picks) and not {6, 7} <= set(picks):
        made.append(Geometry.from_polygons([outline] + holes))
    for built in made:
        assert built.area == pytest.approx(one.area, rel=1e-12)
        assert built.area == pytest.approx(100.0 - sum(NEAR_EDGE_HOLES[i][1] for i in picks), rel=1e-8)
        assert ring_points(built) == ring_points(one)
    if {6, 7} <= set(picks) and not {3, 4} & set(picks):
        odd = Geometry.from_polygons([outline] + holes)
        assert odd.area == pytest.approx(100.0 - sum(NEAR_EDGE_HOLES[i][1] for i in picks) + 0.5, rel=1e-8)


# ---- Holes that touch the outline or each other at points, on turned drawings

def turn(ring, degrees):
    c, s = math.cos(math.radians(degrees)), math.sin(math.radians(degrees))
    return [(c * x - s * y, s * x + c * y) for x, y in ring]


def shoelace_area(ring):
    return abs(sum(x0 * y1 - x1 * y0 for (x0, y0), (x1, y1) in zip(ring, ring[1:] + ring[:1]))) / 2


TOUCHING_O = square(0, 0, 40)
TOUCHING_A = [(35, 20), (40, 25), (35, 30), (30, 25)]  # a diamond on the right edge
TOUCHING_B = [(35, 30), (40, 35), (35, 40), (30, 35)]  # on A, the right edge and the top


# 1600 less the two diamonds' 50 each, at any angle and by every way of building it.
@pytest.mark.parametrize("degrees", [0, 26, 141, 3.8, 77.7, 200.5, 333.3])
def test_diamond_holes_touching_each_other_and_the_outline_keep_their_area_turned(degrees):
    o, a, b = (turn(r, degrees) for r in (TOUCHING_O, TOUCHING_A, TOUCHING_B))
    ways = [Geometry([o], [a, b]), Geometry([o]) - Geometry([a]) - Geometry([b]),
            Geometry([o]) - Geometry([b]) - Geometry([a]), Geometry([o]) - Geometry([a, b]),
            Geometry.from_polygons([b, o, a])]
    for g in ways:
        assert g.area == pytest.approx(1500.0, rel=1e-12)


# A 10 x 30 plate whose triangular notches have their corners on its sides: 300 less
# two triangles of 50, at every angle (one in eighteen lost a notch or took it for a
# second outline).
def test_notched_plate_keeps_its_notches_at_every_angle():
    plate = [(0, 0), (10, 0), (10, 20), (10, 30), (0, 30), (0, 20)]
    t1, t2 = [(0, 0), (10, 0), (5, 10)], [(0, 20), (10, 20), (5, 30)]
    wrong = []
    for k in range(1200):
        d = 0.3 * k
        rings = [turn(r, d) for r in (plate, t1, t2)]
        for g in (Geometry.from_polygons(rings), Geometry([rings[0]]) - Geometry([rings[1]]) - Geometry([rings[2]])):
            if abs(g.area - 200.0) > 1e-9:
                wrong.append((d, g.area))
    assert wrong == []


# Written to 6 decimals: a notch on the bottom edge and a triangle with its apex on the
# top edge, both inside: the outline's shoelace area less theirs, in either order.
def test_order_of_subtraction_does_not_change_the_area():
    o = [(37.403732, -27.010901), (42.393313, -19.795825), (47.645502, -12.201007), (55.24032, -17.453197),
         (50.513349, -24.288532), (49.98813, -25.048014), (44.735941, -32.642832), (39.483751, -40.23765),
         (31.888933, -34.98546)]
    t1 = [(31.888933, -34.98546), (39.483751, -40.23765), (40.938532, -30.016737)]
    t2 = [(51.442911, -14.827102), (49.98813, -25.048014), (42.393313, -19.795825)]
    want = shoelace_area(o) - shoelace_area(t1) - shoelace_area(t2)
    for g in ((Geometry([o]) - Geometry([t1])) - Geometry([t2]), (Geometry([o]) - Geometry([t2])) - Geometry([t1]),
              Geometry.from_polygons([o, t1, t2]), Geometry([o], [t2, t1])):
        assert g.area == pytest.approx(want, rel=1e-9)


# Past the touching tolerance (1.4e-4 here) the even-odd fill, not the nesting: a
# diamond hole whose bottom corner is e below the outline leaves 1e6 less its part
# inside (80000 + 200 e less the tip) plus the tip outside, e high and 200 e / (200 + e)
# wide on either side.
@pytest.mark.parametrize("e", [1e-9, 1.4e-4, 1.5e-4, 1e-3, 1e-2, 1.0])
def test_from_polygons_is_the_even_odd_fill_past_the_tolerance(e):
    diamond = [(500, -e), (700, 200), (500, 400), (300, 200)]
    g = Geometry.from_polygons([square(0, 0, 1000), diamond])
    tip = e * 200 * e / (200 + e)
    assert g.area == pytest.approx(920000 - 200 * e + 2 * tip, rel=1e-12)


# An outline thinner than the touching tolerance everywhere, near nothing else, is
# drawn so on purpose: it keeps its own (shoelace) area, on its own and beside a
# square far off; turned and far off as well.
def _turned(ring, angle, dx, dy):
    c, s = math.cos(angle), math.sin(angle)
    return [(dx + c * x - s * y, dy + s * x + c * y) for x, y in ring]


@pytest.mark.parametrize("needle", [
    [(2, 0), (1, 6e-8), (0.5, 0)],
    [(0, 0), (1, 0), (1, 1e-8), (0, 1e-8)],
    [(0, 0), (1, 0), (2, 3e-8), (3, 0), (3, 1e-7), (0, 1e-7)],
    _turned([(2, 0), (1, 6e-8), (0.5, 0)], 0.7, 1e4, -3e3),
    _turned([(0, 0), (1, 0), (1, 1e-8), (0, 1e-8)], 2.3, -50.0, 7.0),
])
def test_needle_near_nothing_keeps_its_material(needle):
    # exact on the doubles given: far off, the shoelace in floats cancels
    want = float(abs(sum(Fraction(x0) * Fraction(y1) - Fraction(x1) * Fraction(y0)
                         for (x0, y0), (x1, y1) in zip(needle, needle[1:] + needle[:1]))) / 2)
    x0, y0 = needle[0]
    far = square(x0 + 10, y0 + 10, 1)
    assert Geometry([needle]).area == pytest.approx(want, rel=1e-9)
    for g in (Geometry([needle]) | Geometry([far]), Geometry([far]) | Geometry([needle])):
        assert g.area == pytest.approx(want + 1.0, rel=1e-12)
        assert len(g.contours()[0]) == 2


# An island whose apex is 1e-4 outside its hole, in a 300 mm plate: 90000 - 40000 plus
# the island less twice the tip that lies in the material (covered by three rings).
def test_island_poking_out_of_its_hole_stays_material():
    d = 1e-4
    island = [(150, 50 - d), (250, 250), (50, 250)]
    half = d * 100 / (200 + d)  # the tip's half width where it crosses y = 50
    want = 90000 - 40000 + shoelace_area(island) - 2 * d * half
    g = Geometry.from_polygons([square(0, 0, 300), square(50, 50, 200), island])
    assert g.area == pytest.approx(want, rel=1e-12)


# A 2 x 6 plate of LINEs with a 2 x 2 band of LINEs across it on the plate's sides:
# the band's middle is a hole's worth of nothing, 12 - 4 = 8 in two bodies, however
# the lines are ordered and directed (the stitched loops' grouping changed it).
@pytest.mark.parametrize("plate", [
    [((0, 0), (2, 0)), ((2, 0), (2, 2)), ((2, 2), (2, 6)), ((2, 6), (0, 6)), ((0, 6), (0, 4)), ((0, 4), (0, 0))],
    [((0, 0), (2, 0)), ((2, 0), (2, 2)), ((2, 2), (2, 4)), ((2, 4), (2, 6)), ((2, 6), (0, 6)), ((0, 6), (0, 0))],
])
def test_dxf_lines_meeting_at_t_points_fill_by_the_even_odd_rule(tmp_path, plate):
    band = [((0, 2), (2, 2)), ((2, 2), (2, 4)), ((2, 4), (0, 4)), ((0, 4), (0, 2))]
    rng = __import__("random").Random(5)
    for k in range(40):
        lines = [(a, b) if rng.random() < 0.5 else (b, a) for a, b in plate + band]
        rng.shuffle(lines)
        d = DxfDrawing()
        for a, b in lines:
            d.line(a, b)
        path = tmp_path / f"{k}.dxf"
        path.write_bytes(d.text())
        g = import_dxf(str(path))
        assert (g.area, len(g.contours()[0]), len(g.contours()[1])) == (8.0, 2, 0)


# Parts that meet only at points are two bodies, whatever else the drawing holds: an
# island touching its hole at four corners, with or without an unrelated notch, and
# four corner triangles cut off by a diamond whose corners lie a hair inside.
@pytest.mark.parametrize("degrees", [0.0, 17.0, 30.0])
@pytest.mark.parametrize("notch", [False, True])
def test_parts_meeting_at_points_are_separate_bodies_whatever_else_is_drawn(degrees, notch):
    rings = [square(0, 0, 10), square(2, 2, 6), [(5, 2), (8, 5), (5, 8), (2, 5)]]
    if notch:
        rings.append([(10, 0.5), (9, 1), (10, 1.5)])
    g = Geometry.from_polygons([[(x + 1e5, y - 3e4) for x, y in turn(r, degrees)] for r in rings])
    assert g.area == pytest.approx(100 - 36 + 18 - 0.5 * notch, rel=1e-10)  # coordinates near 1e5
    assert len(Section(g).warping_regions(g.area / 200)) == 2


@pytest.mark.parametrize("e", [0.0, 3e-9, 8e-9])
@pytest.mark.parametrize("extra", [False, True])
def test_corner_triangles_cut_off_by_a_diamond_are_four_bodies(e, extra):
    rings = [square(0, 0, 1000), [(500, e), (1000 - e, 500), (500, 1000 - e), (e, 500)]]
    if extra:
        rings.append([(100, 100), (200, 100), (100, 200)])
    g = Geometry.from_polygons(rings)
    assert len(Section(g).warping_regions(g.area / 300)) == 4
