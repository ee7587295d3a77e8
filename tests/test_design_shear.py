"""Shear check of a concrete section (EN 1992-1-1 6.2) and the principal tensile stress
at its centroid, on the reference beam (300 x 500 C30/37, three 20 mm bars 50 mm above
the bottom face: d = 450, z = 405, A_sl = 942.48 mm^2) and a prestressed 400 x 800
C40/50 section (four 16 mm bars at 50 mm, one 1800 mm^2 tendon at 150 mm)."""
import math

import pytest

from varnok import (ConcreteMaterial, ConcreteSection, PrestressState, Reconciliation, ShearVerdict,
                    SteelMaterial, StrandMaterial, VarnokError)

B, H, D = 300.0, 500.0, 450.0
A_SL = 3 * math.pi * 20.0**2 / 4
Z = 0.9 * D
F_YWD = 500.0 / 1.15
K = 1.0 + math.sqrt(200.0 / D)                            # Eq 6.2a: 1.6667
V_MIN = 0.035 * K**1.5 * math.sqrt(30.0)                  # Eq 6.3N
V_B = 1.0 * B * Z * 0.6 * (1 - 30.0 / 250) * 20.0         # alpha_cw b_w z nu1 f_cd (Eq 6.9): 1283040 N


def rect(x0, y0, b, h):
    return [(x0, y0), (x0 + b, y0), (x0 + b, y0 + h), (x0, y0 + h)]


def beam(bars=((50.0, 50.0), (150.0, 50.0), (250.0, 50.0)), dia=20.0):
    s = ConcreteSection(rect(0.0, 0.0, B, H), ConcreteMaterial.eurocode(30.0))
    for x, y in bars:
        s.add_bar_dia(x, y, dia, SteelMaterial.eurocode(500.0))
    return s


# --- reinforced beam -------------------------------------------------------------------

def test_geometry_and_v_rd_c_eq_6_2a_reference_beam():
    v = beam().shear(50e3)
    assert isinstance(v, ShearVerdict)
    assert (v.b_w, v.d, v.z) == pytest.approx((B, D, Z), rel=1e-9)
    assert v.a_sl == pytest.approx(A_SL, rel=1e-12)
    assert v.k_size == pytest.approx(K, rel=1e-14)
    assert v.rho_l == pytest.approx(A_SL / (B * D), rel=1e-9)
    # Eq 6.2a: 0.12 k (100 rho_l f_ck)^(1/3) b_w d = 74.42 kN; Eq 6.2b floor 55.68 kN
    expected = 0.18 / 1.5 * K * (100 * A_SL / (B * D) * 30.0) ** (1 / 3) * B * D
    assert expected == pytest.approx(74424.6, rel=1e-6)
    assert v.v_rd_c == v.v_rd_c_cracked == pytest.approx(expected, rel=1e-9)
    assert v.v_rd_c_min == pytest.approx(V_MIN * B * D, rel=1e-9)
    assert v.v_rd_c_uncracked == 0.0 and v.sigma_cp == 0.0
    # no links needed: V_Rd = V_Rd,c
    assert (v.links_required, v.v_rd, v.ok) == (False, v.v_rd_c, True)
    assert v.asw_s_min == pytest.approx(0.08 * math.sqrt(30.0) / 500.0 * B, rel=1e-14)  # Eq 9.5N


V_A = 0.18 / 1.5 * K * (100 * A_SL / (B * D) * 30.0) ** (1 / 3)  # Eq 6.2a stress, 0.5513 MPa


@pytest.mark.parametrize("n_ed, sigma_cp, v_rd_c", [
    (2e5, -2e5 / (B * H), (V_A - 0.15 * 2e5 / (B * H)) * B * D),  # 6.2.2(1): tension lowers it, 47.42 kN
    (1e6, -1e6 / (B * H), 0.0),                                   # k1 sigma_cp = -1 MPa takes all of it
    (-1e6, 0.2 * 20.0, (V_A + 0.15 * 0.2 * 20.0) * B * D),       # 6.667 MPa capped at 0.2 f_cd
])
def test_axial_force_in_sigma_cp_eq_6_2a(n_ed, sigma_cp, v_rd_c):
    v = beam().shear(100e3, n_ed=n_ed)
    assert v.sigma_cp == pytest.approx(sigma_cp, rel=1e-12)
    assert v.v_rd_c_cracked == pytest.approx(v_rd_c, rel=1e-9, abs=1e-9)


def test_compression_beyond_the_squash_load_is_refused():
    # f_cd A_c = 20 x 150000 = 3 MN; the unconfined bars take no compression
    assert beam().shear(10e3, n_ed=-2.9e6).ok is True
    for n_ed in (-3.1e6, -1e9):
        with pytest.raises(VarnokError, match="squash load"):
            beam().shear(10e3, n_ed=n_ed)


LINKS_8_200 = 2 * math.pi * 8.0**2 / 4 / 200.0


@pytest.mark.parametrize("v_ed, kwargs, ok, governing", [
    (50e3, {}, True, "v_rd_c"),
    (200e3, {"asw_s": LINKS_8_200}, True, "v_rd_s"),
    (230e3, {"asw_s": LINKS_8_200}, False, "v_rd_s"),
    (700e3, {"asw_s": 10.0}, False, "v_rd_max"),
    (100e3, {"asw_s": 1.0, "m_ed": 130e6}, False, "chord"),  # 321 + 125 kN > 409.8 kN, V_Rd 442 kN
])
def test_governing_names_the_check_that_decides(v_ed, kwargs, ok, governing):
    v = beam().shear(v_ed, **kwargs)
    assert (v.ok, v.governing) == (ok, governing)


def test_rho_l_is_capped_at_0_02():
    # three 40 mm bars at d = 450: A_sl / (b_w d) = 0.0279, capped; Eq 6.2a gives
    # 0.12 k (100 x 0.02 x 30)^(1/3) b_w d = 105.70 kN
    s = ConcreteSection(rect(-150.0, -250.0, B, H), ConcreteMaterial.eurocode(30.0))
    for x in (-100.0, 0.0, 100.0):
        s.add_bar_dia(x, -200.0, 40.0, SteelMaterial.eurocode(500.0))
    v = s.shear(50e3)
    assert v.rho_l == 0.02
    assert v.v_rd_c == pytest.approx(0.12 * K * (100 * 0.02 * 30.0) ** (1 / 3) * B * D, rel=1e-9)
    assert v.v_rd_c == pytest.approx(105.70e3, rel=1e-4)


def cot_from_quadratic(v_ed):
    # V_b cot / (1 + cot^2) = V_Ed, the flatter root
    return (V_B + math.sqrt(V_B**2 - 4 * v_ed**2)) / (2 * v_ed)


@pytest.mark.parametrize("v_ed, cot_theta, crushed", [
    (200e3, 2.5, False),                       # V_Rd,max(2.5) = V_b 2.5 / 7.25 = 442.4 kN
    (500e3, cot_from_quadratic(500e3), False),  # 2.0869
    (641e3, cot_from_quadratic(641e3), False),  # just under V_b / 2
    (700e3, 1.0, True),                         # above V_b / 2: the strut crushes at 45 deg
])
def test_link_design_cot_theta_from_2_5_to_strut_crushing_eq_6_8_6_9(v_ed, cot_theta, crushed):
    v = beam().shear(v_ed)
    assert v.cot_theta == pytest.approx(cot_theta, rel=1e-12)
    assert v.strut_crushed is crushed
    assert v.links_required is True
    assert v.v_rd_max == pytest.approx(V_B * cot_theta / (1 + cot_theta**2), rel=1e-12)
    assert v.asw_s_req == pytest.approx(v_ed / (F_YWD * Z * cot_theta), rel=1e-12)  # Eq 6.8 solved for A_sw/s
    assert v.delta_f_td == pytest.approx(0.5 * v_ed * cot_theta, rel=1e-12)          # Eq 6.18
    # without links nothing carries V_Ed above V_Rd,c
    assert (v.v_rd_s, v.v_rd, v.ok) == (0.0, 0.0, False)
    # with the required links (and the chord) the section passes unless the strut crushed
    big = beam(dia=40.0).shear(v_ed, asw_s=v.asw_s_req * 1.000001)
    assert big.ok is (not crushed)


def test_links_provided_eq_6_8_reference_beam():
    asw_s = 2 * math.pi * 8.0**2 / 4 / 200.0  # two-legged 8 mm links at 200 mm
    v = beam().shear(200e3, asw_s=asw_s)
    assert v.v_rd_s == pytest.approx(asw_s * Z * F_YWD * 2.5, rel=1e-12)  # 221.3 kN
    assert v.v_rd == v.v_rd_s and v.ok is True
    assert beam().shear(230e3, asw_s=asw_s).ok is False


def test_inclined_links_eq_6_13_6_14():
    v = beam().shear(300e3, asw_s=0.5, alpha_deg=45.0)
    c = v.cot_theta
    assert c == 2.5
    assert v.v_rd_s == pytest.approx(0.5 * Z * F_YWD * (c + 1) * math.sin(math.pi / 4), rel=1e-12)
    assert v.v_rd_max == pytest.approx(V_B * (c + 1) / (1 + c * c), rel=1e-12)
    assert v.delta_f_td == pytest.approx(0.5 * 300e3 * (c - 1), rel=1e-12)
    assert v.asw_s_min == pytest.approx(0.08 * math.sqrt(30.0) / 500.0 * B * math.sin(math.pi / 4), rel=1e-12)


@pytest.mark.parametrize("v_ed", [150e3, 500e3, 5e6])
def test_a_negative_shear_force_is_checked_by_its_magnitude(v_ed):
    # A downward and an upward shear force of one size load the web alike.
    s = beam()
    up, down = s.shear(v_ed, asw_s=1.0), s.shear(-v_ed, asw_s=1.0)
    assert down.v_ed == -v_ed
    for name in ("cot_theta", "v_rd", "v_rd_max", "asw_s_req", "delta_f_td", "f_td", "links_required",
                 "strut_crushed", "ok"):
        assert getattr(down, name) == getattr(up, name), name
    assert s.shear(-5e6).ok is False and s.shear(-5e6).strut_crushed is True


def test_chord_force_eq_6_18_against_the_tension_bars():
    s = beam()
    m = 100e6
    v = s.shear(100e3, asw_s=1.0, m_ed=-m)
    assert v.f_td == pytest.approx(m / Z + 0.5 * 100e3 * 2.5, rel=1e-12)
    assert v.chord_capacity == pytest.approx(A_SL * 500 / 1.15, rel=1e-12)  # 409.8 kN
    assert v.ok is True
    assert s.shear(100e3, asw_s=1.0, m_ed=130e6).ok is False  # 321 + 125 kN > 409.8 kN


# The soffit holds two 20 mm B500 bars and one B400 (f_yd 434.8 and 347.8 MPa), the top a
# 12 mm bar of f_yk 235: the chord carries each tension bar at its own f_yd, whichever
# bar is listed first; a given a_sl at their mean f_yd by area.
@pytest.mark.parametrize("order", [(0, 1, 2, 3), (3, 2, 1, 0), (2, 0, 3, 1)])
def test_chord_capacity_reads_each_tension_bar_at_its_own_strength(order):
    a = math.pi * 100.0
    bars = [(50.0, 50.0, 20.0, 500.0), (150.0, 50.0, 20.0, 400.0), (250.0, 50.0, 20.0, 500.0),
            (150.0, 450.0, 12.0, 235.0)]
    s = ConcreteSection(rect(0.0, 0.0, B, H), ConcreteMaterial.eurocode(30.0))
    for i in order:
        x, y, dia, f_yk = bars[i]
        s.add_bar_dia(x, y, dia, SteelMaterial.eurocode(f_yk))
    pull = a * (500.0 + 400.0 + 500.0) / 1.15  # 382.5 kN
    assert s.shear(100e3, asw_s=1.0).chord_capacity == pytest.approx(pull, rel=1e-12)
    assert s.shear(100e3, asw_s=1.0, a_sl=1000.0).chord_capacity == pytest.approx(1000.0 * pull / (3 * a), rel=1e-12)
    m = 0.9 * D * (pull - 0.5 * 100e3 * 2.5) * 1.001  # F_td just past the capacity
    assert s.shear(100e3, asw_s=1.0, m_ed=m).governing == "chord"


# No bar on the tension side: a given a_sl is steel of no card in the section, read at the
# weakest bar's f_yd (a 12 mm f_yk 235 bar at 204.3 MPa beside a 20 mm B500), however the
# bars are listed; the bars' area-weighted mean, 373.8 MPa, overstated it. Without a_sl
# there is no chord to check.
@pytest.mark.parametrize("order", [(0, 1), (1, 0)])
@pytest.mark.parametrize("y", [450.0, 250.0])  # on the compression side, on the axis
def test_a_given_chord_without_tension_bars_reads_the_weakest_card(order, y):
    bars = [(100.0, 20.0, 500.0), (200.0, 12.0, 235.0)]
    s = ConcreteSection(rect(0.0, 0.0, B, H), ConcreteMaterial.eurocode(30.0))
    for i in order:
        x, dia, f_yk = bars[i]
        s.add_bar_dia(x, y, dia, SteelMaterial.eurocode(f_yk))
    v = s.shear(100e3, asw_s=1.0, a_sl=1000.0, d=D)
    assert v.chord_capacity == pytest.approx(1000.0 * 235.0 / 1.15, rel=1e-12)
    assert v.ok is True
    bare = s.shear(100e3, asw_s=1.0, m_ed=200e6, d=D)
    assert (bare.a_sl, bare.chord_capacity, bare.governing != "chord") == (0.0, 0.0, True)


# The reference beam with a slab of another grade: the web's resistance, and the limit
# of its principal tensile stress, are those of the weakest concrete it crosses over the
# lever arm (from the bars at y = 50 to y = 455), whichever concrete is drawn as the
# section and which as a region. Eq 6.2a/6.3N and 6.9 with cot theta = 2.5 at a small
# V_Ed.
@pytest.mark.parametrize("base, region, f_ck", [
    (30.0, ((0.0, 350.0), 20.0), 20.0),       # a C20 slab within the lever arm
    (20.0, ((0.0, 0.0), 30.0, 350.0), 20.0),  # the same beam drawn from the slab's card
    (30.0, ((0.0, 470.0), 20.0), 30.0),       # a C20 topping above the lever arm
    (30.0, ((0.0, 350.0), 50.0), 30.0),       # a stronger slab
    (50.0, ((0.0, 0.0), 30.0, H), 30.0),      # C50 wholly covered by C30
])
def test_the_web_reads_the_weakest_concrete_over_the_lever_arm(base, region, f_ck):
    s = ConcreteSection(rect(0.0, 0.0, B, H), ConcreteMaterial.eurocode(base))
    (x0, y0), grade, *depth = region
    s.add_region(rect(x0, y0, B, depth[0] if depth else H - y0), ConcreteMaterial.eurocode(grade))
    for x in (50.0, 150.0, 250.0):
        s.add_bar_dia(x, 50.0, 20.0, SteelMaterial.eurocode(500.0))
    v = s.shear(10e3)
    v_min = 0.035 * K**1.5 * math.sqrt(f_ck)
    v_rd_c = max(0.18 / 1.5 * K * (100 * A_SL / (B * D) * f_ck) ** (1 / 3), v_min) * B * D
    v_rd_max = B * Z * 0.6 * (1 - f_ck / 250) * f_ck / 1.5 * 2.5 / (1 + 2.5**2)
    assert (v.v_rd_c, v.v_rd_max) == pytest.approx((v_rd_c, v_rd_max), rel=1e-9)
    assert s.principal_tensile(10e3).sigma_1_limit == pytest.approx(0.7 * 0.3 * f_ck ** (2 / 3), rel=1e-12)


@pytest.mark.parametrize("side", ["top", "TOP", "Sup", "hogging"])
def test_hogging_side_takes_the_top_bars(side):
    s = beam(bars=((50.0, 50.0), (250.0, 50.0), (150.0, 460.0)))
    v = s.shear(10e3, side=side)
    assert v.a_sl == pytest.approx(math.pi * 100.0, rel=1e-12)
    assert v.d == pytest.approx(460.0, rel=1e-12)  # from the bottom face
    assert s.shear(10e3).d == pytest.approx(450.0, rel=1e-12)


@pytest.mark.parametrize("bars", [
    ((50.0, -30.0), (150.0, -30.0), (250.0, -30.0)),   # 30 mm below the bottom face
    ((150.0, 50.0), (150.0, 2000.0)),                  # far above the top face
])
def test_tension_bars_outside_the_section_are_refused(bars):
    # The derived d ran past the section depth (530 mm in a 500 mm beam) and raised
    # V_Rd,c, V_Rd,s and V_Rd,max with it; such bars are refused where they are placed.
    with pytest.raises(VarnokError, match="lies outside the concrete"):
        beam(bars=bars)


def test_overrides_and_a_section_without_bars():
    plain = beam(bars=())
    v = plain.shear(10e3)
    assert (v.a_sl, v.rho_l, v.chord_capacity) == (0.0, 0.0, 0.0)
    assert v.d == pytest.approx(0.9 * H, rel=1e-12) and v.ok is True
    o = beam().shear(10e3, b_w=250.0, d=400.0, a_sl=1000.0, z=380.0)
    assert (o.b_w, o.d, o.a_sl, o.z) == (250.0, 400.0, 1000.0, 380.0)
    # an a_sl given on a section without bars has no capacity: the chord fails
    assert plain.shear(10e3, a_sl=500.0).ok is False


def box():
    s = ConcreteSection(rect(0.0, 0.0, 600.0, 600.0), ConcreteMaterial.eurocode(30.0))
    s.add_hole(rect(100.0, 100.0, 400.0, 400.0))
    return s


def chamfered():
    # 300 x 500 with 25 mm chamfers, three 20 mm bars at d = 450: the chamfers lie
    # outside the lever arm
    s = ConcreteSection([(25, 0), (275, 0), (300, 25), (300, 475), (275, 500), (25, 500), (0, 475), (0, 25)],
                        ConcreteMaterial.eurocode(30.0))
    for x in (50.0, 150.0, 250.0):
        s.add_bar_dia(x, 50.0, 20.0, SteelMaterial.eurocode(500.0))
    return s


@pytest.mark.parametrize("make, b_w", [
    (lambda: ConcreteSection([(0, 0), (300, 0), (300, 600), (800, 600), (800, 750), (-500, 750), (-500, 600),
                              (0, 600)], ConcreteMaterial.eurocode(30.0)), 300.0),
    (box, 200.0),  # two 100 mm webs
    (chamfered, 300.0),
])
def test_web_width_is_the_narrowest_between_the_chords(make, b_w):
    assert make().shear(10e3).b_w == pytest.approx(b_w, rel=1e-9)


@pytest.mark.parametrize("outer_reversed", [False, True])
@pytest.mark.parametrize("hole_reversed", [False, True])
def test_web_width_of_a_box_whichever_way_its_rings_run(outer_reversed, hole_reversed):
    # 600 x 800 box, a 300 x 500 void from y = 150 to 650: two 150 mm webs over the lever
    # arm (d = 750, z = 675 from y = 50 to 725), the flanges above and below it wider.
    outer, hole = rect(0, 0, 600, 800), rect(150, 150, 300, 500)
    s = ConcreteSection(outer[::-1] if outer_reversed else outer, ConcreteMaterial.eurocode(30.0))
    s.add_hole(hole[::-1] if hole_reversed else hole)
    for x in (50.0, 300.0, 550.0):
        s.add_bar_dia(x, 50.0, 20.0, SteelMaterial.eurocode(500.0))
    v = s.shear(100e3)
    assert (v.d, v.b_w) == (pytest.approx(750.0), pytest.approx(300.0, rel=1e-12))


def test_web_width_of_a_circle_eq_6_2a():
    # 500 mm circle, eight 20 mm bars on a 190 mm radius: the four below the centre are
    # the tension steel. b_w is the chord of the circle at the compression end of z
    # (EN 1992-1-1 6.2.3(1)), not at the extreme fibres.
    r, n = 250.0, 720
    s = ConcreteSection([(r * math.cos(2 * math.pi * i / n), r * math.sin(2 * math.pi * i / n)) for i in range(n)],
                        ConcreteMaterial.eurocode(30.0))
    angles = [math.radians(22.5 + 45.0 * i) for i in range(8)]
    for a in angles:
        s.add_bar_dia(190.0 * math.cos(a), 190.0 * math.sin(a), 20.0, SteelMaterial.eurocode(500.0))
    y_s = sum(190.0 * math.sin(a) for a in angles[4:]) / 4       # -124.12
    d = r - y_s                                                  # 374.12
    top = y_s + 0.9 * d                                          # 212.59: the compression chord
    b_w = 2 * math.sqrt(r * r - top * top)                       # 263.1 mm
    a_sl = 4 * math.pi * 100.0
    k = 1 + math.sqrt(200.0 / d)
    expected = 0.12 * k * (100 * a_sl / (b_w * d) * 30.0) ** (1 / 3) * b_w * d
    assert expected == pytest.approx(68.93e3, rel=1e-3)
    v = s.shear(10e3)
    assert (v.d, v.b_w) == (pytest.approx(d, rel=1e-9), pytest.approx(b_w, rel=1e-4))
    assert v.v_rd_c == pytest.approx(expected, rel=1e-4)


def polygon_width(ring, y):
    """The width of a convex ring along the line at level y."""
    xs = [a[0] + (y - a[1]) * (b[0] - a[0]) / (b[1] - a[1])
          for a, b in zip(ring, ring[1:] + ring[:1]) if (a[1] <= y) != (b[1] <= y)]
    return max(xs) - min(xs)


GON64 = [(200 * math.cos(2 * math.pi * i / 64), 200 * math.sin(2 * math.pi * i / 64)) for i in range(64)]


@pytest.mark.parametrize("ring", [GON64, GON64[::-1], GON64[2:] + GON64[:2], [(x + 1e6, y + 1e6) for x, y in GON64]],
                         ids=["given", "reversed", "third-vertex", "far"])
@pytest.mark.parametrize("side", ["bottom", "top"])
def test_bars_at_the_centroids_depth_are_no_tension_steel_however_the_ring_is_written(ring, side):
    # 64-gon r 200, 8 d20 on r 150 at 0, 45, ... degrees: the bars at 0 and 180 degrees lie
    # at the centroid's depth and count on neither side, whatever round-off in the
    # centroid (one, both or neither in tension would give v_rd_c 51,620 / 47,685 / 51,346 N
    # as given, reversed, started at the third vertex).
    cx = sum(x for x, _ in ring) / 64
    cy = sum(y for _, y in ring) / 64
    s = ConcreteSection(ring, ConcreteMaterial.eurocode(30.0))
    for k in range(8):
        t = 2 * math.pi * k / 8
        s.add_bar_dia(cx + 150 * math.cos(t), cy + 150 * math.sin(t), 20.0, SteelMaterial.eurocode(500.0))
    v = s.shear(150e3, n_ed=0.0, side=side, m_ed=50e6)
    # three bars on the tension side, at 150 sin 45, 150 and 150 sin 45 from the axis
    a_sl = 3 * math.pi * 100.0
    d = 200 + 150 * (2 * math.sin(math.pi / 4) + 1) / 3                    # 320.71
    b_w = polygon_width(GON64, -(d - 200) + 0.9 * d)                       # at the chord, z above the steel
    k = 1 + math.sqrt(200.0 / d)
    rho = a_sl / (b_w * d)
    v_rd_c = max(0.12 * k * (100 * rho * 30.0) ** (1 / 3), 0.035 * k**1.5 * math.sqrt(30.0)) * b_w * d
    assert (v.a_sl, v.d) == pytest.approx((a_sl, d), rel=1e-9)
    assert v.b_w == pytest.approx(b_w, rel=1e-7)  # read 1e-9 h inside the chord's level
    assert v.v_rd_c == pytest.approx(v_rd_c, rel=1e-7)
    assert v.v_rd_c == pytest.approx(51346, abs=1)


def test_principal_tensile_stress_of_a_box_uses_both_webs():
    # tau = V S / (b_w I): S of the upper half about the centroid, I of the hollow square
    i = (600.0**4 - 400.0**4) / 12
    s = 600.0 * 300.0 * 150.0 - 400.0 * 200.0 * 100.0
    assert box().principal_tensile(100e3).tau == pytest.approx(100e3 * s / (200.0 * i), rel=1e-9)


def test_bad_arguments():
    s = beam()
    with pytest.raises(VarnokError) as err:
        s.shear(1e3, side="Left")
    assert err.value.args == ('unknown shear side "left"',)
    with pytest.raises(TypeError):
        s.shear(1e3, side=1)
    # An outline without area never reaches the checks: it is refused as the section is made.
    with pytest.raises(VarnokError, match="^non-positive material area: outer encloses no area$"):
        ConcreteSection([(0, 0), (100, 0), (200, 0)], ConcreteMaterial.eurocode(30.0))
    with pytest.raises(TypeError):
        s.shear_prestressed(1e3, None)
    with pytest.raises(TypeError):
        s.shear_prestressed(1e3, PrestressState(0), reconciliation="identique")


# --- prestressed section ---------------------------------------------------------------

BP, HP = 400.0, 800.0
A_P, SIGMA_P = 1800.0, 1000.0
P = A_P * SIGMA_P                                # 1.8 MN
F_CD40 = 40.0 / 1.5
F_CTD40 = 0.7 * 0.3 * 40.0 ** (2 / 3) / 1.5      # 1.6374 MPa
I_P = BP * HP**3 / 12
S_P = BP * HP / 2 * HP / 4


def prestressed():
    s = ConcreteSection(rect(0.0, 0.0, BP, HP), ConcreteMaterial.eurocode(40.0))
    for x in (50.0, 150.0, 250.0, 350.0):
        s.add_bar_dia(x, 50.0, 16.0, SteelMaterial.eurocode(500.0))
    s.add_tendon(200.0, 150.0, A_P, StrandMaterial.eurocode(1600.0, 1860.0))
    return s


def test_prestressed_uncracked_eq_6_4_and_capped_precompression():
    s = prestressed()
    v = s.shear_prestressed(400e3, PrestressState.uniform(1, SIGMA_P, 1.0), m_ed=100e6)
    sigma_cp = P / (BP * HP)                     # 5.625 MPa, capped at 0.2 f_cd = 5.333
    assert v.sigma_cp == pytest.approx(0.2 * F_CD40, rel=1e-12)
    # Eq 6.4 with the uncapped precompression: I b_w / S sqrt(f_ctd^2 + sigma_cp f_ctd) = 735.7 kN
    uncracked = I_P * BP / S_P * math.sqrt(F_CTD40**2 + sigma_cp * F_CTD40)
    assert uncracked == pytest.approx(735.6e3, rel=1e-3)
    assert v.v_rd_c_uncracked == pytest.approx(uncracked, rel=1e-6)
    assert v.v_rd_c == v.v_rd_c_uncracked == v.v_rd and v.links_required is False
    # Eq 6.2a/6.2b with k1 sigma_cp: v_min + 0.15 x 5.333 governs for rho_l = 0.0027
    d = HP - 50.0
    k = 1 + math.sqrt(200 / d)
    v_min = 0.035 * k**1.5 * math.sqrt(40.0)
    rho = 4 * math.pi * 64 / (BP * d)
    cracked = max(0.12 * k * (100 * rho * 40.0) ** (1 / 3), v_min) + 0.15 * 0.2 * F_CD40
    assert v.v_rd_c_cracked == pytest.approx(cracked * BP * d, rel=1e-9)


def test_prestressed_cracked_in_bending_uses_eq_6_2a():
    # sigma_M = 400 M / I above sigma_cp + f_ctd: the tension face has cracked
    v = prestressed().shear_prestressed(400e3, PrestressState.uniform(1, SIGMA_P, 1.0), m_ed=-500e6)
    assert v.v_rd_c_uncracked == 0.0
    assert v.v_rd_c == v.v_rd_c_cracked
    assert v.links_required is True and v.ok is False


def test_prestressed_with_zero_tension_equals_shear_and_tension_n_ed_removes_precompression():
    s = prestressed()
    plain = s.shear(300e3, asw_s=0.8)
    zero = s.shear_prestressed(300e3, PrestressState(1), asw_s=0.8, reconciliation=Reconciliation.weighted_law())
    fields = [k for k in dir(zero) if not k.startswith("_") and k not in ("chord_capacity", "governing", "ok")]
    assert [getattr(zero, k) for k in fields] == [getattr(plain, k) for k in fields]
    # An untensioned bonded tendon below the centroid is chord steel, A_p f_pd more: the
    # chord's 0.5 x 300 x 2.5 = 375 kN, over the bars' 349.7 kN, is carried.
    assert zero.chord_capacity == pytest.approx(plain.chord_capacity + A_P * 1600.0 / 1.15, rel=1e-12)
    assert plain.f_td == pytest.approx(375e3) and plain.chord_capacity == pytest.approx(349.7e3, rel=1e-4)
    assert (plain.ok, plain.governing, zero.ok, zero.governing) == (False, "chord", True, "v_rd_s")
    # a net tension (P - N_Ed) / A_c = -0.2 MN / 0.32 m^2 stays in sigma_cp
    pulled = s.shear_prestressed(300e3, PrestressState.uniform(1, SIGMA_P, 1.0), n_ed=2e6)
    assert (pulled.sigma_cp, pulled.v_rd_c_uncracked) == (pytest.approx(-0.625, rel=1e-12), 0.0)


# The chord of a prestressed beam: 400 x 900 C40/50, four 16 mm bars at 50 mm, two
# 1000 mm^2 strands (f_p0.1k 1600 MPa) at 120 mm. V_Ed 500 kN with cot theta 2.5 asks
# Delta F_td = 0.5 x 500 x 2.5 = 625 kN (Eq 6.18) of the chord; the bars alone give
# 804.2 x 434.8 = 349.7 kN, which would fail. A strand inclined at alpha_y 0.6
# adds its spare force along the member only, cos = 0.8: 349.7 + 2 x 1000 x 259.3 x 0.8 =
# 764.6 kN (868.3 kN without the factor).
@pytest.mark.parametrize("bond, sigma_p, alpha_y, spare", [
    ("bonded", 1132.0, 0.0, 1600.0 / 1.15 - 1132.0),          # 2 x 1000 x 259.3 = 518.6 kN more
    ("bonded", 1132.0, 0.6, 0.8 * (1600.0 / 1.15 - 1132.0)),  # 414.9 kN more
    ("unbonded", 1132.0, 0.0, 0.0),                           # free to slip: no chord
    ("bonded", 1450.0, 0.0, 0.0),                             # already past f_pd: nothing to spare
])
def test_bonded_tendons_add_their_spare_force_to_the_chord(bond, sigma_p, alpha_y, spare):
    s = ConcreteSection(rect(0.0, 0.0, 400.0, 900.0), ConcreteMaterial.eurocode(40.0))
    for x in (50.0, 150.0, 250.0, 350.0):
        s.add_bar_dia(x, 50.0, 16.0, SteelMaterial.eurocode(500.0))
    for x in (100.0, 300.0):
        s.add_tendon(x, 120.0, 1000.0, StrandMaterial.eurocode(1600.0, 1860.0), bond=bond, alpha_y=alpha_y)
    v = s.shear_prestressed(500e3, PrestressState.uniform(2, sigma_p, 1.0 if bond == "bonded" else 0.0),
                            asw_s=0.503)
    bars = 4 * math.pi * 16.0**2 / 4 * 500.0 / 1.15
    assert (v.cot_theta, v.delta_f_td) == (2.5, pytest.approx(625e3, rel=1e-12))
    assert v.chord_capacity == pytest.approx(bars + 2 * 1000.0 * spare, rel=1e-12)
    if alpha_y:
        assert v.chord_capacity == pytest.approx(764.6e3, abs=50.0)
    chord_ok = v.f_td <= v.chord_capacity
    assert chord_ok is (spare > 0.0)
    if not chord_ok:
        assert v.ok is False and v.governing == "chord"


def test_a_chord_of_tendons_alone_is_checked():
    # The same beam hogging, its strands at y = 780 the only steel above the centroid: no
    # bar gives A_sl, so d = 0.9 h, and the chord is the strands' spare 518.6 kN against
    # F_td = 625 kN: checked, it fails.
    s = ConcreteSection(rect(0.0, 0.0, 400.0, 900.0), ConcreteMaterial.eurocode(40.0))
    for x in (50.0, 150.0, 250.0, 350.0):
        s.add_bar_dia(x, 50.0, 16.0, SteelMaterial.eurocode(500.0))
    for x in (100.0, 300.0):
        s.add_tendon(x, 780.0, 1000.0, StrandMaterial.eurocode(1600.0, 1860.0))
    v = s.shear_prestressed(500e3, PrestressState.uniform(2, 1132.0, 1.0), asw_s=0.503, side="top")
    assert (v.a_sl, v.d) == (0.0, pytest.approx(810.0, rel=1e-12))
    assert v.f_td == pytest.approx(625e3, rel=1e-12)
    assert v.chord_capacity == pytest.approx(2 * 1000.0 * (1600.0 / 1.15 - 1132.0), rel=1e-12)  # 518.6 kN
    assert v.v_rd >= 500e3 and (v.ok, v.governing) == (False, "chord")  # the web holds


# An unsymmetric section: a T-beam (web 300 x 600, flange 1200 x 150 on top), C30/37,
# three 20 mm bars 50 mm above the soffit, a 1000 mm^2 tendon at 1000 MPa 100 mm above it.
T_A = 300.0 * 600.0 + 1200.0 * 150.0
T_YC = (300.0 * 600.0 * 300.0 + 1200.0 * 150.0 * 675.0) / T_A                   # 487.5
T_I = (300.0 * 600.0**3 / 12 + 300.0 * 600.0 * (T_YC - 300.0) ** 2
       + 1200.0 * 150.0**3 / 12 + 1200.0 * 150.0 * (675.0 - T_YC) ** 2)        # 18.39e9 mm^4
T_S = 1200.0 * 150.0 * (675.0 - T_YC) + 300.0 * (600.0 - T_YC) ** 2 / 2        # above the centroid
F_CTD30 = 0.7 * 0.3 * 30.0 ** (2 / 3) / 1.5


def t_beam():
    s = ConcreteSection([(0, 0), (300, 0), (300, 600), (750, 600), (750, 750), (-450, 750), (-450, 600),
                         (0, 600)], ConcreteMaterial.eurocode(30.0))
    for x in (50.0, 150.0, 250.0):
        s.add_bar_dia(x, 50.0, 20.0, SteelMaterial.eurocode(500.0))
    s.add_tendon(150.0, 100.0, 1000.0, StrandMaterial.eurocode(1600.0, 1860.0))
    return s


# The soffit is T_YC = 487.5 mm below the centroid, the top 262.5 mm above it: at 220 kN m
# the soffit stress 5.83 MPa passes sigma_cp + f_ctd = 4.13 MPa (cracked), the top's 3.14 would not.
@pytest.mark.parametrize("m_ed, uncracked", [
    (100e6, T_I * 300.0 / T_S * math.sqrt(F_CTD30**2 + 1e6 / T_A * F_CTD30)),  # Eq 6.4
    (220e6, 0.0),
])
def test_unsymmetric_t_beam_eq_6_2a_and_6_4(m_ed, uncracked):
    v = t_beam().shear_prestressed(100e3, PrestressState.uniform(1, 1000.0, 1.0), m_ed=m_ed)
    assert (v.b_w, v.d, v.sigma_cp) == pytest.approx((300.0, 700.0, 1e6 / T_A), rel=1e-9)
    k = 1 + math.sqrt(200.0 / 700.0)
    cracked = (0.12 * k * (100 * A_SL / (300.0 * 700.0) * 30.0) ** (1 / 3) + 0.15 * 1e6 / T_A) * 300.0 * 700.0
    assert v.v_rd_c_cracked == pytest.approx(cracked, rel=1e-9)
    assert v.v_rd_c_uncracked == pytest.approx(uncracked, rel=1e-9)
    tau = 100e3 * T_S / (300.0 * T_I)  # V S / (b I) at the centroid
    assert t_beam().principal_tensile(100e3).tau == pytest.approx(tau, rel=1e-9)


# --- principal tensile stress at the centroid ------------------------------------------

@pytest.mark.parametrize("v_ed, n_ed", [(100e3, 0.0), (-100e3, 0.0), (100e3, 50e3), (300e3, -600e3)])
def test_principal_tensile_stress_rectangle(v_ed, n_ed):
    v = beam().principal_tensile(v_ed, n_ed=n_ed)
    tau = 1.5 * v_ed / (B * H)  # V S / (b I) of a rectangle
    sigma_cp = max(-n_ed / (B * H), 0.0)
    assert v.tau == pytest.approx(tau, rel=1e-9)
    assert v.sigma_cp == pytest.approx(sigma_cp, rel=1e-12)
    sigma_1 = math.sqrt(tau**2 + sigma_cp**2 / 4) - sigma_cp / 2
    assert v.sigma_1 == pytest.approx(sigma_1, rel=1e-9)
    assert v.sigma_1_limit == pytest.approx(0.7 * 0.3 * 30 ** (2 / 3), rel=1e-12)  # f_ctk,0.05
    assert v.ok is (sigma_1 <= v.sigma_1_limit)


def test_principal_tensile_prestressed():
    s = prestressed()
    v = s.principal_tensile_prestressed(600e3, PrestressState.uniform(1, SIGMA_P, 1.0))
    tau = 1.5 * 600e3 / (BP * HP)
    sigma_cp = P / (BP * HP)
    assert v.sigma_cp == pytest.approx(sigma_cp, rel=1e-9)
    assert v.sigma_1 == pytest.approx(math.sqrt(tau**2 + sigma_cp**2 / 4) - sigma_cp / 2, rel=1e-9)
    assert v.ok is True and s.principal_tensile(600e3).ok is False
    zero = s.principal_tensile_prestressed(600e3, PrestressState(1))
    assert (zero.tau, zero.sigma_1) == (s.principal_tensile(600e3).tau, s.principal_tensile(600e3).sigma_1)


@pytest.mark.parametrize("kwargs, message", [
    # gamma_s = 0 would give an infinite v_rd_s and ok True
    (dict(gamma_s=0.0), "^gamma_s must be positive, got 0$"),
    (dict(b_w=math.nan), "^b_w must be finite, got NaN$"),
    (dict(b_w=-300.0), "^b_w must be positive, got -300$"),
    (dict(d=-450.0), "^d must be positive, got -450$"),
    (dict(d=math.inf), "^d must be finite, got inf$"),
    # links along the member carry no shear
    (dict(alpha_deg=0.0), r"^alpha_deg must lie in \(0, 180\), got 0$"),
    (dict(alpha_deg=180.0), r"^alpha_deg must lie in \(0, 180\), got 180$"),
])
def test_shear_arguments_outside_their_range_are_refused(kwargs, message):
    s = beam()
    with pytest.raises(VarnokError, match=message):
        s.shear(50e3, asw_s=0.5, **kwargs)
