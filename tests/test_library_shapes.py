"""Shapes of the library submodule: placement, areas, vertex counts, checks and messages.

Centroids and second moments are checked against hand calculations in
tests/core/test_library_moments.cpp (the Python Geometry has no moment accessor).
"""
import math

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import varnok
from varnok import Geometry, VarnokError, library

T30 = 0.5773502691896257


def fillet(r, n):
    """Corner material left by a root fillet of n points: r^2 less the polygonal quarter circle."""
    return r * r - (n - 1) / 2 * r * r * math.sin(math.pi / (2 * (n - 1)))


def ring_corner(n, r_out, r_in):
    """A bend of a cold-formed wall: polygonal quarter annulus between concentric arcs."""
    return (n - 1) / 2 * math.sin(math.pi / (2 * (n - 1))) * (r_out**2 - r_in**2)


def ngon(n, r):
    return n / 2 * r * r * math.sin(2 * math.pi / n)


# (call, area by hand, bounds (xmin, ymin, xmax, ymax))
SHAPES = [
    (lambda: library.rectangular_section(30, 20), 600, (0, 0, 20, 30)),
    (lambda: library.triangular_section(12, 9), 54, (0, 0, 12, 9)),
    (lambda: library.circular_section(20, 4), ngon(4, 10), (-10, -10, 10, 10)),
    (lambda: library.elliptical_section(30, 10, 4), 2 * 15 * 5, (-15, -5, 15, 5)),
    (lambda: library.cruciform_section(100, 80, 10, 6, 24), 10 * 170 + 4 * fillet(6, 24), (-40, -50, 40, 50)),
    (lambda: library.i_section(200, 100, 10, 6, 12, 16), 2000 + 1080 + 4 * fillet(12, 16), (0, 0, 100, 200)),
    (lambda: library.channel_section(200, 80, 12, 8, 10, 9), 2 * 960 + 176 * 8 + 2 * fillet(10, 9), (0, 0, 80, 200)),
    (lambda: library.tee_section(150, 120, 14, 10, 8, 9), 1680 + 1360 + 2 * fillet(8, 9), (0, 0, 120, 150)),
    # 80 x 12 and 60 x 10 flanges, a 10 x 78 web, two 2 x 2 haunches under the top flange.
    (lambda: library.i_section_asymmetric(100, 10, 60, 80, 10, 12, 2, 0, 0, 0), 960 + 600 + 780 + 4, (-40, 0, 40, 100)),
    (lambda: library.tee_encorbellement(100, 200, 10, 20, 80, 10, 0), 6400 + 100, (-100, 0, 100, 100)),
    (lambda: library.angle_section(100, 80, 10, 0, 0, 8), 800 + 900, (0, 0, 80, 100)),
    # Root fillet added, both toe corners rounded off.
    (lambda: library.angle_section(100, 80, 10, 9, 4, 12), 1700 + fillet(9, 12) - 2 * fillet(4, 12), (0, 0, 80, 100)),
    (lambda: library.rectangular_hollow_section(100, 60, 5, 0, 3), 6000 - 4500, (0, 0, 60, 100)),
    (lambda: library.circular_hollow_section(100, 8, 72), ngon(72, 50) - ngon(72, 42), (-50, -50, 50, 50)),
    (lambda: library.elliptical_hollow_section(120, 60, 6, 4), 2 * (60 * 30 - 54 * 24), (-60, -30, 60, 30)),
    (lambda: library.cee_section(100, 50, 15, 2, 0, 4), 100 + 100 + 192 + 26 + 26, (0, 0, 50, 100)),
    (lambda: library.zed_section(100, 40, 45, 12, 2, 0, 4), 90 + 20 + 192 + 80 + 20, (-38, 0, 45, 100)),
    # Unlipped with b/2 <= t < b: valid flanges 3 wide, 2 thick, on a 96 x 2 web.
    (lambda: library.cee_section(100, 3, 0, 2, 0, 4), 2 * 3 * 2 + 96 * 2, (0, 0, 3, 100)),
    (lambda: library.zed_section(100, 3, 3, 0, 2, 0, 4), 2 * 3 * 2 + 96 * 2, (-1, 0, 3, 100)),
    # Rounded bends (outer 5, inner 3): straight walls t thick plus four bends.
    (lambda: library.cee_section(100, 50, 15, 2, 5, 10), 2 * (90 + 2 * 40 + 2 * 10) + 4 * ring_corner(10, 5, 3), (0, 0, 50, 100)),
    # Short lips (t < l <= r_out): each lip is a bend of outer radius l.
    (lambda: library.cee_section(100, 50, 4, 2, 5, 10), 2 * (90 + 2 * 41) + 2 * ring_corner(10, 5, 3) + 2 * ring_corner(10, 4, 2), (0, 0, 50, 100)),
    (lambda: library.zed_section(100, 40, 45, 12, 2, 5, 10), 2 * (90 + 35 + 30 + 2 * 7) + 4 * ring_corner(10, 5, 3), (-38, 0, 45, 100)),
    (lambda: library.bulb_section(120, 20, 8, 0, 4), 960 + 20 * T30 * 20 / 2, (-4, 0, 24, 120)),
    (lambda: library.box_girder_section(100, 200, 200, 10, 8, 6), 20000 - 188 * 82, (0, 0, 200, 100)),
    # Flat top, vertical webs: 600 x 200 block, two tapering cantilevers, less the cell.
    (lambda: library.caisson_section(200, 1000, 20, 30, 200, 25, 20, 30, 0, 0, 0, 0, 0, 0, 0, 0, 0),
     120000 + 2 * 200 * 25 - 540 * 155, (-500, 0, 500, 200)),
    # A crown sagging 10: the flat-topped caisson below (46300) less a triangle 1000 x 10 / 2.
    (lambda: library.caisson_section(200, 1000, 20, 30, 200, 25, 20, 30, 0, -10, 0, 0, 0, 0, 0, 0, 0),
     46300 - 5000, (-500, 0, 500, 200)),
    # No soffit width: the webs stand vertical at x = +-270, under the haunches (20 high,
    # 30 wide) that run out to the cantilever roots at (+-300, 170). Webs 540 x 150,
    # haunch band (540 + 600) / 2 x 20, table 600 x 30, cantilevers 2 x 200 x 25, less a
    # cell 480 x 155 between inner faces at x = +-240.
    (lambda: library.caisson_section(200, 1000, 20, 30, 200, 25, 20, 30, 0, 0, 0, 0, 0, 0, 0, 20, 30),
     81000 + 11400 + 18000 + 10000 - 480 * 155, (-500, 0, 500, 200)),
    # Soffit 300, a 45-degree haunch 50 high (lj = 0): the webs rise from (150, 0) to
    # (250, 200), slope s = 1/2. Body 80000, haunches 27500, table 30000 + 2 x 7000, less a
    # cell 245 high between inner faces x = y s + 150 - 20 sqrt(1 + s^2) at y = 25 and 270.
    (lambda: library.caisson_section(300, 1000, 20, 50, 200, 30, 25, 20, 300, 0, 0, 0, 0, 0, 0, 50, 0),
     151500 - 245 * (0.5 * (25 + 270) + 300 - 40 * math.sqrt(1.25)), (-500, 0, 500, 300)),
    # Bottom haunch 3 high, no width given: 45 degrees, two 3 x 3 triangles.
    (lambda: library.i_section_asymmetric(100, 10, 60, 80, 10, 12, 0, 0, 3, 0), 960 + 600 + 780 + 9, (-40, 0, 40, 100)),
]


@pytest.mark.parametrize("call, area, bounds", SHAPES)
def test_area_and_placement_by_hand(call, area, bounds):
    g = call()
    assert type(g) is Geometry
    assert g.area == pytest.approx(area, rel=1e-12)
    assert g.bounds == pytest.approx(bounds, abs=1e-9)


@pytest.mark.parametrize("r", [2.0, 5.0])
def test_rounded_bulb_flat_area_by_hand(r):
    # The flank lies r (1 + tan 30) lower at the bulb face than with r = 0; the root fillet
    # and the lower bulb arc (both 60 degrees, one adding, one taking) cancel; the
    # 90-degree upper corner takes r^2 (1 - pi/4). Chords of 256 points per arc.
    d, b, t = 120.0, 20.0, 8.0
    exact = t * d + b**2 * T30 / 2 + b * r * (1 + T30) - r**2 * (1 - math.pi / 4)
    g = library.bulb_section(d, b, t, r, 256)
    assert g.area == pytest.approx(exact, rel=1e-6)
    assert g.bounds == pytest.approx((-4, 0, 24, 120), abs=1e-9)


def test_circular_section_by_area_gives_that_area():
    assert library.circular_section_by_area(1000, 6).area == pytest.approx(1000, rel=1e-12)
    assert library.circular_section_by_area(area=500.0, n=64).area == pytest.approx(500, rel=1e-12)


def outline_vertices(g):
    outers, holes = g.contours()
    return [len(r) for r in outers], [len(r) for r in holes]


# Vertex counts where no three consecutive points are collinear.
@pytest.mark.parametrize("call, outers, holes", [
    (lambda: library.i_section(200, 100, 10, 6, 0, 7), [12], []),
    (lambda: library.i_section(200, 100, 10, 6, 12, 2), [16], []),
    (lambda: library.i_section(200, 100, 10, 6, 12, 5), [8 + 4 * 5], []),
    (lambda: library.cruciform_section(100, 80, 10, 0, 9), [12], []),
    (lambda: library.circular_section(20, 7), [7], []),
    (lambda: library.circular_hollow_section(100, 8, 9), [9], [9]),
    (lambda: library.rectangular_hollow_section(100, 60, 5, 8, 6), [24], [24]),
    # Outer corners rounded, inner corners sharp when r_out <= t.
    (lambda: library.rectangular_hollow_section(100, 60, 5, 3, 6), [24], [4]),
    (lambda: library.bulb_section(120, 20, 8, 0, 4), [5], []),
    (lambda: library.angle_section(100, 80, 10, 0, 10, 2), [6], []),
    (lambda: library.tee_encorbellement(100, 200, 10, 20, 80, 0, 0), [8], []),
    (lambda: library.tee_encorbellement(100, 200, 10, 20, 80, 10, 5), [10], []),
    (lambda: library.caisson_section(200, 1000, 20, 30, 200, 25, 20, 30, 0, 0, 0, 0, 0, 0, 0, 0, 0), [8], [4]),
    (lambda: library.caisson_section(200, 1000, 20, 30, 200, 25, 20, 30, 0, 0, 0, 0, 0, 0, 0, 10, 10), [10], [4]),
    (lambda: library.caisson_section(200, 1000, 20, 30, 200, 25, 20, 30, 400, 10, 0, 20, 10, 30, 15, 0, 0), [9], [8]),
])
def test_vertex_counts(call, outers, holes):
    assert outline_vertices(call()) == (outers, holes)


def test_caisson_cross_fall_raises_one_tip_and_lowers_the_other():
    g = library.caisson_section(200, 1000, 20, 30, 200, 25, 20, 30, 0, 0, 2, 0, 0, 0, 0, 0, 0)
    (outer,), _ = g.contours()
    assert (500.0, 210.0) in outer and (-500.0, 190.0) in outer


def test_box_girder_cell_follows_leaning_webs():
    # Webs leaning out by 0.5 per unit height: the cell sits 6 sqrt(1.25) inside them.
    g = library.box_girder_section(100, 300, 200, 10, 8, 6)
    _, (hole,) = g.contours()
    u = 6 * math.sqrt(1.25)
    xs = sorted(x for x, y in hole if y == 8)
    assert xs == pytest.approx([50 - 4 + u, 250 + 4 - u])


def degenerate(detail):
    return "degenerate polygon: " + detail


# Every check, with its exact message.
CHECKS = [
    (lambda: library.angle_section(100, 80, 10, 0, 10.001, 4), degenerate("angle toe radius r_t cannot exceed thickness t")),
    (lambda: library.i_section_asymmetric(100, 10, 60, 80, 50, 50, 0, 0, 0, 0), degenerate("asymmetric I: flange thicknesses exceed the total height")),
    (lambda: library.i_section_asymmetric(100, 70, 60, 80, 10, 10, 0, 0, 0, 0), degenerate("asymmetric I: web is wider than a flange")),
    (lambda: library.i_section_asymmetric(100, 10, 60, 80, 10, 10, 40, 0, 40, 0), degenerate("asymmetric I: joues consume the clear web height (hj_sup + hj_inf >= web)")),
    (lambda: library.i_section_asymmetric(100, 10, 60, 80, 10, 10, 0, 0, 1, 36), degenerate("asymmetric I: joue width exceeds the flange overhang")),
    (lambda: library.i_section_asymmetric(100, 10, 60, 80, 10, 10, 26, 0, 0, 0), degenerate("asymmetric I: joue width exceeds the flange overhang")),
    (lambda: library.tee_encorbellement(100, 160, 10, 20, 80, 0, 0), degenerate("TE_ENCORBELLEMENT: cantilevers wider than the total width (web <= 0)")),
    (lambda: library.tee_encorbellement(100, 200, 10, 100, 80, 0, 0), degenerate("TE_ENCORBELLEMENT: table thickness must satisfy 0 < ho < ht and he > 0")),
    (lambda: library.tee_encorbellement(100, 200, 0, 20, 80, 0, 0), degenerate("TE_ENCORBELLEMENT: table thickness must satisfy 0 < ho < ht and he > 0")),
    (lambda: library.tee_encorbellement(100, 200, 10, 20, 80, 80.001, 1), degenerate("TE_ENCORBELLEMENT: joue exceeds the web height or the cantilever width")),
    (lambda: library.tee_encorbellement(100, 200, 10, 20, 80, 1, 81), degenerate("TE_ENCORBELLEMENT: joue exceeds the web height or the cantilever width")),
]
CAISSON = (200, 1000, 20, 30, 200, 25, 20, 30, 0, 0, 0, 0, 0, 0, 0, 0, 0)
NAMES = "ht lt he ho le e_ext e_int e_ame l_int crete devers l_gi h_gi l_ge h_ge hj lj".split()


def caisson(**changes):
    args = dict(zip(NAMES, CAISSON))
    args.update(changes)
    return lambda: library.caisson_section(**args)


CHECKS += [(caisson(**changes), degenerate("CAISSON: " + text)) for changes, text in [
    ({"le": 0}, "need 0 < le < lt/2 (no cantilever -> use box_girder_section)"),
    ({"le": 500}, "need 0 < le < lt/2 (no cantilever -> use box_girder_section)"),
    ({"ho": 200}, "table thickness must satisfy 0 < ho < ht and he > 0"),
    ({"e_ext": 100, "e_int": 100}, "slab thicknesses exceed the height (cell height <= 0)"),
    ({"hj": 171}, "cantilever joue exceeds the web height (hj) or reaches the centre (lj)"),
    # A haunch exactly as high as the web root: refused, not a division by zero.
    ({"hj": 170, "lj": 10}, "cantilever joue exceeds the web height (hj) or reaches the centre (lj)"),
    ({"hj": 10, "lj": 300}, "cantilever joue exceeds the web height (hj) or reaches the centre (lj)"),
    ({"e_ame": 300}, "web thickness e_ame closes the cell (inner face crosses the centre)"),
    ({"h_ge": 155, "l_ge": 1}, "gusset exceeds the cell dimensions"),
    ({"l_gi": 270, "h_gi": 1}, "gusset exceeds the cell dimensions"),
    ({"l_gi": 10, "h_gi": 80, "l_ge": 10, "h_ge": 75}, "intrados and extrados gussets overlap on the web (combined height >= cell)"),
    ({"devers": 4}, "crown/cross-fall drops an extrados tip to or below the soffit tip"),
    # A 5 thick top slab falling 2 % toward -x: 194.6 at the cell's corner x = -270, under
    # its top at 195 (the tips, 190 and 210, stay above 180).
    ({"e_ext": 5, "devers": 2}, "crown/cross-fall brings the extrados down to the cell or the cantilever underside"),
    # A sag as deep as the top slab over the cell.
    ({"crete": -25}, "crown/cross-fall brings the extrados down to the cell or the cantilever underside"),
]]


@pytest.mark.parametrize("call, message", CHECKS)
def test_dimension_checks_and_their_messages(call, message):
    with pytest.raises(VarnokError) as info:
        call()
    assert info.value.args == (message,)


def test_boundary_cases_that_pass():
    assert library.angle_section(100, 80, 10, 0, 10, 4).area > 0
    assert library.tee_encorbellement(100, 200, 10, 20, 80, 80, 1).area > 0  # hj = ht - ho
    assert library.caisson_section(**dict(zip(NAMES, CAISSON), devers=-1)).area > 0


# Walls that leave no hole, negative walls and non-finite dimensions: refused before drawing.
@pytest.mark.parametrize("call, detail", [
    (lambda: library.circular_hollow_section(100, 50, 32), "circular_hollow_section: wall thickness t leaves no hole (t >= d/2)"),
    (lambda: library.circular_hollow_section(100, 70, 32), "circular_hollow_section: wall thickness t leaves no hole (t >= d/2)"),
    (lambda: library.elliptical_hollow_section(120, 60, 30, 32), "elliptical_hollow_section: wall thickness t leaves no hole (t >= min(d_x, d_y)/2)"),
    (lambda: library.rectangular_hollow_section(100, 60, 30, 0, 4), "rectangular_hollow_section: wall thickness t leaves no hole (t >= min(d, b)/2)"),
    (lambda: library.rectangular_hollow_section(100, 60, -1, 0, 4), "rectangular_hollow_section: wall thickness t is negative (-1)"),
    (lambda: library.cee_section(100, 50, 15, 25, 0, 4), "cee_section: wall thickness t leaves no hole (t >= min(d, b)/2)"),
    (lambda: library.zed_section(100, 40, 45, 12, 20, 0, 4), "zed_section: wall thickness t leaves no hole (t >= min(d, b_l, b_r)/2)"),
    # Without lips the flanges only have to stand out of the web.
    (lambda: library.cee_section(100, 2, 0, 2, 0, 4), "cee_section: wall thickness t leaves no flange (t >= b)"),
    (lambda: library.cee_section(4, 30, 0, 2, 0, 4), "cee_section: wall thickness t leaves no hole (t >= d/2)"),
    (lambda: library.zed_section(100, 3, 2, 0, 2, 0, 4), "zed_section: wall thickness t leaves no flange (t >= min(b_l, b_r))"),
    (lambda: library.box_girder_section(100, 200, 200, 50, 50, 6), "box_girder_section: flanges t_ft + t_fb leave no cell (t_ft + t_fb >= d)"),
    (lambda: library.box_girder_section(100, 200, 200, 10, 8, 100), "box_girder_section: webs t_w leave no cell (the inner web faces meet)"),
    # Leaning webs: the cell closes at the narrow bottom flange first.
    (lambda: library.box_girder_section(100, 300, 100, 10, 8, 45), "box_girder_section: webs t_w leave no cell (the inner web faces meet)"),
    (lambda: library.box_girder_section(100, 200, 200, 10, -8, 6), "box_girder_section: wall thickness t_fb is negative (-8)"),
    (lambda: library.i_section(200, math.nan, 10, 6, 0, 4), "i_section: dimension b is not finite (NaN)"),
    (lambda: library.circular_hollow_section(math.inf, 8, 32), "circular_hollow_section: dimension d is not finite (inf)"),
    (lambda: library.rectangular_section(-math.inf, 5), "rectangular_section: dimension d is not finite (-inf)"),
    (lambda: library.caisson_section(**dict(zip(NAMES, CAISSON), crete=math.nan)), "caisson_section: dimension crete is not finite (NaN)"),
    (lambda: library.tee_encorbellement(100, 200, 10, 20, 80, math.nan, 0), "tee_encorbellement: dimension hj is not finite (NaN)"),
    (lambda: library.circular_section_by_area(math.nan, 8), "circular_section_by_area: dimension area is not finite (NaN)"),
    (lambda: library.circular_section_by_area(-5, 8), "circular_section_by_area: area is negative (-5)"),
])
def test_degenerate_dimensions_are_refused(call, detail):
    with pytest.raises(VarnokError) as info:
        call()
    assert info.value.args == (degenerate(detail),)


# Dimensions that cannot make the shape, refused before anything is drawn and named in the
# message. I, channel and tee from (d, b, t_f, t_w, r) = (200, 100, 10, 6, 12): the fillets
# need t_w + 2 r <= b (t_w + r for the channel) and 2 (t_f + r) <= d (t_f + r for the tee).
ROLLED = [
    ("i_section", (-200, 100, 10, 6, 12), "dimension d must be positive (-200)"),
    ("i_section", (200, 0, 10, 6, 12), "dimension b must be positive (0)"),
    ("i_section", (200, 100, 0, 6, 12), "wall thickness t_f is zero"),
    ("i_section", (200, 100, 10, -6, 12), "wall thickness t_w is negative (-6)"),
    ("i_section", (200, 100, 10, 6, -1), "root radius r is negative (-1)"),
    ("i_section", (200, 100, 100, 6, 12), "flanges t_f leave no web (2 t_f >= d)"),
    ("i_section", (200, 100, 10, 120, 0), "web t_w is as wide as the flange b or wider (t_w >= b)"),
    ("i_section", (200, 100, 10, 6, 47.001), "root radius r does not fit beside the web (t_w + 2 r > b)"),
    ("i_section", (200, 300, 10, 6, 90.001), "root radius r does not fit in the web height (2 t_f + 2 r > d)"),
    ("channel_section", (200, 100, 100, 6, 12), "flanges t_f leave no web (2 t_f >= d)"),
    ("channel_section", (200, 100, 10, 100, 0), "web t_w is as wide as the flange b or wider (t_w >= b)"),
    ("channel_section", (200, 100, 10, 6, 94.001), "root radius r does not fit beside the web (t_w + r > b)"),
    ("channel_section", (100, 200, 10, 6, 40.001), "root radius r does not fit in the web height (2 t_f + 2 r > d)"),
    ("tee_section", (10, 100, 10, 6, 0), "flange t_f leaves no stem (t_f >= d)"),
    ("tee_section", (200, 100, 10, 100, 0), "stem t_w is as wide as the flange b or wider (t_w >= b)"),
    ("tee_section", (200, 100, 10, 6, 47.001), "root radius r does not fit beside the stem (t_w + 2 r > b)"),
    ("tee_section", (50, 100, 10, 6, 40.001), "root radius r does not fit in the stem height (t_f + r > d)"),
]
# Each shape's own limits, from a valid set of dimensions with one changed.
OWN = [
    (lambda: library.cruciform_section(100, -80, 10, 6, 4), "cruciform_section: dimension b must be positive (-80)"),
    (lambda: library.cruciform_section(100, 80, 0, 6, 4), "cruciform_section: wall thickness t is zero"),
    (lambda: library.cruciform_section(100, 80, 10, -6, 4), "cruciform_section: root radius r is negative (-6)"),
    (lambda: library.cruciform_section(100, 8, 10, 0, 4), "cruciform_section: thickness t leaves no arm along b (t >= b)"),
    (lambda: library.cruciform_section(100, 80, 10, 35.001, 4), "cruciform_section: root radius r does not fit on the arms along b (t + 2 r > b)"),
    (lambda: library.angle_section(-100, 80, 10, 0, 0, 4), "angle_section: dimension d must be positive (-100)"),
    (lambda: library.angle_section(100, 80, 0, 0, 0, 4), "angle_section: wall thickness t is zero"),
    (lambda: library.angle_section(100, 80, 10, -1, 0, 4), "angle_section: radius r_r is negative (-1)"),
    (lambda: library.angle_section(100, 80, 10, 0, -1, 4), "angle_section: radius r_t is negative (-1)"),
    (lambda: library.angle_section(100, 8, 10, 0, 0, 4), "angle_section: thickness t leaves no leg b (t >= b)"),
    (lambda: library.angle_section(100, 80, 10, 66, 4.001, 4), "angle_section: root radius r_r and toe radius r_t do not fit on the leg b (t + r_r + r_t > b)"),
    (lambda: library.angle_section(80, 100, 10, 66, 4.001, 4), "angle_section: root radius r_r and toe radius r_t do not fit on the leg d (t + r_r + r_t > d)"),
    (lambda: library.rectangular_hollow_section(100, -60, 5, 0, 4), "rectangular_hollow_section: dimension b must be positive (-60)"),
    (lambda: library.rectangular_hollow_section(100, 60, 5, -1, 4), "rectangular_hollow_section: corner radius r_out is negative (-1)"),
    (lambda: library.rectangular_hollow_section(100, 60, 5, 30.001, 4), "rectangular_hollow_section: corner radius r_out does not fit (2 r_out > min(d, b))"),
    (lambda: library.circular_hollow_section(-100, 8, 32), "circular_hollow_section: dimension d must be positive (-100)"),
    (lambda: library.elliptical_hollow_section(120, -60, 6, 32), "elliptical_hollow_section: dimension d_y must be positive (-60)"),
    (lambda: library.cee_section(100, 50, -1, 2, 0, 4), "cee_section: lip length l is negative (-1)"),
    (lambda: library.cee_section(100, 50, 15, 2, -1, 4), "cee_section: corner radius r_out is negative (-1)"),
    (lambda: library.cee_section(40, 50, 25, 2, 20.001, 4), "cee_section: corner radius r_out does not fit in the depth (2 r_out > d)"),
    (lambda: library.cee_section(100, 30, 16, 2, 15.001, 4), "cee_section: corner radius r_out does not fit in the flange width (2 r_out > b)"),
    (lambda: library.cee_section(100, 30, 10, 2, 20.001, 4), "cee_section: corner radius r_out and lip l do not fit in the flange width (r_out + l > b)"),
    (lambda: library.cee_section(100, 30, 0, 2, 30.001, 4), "cee_section: corner radius r_out does not fit in the flange width (r_out > b)"),
    (lambda: library.cee_section(100, 50, 50, 2, 0, 4), "cee_section: lips l meet (2 l >= d)"),
    (lambda: library.zed_section(100, -40, 45, 12, 2, 0, 4), "zed_section: dimension b_l must be positive (-40)"),
    (lambda: library.zed_section(100, 40, 30, 16, 2, 15.001, 4), "zed_section: corner radius r_out does not fit in the flange width (2 r_out > min(b_l, b_r))"),
    (lambda: library.zed_section(100, 40, 45, 100, 2, 0, 4), "zed_section: lip l is as long as the depth or longer (l >= d)"),
    (lambda: library.bulb_section(120, 0, 8, 0, 4), "bulb_section: dimension b must be positive (0)"),
    (lambda: library.bulb_section(120, 20, -8, 0, 4), "bulb_section: wall thickness t is negative (-8)"),
    (lambda: library.bulb_section(120, 20, 8, -2, 4), "bulb_section: radius r is negative (-2)"),
    (lambda: library.bulb_section(120, 20, 8, 20.001, 4), "bulb_section: radius r leaves no flank under the bulb b (r > b)"),
    # With r = 0 the flank starts T30 b below the top: at the foot of the flat for b = d / T30.
    (lambda: library.bulb_section(10, 10 / T30 * 1.001, 8, 0, 4), "bulb_section: bulb b and radius r reach below the foot of the flat (depth d too small)"),
    (lambda: library.i_section_asymmetric(100, 0, 60, 80, 10, 12, 0, 0, 0, 0), "i_section_asymmetric: wall thickness la is zero"),
    (lambda: library.i_section_asymmetric(100, 10, -60, 80, 10, 12, 0, 0, 0, 0), "i_section_asymmetric: dimension lt_sup must be positive (-60)"),
    (lambda: library.i_section_asymmetric(100, 10, 60, 80, 10, 12, 2, -1, 0, 0), "i_section_asymmetric: haunch lj_sup is negative (-1)"),
    (lambda: library.box_girder_section(0, 200, 200, 10, 8, 6), "box_girder_section: dimension d must be positive (0)"),
    (lambda: library.box_girder_section(100, 200, 200, 10, 8, 0), "box_girder_section: wall thickness t_w is zero"),
    (lambda: library.tee_encorbellement(100, 200, 10, 20, 0, 0, 0), "tee_encorbellement: dimension le must be positive (0)"),
    (lambda: library.tee_encorbellement(100, 200, 10, 20, 80, 10, -5), "tee_encorbellement: haunch lj is negative (-5)"),
    (lambda: library.tee_encorbellement(100, 200, 100, 20, 80, 0, 0), "tee_encorbellement: table thickness he at the tip reaches the soffit (he >= ht)"),
    (caisson(e_ame=0), "caisson_section: wall thickness e_ame is zero"),
    (caisson(e_ext=-25), "caisson_section: wall thickness e_ext is negative (-25)"),
    (caisson(l_gi=-1, h_gi=10), "caisson_section: gusset or haunch l_gi is negative (-1)"),
]


@pytest.mark.parametrize("call, detail", [
    (lambda name=name, args=args: getattr(library, name)(*args, 4), f"{name}: {detail}") for name, args, detail in ROLLED
] + OWN)
def test_dimensions_that_cannot_make_the_shape_are_refused(call, detail):
    with pytest.raises(VarnokError) as info:
        call()
    assert info.value.args == (degenerate(detail),)


# The limits themselves still draw: fillets that just fit, a toe as thick as the leg.
@pytest.mark.parametrize("call, area", [
    # Fillets of r = 47 meet the flange tips: 2000 + 1080 + 4 fillets.
    (lambda: library.i_section(200, 100, 10, 6, 47, 64), 2000 + 1080 + 4 * fillet(47, 64)),
    (lambda: library.channel_section(300, 100, 10, 6, 94, 64), 2000 + 1680 + 2 * fillet(94, 64)),
    (lambda: library.tee_section(50, 100, 10, 6, 40, 64), 1000 + 240 + 2 * fillet(40, 64)),
    (lambda: library.cruciform_section(100, 80, 10, 35, 64), 10 * 170 + 4 * fillet(35, 64)),
    (lambda: library.angle_section(100, 80, 10, 66, 4, 64), 1700 + fillet(66, 64) - 2 * fillet(4, 64)),
    # Round ends: the outer corners lose what a fillet of 30 adds, the hole's of 25 likewise.
    (lambda: library.rectangular_hollow_section(100, 60, 5, 30, 64), 6000 - 4500 - 4 * fillet(30, 64) + 4 * fillet(25, 64)),
])
def test_dimensions_at_their_limits_still_draw(call, area):
    assert call().area == pytest.approx(area, rel=1e-12)


# Whatever the dimensions, a shape is either refused or drawn as one: in its bounding box,
# with the area of its plates and fillets (a web wider than the flange widens the box;
# fillets that overlap change the area). Eight points per arc.
BOX = lambda d, b, *rest: (0, 0, b, d)  # noqa: E731
LAWS = {
    "i_section": (lambda d, b, t_f, t_w, r: 2 * b * t_f + t_w * (d - 2 * t_f) + 4 * fillet(r, 8), BOX),
    "channel_section": (lambda d, b, t_f, t_w, r: 2 * b * t_f + t_w * (d - 2 * t_f) + 2 * fillet(r, 8), BOX),
    "tee_section": (lambda d, b, t_f, t_w, r: b * t_f + t_w * (d - t_f) + 2 * fillet(r, 8), BOX),
    "angle_section": (lambda d, b, t, r_r, r_t: t * (b + d - t) + fillet(r_r, 8) - 2 * fillet(r_t, 8), BOX),
    "cruciform_section": (lambda d, b, t, r: t * (d + b - t) + 4 * fillet(r, 8),
                          lambda d, b, t, r: (-b / 2, -d / 2, b / 2, d / 2)),
}
length = st.integers(-1000, 30000).map(lambda i: i / 100)  # -10 to 300, down to 0.01


@settings(max_examples=250, deadline=None)
@given(name=st.sampled_from(sorted(LAWS)), dims=st.lists(length, min_size=5, max_size=5))
def test_a_shape_is_refused_or_drawn_as_one(name, dims):
    area, bounds = LAWS[name]
    dims = dims[:area.__code__.co_argcount]
    try:
        g = getattr(library, name)(*dims, 8)
    except VarnokError as exc:
        assert exc.args[0].startswith("degenerate polygon: ")
        return
    assert g.bounds == pytest.approx(bounds(*dims), rel=1e-12, abs=1e-9)
    assert g.area == pytest.approx(area(*dims), rel=1e-9)


@pytest.mark.parametrize("call, message", [
    (lambda: library.circular_section(10, 2), "degenerate polygon: contour has 2 vertices (minimum 3)"),
    (lambda: library.circular_section(10, 0), "degenerate polygon: contour has 0 vertices (minimum 3)"),
    (lambda: library.circular_section_by_area(1000, 0), "degenerate polygon: contour has 0 vertices (minimum 3)"),
    (lambda: library.circular_section_by_area(1000, 1), "degenerate polygon: contour has 1 vertices (minimum 3)"),
    (lambda: library.circular_section_by_area(1000, 2), "degenerate polygon: contour has 2 vertices (minimum 3)"),
    (lambda: library.circular_hollow_section(100, 8, 2), "degenerate polygon: contour has 2 vertices (minimum 3)"),
    (lambda: library.rectangular_hollow_section(100, 60, 5, 3, 0), "degenerate polygon: contour has 0 vertices (minimum 3)"),
    (lambda: library.bulb_section(120, 20, 8, 4, 0), "degenerate polygon: contour has 2 vertices (minimum 3)"),
    (lambda: library.rectangular_section(0, 10), "non-positive material area: net area <= 0"),
    (lambda: library.circular_hollow_section(100, 0, 16), "non-positive material area: net area <= 0"),
])
def test_construction_errors_pass_through(call, message):
    with pytest.raises(VarnokError) as info:
        call()
    assert info.value.args == (message,)


def test_negative_dimension_is_drawn_as_given():
    g = library.rectangular_section(-10, 5)
    assert g.area == pytest.approx(50)
    assert g.bounds == (0.0, -10.0, 5.0, 0.0)


@pytest.mark.parametrize("call", [
    lambda: library.i_section(200, 100, 10, 6, 12, 2**62),
    lambda: library.circular_section(10, 2**61),
    lambda: library.circular_hollow_section(100, 8, 2**62),
])
def test_point_count_too_large_is_a_memory_error(call):
    with pytest.raises(MemoryError):
        call()


@pytest.mark.parametrize("call, argname, exc", [
    (lambda: library.i_section(200, 100, 10, 6, 12, 2.0), "n_r", TypeError),
    (lambda: library.i_section(200, 100, 10, 6, 12, -1), "n_r", OverflowError),
    (lambda: library.circular_section("20", 8), "d", TypeError),
    (lambda: library.caisson_section(*CAISSON[:10], None, *CAISSON[11:]), "devers", TypeError),
])
def test_conversion_errors_name_the_argument(call, argname, exc):
    with pytest.raises(exc) as info:
        call()
    assert info.value.__notes__ == [f"while processing '{argname}'"]


SIGNATURES = {
    "rectangular_section": "(d, b)",
    "circular_section": "(d, n)",
    "circular_section_by_area": "(area, n)",
    "elliptical_section": "(d_x, d_y, n)",
    "triangular_section": "(b, h)",
    "cruciform_section": "(d, b, t, r, n_r)",
    "i_section": "(d, b, t_f, t_w, r, n_r)",
    "channel_section": "(d, b, t_f, t_w, r, n_r)",
    "tee_section": "(d, b, t_f, t_w, r, n_r)",
    "i_section_asymmetric": "(ht, la, lt_sup, lt_inf, ht_sup, ht_inf, hj_sup, lj_sup, hj_inf, lj_inf)",
    "tee_encorbellement": "(ht, lt, he, ho, le, hj, lj)",
    "angle_section": "(d, b, t, r_r, r_t, n_r)",
    "rectangular_hollow_section": "(d, b, t, r_out, n_r)",
    "circular_hollow_section": "(d, t, n)",
    "elliptical_hollow_section": "(d_x, d_y, t, n)",
    "cee_section": "(d, b, l, t, r_out, n_r)",
    "zed_section": "(d, b_l, b_r, l, t, r_out, n_r)",
    "bulb_section": "(d, b, t, r, n_r)",
    "box_girder_section": "(d, b_t, b_b, t_ft, t_fb, t_w)",
    "caisson_section": "(ht, lt, he, ho, le, e_ext, e_int, e_ame, l_int, crete, devers, l_gi, h_gi, l_ge, h_ge, hj, lj)",
    "points_droite": "(p0, p1, n)",
    "points_arc": "(cx, cy, r, theta0, theta1, n)",
    "points_cercle": "(cx, cy, d, n)",
}


def test_the_submodule_holds_all_23_functions_in_order():
    names = [n for n in vars(library) if not n.startswith("__")]
    assert names == list(SIGNATURES)
    for name, signature in SIGNATURES.items():
        f = getattr(library, name)
        assert f.__text_signature__ == signature
        assert f.__module__ == "library"
        assert not hasattr(varnok._varnok, name)
