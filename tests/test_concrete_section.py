"""ConcreteSection: the model, its properties, frames and forward resultants;
PrestressState, Reconciliation, transform_effort."""
import inspect
import math
import pickle
import threading

import pytest

from varnok import _varnok as v

AS3 = 3 * math.pi * 100.0  # three 20 mm bars
RECT = [(0.0, 0.0), (300.0, 0.0), (300.0, 500.0), (0.0, 500.0)]


@pytest.fixture(scope="module")
def c30():
    return v.ConcreteMaterial.eurocode(30.0)


@pytest.fixture(scope="module")
def b500():
    return v.SteelMaterial.eurocode(500.0)


@pytest.fixture(scope="module")
def strand():
    return v.StrandMaterial.eurocode(1600.0, 1860.0)


def beam(c30, b500, confined=False):
    """The 300 x 500 C30/37 beam with three 20 mm bars 50 mm above its soffit."""
    s = v.ConcreteSection(RECT, c30)
    s.add_bar_array_dia([(50.0, 50.0), (150.0, 50.0), (250.0, 50.0)], 20.0, b500, confined)
    return s


def approx(x, rel=1e-12, abs=1e-3):
    return pytest.approx(x, rel=rel, abs=abs)


# ---- properties


@pytest.mark.parametrize("ring", [RECT, RECT[::-1]], ids=["ccw", "cw"])
def test_gross_properties_whatever_the_ring_direction(c30, ring):
    # b h, b h^3 / 12, h b^3 / 12
    s = v.ConcreteSection(ring, c30)
    assert s.gross_properties() == approx((150000.0, 150.0, 250.0, 3.125e9, 1.125e9, 0.0))
    assert s.net_properties() == s.gross_properties()
    assert s.geometric_frame() == s.brut_frame()


# (shape, hand area, I_xx, I_yy about the centroid, holes)
LIBRARY_OUTLINES = [
    (lambda: v.library.rectangular_section(500.0, 300.0), 300 * 500, 300 * 500**3 / 12, 500 * 300**3 / 12, 0),
    (lambda: v.library.rectangular_hollow_section(600.0, 400.0, 50.0, 0.0, 4),  # b h^3/12 of outer less inner
     400 * 600 - 300 * 500, (400 * 600**3 - 300 * 500**3) / 12, (600 * 400**3 - 500 * 300**3) / 12, 1),
]


@pytest.mark.parametrize("shape, area, i_xx, i_yy, holes", LIBRARY_OUTLINES, ids=["rectangle", "hollow"])
def test_a_library_shape_is_an_outline_and_its_holes(c30, shape, area, i_xx, i_yy, holes):
    # A Geometry is taken as it is, not refused as "not an instance of 'Sequence'".
    s = v.ConcreteSection(shape(), c30)
    a, _, _, ixx, iyy, ixy = s.gross_properties()
    assert (a, ixx, iyy, ixy) == approx((area, i_xx, i_yy, 0.0), rel=1e-9)
    assert len(s.holes) == holes and len(s.outer) == 4


def test_a_geometry_of_two_polygons_is_refused_as_an_outline(c30):
    two = v.library.rectangular_section(100.0, 100.0) | v.library.rectangular_section(100.0, 100.0).shift(500, 0)
    with pytest.raises(v.VarnokError, match="^outer: a Geometry outline must be one polygon, got 2 polygons$"):
        v.ConcreteSection(two, c30)


@pytest.mark.parametrize("duct, removed", [(60.0, math.pi * 60.0**2 / 4), (0.0, 150.0), (-1.0, 150.0)])
def test_net_properties_deduct_the_duct_or_the_strand(c30, strand, duct, removed):
    # A tendon at (150, 100) removed as a point area; parallel-axis theorem by hand.
    s = v.ConcreteSection(RECT, c30)
    s.add_hole([(130.0, 400.0), (170.0, 400.0), (170.0, 440.0), (130.0, 440.0)][::-1])  # cw hole still removed
    s.add_tendon(150.0, 100.0, 150.0, strand, duct_dia=duct)
    ah = 1600.0
    a = 150000.0 - ah - removed
    cy = (150000.0 * 250.0 - ah * 420.0 - removed * 100.0) / a
    i_xx = (3.125e9 + 150000.0 * (250.0 - cy) ** 2) - (ah * 40.0**2 / 12 + ah * (420.0 - cy) ** 2) - removed * (100.0 - cy) ** 2
    i_yy = 1.125e9 - ah * 40.0**2 / 12
    assert s.net_properties() == approx((a, 150.0, cy, i_xx, i_yy, 0.0), rel=1e-11)
    assert s.gross_properties()[0] == approx(150000.0 - ah)
    assert s.homog_properties(0.0) == s.net_properties()
    s.set_duct_dia(0, 0.0)  # back to the strand area
    assert s.net_properties()[0] == approx(150000.0 - ah - 150.0)


def test_homogenised_properties_add_n_times_the_steel(c30, b500):
    s = beam(c30, b500)
    n = 200000.0 / c30.e_cm
    a = 150000.0 + n * AS3
    cy = (150000.0 * 250.0 + n * AS3 * 50.0) / a
    i_xx = 3.125e9 + 150000.0 * (250.0 - cy) ** 2 + n * AS3 * (50.0 - cy) ** 2
    i_yy = 1.125e9 + n * math.pi * 100.0 * 2 * 100.0**2
    assert s.homog_properties(n) == approx((a, 150.0, cy, i_xx, i_yy, 0.0), rel=1e-11)
    assert s.gross_properties() == approx((150000.0, 150.0, 250.0, 3.125e9, 1.125e9, 0.0))


# ---- frames


@pytest.mark.parametrize(
    "turn, angle",
    [(0.0, 0.0), (30.0, math.pi / 6), (60.0, -math.pi / 6), (90.0, 0.0), (-20.0, -math.pi / 9)],
)
def test_frames_of_a_rotated_rectangle(c30, turn, angle):
    # The principal axes turn with the rectangle; the angle folds into (-pi/4, pi/4].
    t = math.radians(turn)
    ring = [(100.0 + x * math.cos(t) - y * math.sin(t), -40.0 + x * math.sin(t) + y * math.cos(t)) for x, y in RECT]
    cx = 100.0 + 150.0 * math.cos(t) - 250.0 * math.sin(t)
    cy = -40.0 + 150.0 * math.sin(t) + 250.0 * math.cos(t)
    x0, y0, a = v.ConcreteSection(ring, c30).brut_frame()
    assert (x0, y0) == approx((cx, cy), rel=1e-12, abs=1e-9)
    assert a == approx(angle, abs=1e-9)


@pytest.mark.parametrize(
    "triangle", [[(0.0, 0.0), (300.0, 0.0), (0.0, 300.0)], [(0.0, 0.0), (-300.0, 0.0), (0.0, 300.0)]], ids=["ixy<0", "ixy>0"]
)
def test_equal_second_moments_give_a_quarter_turn(c30, triangle):
    # A right isosceles triangle: i_xx = i_yy, i_xy = -+ b^2 h^2 / 72; the raw angle -+pi/4 folds to pi/4.
    assert v.ConcreteSection(triangle, c30).brut_frame()[2] == pytest.approx(math.pi / 4, abs=1e-15)


def test_net_frame_follows_the_ducts(c30, strand):
    s = v.ConcreteSection(RECT, c30)
    s.add_tendon(150.0, 100.0, 150.0, strand, duct_dia=60.0)
    a = math.pi * 900.0
    assert s.brut_frame() == approx((150.0, 250.0, 0.0))
    assert s.geometric_frame() == approx((150.0, (150000.0 * 250.0 - a * 100.0) / (150000.0 - a), 0.0))


@pytest.mark.parametrize(
    "args, expected",
    [
        ((1000.0, 2.0, 3.0, 0.0, 0.0, 0.0), (1000.0, 2.0, 3.0)),
        ((1000.0, 2.0, 3.0, 40.0, -70.0, 0.0), (1000.0, 2.0 - 70000.0, 3.0 + 40000.0)),
        ((1000.0, 2.0, 3.0, 0.0, 0.0, math.pi / 2), (1000.0, 3.0, -2.0)),
        ((0.0, 2.0, 3.0, 40.0, -70.0, math.pi / 2), (0.0, 3.0, -2.0)),
        ((10.0, 5.0, 0.0, 1.0, 2.0, math.pi / 6), (10.0, 5.0 * math.sqrt(3) / 2 + 20.0, -2.5 + 10.0)),
    ],
)
def test_transform_effort(args, expected):
    assert v.transform_effort(*args) == approx(expected, abs=1e-9)


def test_effort_to_analysis(c30):
    s = v.ConcreteSection(RECT, c30)
    assert s.effort_to_analysis(1000.0, 2.0, 3.0, "Section") == (1000.0, 2.0, 3.0)
    assert s.effort_to_analysis(1000.0, 2.0, 3.0, "brut") == approx((1000.0, 2.0 + 250000.0, 3.0 + 150000.0))
    with pytest.raises(ValueError, match="unknown effort frame 'nowhere'"):
        s.effort_to_analysis(1.0, 0.0, 0.0, "NoWhere")


def test_unknown_frame_word_is_a_varnok_error_and_a_value_error(c30):
    s = v.ConcreteSection(RECT, c30)
    with pytest.raises(v.VarnokError, match="^unknown effort frame 'nowhere'") as info:
        s.effort_to_analysis(1.0, 0.0, 0.0, "nowhere")
    assert isinstance(info.value, ValueError)
    back = pickle.loads(pickle.dumps(info.value))
    assert type(back) is type(info.value) and back.args == info.value.args


# ---- forward resultants


@pytest.mark.parametrize("confined, steel_force", [(False, 0.0), (True, -AS3 * 400.0)])
def test_uniform_shortening_gives_f_cd_times_the_area(c30, b500, confined, steel_force):
    # -0.002 = -eps_c2: the parabola at its peak f_cd = 20; a confined bar at E_s * 0.002 = 400 MPa.
    n, m_x, m_y = beam(c30, b500, confined).section_forces(-0.002, 0.0, 0.0)
    assert n == approx(-3e6 + steel_force)
    assert m_x == approx(-3e6 * 250.0 + steel_force * 50.0)
    assert m_y == approx((-3e6 + steel_force) * 150.0)


@pytest.mark.parametrize("theta, chi", [(3.125, -1e-19), (3.125, 3e-20), (2.703, -3.16e-15), (2.703, 2.6e-12)])
def test_a_nearly_uniform_plane_on_an_l_ring_gives_f_cd_times_the_area(c30, theta, chi):
    # An L of 21 730 mm² at -eps_c2 turned by a curvature too small to matter: the
    # parabola's peak, -20 MPa on the whole area. Cut into slices whose edge strains
    # differ by a few units of round-off, each slice must still read the peak.
    ring = [(0.0, 0.0), (200.0, 0.0), (200.0, 53.0), (70.0, 53.0), (70.0, 212.0), (0.0, 212.0)]
    n, _, _ = v.ConcreteSection(ring, c30).section_forces(-0.002, -chi * math.sin(theta), chi * math.cos(theta))
    assert n == pytest.approx(-20.0 * 21730.0, rel=1e-9)


@pytest.mark.parametrize("e_face", [-5e-10, -2e-9, -3e-6])
@pytest.mark.parametrize("x0, y0", [(0.0, 0.0), (-4e3, 7e3)])
def test_a_crack_a_hair_from_a_face_is_cut_at_any_strain_scale(c30, e_face, x0, y0):
    # A 250 x 627 rectangle strained from e_face at its soffit to 2e-8 at its top: only a
    # sliver x = 627 |e| / (2e-8 - e) deep is compressed. With u = |e| / eps_c2, the
    # parabola's stress f_cd (2 u' - u'^2) over a strain falling linearly to zero averages
    # f_cd (u - u^2 / 3). A crack within 1e-9 of the face is still cut: integrated as one
    # smooth piece, such a sliver reads nothing, where the plane solver holds 3e-3 N.
    b, h, top = 250.0, 627.0, 2e-8
    x = h * -e_face / (top - e_face)
    u = -e_face / 0.002
    hand = -b * x * 20.0 * (u - u * u / 3.0)
    chi = (top - e_face) / h
    n, _, _ = v.ConcreteSection([(x0, y0), (x0 + b, y0), (x0 + b, y0 + h), (x0, y0 + h)], c30).section_forces(
        e_face - chi * y0, 0.0, chi)
    assert n == pytest.approx(hand, rel=1e-6)


def test_ultimate_plane_gives_the_hand_moment(c30, b500):
    # Pivot B (eps_cu2 = 3.5e-3 at the top), bars yielding at f_yd = 500 / 1.15:
    # parabola-rectangle block alpha = 1 - k/3, depth of its centroid beta x,
    # beta = 1 - (1/2 - k^2/12) / alpha with k = eps_c2 / eps_cu2; x = As f_yd / (alpha f_cd b)
    # = 84.365 mm and M = As f_yd (d - beta x) = 170.02 kN m, sagging hence negative.
    k = 0.002 / 0.0035
    alpha = 1.0 - k / 3.0
    beta = 1.0 - (0.5 - k * k / 12.0) / alpha
    f_yd = 500.0 / 1.15
    x = AS3 * f_yd / (alpha * 20.0 * 300.0)
    assert x == pytest.approx(84.365, abs=1e-3)
    chi = -0.0035 / x
    n, m_x, m_y = beam(c30, b500).section_forces(-chi * (500.0 - x), 0.0, chi)
    assert n == pytest.approx(0.0, abs=1e-6)
    assert m_x == pytest.approx(-AS3 * f_yd * (450.0 - beta * x), rel=1e-12)
    assert m_x == pytest.approx(-170.02e6, abs=0.005e6)  # the hand value to its two decimals
    assert m_y == pytest.approx(0.0, abs=1e-3)


@pytest.mark.parametrize(
    "region, hole, change",
    [
        # a C50 region adds (f_cd50 - f_cd30) times its area of compression
        ([(50.0, 300.0), (250.0, 300.0), (250.0, 450.0), (50.0, 450.0)], None, -(50.0 / 1.5 - 20.0) * 30000.0),
        # a hole gives back f_cd30 times its area
        (None, [(100.0, 100.0), (200.0, 100.0), (200.0, 150.0), (100.0, 150.0)], 20.0 * 5000.0),
        # a hole inside the region gives back f_cd50 times its area
        (
            [(50.0, 300.0), (250.0, 300.0), (250.0, 450.0), (50.0, 450.0)],
            [(100.0, 350.0), (200.0, 350.0), (200.0, 400.0), (100.0, 400.0)],
            -(50.0 / 1.5 - 20.0) * 30000.0 + 50.0 / 1.5 * 5000.0,
        ),
    ],
    ids=["region", "hole", "hole-in-region"],
)
def test_region_and_hole_change_the_resultant_by_their_areas(c30, region, hole, change):
    s = v.ConcreteSection(RECT, c30)
    if region:
        s.add_region(region, v.ConcreteMaterial.eurocode(50.0))
    if hole:
        s.add_hole(hole)
    assert s.section_forces(-0.002, 0.0, 0.0)[0] == pytest.approx(-3e6 + change, rel=1e-12)


@pytest.mark.parametrize(
    "inner",
    [
        [(100.0, 300.0), (200.0, 300.0), (200.0, 350.0), (100.0, 350.0)],
        [(100.0, 400.0), (200.0, 400.0), (200.0, 450.0), (100.0, 450.0)],
        [(50.0, 350.0), (100.0, 350.0), (100.0, 400.0), (50.0, 400.0)],
        [(200.0, 350.0), (250.0, 350.0), (250.0, 400.0), (200.0, 400.0)],
    ],
    ids=["bottom", "top", "left", "right"],
)
def test_a_region_against_a_face_of_the_region_holding_it_takes_its_place(c30, inner):
    # C50 over 200 x 150 and a C40 region within it against one of its faces: at the
    # uniform strain eps_c2 each area carries its own f_cd, the C40 one f_cd40 and not
    # f_cd40 - f_cd30 on top of the C50 around it.
    s = v.ConcreteSection(RECT, c30)
    s.add_region([(50.0, 300.0), (250.0, 300.0), (250.0, 450.0), (50.0, 450.0)], v.ConcreteMaterial.eurocode(50.0))
    s.add_region(inner, v.ConcreteMaterial.eurocode(40.0))
    a_inner = (inner[1][0] - inner[0][0]) * (inner[2][1] - inner[1][1])
    expected = -3e6 - (50.0 / 1.5 - 20.0) * 30000.0 - (40.0 / 1.5 - 50.0 / 1.5) * a_inner
    assert s.section_forces(-0.002, 0.0, 0.0)[0] == pytest.approx(expected, rel=1e-12)


INNER_ON_FACES = {
    "on-a-face": [(50.0, 350.0), (100.0, 350.0), (100.0, 400.0), (50.0, 400.0)],
    "in-a-corner": [(50.0, 300.0), (100.0, 300.0), (100.0, 350.0), (50.0, 350.0)],
    "on-the-outline-too": [(100.0, 400.0), (200.0, 400.0), (200.0, 500.0), (100.0, 500.0)],
}


# (angle, mirrored, shift): a turned or moved drawing leaves a vertex that lay on a face
# a rounding hair off it, on either side.
@pytest.mark.parametrize("angle, mirrored, shift", [(1.3, True, (0.0, 0.0)), (2.5, True, (0.0, 0.0)),
                                                    (1.0, False, (3.0e6, -1.0e6)), (2.9, False, (-4.0e4, 7.0e4))])
@pytest.mark.parametrize("inner", list(INNER_ON_FACES.values()), ids=list(INNER_ON_FACES))
def test_a_region_on_a_face_of_its_holder_takes_its_place_however_drawn(c30, inner, angle, mirrored, shift):
    # C50 over the top 250 x 200 (the last against the outline's top face) and a C40 region
    # within it on its faces: at the uniform strain eps_c2 each area carries its own f_cd
    # (C30 20, C50 33.33, C40 26.67 MPa), with the force at its centroid.
    holder = [(50.0, 300.0), (300.0, 300.0), (300.0, 500.0), (50.0, 500.0)]
    sx = -1.0 if mirrored else 1.0
    c, s_ = math.cos(angle), math.sin(angle)

    def drawn(ring):
        return [(c * sx * x - s_ * y + shift[0], s_ * sx * x + c * y + shift[1]) for x, y in ring]

    sec = v.ConcreteSection(drawn(RECT), c30)
    sec.add_region(drawn(holder), v.ConcreteMaterial.eurocode(50.0))
    sec.add_region(drawn(inner), v.ConcreteMaterial.eurocode(40.0))
    (x0, y0), (x1, y1) = inner[0], inner[2]
    a_in, at_in = (x1 - x0) * (y1 - y0), ((x0 + x1) / 2, (y0 + y1) / 2)
    parts = [(-20.0, 150000.0 - 50000.0, None), (-50.0 / 1.5, 50000.0 - a_in, None), (-40.0 / 1.5, a_in, at_in)]
    # Centroids: the whole, the holder and the inner ring give the C30 and C50 remainders'.
    f30, f50, f40 = (sig * a for sig, a, _ in parts)
    whole, hold = (150.0, 250.0), (175.0, 400.0)
    at50 = [(50000.0 * h - a_in * i) / (50000.0 - a_in) for h, i in zip(hold, at_in)]
    at30 = [(150000.0 * w - 50000.0 * h) / 100000.0 for w, h in zip(whole, hold)]
    n = f30 + f50 + f40
    m_y, m_x = (sum(f * p for f, p in zip((f30, f50, f40), axis)) for axis in zip(at30, at50, at_in))
    # The moments about the drawing's origin move with it: A (m_y, m_x) + N t.
    expected = (n, s_ * sx * m_y + c * m_x + n * shift[1], c * sx * m_y - s_ * m_x + n * shift[0])
    got = sec.section_forces(-0.002, 0.0, 0.0)
    assert got == pytest.approx(expected, rel=1e-9, abs=1e-9 * abs(n) * 500.0)


# ---- symmetry completion


def test_symmetry_completion_doubles_the_bars(c30, b500):
    half = v.ConcreteSection([(0.0, 0.0), (150.0, 0.0), (150.0, 500.0), (0.0, 500.0)], c30)
    half.add_bar_dia(50.0, 50.0, 20.0, b500)
    half.add_bar_dia(100.0, 450.0, 12.0, b500)
    half.add_bar_dia(0.0, 50.0, 20.0, b500)  # on the axis: not doubled
    half.add_zone("bottom", [0, 2])
    whole = half.complete_symmetry("z")
    assert [b[:2] for b in whole.bars] == [(50.0, 50.0), (100.0, 450.0), (0.0, 50.0), (-50.0, 50.0), (-100.0, 450.0)]
    assert whole.gross_properties() == approx((150000.0, 0.0, 250.0, 3.125e9, 1.125e9, 0.0), rel=1e-12, abs=1e-3)
    assert whole.zones[0].bars == [0, 2]
    assert half.n_bars == 3
    again = whole.complete_symmetry("z")
    assert again.n_bars == 5


def test_quarter_completed_about_both_axes(c30, b500, strand):
    # Declared bars, then their x-mirrors, the y-mirrors of both; a hole off the axes
    # becomes four; a tendon with a 60 mm duct is mirrored with it (net area minus 4 ducts).
    quarter = v.ConcreteSection([(0.0, 0.0), (150.0, 0.0), (150.0, 250.0), (0.0, 250.0)], c30)
    quarter.add_bar_dia(100.0, 200.0, 20.0, b500)
    quarter.add_hole([(40.0, 40.0), (80.0, 40.0), (80.0, 90.0), (40.0, 90.0)])
    quarter.add_tendon(100.0, 100.0, 150.0, strand, duct_dia=60.0)
    whole = quarter.complete_symmetry(" YZ ")
    assert [b[:2] for b in whole.bars] == [(100.0, 200.0), (-100.0, 200.0), (100.0, -200.0), (-100.0, -200.0)]
    assert len(whole.holes) == 4
    assert whole.gross_properties()[:3] == approx((150000.0 - 4 * 2000.0, 0.0, 0.0))
    assert whole.net_properties()[:3] == approx((150000.0 - 4 * 2000.0 - 4 * math.pi * 900.0, 0.0, 0.0))


# A C50 region shaped as a C open towards the axis x = 0 closes, with its mirror image,
# round a 200 x 100 pocket of the concrete around it, which must keep that concrete: the
# C30 base, or a C40 region holding the C. At the uniform eps_c2 each card carries its
# own f_cd (20, 26.67, 33.33 MPa) over 600 x 600 less 120000 (holder) less 40000 (the
# C ring); the pocket filled with C50 gave 8000 kN and 8400 kN. At any plane symmetric
# about the axis the whole carries twice the half's force and moment about x.
@pytest.mark.parametrize("holder, n", [(None, -(20.0 * 320000 + 100.0 / 3 * 40000)),
                                       ([(0.0, 50.0), (200.0, 50.0), (200.0, 350.0), (0.0, 350.0)],
                                        -(20.0 * 240000 + 80.0 / 3 * 80000 + 100.0 / 3 * 40000))])
def test_symmetry_completion_keeps_the_concrete_a_region_closes_round(c30, holder, n):
    half = v.ConcreteSection([(0.0, 0.0), (300.0, 0.0), (300.0, 600.0), (0.0, 600.0)], c30)
    if holder:
        half.add_region(holder, v.ConcreteMaterial.eurocode(40.0))
    half.add_region([(0.0, 100.0), (150.0, 100.0), (150.0, 300.0), (0.0, 300.0), (0.0, 250.0), (100.0, 250.0),
                     (100.0, 150.0), (0.0, 150.0)], v.ConcreteMaterial.eurocode(50.0))
    whole = half.complete_symmetry("z")
    assert whole.section_forces(-0.002, 0.0, 0.0)[0] == approx(n, rel=1e-9)
    for plane in [(-0.002, 0.0, 0.0), (-0.001, 0.0, -4e-6)]:
        n_half, m_x, _ = half.section_forces(*plane)  # the mirror image's m_y cancels the half's
        assert whole.section_forces(*plane) == approx((2.0 * n_half, 2.0 * m_x, 0.0), rel=1e-9,
                                                      abs=1e-9 * abs(n_half) * 600.0)


def test_symmetry_completion_refuses_parts_that_stay_apart(c30):
    part = v.ConcreteSection([(10.0, 0.0), (150.0, 0.0), (150.0, 500.0), (10.0, 500.0)], c30)
    with pytest.raises(v.VarnokError, match="produced 2 exterior rings"):
        part.complete_symmetry("z")


# ---- the model


def test_getters_and_zones(c30, b500, strand):
    s = beam(c30, b500)
    s.add_bar(0.0, 0.0, 10.0, b500, confined=True)
    s.add_zone_band("bottom", "X", 50.0, 150.0)
    s.add_zone("top", [3], dimensionable=False)
    s.set_pile(0.8, 25.0)
    with pytest.raises(v.VarnokError, match="unknown bond"):
        s.add_tendon(0.0, 0.0, 100.0, strand, bond="loose")
    assert s.tendon_area == 0.0
    assert s.bars[3] == (0.0, 0.0, 10.0, True)
    assert s.steel_area == pytest.approx(AS3 + 10.0)
    assert s.section_type == "pieu"
    assert v.ConcreteSection.rebar_area(20.0) == pytest.approx(100.0 * math.pi)
    zones = s.zones
    assert [(z.name, z.bars, z.dimensionable, z.control_points) for z in zones] == [
        ("bottom", [0, 1], True, []),
        ("top", [3], False, []),
    ]
    with pytest.raises(TypeError):
        v.ReinfZone()


def test_a_bar_in_tension_carries_f_yd(c30, b500):
    # 0.01 > eps_yd: f_yd = 500 / 1.15 on 100 mm² at (150, 50); concrete in tension carries nothing.
    s = v.ConcreteSection(RECT, c30)
    s.add_bar(150.0, 50.0, 100.0, b500)
    f = 100.0 * 500.0 / 1.15
    assert s.section_forces(0.01, 0.0, 0.0) == approx((f, 50.0 * f, 150.0 * f))


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda s, st: s.set_duct_dia(5, 40.0), "tendon index 5 out of range"),
        (lambda s, st: s.add_zone("z", [1, 7]), "bar index 7 out of range"),
        (lambda s, st: v.PrestressState(2).set(10**15, 1000.0, 1.0), "tendon index 1000000000000000 out of range"),
        (lambda s, st: v.PrestressState(10**15), "n_tendons 1000000000000000 out of range"),
    ],
    ids=["duct", "zone", "prestress-set", "prestress-size"],
)
def test_indices_are_checked(c30, b500, strand, call, message):
    s = beam(c30, b500)
    s.add_tendon(150.0, 100.0, 150.0, strand)
    with pytest.raises(v.VarnokError, match=message):
        call(s, strand)
    assert s.net_properties()[0] == pytest.approx(150000.0 - 150.0)
    assert len(s.zones) == 0


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda s, c, b: v.ConcreteSection([(0.0, 0.0), (math.nan, 0.0), (1.0, 1.0)], c), "outer: coordinates must be finite"),
        (lambda s, c, b: s.add_bar(0.0, 0.0, math.inf, b), "area must be finite, got inf"),
        (lambda s, c, b: s.add_bar_array([(0.0, math.nan)], 10.0, b), "positions: coordinates must be finite"),
        (lambda s, c, b: s.add_hole([(0.0, 0.0), (1.0, -math.inf), (1.0, 1.0)]), "hole: coordinates must be finite"),
        (lambda s, c, b: s.section_forces(0.0, math.nan, 0.0), "chi_x must be finite, got NaN"),
        # an infinite k3 would lift the pile's service caps back to those of a normal section
        (lambda s, c, b: s.set_pile(math.inf, 25.0), "k3 must be finite, got inf"),
        (lambda s, c, b: s.set_pile(1.0, math.nan), "fck_star must be finite, got NaN"),
        # a NaN ratio would give a tuple of NaN properties
        (lambda s, c, b: s.homog_properties(math.nan), "n must be finite, got NaN"),
    ],
    ids=["outer", "bar-area", "bar-array", "hole", "plane", "pile-k3", "pile-fck", "homog-n"],
)
def test_non_finite_input_is_refused(c30, b500, call, message):
    s = v.ConcreteSection(RECT, c30)
    with pytest.raises(v.VarnokError, match=message):
        call(s, c30, b500)
    assert s.n_bars == 0 and s.holes == [] and s.section_type == "normal"


ROOM = 150000.0 - AS3  # what the beam's concrete leaves for more steel


# A bar as large as the section carried A_s f_yd past the concrete's squash load and
# ultimate bending returned its moment.
@pytest.mark.parametrize(
    "call",
    [
        lambda s, b, p: s.add_bar(150.0, 250.0, ROOM, b),
        lambda s, b, p: s.add_bar_dia(150.0, 250.0, math.sqrt(4.0 * ROOM / math.pi) * 1.001, b),
        lambda s, b, p: s.add_bar_array([(100.0, 250.0), (200.0, 250.0)], ROOM / 2.0, b),
        lambda s, b, p: s.add_bar_array_dia([(100.0, 250.0), (200.0, 250.0)], math.sqrt(2.0 * ROOM / math.pi) * 1.001, b),
        lambda s, b, p: s.add_tendon(150.0, 250.0, ROOM, p),
        lambda s, b, p: s.add_tendon_array([(100.0, 250.0), (200.0, 250.0)], ROOM / 2.0, p),
    ],
    ids=["bar", "bar-dia", "bar-array", "bar-array-dia", "tendon", "tendon-array"],
)
def test_steel_that_would_fill_the_section_is_refused(c30, b500, strand, call):
    s = beam(c30, b500)
    with pytest.raises(v.VarnokError, match=r"mm² of bars and tendons in 150000 mm² of concrete"):
        call(s, b500, strand)
    assert s.n_bars == 3 and s.tendon_area == 0.0
    for k in range(10):  # bars one by one up to just less than the room left are steel still
        s.add_bar(100.0 + 10.0 * k, 250.0, ROOM / 10.0 * (1.0 - 1e-9), b500)
    with pytest.raises(v.VarnokError, match="of bars and tendons"):  # and then the room is gone
        s.add_bar(150.0, 300.0, ROOM * 1e-6, b500)
    assert s.n_bars == 13


# ---- the geometry of the concrete: what the ring integrals can take

SQUARE = [(100.0, 100.0), (200.0, 100.0), (200.0, 200.0), (100.0, 200.0)]  # 10000 mm² inside RECT
BOW_TIE = [(0.0, 0.0), (300.0, 500.0), (300.0, 0.0), (0.0, 500.0)]


@pytest.mark.parametrize(
    "call, message",
    [
        # the signed ring sums would give area 0 and cx = -inf, and ultimate_bending a result
        (lambda s, c: v.ConcreteSection(BOW_TIE, c), r"^degenerate polygon: outer crosses itself"),
        (lambda s, c: v.ConcreteSection([], c), r"^degenerate polygon: outer has 0 distinct vertices \(minimum 3\)"),
        (lambda s, c: v.ConcreteSection([(0.0, 0.0), (1.0, 1.0), (2.0, 2.0)], c),
         r"^non-positive material area: outer encloses no area"),
        # a second copy of a hole was deducted twice: area 130000 instead of 140000
        (lambda s, c: s.add_hole(SQUARE[::-1]), r"^degenerate polygon: hole overlaps hole 0 \(10000 in common\)"),
        (lambda s, c: s.add_hole([(150.0, 150.0), (250.0, 150.0), (250.0, 250.0), (150.0, 250.0)]),
         r"hole overlaps hole 0 \(2500 in common\)"),
        # a hole crossing the outline would give area 50000 and a negative I_yy
        (lambda s, c: s.add_hole([(-500.0, 0.0), (500.0, 0.0), (500.0, 100.0), (-500.0, 100.0)]),
         r"^degenerate polygon: hole is not inside the outline \(70000 of its 100000 lies outside\)"),
        (lambda s, c: s.add_hole([(0.0, 0.0), (100.0, 100.0), (100.0, 0.0), (0.0, 100.0)]), "hole crosses itself"),
        # a region beyond the outline was integrated whole (N = -3.2e9)
        (lambda s, c: s.add_region([(-1e3, -1e3), (1e3, -1e3), (1e3, 1e3), (-1e3, 1e3)], c),
         r"^degenerate polygon: polygon is not inside the outline"),
        (lambda s, c: s.add_region(SQUARE, c), "polygon covers the same area as region 0"),
        (lambda s, c: s.add_region([(150.0, 150.0), (250.0, 150.0), (250.0, 250.0), (150.0, 250.0)], c),
         r"polygon overlaps region 0 \(2500 in common\) without either holding the other"),
    ],
    ids=["bow-tie", "empty", "flat", "same-hole", "overlapping-holes", "hole-across", "hole-bow-tie",
         "region-beyond", "same-region", "overlapping-regions"],
)
def test_rings_the_integrals_would_miscount_are_refused(c30, call, message):
    s = v.ConcreteSection(RECT, c30)
    s.add_hole(SQUARE)
    s.add_region(SQUARE, c30)
    with pytest.raises(v.VarnokError, match=message):
        call(s, c30)
    assert len(s.holes) == 1 and s.gross_properties()[0] == pytest.approx(140000.0)


def site_gon(n, r, at):
    return [(at[0] + r * math.cos(2 * math.pi * k / n), at[1] + r * math.sin(2 * math.pi * k / n)) for k in range(n)]


def site_rect(b, h, turn, at):
    c, s = math.cos(turn), math.sin(turn)
    return [(at[0] + c * x - s * y, at[1] + s * x + c * y)
            for x, y in [(-b / 2, -h / 2), (b / 2, -h / 2), (b / 2, h / 2), (-b / 2, h / 2)]]


def gon_inertia(n, r):
    """A regular n-gon's second moment about any centroidal axis: n r^4 sin(2 pi / n) (2 + cos(2 pi / n)) / 24."""
    t = 2 * math.pi / n
    return n * r**4 * math.sin(t) * (2 + math.cos(t)) / 24


# (ring, area, I_xx, I_yy, I_xy about the centroid, centre): the 500 mm round column as
# 64- and 180-gons a kilometre out (and a thousand), a 300 x 500 rectangle turned 0.4
# rad ten out. Summed
# about the origin the sums cancelled to ~1e-5 of the area and the ring was refused as
# crossing itself, while Geometry took it.
SITE_RINGS = [
    (site_gon(64, 250.0, (1e6, 1e6)), 32 * 250.0**2 * math.sin(math.pi / 32), gon_inertia(64, 250.0),
     gon_inertia(64, 250.0), 0.0, (1e6, 1e6)),
    (site_gon(180, 250.0, (1e6, 1e6)), 90 * 250.0**2 * math.sin(math.pi / 90), gon_inertia(180, 250.0),
     gon_inertia(180, 250.0), 0.0, (1e6, 1e6)),
    (site_gon(180, 250.0, (1e9, -1e9)), 90 * 250.0**2 * math.sin(math.pi / 90), gon_inertia(180, 250.0),
     gon_inertia(180, 250.0), 0.0, (1e9, -1e9)),
    (site_rect(300.0, 500.0, 0.4, (1e7, 1e7)), 150000.0,
     (300 * 500**3 * math.cos(0.4)**2 + 500 * 300**3 * math.sin(0.4)**2) / 12,
     (300 * 500**3 * math.sin(0.4)**2 + 500 * 300**3 * math.cos(0.4)**2) / 12,
     -(300 * 500**3 - 500 * 300**3) / 12 * math.sin(0.4) * math.cos(0.4), (1e7, 1e7)),
]


@pytest.mark.parametrize("ring, area, i_xx, i_yy, i_xy, centre", SITE_RINGS,
                         ids=["64-gon", "180-gon", "180-gon-1e9", "turned"])
@pytest.mark.parametrize("reverse", [False, True], ids=["ccw", "cw"])
def test_a_section_at_site_coordinates_is_taken_as_geometry_takes_it(c30, ring, area, i_xx, i_yy, i_xy, centre,
                                                                       reverse):
    ring = ring[::-1] if reverse else ring
    assert v.Geometry([ring]).area == pytest.approx(area, rel=1e-9)
    s = v.ConcreteSection(ring, c30)
    a, cx, cy, ixx, iyy, ixy = s.gross_properties()
    assert (a, cx, cy) == pytest.approx((area, *centre), rel=1e-9)
    assert (ixx, iyy, ixy) == pytest.approx((i_xx, i_yy, i_xy), rel=1e-6, abs=1e-6 * i_xx)
    # a hole and a region there too, each checked against the outline far out
    inner = site_gon(16, 80.0, centre)
    s.add_region(inner, c30)
    s.add_hole(site_gon(16, 40.0, centre))
    assert s.gross_properties()[0] == pytest.approx(area - 8 * 40.0**2 * math.sin(math.pi / 8), rel=1e-9)
    # and a ring that does cross itself is still refused there
    x0, y0 = centre
    with pytest.raises(v.VarnokError, match="outer crosses itself"):
        v.ConcreteSection([(x0 + x, y0 + y) for x, y in BOW_TIE], c30)


def test_nested_regions_and_a_hole_on_the_face_are_accepted(c30):
    s = v.ConcreteSection(RECT, c30)
    s.add_region([(50.0, 50.0), (250.0, 50.0), (250.0, 250.0), (50.0, 250.0)], c30)
    s.add_region(SQUARE, c30)  # inside the first
    s.add_region([(0.0, 0.0), (300.0, 0.0), (300.0, 400.0), (0.0, 400.0)], c30)  # holds both
    s.add_hole([(0.0, 400.0), (300.0, 400.0), (300.0, 500.0), (0.0, 500.0)])  # a notch along the top face
    assert s.gross_properties()[0] == pytest.approx(120000.0)


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda s, b, p: s.add_bar(150.0, -30.0, 314.0, b), r"^x, y: the bar centre \(150, -30\) lies outside the concrete"),
        (lambda s, b, p: s.add_bar_dia(400.0, 250.0, 20.0, b), r"^x, y: the bar centre \(400, 250\) lies outside"),
        (lambda s, b, p: s.add_bar_array([(50.0, 50.0), (50.0, 600.0)], 314.0, b),
         r"^positions: the bar centre \(50, 600\) lies outside the concrete"),
        (lambda s, b, p: s.add_bar_array_dia([(-1.0, 50.0)], 20.0, b), r"^positions: the bar centre \(-1, 50\)"),
        (lambda s, b, p: s.add_tendon(150.0, 501.0, 150.0, p), r"^x, y: the tendon centre \(150, 501\) lies outside"),
        (lambda s, b, p: s.add_tendon_array([(150.0, 100.0), (1e9, 100.0)], 150.0, p),
         r"^positions: the tendon centre \(1000000000, 100\) lies outside"),
    ],
    ids=["bar", "bar-dia", "bar-array", "bar-array-dia", "tendon", "tendon-array"],
)
def test_bars_and_tendons_outside_the_concrete_are_refused(c30, b500, strand, call, message):
    s = v.ConcreteSection(RECT, c30)
    with pytest.raises(v.VarnokError, match=message):
        call(s, b500, strand)
    assert s.n_bars == 0 and s.tendon_area == 0.0


def test_bars_and_tendons_in_a_void_are_kept_with_one_warning(c30, b500, strand):
    s = v.ConcreteSection(RECT, c30)
    s.add_bar(0.0, 0.0, 100.0, b500)  # a corner is on the outline: concrete
    s.add_bar(150.0, 300.0, 100.0, b500)
    s.add_hole(SQUARE)
    s.add_bar(100.0, 150.0, 100.0, b500)  # on the hole's edge: concrete
    with pytest.warns(UserWarning, match=r"^x, y: 1 tendon centre\(s\) lie in a void") as caught:
        s.add_tendon(150.0, 150.0, 150.0, strand, duct_dia=60.0)
    assert len(caught) == 1
    with pytest.warns(UserWarning, match=r"^positions: 2 bar centre\(s\) lie in a void \(the first at \(120, 120\)\)") as caught:
        s.add_bar_array([(120.0, 120.0), (20.0, 20.0), (180.0, 180.0)], 50.0, b500)
    assert len(caught) == 1 and s.n_bars == 6
    with pytest.warns(UserWarning, match="^hole: 1 bar or tendon centre"):
        s.add_hole([(100.0, 250.0), (200.0, 250.0), (200.0, 350.0), (100.0, 350.0)])
    assert len(s.holes) == 2


# ---- the borrow flags


class Reentrant:
    """A number whose conversion, run while the receiving call holds its object, calls
    `action` from a second thread and records what it raised."""

    def __init__(self, action):
        self.action = action
        self.raised = None

    def __float__(self):
        def run():
            try:
                self.action()
            except RuntimeError as e:
                self.raised = str(e)

        t = threading.Thread(target=run)
        t.start()
        t.join()
        return 1.0



# The refusal says what happened and what the caller can do.
BORROWED = ("Already borrowed: the object is in use by a call on another thread and cannot be changed "
            "until that call returns")
CHANGING = ("Already mutably borrowed: the object is being changed by a call on another thread and cannot "
            "be used until that call returns")


@pytest.mark.parametrize(
    "holder, intruder, message",
    [
        (lambda s, b, r: s.homog_properties(r), lambda s, b: s.add_bar(0.0, 0.0, 1.0, b), BORROWED),
        (lambda s, b, r: s.add_bar(r, 0.0, 1.0, b), lambda s, b: s.gross_properties(), CHANGING),
        (lambda s, b, r: s.section_forces(r, 0.0, 0.0), lambda s, b: s.set_caisson(), BORROWED),
        (lambda s, b, r: s.effort_to_analysis(r, 0.0, 0.0, "brut"), lambda s, b: s.set_caisson(), BORROWED),
        (lambda s, b, r: s.add_bar(r, 0.0, 1.0, b), lambda s, b: s.effort_to_analysis(1.0, 0.0, 0.0, "brut"),
         CHANGING),
    ],
)
def test_borrow_flags_refuse_a_second_thread(c30, b500, holder, intruder, message):
    s = v.ConcreteSection(RECT, c30)
    r = Reentrant(lambda: intruder(s, b500))
    holder(s, b500, r)
    assert r.raised == message
    s.set_normal()  # the holds are released afterwards
    s.gross_properties()


def test_prestress_state_borrow_flag():
    p = v.PrestressState(1)
    r = Reentrant(lambda: p.tension(0))
    p.set(0, r, 1.0)
    assert r.raised == CHANGING
    assert p.tension(0) == 1.0


# ---- PrestressState and Reconciliation


def test_prestress_state():
    p = v.PrestressState(3)
    assert (p.tension(2), p.rho(2), p.xi_1, p.tension(3)) == (0.0, 0.0, 1.0, 0.0)
    p.set(4, 1000.0, 0.5)
    assert [p.tension(i) for i in range(5)] == [0.0, 0.0, 0.0, 0.0, 1000.0]
    p.set_xi_1(0.5)
    q = p.scaled(2.0)
    assert (q.tension(4), q.rho(4), q.xi_1, p.tension(4)) == (2000.0, 0.5, 0.5, 1000.0)
    sup, inf = v.PrestressState.uniform(2, 1000.0, 1.0).dispersion_bounds()
    assert (sup.tension(1), inf.tension(1)) == approx((1100.0, 900.0))


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda p: p.set(5, math.nan, 1.0), "tension must be finite, got NaN"),
        (lambda p: p.set(0, 1000.0, math.inf), "rho must be finite, got inf"),
        (lambda p: p.set_xi_1(math.nan), "xi_1 must be finite, got NaN"),
        (lambda p: p.scaled(math.nan), "r must be finite, got NaN"),
        (lambda p: p.scaled(1e306), "r = 1" + "0" * 306 + " makes the tension of tendon 0 non-finite"),
        (lambda p: p.dispersion_bounds(r_inf=-math.inf), "r_inf must be finite, got -inf"),
        (lambda p: v.PrestressState.uniform(2, math.inf, 1.0), "tension must be finite, got inf"),
        (lambda p: v.Reconciliation.weighted_law(math.nan), "pond must be finite, got NaN"),
    ],
    ids=["set-tension", "set-rho", "xi_1", "scaled", "scaled-overflow", "dispersion", "uniform", "pond"],
)
def test_prestress_inputs_must_be_finite(call, message):
    # The strand law reads a NaN or infinite tension as its plateau stress.
    p = v.PrestressState.uniform(2, 1000.0, 1.0)
    with pytest.raises(v.VarnokError, match=f"^{message}$"):
        call(p)
    assert [p.tension(i) for i in range(6)] == [1000.0, 1000.0, 0.0, 0.0, 0.0, 0.0]
    assert p.xi_1 == 1.0


@pytest.mark.parametrize(
    "analysis",
    [
        lambda s, p: s.nonlinear_stress(0.0, -50e6, 0.0, prestress=p),
        lambda s, p: s.elastic_cracked_stress(0.0, -50e6, 0.0, prestress=p),
        lambda s, p: s.ultimate_bending(prestress=p),
        lambda s, p: s.moment_curvature(steps=4, prestress=p),
        lambda s, p: s.biaxial(0.0, prestress=p),
    ],
    ids=["nonlinear", "cracked", "ultimate", "curvature", "biaxial"],
)
def test_no_analysis_reads_a_nan_tension_as_the_plateau(c30, b500, strand, analysis):
    # Losses at a NaN age would give a state of NaN tensions, which `set` refuses: they
    # are refused themselves, before any analysis reads such a state.
    s = beam(c30, b500)
    s.add_tendon(150.0, 150.0, 300.0, strand)
    with pytest.raises(v.VarnokError, match="must be finite, got NaN"):
        state = s.after_losses(v.PrestressState.uniform(1, 1200.0, 1.0), v.TimeDependent(30.0), math.nan)
        analysis(s, state)


@pytest.mark.parametrize(
    "obj, signature",
    [
        (v.ConcreteSection, "(outer, concrete)"),
        (v.PrestressState, "(n_tendons)"),
        (v.PiecewiseCubic, "(breaks, coeffs, eps_min, eps_max)"),
        (v.ExposureClass, "(name)"),
        (v.PrestressState.dispersion_bounds, "($self, r_sup=1.10, r_inf=0.90)"),
    ],
)
def test_constructor_and_default_signatures(obj, signature):
    assert obj.__text_signature__ == signature
    inspect.signature(obj)  # the interpreter reads it


@pytest.mark.parametrize("word", ["Instantaneous", "INSTANTANE", "identique"])
def test_reconciliation_words(word):
    assert isinstance(v.Reconciliation.return_to_zero(word), v.Reconciliation)


def test_reconciliation_rejects_other_words():
    with pytest.raises(v.VarnokError, match='unknown return variant "instant"'):
        v.Reconciliation.return_to_zero("instant")
    assert isinstance(v.Reconciliation.weighted_law(-3.0), v.Reconciliation)


# ---- values outside their physical range

@pytest.mark.parametrize(
    "call, message",
    [
        # a negative bar flipped M_Rd to +6.8 kNm
        (lambda s, b, p: s.add_bar(150.0, 50.0, -1000.0, b), "^area must not be negative, got -1000$"),
        (lambda s, b, p: s.add_bar_dia(150.0, 50.0, -20.0, b), "^dia must not be negative, got -20$"),
        (lambda s, b, p: s.add_bar_array([(150.0, 50.0)], -1.0, b), "^area must not be negative, got -1$"),
        (lambda s, b, p: s.add_bar_array_dia([(150.0, 50.0)], -1.0, b), "^dia must not be negative, got -1$"),
        (lambda s, b, p: s.add_tendon(150.0, 100.0, -150.0, p), "^area must not be negative, got -150$"),
        (lambda s, b, p: s.add_tendon_array([(150.0, 100.0)], -150.0, p), "^area must not be negative"),
        # alpha_y = 2 made the tendon silently drop out
        (lambda s, b, p: s.add_tendon(150.0, 100.0, 150.0, p, alpha_y=2.0), r"^alpha_y must lie in \[-1, 1\], got 2$"),
        (lambda s, b, p: s.add_tendon(150.0, 100.0, 150.0, p, alpha_z=-1.5), r"^alpha_z must lie in \[-1, 1\]"),
        (lambda s, b, p: s.add_tendon(150.0, 100.0, 150.0, p, alpha_y=0.6, alpha_z=0.8),
         r"^alpha_y² \+ alpha_z² must be below 1 \(the tendon must cross the section\), got 1$"),
        # a 1e6 mm duct would leave a negative net area; the whole 300 x 500 fits ducts below
        # sqrt(4 x 150000 / pi) = 437.04 mm
        (lambda s, b, p: s.add_tendon(150.0, 100.0, 150.0, p, duct_dia=1e6),
         r"^duct_dia must be below 437\.0\d+ mm \(larger ducts leave the section no net area\), got 1000000$"),
        (lambda s, b, p: s.add_tendon_array([(100.0, 100.0), (200.0, 100.0)], 150.0, p, duct_dia=400.0),
         r"^duct_dia must be below 309\.0\d+ mm"),
    ],
    ids=["bar", "bar-dia", "bar-array", "bar-array-dia", "tendon", "tendon-array", "alpha-y", "alpha-z",
         "no-normal-share", "duct", "duct-array"],
)
def test_parts_outside_their_physical_range_are_refused(c30, b500, strand, call, message):
    s = v.ConcreteSection(RECT, c30)
    with pytest.raises(v.VarnokError, match=message):
        call(s, b500, strand)
    assert s.n_bars == 0 and s.tendon_area == 0.0 and s.net_properties()[0] == 150000.0


def test_duct_diameters_that_leave_no_net_area_are_refused(c30, strand):
    s = v.ConcreteSection(RECT, c30)
    s.add_tendon_array([(100.0, 100.0), (200.0, 100.0)], 150.0, strand)
    with pytest.raises(v.VarnokError, match=r"^dia must be below 436\.\d+ mm"):  # beside 150 mm² of strand
        s.set_duct_dia(0, 437.0)
    with pytest.raises(v.VarnokError, match=r"^dia must be below 309\.0\d+ mm"):
        s.set_all_duct_dia(310.0)
    assert s.net_properties()[0] == 150000.0 - 300.0
    s.set_all_duct_dia(300.0)
    assert s.net_properties()[0] == pytest.approx(150000.0 - 2 * math.pi * 150.0**2)


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda p: p.set(0, -100.0, 1.0), "^tension must not be negative, got -100$"),
        (lambda p: v.PrestressState.uniform(2, -1.0, 1.0), "^tension must not be negative, got -1$"),
        (lambda p: p.set_xi_1(5.0), r"^xi_1 must lie in \(0, 1\], got 5$"),
        (lambda p: p.set_xi_1(0.0), r"^xi_1 must lie in \(0, 1\], got 0$"),
        (lambda p: p.scaled(-1.0), "^r must not be negative, got -1$"),
        (lambda p: p.dispersion_bounds(1.1, -0.9), "^r_inf must not be negative, got -0.9$"),
        # a share past 1 would make the tendon follow more than the section's strain
        (lambda p: p.set(0, 1000.0, 5.0), r"^rho must lie in \[0, 1\], got 5$"),
        (lambda p: v.PrestressState.uniform(2, 1000.0, -0.5), r"^rho must lie in \[0, 1\], got -0.5$"),
    ],
    ids=["set", "uniform", "xi-1-above", "xi-1-zero", "scaled", "dispersion", "rho-above", "rho-below"],
)
def test_prestress_state_values_outside_their_range_are_refused(call, message):
    p = v.PrestressState(1)
    p.set(0, 1000.0, 1.0)
    with pytest.raises(v.VarnokError, match=message):
        call(p)
    assert (p.tension(0), p.xi_1) == (1000.0, 1.0)


def _state(*tensions):
    p = v.PrestressState(len(tensions))
    for i, t in enumerate(tensions):
        p.set(i, t, 1.0)
    return p


@pytest.mark.parametrize(
    "tendons, state, message",
    [
        (1, _state(*[1000.0] * 5), "^prestress: the state has 5 tendon entries but the section has 1 tendons"),
        (0, _state(1000.0), "^prestress: the state has 1 tendon entries but the section has 0 tendons"),
        # f_pk of the strand is 1860 MPa
        (1, _state(3000.0), r"^prestress: the tension of tendon 0 must lie in \[0, 1860\] MPa \(f_pk of its strand\), got 3000$"),
        # the horizontal top carries f_p0.1k = 1600 MPa at most; above it the analyses and
        # prestress_isostatic_action would read the tension differently
        (1, _state(1700.0), r"^prestress: the tension of tendon 0 must not exceed 1600 MPa, the most the "
                            r"characteristic law of its strand carries \(f_p0\.1k under a horizontal top\), got 1700$"),
    ],
    ids=["more-entries", "no-tendons", "above-f-pk", "above-f-p01k"],
)
def test_a_prestress_state_that_does_not_fit_the_section_is_refused(c30, strand, tendons, state, message):
    s = v.ConcreteSection(RECT, c30)
    for _ in range(tendons):
        s.add_tendon(150.0, 100.0, 150.0, strand)
    for call in (lambda: s.ultimate_bending(0.0, 0.0, state), lambda: s.moment_interaction(prestress=state),
                 lambda: s.prestress_isostatic_action(state)):
        with pytest.raises(v.VarnokError, match=message):
            call()


def test_a_tension_the_inclined_top_carries_is_one_force_in_every_call(c30):
    # The inclined top rises to f_pk = 1860 MPa: 1700 MPa lies on it, so the unbonded
    # tendon (rho = 0) carries 1700 x 150 = 255 kN in the analysis and in the isostatic action.
    s = v.ConcreteSection(RECT, c30)
    s.add_tendon(150.0, 100.0, 150.0, v.StrandMaterial.eurocode(1600.0, 1860.0, law="inclined"))
    state = v.PrestressState.uniform(1, 1700.0, 0.0)
    (_, _, _, stress, force, _), = s.elastic_uncracked_stress(0.0, 0.0, 0.0, prestress=state).tendons
    assert stress == pytest.approx(1700.0, rel=1e-12)
    assert s.prestress_isostatic_action(state)[0] == pytest.approx(1700.0 * 150.0, rel=1e-15)
