"""Reinforcement sizing: one common factor for a target moment, the zone sizing by
sequential linear programming, and the zone sensitivity column.

The reference beam: a 300 x 500 C30/37 rectangle centred on the origin, three 20 mm
B500B bars 50 mm above its soffit (d = 450 mm). Hand value: with the EC2
parabola-rectangle block (EN 1992-1-1 3.1.7: resultant C = 17/21 b x f_cd at 99/238 x
from the top) and the steel yielding, A_s f_yd = C + N, and the moment about the
centroid (steel lever 200 mm) gives
    C (d - (99/238) / (17/21) C / (b f_cd)) = -m_x - 200 N,
the smaller root of a quadratic in C; for m_x = -150 kN m alone, A_s = 822.66 mm².
"""
import math
import threading
import warnings

import pytest

import varnok
from test_concrete_section import Reentrant
from varnok import SizingOptions, SizingTarget, VarnokError

CONCRETE = varnok.ConcreteMaterial.eurocode(30.0)
STEEL = varnok.SteelMaterial.eurocode(500.0)
F_CD, F_YD, B, D = 20.0, 500.0 / 1.15, 300.0, 450.0
RECT = [(-150.0, -250.0), (150.0, -250.0), (150.0, 250.0), (-150.0, 250.0)]


def hand_area(m_x, n=0.0):
    """The smaller root of the parabola-rectangle quadratic in C, then A_s = (C + N) / f_yd."""
    k = (99 / 238) / (17 / 21) / (B * F_CD)
    c = (D - math.sqrt(D * D - 4 * k * (-m_x - 200.0 * n))) / (2 * k)
    return (c + n) / F_YD


def beam(areas=(None, None, None), top=False):
    s = varnok.ConcreteSection(RECT, CONCRETE)
    for x, a in zip((-100.0, 0.0, 100.0), areas):
        if a is None:
            s.add_bar_dia(x, -200.0, 20.0, STEEL)
        else:
            s.add_bar(x, -200.0, a, STEEL)
    if top:
        for x in (-100.0, 0.0, 100.0):
            s.add_bar_dia(x, 200.0, 20.0, STEEL)
    return s


def bar_areas(s):
    return [a for _, _, a, _ in s.bars]


def test_hand_root():
    assert hand_area(-150e6) == pytest.approx(822.66, abs=0.01)


# ---------------------------------------------------------------- one target


# Unequal areas stay symmetric about x = 0, so the moment stays about the x axis.
@pytest.mark.parametrize("areas", [(None, None, None), (0.0, 0.0, 0.0), (200.0, 100.0, 200.0)])
def test_single_target_reaches_the_hand_root_and_keeps_the_ratios(areas):
    s = beam(areas)
    before = bar_areas(s)
    r = s.size_reinforcement(0.0, -150e6, 0.0)
    assert r.total == pytest.approx(hand_area(-150e6), rel=1e-5)
    assert r.total == pytest.approx(sum(r.areas))
    base = [a if a > 0 else 1.0 for a in before]
    assert [a / r.areas[0] for a in r.areas] == pytest.approx([b / base[0] for b in base])
    assert bar_areas(s) == before  # sized on a copy
    assert s.size_reinforcement(0.0, -150e6, 0.0).areas == r.areas


def test_single_target_ignores_the_reconciliation_and_takes_the_prestress():
    s = beam()
    s.add_tendon(0.0, -150.0, 150.0, varnok.StrandMaterial.eurocode(1640.0, 1860.0))
    plain = s.size_reinforcement(0.0, -150e6, 0.0).total
    ps = varnok.PrestressState.uniform(1, 1000.0, 1.0)
    a = s.size_reinforcement(0.0, -150e6, 0.0, prestress=ps)
    b = s.size_reinforcement(0.0, -150e6, 0.0, prestress=ps,
                             reconciliation=varnok.Reconciliation.weighted_law(0.5))
    assert a.areas == b.areas
    assert a.total < plain  # the strand carries part of the moment


# theta = pi compresses the soffit. Bars left in compression are unconfined and carry
# nothing, yet the one factor scales them too: with both faces barred the total is twice
# the tension face's hand area.
@pytest.mark.parametrize("m_x, theta, top, faces", [
    (-150e6, 0.0, False, 1),
    (-150e6, 0.0, True, 2),
    (150e6, math.pi, True, 2),
])
def test_single_target_sizes_for_the_moments_own_direction(m_x, theta, top, faces):
    r = beam(top=top).size_reinforcement(0.0, m_x, 0.0, theta=theta)
    assert r.total == pytest.approx(faces * hand_area(-150e6), rel=1e-5)


@pytest.mark.parametrize("build, args, message", [
    (lambda: varnok.ConcreteSection(RECT, CONCRETE), (0.0, -150e6, 0.0),
     "size_reinforcement needs at least one candidate bar position"),
    (beam, (0.0, -5000e6, 0.0), "section non-dimensionnable: target moment exceeds the concrete-limited capacity"),
    # An axial force no scaling of the bars lets the section carry: the ultimate
    # state fails at every factor.
    (beam, (-1e9, -150e6, 0.0), "section non-dimensionnable: target moment exceeds the concrete-limited capacity"),
    # Hogging on soffit bars: theta = 0 bends the beam the other way, and at theta = pi
    # the bars are 50 mm from the compressed face (about 7 kN m at any area). Huge
    # factors must not give planes off N = 0 whose moments pass (2.5e14 mm²).
    (beam, (0.0, 150e6, 0.0), "section non-dimensionnable: the ultimate moment at theta = 0 acts against the "
                              "target moment (theta sets the compressed side)"),
    (beam, (0.0, 150e6, 0.0, math.pi),
     "section non-dimensionnable: target moment exceeds the concrete-limited capacity"),
    # Both faces barred take 100 MN of tension at N / f_yd = 230000 mm², more steel than
    # the 150000 mm² of concrete holds; it was returned.
    (lambda: beam(top=True), (100e6, 0.0, 0.0),
     "section non-dimensionnable: the least steel found, 230000 mm², passes the concrete area of 150000 mm²"),
])
def test_single_target_errors(build, args, message):
    with pytest.raises(VarnokError) as e:
        build().size_reinforcement(*args)
    assert str(e.value) == "unsupported operation: " + message


# ---------------------------------------------------------------- zones


def zoned(two_faces=False, bottom=True, top=True):
    s = beam(top=two_faces)
    s.add_zone("bottom", [0, 1, 2], bottom)
    if two_faces:
        s.add_zone("top", [3, 4, 5], top)
    return s


@pytest.mark.parametrize("n, m_x", [(0.0, -150e6), (200e3, -120e6), (-300e3, -150e6)])
def test_one_zone_reaches_the_hand_and_single_target_area(n, m_x):
    s = zoned()
    before = bar_areas(s)
    r = s.size_reinforcement_zones([SizingTarget("t", n=n, m_x=m_x)])
    (name, area), = r.per_zone
    assert name == "bottom" and area == pytest.approx(hand_area(m_x, n), rel=1e-4)
    assert area == pytest.approx(s.size_reinforcement(n, m_x, 0.0).total, rel=1e-4)
    assert r.total == area and r.iterations >= 1
    assert bar_areas(s) == before


COLUMN = [(-200.0, -200.0), (200.0, -200.0), (200.0, 200.0), (-200.0, 200.0)]
CORNERS = [(-150.0, -150.0), (150.0, -150.0), (150.0, 150.0), (-150.0, 150.0)]
COLUMN_TARGETS = [SizingTarget("a", n=-1e6, m_x=120e6, m_y=40e6), SizingTarget("b", n=-5e5, m_x=-100e6),
                  SizingTarget("c", n=2e5, m_y=-80e6)]


def zone_per_bar(outline, at, dia, prefix, areas=None, confined=False):
    """A section with one zone of one bar of `dia` at each point; given `areas`, the
    sized section with those bar areas and no zones."""
    s = varnok.ConcreteSection(outline, CONCRETE)
    for i, (x, y) in enumerate(at):
        if areas is None:
            s.add_bar_dia(x, y, dia, STEEL, confined=confined)
            s.add_zone(f"{prefix}{i}", [i])
        else:
            s.add_bar(x, y, areas[i], STEEL, confined=confined)
    return s


def corner_column(areas=None):
    return zone_per_bar(COLUMN, CORNERS, 20.0, "c", areas)


def test_corner_zones_converge_within_the_strain_band():
    # The corner zones settle rather than swap areas to and fro until max_iter (c0 and c3
    # between 365 and 435 mm²), and the last areas hold the third target within the capacity.
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        r = corner_column().size_reinforcement_zones(COLUMN_TARGETS)
    assert r.converged and r.residual == 0.0 and r.iterations < 60
    # Each target's own equilibrium plane on the sized column keeps the band at the
    # concrete corners and the bars.
    sized = corner_column([a for _, a in r.per_zone])
    o = SizingOptions.eurocode(sized)
    for t in COLUMN_TARGETS:
        eps0, chi_x, chi_y = sized.nonlinear_stress(t.n, t.m_x, t.m_y).plane
        strains = [eps0 + chi_x * x + chi_y * y for x, y in COLUMN + CORNERS]
        assert o.eps_min - 1e-9 <= min(strains) and max(strains) <= o.eps_max + 1e-9, t.name


def test_the_flag_follows_the_end_check_not_the_programme_count():
    # Three programmes stop the iteration early; the closing moves still reach the least
    # steel and establish it, so the result converges without a warning, not "did not
    # converge after 3 linear programmes" whatever the end check says.
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        short = corner_column().size_reinforcement_zones(COLUMN_TARGETS, SizingOptions(max_iter=3))
        full = corner_column().size_reinforcement_zones(COLUMN_TARGETS)
    assert (short.iterations, short.converged, short.residual) == (3, True, 0.0)
    assert short.total == pytest.approx(full.total, rel=1e-2)


def test_envelope_of_two_targets_sizes_both_zones():
    # Unconfined bars carry no compression: each face's zone is the one-zone answer.
    s = zoned(two_faces=True)
    r = s.size_reinforcement_zones([SizingTarget("sagging", m_x=-150e6), SizingTarget("hogging", m_x=150e6)])
    assert [n for n, _ in r.per_zone] == ["bottom", "top"]
    assert [a for _, a in r.per_zone] == pytest.approx([hand_area(-150e6)] * 2, rel=1e-4)


def test_frozen_zone_is_absent_and_keeps_its_bars():
    s = zoned(two_faces=True, top=False)
    r = s.size_reinforcement_zones([SizingTarget("sagging", m_x=-150e6)])
    assert [n for n, _ in r.per_zone] == ["bottom"]


def test_no_iteration_returns_the_starting_area():
    # a0 = M / (0.25 L f_yd) with L = 500, the outline's larger side.
    with pytest.warns(RuntimeWarning, match="did not converge: max_iter is 0: no linear programme was solved"):
        r = zoned().size_reinforcement_zones([SizingTarget("s", m_x=-150e6)], SizingOptions(max_iter=0))
    assert r.iterations == 0 and not r.converged and r.residual == 0.0
    assert r.total == pytest.approx(150e6 / (0.25 * 500.0 * F_YD))


@pytest.mark.parametrize("floor, expected", [(1000.0, 1000.0), (0.0, None), (-5.0, None)])
def test_crack_control_floor_raises_the_reported_area_only(floor, expected):
    s = zoned()
    targets = [SizingTarget("s", m_x=-150e6)]
    plain = s.size_reinforcement_zones(targets)
    r = s.size_reinforcement_zones(targets, SizingOptions.eurocode(s).with_crack_control_min(floor))
    assert r.total == (expected or plain.total) and r.iterations == plain.iterations


def test_default_options_are_the_sections_eurocode_band():
    s = zoned()
    o = SizingOptions.eurocode(s)
    assert (o.eps_min, o.eps_max, o.max_iter, o.tol, o.crack_control_min_area) == (
        -CONCRETE.eps_cu2, STEEL.eps_ud, 60, 1e-4, None)
    assert SizingOptions.eurocode(varnok.ConcreteSection(RECT, CONCRETE)).eps_max == 0.045
    targets = [SizingTarget("s", m_x=-150e6)]
    assert s.size_reinforcement_zones(targets).per_zone == s.size_reinforcement_zones(targets, o).per_zone


def test_options_constructor_defaults():
    o = SizingOptions()
    assert (o.eps_min, o.eps_max, o.max_iter, o.tol, o.crack_control_min_area) == (-0.0035, 0.045, 60, 1e-4, None)
    with pytest.raises(OverflowError):
        SizingOptions(max_iter=-1)


@pytest.mark.parametrize("build, targets, message", [
    (zoned, [], "unsupported operation: size_reinforcement_zones needs at least one sollicitation"),
    (lambda: zoned(bottom=False), [SizingTarget("s", m_x=-150e6)],
     "unsupported operation: size_reinforcement_zones needs at least one dimensionable zone"),
    # a0 = 5000e6 / (0.25 x 500 x f_yd) = 92000 mm², doubled once past the concrete area.
    (zoned, [SizingTarget("s", m_x=-5000e6)],
     "unsupported operation: section non-dimensionnable: target action exceeds the concrete-limited capacity: no "
     'strain plane carries target "s" with every zone at 184000 mm² (184000 mm² in all; the concrete area is '
     "150000 mm²)"),
    # A NaN effort would otherwise pass every residual test.
    (zoned, [SizingTarget("s", m_x=math.nan)],
     'unsupported operation: sizing target "s" has a non-finite effort (0, NaN, 0)'),
])
def test_zone_sizing_errors(build, targets, message):
    with pytest.raises(VarnokError) as e:
        build().size_reinforcement_zones(targets)
    assert str(e.value) == message


def test_a_tableau_beyond_memory_is_refused_before_any_work():
    # The programme takes at least the band's two rows of each target (the rows that
    # bind, of the 4 corners' 3 each): 2 x 40000 rows.
    with pytest.raises(VarnokError, match=r"tableau of 80001 x 160002 entries \(\d+ bytes\) would need more memory"):
        zoned().size_reinforcement_zones([SizingTarget("s", m_x=-150e6)] * 40000)


def test_a_zone_of_many_bars_sizes_to_the_hand_area():
    # A 1000 x 250 slab, 20000 bars of one zone at y = -85 (d = 210): every bar as a
    # control point would make a tableau of 40001 x 80002 entries, refused for memory.
    # The strains are affine in (x, y), so the hull of the points is enough.
    b, d = 1000.0, 210.0
    k = (99 / 238) / (17 / 21) / (b * F_CD)
    hand = (d - math.sqrt(d * d - 4 * k * 60e6)) / (2 * k) / F_YD  # parabola-rectangle, 681.87 mm²
    slab = varnok.ConcreteSection([(-500.0, -125.0), (500.0, -125.0), (500.0, 125.0), (-500.0, 125.0)], CONCRETE)
    bars = 20000
    slab.add_bar_array([(-450.0 + 900.0 * i / (bars - 1), -85.0) for i in range(bars)], 0.04, STEEL)
    slab.add_zone("bottom", list(range(bars)))
    (_, area), = slab.size_reinforcement_zones([SizingTarget("s", m_x=-60e6)]).per_zone
    assert area == pytest.approx(hand, rel=1e-4)


def round_column(vertices):
    """R = 300 drawn with `vertices` vertices, eight zones of one 20 mm bar on a 240 ring."""
    s = varnok.ConcreteSection([(300.0 * math.cos(2 * math.pi * k / vertices),
                                 300.0 * math.sin(2 * math.pi * k / vertices)) for k in range(vertices)], CONCRETE)
    for z in range(8):
        s.add_bar_dia(240.0 * math.cos(math.pi * z / 4), 240.0 * math.sin(math.pi * z / 4), 20.0, STEEL)
        s.add_zone(f"z{z}", [z])
    return s


def test_a_finely_drawn_outline_sizes_as_a_coarser_drawing():
    # Each vertex of the outline is a control point. A dense row for each vertex and
    # target would make a tableau of 147457 x 294921 entries for 8192 vertices, refused for
    # memory (2048 would take minutes): only the rows that bind are kept, and the finer
    # drawing of the circle sizes to within the iteration's tolerance of the coarser one.
    targets = [SizingTarget(f"t{k}", n=-2.5e6, m_x=350e6 * math.cos(0.7 * k), m_y=350e6 * math.sin(0.7 * k))
               for k in range(6)]
    fine = round_column(8192).size_reinforcement_zones(targets)
    coarse = round_column(2048).size_reinforcement_zones(targets)
    assert fine.converged and fine.residual == 0.0
    assert [a for _, a in fine.per_zone] == pytest.approx([a for _, a in coarse.per_zone], rel=1e-3)


def test_no_band_is_non_dimensionable():
    with pytest.raises(VarnokError, match="no reinforcement keeps the strains within limits"):
        zoned().size_reinforcement_zones([SizingTarget("s", m_x=-150e6)], SizingOptions(eps_min=0.01, eps_max=0.0))


def test_zone_sizing_argument_errors():
    s = zoned()
    with pytest.raises(TypeError):
        s.size_reinforcement_zones("sagging")
    with pytest.raises(TypeError):
        s.size_reinforcement_zones([1.0])
    with pytest.raises(TypeError):
        s.size_reinforcement_zones([SizingTarget("s")], options=1.0)


# ---------------------------------------------------------------- sensitivity


# Three 314.16 mm² bars at y = -200, x = -100, 0, 100, shares 1/3; E_s = 200000,
# f_yd = 434.78. Returned as (dN, dm_x, dm_y) with m_x weighted by y, m_y by x.
@pytest.mark.parametrize("confined, plane, expected", [
    (False, (0.001, 0.0, 0.0), (200.0, -40000.0, 0.0)),
    (False, (0.01, 0.0, 0.0), (F_YD, -200.0 * F_YD, 0.0)),
    (False, (-0.001, 0.0, 0.0), (0.0, 0.0, 0.0)),  # unconfined bars carry no compression
    (True, (-0.001, 0.0, 0.0), (-200.0, 40000.0, 0.0)),
    # strains 0, 1, 2 permille: stresses 0, 200, 400
    (False, (0.001, 1e-5, 0.0), (200.0, -40000.0, 40000.0 / 3)),
])
def test_m_a_column_by_hand(confined, plane, expected):
    s = varnok.ConcreteSection(RECT, CONCRETE)
    for x in (-100.0, 0.0, 100.0):
        s.add_bar_dia(x, -200.0, 20.0, STEEL, confined=confined)
    assert s.m_a_column([0, 1, 2], *plane) == pytest.approx(expected)


def test_m_a_column_shares():
    s = beam((100.0, 0.0, 300.0))
    # eps = 0.001 + 1e-5 x: stresses 0 and 400 on shares 1/4 and 3/4.
    assert s.m_a_column([0, 2], 0.001, 1e-5, 0.0) == pytest.approx((300.0, -60000.0, 30000.0))
    assert beam((0.0, 0.0, 0.0)).m_a_column([0, 2], 0.001, 1e-5, 0.0) == pytest.approx((200.0, -40000.0, 20000.0))
    assert s.m_a_column([], 0.001, 0.0, 0.0) == (0.0, 0.0, 0.0)
    with pytest.raises(VarnokError, match="lists bar 3, but the section has 3 bars"):
        s.m_a_column([3], 0.001, 0.0, 0.0)
    with pytest.raises(TypeError):
        s.m_a_column("012", 0.001, 0.0, 0.0)


# ---------------------------------------------------------------- holds


class Calling:
    """A one-target sequence that runs `action` from another thread when read."""

    def __init__(self, action):
        self.action = action
        self.raised = None

    def __len__(self):
        return 1

    def __getitem__(self, i):
        if i:
            raise IndexError(i)

        def run():
            try:
                self.action()
            except RuntimeError as e:
                self.raised = str(e)

        t = threading.Thread(target=run)
        t.start()
        t.join()
        return SizingTarget("s", m_x=-150e6)


@pytest.mark.parametrize("call", [
    lambda s, r: s.size_reinforcement(r, -150e6, 0.0),
    lambda s, r: s.m_a_column([0], r, 0.0, 0.0),
])
def test_sizing_holds_the_section(call):
    s = zoned()
    r = Reentrant(lambda: s.add_bar(0.0, 0.0, 1.0, STEEL))
    call(s, r)
    assert r.raised.startswith("Already borrowed: ")


def test_zone_sizing_holds_the_section():
    s = zoned()
    seq = Calling(s.set_normal)
    s.size_reinforcement_zones(seq)
    assert seq.raised.startswith("Already borrowed: ")


# ---------------------------------------------------------------- probed faults


# A tension through the steel's centroid: the bars must carry N alone, A_s = N / f_yd
# (all bars yielding). A factor at which the section cannot carry N is not "capacity
# 0 >= 0". Soffit bars alone take it through y = -200: m_x = -200 N about the centroid.
# A moment of a hair either way, under what the ultimate states resolve (1e-9 of the
# squash load times the depth, 1.5 N mm), is none: a hogging hair was refused as bending
# against theta.
@pytest.mark.parametrize("top, n, m_x", [(False, 500e3, -200.0 * 500e3), (True, 1000e3, 0.0),
                                         (True, 60e6, 0.0),  # 138000 mm² in 150000 mm² of concrete
                                         (True, 1000e3, 1e-6), (True, 1000e3, 1.0), (True, 1000e3, -1.0)])
def test_single_target_axial_tension_alone_is_n_over_fyd(top, n, m_x):
    assert beam(top=top).size_reinforcement(n, m_x, 0.0).total == pytest.approx(n / F_YD, rel=1e-6)


# Steel on one face only bends every state that carries N one way about the centroid:
# in tension the soffit bars pull 200 mm below it, and compressed concrete under them is
# too thin to undo that (every ultimate moment is a sagging 93 kN m or more); past the
# uniform -eps_c2 the confined soffit bars push there (42 kN m hogging and more). No
# factor carries N with no moment, which was sized as met at N / f_yd = 1150 mm² and at
# 486 mm²: the moment of a zero target was read as reached by any ultimate state.
@pytest.mark.parametrize("confined, n, bends", [(False, 500e3, -1.0), (True, -3.2e6, 1.0)])
def test_single_target_no_factor_carries_is_refused(confined, n, bends):
    def one_face(area):
        s = varnok.ConcreteSection(RECT, CONCRETE)
        for x in (-100.0, 0.0, 100.0):
            s.add_bar(x, -200.0, area / 3, STEEL, confined=confined)
        return s

    for area in (1500.0, 5000.0, 50000.0):  # both ultimate states at n bend the same way
        assert all(bends * one_face(area).ultimate_bending(t, n).m_x > 40e6 for t in (0.0, math.pi))
    with pytest.raises(VarnokError, match="section non-dimensionnable"):
        one_face(0.0).size_reinforcement(n, 0.0, 0.0)


# A tension on 942 mm² of soffit bars and 200 mm² of top bars, scaled together: where
# every bar yields the one state left bends the beam by 200 (942 - 200) / 1142 N about
# the centroid, 65 kN m under 500 kN. A smaller sagging target needs more steel, so that
# the soffit bars can stay below yield; at N / f_yd = 1150 mm² the target lay outside the
# diagram. The section's own biaxial diagram (1440 rays) holds the sized target on its
# boundary, and 1 % less steel leaves it outside.
@pytest.mark.parametrize("n, m_x", [(500e3, -20e6), (500e3, -60e6), (300e3, -10e6)])
def test_single_target_in_tension_on_unequal_faces_is_carried_and_least(n, m_x):
    def unequal(k):
        s = varnok.ConcreteSection(RECT, CONCRETE)
        for x in (-100.0, 0.0, 100.0):
            s.add_bar(x, -200.0, 314.0 * k, STEEL)
        for x in (-100.0, 100.0):
            s.add_bar(x, 200.0, 100.0 * k, STEEL)
        return s

    k = unequal(1.0).size_reinforcement(n, m_x, 0.0).total / 1142.0
    assert unequal(k).biaxial(n, 1440).utilization(m_x, 0.0) <= 1.0 + 1e-4
    assert unequal(0.99 * k).biaxial(n, 1440).utilization(m_x, 0.0) > 1.0 + 1e-3


# Soffit bars of ductility class A (eps_ud 2.25 %) beside a frozen class C top bar: the
# default band reaches the most ductile bar's eps_ud, 6.75 %, but no bar may pass its
# own. The soffit bars were sized to 129.8 and 394.1 mm², strained to 6.04 % and 3.47 %,
# 10.8 % and 2.8 % outside the section's own diagram (which holds each bar at its eps_ud);
# now each bar stays within its eps_ud, the target on the diagram and 1 % less outside it.
@pytest.mark.parametrize("m_x", [-30e6, -80e6])
def test_zone_bars_stay_within_their_own_rupture_strain(m_x):
    class_a = varnok.SteelMaterial.eurocode(500.0, ductility="A", hardening=True)
    class_c = varnok.SteelMaterial.eurocode(500.0, ductility="C", hardening=True)

    def mixed(area=None):
        s = varnok.ConcreteSection(RECT, CONCRETE)
        for x in (-100.0, 0.0, 100.0):
            s.add_bar(x, -200.0, 201.0 if area is None else area / 3, class_a)
        s.add_bar(0.0, 200.0, 113.0, class_c)
        return s

    s = mixed()
    s.add_zone("bot", [0, 1, 2])
    assert SizingOptions.eurocode(s).eps_max == class_c.eps_ud
    t = SizingTarget("t", m_x=m_x)
    (_, area), = size_quietly(s, [t]).per_zone
    sized = mixed(area)
    assert plane_strain(sized, t, 0.0, -200.0) <= class_a.eps_ud + 1e-9
    assert sized.biaxial(0.0, 1440).utilization(m_x, 0.0) <= 1.0 + 1e-4
    assert mixed(0.99 * area).biaxial(0.0, 1440).utilization(m_x, 0.0) > 1.0 + 1e-4


def test_a_sized_zone_listing_a_bar_twice_is_refused():
    # It would take its share twice in the sensitivities and the reported area.
    s = beam()
    s.add_zone("bottom", [0, 0, 1, 2], True)
    with pytest.raises(VarnokError, match='zone "bottom" lists bar 0 twice'):
        s.size_reinforcement_zones([SizingTarget("s", m_x=-150e6)])
    with pytest.raises(VarnokError, match="lists bar 0 twice"):
        s.m_a_column([0, 0], 0.001, 0.0, 0.0)
    frozen = beam()
    frozen.add_zone("frozen", [0, 0], False)
    frozen.add_zone("bottom", [0, 1, 2], True)
    (_, area), = frozen.size_reinforcement_zones([SizingTarget("s", m_x=-150e6)]).per_zone
    assert area == pytest.approx(hand_area(-150e6), rel=1e-4)


# Two sized zones on one bar would count its area in both; two of one name could not be
# told apart in per_zone. A frozen zone may share a bar or a name: it reports nothing.
@pytest.mark.parametrize("zones, message", [
    ((("z", [0, 1, 2], True), ("z", [0, 1, 2], True)),
     'zones "z" and "z" both list bar 0: a bar belongs to one dimensionable zone at most'),
    ((("left", [0, 1], True), ("right", [1, 2], True)),
     'zones "left" and "right" both list bar 1: a bar belongs to one dimensionable zone at most'),
    ((("z", [0], True), ("z", [1, 2], True)), 'two dimensionable zones are named "z": each needs its own name'),
])
def test_overlapping_or_homonymous_sized_zones_are_refused(zones, message):
    s = beam()
    for name, bars, sized in zones:
        s.add_zone(name, bars, sized)
    with pytest.raises(VarnokError) as e:
        s.size_reinforcement_zones([SizingTarget("s", m_x=-150e6)])
    assert str(e.value) == "unsupported operation: " + message


def test_a_frozen_zone_may_share_a_name_with_a_sized_one():
    s = beam()
    s.add_zone("z", [0, 1, 2], True)
    s.add_zone("z", [0], False)
    (name, area), = s.size_reinforcement_zones([SizingTarget("s", m_x=-150e6)]).per_zone
    assert name == "z" and area == pytest.approx(hand_area(-150e6), rel=1e-4)


@pytest.mark.parametrize("ring", [[], [(0.0, 0.0), (1.0, 0.0), (2.0, 0.0)]])
def test_a_section_without_concrete_area_is_refused(ring):
    # No centroid and NaN inertias: the NaN planes would pass as equilibrium in the zone
    # sizing; such an outline is refused as the section is made.
    with pytest.raises(VarnokError, match="outer (has 0 distinct vertices|encloses no area)"):
        varnok.ConcreteSection(ring, CONCRETE)


# ---------------------------------------------------------------- checked results


# A 300 x 500 beam drawn from its corner: three soffit bars at y = 50, two top bars at
# y = 450, the zones "bot" and "top".
DRAWN = [(0.0, 0.0), (300.0, 0.0), (300.0, 500.0), (0.0, 500.0)]


def drawn_beam(bottom, top, confined=False):
    s = varnok.ConcreteSection(DRAWN, CONCRETE)
    for x in (50.0, 150.0, 250.0):
        s.add_bar(x, 50.0, bottom / 3, STEEL, confined=confined)
    for x in (50.0, 250.0):
        s.add_bar(x, 450.0, top / 2, STEEL, confined=confined)
    return s


def size_drawn_beam(targets, confined=False):
    """The result without warnings, and the beam rebuilt with the returned areas."""
    s = drawn_beam(300.0, 200.0, confined)
    s.add_zone("bot", [0, 1, 2])
    s.add_zone("top", [3, 4])
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        r = s.size_reinforcement_zones(targets)
    areas = dict(r.per_zone)
    return r, drawn_beam(areas["bot"], areas["top"], confined)


def plane_strain(section, t, x, y):
    eps0, chi_x, chi_y = section.nonlinear_stress(t.n, t.m_x, t.m_y).plane
    return eps0 + chi_x * x + chi_y * y


def test_a_skew_plane_is_held_at_every_concrete_corner():
    # m_x = -400 kN m about the drawing origin with N = -800 kN is also m_y = +120 kN m
    # about the centroid (150, 250): the corner (0, 500), no extreme of the outline along
    # x or y alone, is the most compressed. Held at those extremes only, the sizing would give
    # 2391.5 mm² with the corner at -4.69 per mille, 1.085 of the biaxial capacity.
    t = SizingTarget("t", n=-800e3, m_x=-400e6)
    r, sized = size_drawn_beam([t])
    assert r.converged and r.residual == 0.0
    assert plane_strain(sized, t, 0.0, 500.0) >= -CONCRETE.eps_cu2 - 1e-9
    # 1440 rays: the chords between them lie within 1e-6 of the capacity.
    assert sized.biaxial(t.n, 1440).utilization(t.m_x, t.m_y) <= 1.0 + 1e-5
    # The least steel: 1 % less at the soffit crushes that corner.
    less = drawn_beam(0.99 * dict(r.per_zone)["bot"], dict(r.per_zone)["top"])
    assert less.biaxial(t.n, 1440).utilization(t.m_x, t.m_y) > 1.0


# N at the centroid of the confined beam: pivot C (EN 1992-1-1 6.1(5)) holds the whole
# section at -eps_c2 = -2 per mille, where the concrete gives f_cd b h = 3000 kN and the
# steel E_s eps_c2 = 400 MPa, so A_s = (|N| - 3000 kN) / 400 MPa: 1000, 2000 and 3000 mm².
# With the steel at -3.5 per mille and f_yd it read 920.5 mm² (squash load 3368 kN),
# then 1841 and 2761.5 mm² reported as unconverged with residual 0.
@pytest.mark.parametrize("n", [-3400e3, -3800e3, -4200e3])
def test_pivot_c_holds_a_squashed_section_at_eps_c2(n):
    t = SizingTarget("t", n=n, m_x=250.0 * n, m_y=150.0 * n)
    r, sized = size_drawn_beam([t], confined=True)
    assert r.converged and r.residual == 0.0
    assert r.total == pytest.approx((-n - 3000e3) / 400.0, rel=1e-4)
    assert plane_strain(sized, t, 150.0, 250.0) >= -CONCRETE.eps_c2 - 1e-9


def test_the_step_damping_lets_corner_zones_settle():
    # Without it the programme's vertex jumps between corners for all 60 programmes,
    # ending unconverged at 480 mm²; damped, the areas settle on about 439 mm², the
    # least: 1 % less on every corner leaves a target outside the biaxial capacity.
    s = varnok.ConcreteSection(COLUMN, CONCRETE)
    for i, (x, y) in enumerate(CORNERS):
        s.add_bar_dia(x, y, 20.0, STEEL, confined=True)
        s.add_zone(f"c{i}", [i])
    targets = [SizingTarget("a", n=-933e3, m_x=132.5e6, m_y=65.9e6),
               SizingTarget("b", n=-44e3, m_x=-1.5e6, m_y=-31.9e6),
               SizingTarget("c", n=-408e3, m_x=-34.8e6, m_y=103.6e6)]
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        r = s.size_reinforcement_zones(targets)
    assert r.converged and r.residual == 0.0 and r.iterations < 60

    def column(scale):
        c = varnok.ConcreteSection(COLUMN, CONCRETE)
        for (x, y), (_, a) in zip(CORNERS, r.per_zone):
            c.add_bar(x, y, scale * a, STEEL, confined=True)
        return c

    def worst(c):
        return max(c.biaxial(t.n, 720).utilization(t.m_x, t.m_y) for t in targets)

    assert worst(column(1.0)) <= 1.0 + 1e-4 < 1.0 + 1e-3 < worst(column(0.99))


# ---------------------------------------------------------------- properties

from hypothesis import event, example, given, settings, strategies as st  # noqa: E402


def random_column(b, h, shift, confined, faces, areas=None):
    """A b x h rectangle drawn at `shift`, bars 50 mm in from its faces (16 mm, or
    `areas` by zone): a zone per corner, or a soffit and a top zone of three bars each."""
    dx, dy = shift
    s = varnok.ConcreteSection([(dx, dy), (dx + b, dy), (dx + b, dy + h), (dx, dy + h)], CONCRETE)
    if faces:
        at = [(dx + b / 2 + u * (b / 2 - 50.0), dy + y) for y in (50.0, h - 50.0) for u in (-1, 0, 1)]
        groups = [("bot", [0, 1, 2]), ("top", [3, 4, 5])]
    else:
        at = [(dx + 50.0, dy + 50.0), (dx + b - 50.0, dy + 50.0), (dx + b - 50.0, dy + h - 50.0),
              (dx + 50.0, dy + h - 50.0)]
        groups = [(f"c{i}", [i]) for i in range(4)]
    for name, bars in groups:
        for i in bars:
            if areas is None:
                s.add_bar_dia(*at[i], 16.0, STEEL, confined=confined)
            else:
                s.add_bar(*at[i], areas[name] / len(bars), STEEL, confined=confined)
    if areas is None:
        for name, bars in groups:
            s.add_zone(name, bars)
    return s


@settings(max_examples=30, deadline=None)
# a moment of 0.63 N mm: within what the plane solver holds with no steel
@example(b=350.0, h=300.0, shift=(0.0, 0.0), confined=False, faces=False, loads=[(0.0, 0.0, 8.57e-10)])
# a pure tension at the centroid: the least steel leaves a diagram of one point
@example(b=317.6765579276845, h=543.0, shift=(0.0, 0.0), confined=False, faces=False, loads=[(0.0625, 0.0, 0.0)])
@example(b=250.0, h=351.0, shift=(0.0, 0.0), confined=False, faces=False, loads=[(0.015625, 0.0, 0.0)])
# a sharp bend of the diagram, where 720 rays read 1.00105 and 11520 rays 0.99998
@example(b=250.0, h=737.0, shift=(0.0, 0.0), confined=False, faces=False,
         loads=[(0.0, 0.0, 0.09375), (0.0625, 0.09375, 0.0)])
@given(b=st.floats(250.0, 600.0), h=st.floats(300.0, 800.0), shift=st.tuples(st.floats(-500, 500), st.floats(-500, 500)),
       confined=st.booleans(), faces=st.booleans(),
       loads=st.lists(st.tuples(st.floats(-0.6, 0.1), st.floats(-0.12, 0.12), st.floats(-0.12, 0.12)),
                      min_size=1, max_size=3))
def test_a_sized_section_meets_its_targets(b, h, shift, confined, faces, loads):
    s = random_column(b, h, shift, confined, faces)
    cx, cy = shift[0] + b / 2, shift[1] + h / 2
    squash = F_CD * b * h
    # Fractions of the squash load and of f_cd b h^2 about the centroid, moved to the origin.
    targets = [SizingTarget(f"t{i}", n=fn * squash, m_x=fx * squash * h + fn * squash * cy,
                            m_y=fy * squash * b + fn * squash * cx) for i, (fn, fx, fy) in enumerate(loads)]
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", RuntimeWarning)
            r = s.size_reinforcement_zones(targets)
    except VarnokError:
        event("refused")
        return  # refused as non-dimensionnable: nothing returned to check
    assert not r.converged or r.residual == 0.0
    event(f"converged {r.converged}, residual {'0' if r.residual == 0 else '> 0'}")
    if r.residual > 0.0:
        return
    sized = random_column(b, h, shift, confined, faces, dict(r.per_zone))
    for t in targets:
        # An effort of round-off size needs no steel, and without steel the diagram at
        # n = 0 is empty. The plane solver holds forces to 1e-9 of the squash load and
        # moments to 1e-9 of it times the larger side: what lies within twice that is
        # held by no steel at all.
        if abs(t.n) + math.hypot(t.m_x - t.n * cy, t.m_y - t.n * cx) / max(b, h) < 2e-9 * squash:
            continue
        d = sized.biaxial(t.n, 720)
        # A tension the steel carries only at yield everywhere shrinks the diagram to one
        # point, where a ratio has no meaning: the target must be that point, or, where
        # round-off puts it a hair past the steel's pull, that pull.
        if len(d.m_x) == 0:
            assert t.n == pytest.approx(sum(a for _, a in r.per_zone) * F_YD, rel=1e-9), (t.n, t.m_x, t.m_y)
            continue
        scale = 1e-9 * squash * max(b, h)
        if max(d.m_x.max() - d.m_x.min(), d.m_y.max() - d.m_y.min()) <= scale:
            assert math.hypot(t.m_x - d.m_x[0], t.m_y - d.m_y[0]) <= scale, (t.n, t.m_x, t.m_y)
            continue
        # The least areas put a target on the capacity, where the chords between rays read
        # a little past it near a sharp bend of the diagram: 720 rays mostly within 1e-3,
        # and finer fans within 1e-4 where they do not.
        if d.utilization(t.m_x, t.m_y) > 1.0 + 1e-3:
            assert refined_use(sized, [t], 1e-4, rays=4 * 720) <= 1.0 + 1e-4, (t.n, t.m_x, t.m_y)


# ---------------------------------------------------------------- least steel


def worst_use(section, targets, rays=720):
    return max(section.biaxial(t.n, rays).utilization(t.m_x, t.m_y) for t in targets)


def refined_use(section, targets, held, rays=720, use=worst_use):
    """The use read by `rays` rays, then by fans four times as fine in turn, up to 46080
    rays, until one reads within `held` of 1. The chords between rays lie inside the
    diagram, so a target on its boundary reads past 1; each fan holds the rays of the
    last and reads no higher, and the gap closes as the rays get finer, slowly near a
    sharp bend of the diagram until they resolve it."""
    while True:
        u = use(section, targets, rays)
        if u <= 1.0 + held or rays >= 64 * 720:
            return u
        rays *= 4


def assert_least(build, targets, r, small=0.01, give=0.02, worst_use=worst_use, held=1e-4, grain=0.0):
    """The areas carry every target, and none can give up 2 % (`give`) with every target
    still held, nor pass twice that to another zone that takes half of it (720 rays: the
    chords lie within some 1e-5 of the capacity, a 2 % cut of a zone that governs raises
    the use by 2e-4 or more); the zones under 1 % (`small`) of the total together hold
    under twice that share of it. A zone whose share to give is no more than `grain`,
    the area to which the sizing settles, is not asked to give it."""
    areas = [a for _, a in r.per_zone]
    assert refined_use(build(areas), targets, held, use=worst_use) <= 1.0 + held
    tiny = 0.0
    for z, a in enumerate(areas):
        if a <= small * r.total:
            tiny += a
            continue
        if give * a <= grain:
            continue
        cut = areas[:z] + [(1.0 - give) * a] + areas[z + 1:]
        assert worst_use(build(cut), targets) > 1.0, f"zone {z} of {areas} can give up {give:.0%}"
        passed = areas[:z] + [(1.0 - 2.0 * give) * a] + areas[z + 1:]
        for j in range(len(areas)):
            if j != z:
                moved = list(passed)
                moved[j] += give * a
                assert worst_use(build(moved), targets) > 1.0, \
                    f"zone {z} of {areas} can pass {2 * give:.0%} of it to zone {j} for {give:.0%}"
    assert tiny <= 2.0 * small * r.total


# A 300 x 500 beam of five one-bar zones, 16 to 25 mm at the soffit and 12 mm at the top
# (unconfined: no bar carries compression), under N = -450 kN and 120 kN m about the
# centroid turned `deg` from the x axis; drawn turned by `turn` rad about the centroid
# and then moved by `shift`, the target turned and moved with it.
SKEW_BARS = [(-100.0, -200.0, 20.0), (0.0, -200.0, 16.0), (100.0, -200.0, 25.0), (-100.0, 200.0, 12.0),
             (100.0, 200.0, 12.0)]


def placed(x, y, turn, shift):
    c, s = math.cos(turn), math.sin(turn)
    return c * x - s * y + shift[0], s * x + c * y + shift[1]


def skew_beam(areas=None, turn=0.0, shift=(0.0, 0.0)):
    s = varnok.ConcreteSection([placed(x, y, turn, shift) for x, y in RECT], CONCRETE)
    for i, (x, y, d) in enumerate(SKEW_BARS):
        if areas is None:
            s.add_bar_dia(*placed(x, y, turn, shift), d, STEEL)
            s.add_zone(f"z{i}", [i])
        else:
            s.add_bar(*placed(x, y, turn, shift), areas[i], STEEL)
    return s


def skew_target(deg, turn=0.0, shift=(0.0, 0.0)):
    # (m_y, m_x) are the first moments (integral sigma x, integral sigma y): they turn as
    # a point does, and a shift adds N times it.
    n, m = -450e3, 120e6
    s_x, s_y = placed(m * math.sin(math.radians(deg)), m * math.cos(math.radians(deg)), turn, (0.0, 0.0))
    return SizingTarget("t", n=n, m_x=s_y + n * shift[1], m_y=s_x + n * shift[0])


def size_quietly(section, targets):
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        return section.size_reinforcement_zones(targets)


@pytest.mark.parametrize("deg", [16.0, 16.5, 17.25])
def test_the_sized_areas_are_the_least_that_carry_the_target(deg):
    # These settled at 181.5, 545.3 and 186.1 mm², the middle one with three zones 10 %
    # above need: a damped Newton that stalled after a full step of the programme
    # refused areas that carry the target, and the iteration crept to a halt.
    t = skew_target(deg)
    r = size_quietly(skew_beam(), [t])
    assert r.converged and r.residual == 0.0
    assert_least(skew_beam, [t], r)
    # Independently: the top corner bar alone, bisected on the biaxial diagram.
    low, high = 100.0, 300.0
    while high - low > 1e-3 * high:
        mid = 0.5 * (low + high)
        low, high = (low, mid) if worst_use(skew_beam([0.0] * 4 + [mid]), [t], 360) <= 1.0 else (mid, high)
    assert r.total == pytest.approx(high, rel=5e-3)


def test_the_sized_total_follows_the_target_without_jumps():
    # From 16.0370368 to 16.0370369 degrees the total jumped from 181.7 to 537.8 mm².
    degs = sorted([16.0 + 0.0625 * k for k in range(21)] + [16.0370368, 16.0370369])
    totals = [size_quietly(skew_beam(), [skew_target(d)]).total for d in degs]
    assert max(abs(b / a - 1.0) for a, b in zip(totals, totals[1:])) < 0.01
    assert totals[1] == pytest.approx(totals[2], rel=1e-4)
    assert max(totals) / min(totals) < 1.03


@pytest.mark.parametrize("turn, shift", [(0.3, (0.0, 0.0)), (0.3, (5000.0, -3000.0)), (-2.2, (-1e4, 2e4))])
@pytest.mark.parametrize("deg", [16.0, 16.5])
def test_a_turned_and_moved_drawing_sizes_the_same_steel(deg, turn, shift):
    plain = size_quietly(skew_beam(), [skew_target(deg)])
    drawn = size_quietly(skew_beam(turn=turn, shift=shift), [skew_target(deg, turn, shift)])
    assert drawn.converged
    assert [a for _, a in drawn.per_zone] == pytest.approx([a for _, a in plain.per_zone], abs=2e-3 * plain.total)


@pytest.mark.parametrize("n, m_x", [(0.0, -150e6), (200e3, -120e6), (-300e3, -150e6)])
def test_a_zone_no_target_needs_is_emptied(n, m_x):
    # Unconfined top bars under a sagging moment carry nothing: the soffit takes the hand area.
    r = size_quietly(zoned(two_faces=True), [SizingTarget("s", n=n, m_x=m_x)])
    (_, bottom), (_, top) = r.per_zone
    assert bottom == pytest.approx(hand_area(m_x, n), rel=1e-4)
    assert top <= 1e-3 * bottom


# A 560 x 530 column with a one-bar zone at each corner and at the middle of the top and
# soffit (unconfined), three biaxial targets about its centroid (N kN, m_x and m_y kN m).
# The relaxed steps settled on 1710 mm², with 25 mm² at one corner and 70 mm² at another
# that no target needs.
WIDE = (560.0, 530.0)
WIDE_TARGETS = [(-983.0, -353.1, -243.7), (-3182.0, 56.0, 322.6), (-1115.0, -5.8, 356.3)]


def wide_column(areas=None):
    b, h = WIDE
    at = [(50.0, 50.0), (b - 50.0, 50.0), (b - 50.0, h - 50.0), (50.0, h - 50.0), (b / 2, 50.0), (b / 2, h - 50.0)]
    return zone_per_bar([(0.0, 0.0), (b, 0.0), (b, h), (0.0, h)], at, 16.0, "z", areas)


def confined_corners(areas=None):
    return zone_per_bar(COLUMN, CORNERS, 20.0, "c", areas, confined=True)


@pytest.mark.parametrize("build, targets", [
    (wide_column, [SizingTarget(f"t{i}", n=n * 1e3, m_x=(m_x * 1e6 + n * 1e3 * WIDE[1] / 2),
                                m_y=(m_y * 1e6 + n * 1e3 * WIDE[0] / 2)) for i, (n, m_x, m_y) in enumerate(WIDE_TARGETS)]),
    # Settled on 439 mm², 6 mm² of them at one corner more than any target needs.
    (confined_corners, [SizingTarget("a", n=-933e3, m_x=132.5e6, m_y=65.9e6),
                        SizingTarget("b", n=-44e3, m_x=-1.5e6, m_y=-31.9e6),
                        SizingTarget("c", n=-408e3, m_x=-34.8e6, m_y=103.6e6)]),
])
def test_no_zone_keeps_steel_its_targets_do_not_need(build, targets):
    r = size_quietly(build(), targets)
    assert r.converged and r.residual == 0.0
    assert_least(build, targets, r)


# A 575 x 377 column drawn at (-311.79, -78.77), four confined corner zones of a 16 mm
# bar, three targets (fractions of the squash load and of f_cd b h^2 about the
# centroid). The descent cut one zone at a time and settled on 1697.2 mm² as converged,
# where [453.6, 2.3, 2.3, 531.6] (990 mm²) hold every target.
OFFSET = (574.9443207004605, 377.11020439801774, -311.7858025098517, -78.77468700175694)
OFFSET_LOADS = [(-0.359704224138672, 0.007233314656855311, 0.07581265764041442),
                (-0.4804943736351891, -0.04366133922340089, 0.11482241942004068),
                (-0.0217794826817439, 0.003022465423797055, -0.09347718419565107)]


def fractions(b, h, dx, dy, loads):
    sq, cx, cy = F_CD * b * h, dx + b / 2, dy + h / 2
    return [SizingTarget(f"t{i}", n=fn * sq, m_x=fx * sq * h + fn * sq * cy, m_y=fy * sq * b + fn * sq * cx)
            for i, (fn, fx, fy) in enumerate(loads)]


def offset_column(areas=None):
    b, h, dx, dy = OFFSET
    at = [(dx + 50, dy + 50), (dx + b - 50, dy + 50), (dx + b - 50, dy + h - 50), (dx + 50, dy + h - 50)]
    return zone_per_bar([(dx, dy), (dx + b, dy), (dx + b, dy + h), (dx, dy + h)], at, 16.0, "c", areas,
                        confined=True)


def test_steel_moves_between_zones_to_the_least_total():
    targets = fractions(*OFFSET, OFFSET_LOADS)
    r = size_quietly(offset_column(), targets)
    assert r.converged and r.residual == 0.0
    assert r.total <= 990.0
    assert_least(offset_column, targets, r)


# Unconfined corner bars carry no compression: under -0.64 of the squash load with
# large moments no steel in the corners holds a 552 x 599 column. It returned
# 113,700,945 mm² of steel in 330,570 mm² of concrete with a warning.
@pytest.mark.parametrize("b, h, dx, dy, loads", [
    (552.2733299277947, 598.5625939451003, 325.56499684826235, -265.4268255637488,
     [(0.07314974414176223, 0.08836853102699521, -0.0018850112717186118),
      (-0.6371069993114906, -0.14125232657633766, 0.13751722985721063),
      (-0.42659796651053805, -0.07497212005393877, 0.0069627384580867036)]),
    # Converged on 211,718 mm² in 119,022 mm² of concrete.
    (353.31509718663983, 336.87331462214377, -483.418106565189, -375.21763868346335,
     [(-0.3880388608273667, -0.04846435657487054, 0.07761743102315075),
      (-0.17592180125123374, -0.07039022345048575, 0.12068996141091162),
      (-0.5650028137700832, -0.07572498909580368, -0.020452762626546273),
      (-0.5206419358679626, -0.14154791879190554, -0.14807897837082779)]),
])
def test_areas_past_the_concrete_area_are_refused_naming_a_target(b, h, dx, dy, loads):
    with pytest.raises(VarnokError, match=r'section non-dimensionnable: .*target "t\d".*|.*target "t\d" governs'):
        random_column(b, h, (dx, dy), False, False).size_reinforcement_zones(fractions(b, h, dx, dy, loads))


def test_a_hair_of_the_target_moves_the_steel_by_a_hair():
    # At 100.49744 degrees 749.06 mm², at 100.49745 degrees 954.88 mm², unconverged.
    def size(deg):
        m = 120e6
        t = SizingTarget("t", n=-450e3, m_x=m * math.cos(math.radians(deg)), m_y=m * math.sin(math.radians(deg)))
        return size_quietly(skew_beam(), [t])
    a, b = size(100.49744), size(100.49745)
    assert a.converged and b.converged
    assert [x for _, x in b.per_zone] == pytest.approx([x for _, x in a.per_zone], abs=1e-3 * a.total)
    # Sixteenth-degree steps across the same direction change the total smoothly.
    totals = [size(99.5 + k / 16.0).total for k in range(33)]
    assert max(abs(y / x - 1.0) for x, y in zip(totals, totals[1:])) < 0.01
    # No whole-degree direction ends unconverged with each zone locally least.
    assert all(size(float(deg)).converged for deg in range(0, 360, 5))


# A moment about each axis as a fraction of f_cd b h^2: none, or at least 0.02. Under
# smaller ones a few mm² of steel strained near eps_ud on its hardening branch carry
# them, where the band's strain on the target's plane and the diagram's use part by up
# to half a per cent of the area.
MOMENT = st.one_of(st.just(0.0), st.floats(0.02, 0.1), st.floats(-0.1, -0.02))


@settings(max_examples=12, deadline=None)
@example(b=OFFSET[0], h=OFFSET[1], turn=0.0, shift=OFFSET[2:], confined=True, faces=False, loads=OFFSET_LOADS)
# Three corners of under 1 mm² each, which the diagram needs.
@example(b=250.0, h=300.0, turn=0.0, shift=(0.0, 0.0), confined=False, faces=False,
         loads=[(0.0, 0.008949108220223656, -0.013671875), (-0.25, 0.0, 0.0)])
# Two faces that take a moment about the vertical equally: a transfer between them is a cut.
@example(b=250.0, h=300.0, turn=0.0, shift=(0.0, 0.0), confined=False, faces=True, loads=[(0.0, 0.0, 0.0078125)])
@example(b=250.0, h=300.0, turn=0.0, shift=(0.0, 0.0), confined=False, faces=True, loads=[(0.0, 0.01171875, 0.015625)])
@example(b=250.0, h=300.0, turn=1.0, shift=(0.0, 0.0), confined=False, faces=False, loads=[(0.0625, 0.0, 0.0)])
@example(b=250.0, h=300.0, turn=0.0, shift=(0.0, 0.0), confined=False, faces=True, loads=[(0.0625, 8.2e-246, 0.0)])
@example(b=250.0, h=301.0, turn=0.0, shift=(0.0, 0.0), confined=False, faces=False,
         loads=[(0.0, 0.0625, 0.0703125), (0.0, 0.0703125, -0.014191095509669904)])
# A tension of 0.37 N beside a large moment, nearly all the steel in the top face: its
# plane spans some 1e-8, with a crack a hair from the soffit.
@example(b=250.0, h=627.0, turn=0.0, shift=(0.0, 0.0), confined=False, faces=True,
         loads=[(0.0, 0.09375, 0.09375), (1.192092896e-07, 0.0, 0.0)])
# Bars of a few mm² on their horizontal top branch, which the diagram sets no strain
# limit: a cut of 4 % keeps the diagram's use under 1 and takes a bar past eps_max on
# the target's own plane.
@example(b=250.0, h=300.0, turn=0.0, shift=(0.0, 0.0), confined=False, faces=False, loads=[(-0.0390625, 0.0, 0.02)])
# Two corner zones of 0.87 mm² each, whose plane stretches the concrete's corner to
# eps_max while their bars stay 22 % short of it: a cut of 4 % keeps the diagram's use
# and the bars under 1 and takes the corner past eps_max.
@example(b=250.0, h=300.0, turn=0.0, shift=(0.0, 0.0), confined=False, faces=False,
         loads=[(-0.041015625, 0.0, 0.02)])
@example(b=582.0, h=532.0, turn=0.0, shift=(0.0, 0.0), confined=False, faces=True,
         loads=[(0.0234375, 0.0234375, 0.0234375)])
# The concrete governs, and 0.78 mm² of steel is settled to the grain of the effort's
# area scale.
@example(b=250.0, h=300.0, turn=0.0, shift=(0.0, 0.0), confined=False, faces=False,
         loads=[(-0.1944103138136895, -0.06979456110445453, -0.03359378625183042)])
# A sharp bend of the diagram, turned and moved: 720, 2880, 11520 and 46080 rays read
# 1.00104, 1.00054, 1.00010 and 0.99999.
@example(b=250.0, h=737.0, turn=0.3, shift=(5000.0, -3000.0), confined=False, faces=False,
         loads=[(0.0, 0.0, 0.09375), (0.0625, 0.09375, 0.0)])
# A moment and a pure tension on unequal corner bars, whose tilted plane crushes a
# concrete corner when zone 0 gives up 4 %, or passes 8 % of it to zone 1.
@example(b=250.0, h=300.0, turn=0.0, shift=(0.0, 0.0), confined=False, faces=False,
         loads=[(0.0, 0.0625, 0.0625), (0.0625, 0.0, 0.0)])
@example(b=250.0, h=300.0, turn=0.0, shift=(0.0, 0.0), confined=False, faces=False,
         loads=[(0.0, 0.03125, 0.0625), (0.0625, 0.0, 0.0)])
# A pure tension at 45 % of the pull of unequal corner bars, whose plane lies past a
# kink of the potential seen from the zero plane.
@example(b=567.0, h=300.0, turn=0.0, shift=(0.0, 0.0), confined=False, faces=False,
         loads=[(0.0, 0.0, -0.09375), (0.0625, 0.0, 0.0)])
# A tension of 0.21 N, and one of 1.04 N, short of the sized bars' pull by less than the
# plane solver's force tolerance: held alike by the sizing, about the centroid, and by
# nonlinear_stress, about the drawing origin.
@example(b=298.0, h=300.0, turn=0.0, shift=(0.0, 320.0), confined=False, faces=False,
         loads=[(1.192092896e-07, 0.0, 0.0)])
@example(b=565.0, h=770.0, turn=3.0, shift=(0.0, 983.0), confined=False, faces=False,
         loads=[(1.192092896e-07, 0.0, 0.0)])
@given(b=st.floats(250.0, 600.0), h=st.floats(300.0, 800.0), turn=st.floats(-math.pi, math.pi),
       shift=st.tuples(st.floats(-1e4, 1e4), st.floats(-1e4, 1e4)), confined=st.booleans(), faces=st.booleans(),
       loads=st.lists(st.tuples(st.floats(-0.5, 0.1), MOMENT, MOMENT), min_size=1, max_size=3))
def test_a_turned_and_moved_section_is_sized_least_and_within_its_concrete(b, h, turn, shift, confined, faces, loads):
    """Each target held on the sized section (its own strain plane read at the corners
    and the bars within the band, and the biaxial diagram); no cut and no transfer of
    2 % lowers the total; the steel within the concrete area; refusals named."""
    if faces:
        local = [(u * (b / 2 - 50.0), y) for y in (50.0 - h / 2, h / 2 - 50.0) for u in (-1, 0, 1)]
        groups = [[0, 1, 2], [3, 4, 5]]
    else:
        local = [(-b / 2 + 50.0, -h / 2 + 50.0), (b / 2 - 50.0, -h / 2 + 50.0), (b / 2 - 50.0, h / 2 - 50.0),
                 (-b / 2 + 50.0, h / 2 - 50.0)]
        groups = [[0], [1], [2], [3]]
    outline = [placed(x, y, turn, shift) for x, y in [(-b / 2, -h / 2), (b / 2, -h / 2), (b / 2, h / 2), (-b / 2, h / 2)]]

    def build(areas=None):
        s = varnok.ConcreteSection(outline, CONCRETE)
        for z, bars in enumerate(groups):
            for i in bars:
                if areas is None:
                    s.add_bar_dia(*placed(*local[i], turn, shift), 16.0, STEEL, confined=confined)
                else:
                    s.add_bar(*placed(*local[i], turn, shift), areas[z] / len(bars), STEEL, confined=confined)
            if areas is None:
                s.add_zone(f"z{z}", bars)
        return s

    squash = F_CD * b * h
    targets = []
    for i, (fn, fx, fy) in enumerate(loads):
        # (m_y, m_x) about the centroid turn as a point does; moved, they add N times the shift.
        s_x, s_y = placed(fy * squash * b, fx * squash * h, turn, (0.0, 0.0))
        n = fn * squash
        targets.append(SizingTarget(f"t{i}", n=n, m_x=s_y + n * shift[1], m_y=s_x + n * shift[0]))
    try:
        r = size_quietly(build(), targets)
    except VarnokError as e:
        assert "section non-dimensionnable" in str(e) and 'target "t' in str(e)
        event("refused")
        return
    assert r.converged and r.residual == 0.0 and r.total <= b * h
    sized = build([a for _, a in r.per_zone])
    o = SizingOptions.eurocode(sized)
    at = outline + [placed(*p, turn, shift) for p in local]
    for t in targets:
        eps0, chi_x, chi_y = sized.nonlinear_stress(t.n, t.m_x, t.m_y).plane
        strains = [eps0 + chi_x * x + chi_y * y for x, y in at]
        assert o.eps_min - 1e-6 <= min(strains) and max(strains) <= o.eps_max + 1e-6, t.name
    def use(section, targets, rays=720):
        # The sizing holds each target's own plane within the band: the bars that carry
        # area within eps_max, on a horizontal top branch too, where the diagram sets them
        # no strain limit, and the concrete corners within [eps_min, eps_max], a stretched
        # corner as much as a crushed one. A target's use is the larger of that plane's
        # strains over their limits and the diagram's use; at a pure tension the diagram
        # closes on one point, where a zero moment reads as infinitely far out, and the
        # plane alone is read.
        worst = 0.0
        for t, (fn, fx, fy) in zip(targets, loads):
            try:
                eps0, chi_x, chi_y = section.nonlinear_stress(t.n, t.m_x, t.m_y).plane
            except VarnokError:
                return math.inf
            bars = [eps0 + chi_x * x + chi_y * y for x, y, a, _ in section.bars if a > 0.0]
            corners = [eps0 + chi_x * x + chi_y * y for x, y in outline]
            worst = max(worst, max(bars + corners) / o.eps_max, min(corners) / o.eps_min)
            if abs(fx) + abs(fy) > 1e-9 or fn <= 0.0:
                worst = max(worst, section.biaxial(t.n, rays).utilization(t.m_x, t.m_y))
        return worst

    # Efforts of round-off size need no steel, and the diagram without steel is empty.
    # Where a bar's strain limit governs on the steel's hardening branch, its strain
    # answers steeply to the area while the diagram's use hardly moves (half a per cent
    # of the area between the two), and a zone of a few mm² can be needed: the cuts are
    # of 4 %, and zones under 5 % of the total together hold under a tenth of it. Near a
    # sharp bend of the diagram the chords between 720 rays read mostly within 1e-3 past
    # it, and finer fans within that where they do not.
    # The sizing settles each zone to within its tol, 1e-4, of the larger of its area and
    # the area scale of the largest target, (|M| + |N| L) / (L f_yd) about the centroid
    # with L the outline's larger extent: where the concrete governs, a target of
    # 0.19 of the squash load needs 0.78 mm² of steel, and the scale's 0.067 mm² is 9 %
    # of it.
    xs, ys = zip(*outline)
    extent = max(max(xs) - min(xs), max(ys) - min(ys))
    scale = max(1.0, max(math.hypot(fx * squash * h, fy * squash * b) + abs(fn) * squash * extent
                         for fn, fx, fy in loads) / (extent * F_YD))
    if all(abs(fn) + abs(fx) + abs(fy) > 1e-6 for fn, fx, fy in loads):
        assert_least(build, targets, r, small=0.05, give=0.04, worst_use=use, held=1e-3, grain=1e-4 * scale)
