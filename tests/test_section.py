"""Section: mesh-free geometric and plastic properties, modulus-weighted rigidities."""
import math

import pytest

import varnok
from varnok import Geometry, Material, Section

STEEL = Material("steel", 200000.0, 0.3, 355.0, 7.85e-6)


def rect(x0, y0, x1, y1):
    return [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]


def i_outline(d, b, tf, tw):
    w = (b - tw) / 2
    return [(0, 0), (b, 0), (b, tf), (b - w, tf), (b - w, d - tf), (b, d - tf), (b, d), (0, d),
            (0, d - tf), (w, d - tf), (w, tf), (0, tf)]


def check(results, expected, rel=1e-9):
    for name, value in expected.items():
        assert getattr(results, name) == pytest.approx(value, rel=rel, abs=1e-9), name


def test_rectangle_textbook_values():
    # b x h rectangle: I = b h^3 / 12, Z = b h^2 / 6, S = b h^2 / 4, shape factor 1.5.
    b, h = 100.0, 200.0
    s = Section(Geometry([rect(0, 0, b, h)]))
    g = s.geometric()
    check(g, dict(area=b * h, cx=b / 2, cy=h / 2, ixx_c=b * h**3 / 12, iyy_c=h * b**3 / 12, ixy_c=0,
                  i11=b * h**3 / 12, i22=h * b**3 / 12, phi_deg=0, zxx_plus=b * h**2 / 6,
                  zxx_minus=b * h**2 / 6, zyy_plus=h * b**2 / 6, zyy_minus=h * b**2 / 6,
                  rx=h / math.sqrt(12), ry=b / math.sqrt(12), perimeter=2 * (b + h)))
    check(s.plastic(), dict(y_pna=h / 2, x_pna=b / 2, sxx=b * h**2 / 4, syy=h * b**2 / 4,
                            sf_xx=1.5, sf_yy=1.5))


def test_square_has_exactly_zero_angle():
    g = Section(Geometry([rect(0, 0, 10, 10)])).geometric()
    assert g.phi_deg == 0.0
    assert g.i11 == g.i22


def test_i_section_by_parts():
    # Doubly symmetric I by flanges and web (any steel handbook): A = 2 b tf + hw tw,
    # Ixx = (b d^3 - (b - tw) hw^3) / 12, Sxx = b tf (d - tf) + tw hw^2 / 4.
    d, b, tf, tw = 300.0, 150.0, 10.0, 8.0
    hw = d - 2 * tf
    s = Section(Geometry([i_outline(d, b, tf, tw)]))
    ixx = (b * d**3 - (b - tw) * hw**3) / 12
    iyy = 2 * tf * b**3 / 12 + hw * tw**3 / 12
    check(s.geometric(), dict(area=2 * b * tf + hw * tw, cx=b / 2, cy=d / 2, ixx_c=ixx, iyy_c=iyy,
                              ixy_c=0, zxx_plus=ixx / (d / 2), zyy_minus=iyy / (b / 2)))
    sxx = b * tf * (d - tf) + tw * hw**2 / 4
    syy = 2 * tf * b**2 / 4 + hw * tw**2 / 4
    check(s.plastic(), dict(y_pna=d / 2, x_pna=b / 2, sxx=sxx, syy=syy, sf_xx=sxx / (ixx / (d / 2)),
                            sf_yy=syy / (iyy / (b / 2))))


def test_right_triangle_product_moment():
    # Legs b along x and h along y: Ixx = b h^3/36, Iyy = h b^3/36, Ixy = -b^2 h^2/72.
    b, h = 6.0, 3.0
    s = Section(Geometry([[(0, 0), (b, 0), (0, h)]]))
    g = s.geometric()
    ixx, iyy, ixy = b * h**3 / 36, h * b**3 / 36, -b**2 * h**2 / 72
    mean, radius = (ixx + iyy) / 2, math.hypot(ixy, (ixx - iyy) / 2)
    check(g, dict(area=b * h / 2, cx=b / 3, cy=h / 3, ixx_c=ixx, iyy_c=iyy, ixy_c=ixy,
                  i11=mean + radius, i22=mean - radius,
                  phi_deg=math.degrees(0.5 * math.atan2(-2 * ixy, ixx - iyy)),
                  zxx_plus=ixx / (h - h / 3), zxx_minus=ixx / (h / 3),
                  perimeter=b + h + math.hypot(b, h)))
    # The part above the axis is a similar triangle holding half the area: its height
    # is h / sqrt(2); the modulus is the sum of both halves' first moments.
    t = h / math.sqrt(2)
    y = h - t
    q_above = (b * h / 4) * t / 3
    sxx = 2 * q_above - (b * h / 2) * (h / 3 - y)
    check(s.plastic(), dict(y_pna=y, sxx=sxx, sf_xx=sxx / g.zxx_plus), rel=1e-12)


@pytest.mark.parametrize("corners, sign", [
    ([(0, 0), (3, 0), (0, 6)], 1),   # Ixy < 0, Ixx > Iyy
    ([(0, 0), (3, 0), (3, 6)], -1),  # Ixy > 0, Ixx > Iyy: axis 1 turned clockwise
])
def test_principal_angle_sign(corners, sign):
    g = Section(Geometry([corners])).geometric()
    assert 0 < sign * g.phi_deg < 45
    assert g.i11 > g.i22
    # i11 + i22 is invariant under rotation of the axes.
    assert g.i11 + g.i22 == pytest.approx(g.ixx_c + g.iyy_c, rel=1e-14)


def test_plate_with_hole():
    # 200 x 100 plate with a 50 x 40 hole at (20..70, 10..50): net area 18000.
    s = Section(Geometry([rect(0, 0, 200, 100)], [rect(20, 10, 70, 50)]))
    g = s.geometric()
    ixx = 200 * 100**3 / 12 + 20000 * (50 - g.cy) ** 2 - (50 * 40**3 / 12 + 2000 * (30 - g.cy) ** 2)
    check(g, dict(area=18000, cx=(20000 * 100 - 2000 * 45) / 18000, cy=(20000 * 50 - 2000 * 30) / 18000,
                  ixx_c=ixx, zxx_plus=ixx / (100 - g.cy), zxx_minus=ixx / g.cy,
                  perimeter=600))  # the hole's edges are not part of the perimeter
    # Half the net area lies below y = 55 (200 y - 2000 = 9000) and left of x = 110.
    # Moduli about those axes, plate minus hole: 200*45^2/2 + 200*55^2/2 - 2000*25 and
    # 100*90^2/2 + 100*110^2/2 - 2000*65.
    check(s.plastic(), dict(y_pna=55, x_pna=110, sxx=455000, syy=880000), rel=1e-12)


def test_modulus_weighted_rigidities():
    s = Section(Geometry([rect(0, 0, 100, 200)]), STEEL)
    assert s.ea() == pytest.approx(200000.0 * 20000)
    assert s.eic() == pytest.approx((200000.0 * 100 * 200**3 / 12, 200000.0 * 200 * 100**3 / 12, 0.0))
    bare = Section(Geometry([rect(0, 0, 100, 200)]))
    for method in (bare.ea, bare.eic):
        with pytest.raises(varnok.VarnokError) as info:
            method()
        assert info.value.args == ("modulus-weighted (e*) property requires a material; "
                                   "assign one via Section(geometry, material=...)",)


@pytest.mark.parametrize("args, name", [
    (([(0, 0), (1, 0), (0, 1)],), "geometry"),
    ((None,), "geometry"),
    (("square", STEEL), "geometry"),
    ((Geometry([rect(0, 0, 1, 1)]), "steel"), "material"),
])
def test_argument_types(args, name):
    with pytest.raises(TypeError) as info:
        Section(*args)
    assert info.value.__notes__ == [f"while processing '{name}'"]


def test_signatures_and_docs():
    assert Section.__text_signature__ == "(geometry, material=None)"
    assert Section.__doc__.endswith("A cross-section to analyse: geometry plus an optional single material.")
    for name in ("geometric", "plastic", "ea", "eic"):
        assert getattr(Section, name).__text_signature__ == "($self)"
    assert Section.geometric.__doc__.endswith("Exact geometric properties (mesh-free).")
    assert Section.plastic.__doc__.endswith("Plastic properties (mesh-free).")
    assert varnok.PlasticResults.__doc__ == "Plastic properties (mesh-free)."
    for cls in (varnok.GeometricResults, varnok.PlasticResults):
        with pytest.raises(TypeError):
            cls()


# An element size that is not positive and finite, or so small that no triangulation
# could hold the mesh, is refused before any refinement.
@pytest.mark.parametrize("mesh_size, message", [
    # named as the argument (they said max_area)
    (0, "unsupported operation: mesh_size must be positive and finite, got 0"),
    (-1.5, "unsupported operation: mesh_size must be positive and finite, got -1.5"),
    (math.nan, "unsupported operation: mesh_size must be positive and finite, got NaN"),
    (math.inf, "unsupported operation: mesh_size must be positive and finite, got inf"),
    (1e-300, "mesh refinement did not converge: mesh_size is too small for a net area of 100: "
             "refinement would need more than 4294967295 vertices; coarsen mesh_size"),
    # within the triangulation's range, but beyond any machine's memory
    (1e-6, "mesh refinement did not converge: mesh_size is too small for a net area of 100: "
           "the mesh would need more memory than this machine has; coarsen mesh_size"),
])
def test_unusable_mesh_size(mesh_size, message):
    with pytest.raises(varnok.VarnokError) as info:
        Section(Geometry([rect(0, 0, 10, 10)])).analyze(mesh_size)
    assert info.value.args == (message,)


# The other calls name their own size argument too (they all said max_area).
@pytest.mark.parametrize("call, name", [
    (lambda s: s.analyze_adaptive(1e-300), "initial_mesh_size"),
    (lambda s: s.warping_regions(1e-300), "mesh_size"),
    (lambda s: s.torsion_constant(1e-6), "mesh_size"),
])
def test_a_mesh_size_too_small_is_named_as_the_caller_gave_it(call, name):
    with pytest.raises(varnok.VarnokError, match=rf"^mesh refinement did not converge: {name} is too small .*; "
                                                 rf"coarsen {name}$"):
        call(Section(Geometry([rect(0, 0, 10, 10)])))


# ---- one rule for near-touching parts

def saint_venant_j(b, t):
    """Torsion constant of a b x t bar (b >= t) by the Saint-Venant series:
    J = b t^3 / 3 (1 - 192 / pi^5 t / b sum over odd n of tanh(n pi b / 2t) / n^5)."""
    s = sum(math.tanh(n * math.pi * b / (2 * t)) / n ** 5 for n in range(1, 200, 2))
    return b * t ** 3 / 3 * (1 - 192 / math.pi ** 5 * t / b * s)


def bars(gap, rise=0.0):
    return [rect(0, 0, 10, 4), rect(10 + gap, rise, 20 + gap, 4 + rise)]


def corner_squares(gap):
    return [rect(0, 0, 10, 10), rect(10 + gap, 10 + gap, 20 + gap, 20 + gap)]


# J of one 20 x 4 bar is 372.885, of two 10 x 4 bars 2 x 159.594 = 319.187, of two
# 10 x 10 squares 2 x 1405.770 = 2811.540. A gap within 1e-7 of the extent joins the
# parts in every call alike; a contact at a corner carries no shear flow, so squares
# meeting there are two bodies (as one, the shared node would stiffen J to 2812.108).
@pytest.mark.parametrize("rings, bodies, hand", [
    (bars(0.0), 1, saint_venant_j(20, 4)),
    (bars(2e-12), 1, saint_venant_j(20, 4)),
    (bars(2e-9), 1, saint_venant_j(20, 4)),
    (bars(1e-6), 1, saint_venant_j(20, 4)),
    (bars(1e-3), 2, 2 * saint_venant_j(10, 4)),
    (corner_squares(0.0), 2, 2 * saint_venant_j(10, 10)),
    (corner_squares(1e-12), 2, 2 * saint_venant_j(10, 10)),
    (corner_squares(-1e-12), 2, 2 * saint_venant_j(10, 10)),
    (corner_squares(1e-3), 2, 2 * saint_venant_j(10, 10)),
], ids=["bars-0", "bars-2e-12", "bars-2e-9", "bars-1e-6", "bars-1e-3", "corner-0", "corner-1e-12",
        "corner-overlap-1e-12", "corner-1e-3"])
def test_near_touching_parts_follow_one_rule(rings, bodies, hand):
    g = Geometry(rings)
    size = g.area / 400
    section = Section(g, STEEL)
    regions = section.warping_regions(size)
    assert len(regions) == bodies
    j = section.torsion_constant(size)
    assert j == pytest.approx(hand, rel=1e-3)
    compound = varnok.CompoundGeometry([varnok.MaterialRegion(Geometry([r]), STEEL) for r in rings])
    composite = varnok.CompositeSection(compound)
    if bodies == 1:
        # Meshes of one size on the same outline (joined once more for the body alone).
        assert section.analyze(size).warping().j == pytest.approx(j, rel=1e-6)
        assert composite.analyze([size, size]).warping().ej / STEEL.elastic_modulus == pytest.approx(j, rel=2e-4)
    else:
        for solve in (lambda: section.analyze(size).warping(), lambda: composite.analyze([size, size])):
            with pytest.raises(varnok.VarnokError, match="disjoint multi-region section"):
                solve()


def circle(cx, cy, r, n=64):
    return [(cx + r * math.cos(2 * math.pi * k / n), cy + r * math.sin(2 * math.pi * k / n)) for k in range(n)]


def corner_piece():
    """The 100 x 100 square's lower-left corner outside the tangent circle of radius 50."""
    arc = circle(50, 50, 50)[32:49]
    return [(0, 0), (50, 0)] + arc[::-1] + [(0, 50)]


UNIT = rect(0, 0, 1, 1)
DIAMOND = [(0.5, 0), (1, 0.5), (0.5, 1), (0, 0.5)]
TRIANGLE = [(0, 0), (0.5, 0), (0, 0.5)]


def far(ring, side=0.01, at=1e6):
    return [(at + side * x, at + side * y) for x, y in ring]


def j_of(rings, size):
    return Section(Geometry([rings])).analyze(size).warping().j


# A single point carries no shear flow: parts meeting at points are separate bodies,
# and a hole touching the outline at a point cuts the closed cell there. The diamond
# hole leaves four right isosceles triangles of legs 0.5, J = 0.0261 a^4 each
# (Roark, table of torsion constants), 4 x 0.0261 x 0.5^4 = 0.006525, not one body
# (J 0.0462, 0.0413 at a finer mesh). The circle tangent to the square's
# sides leaves four corner pieces (501,029 as one body). A triangular hole with a
# corner on the square's corner leaves one open body, whose J is the limit of the hole
# drawn 1e-3 past the corner (592.94 against 773.05 as a closed cell).
@pytest.mark.parametrize("outer, hole, size, bodies, independent, rel", [
    (UNIT, DIAMOND, 0.002, 4, lambda: 4 * 0.0261 * 0.5**4, 3e-3),
    (UNIT, DIAMOND, 0.002, 4, lambda: 4 * j_of(TRIANGLE, 0.0005), 1e-4),
    (far(UNIT), far(DIAMOND), 2e-7, 4, lambda: 4 * 0.0261 * 0.005**4, 3e-3),
    (rect(0, 0, 100, 100), circle(50, 50, 50), 20.0, 4, lambda: 4 * j_of(corner_piece(), 2.7), 1e-4),
    (rect(0, 0, 10, 10), [(0, 0), (6, 2), (2, 6)], 0.05, 1,
     lambda: Section(Geometry([rect(0, 0, 10, 10)], [[(-1e-3, -1e-3), (6, 2), (2, 6)]])).analyze(0.05).warping().j,
     2e-4),
], ids=["diamond-published", "diamond-triangle", "diamond-far", "tangent-circle", "hole-corner-on-corner"])
def test_parts_meeting_at_a_point_warp_apart(outer, hole, size, bodies, independent, rel):
    g = Geometry([outer], [hole])
    section = Section(g, STEEL)
    regions = section.warping_regions(size)
    assert len(regions) == bodies
    j = section.torsion_constant(size)
    assert j == pytest.approx(independent(), rel=rel)
    composite = varnok.CompositeSection(varnok.CompoundGeometry([varnok.MaterialRegion(g, STEEL)]))
    if bodies == 1:
        assert section.analyze(size).warping().j == j
        assert composite.analyze([size]).warping().ej / STEEL.elastic_modulus == pytest.approx(j, rel=2e-3)
    else:
        for solve in (lambda: section.analyze(size), lambda: composite.analyze([size])):
            with pytest.raises(varnok.VarnokError, match="disjoint multi-region section"):
                solve()


# A section under a millimetre has Ixx Iyy far below 1 mm^8: the shear denominator is
# checked against its own scale, not an absolute floor that would refuse it.
@pytest.mark.parametrize("b, t", [(0.109, 0.022), (1e-3, 5e-4), (20.0, 4.0)])
def test_small_sections_solve_at_any_scale(b, t):
    result = Section(Geometry([rect(0, 0, b, t)]), STEEL).analyze(b * t / 400).warping()
    assert result.j == pytest.approx(saint_venant_j(b, t), rel=1e-3)
    # The shear centre of a doubly symmetric bar is its centroid.
    assert abs(result.x_se) < 1e-5 * b and abs(result.y_se) < 1e-5 * b
