"""Composite (multi-material) sections: resolution, weighted properties, warping, stresses."""
import math
import threading

import numpy as np
import pytest
from hypothesis import example, given, settings, strategies as st

from boolean_cases import exact_fill
from varnok import (CompositeSection, CompoundGeometry, Geometry, Material, MaterialRegion,
                    VarnokError)

STEEL = Material("steel", 200000.0, 0.3, 355.0, 7.85e-6)
TIMBER = Material("timber", 10000.0, 0.3, 24.0, 5e-7)
CONCRETE = Material("concrete", 30000.0, 0.2, 30.0, 2.5e-6)


def rect(x0, y0, x1, y1):
    return Geometry([[(x0, y0), (x1, y0), (x1, y1), (x0, y1)]], [])


def compound(*pairs):
    return CompoundGeometry([MaterialRegion(g, m) for g, m in pairs])


def rect_torsion_constant(a, b):
    """Saint-Venant torsion constant of an a x b rectangle (a >= b), Timoshenko & Goodier series."""
    s = sum(math.tanh(n * math.pi * a / (2 * b)) / n**5 for n in range(1, 40, 2))
    return a * b**3 / 3 * (1 - 192 / math.pi**5 * b / a * s)


@pytest.fixture(scope="module")
def plate_on_beam():
    """A 100 x 10 steel plate on a 100 x 200 timber beam."""
    return CompositeSection(compound((rect(0, 0, 100, 200), TIMBER), (rect(0, 200, 100, 210), STEEL)))


def test_steel_plate_on_timber_transformed_section(plate_on_beam):
    c = plate_on_beam.composite()
    ea_t, ea_s = 10000.0 * 20000.0, 200000.0 * 1000.0
    cy = (ea_t * 100.0 + ea_s * 205.0) / (ea_t + ea_s)
    # Parallel-axis theorem, region by region (b h^3 / 12 + A d^2).
    eixx = (10000.0 * (100 * 200**3 / 12 + 20000 * (100 - cy) ** 2)
            + 200000.0 * (100 * 10**3 / 12 + 1000 * (205 - cy) ** 2))
    eiyy = 10000.0 * 200 * 100**3 / 12 + 200000.0 * 10 * 100**3 / 12
    assert c.area == pytest.approx(21000.0, rel=1e-12)
    assert c.get_ea() == pytest.approx(ea_t + ea_s, rel=1e-12)
    assert (c.cx, c.cy) == pytest.approx((50.0, cy), rel=1e-12)
    ixx, iyy, ixy = c.get_eic()
    assert (ixx, iyy) == pytest.approx((eixx, eiyy), rel=1e-12)
    assert ixy == pytest.approx(0.0, abs=1e-6 * eixx)
    assert c.get_eip() == pytest.approx((eixx, eiyy), rel=1e-12)
    assert c.phi_deg == 0.0
    assert c.get_ez() == pytest.approx((eixx / (210 - cy), eixx / cy, eiyy / 50, eiyy / 50), rel=1e-12)
    assert c.get_ea(2.0) == pytest.approx(c.get_ea() / 2, rel=1e-15)
    assert TIMBER.elastic_modulus < c.get_e_eff() < STEEL.elastic_modulus
    assert c.get_nu_eff() == pytest.approx(0.3, rel=1e-12)
    assert c.get_g_eff() == pytest.approx(c.get_e_eff() / 2.6, rel=1e-12)
    assert c.mass == pytest.approx(20000 * 5e-7 + 1000 * 7.85e-6, rel=1e-12)
    assert c.perimeter == pytest.approx(620.0, rel=1e-12)


def test_yield_moments_of_a_rectangle():
    # First yield of a b x h rectangle: fy b h^2 / 6 (elastic section modulus).
    b, h, fy = 60.0, 200.0, 355.0
    y = CompositeSection(compound((rect(0, 0, b, h), STEEL))).yield_moments()
    assert y.my_xx == pytest.approx(fy * b * h**2 / 6, rel=1e-12)
    assert y.my_yy == pytest.approx(fy * h * b**2 / 6, rel=1e-12)
    assert (y.my_11, y.my_22) == pytest.approx((y.my_xx, y.my_yy), rel=1e-12)


def test_yield_moments_of_a_square_use_exact_principal_axes():
    # Doubly symmetric: every axis is principal, and the principal moments must be
    # those about x and y, not about an axis picked from rounding noise.
    y = CompositeSection(compound((rect(-50, -50, 50, 50), STEEL))).yield_moments()
    assert y.my_11 == pytest.approx(355.0 * 100**3 / 6, rel=1e-12)
    assert y.my_22 == pytest.approx(y.my_11, rel=1e-12)
    c = CompositeSection(compound((rect(-50, -50, 50, 50), STEEL))).composite()
    assert math.copysign(1.0, c.phi_deg) == 1.0 and c.phi_deg == 0.0


def test_yield_moments_measure_each_region_against_its_own_strength(plate_on_beam):
    c = plate_on_beam.composite()
    ixx = c.get_eic()[0]
    # Bending stress E (y - cy) M / (E I): timber bottom fibre vs steel top fibre.
    timber = 24.0 * ixx / (10000.0 * c.cy)
    steel = 355.0 * ixx / (200000.0 * (210 - c.cy))
    assert plate_on_beam.yield_moments().my_xx == pytest.approx(min(timber, steel), rel=1e-12)


@pytest.mark.parametrize("first, second, kept, material, area", [
    # identical squares: the later one wins whole
    ((0, 0, 10, 10), (0, 0, 10, 10), 1, "steel", 100.0),
    # a small square listed second cuts a hole in the large one
    ((0, 0, 10, 10), (3, 3, 7, 7), 2, None, 100.0),
    # listed first, the small square is cut away entirely
    ((3, 3, 7, 7), (0, 0, 10, 10), 1, "steel", 100.0),
    # touching along an edge: nothing is cut
    ((0, 0, 10, 10), (10, 0, 20, 10), 2, None, 200.0),
    # an overlap of 1e-10 mm^2 is ignored
    ((0, 0, 10, 10), (10 - 1e-11, 0, 20, 10), 2, None, 200.0 + 1e-10),
])
def test_region_resolution(first, second, kept, material, area):
    g = compound((rect(*first), TIMBER), (rect(*second), STEEL))
    s = CompositeSection(g)
    assert g.n_regions == 2
    assert s.n_regions == kept
    assert s.composite().area == pytest.approx(area, rel=1e-9)
    if material:
        assert s.composite().get_ea() == pytest.approx(area * 200000.0, rel=1e-9)


def turned_rounded(points, angle, scale, decimals):
    c, s = math.cos(angle), math.sin(angle)
    return [(round(scale * (c * x - s * y), decimals), round(scale * (s * x + c * y), decimals)) for x, y in points]


def shoelace(ring):
    x0, y0 = ring[0]
    return 0.5 * abs(sum((x - x0) * (v - y0) - (u - x0) * (y - y0) for (x, y), (u, v) in zip(ring, ring[1:] + ring[:1])))


# A plate inside a later one, sharing its right edge, with a corner on that edge: turned
# and rounded, its corners fall a rounding off the edge, and the cut leaves a hair
# along it that joining at the touching tolerance folds flat. The plate is gone and the
# later one is the section.
@pytest.mark.parametrize("angle, scale, decimals", [
    (5.057982542713582, 0.25, 7), (4.098956016787445, 32.0, 4), (2.7328560695347384, 1.0, 8),
    (3.4909133585623207, 128.0, 4), (0.09133414320295467, 2.0, 8)])
def test_a_region_covered_but_for_rounding_is_cut_away(angle, scale, decimals):
    inner = turned_rounded([(3, 1), (9, 1), (9, 5), (9, 6), (3, 6)], angle, scale, decimals)
    outer = turned_rounded([(1, 0), (9, 0), (9, 9), (1, 9)], angle, scale, decimals)
    s = CompositeSection(compound((Geometry([inner]), TIMBER), (Geometry([outer]), STEEL)))
    assert s.n_regions == 1
    c = s.composite()
    area = shoelace(outer)
    # Joining moves the outline by at most a few touching tolerances (1e-7 of the
    # diagonal): the area within that times the perimeter.
    rel = 3 * 1e-7 * math.hypot(8, 9) * 34 / 72
    assert c.area == pytest.approx(area, rel=rel)
    assert c.get_ea() == pytest.approx(area * STEEL.elastic_modulus, rel=rel)
    assert c.mass == pytest.approx(area * STEEL.density, rel=rel)


@pytest.mark.parametrize("coat", [0.05, 0.002])
def test_a_thin_coat_keeps_its_own_area(coat):
    # Snapping works at 1e-7 of the section's extent (1e-5 mm here): a coat far thinner
    # than the plate but well above that keeps each region's exact area.
    paint = Material("paint", 1000.0, 0.3, 1.0, 1e-6)
    c = CompositeSection(compound((rect(0, 0, 100, 10), STEEL), (rect(0, 10, 100, 10 + coat), paint))).composite()
    assert c.area == pytest.approx(1000 + 100 * coat, rel=1e-12)
    assert c.get_ea() == pytest.approx(1000 * 200000.0 + 100 * coat * 1000.0, rel=1e-12)
    assert c.mass == pytest.approx(1000 * 7.85e-6 + 100 * coat * 1e-6, rel=1e-12)


def test_nested_regions_count_the_overlap_once_only_when_resolved():
    g = compound((rect(0, 0, 10, 10), TIMBER), (rect(3, 3, 7, 7), STEEL))
    assert g.area == pytest.approx(116.0)
    assert g.ea == pytest.approx(100 * 10000.0 + 16 * 200000.0)
    assert g.mass == pytest.approx(100 * 5e-7 + 16 * 7.85e-6)
    assert g.perimeter == pytest.approx(40.0)
    c = CompositeSection(g).composite()
    assert c.area == pytest.approx(100.0)
    assert c.get_ea() == pytest.approx(84 * 10000.0 + 16 * 200000.0)
    assert c.perimeter == pytest.approx(40.0)  # the interface is not a boundary


def ngon(n, r):
    return [(r * math.cos(2 * math.pi * k / n), r * math.sin(2 * math.pi * k / n)) for k in range(n)]


# The perimeter is the length of the union's exterior rings: an interface drawn by both
# regions drops out, a hole of the union does not count, an island in it does. A
# 4096-gon of radius 10 has perimeter 2 n r sin(pi / n).
@pytest.mark.parametrize("regions, perimeter", [
    ([Geometry([ngon(4096, 10)], [ngon(4096, 5)]), Geometry([ngon(4096, 5)])], 20 * 4096 * math.sin(math.pi / 4096)),
    ([Geometry([ngon(4096, 10)], [ngon(4096, 5)]), Geometry([ngon(4096, 3)])], 26 * 4096 * math.sin(math.pi / 4096)),
    ([rect(0, 0, 10, 2), rect(0, 8, 10, 10), rect(0, 2, 2, 8), rect(8, 2, 10, 8)], 40.0),
    ([rect(0, 0, 10, 10), rect(0, 0, 10, 10)], 40.0),
])
def test_perimeter_of_the_union(regions, perimeter):
    g = compound(*[(r, m) for r, m in zip(regions, [STEEL, CONCRETE] * 2)])
    assert g.perimeter == pytest.approx(perimeter, rel=1e-12)
    assert CompositeSection(g).composite().perimeter == pytest.approx(perimeter, rel=1e-12)


# An island whose corners lie on the sides of a diamond hole in another region meets
# that region only at points: it is a body of its own, and its sides are exterior.
# Turned by any angle the corners are rounded onto the grid a step or so off the
# hole's sides; the perimeter must not fold the island into the plate.
@given(angle=st.floats(0.0, 360.0), far=st.sampled_from([0.0, 1e5, 1e7]), scale=st.sampled_from([1.0, 7.3, 0.37]))
@example(angle=236.4489287, far=0.0, scale=1.0)
@example(angle=17.18873385, far=1e7, scale=1.0)
@settings(max_examples=40, deadline=None)
def test_perimeter_counts_an_island_meeting_a_hole_at_points(angle, far, scale):
    c, s = scale * math.cos(math.radians(angle)), scale * math.sin(math.radians(angle))

    def turned(*rings):
        return [[(far + c * x - s * y, far + s * x + c * y) for x, y in r] for r in rings]
    plate = Geometry(turned([(0, 0), (12, 0), (12, 20), (0, 20)]), turned([(6, 12), (8, 14), (6, 16), (4, 14)]))
    island = Geometry(turned([(5, 13), (7, 13), (7, 15), (5, 15)]))
    want = (2 * (12 + 20) + 4 * 2) * scale
    for regions in ([plate, island], [island, plate]):
        g = compound(*[(r, m) for r, m in zip(regions, [STEEL, CONCRETE])])
        assert g.perimeter == pytest.approx(want, rel=1e-9)
        assert CompositeSection(g).composite().perimeter == pytest.approx(want, rel=1e-9)


# An outline with a triangle on its corner, and in a second region a sliver from that
# corner into the outline and a triangle near the sliver's end: the union is three
# bodies with two holes. The union's walks pass the corner three times.
CORNER_FAN = [[(1123, 859), (-83, 2273), (-172, 1189), (-1738, 376), (-831, -1237), (-1262, -1142), (-700, -902),
               (1206, -1580), (1259, -671), (1066, -819)], [(-981, -1022), (-937, -970), (-1049, -1018)],
              [(-83, 2273), (17, 2156), (34, 2372)], [(-83, 2273), (-1004, -1007), (-944, -973)]]


@pytest.mark.parametrize("c, s, dx, dy", [(1, 0, 0, 0), (1, 0, 10**7, 10**7), (3, 4, 120000, -34000), (-12, 5, 0, 0)])
def test_perimeter_of_regions_meeting_at_a_corner(c, s, dx, dy):
    region = [0, 1, 0, 1]
    *_, exterior = exact_fill(CORNER_FAN, region, lambda p: p[0] or p[1], exterior=True)
    drawn = [[(dx + c * x - s * y, dy + s * x + c * y) for x, y in r] for r in CORNER_FAN]
    g = compound(*[(Geometry.from_polygons([r for r, k in zip(drawn, region) if k == n]), m)
                   for n, m in ((0, STEEL), (1, CONCRETE))])
    assert g.perimeter == pytest.approx(exterior * math.hypot(c, s), rel=1e-12)


def test_every_region_cut_away_or_none_given():
    with pytest.raises(VarnokError, match=r"^non-positive material area: no material regions$"):
        CompoundGeometry([])
    with pytest.raises(TypeError) as info:
        CompoundGeometry("ab")
    assert info.value.__notes__ == ["while processing 'regions'"]
    with pytest.raises(TypeError) as info:
        CompoundGeometry([rect(0, 0, 1, 1)])
    assert info.value.__notes__ == ["while processing 'regions'"]
    with pytest.raises(TypeError):
        MaterialRegion(STEEL, rect(0, 0, 1, 1))


# ---- finite-element analysis


@pytest.fixture(scope="module")
def solved_plate(plate_on_beam):
    return plate_on_beam.analyze([20.0, 5.0])


def test_one_region_matches_the_rectangle_torsion_constant():
    # E·J / E = J of a 2:1 rectangle (series solution); nu alone: gj = ej / (2 (1 + nu)).
    s = CompositeSection(compound((rect(0, 0, 100, 50), CONCRETE)))
    w = s.warping([10.0])
    j = w.ej / CONCRETE.elastic_modulus
    assert j == pytest.approx(rect_torsion_constant(100, 50), rel=2e-4)
    assert w.gj == pytest.approx(w.ej / (2 * 1.2), rel=1e-12)
    assert (w.x_se, w.y_se) == pytest.approx((0.0, 0.0), abs=1e-4)  # about the centroid


@pytest.mark.parametrize("outline", [
    rect(0, 0, 100, 50),
    Geometry([[(0, 0), (100, 0), (100, 100), (0, 100)]], [[(20, 20), (20, 80), (80, 80), (80, 20)]]),
], ids=["rectangle", "hollow square"])
def test_one_region_composite_is_the_one_material_section(outline):
    # E·J / E = J, and likewise for the warping constant, shear areas and shear centre.
    from varnok import Section
    one = Section(outline, CONCRETE).analyze(10.0)
    comp = CompositeSection(compound((outline, CONCRETE))).analyze([10.0])
    np.testing.assert_array_equal(comp.mesh_nodes(), one.mesh_nodes())
    w, cw, e = one.warping(), comp.warping(), CONCRETE.elastic_modulus
    assert (cw.ej / e, cw.egamma / e, cw.e_a_sx / e, cw.e_a_sy / e) == pytest.approx(
        (w.j, w.cw, w.a_sx, w.a_sy), rel=1e-9)
    assert (cw.x_se, cw.y_se, cw.x_st, cw.y_st) == pytest.approx((w.x_se, w.y_se, w.x_st, w.y_st), abs=1e-9)


def notched(side, x0):
    """A side x side square with a rectangular notch in its top edge, lower corner at (x0, x0)."""
    pts = [(0, 0), (1, 0), (1, 1), (0.6, 1), (0.6, 0.6), (0.4, 0.6), (0.4, 1), (0, 1)]
    return Geometry([[(x0 + side * x, x0 + side * y) for x, y in pts]], [])


# Far from the origin the centroidal moments must not be taken as the small difference
# of the moments about it: that puts GJ / G of the notched 1 mm square 1.3e-3 above the
# one-material J at 1e6 mm, that of a 0.01 mm square 3.5e-3 off at 1e4 mm, and refuses
# the square as degenerate at 1e6 mm. The square's J is the Saint-Venant series value 0.140577 a^4.
@pytest.mark.parametrize("side", [1.0, 0.01, 0.001])
@pytest.mark.parametrize("offset", [1e4, 1e6])
def test_a_section_far_from_the_origin_keeps_its_digits(side, offset):
    from varnok import Section
    square = rect(offset, offset, offset + side, offset + side)
    side = (offset + side) - offset  # as the coordinates hold it
    s = CompositeSection(compound((square, STEEL)))
    e = STEEL.elastic_modulus
    assert s.composite().get_eic() == pytest.approx((e * side**4 / 12, e * side**4 / 12, 0.0),
                                                    rel=1e-9, abs=1e-9 * e * side**4)
    gj = s.warping([side**2 / 400]).gj / STEEL.shear_modulus
    assert gj == pytest.approx(rect_torsion_constant(side, side), rel=1e-4)
    outline = notched(side, offset)
    size = outline.area / 400
    j = Section(outline, STEEL).analyze(size).warping().j
    assert CompositeSection(compound((outline, STEEL))).warping([size]).gj / STEEL.shear_modulus == pytest.approx(
        j, rel=1e-9)


def turned(points, degrees):
    c, s = math.cos(math.radians(degrees)), math.sin(math.radians(degrees))
    return Geometry([[(c * x - s * y, s * x + c * y) for x, y in points]], [])


@pytest.mark.parametrize("degrees", [0.0, 300.0])
def test_a_fine_region_beside_a_coarse_one_meshes_at_any_turn(degrees):
    # A fine timber rectangle under a coarse steel plate: the rigidities do not
    # depend on how the section is turned, but for the plate's few elements.
    beam = [(0, 0), (100, 0), (100, 35), (0, 35)]
    plate = [(20, 35), (90, 35), (90, 51), (20, 51)]
    s = CompositeSection(compound((turned(beam, degrees), TIMBER), (turned(plate, degrees), STEEL)))
    w = s.warping([0.2, 2000.0])
    ref = CompositeSection(compound((turned(beam, 0.0), TIMBER), (turned(plate, 0.0), STEEL))).warping([0.2, 2000.0])
    assert w.ej == pytest.approx(ref.ej, rel=1e-3)
    assert w.gj == pytest.approx(ref.gj, rel=1e-3)


def test_a_split_rectangle_of_one_material_is_the_whole_rectangle():
    # The interface x = 60 must not weaken the section: conforming nodes, one field.
    whole = CompositeSection(compound((rect(0, 0, 100, 50), STEEL))).warping([10.0])
    split = CompositeSection(compound((rect(0, 0, 60, 50), STEEL), (rect(60, 0, 100, 50), STEEL)))
    parts = split.warping([10.0, 10.0])
    assert parts.ej == pytest.approx(whole.ej, rel=2e-4)
    assert parts.e_a_sx == pytest.approx(whole.e_a_sx, rel=2e-3)
    assert parts.e_a_sy == pytest.approx(whole.e_a_sy, rel=2e-3)


def test_torsional_rigidity_with_equal_and_different_poissons_ratios():
    steel_02 = Material("steel nu 0.2", 200000.0, 0.2, 355.0, 7.85e-6)
    equal = CompositeSection(compound((rect(0, 0, 100, 50), TIMBER), (rect(0, 50, 100, 60), STEEL)))
    c = equal.composite()
    w = equal.warping([20.0, 5.0])
    assert w.gj == pytest.approx(c.ga * w.ej / c.get_ea(), rel=1e-12)
    # With nu 0.2 in the steel the G-weighted solve takes over; the steel's G rises
    # by 1.3 / 1.2, so (GJ)_eff lies above the equal-ratio value but below that factor.
    differ = CompositeSection(compound((rect(0, 0, 100, 50), TIMBER), (rect(0, 50, 100, 60), steel_02)))
    w2 = differ.warping([20.0, 5.0])
    assert w.gj < w2.gj < w.gj * 1.3 / 1.2


def test_rigidity_of_materials_sharing_a_shear_modulus():
    # E = 200000, nu = 0.3 and E = 182000, nu = 0.183 share G = 76923.08 (to 1e-12):
    # the G-weighted torsion problem is one material, (GJ)_eff = G J (series solution).
    a = Material("a", 200000.0, 0.3, 1.0, 1.0)
    b = Material("b", 2.0 * a.shear_modulus * 1.183, 0.183, 1.0, 1.0)
    assert b.shear_modulus == pytest.approx(a.shear_modulus, rel=1e-12)
    s = CompositeSection(compound((rect(0, 0, 50, 50), a), (rect(50, 0, 100, 50), b)))
    w = s.warping([10.0, 10.0])
    assert w.gj == pytest.approx(a.shear_modulus * rect_torsion_constant(100, 50), rel=2e-4)


def test_region_mesh_sizes_must_match_the_resolved_regions(plate_on_beam):
    with pytest.raises(VarnokError, match=r"^region_mesh_sizes: 3 sizes given for 2 material regions$"):
        plate_on_beam.analyze([10.0, 10.0, 10.0])
    # A region cut away takes no size.
    s = CompositeSection(compound((rect(3, 3, 7, 7), TIMBER), (rect(0, 0, 10, 10), STEEL)))
    with pytest.raises(VarnokError, match="2 sizes given for 1 material regions"):
        s.warping([1.0, 1.0])
    assert s.warping([1.0]).ej > 0
    with pytest.raises(VarnokError, match=r"^unsupported operation: region_mesh_sizes\[1\] must be positive, got -1$"):
        plate_on_beam.analyze([10.0, -1.0])
    with pytest.raises(VarnokError, match="region_mesh_sizes would need more memory than this machine has"):
        plate_on_beam.analyze([10.0, 1e-6])
    with pytest.raises(VarnokError, match="region_mesh_sizes ask for more than 4294967295 vertices"):
        plate_on_beam.analyze([10.0, 1e-300])
    with pytest.raises(TypeError) as info:
        plate_on_beam.analyze("12")
    assert info.value.__notes__ == ["while processing 'region_mesh_sizes'"]


def test_disjoint_regions_cannot_be_solved():
    s = CompositeSection(compound((rect(0, 0, 10, 10), TIMBER), (rect(20, 0, 30, 10), STEEL)))
    with pytest.raises(VarnokError, match="disjoint multi-region section"):
        s.analyze([5.0, 5.0])


def test_axial_stress_is_proportional_to_each_modulus(solved_plate):
    c = solved_plate.composite()
    result = solved_plate.stress(n=1e5)
    nodes = solved_plate.mesh_nodes()
    assert [r.material for r in result.regions] == ["timber", "steel"]
    for r, e, (y0, y1) in zip(result.regions, (10000.0, 200000.0), ((0, 200), (200, 210))):
        sig = r.stress["sig_zz"]
        assert sig.shape == (nodes.shape[0],)
        inside = (nodes[:, 1] >= y0 - 1e-9) & (nodes[:, 1] <= y1 + 1e-9)
        np.testing.assert_allclose(sig[inside], 1e5 * e / c.get_ea(), rtol=1e-9)
        assert np.all(sig[~inside] == 0.0)


def test_interface_nodes_carry_each_material_own_stress(solved_plate):
    # Pure bending: at y = 200 the stresses differ in the ratio of the moduli.
    timber, steel = solved_plate.stress(mxx=1e8).regions
    nodes = solved_plate.mesh_nodes()
    at = np.abs(nodes[:, 1] - 200.0) < 1e-9
    assert at.sum() >= 3
    c = solved_plate.composite()
    expected = 1e8 * (200.0 - c.cy) / c.get_eic()[0]
    np.testing.assert_allclose(timber.stress["sig_zz"][at], 10000.0 * expected, rtol=1e-9)
    np.testing.assert_allclose(steel.stress["sig_zz"][at], 200000.0 * expected, rtol=1e-9)


def test_zero_load_and_shared_region_objects(solved_plate):
    result = solved_plate.stress()
    assert solved_plate.n_regions == 2
    first, second = result.regions, result.regions
    assert first == second and first is not second
    assert all(a is b for a, b in zip(first, second))
    assert first[0].stress is first[0].stress
    for r in first:
        for key in ("sig_zz", "sig_vm", "sig_zxy_v", "m_zz"):
            assert not np.any(r.stress[key])


def test_point_stresses_are_tagged_with_their_material(solved_plate):
    c = solved_plate.composite()
    ixx = c.get_eic()[0]
    pts = solved_plate.stress_at([(50.0, 100.0), (50.0, 205.0)], mxx=1e8)
    assert [(p.region, p.material) for p in pts] == [(0, "timber"), (1, "steel")]
    assert (pts[1].x, pts[1].y) == (50.0, 205.0)
    assert pts[0].sig_zz == pytest.approx(10000.0 * 1e8 * (100.0 - c.cy) / ixx, rel=1e-9)
    assert pts[1].sig_zz == pytest.approx(200000.0 * 1e8 * (205.0 - c.cy) / ixx, rel=1e-9)
    assert pts[1].sig_vm == pytest.approx(abs(pts[1].sig_zz), rel=1e-12)
    assert solved_plate.stress_at([]) == []
    with pytest.raises(VarnokError, match=r"^point outside section domain: point \(1000, 0\) "
                                          r"is outside the section mesh$"):
        solved_plate.stress_at([(1000.0, 0.0)])
    with pytest.raises(TypeError) as info:
        solved_plate.stress_at([[50.0, 100.0]])
    assert info.value.__notes__ == ["while processing 'points'"]


def test_stress_calls_run_in_parallel_threads(solved_plate):
    out = [None] * 4

    def work(i):
        out[i] = solved_plate.stress(n=float(i + 1)).regions[1].stress["sig_zz"].max()

    threads = [threading.Thread(target=work, args=(i,)) for i in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    ea = solved_plate.composite().get_ea()
    assert out == pytest.approx([(i + 1) * 200000.0 / ea for i in range(4)], rel=1e-9)


def test_text_signatures():
    assert CompositeSection.analyze.__text_signature__ == "($self, region_mesh_sizes)"
    assert MaterialRegion.__text_signature__ == "(geometry, material)"
    assert CompoundGeometry.__text_signature__ == "(regions)"


def test_elastic_shear_centre_of_a_symmetric_composite_beam_with_different_poissons_ratios():
    # A slab (nu 0.2) on a welded I (nu 0.3), symmetric about x = 0: the shear centre
    # lies on that axis at any mesh.
    i_beam = Geometry([[(-300, 0), (300, 0), (300, 40), (10, 40), (10, 1460), (300, 1460), (300, 1500),
                        (-300, 1500), (-300, 1460), (-10, 1460), (-10, 40), (-300, 40)]], [])
    beam = CompositeSection(compound((i_beam, STEEL), (rect(-1250, 1500, 1250, 1750), CONCRETE)))
    graded, even = beam.warping([400.0, 60.0]), beam.warping([150.0, 150.0])
    for w in (graded, even):
        assert abs(w.x_se) < 0.05 and abs(w.x_st) < 0.05
    assert graded.y_se == pytest.approx(even.y_se, rel=1e-3)


@pytest.fixture(scope="module")
def two_ratios():
    """Two 100 x 100 plates side by side, Poisson's ratios 0 and 0.45: (a, b, solved)."""
    a = Material("a", 200000.0, 0.0, 1.0, 0.0)
    b = Material("b", 70000.0, 0.45, 1.0, 0.0)
    return a, b, CompositeSection(compound((rect(0, 0, 100, 100), a), (rect(100, 0, 200, 100), b))).analyze(
        [20.0, 20.0])


@pytest.mark.parametrize("y", [5.0, 30.0, 90.0])
def test_shear_stress_jump_across_an_interface_of_two_poissons_ratios(y, two_ratios):
    # The shear function is continuous, so its derivative along a vertical interface is
    # the same on both sides: tau_zy / E differs across it only by each side's own
    # Poisson term, V (nu_a - nu_b) / 2 (EIyy r + EIxy q) / (2 (1 + nu_eff) (EIxx EIyy - EIxy^2))
    # with r = x^2 - y^2, q = 2 x y about the weighted centroid.
    a, b, solved = two_ratios
    v = 1.0e5
    c = solved.composite()
    left, right = solved.stress_at([(100 - 1e-5, y), (100 + 1e-5, y)], vy=v)
    assert (left.region, right.region) == (0, 1)
    eixx, eiyy, eixy = c.get_eic()
    x, yc = 100 - c.cx, y - c.cy
    r, q = x * x - yc * yc, 2 * x * yc
    jump = v * (a.poissons_ratio - b.poissons_ratio) / 2 * (eiyy * r + eixy * q) / (
        2 * (1 + c.get_nu_eff()) * (eixx * eiyy - eixy**2))
    assert left.sig_zy / a.elastic_modulus - right.sig_zy / b.elastic_modulus == pytest.approx(jump, rel=1e-4)


def test_nodal_shear_stresses_take_each_regions_own_poissons_ratio(two_ratios):
    # Away from the interface the per-region nodal averages follow the point values
    # within the averaging error (0.7 % here); with the effective ratio in place of each
    # region's own, they are 9 % and 73 % off.
    a, b, solved = two_ratios
    nodes = solved.mesh_nodes()
    for r, region in enumerate(solved.stress(vy=1.0e5).regions):
        zy = region.stress["sig_zy"]
        inside = [i for i in np.nonzero(zy)[0] if abs(nodes[i][0] - 100) > 1.0]
        at = solved.stress_at([tuple(map(float, nodes[i])) for i in inside], vy=1.0e5)
        assert {p.region for p in at} == {r}
        off = max(abs(zy[i] - p.sig_zy) for i, p in zip(inside, at))
        assert off < 0.015 * np.abs(zy).max()


def circle(r, n=192):
    angles = [2 * math.pi * k / n for k in range(n)]
    return Geometry([[(r * math.cos(q), r * math.sin(q)) for q in angles]], [])


@pytest.mark.parametrize("ring_nu", [0.3, 0.33], ids=["equal nu", "different nu"])
def test_torsion_of_a_steel_core_in_an_aluminium_tube(ring_nu):
    # Concentric circles: sections stay plane, so E·J = sum E_i J_i, (GJ)_eff = sum G_i J_i
    # with J = pi r^4 / 2, and the shear stress is G_i theta' r = G_i T r / (GJ)_eff in
    # material i: both turn alike, each shears at its own modulus.
    a, b, t = 30.0, 50.0, 1.0e6
    alu = Material("alu", 70000.0, ring_nu, 200.0, 2.7e-6)
    solved = CompositeSection(compound((circle(b), alu), (circle(a), STEEL))).analyze([10.0, 10.0])
    j_core, j_ring = math.pi * a**4 / 2, math.pi * (b**4 - a**4) / 2
    ej = STEEL.elastic_modulus * j_core + alu.elastic_modulus * j_ring
    gj = STEEL.shear_modulus * j_core + alu.shear_modulus * j_ring
    w = solved.warping()
    assert w.ej == pytest.approx(ej, rel=1e-3)
    assert w.gj == pytest.approx(gj, rel=1e-3)
    for r, angle, m in [(10.0, 0.3, STEEL), (25.0, 2.0, STEEL), (35.0, -1.0, alu), (45.0, 2.5, alu)]:
        x, y, g, material = r * math.cos(angle), r * math.sin(angle), m.shear_modulus, m.name
        (p,) = solved.stress_at([(x, y)], mzz=t)
        assert p.material == material
        assert (p.sig_zx, p.sig_zy) == pytest.approx((-g * t * y / gj, g * t * x / gj), rel=1e-3)
        assert p.sig_zz == 0.0


def test_shear_of_a_circle_split_into_two_regions():
    # One material in two half discs gives the one-material solution (Timoshenko &
    # Goodier, circular bar under V along y), at points and at the nodes of each region:
    # tau_zy = (3 + 2 nu) / (8 (1 + nu)) V / I (R^2 - y^2 - (1 - 2 nu) / (3 + 2 nu) x^2).
    r, v, nu, n = 50.0, 1.0e5, 0.3, 128
    half = [[(r * math.cos(math.pi * (k / n + s)), r * math.sin(math.pi * (k / n + s))) for k in range(n + 1)]
            for s in (0, 1)]
    steel_b = Material("steel b", 200000.0, nu, 355.0, 7.85e-6)
    halves = compound((Geometry([half[0]], []), STEEL), (Geometry([half[1]], []), steel_b))
    solved = CompositeSection(halves).analyze([8.0, 8.0])
    i = math.pi * r**4 / 4

    def tau_zy(x, y):
        return (3 + 2 * nu) / (8 * (1 + nu)) * v / i * (r**2 - y**2 - (1 - 2 * nu) / (3 + 2 * nu) * x**2)

    points = [(20.0, 10.0), (-30.0, 25.0), (10.0, -40.0), (-5.0, -20.0)]
    for (x, y), p in zip(points, solved.stress_at(points, vy=v)):
        assert p.region == (0 if y > 0 else 1)
        assert p.sig_zy == pytest.approx(tau_zy(x, y), rel=2e-3)
        tau_zx = -(1 + 2 * nu) / (4 * (1 + nu)) * v / i * x * y
        assert p.sig_zx == pytest.approx(tau_zx, abs=1e-3 * v / (math.pi * r**2))
    nodes = solved.mesh_nodes()
    for region in solved.stress(vy=v).regions:
        zy = region.stress["sig_zy"]
        used = zy != 0.0
        x, y = nodes[used].T
        np.testing.assert_allclose(zy[used], tau_zy(x, y), rtol=0, atol=3e-3 * tau_zy(0.0, 0.0))


@pytest.mark.parametrize("plate", [Material("alu", 70000.0, 0.2, 200.0, 0.0), Material("soft", 10000.0, 0.45, 20.0, 0.0),
                                   Material("stiff", 200000.0, 0.0, 355.0, 0.0)], ids=lambda m: m.name)
def test_shear_stresses_of_regions_of_different_poissons_ratios_carry_the_shear_force(plate):
    # An angle of a steel flange and a web of another ratio. The shear stresses of
    # vx or vy, summed over the section (midpoints of 0.5 mm cells), give back the
    # force and no moment about the elastic shear centre: equilibrium, whatever the
    # ratios. With each region's own ratio in the shear loads the force came back
    # 5 % short and turned off its axis.
    solved = CompositeSection(compound((rect(0, 0, 100, 10), STEEL), (rect(0, 10, 10, 80), plate))).analyze([4.0, 4.0])
    c, w = solved.composite(), solved.warping()
    h = 0.5
    cells = [(x0 + h * (i + 0.5), y0 + h * (j + 0.5))
             for x0, y0, x1, y1 in [(0, 0, 100, 10), (0, 10, 10, 80)]
             for i in range(round((x1 - x0) / h)) for j in range(round((y1 - y0) / h))]
    x, y = np.array(cells).T
    for vx, vy in [(1000.0, 0.0), (0.0, 1000.0)]:
        at = solved.stress_at(cells, vx=vx, vy=vy)
        zx, zy = np.array([p.sig_zx for p in at]) * h * h, np.array([p.sig_zy for p in at]) * h * h
        assert (zx.sum(), zy.sum()) == pytest.approx((vx, vy), abs=1e-3 * 1000.0)
        moment = ((x - c.cx - w.x_se) * zy - (y - c.cy - w.y_se) * zx).sum()
        assert abs(moment) < 1e-4 * 1000.0 * 100.0


@pytest.mark.parametrize("y", [5.0, 30.0, 90.0])
def test_torsion_strain_is_continuous_across_an_interface_of_two_poissons_ratios(y, two_ratios):
    # One twist rate for the whole section and a continuous warping: along a vertical
    # interface the shear strain tau_zy / G is the same on both sides (the warping's
    # derivative along the shared edge is one function of its nodes), and the stresses
    # give back the torque, mzz = gj theta'. Stresses scaled by E instead of G would make
    # the strain jump by (1 + nu_b) / (1 + nu_a) = 1.45.
    a, b, solved = two_ratios
    t = 1.0e6
    left, right = solved.stress_at([(100 - 1e-5, y), (100 + 1e-5, y)], mzz=t)
    assert (left.region, right.region) == (0, 1)
    assert left.sig_zy / a.shear_modulus == pytest.approx(right.sig_zy / b.shear_modulus, rel=1e-6)
    cells = [(i + 0.5, j + 0.5) for i in range(200) for j in range(100)]
    x, y = np.array(cells).T
    at = solved.stress_at(cells, mzz=t)
    torque = (x * np.array([p.sig_zy for p in at]) - y * np.array([p.sig_zx for p in at])).sum()
    assert torque == pytest.approx(t, rel=5e-4)


def test_warping_constant_follows_the_warping_of_the_shear_moduli():
    # Three bands of a 120 x 40 rectangle whose materials share G but not E (nor nu):
    # a twist warps the section as if it were of one material, w_0, so the warping
    # constant is E_mid I_mid + E_out I_out with I = the integral of w_0^2 over the
    # bands; swapping the materials and adding gives (E_1 + E_2) (I_mid + I_out), the
    # one-material value. From the warping of the E-weighted solve it was 4 % off.
    stiff = Material("stiff", 200000.0, 0.3, 1.0, 0.0)
    soft = Material("soft", 100000.0, 0.65 - 1.0, 1.0, 0.0)
    assert soft.shear_modulus == pytest.approx(stiff.shear_modulus, rel=1e-14)

    def warping(mid, out):
        bands = compound((rect(0, 0, 30, 40), out), (rect(30, 0, 90, 40), mid), (rect(90, 0, 120, 40), out))
        return CompositeSection(bands).warping([10.0, 10.0, 10.0])

    one = warping(stiff, stiff).egamma / stiff.elastic_modulus
    swapped = warping(stiff, soft).egamma + warping(soft, stiff).egamma
    assert swapped == pytest.approx((stiff.elastic_modulus + soft.elastic_modulus) * one, rel=1e-9)
