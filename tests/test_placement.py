"""Bar placement: the zone placement classes and enumerations, placing a zone on
the faces or around the perimeter of a section, and appending the bars to it.

Figures are hand calculations with EN 1992-1-1: minimum pitch phi + max(k1 phi,
d_g + k2, 20 mm) (8.2(2)), bar axis at cover + link + phi/2 from the face, As,min and
As,max of 9.2.1.1, 9.3.1.1 and 9.5.2, f_ctm = 0.30 f_ck^(2/3) (Table 3.1)."""
import math

import pytest

from test_concrete_section import Reentrant
from varnok import (BarLayout, ConcreteMaterial, ConcreteSection, DiameterCatalogue, Disposition,
                    Governing, LitsSpec, MemberKind, PlacementResult, PlacementRules, SteelMaterial,
                    VarnokError, WallMode, ZoneSpec)

F_CTM = 0.30 * 30.0 ** (2 / 3)  # C30/37
F_YK = 500.0
F_YD = F_YK / 1.15
A20 = math.pi * 20.0 ** 2 / 4
A25 = math.pi * 25.0 ** 2 / 4
STEEL = SteelMaterial.eurocode(F_YK)


def rect(x0, y0, b, h):
    return [(x0, y0), (x0 + b, y0), (x0 + b, y0 + h), (x0, y0 + h)]


def section(outline=None, holes=()):
    s = ConcreteSection(outline or rect(0, 0, 300, 500), ConcreteMaterial.eurocode(30.0))
    for h in holes:
        s.add_hole(h)
    return s


def zone(disposition=Disposition.Bottom, diameters=None, member=None, **kwargs):
    catalogue = DiameterCatalogue(diameters) if diameters is not None else DiameterCatalogue.standard()
    return ZoneSpec(disposition, catalogue, STEEL, member or MemberKind.beam(300, 450), **kwargs)


def positions(result):
    return [p for layer in result.layers for p in layer.positions]


def flat(points):
    return pytest.approx([c for p in points for c in p])


def segment_distance(p, a, b):
    dx, dy = b[0] - a[0], b[1] - a[1]
    t = max(0.0, min(1.0, ((p[0] - a[0]) * dx + (p[1] - a[1]) * dy) / (dx * dx + dy * dy)))
    return math.hypot(p[0] - a[0] - t * dx, p[1] - a[1] - t * dy)


def face_distance(p, ring):
    return min(segment_distance(p, a, b) for a, b in zip(ring, ring[1:] + ring[:1]))


# ---- enumerations


@pytest.mark.parametrize("member, value, text", [
    (Disposition.Top, 0, "Disposition.Top"),
    (Disposition.Side, 2, "Disposition.Side"),
    (Disposition.Peripheral, 3, "Disposition.Peripheral"),
    (WallMode.Parois, 1, "WallMode.Parois"),
    (Governing.LayersExhausted, 3, "Governing.LayersExhausted"),
    (Governing.AreaMin, 4, "Governing.AreaMin"),
    (Governing.Corners, 5, "Governing.Corners"),
])
def test_enumeration_members_have_their_value_name_and_one_identity(member, value, text):
    cls = type(member)
    assert getattr(cls, text.split(".")[1]) is member
    assert int(member) == value and repr(member) == text
    assert member == value and not member != value
    assert member != value + 1 and not member == value + 1
    with pytest.raises(TypeError):
        hash(member)
    with pytest.raises(TypeError):
        cls()


def test_enumeration_comparisons_stay_within_a_class():
    assert Governing.SpacingMax != Governing.DiameterMax
    assert Disposition.Bottom == Disposition.Bottom
    assert Disposition.Top != WallMode.Stricte  # both 0, but different classes
    assert Disposition.Top != "Top"
    with pytest.raises(TypeError):
        Disposition.Top < Disposition.Bottom


# ---- description classes


@pytest.mark.parametrize("rules, phi, pitch", [
    (PlacementRules(), 20.0, 50.0),  # 20 + max(20, 25, 20) = 45, raised to e_min
    (PlacementRules(), 32.0, 64.0),  # 32 + 32
    (PlacementRules(e_min=0.0), 10.0, 35.0),  # 10 + (d_g + k2)
])
def test_min_pitch_is_the_bar_plus_the_clear_distance_of_8_2(rules, phi, pitch):
    assert rules.min_pitch(phi) == pitch


def test_description_values_are_kept_as_given():
    r = PlacementRules()
    assert (r.cover, r.e_min, r.e_max, r.d_g, r.k1, r.k2, r.link_dia, r.devap_deg) == (
        35.0, 50.0, 200.0, 20.0, 1.0, 5.0, 0.0, 22.5)
    assert (LitsSpec().max_layers, LitsSpec().layer_pitch) == (1, 30.0)
    assert DiameterCatalogue([25, 12, 25]).diameters == [25.0, 12.0, 25.0]
    assert DiameterCatalogue.full().diameters == [6.0, 8.0, 10.0, 12.0, 14.0, 16.0, 20.0, 25.0, 32.0]
    assert DiameterCatalogue([]).diameters == []
    assert [MemberKind.beam(1, 2).kind, MemberKind.slab(1000, 250).kind, MemberKind.column(-5).kind] == [
        "beam", "slab", "column"]
    assert zone().bundle == 1 and zone(bundle=5).bundle == 5


@pytest.mark.parametrize("build, exc, argument", [
    (lambda: zone(bundle=-1), OverflowError, "bundle"),
    (lambda: LitsSpec(max_layers=-1), OverflowError, "max_layers"),
    (lambda: DiameterCatalogue("2025"), TypeError, "diameters"),
    (lambda: ZoneSpec(1, DiameterCatalogue.standard(), STEEL, MemberKind.beam(1, 1)), TypeError, "disposition"),
    (lambda: zone(mode=Disposition.Top), TypeError, "mode"),
    (lambda: zone(rules=LitsSpec()), TypeError, "rules"),
    (lambda: ZoneSpec(Disposition.Top, [20], STEEL, MemberKind.beam(1, 1)), TypeError, "catalogue"),
])
def test_wrong_arguments_are_refused_naming_them(build, exc, argument):
    with pytest.raises(exc) as info:
        build()
    assert info.value.__notes__ == [f"while processing '{argument}'"]


# ---- detailing limits


@pytest.mark.parametrize("member, as_min", [
    # 9.2.1.1(1): max(0.26 f_ctm / f_yk bt d, 0.0013 bt d)
    (MemberKind.beam(300, 450), 0.26 * F_CTM / F_YK * 300 * 450),
    (MemberKind.beam(300, 100), 0.26 * F_CTM / F_YK * 300 * 100),
    # 9.3.1.1(1): as a beam with d = 0.9 h
    (MemberKind.slab(1000, 250), 0.26 * F_CTM / F_YK * 1000 * 225),
    # 9.5.2(2): max(0.10 N_Ed / f_yd, 0.002 A_c)
    (MemberKind.column(-1.0e6), 0.002 * 150000),
    (MemberKind.column(-3.0e6), 0.1 * 3.0e6 / F_YD),
])
def test_detailing_area_limits_of_9_2_1_1_and_9_5_2(member, as_min):
    lo, hi = section().detailing_area_limits(member, STEEL)
    assert lo == pytest.approx(as_min, rel=1e-12)
    assert hi == pytest.approx(0.04 * 300 * 500, rel=1e-12)  # 9.2.1.1(3)


def test_beam_minimum_is_0_0013_bt_d_for_weak_concrete():
    s = ConcreteSection(rect(0, 0, 300, 500), ConcreteMaterial.eurocode(12.0))
    assert 0.26 * 0.30 * 12 ** (2 / 3) / F_YK < 0.0013
    assert s.detailing_area_limits(MemberKind.beam(300, 450), STEEL)[0] == pytest.approx(0.0013 * 300 * 450)


# ---- placement on faces


@pytest.mark.parametrize("area, dia, xs, y, pitch, governing, placed", [
    # As,min 203.3 > 100: two bars, pitch 210 held to e_max 200
    (100.0, 20.0, [50.0, 250.0], 45.0, 200.0, Governing.AreaMin, 2 * A20),
    # 4 x 20 on the 210 mm bar line (300 - 2 x 45)
    (1200.0, 20.0, [45.0, 115.0, 185.0, 255.0], 45.0, 70.0, Governing.SpacingMax, 4 * A20),
    # 7 x 20 > 5 at 50 mm: 5 x 25 on the 205 mm line
    (2000.0, 25.0, [47.5, 98.75, 150.0, 201.25, 252.5], 47.5, 51.25, Governing.DiameterMax, 5 * A25),
])
def test_bottom_bars_of_the_300_x_500_beam(area, dia, xs, y, pitch, governing, placed):
    s = section()
    r = s.place_zone(zone(), area)
    assert (r.diameter, r.governing, r.area_required) == (dia, governing, area)
    assert r.governing is governing
    [layer] = r.layers
    assert (layer.n_bars, layer.bundle, layer.layer_index) == (len(xs), 1, 0)
    assert layer.pitch == pytest.approx(pitch)
    assert [c for p in layer.positions for c in p] == flat([(x, y) for x in xs])
    assert r.area_placed == pytest.approx(placed)
    assert s.n_bars == 0


def test_bundles_of_four_keep_to_the_55_mm_equivalent_diameter_of_8_9_1():
    # 32 mm bars are left out (32 x 2 = 64 > 55); 4 x 20 bundles need 4 places at
    # 40 + 40 = 80 mm on the 210 mm line, which holds 3; 25 mm bundles (phi_n 50,
    # pitch 100) fit 3 on the 205 mm line.
    zone_spec = ZoneSpec(Disposition.Bottom, DiameterCatalogue.full(), STEEL, MemberKind.beam(300, 450), bundle=4)
    r = section().place_zone(zone_spec, 5000.0)
    [layer] = r.layers
    assert (r.diameter, layer.n_bars, layer.bundle, layer.pitch) == (25.0, 3, 4, 102.5)
    assert r.governing == Governing.DiameterMax
    assert r.area_placed == pytest.approx(12 * A25)


def test_two_layers_pack_bars_at_the_minimum_pitch():
    r = section().place_zone(zone(diameters=[20], lits=LitsSpec(max_layers=2)), 2000.0)
    assert r.governing == Governing.SpacingMin
    first, second = r.layers
    # 4 then 3 bars at 50 mm; the second layer 45 mm (20 + 25 > 30) further in
    assert (first.layer_index, first.n_bars, first.pitch) == (0, 4, 50.0)
    assert (second.layer_index, second.n_bars, second.pitch) == (1, 3, 50.0)
    assert [c for p in first.positions for c in p] == flat([(75, 45), (125, 45), (175, 45), (225, 45)])
    assert [c for p in second.positions for c in p] == flat([(100, 90), (150, 90), (200, 90)])


def test_a_wide_face_gets_bars_until_no_gap_exceeds_e_max():
    # 1000 x 250 slab, 400 mm^2: two 20 mm bars stood at x = 400 and 600, 355 mm from each
    # end of the 910 mm bar line. k bars at pitch <= 200 leave (910 - (k - 1) 200) / 2 at
    # each end: 4 bars leave 155.
    r = section(rect(0, 0, 1000, 250)).place_zone(zone(member=MemberKind.slab(1000, 250)), 400.0)
    [layer] = r.layers
    assert (r.diameter, layer.n_bars, layer.pitch, r.governing) == (20.0, 4, 200.0, Governing.SpacingMax)
    assert [c for p in layer.positions for c in p] == flat([(x, 45) for x in (200, 400, 600, 800)])


def test_a_column_asks_for_four_bars():
    s = section(rect(0, 0, 400, 400))
    r = s.place_zone(zone(Disposition.Side, member=MemberKind.column(-1.0e3)), 320.0)
    assert r.governing == Governing.Corners
    assert sum(layer.n_bars for layer in r.layers) == 4


def test_side_takes_the_vertical_faces_and_a_wide_angle_every_rising_one():
    r = section().place_zone(zone(Disposition.Side), 0.0)
    assert {x for x, _ in positions(r)} == {45.0, 255.0}
    roof = [(0, 0), (400, 0), (400, 300), (200, 400), (0, 300)]
    r = section(roof).place_zone(zone(Disposition.Top, rules=PlacementRules(devap_deg=90.0)), 0.0)
    assert len(r.layers) == 2  # both roof slopes, not the vertical sides


# A face counts when its normal lies within devap_deg of the disposition's axis, the
# limit included: with 0 (or any angle whose cosine rounds to 1) the rectangle's own
# faces are its top, bottom and sides, where no face matched at all.
@pytest.mark.parametrize("devap", [0.0, 1e-7])
@pytest.mark.parametrize("disposition, axis, levels", [(Disposition.Top, 1, {455.0}), (Disposition.Bottom, 1, {45.0}),
                                                       (Disposition.Side, 0, {45.0, 255.0})])
def test_a_zero_angle_takes_the_faces_square_to_the_axis(devap, disposition, axis, levels):
    r = section().place_zone(zone(disposition, rules=PlacementRules(devap_deg=devap)), 0.0)
    assert {p[axis] for p in positions(r)} == levels


@pytest.mark.parametrize("reverse_hole", [False, True])
@pytest.mark.parametrize("mode, levels", [(WallMode.Parois, {555.0, 495.0}), (None, {555.0})])
def test_walls_of_a_box_carry_bars_on_both_faces_only_when_asked(mode, levels, reverse_hole):
    hole = rect(150, 150, 300, 300)
    s = section(rect(0, 0, 600, 600), [hole[::-1] if reverse_hole else hole])
    r = s.place_zone(zone(Disposition.Top, member=MemberKind.beam(600, 550), mode=mode), 0.0)
    assert {round(y, 9) for _, y in positions(r)} == levels


# Faults of the face rules: a clockwise contour put Top bars on the lower face and
# vice versa; a face whose normal pointed away from the centroid (the underside of a
# T flange) got its bars outside the concrete; a corner sharper than a right angle
# left the end bar nearer the next face than the cover.
TEE = [(350, 0), (650, 0), (650, 600), (1000, 600), (1000, 750), (0, 750), (0, 600), (350, 600)]
TRAPEZOID = [(0, 0), (400, 0), (300, 300), (100, 300)]


@pytest.mark.parametrize("outline, member, area", [
    (rect(0, 0, 300, 500), MemberKind.beam(300, 450), 1200.0),
    (rect(0, 0, 300, 500)[::-1], MemberKind.beam(300, 450), 1200.0),
    (TEE, MemberKind.beam(300, 700), 1200.0),
    (TEE[::-1], MemberKind.beam(300, 700), 2400.0),
    (TRAPEZOID, MemberKind.beam(300, 250), 1200.0),
])
def test_face_bars_stand_at_the_axis_distance_inside_the_concrete(outline, member, area):
    r = section(outline).place_zone(zone(member=member), area)
    o = 35.0 + r.diameter / 2
    pts = positions(r)
    assert all(y < 100 for _, y in pts)  # the soffit only
    assert min(face_distance(p, outline) for p in pts) == pytest.approx(o)
    assert r.area_placed >= area


def test_bars_of_facing_faces_need_the_clear_distance_not_the_pitch():
    # Both sides of a 200 mm wall, 16 mm bars 50 + 10 + 8 = 68 mm inside: 64 mm apart,
    # under e_min 80 but above 16 + max(16, 25, 20) = 41 (8.2(2)), so they stand.
    rules = PlacementRules(cover=50.0, e_min=80.0, e_max=150.0, link_dia=10.0)
    r = section(rect(0, 0, 200, 500)).place_zone(zone(Disposition.Side, [16.0], MemberKind.column(-2.69e6),
                                                      rules=rules), 1500.0)
    assert {x for x, _ in positions(r)} == {68.0, 132.0}


INVERTED_TEE = [(0, 0), (1000, 0), (1000, 150), (650, 150), (650, 750), (350, 750), (350, 150), (0, 150)]


def test_an_inner_layer_may_not_reach_into_the_cover_of_another_face():
    # Soffit of the inverted tee, 12000 mm^2. Three layers of 13 x 20 mm at 45 mm pitch
    # would put the third at y = 135, 15 mm under the top of the 150 mm flange beside
    # the web; two layers of 25 mm keep 47.5 mm from every face.
    r = section(INVERTED_TEE).place_zone(zone(Disposition.Bottom, [20.0, 25.0], MemberKind.beam(300, 700),
                                              lits=LitsSpec(3, 30.0)), 12000.0)
    assert (r.diameter, {layer.layer_index for layer in r.layers}) == (25.0, {0, 1})
    assert min(face_distance(p, INVERTED_TEE) for p in positions(r)) == pytest.approx(47.5)
    assert max(y for _, y in positions(r)) == pytest.approx(47.5 + 50)  # layer pitch 25 + 25


# A zone lies along the faces at the section's furthest level its way: the undersides
# of a T-beam's flanges, 400 mm up, take none of the bottom bars (12 of the 17 there would
# put the steel in the compression zone, M_Rd 167 kNm).
T_BEAM = [(0, 0), (300, 0), (300, 400), (750, 400), (750, 500), (-450, 500), (-450, 400), (0, 400)]


def test_bottom_bars_of_a_t_beam_lie_along_its_soffit():
    c = ConcreteMaterial.eurocode(30.0)
    s = ConcreteSection(T_BEAM, c)
    r = s.place_into(ZoneSpec(Disposition.Bottom, DiameterCatalogue.full(), STEEL, MemberKind.beam(300, 450)), 2500)
    # On the 300 mm soffit: 25 mm bars fit 5 < 6 asked on the 205 mm line; 4 x 32 mm fit
    # at 64 mm pitch, 35 + 16 = 51 mm up.
    assert (r.diameter, len(s.bars)) == (32.0, 4)
    assert all(y == pytest.approx(51.0) and 51.0 - 1e-9 <= x <= 249.0 + 1e-9 for x, y in positions(r))
    # Parabola-rectangle block in the 1200 mm flange: C = 17/21 b x f_cd at 99/238 x from
    # the top (eps_cu2 3.5 permil, n = 2), the bars yielded (f_yd 434.8 MPa).
    a_s = 4 * math.pi * 32.0**2 / 4
    x = a_s * F_YD / (17 / 21 * 1200 * c.f_cd)
    assert x < 100.0 and 3.5e-3 * (449.0 - x) / x > F_YD / 200000.0
    m_rd = a_s * F_YD * (449.0 - 99 / 238 * x)
    assert abs(s.ultimate_bending(0.0, 0.0).m_x) == pytest.approx(m_rd, rel=1e-3)
    assert m_rd / 1e6 == pytest.approx(586.1, abs=0.1)


# A soffit stepped or sloped by less than a bar's axis distance is one soffit: both
# halves of a 5 mm step take bars (not the lower one alone, which refuses 1200 mm^2) and
# a 3 degree V keeps its length either side of its apex (less an axis distance, it refuses
# 2000 mm^2).
STEP_5 = [(0, 0), (150, 0), (150, 5), (300, 5), (300, 500), (0, 500)]
STEP_60 = [(0, 0), (150, 0), (150, 60), (300, 60), (300, 500), (0, 500)]
V_3DEG = [(0, 7.86), (150, 0), (300, 7.86), (300, 500), (0, 500)]
RISE = math.sqrt(50.0**2 - 5.0**2)  # along a soffit 5 mm higher, s_min = 50 from a bar


@pytest.mark.parametrize("outline, area, dia, expected", [
    # o = 45: the lower half's line runs from x = 45 to 105 (o from the side and the
    # riser), the upper half's from the step's re-entrant corner, x = 150, to 255 at
    # y = 5 + 45. One bar at the middle of each.
    (STEP_5, 600.0, 20.0, [(75, 45), (202.5, 50)]),
    # 4 bars: two on each half, the ends either side of the step drawn back by the same
    # t, 105 - t and 150 + t, s_min = 50 apart: 45 + 2 t = sqrt(50^2 - 5^2).
    (STEP_5, 1200.0, 20.0, [(45, 45), (105 - (RISE - 45) / 2, 45), (150 + (RISE - 45) / 2, 50), (255, 50)]),
    # 5 x 25 (o = 47.5) as on the flat soffit: 2 on the lower half, 3 on the upper from
    # 150 + t to 252.5, with 47.5 + 2 t = sqrt(50^2 - 5^2).
    (STEP_5, 2000.0, 25.0, [(47.5, 47.5), (102.5 - (RISE - 47.5) / 2, 47.5), (150 + (RISE - 47.5) / 2, 52.5),
                            ((402.5 + (RISE - 47.5) / 2) / 2, 52.5), (252.5, 52.5)]),
    # A 60 mm step is beyond a bar's reach: the upper face is not the soffit.
    (STEP_60, 600.0, 20.0, [(45, 45), (105, 45)]),
])
def test_a_stepped_soffit_carries_bars_on_both_levels(outline, area, dia, expected):
    r = section(outline).place_zone(zone(), area)
    assert r.diameter == dia
    assert sorted(positions(r)) == [pytest.approx(p) for p in expected]


@pytest.mark.parametrize("area, dia, n", [(600.0, 20.0, 2), (1200.0, 20.0, 4), (2000.0, 25.0, 5)])
def test_a_v_soffit_takes_the_bars_of_the_flat_one_along_its_faces(area, dia, n):
    flat_r = section().place_zone(zone(), area)
    r = section(V_3DEG).place_zone(zone(), area)
    assert (flat_r.diameter, len(positions(flat_r))) == (dia, n)
    assert (r.diameter, len(positions(r))) == (dia, n)
    pts = sorted(positions(r))
    o = 35.0 + dia / 2
    # every bar at the cover from the nearest face, each face of the V carrying some
    assert [face_distance(p, V_3DEG) for p in pts] == pytest.approx([o] * n)
    assert min(x for x, _ in pts) < 150 < max(x for x, _ in pts)
    # within the pitch limits, no bare end of either face over e_max
    gaps = [math.dist(p, q) for p, q in zip(pts, pts[1:])]
    assert min(gaps) >= 50.0 - 1e-9 and max(gaps) <= 200.0 + 1e-9
    assert pts[0][0] - o <= 200.0 and 300 - o - pts[-1][0] <= 200.0


@pytest.mark.parametrize("outline, holes, zone_spec, at", [
    # the top of the web only, not the tops of the flanges
    (INVERTED_TEE, [], zone(Disposition.Top, member=MemberKind.beam(300, 700)), lambda x, y: y == 705.0),
    # the outer ends of the T-beam's flanges, not the sides of its web
    (T_BEAM, [], zone(Disposition.Side, [25.0]), lambda x, y: x in (-402.5, 702.5)),
    # with the walls' faces: the void's two side walls, each at its own extreme
    (rect(0, 0, 900, 600), [rect(200, 200, 500, 200)],
     zone(Disposition.Side, mode=WallMode.Parois, member=MemberKind.beam(600, 550)),
     lambda x, y: x in (45.0, 855.0, 155.0, 745.0)),
])
def test_top_and_side_zones_lie_at_the_furthest_level(outline, holes, zone_spec, at):
    s = section(outline, holes)
    pts = positions(s.place_zone(zone_spec, 0.0))
    assert pts and all(at(round(x, 9), round(y, 9)) for x, y in pts)


# 9.5.2(1): a column's bars are at least 8 mm. The 400 x 600 column must not take 17 bars
# of 6 mm for As,min = 0.002 A_c = 480 mm^2.
def test_a_column_takes_no_bar_under_8_mm():
    s = section(rect(0, 0, 400, 600))
    zone_spec = zone(Disposition.Peripheral, [6, 8, 10], MemberKind.column(-1.0e5))
    r = s.place_zone(zone_spec, 300.0)
    # ring 322 x 522 (o = 39): 2 and 3 steps a side, 10 bars; 480 / 50.3 asks 10
    assert (r.diameter, sum(layer.n_bars for layer in r.layers)) == (8.0, 10)
    assert s.place_zone(zone(Disposition.Side, [6, 8], MemberKind.column(-1.0e5)), 300.0).diameter == 8.0
    # a beam may still use them
    assert s.place_zone(zone(Disposition.Bottom, [6, 8], MemberKind.beam(100, 100)), 100.0).diameter == 6.0
    with pytest.raises(VarnokError, match="8 mm least diameter of a column's bars"):
        s.place_zone(zone(Disposition.Peripheral, [6], MemberKind.column(-1.0e5)), 300.0)


@pytest.mark.parametrize("reverse_hole", [False, True])
def test_a_peripheral_zone_with_both_wall_faces_rings_the_void_too(reverse_hole):
    # 20 mm bars 45 mm inside: the outer ring 510 x 710 (3 + 4 steps a side, 14 bars),
    # the ring round the 200 x 400 void 290 x 490 (2 + 3 steps, 10 bars), a bar in each of
    # its corners, 45 mm from both walls of the void.
    hole = rect(200, 200, 200, 400)
    s = section(rect(0, 0, 600, 800), [hole[::-1] if reverse_hole else hole])
    zone_spec = zone(Disposition.Peripheral, [20], MemberKind.column(-1.0e5), mode=WallMode.Parois)
    outer, inner = s.place_zone(zone_spec, 0.0).layers
    assert (outer.n_bars, inner.n_bars) == (14, 10)
    assert [d for d in [face_distance(p, hole) for p in inner.positions] if d < 60] == pytest.approx([45.0] * 6)
    for corner in [(155, 155), (445, 155), (445, 645), (155, 645)]:
        assert any(math.dist(corner, p) < 1e-9 for p in inner.positions)
    ring = inner.positions
    assert max(math.dist(p, q) for p, q in zip(ring, ring[1:] + ring[:1])) <= 200.0 + 1e-9
    assert inner.pitch == pytest.approx(490 / 3)
    [stricte] = s.place_zone(zone(Disposition.Peripheral, [20], MemberKind.column(-1.0e5)), 0.0).layers
    assert stricte.n_bars == 14


def test_a_clockwise_contour_gives_the_same_bars():
    ccw = section().place_zone(zone(), 1200.0)
    cw = section(rect(0, 0, 300, 500)[::-1]).place_zone(zone(), 1200.0)
    assert [c for p in sorted(positions(cw)) for c in p] == flat(sorted(positions(ccw)))


# Two selected faces meeting at a corner put their end bars on one spot (a right
# angle: both at the crossing of the two bar lines) or nearer than the pitch.
DIAMOND = [(300, 0), (600, 300), (300, 600), (0, 300)]
CHAMFERED_TOP = [(0, 0), (400, 0), (400, 500), (300, 600), (100, 600), (0, 500)]


@pytest.mark.parametrize("outline, devap, area", [
    (DIAMOND, 50.0, 2000.0),             # both upper faces, right angle at the apex
    (rect(0, 0, 300, 500), 135.0, 4000.0),  # the top and both sides
    (CHAMFERED_TOP, 50.0, 1500.0),       # the top and both chamfers, 135 degrees apart
])
def test_bars_of_faces_meeting_at_a_corner_keep_the_minimum_pitch(outline, devap, area):
    r = section(outline).place_zone(zone(Disposition.Top, [20.0], rules=PlacementRules(devap_deg=devap)), area)
    pts = positions(r)
    gaps = [math.dist(p, q) for i, p in enumerate(pts) for q in pts[i + 1:]]
    assert min(gaps) == pytest.approx(50.0) or min(gaps) > 50.0  # 20 + max(20, 25, 20), raised to e_min
    assert min(face_distance(p, outline) for p in pts) >= 45.0 - 1e-9  # cover 35 + 10
    assert r.area_placed >= area


V_LEAN = [(0, 12.0), (110, 0), (300, 6.0), (300, 500), (0, 500)]
NIB = [(0, 0), (140, 0), (150, -45), (160, 0), (300, 0), (300, 500), (0, 500)]
STEEP_RISE = 42.0 / math.tan(math.radians(60))  # a 42 mm step by a 60 degree riser 48.5 long
STEP_60DEG = [(0, 0), (150, 0), (150 + STEEP_RISE, 42), (300, 42), (300, 500), (0, 500)]


@pytest.mark.parametrize("outline, zone_spec, areas", [
    (STEP_5, zone(), [600.0, 1200.0, 1500.0, 2000.0]),
    (V_3DEG, zone(), [600.0, 1200.0, 1500.0, 2000.0]),
    (V_LEAN, zone(), [600.0, 1200.0, 1500.0]),
    (STEP_60DEG, zone(), [600.0, 1200.0]),
    (NIB, zone(diameters=[12.0, 25.0]), [900.0]),
    (DIAMOND, zone(Disposition.Top, [20.0], rules=PlacementRules(devap_deg=50.0)), [2000.0]),
    (CHAMFERED_TOP, zone(Disposition.Top, [20.0], rules=PlacementRules(devap_deg=50.0)), [1500.0]),
])
def test_a_ring_walked_the_other_way_gives_the_same_bars(outline, zone_spec, areas):
    # A 5 mm step must not take x = 45, 105, 154.75, 255 one way and 45, 100.25, 150, 255
    # the other, as it would if the face that starts at the step yielded.
    for area in areas:
        one = sorted(positions(section(outline).place_zone(zone_spec, area)))
        other = sorted(positions(section(outline[::-1]).place_zone(zone_spec, area)))
        assert flat(other) == [c for p in one for c in p]


def v_soffit_bars(outline, o, k, s_min=50.0, e_max=200.0):
    """k bars along the bar lines of a V soffit [A, apex, B, ...] between vertical sides:
    each line o inside its face, from o along the face past the side's corner to where the
    two lines cross, laid as one line: centred, at the pitch (length) / (k - 1) held
    within [s_min, e_max]."""
    (ax, ay), (vx, vy), (bx, by) = outline[:3]

    def unit(p, q):
        d = math.dist(p, q)
        return ((q[0] - p[0]) / d, (q[1] - p[1]) / d)

    ul, ur = unit((ax, ay), (vx, vy)), unit((vx, vy), (bx, by))
    ml, mr = (-ul[1], ul[0]), (-ur[1], ur[0])  # into the concrete, above
    start = (ax + o * ml[0] + o * ul[0], ay + o * ml[1] + o * ul[1])
    end = (bx + o * mr[0] - o * ur[0], by + o * mr[1] - o * ur[1])
    # the crossing: start + t ul = (apex + o mr) + u ur
    px, py = vx + o * mr[0] - start[0], vy + o * mr[1] - start[1]
    det = ul[0] * -ur[1] - ul[1] * -ur[0]
    t = (px * -ur[1] - py * -ur[0]) / det
    cross = (start[0] + t * ul[0], start[1] + t * ul[1])
    first, second = math.dist(start, cross), math.dist(cross, end)
    length = first + second
    pitch = min(max(length / (k - 1), s_min), e_max) if k > 1 else s_min
    bars = []
    for i in range(k):
        s = length / 2 + (i - (k - 1) / 2) * pitch
        if s <= first:
            bars.append((start[0] + s * ul[0], start[1] + s * ul[1]))
        else:
            bars.append((cross[0] + (s - first) * ur[0], cross[1] + (s - first) * ur[1]))
    return bars


@pytest.mark.parametrize("area, n", [(600.0, 2), (1200.0, 4)])
def test_a_symmetric_v_soffit_gets_a_symmetric_layout(area, n):
    # Faces 3 degrees off level: their bar lines, o = 45 off them, meet above the apex
    # and carry the bars as one line 2 x 105.2 long, the end bars in its corners when the
    # pitch allows: 4 bars at 70.1 (not the two beside the apex drawn back to stand 50
    # apart at x = 150 -+ 25, nor 3 bars at 47.3, 150, 201.35).
    pts = sorted(positions(section(V_3DEG).place_zone(zone(), area)))
    assert len(pts) == n
    assert flat(sorted((300 - x, y) for x, y in pts)) == [c for p in pts for c in p]
    assert flat(sorted(v_soffit_bars(V_3DEG, 45.0, n))) == [c for p in pts for c in p]


V_1MM = [(0, 1.0), (150, 0), (300, 1.0), (300, 500), (0, 500)]


@pytest.mark.parametrize("outline, area, dia, n", [
    (V_1MM, 900.0, 20.0, 3), (V_1MM, 1500.0, 20.0, 5), (V_1MM, 2000.0, 25.0, 5),
    (V_3DEG, 900.0, 20.0, 3), (V_3DEG, 1500.0, 20.0, 5), (V_3DEG, 2000.0, 25.0, 5),
])
def test_a_nearly_flat_v_soffit_is_laid_out_as_the_flat_one(outline, area, dia, n):
    # The flat 300 mm soffit: 3 x 20 at 45, 150, 255; 5 x 20 at 52.5 pitch; 5 x 25 at
    # 51.25. A V 1 mm deep or of 3 degrees keeps the bar of the right-hand corner (without
    # it: 45.3, 150, 202.35 and 47.3, 150, 201.35).
    flat_r = section().place_zone(zone(), area)
    r = section(outline).place_zone(zone(), area)
    assert (r.diameter, len(positions(r))) == (flat_r.diameter, len(positions(flat_r))) == (dia, n)
    pts = sorted(positions(r))
    assert flat(sorted(v_soffit_bars(outline, 35.0 + dia / 2, n))) == [c for p in pts for c in p]
    # symmetric, a bar in each corner and one over the apex
    assert flat(sorted((300 - x, y) for x, y in pts)) == [c for p in pts for c in p]
    assert pts[n // 2][0] == pytest.approx(150.0)
    if outline is V_1MM:  # a millimetre from flat: within that of the flat bars
        for (x, y), (fx, fy) in zip(pts, sorted(positions(flat_r))):
            assert abs(x - fx) <= 1.0 and abs(y - fy) <= 1.0


@pytest.mark.parametrize("apex", [150.0, 110.0, 237.5])
@pytest.mark.parametrize("area", [600.0, 900.0, 1200.0, 1500.0, 2000.0])
def test_bars_move_with_a_soffits_depth_by_no_more_than_it(apex, area):
    # A V soffit of depth 0 to 2 mm, its apex anywhere: no jump as it leaves the flat.
    flat_pts = sorted(positions(section().place_zone(zone(), area)))
    for depth in (1e-9, 1e-6, 1e-3, 0.1, 0.5, 1.0, 2.0):
        outline = [(0, depth), (apex, 0), (300, depth), (300, 500), (0, 500)]
        pts = sorted(positions(section(outline).place_zone(zone(), area)))
        assert len(pts) == len(flat_pts)
        assert max(math.dist(p, q) for p, q in zip(pts, flat_pts)) <= depth + 1e-9


@pytest.mark.parametrize("vertices", [[], [(100, 0)], [(40, 0)], [(160, 0)], [(40, 0), (100, 0), (300, 0)],
                                      [(20, 0)], [(1e-6, 0)]])
@pytest.mark.parametrize("reverse", [False, True])
def test_a_vertex_in_line_with_the_soffit_changes_no_bar(vertices, reverse):
    # 320 x 550, 900 mm^2: 3 x 20 at 45, 160, 275 (o = 45, line 230 long, pitch 115). A
    # vertex at (100, 0) must not give 60, 125, 275, nor one at (40, 0) 2 x 25 at 56.25, 256.25.
    outline = [(0, 0)] + vertices + [(320, 0), (320, 550), (0, 550)]
    r = section(outline[::-1] if reverse else outline).place_zone(zone(), 900.0)
    assert r.diameter == 20.0
    assert sorted(positions(r)) == [pytest.approx((x, 45.0)) for x in (45, 160, 275)]


# A V whose apex lies off the middle, and the same V drawn the other way about x = 150:
# the shorter line on the left, then on the right.
V_LEAN_MIRROR = [(300 - x, y) for x, y in V_LEAN[:3][::-1]] + [(300, 500), (0, 500)]


@pytest.mark.parametrize("outline", [V_LEAN, V_LEAN_MIRROR], ids=["short-left", "short-right"])
@pytest.mark.parametrize("area, n", [(600.0, 2), (900.0, 3), (1200.0, 4), (1500.0, 5)])
def test_an_asymmetric_v_is_laid_as_one_line_whichever_side_is_shorter(outline, area, n):
    # Both lines carry the bars as one, 110 and 190 mm faces: the bar over the middle of
    # the path lies on the longer face, not at the bend; with 2 bars the 200 mm e_max
    # holds them in from the corners.
    r = section(outline).place_zone(zone(), area)
    assert r.diameter == 20.0
    pts = positions(r)
    assert flat(sorted(pts)) == [c for p in sorted(v_soffit_bars(outline, 45.0, n)) for c in p]
    mirrored = section(V_LEAN_MIRROR if outline is V_LEAN else V_LEAN).place_zone(zone(), area)
    assert flat(sorted((300 - x, y) for x, y in positions(mirrored))) == [c for p in sorted(pts) for c in p]
    # each face's bars are a layout of their own
    apex_x = outline[1][0]
    for layer in r.layers:
        xs = [x for x, _ in layer.positions]
        assert all(x < apex_x for x in xs) or all(x > apex_x for x in xs)
    assert sum(layer.n_bars for layer in r.layers) == n


@pytest.mark.parametrize("outline", [V_3DEG, V_3DEG[::-1], V_1MM, V_1MM[::-1]])
def test_the_bar_at_a_bend_goes_with_the_face_first_along_x(outline):
    # 3 bars on a symmetric V: one in each corner and one where the lines cross over the
    # apex, which the left face keeps whichever way the ring runs.
    r = section(outline).place_zone(zone(), 900.0)
    groups = sorted(sorted(layer.positions) for layer in r.layers)
    left, right = groups
    assert [x for x, _ in left] == pytest.approx([45.0, 150.0], abs=2.5) and left[1][0] == pytest.approx(150.0)
    assert [x for x, _ in right] == pytest.approx([255.0], abs=2.5)


@pytest.mark.parametrize("outline", [NIB, NIB[::-1], [(300 - x, y) for x, y in NIB]])
def test_the_lines_either_side_of_a_nib_share_the_bars_evenly(outline):
    # 900 mm^2 of 20 mm bars: 3 asked, the lines 45 .. 95 and 205 .. 255 hold 2 each.
    # Shared in proportion they tie at 1.5: each line takes 2 and a bar in each of its
    # corners (not 45, 95 and 230, the line first in x taking the rounded-up share).
    r = section(outline).place_zone(zone(), 900.0)
    assert r.diameter == 20.0
    assert sorted(positions(r)) == [pytest.approx((x, 45.0)) for x in (45, 95, 205, 255)]


def test_a_short_nib_below_the_soffit_leaves_the_soffit_to_the_larger_bar():
    # The nib's tip is 45 mm below the soffit and its faces too steep to carry bars:
    # 12 mm bars (o = 41) do not reach the soffit from the tip, 25 mm ones (o = 47.5)
    # do. One 25 mm bar mid-way along each soffit line, 47.5 from the ends: x = 70 on
    # 47.5 .. 92.5 and 230 on 207.5 .. 252.5.
    r = section(NIB).place_zone(zone(diameters=[12.0, 25.0]), 900.0)
    assert r.diameter == 25.0
    assert sorted(positions(r)) == [pytest.approx((70, 47.5)), pytest.approx((230, 47.5))]


@pytest.mark.parametrize("area, dia, expected", [
    # o = 45: the lower line 45 .. 105 (o short of the riser's foot), the upper from o
    # past its head, 150 + 24.25 + 45, to 255, 42 + 45 high: one bar mid-way on each.
    (600.0, 20.0, [(75, 45), ((150 + STEEP_RISE + 45 + 255) / 2, 87)]),
    # 3 x 25 (o = 47.5): two on the lower line 47.5 .. 102.5, one mid-way on the upper.
    (1200.0, 25.0, [(47.5, 47.5), (102.5, 47.5), ((150 + STEEP_RISE + 47.5 + 252.5) / 2, 89.5)]),
])
def test_a_step_whose_riser_is_longer_than_the_bar_offset(area, dia, expected):
    # The upper level is within a bar's reach (42 < o) but its 60 degree riser, 48.5
    # long, is not: the two levels are separate faces, each line stopping o short of
    # its corner, and no bar closer than o to the riser.
    r = section(STEP_60DEG).place_zone(zone(), area)
    assert r.diameter == dia
    pts = sorted(positions(r))
    assert pts == [pytest.approx(p) for p in expected]
    assert min(face_distance(p, STEP_60DEG) for p in pts) == pytest.approx(35 + dia / 2)


# ---- peripheral ring

L_SHAPE = [(0, 0), (600, 0), (600, 200), (200, 200), (200, 600), (0, 600)]
CHAMFERED = [(30, 0), (370, 0), (400, 30), (400, 370), (370, 400), (30, 400), (0, 370), (0, 30)]
SMALL_CHAMFERS = [(10, 0), (390, 0), (400, 10), (400, 390), (390, 400), (10, 400), (0, 390), (0, 10)]
V_NOTCH = [(0, 0), (195, 0), (200, 60), (205, 0), (400, 0), (400, 400), (0, 400)]
DENTED = [(290.0, 0.0)] + [(300 * math.cos(math.pi * i / 128), 300 * math.sin(math.pi * i / 128))
                           for i in range(1, 256)]
DUMBBELL = [(0, 0), (300, 0), (300, 130), (500, 130), (500, 0), (800, 0), (800, 300), (500, 300), (500, 170),
            (300, 170), (300, 300), (0, 300)]


# n: a bar at each corner and every stretch between corners cut into steps of at
# most e_max = 200, raised to ceil(area / A20) where that is more.
@pytest.mark.parametrize("outline, link, area, n", [
    (rect(0, 0, 1000, 200), 0.0, 2000.0, 12),  # 910 / 200 -> 5 steps a long side, 1 a short one
    (rect(0, 0, 400, 400)[::-1], 8.0, 2000.0, 8),  # 294 -> 2 steps a side; 7 bars asked
    # The bars keep o from the long faces (not 8.8 mm); 8 by spacing, 2 steps a side, and
    # the 2 more asked go to the longest steps, where all four sides tie: one each.
    (CHAMFERED, 0.0, 3000.0, 12),
    (SMALL_CHAMFERS, 10.0, 3000.0, 12),  # the short faces vanish at that depth
    (L_SHAPE, 0.0, 2500.0, 12),  # the ring's inner corner stands further off; 3+1+2+2+1+3 steps
    (V_NOTCH, 0.0, 3000.0, 10),  # the ring bends round the tip of the notch
    (DENTED, 0.0, 3000.0, 10),  # and round the tip of a shallow dent; 1602 / 200 -> 9
])
def test_peripheral_bars_lie_at_the_axis_distance_from_every_face(outline, link, area, n):
    r = section(outline).place_zone(
        zone(Disposition.Peripheral, [20], MemberKind.column(-1.0e5), rules=PlacementRules(link_dia=link)), area)
    o = 35.0 + link + 10.0
    [layer] = r.layers
    assert layer.n_bars == n >= math.ceil(area / A20)
    ring = layer.positions
    assert max(math.dist(p, q) for p, q in zip(ring, ring[1:] + ring[:1])) <= 200.0 + 1e-9
    distances = [face_distance(p, outline) for p in layer.positions]
    assert min(distances) == pytest.approx(o, abs=1e-9)
    # Nowhere further than the corner of a right-angled re-entrant corner: a sharp
    # one must not send the ring deep into the section.
    assert max(distances) <= o * math.sqrt(2) + 1e-9
    if outline not in (L_SHAPE, V_NOTCH, DENTED):
        assert max(distances) == pytest.approx(o, abs=1e-9)


def test_the_peripheral_ring_starts_at_the_first_corner_and_walks_the_contour():
    r = section(rect(0, 0, 1000, 200)).place_zone(
        zone(Disposition.Peripheral, [20], MemberKind.column(-1.0e5)), 0.0)
    # As,min 0.002 A_c = 400 -> 2 bars, raised to 4, would stand 510 mm apart on the 2040 mm
    # ring; the 910 mm sides need 5 steps of 182 <= e_max, the 110 mm ends one
    [layer] = r.layers
    assert layer.pitch == pytest.approx(182.0)
    xs = [45, 227, 409, 591, 773, 955]
    assert [c for p in layer.positions for c in p] == flat([(x, 45) for x in xs] + [(x, 155) for x in xs[::-1]])
    assert r.governing == Governing.SpacingMax


# 9.5.2(4): a bar in each corner. The 300 x 500 column's 210 x 410 ring must not take four
# bars at a 310 mm pitch, nor eight with two corners empty.
@pytest.mark.parametrize("e_max, area, corners_and_more", [
    (200.0, 0.0, [(150, 45), (255, 45 + 410 / 3), (255, 455 - 410 / 3), (150, 455), (45, 455 - 410 / 3),
                  (45, 45 + 410 / 3)]),
    (300.0, 2500.0, [(150, 45), (255, 250), (150, 455), (45, 250)]),  # 8 bars: 2 steps a side
])
def test_a_peripheral_ring_has_a_bar_in_every_corner_and_no_gap_over_e_max(e_max, area, corners_and_more):
    r = section(rect(0, 0, 300, 500)).place_zone(
        zone(Disposition.Peripheral, [20], MemberKind.column(-1.0e5), rules=PlacementRules(e_max=e_max)), area)
    [layer] = r.layers
    corners = [(45, 45), (255, 45), (255, 455), (45, 455)]
    assert [c for p in sorted(layer.positions) for c in p] == flat(sorted(corners + corners_and_more))
    assert layer.pitch == pytest.approx(max(210 / 2, 410 / (3 if e_max == 200.0 else 2)))


# Chamfers of 100 mm legs leave 104 mm of ring along each, more than the 50 mm pitch: each
# 45-degree bend is a corner of its own (9.5.2(4)), eight in all, where the short ones of
# CHAMFERED make one corner each. The ring 45 mm in: y = 45 meets the chamfer
# x - y = 300 - 45 sqrt 2 at x = 345 - 45 sqrt 2 = 281.36. The ring's sides between the
# bends, 162.7 mm, are its longest steps: the 2 bars more that 3000 mm^2 asks go to all four.
@pytest.mark.parametrize("area, n", [(0.0, 8), (3000.0, 12)])
def test_long_chamfers_put_a_bar_in_each_of_their_bends(area, n):
    octagon = [(100, 0), (300, 0), (400, 100), (400, 300), (300, 400), (100, 400), (0, 300), (0, 100)]
    r = section(octagon).place_zone(zone(Disposition.Peripheral, [20], MemberKind.column(-1.0e5)), area)
    [layer] = r.layers
    a = 345.0 - 45.0 * math.sqrt(2)
    b = 400.0 - a
    corners = [(b, 45), (a, 45), (355, b), (355, a), (a, 355), (b, 355), (45, a), (45, b)]
    assert layer.n_bars == n
    assert all(min(math.dist(c, p) for p in layer.positions) < 1e-9 for c in corners)


# A section symmetric about x = axis gets bars symmetric about it, the same whichever
# vertex its outline starts at and whichever way it runs: equal faces or stretches of a
# ring that tie for the bars left over each take one. A square column's 12 bars were 10,
# three steps on two sides and two on the others, the sides chosen by the ring's start;
# a tee's flange sides took 3 and 2 bars a layer; a hexagon drawn far off took its extra
# bars where the round-off of its arc lengths put them, and a ring without corners, a
# 16-gon's, started its bars at whichever vertex its outline started at.
TEE_FLANGE = [(0, 0), (300, 0), (300, 500), (600, 500), (600, 700), (-300, 700), (-300, 500), (0, 500)]
HEXAGON = [(1e5 + 400 * math.cos(math.pi * k / 3), -7e4 + 400 * math.sin(math.pi * k / 3)) for k in range(6)]
SIXTEEN_GON = [(2e4 + 300 * math.cos(math.pi * k / 8), 3e4 + 300 * math.sin(math.pi * k / 8)) for k in range(16)]


@pytest.mark.parametrize("outline, zone_spec, area, axis", [
    (CHAMFERED, zone(Disposition.Peripheral, [20], MemberKind.column(-1.0e5)), 3000.0, 200.0),
    (rect(0, 0, 400, 400), zone(Disposition.Peripheral, [20], MemberKind.column(-1.0e5)), 3000.0, 200.0),
    (HEXAGON, zone(Disposition.Peripheral, [20], MemberKind.column(-1.0e5)), 8400.0, 1e5),
    (SIXTEEN_GON, zone(Disposition.Peripheral, [20], MemberKind.column(-1.0e5)), 3500.0, 2e4),
    (TEE_FLANGE, zone(Disposition.Side, [20], lits=LitsSpec(3, 30.0)), 4500.0, 150.0),
])
def test_a_symmetric_section_gets_symmetric_bars_from_any_start(outline, zone_spec, area, axis):
    def same(ps, qs):
        left = list(qs)
        for p in ps:
            near = min(left, key=lambda q: math.dist(p, q))
            assert math.dist(p, near) < 1e-6, (p, ps, qs)
            left.remove(near)
        return not left

    first = None
    for k in range(len(outline)):
        for ring in (outline[k:] + outline[:k], (outline[k:] + outline[:k])[::-1]):
            pts = positions(section(ring).place_zone(zone_spec, area))
            assert same(pts, [(2.0 * axis - x, y) for x, y in pts])
            first = first or pts
            assert same(pts, first)


def test_l_shaped_column_has_a_bar_at_its_re_entrant_corner():
    # The ring 45 mm inside: 510, 110, 400, 400, 110, 510 mm between corners, cut into
    # 3, 1, 2, 2, 1, 3 steps (<= 200); its inner corner at (155, 155), where the two moved
    # faces meet (a right angle is not rounded).
    r = section(L_SHAPE).place_zone(zone(Disposition.Peripheral, [20], MemberKind.column(-1.0e5)), 2500.0)
    [layer] = r.layers
    assert layer.pitch == pytest.approx(200.0)
    assert [c for p in layer.positions for c in p] == flat([
        (45, 45), (215, 45), (385, 45), (555, 45), (555, 155), (355, 155), (155, 155), (155, 355), (155, 555),
        (45, 555), (45, 385), (45, 215)])


# A jog, an inner corner and an outer one nearer each other along the ring than s_min = 80,
# holds a bar at each (8 mm bars 19 mm in, c0 = 33): they are no chamfer, whose turns go
# one way. An L's short arm, its inner corner (71, 102) 79 mm from its end (71, 181);
# a tee's re-entrant corners 60 mm from its flange's tips, the tips' corners 52 apart. The
# stretches between corners cut into steps of at most e_max = 120: the L's 162 mm sides in
# two, the tee's 202 mm top in two.
@pytest.mark.parametrize("outline, bars", [
    ([(0, 0), (200, 0), (200, 121), (90, 121), (90, 200), (0, 200)],
     [(19, 19), (100, 19), (181, 19), (181, 102), (71, 102), (71, 181), (19, 181), (19, 100)]),
    ([(0, 0), (120, 0), (120, 120), (180, 120), (180, 210), (-60, 210), (-60, 120), (0, 120)],
     [(19, 19), (101, 19), (101, 139), (161, 139), (161, 191), (60, 191), (-41, 191), (-41, 139), (19, 139)]),
], ids=["L", "tee"])
def test_both_corners_of_a_jog_hold_a_bar(outline, bars):
    rules = PlacementRules(cover=15.0, e_min=80.0, e_max=120.0)
    r = section(outline).place_zone(zone(Disposition.Peripheral, [8.0], MemberKind.beam(300, 100), rules=rules), 0.0)
    assert sorted(positions(r)) == [pytest.approx(p) for p in sorted(bars)]


# Two corners of a ring nearer than the bar and its clear distance (8.2(2)) share one
# bar at their middle: the 160 mm tip of a flange, 16 mm bars 42 + 10 + 8 = 60 mm in,
# must not hold two bars 40 mm apart (clear 24 < 25 mm), nor the bends round a shallow
# dent two bars 35 mm apart.
@pytest.mark.parametrize("outline, zone_spec, area, shared", [
    ([(0, 0), (938, 0), (938, 799), (1098, 799), (1098, 959), (-160, 959), (-160, 799), (0, 799)],
     zone(Disposition.Peripheral, [16.0], MemberKind.beam(300, 719.1),
          rules=PlacementRules(cover=42.0, e_max=150.0, link_dia=10.0)), 11710.0, [(1038, 879), (-100, 879)]),
    (DENTED, zone(Disposition.Peripheral, [20], MemberKind.column(-1.0e5)), 3000.0, []),
])
def test_ring_corners_nearer_than_the_clear_distance_share_a_bar(outline, zone_spec, area, shared):
    r = section(outline).place_zone(zone_spec, area)
    pts = positions(r)
    c0 = r.diameter + max(r.diameter, 25.0, 20.0)
    assert min(math.dist(p, q) for i, p in enumerate(pts) for q in pts[i + 1:]) >= c0
    assert all(min(math.dist(x, p) for p in pts) < 1e-9 for x in shared)


@pytest.mark.parametrize("wall, fits", [(100.0, True), (90.0, False)])
def test_a_peripheral_ring_keeps_its_axis_distance_from_a_void(wall, fits):
    # 25 mm bars stand 35 + 12.5 = 47.5 mm inside the outer faces; a box wall of 90 mm
    # leaves them 42.5 mm from the void, too near.
    hole = rect(wall, wall, 600 - 2 * wall, 800 - 2 * wall)
    s = section(rect(0, 0, 600, 800), [hole])
    zone_spec = zone(Disposition.Peripheral, [25], MemberKind.column(-1.0e5))
    if not fits:
        with pytest.raises(VarnokError, match="peripheral reinforcement does not fit"):
            s.place_zone(zone_spec, 0.0)
        return
    pts = positions(s.place_zone(zone_spec, 0.0))
    assert min(face_distance(p, hole) for p in pts) >= 52.5 - 1e-9


def test_a_peripheral_ring_holds_four_bars_even_when_they_crowd():
    # 130 x 130: the ring is 40 x 40, four bars at 40 < 50 mm
    r = section(rect(0, 0, 130, 130)).place_zone(
        zone(Disposition.Peripheral, [20], MemberKind.column(-1.0)), 0.0)
    assert [c for p in positions(r) for c in p] == flat([(45, 45), (85, 45), (85, 85), (45, 85)])
    assert r.governing == Governing.DiameterMax


# ---- refusals

NAN = float("nan")


@pytest.mark.parametrize("outline, zone_spec, area, message", [
    (None, zone(diameters=[], bundle=5), 100.0,
     "GROUPE ng=5 exceeds the EN 1992 §8.9.1 bundle limit (nb <= 4)"),
    (None, zone(), 7000.0,
     "section non-dimensionnable: required steel 7000 exceeds As,max 6000 (enlarge the concrete)"),
    ([(0, 0), (300, 0), (150, 300)], zone(Disposition.Side), 100.0,
     "no face matches the requested disposition (check the disposition / wall mode)"),
    (None, zone(diameters=[]), 100.0, "empty diameter catalogue"),
    (None, zone(diameters=[32], bundle=4), 100.0,
     "GROUPE ng=4: no catalogue diameter satisfies the EN 1992 §8.9.1 equivalent-diameter limit "
     "phi_n = phi*sqrt(ng) <= 55 mm (use a smaller diameter or fewer bars)"),
    (None, zone(diameters=[20, NAN]), 100.0, "catalogue diameter must be a finite positive value, got NaN"),
    (None, zone(diameters=[-20]), 100.0, "catalogue diameter must be a finite positive value, got -20"),
    (None, zone(rules=PlacementRules(e_max=40.0)), 1200.0,
     "minimum pitch 50 of diameter 20 exceeds the maximum pitch e_max 40 (check the placement rules)"),
    (None, zone(rules=PlacementRules(cover=NAN)), 100.0, "placement rule cover must be finite, got NaN"),
    (None, zone(rules=PlacementRules(cover=-10.0)), 100.0,
     "placement rule cover must not be negative, got -10"),
    (None, zone(), NAN, "required steel area must be finite, got NaN"),
    (rect(0, 0, 80, 80), zone(Disposition.Peripheral, member=MemberKind.column(-1.0)), 0.0,
     "section non-dimensionnable: peripheral reinforcement does not fit within the spacing limit"),
    # no step between corners can be both >= 50 (the 8.2(2) pitch) and <= e_max 40
    (None, zone(Disposition.Peripheral, [20], member=MemberKind.column(-1.0), rules=PlacementRules(e_max=40.0)),
     0.0, "section non-dimensionnable: peripheral reinforcement does not fit within the spacing limit"),
    # one ring cannot pass a 40 mm neck with bars 45 mm from each face
    (DUMBBELL, zone(Disposition.Peripheral, [20], member=MemberKind.column(-1.0)), 0.0,
     "section non-dimensionnable: peripheral reinforcement does not fit within the spacing limit"),
    (None, zone(diameters=[20]), 2000.0,
     "section non-dimensionnable: cannot fit the reinforcement within the spacing / cover / layer limits"),
    # six layers of 8 mm bars would reach 204 mm up a 120 mm slab
    (rect(0, 0, 300, 120), zone(diameters=[8], member=MemberKind.beam(300, 80),
                                lits=LitsSpec(max_layers=10)), 1400.0,
     "section non-dimensionnable: cannot fit the reinforcement within the spacing / cover / layer limits"),
])
def test_refusals(outline, zone_spec, area, message):
    s = section(outline)
    s.add_bar_dia(40, 40, 12, STEEL)  # within every outline here
    with pytest.raises(VarnokError, match="^unsupported operation: (.*)$") as info:
        s.place_into(zone_spec, area)
    assert str(info.value) == "unsupported operation: " + message
    assert s.bars == [(40, 40, math.pi * 36, False)]


# ---- appending to the section


@pytest.mark.parametrize("bundle, bar_area", [(1, A20), (2, 2 * A20), (0, A20)])
def test_place_into_appends_exactly_the_placed_bars(bundle, bar_area):
    s = section()
    s.add_zone("top", [])
    zone_spec = zone(diameters=[20], bundle=bundle)
    expected = s.place_zone(zone_spec, 1200.0)
    assert s.n_bars == 0
    r = s.place_into(zone_spec, 1200.0)
    n = sum(layer.n_bars for layer in r.layers)
    assert s.n_bars == n and positions(r) == positions(expected)
    assert [(x, y) for x, y, _, _ in s.bars] == positions(r)
    assert all(a == pytest.approx(bar_area) and not confined for _, _, a, confined in s.bars)
    assert sum(a for _, _, a, _ in s.bars) == pytest.approx(r.area_placed)
    assert [z.bars for z in s.zones] == [[]]
    s.place_into(zone_spec, 1200.0)  # the second placement ignores the first one's bars
    assert s.n_bars == 2 * n and s.bars[n:] == s.bars[:n]


def test_results_are_fresh_copies_with_the_shared_governing_member():
    r = section().place_zone(zone(), 1200.0)
    assert isinstance(r, PlacementResult)
    a, b = r.layers, r.layers
    assert a is not b and a[0] is not b[0] and isinstance(a[0], BarLayout)
    assert (a[0].positions, a[0].pitch) == (b[0].positions, b[0].pitch)
    assert r.governing is Governing.SpacingMax


@pytest.mark.parametrize("holder, intruder, message", [
    (lambda s, r: s.place_zone(zone(), r), lambda s: s.add_bar(0.0, 0.0, 1.0, STEEL), "Already borrowed"),
    (lambda s, r: s.place_into(zone(), r), lambda s: s.n_bars, "Already mutably borrowed"),
])
def test_placement_holds_the_section_for_the_whole_call(holder, intruder, message):
    s = section()
    r = Reentrant(lambda: intruder(s))
    holder(s, r)
    assert r.raised.startswith(message + ": ")
    s.set_normal()  # released afterwards


# ---- the rules a placement reports, on random sections

from hypothesis import example, given, settings, strategies as hst  # noqa: E402


def t_shape(bw, hw, ov, hf):
    return [(0, 0), (bw, 0), (bw, hw), (bw + ov, hw), (bw + ov, hw + hf), (-ov, hw + hf), (-ov, hw), (0, hw)]


def inward_normals(ring, outer):
    """Unit normals of each edge pointing into the concrete."""
    area = sum(a[0] * b[1] - b[0] * a[1] for a, b in zip(ring, ring[1:] + ring[:1]))
    side = (1 if area > 0 else -1) * (1 if outer else -1)
    out = []
    for a, b in zip(ring, ring[1:] + ring[:1]):
        dx, dy = b[0] - a[0], b[1] - a[1]
        length = math.hypot(dx, dy)
        out.append((-side * dy / length, side * dx / length))
    return out


def point_in(ring, p):
    inside = False
    for a, b in zip(ring, ring[1:] + ring[:1]):
        if (a[1] > p[1]) != (b[1] > p[1]) and p[0] < a[0] + (p[1] - a[1]) * (b[0] - a[0]) / (b[1] - a[1]):
            inside = not inside
    return inside


@hst.composite
def placements(draw):
    kind = draw(hst.sampled_from(["rect", "tee", "inverted", "box", "polygon"]))
    b, h = draw(hst.floats(250, 1200)), draw(hst.floats(250, 1200))
    holes = []
    if kind == "polygon":  # a regular polygon, turned
        k, turn = draw(hst.integers(5, 16)), draw(hst.floats(0, 1))
        outline = [(b * math.cos(2 * math.pi * (i + turn) / k), b * math.sin(2 * math.pi * (i + turn) / k))
                   for i in range(k)]
    elif kind == "rect":
        outline = rect(0, 0, b, h)
    elif kind == "box":
        t = draw(hst.floats(160, 300))
        b, h = max(b, 2 * t + 150), max(h, 2 * t + 150)
        outline, holes = rect(0, 0, b, h), [rect(t, t, b - 2 * t, h - 2 * t)]
        if draw(hst.booleans()):
            holes = [holes[0][::-1]]
    else:
        ov, hf = draw(hst.floats(160, 600)), draw(hst.floats(160, 300))
        outline = t_shape(b, h, ov, hf)
        if kind == "inverted":
            outline = [(x, h + hf - y) for x, y in outline][::-1]
    if draw(hst.booleans()):
        outline = outline[::-1]
    disposition = draw(hst.sampled_from([Disposition.Top, Disposition.Bottom, Disposition.Side,
                                         Disposition.Peripheral]))
    column = draw(hst.booleans())
    member = MemberKind.column(-draw(hst.floats(0, 3e6))) if column else MemberKind.beam(300, 0.9 * h)
    rules = PlacementRules(cover=draw(hst.floats(20, 50)), e_max=draw(hst.floats(150, 300)),
                           link_dia=draw(hst.sampled_from([0.0, 8.0, 10.0])))
    mode = draw(hst.sampled_from([WallMode.Stricte, WallMode.Parois]))
    lits = LitsSpec(draw(hst.integers(1, 3)), 30.0)
    area = draw(hst.floats(0, 0.03)) * b * h
    return outline, holes, disposition, column, member, rules, mode, lits, area, kind != "polygon"


# A regular nonagon turns 40 degrees at each vertex, no corner: 26 bars of 8 mm at equal
# steps of 53.1 along the ring stand 49.98 mm apart across a vertex.
NONAGON = [(250.0 * math.cos(2 * math.pi * i / 9), 250.0 * math.sin(2 * math.pi * i / 9)) for i in range(9)]


@settings(max_examples=300, deadline=None)
@given(placements())
@example((NONAGON, [], Disposition.Peripheral, False, MemberKind.beam(300, 225.0),
          PlacementRules(cover=20.0, e_max=150.0), WallMode.Stricte, LitsSpec(1, 30.0), 1287.5, False))
def test_a_placement_meets_the_rules_it_reports(case):
    outline, holes, disposition, column, member, rules, mode, lits, area, right_angles = case
    s = section(outline, holes)
    zone_spec = ZoneSpec(disposition, DiameterCatalogue.full(), STEEL, member, mode=mode, rules=rules, lits=lits)
    try:
        r = s.place_zone(zone_spec, area)
    except VarnokError as e:
        assert "non-dimensionnable" in str(e) or "no face matches" in str(e)
        return
    phi = r.diameter
    o = phi / 2 + rules.cover + rules.link_dia
    c0 = phi + max(rules.k1 * phi, rules.d_g + rules.k2, 20.0)
    s_min = max(rules.e_min, c0)
    pts = positions(r)
    assert r.area_placed == pytest.approx(len(pts) * math.pi * phi**2 / 4, rel=1e-12)
    assert r.area_placed >= area
    if column:
        assert phi >= 8.0
    rings = [outline] + list(holes)
    walls = rings if mode == WallMode.Parois else [outline]
    # cover: every bar in the concrete, the axis distance from every face
    for p in pts:
        assert point_in(outline, p) and not any(point_in(hole, p) for hole in holes)
        assert min(face_distance(p, ring) for ring in rings) >= o - 1e-7
    # 8.2(2): no two bars nearer than the bar and its clear distance, whatever face or
    # corner they stand at
    for i, p in enumerate(pts):
        assert all(math.dist(p, q) >= c0 - 1e-7 for q in pts[i + 1:])
    if not right_angles:  # the corner and face rules below are written for right angles
        if disposition == Disposition.Peripheral:
            # the pitch between neighbours, measured straight: the polygons' corners lie
            # further apart than s_min
            ring = r.layers[0].positions
            steps = [math.dist(p, q) for p, q in zip(ring, ring[1:] + ring[:1])]
            assert max(steps) <= rules.e_max + 1e-7 and min(steps) >= s_min - 1e-7
        return
    if disposition == Disposition.Peripheral:
        # 9.5.2(4): a bar in every corner of each ring (right angles: o from both faces),
        # but two corners nearer than c0 (a thin flange's tip) share one at their middle
        corners = []
        for ring in walls:
            normals = inward_normals(ring, ring is outline)
            for k, v in enumerate(ring):
                m0, m1 = normals[k - 1], normals[k]
                corners.append((v[0] + o * (m0[0] + m1[0]), v[1] + o * (m0[1] + m1[1])))
        corner_bars = []
        for c in corners:
            shared = [((c[0] + d[0]) / 2, (c[1] + d[1]) / 2) for d in corners if 0 < math.dist(c, d) < c0]
            assert min(math.dist(x, p) for x in [c] + shared for p in pts) < 1e-6
            corner_bars += [c] + shared
        assert len(r.layers) == len(walls)
        # no step over e_max round a ring; neighbours along it, measured straight (across
        # a bend too), no nearer than s_min, but where both hold corners nearer than that
        for layout in r.layers:
            ring = layout.positions
            for p, q in zip(ring, ring[1:] + ring[:1]):
                assert math.dist(p, q) <= min(rules.e_max, layout.pitch) + 1e-7
                both = all(min(math.dist(c, x) for c in corner_bars) < 1e-6 for x in (p, q))
                assert math.dist(p, q) >= s_min - 1e-7 or both
        return
    # faces: the layer's pitch is kept between its bars, s_min <= pitch, and <= e_max
    # where the bars are spread, no bar line's end left bare over e_max
    for layout in r.layers:
        ps = layout.positions
        assert all(math.dist(p, q) == pytest.approx(layout.pitch) for p, q in zip(ps, ps[1:]))
        assert layout.pitch >= s_min - 1e-7
        if layout.layer_index == 0:
            assert layout.n_bars == 1 or layout.pitch <= rules.e_max + 1e-7
            ends = face_ends(walls, ps, o)
            assert ends is not None and max(ends) <= rules.e_max + 1e-7
    # the zone lies along the faces at the section's furthest level its way
    sign = 1 if disposition == Disposition.Bottom else -1
    for layout in (x for x in r.layers if x.layer_index == 0):
        for p in layout.positions:
            if disposition == Disposition.Side:
                extremes = [x + sign * o for ring in walls for x, sign in
                            [(min(q[0] for q in ring), 1 if ring is outline else -1),
                             (max(q[0] for q in ring), -1 if ring is outline else 1)]]
                assert min(abs(p[0] - x) for x in extremes) < 1e-6
            else:
                def f(p):
                    return sign * p[1]
                extremes = [min(f(q) for q in ring) + (o if ring is outline else -o) for ring in walls]
                assert min(abs(f(p) - x) for x in extremes) < 1e-6


def face_ends(walls, ps, o):
    """The bare ends of a layer's bar line on the face its bars sit o from, or None."""
    best = None
    for ring in walls:
        for a, b in zip(ring, ring[1:] + ring[:1]):
            length = math.dist(a, b)
            u = ((b[0] - a[0]) / length, (b[1] - a[1]) / length)
            off = [abs((p[0] - a[0]) * u[1] - (p[1] - a[1]) * u[0]) for p in ps]
            t = [(p[0] - a[0]) * u[0] + (p[1] - a[1]) * u[1] for p in ps]
            if max(abs(d - o) for d in off) < 1e-6 and min(t) > 0 and max(t) < length:
                if best is None or length > best[0]:
                    best = (length, (min(t) - o, length - o - max(t)))
    return best and best[1]


@settings(max_examples=60, deadline=None)
@given(hst.floats(250, 900), hst.floats(0.2, 0.8), hst.floats(-38, 38).filter(lambda r: abs(r) > 0.1),
       hst.booleans(), hst.floats(0, 0.02))
def test_bars_follow_a_soffit_stepped_or_sloped_within_their_reach(b, at, rise, sloped, ratio):
    # Both levels of a soffit stepped or sloped within a bar's axis distance (o >= 35 + 4)
    # carry the zone: every bar keeps the cover from every face and the clear distance
    # from the others, and the first layer lies along the soffit, at most o above its
    # higher level.
    x = at * b
    if sloped:
        outline = [(0.0, abs(rise)), (x, 0.0), (b, abs(rise)), (b, 500.0), (0.0, 500.0)]
    else:
        outline = [(0.0, max(-rise, 0.0)), (x, max(-rise, 0.0)), (x, max(rise, 0.0)), (b, max(rise, 0.0)),
                   (b, 500.0), (0.0, 500.0)]
    area = ratio * b * 500.0
    try:
        r = section(outline).place_zone(zone(member=MemberKind.beam(b, 450)), area)
    except VarnokError as e:
        assert "non-dimensionnable" in str(e)
        return
    phi = r.diameter
    o, c0 = 35.0 + phi / 2, phi + max(phi, 25.0, 20.0)
    pts = positions(r)
    assert r.area_placed >= area
    assert min(face_distance(p, outline) for p in pts) >= o - 1e-7
    assert all(math.dist(p, q) >= c0 - 1e-7 for i, p in enumerate(pts) for q in pts[i + 1:])
    first = [p for layer in r.layers if layer.layer_index == 0 for p in layer.positions]
    assert max(y for _, y in first) <= abs(rise) + o + 1e-7


# A tee's flange round the web's top, bars round the whole outline: 10 mm bars, o = 48 +
# 10 + 5 = 63, c0 = 35, s_min = 50. The tip of the 160 mm flange is one corner at the middle
# of its two, (347, 563); the stretch to it from the re-entrant corner (187, 546) is 160 + 17
# mm long. Three equal steps of 59 put the last bar before the bend 42 and 17 mm from the tip's
# bar, 45.3 mm straight across; two steps of 88.5 leave 73.5.
def test_a_tee_placed_round_its_re_entrant_corner_meets_the_rules():
    tee = [(0, 0), (250.0, 0), (250.0, 483.0), (410.0, 483.0), (410.0, 643.0), (-160.0, 643.0), (-160.0, 483.0),
           (0, 483.0)]
    case = (tee, [], Disposition.Peripheral, False, MemberKind.beam(300, 0.9 * 483),
            PlacementRules(cover=48.0, e_max=150.0, link_dia=10.0), WallMode.Stricte, LitsSpec(1, 30.0), 1886.71875,
            True)
    test_a_placement_meets_the_rules_it_reports.hypothesis.inner_test(case)
    r = section(tee).place_zone(ZoneSpec(Disposition.Peripheral, DiameterCatalogue.full(), STEEL, case[4],
                                         rules=case[5]), case[8])
    assert r.diameter == 10.0 and r.area_placed >= case[8]
    under = sorted(p for p in positions(r) if p[1] == pytest.approx(546.0) and p[0] > 150.0)
    assert under == [pytest.approx(p) for p in [(187.0, 546.0), (275.5, 546.0)]]
    assert any(math.dist(p, (347.0, 563.0)) < 1e-9 for p in positions(r))
