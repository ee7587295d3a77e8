"""The principal frame belongs to the section: where both principal moments are
equal (a square, a regular polygon) it is the drawing's axes, not the direction of
round-off; elsewhere it turns, mirrors and shifts with the section. The gross
("brut") effort frame, the properties' phi, the thin-walled "brut" frame and the
neutral-axis directions of `justify` and `biaxial` all read it.

Reference frames come from closed forms: the second moments of the as-drawn polygon
(shoelace sums about its centroid), turned by hand."""
import math

import pytest
from hypothesis import given, settings, strategies as st

from varnok import (ConcreteMaterial, ConcreteSection, Geometry, Section, Sollicitation, SteelMaterial,
                    ThinWallSection)

C30 = ConcreteMaterial.eurocode(30.0)
B500 = SteelMaterial.eurocode(500.0)
QUARTER = math.pi / 4

GON64 = [(200 * math.cos(2 * math.pi * k / 64), 200 * math.sin(2 * math.pi * k / 64)) for k in range(64)]
SHAPES = {
    # outline, bars (x, y, diameter); all drawn about their own centroid's region
    "square": ([(-200, -200), (200, -200), (200, 200), (-200, 200)],
               [(x, y, 25.0) for x in (-150, 150) for y in (-150, 150)]),
    "64-gon": (GON64, [(150 * math.cos(math.pi * k / 4), 150 * math.sin(math.pi * k / 4), 20.0) for k in range(8)]),
    "rectangle": ([(0, 0), (300, 0), (300, 600), (0, 600)],
                  [(50, 50, 25.0), (250, 50, 25.0), (50, 550, 16.0), (250, 550, 16.0)]),
    "L": ([(0, 0), (500, 0), (500, 150), (150, 150), (150, 600), (0, 600)],
          [(50, 50, 20.0), (250, 50, 20.0), (450, 50, 20.0), (50, 300, 20.0), (50, 550, 20.0), (100, 100, 20.0)]),
    "T": ([(0, 0), (200, 0), (200, 400), (450, 400), (450, 550), (-250, 550), (-250, 400), (0, 400)],
          [(50, 50, 25.0), (150, 50, 25.0), (-200, 500, 12.0), (400, 500, 12.0)]),
}
ISOTROPIC = {"square", "64-gon"}


def moments(ring):
    """(Ixx, Iyy, Ixy) about the centroid by the shoelace sums, about the first vertex."""
    x0, y0 = ring[0]
    a = sx = sy = ixx = iyy = ixy = 0.0
    for (xa, ya), (xb, yb) in zip(ring, ring[1:] + ring[:1]):
        xa, ya, xb, yb = xa - x0, ya - y0, xb - x0, yb - y0
        d = xa * yb - xb * ya
        a += d / 2
        sx += (xa + xb) * d / 6
        sy += (ya + yb) * d / 6
        ixx += (ya * ya + ya * yb + yb * yb) * d / 12
        iyy += (xa * xa + xa * xb + xb * xb) * d / 12
        ixy += (2 * xa * ya + xa * yb + xb * ya + 2 * xb * yb) * d / 24
    cx, cy = sx / a, sy / a
    return ixx - a * cy * cy, iyy - a * cx * cx, ixy - a * cx * cy


def fold(angle):
    """An axis direction folded into (-pi/4, pi/4]."""
    a = math.remainder(angle, math.pi / 2)
    return a + math.pi / 2 if a <= -QUARTER else a


def move(p, turn, mirror, shift, digits):
    x, y = p
    if mirror:
        x = -x
    c, s = math.cos(turn), math.sin(turn)
    x, y = c * x - s * y + shift[0], s * x + c * y + shift[1]
    return (round(x, digits), round(y, digits)) if digits is not None else (x, y)


def concrete(name, turn=0.0, mirror=False, shift=(0.0, 0.0), digits=None):
    outline, bars = SHAPES[name]
    ring = [move(p, turn, mirror, shift, digits) for p in outline]
    if mirror:
        ring = ring[::-1]
    s = ConcreteSection(ring, C30)
    for x, y, d in bars:
        s.add_bar_dia(*move((x, y), turn, mirror, shift, digits), d, B500)
    return s


def column(dx, dy):
    s = ConcreteSection([(dx, dy), (dx + 400, dy), (dx + 400, dy + 400), (dx, dy + 400)], C30)
    for x, y in [(50, 50), (350, 50), (350, 350), (50, 350)]:
        s.add_bar_dia(dx + x, dy + y, 25.0, B500)
    return s


def one_action(n, m_x, m_y=0.0):
    deck = Sollicitation("deck")
    deck.add_action("G", n=n, m_x=m_x, m_y=m_y, pre_weighted=True, label="g")
    return deck


@pytest.mark.filterwarnings(r"ignore:effort frame \"brut\"")  # read on purpose
def test_a_square_column_reads_the_same_ratio_wherever_it_is_drawn():
    # At the origin Ixx = Iyy and Ixy = 0 exactly: the frame is the drawing's, and by
    # symmetry every other drawing reads that ratio (a frame turned by the round-off of
    # Ixx - Iyy spreads it from 0.7193 to 0.7848).
    deck = one_action(-1.0e6, -150e6)
    at_origin = column(0, 0).justify(deck).verdicts[0].ratio
    assert at_origin == pytest.approx(0.6928, abs=1e-4)
    for d in [(1000, 0), (1000, 3000), (123.456, 789.012), (-4.0e4, 7.5e4)]:
        s = column(*d)
        assert s.brut_frame()[2] == 0.0
        assert s.justify(deck).verdicts[0].ratio == pytest.approx(at_origin, rel=1e-9)


@pytest.mark.parametrize("shift", [(0.0, 0.0), (250.0, 250.0), (-3.0e4, 1.2e5)])
def test_a_64_gon_has_the_drawings_axes_for_every_frame(shift):
    # A regular polygon's second moments are equal about every axis: no frame turned by
    # their round-off.
    ring = [(x + shift[0], y + shift[1]) for x, y in GON64]
    s = ConcreteSection(ring, C30)
    assert s.brut_frame()[2] == 0.0 and s.geometric_frame()[2] == 0.0
    assert Section(Geometry([ring], [])).analyze(40.0).geometric().phi_deg == 0.0


@pytest.mark.parametrize("turn", [0.0, 0.3, 1.2])
def test_a_square_box_wall_frame_is_the_drawings(turn):
    # A square thin-walled box drawn turned and far away, nodes to 1e-6 mm: "brut"
    # applies no turn, as "geometrique" (the frame does not follow the rounding).
    nodes = [move(p, turn, False, (1.0e5, -3.0e4), 6) for p in [(0, 0), (100, 0), (100, 100), (0, 100)]]
    box = ThinWallSection(nodes, [(0, 1, 4.0, 4.0), (1, 2, 4.0, 4.0), (2, 3, 4.0, 4.0), (3, 0, 4.0, 4.0)])
    brut = box.tau_t_max(vx=100.0, vy=30.0, frame="brut")
    assert brut == pytest.approx(box.tau_t_max(vx=100.0, vy=30.0, frame="geometrique"), rel=1e-12)


drawings = st.tuples(st.floats(-math.pi, math.pi), st.booleans(),
                     st.tuples(st.floats(-1e5, 1e5), st.floats(-1e5, 1e5)), st.sampled_from([None, 6]))


@settings(max_examples=60, deadline=None)
@given(name=st.sampled_from(sorted(SHAPES)), drawing=drawings)
def test_the_gross_frame_turns_with_the_section(name, drawing):
    turn, mirror, shift, digits = drawing
    s = concrete(name, turn, mirror, shift, digits)
    angle = s.brut_frame()[2]
    if name in ISOTROPIC:
        assert angle == 0.0
        return
    ixx, iyy, ixy = moments(SHAPES[name][0])
    own = 0.5 * math.atan2(-2 * ixy, ixx - iyy)
    expected = fold((-own if mirror else own) + turn)
    # the same axis up to a quarter turn's folding at +-pi/4
    assert abs(math.remainder(angle - expected, math.pi / 2)) < 1e-7


def turned(vector, angle):
    c, s = math.cos(angle), math.sin(angle)
    return (c * vector[0] - s * vector[1], s * vector[0] + c * vector[1])


# The ratio of one action given in the gross frame: the rays of the diagram fan out
# from the principal axis, so a drawing at any angle meets the same directions.
@settings(max_examples=10, deadline=None)
@given(name=st.sampled_from(["rectangle", "L", "T"]), turn=st.floats(-math.pi, math.pi), mirror=st.booleans(),
       shift=st.tuples(st.floats(-1e4, 1e4), st.floats(-1e4, 1e4)),
       n=st.sampled_from([0.0, -1.5e6]), direction=st.floats(0.0, 360.0))
def test_justify_reads_one_ratio_for_every_drawing(name, turn, mirror, shift, n, direction):
    m = 250e6
    base_section, drawn = concrete(name), concrete(name, turn, mirror, shift, 6)
    t = math.radians(direction)
    base = base_section.justify(one_action(n, m * math.cos(t), m * math.sin(t))).verdicts[0].ratio
    # The moment vector (m_y, m_x) as a point: into the drawing from the gross frame,
    # through the drawing's move, and back into the moved section's gross frame.
    v = turned((m * math.sin(t), m * math.cos(t)), base_section.brut_frame()[2])
    if mirror:
        v = (-v[0], v[1])
    my, mx = turned(turned(v, turn), -drawn.brut_frame()[2])
    assert drawn.justify(one_action(n, mx, my)).verdicts[0].ratio == pytest.approx(base, rel=1e-5)


@pytest.mark.parametrize("name", ["square", "64-gon"])
@pytest.mark.parametrize("turn", [0.3, 1.1, -2.4])
@pytest.mark.filterwarnings(r"ignore:effort frame \"brut\"")  # read on purpose
def test_an_isotropic_column_turned_reads_its_moment_turned(name, turn):
    # The frame stays the drawing's: the same moment relative to the section is the
    # given one turned with it. Coordinates rounded to 1e-6 mm. No axis of the section
    # fixes the diagram's rays here, so the two drawings differ by the 48-ray polygon's
    # chord error (0.3 % at most here), not by a frame turned at random (13 %).
    m_x, m_y = -180e6, 60e6
    c, s = math.cos(turn), math.sin(turn)
    base = concrete(name).justify(one_action(-1.0e6, m_x, m_y)).verdicts[0].ratio
    # (m_y, m_x) = (int sigma x, int sigma y) turns as a point does
    my_t, mx_t = c * m_y - s * m_x, s * m_y + c * m_x
    drawn = concrete(name, turn, digits=6)
    assert drawn.brut_frame()[2] == 0.0
    assert drawn.justify(one_action(-1.0e6, mx_t, my_t)).verdicts[0].ratio == pytest.approx(base, rel=0.01)


def test_the_ratio_of_an_l_does_not_spread_between_drawings():
    # N = 0, a moment at 205 degrees in the gross frame: every drawing reads the same
    # ratio, within the 48-ray polygon's chord error of a 720-ray one.
    m = 200e6
    deck = one_action(0.0, m * math.cos(math.radians(205)), m * math.sin(math.radians(205)))
    ratios = [concrete("L", t, False, (0.0, 0.0), 6).justify(deck).verdicts[0].ratio
              for t in (0.0, 0.1, 0.2, -0.37, -0.8, -1.3)]  # the frame stays on one axis
    assert max(ratios) == pytest.approx(min(ratios), rel=1e-6)
    fine = concrete("L").justify(deck, n_points=720).verdicts[0].ratio
    assert ratios[0] == pytest.approx(fine, rel=0.05)


# ---- a principal frame a hair can turn is warned of


def chamfered(cut):
    """The 400 mm square column with its top right corner cut `cut` mm along each side."""
    s = ConcreteSection([(0, 0), (400, 0), (400, 400 - cut), (400 - cut, 400), (0, 400)], C30)
    for x, y in [(50, 50), (350, 50), (350, 350), (50, 350)]:
        s.add_bar_dia(x, y, 25.0, B500)
    return s


def equal_angle(turn):
    """A 300 x 300 x 30 equal-leg angle: its principal axes lie at 45 degrees to its legs."""
    c, s = math.cos(turn), math.sin(turn)
    at = lambda x, y: (c * x - s * y, s * x + c * y)
    sec = ConcreteSection([at(*p) for p in [(0, 0), (300, 0), (300, 30), (30, 30), (30, 300), (0, 300)]], C30)
    for p in [(15, 15), (285, 15), (15, 285)]:
        sec.add_bar_dia(*at(*p), 12.0, B500)
    return sec


@pytest.mark.parametrize("section, reason", [
    # (I1 - I2) / (I1 + I2) about 1e-7: the chamfer alone sets the axes (not 0.6928 at a
    # 0.10 mm cut and 0.8248 at 0.15 mm, the frame jumping by 45 degrees between them)
    (chamfered(0.10), "principal moments differ"),
    (chamfered(0.15), "principal moments differ"),
    (column(0, 0), "principal moments differ"),
    # axes exactly on the fold, and a 1e-7 rad turn either side of it
    (equal_angle(0.0), "45 degrees"),
    (equal_angle(1e-7), "45 degrees"),
    (equal_angle(-1e-7), "45 degrees"),
    # a 30 mm chamfer: moments well apart (I1 - I2 is 7.7e-3 of I1 + I2), axes on the diagonal
    (chamfered(30.0), "45 degrees"),
    # steady frames
    (concrete("rectangle"), None),
    (concrete("L", 0.3), None),
    (equal_angle(0.1), None),
])
def test_a_principal_frame_a_hair_can_turn_is_warned_of_once_per_call(section, reason, warned):
    bending = one_action(-1.0e6, -150e6, 20e6)
    section.justify(bending)
    text = warned()
    if reason is None:
        assert text == ""
        return
    assert text.count("\n") == 1 and reason in text
    assert text.startswith('effort frame "brut"') and 'frame="section"' in text
    # the same through the frame words, and for the net frame by its own name
    section.effort_to_analysis(0.0, 1e6, 0.0, "brut")
    section.effort_to_analysis(0.0, 1e6, 0.0, "geometrique")
    assert warned().count("\n") == 2
    # the drawing's frame, or an axial force alone, reads the same whichever way the frame turns
    drawn = Sollicitation("deck", frame="section")
    drawn.add_action("G", n=-1.0e6, m_x=-150e6, pre_weighted=True, label="g")
    section.justify(drawn)
    section.justify(one_action(-1.0e6, 0.0))
    section.effort_to_analysis(-1.0e6, 0.0, 0.0, "brut")
    assert warned() == ""
