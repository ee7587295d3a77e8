"""A concrete section's results belong to the section, not to its drawing.

Each property test draws one of a few sections (a barred rectangle, an L, a T and a
box with a void and a bonded tendon) as given and once more turned by a quarter,
half or three quarters, mirrored, shifted and with its outline started at another
vertex or run the other way, bars and tendons moved with it, and asks the same
question of both. Points move as p -> A p + t; the moment vector (m_y, m_x) =
(int sigma x, int sigma y) dA about the origin moves as A (m_y, m_x) + N t; a
neutral-axis angle theta, whose compressed side lies along (-sin theta, cos theta),
turns with A. Moments about the gross centroid do not move.
"""
import math
import warnings
from dataclasses import dataclass

import numpy as np
import pytest
from hypothesis import given, settings, strategies as st

import varnok
from drawing import MovedSection
from varnok import (ConcreteMaterial, ConcreteSection, SizingTarget, Sollicitation, SteelMaterial, StrandMaterial,
                    VarnokError)

C30 = ConcreteMaterial.eurocode(30.0)
B500 = SteelMaterial.eurocode(500.0)
STRAND = StrandMaterial.eurocode(1640.0, 1860.0)
F_CD, F_YD = 20.0, 500.0 / 1.15

# (a, b, c, d): (x, y) -> (a x + b y, c x + d y)
TURNS = {
    "as drawn": (1, 0, 0, 1),
    "rotated 90": (0, -1, 1, 0),
    "rotated 180": (-1, 0, 0, -1),
    "rotated 270": (0, 1, -1, 0),
    "mirrored in x": (-1, 0, 0, 1),
    "mirrored in y": (1, 0, 0, -1),
    "mirrored in y = x": (0, 1, 1, 0),
}


@dataclass(frozen=True)
class Drawing(MovedSection):
    turn: str = "as drawn"
    shift: tuple = (0.0, 0.0)
    reverse: bool = False
    start: int = 0

    def matrix(self):
        return TURNS[self.turn]

    def theta(self, theta):
        a, b, c, d = self.matrix()
        ux, uy = -math.sin(theta), math.cos(theta)
        return math.atan2(-(a * ux + b * uy), c * ux + d * uy)


AS_DRAWN = Drawing()

SHAPES = {
    "rectangle": ([(0, 0), (300, 0), (300, 500), (0, 500)], [],
                  [(50, 50, 20.0), (150, 50, 16.0), (250, 50, 25.0), (50, 450, 12.0), (250, 450, 12.0)], []),
    "L": ([(-200, -300), (250, -300), (250, -100), (0, -100), (0, 300), (-200, 300)], [],
          [(-150, -250, 20.0), (0, -250, 16.0), (200, -250, 20.0), (-150, 250, 16.0), (-50, 250, 12.0)], []),
    "T": ([(-150, -400), (150, -400), (150, 200), (600, 200), (600, 350), (-600, 350), (-600, 200), (-150, 200)],
          [], [(-100, -350, 25.0), (0, -350, 25.0), (100, -350, 25.0), (-500, 300, 12.0), (500, 300, 12.0)], []),
    "box": ([(0, 0), (800, 0), (800, 900), (0, 900)], [[(150, 200), (600, 200), (600, 750), (150, 750)]],
            [(60, 60, 20.0), (400, 60, 20.0), (740, 60, 20.0), (60, 840, 16.0), (740, 840, 16.0)],
            [(300, 110, 1000.0)]),
}
# Bars 0-2 lie along the soffit, 3-4 along the top.
ZONES = [("bottom", [0, 1, 2]), ("top", [3, 4])]


def drawn(name, drawing=AS_DRAWN, zones=False):
    outer, holes, bars, tendons = SHAPES[name]
    s = ConcreteSection(drawing.ring(outer), C30)
    for h in holes:
        s.add_hole(drawing.ring(h))
    for x, y, dia in bars:
        s.add_bar_dia(*drawing.point(x, y), dia, B500)
    for x, y, area in tendons:
        s.add_tendon(*drawing.point(x, y), area, STRAND)
    if zones:
        for zone, listed in ZONES:
            s.add_zone(zone, listed)
    return s


def prestress(name):
    tendons = SHAPES[name][3]
    return varnok.PrestressState.uniform(len(tendons), 1000.0, 1.0) if tendons else None


def centroid_actions(name, n_share, m_share, angle):
    """(n, m_x, m_y) about the origin of the section as given: shares of its squash load
    and of f_cd A^1.5, the moment at `angle` about the gross centroid."""
    a, cx, cy = drawn(name).gross_properties()[:3]
    n = n_share * F_CD * a
    m = m_share * F_CD * a**1.5
    return n, n * cy + m * math.cos(angle), n * cx + m * math.sin(angle)


def outcome(call):
    try:
        return call()
    except VarnokError as e:
        return e


def both(call, name, drawing, *args):
    """`call(section, ...)` on the section as given and as drawn by `drawing`, each
    ("theta", angle) or ("actions", (n, m_x, m_y)) of `args` moved with the drawing.
    None when both refuse."""
    def moved(d):
        out = []
        for kind, value in args:
            out.extend(d.actions(*value) if kind == "actions" else [d.theta(value)])
        return out
    here = outcome(lambda: call(drawn(name), *moved(AS_DRAWN)))
    there = outcome(lambda: call(drawn(name, drawing), *moved(drawing)))
    # Refused one way, refused the other (the message quotes the moved actions).
    assert isinstance(here, VarnokError) == isinstance(there, VarnokError), (here, there)
    return None if isinstance(here, VarnokError) else (here, there)


drawings = st.builds(Drawing, st.sampled_from(sorted(TURNS)),
                     st.one_of(st.just((0.0, 0.0)), st.tuples(st.floats(-3000, 3000), st.floats(-3000, 3000))),
                     st.booleans(), st.integers(0, 7))
shapes = st.sampled_from(sorted(SHAPES))
angles = st.floats(-math.pi, math.pi)
FAST = settings(max_examples=25, deadline=None)


@FAST
@given(name=shapes, drawing=drawings, theta=angles, n_share=st.floats(-0.8, 0.1))
def test_ultimate_bending(name, drawing, theta, n_share):
    n = centroid_actions(name, n_share, 0.0, 0.0)[0]
    pair = both(lambda s, t: s.ultimate_bending(t, n, prestress=prestress(name)), name, drawing, ("theta", theta))
    if pair is None:
        return
    here, there = pair
    expected = drawing.actions(here.n, here.m_x, here.m_y)
    scale = abs(here.m_x) + abs(here.m_y) + abs(n) * 3000.0
    assert (there.m_x, there.m_y) == pytest.approx(expected[1:], abs=1e-8 * scale)
    assert (there.pivot, there.d_n) == (here.pivot, pytest.approx(here.d_n, rel=1e-7))


@FAST
@given(name=shapes, drawing=drawings, theta=angles, n_share=st.floats(-0.6, 0.05), m_share=st.floats(0.0, 0.15),
       angle=angles)
def test_interaction_diagrams(name, drawing, theta, n_share, m_share, angle):
    # N-M about the centroid does not move at all; Mx-My about the origin moves with the
    # actions. Sixteen rays: the same directions whichever way the section is turned.
    ps = prestress(name)
    pair = both(lambda s, t: s.moment_interaction(t, 12, prestress=ps), name, drawing, ("theta", theta))
    if pair is None:
        return
    here, there = pair
    assert np.allclose([there.n, there.m], [here.n, here.m], rtol=1e-7, atol=1e-7 * np.max(np.abs(here.m)))
    n, m_x, m_y = centroid_actions(name, n_share, m_share, angle)
    assert there.capacity(n) == pytest.approx(here.capacity(n), rel=1e-7, abs=1e-3)
    here, there = both(lambda s, n, m_x, m_y: s.biaxial(n, 16, prestress=ps), name, drawing,
                       ("actions", (n, m_x, m_y)))
    _, m_x2, m_y2 = drawing.actions(n, m_x, m_y)
    u, u2 = here.utilization(m_x, m_y), there.utilization(m_x2, m_y2)
    assert u2 == pytest.approx(u, rel=1e-7)
    if math.isfinite(u) and m_share > 1e-6:  # at the centre itself rounding picks the ray
        scale = F_CD * drawn(name).gross_properties()[0] ** 1.5
        assert there.delta_m(m_x2, m_y2) == pytest.approx(here.delta_m(m_x, m_y), rel=1e-7, abs=1e-9 * scale)
        if abs(u - 1.0) > 1e-6:
            assert there.point_in_diagram(m_x2, m_y2) == here.point_in_diagram(m_x, m_y) == (u < 1.0)


STRESS_CALLS = {
    "elastic_cracked_stress": lambda s, a, ps: s.elastic_cracked_stress(*a, prestress=ps),
    "elastic_uncracked_stress": lambda s, a, ps: s.elastic_uncracked_stress(*a, prestress=ps),
    "nonlinear_stress": lambda s, a, ps: s.nonlinear_stress(*a, prestress=ps),
}


@FAST
@given(name=shapes, drawing=drawings, call=st.sampled_from(sorted(STRESS_CALLS)), n_share=st.floats(-0.5, 0.05),
       m_share=st.floats(0.0, 0.08), angle=angles)
def test_stresses(name, drawing, call, n_share, m_share, angle):
    actions = centroid_actions(name, n_share, m_share, angle)
    ps = prestress(name)
    pair = both(lambda s, *a: STRESS_CALLS[call](s, a, ps), name, drawing, ("actions", actions))
    if pair is None:
        return
    here, there = pair
    # The plane is solved to a tolerance on the effort: on the yield plateau the bar
    # stresses answer to it at some 1e-6 of f_yd.
    for get in (lambda r: [b[3] for b in r.bars], lambda r: [t[-1] for t in r.tendons],
                lambda r: [r.concrete_stress_min, r.concrete_stress_max]):
        assert get(there) == pytest.approx(get(here), rel=1e-6, abs=1e-3)
    assert there.exceeded == here.exceeded
    if ps is None:
        for cracked in (True, False):
            v, v2 = (s.sls_stress(*a, cracked=cracked) for s, a in
                     ((drawn(name), actions), (drawn(name, drawing), drawing.actions(*actions))))
            assert (v2.sigma_c, v2.sigma_s) == pytest.approx((v.sigma_c, v.sigma_s), rel=1e-6, abs=1e-3)
            assert v2.sigma_c_mean == v.sigma_c_mean


@settings(max_examples=12, deadline=None)
@given(name=shapes, drawing=drawings, theta=angles, n_share=st.floats(-0.5, 0.05), with_prestress=st.booleans())
def test_moment_curvature(name, drawing, theta, n_share, with_prestress):
    n = centroid_actions(name, n_share, 0.0, 0.0)[0]
    ps = prestress(name) if with_prestress else None
    pair = both(lambda s, t: s.moment_curvature(t, n, 4, prestress=ps), name, drawing, ("theta", theta))
    if pair is None:
        return
    here, there = pair
    assert np.allclose(there.kappa, here.kappa, rtol=1e-7)
    assert np.allclose(there.moment, here.moment, rtol=1e-6, atol=1e-7 * here.moment_ult)
    for marker in ("cracking", "first_yield"):
        a, b = getattr(here, marker), getattr(there, marker)
        assert (a is None) == (b is None) and (a is None or b == pytest.approx(a, rel=1e-6))


# The shear force acts along y and `side` names the tensioned face: a drawing that keeps
# y or reverses it (the tension face then swaps names) asks the same question.
@FAST
@given(name=shapes, turn=st.sampled_from(["as drawn", "rotated 180", "mirrored in x", "mirrored in y"]),
       shift=st.tuples(st.floats(-3000, 3000), st.floats(-3000, 3000)), reverse=st.booleans(),
       start=st.integers(0, 7), top=st.booleans(), v_share=st.floats(0.0, 0.2), n_share=st.floats(-0.3, 0.05),
       m_ed=st.floats(0.0, 300e6), asw_s=st.sampled_from([0.0, 0.5]))
def test_shear(name, turn, shift, reverse, start, top, v_share, n_share, m_ed, asw_s):
    drawing = Drawing(turn, shift, reverse, start)
    a = drawn(name).gross_properties()[0]
    flip = TURNS[turn][3] < 0
    side = "top" if top else "bottom"
    v_ed, n_ed = v_share * F_CD * a, n_share * F_CD * a
    calls = [outcome(lambda: drawn(name, d).shear(v_ed, n_ed=n_ed, side=s, m_ed=m_ed, asw_s=asw_s))
             for d, s in ((AS_DRAWN, side), (drawing, {"top": "bottom", "bottom": "top"}[side] if flip else side))]
    here, there = calls
    assert isinstance(here, VarnokError) == isinstance(there, VarnokError)
    if isinstance(here, VarnokError):
        return
    keys = ["v_rd_c", "v_rd_c_uncracked", "v_rd_s", "v_rd_max", "b_w", "d", "a_sl", "rho_l", "sigma_cp"]
    assert [getattr(there, k) for k in keys] == pytest.approx([getattr(here, k) for k in keys], rel=1e-9, abs=1e-9)
    assert (there.ok, there.governing) == (here.ok, here.governing)


@settings(max_examples=10, deadline=None)
@given(name=shapes, drawing=drawings,
       loads=st.lists(st.tuples(st.floats(-0.3, 0.03), st.floats(0.01, 0.06), angles), min_size=1, max_size=2))
def test_reinforcement_sizing(name, drawing, loads):
    targets = [centroid_actions(name, *load) for load in loads]
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)
        pair = both(lambda s, *flat: s.size_reinforcement_zones(
            [SizingTarget(f"t{i}", *flat[3 * i:3 * i + 3]) for i in range(len(loads))]), name, drawing,
            *[("actions", t) for t in targets])
    if pair is not None:
        here, there = pair
        # Areas settle to the sizing's tolerance (1e-4 of the area scale), not to the bit.
        assert [a for _, a in there.per_zone] == pytest.approx([a for _, a in here.per_zone], rel=2e-3, abs=1.0)
        assert there.converged == here.converged
    n, m_x, m_y = targets[0]
    theta = math.atan2(m_y - n * drawn(name).gross_properties()[1], -(m_x - n * drawn(name).gross_properties()[2]))
    pair = both(lambda s, t, *a: s.size_reinforcement(*a, theta=t), name, drawing, ("theta", theta),
                ("actions", targets[0]))
    if pair is not None:
        assert pair[1].total == pytest.approx(pair[0].total, rel=1e-5)


@settings(max_examples=10, deadline=None)
@given(name=st.sampled_from(["rectangle", "L", "T"]), drawing=drawings, n_share=st.floats(-0.4, 0.03),
       m_share=st.floats(0.0, 0.08), angle=angles, fixer=st.sampled_from(["n", "mx", "my"]))
def test_justify_in_the_drawing_frame(name, drawing, n_share, m_share, angle, fixer):
    # A held moment component is named in the drawing's axes: a quarter turn swaps them.
    swapped = TURNS[drawing.turn][0] == 0
    actions = centroid_actions(name, n_share, m_share, angle)

    def verdict(s, n, m_x, m_y, held):
        deck = Sollicitation("deck", frame="section")
        deck.add_action("G", n=n, m_x=m_x, m_y=m_y, limit_state="elu", pre_weighted=True)
        (v,) = s.justify(deck, fixer=held, n_points=16).verdicts
        return v

    here = verdict(drawn(name), *actions, fixer)
    there = verdict(drawn(name, drawing), *drawing.actions(*actions),
                    {"mx": "my", "my": "mx"}.get(fixer, fixer) if swapped else fixer)
    if math.isinf(here.ratio) or abs(here.ratio - 1.0) < 1e-6:
        assert math.isinf(there.ratio) == math.isinf(here.ratio)
        return
    assert there.ratio == pytest.approx(here.ratio, rel=1e-6, abs=1e-9)
    assert there.justified == here.justified


# ---- sizing about the centroid: n times the offset must not swamp the moments read.

B, D = 300.0, 450.0


def hand_area(m_x, n):
    """The EC2 parabola-rectangle block on the 300 x 500 beam (d = 450, steel 200 mm
    below the centroid): the smaller root of C (d - k C) = -m_x - 200 N, A_s = (C + N) / f_yd."""
    k = (99 / 238) / (17 / 21) / (B * F_CD)
    c = (D - math.sqrt(D * D - 4 * k * (-m_x - 200.0 * n))) / (2 * k)
    return (c + n) / F_YD


def corner_beam(shift):
    """The 300 x 500 beam drawn from its corner at `shift`, three 20 mm soffit bars
    (d = 450) in the zone "bottom"."""
    dx, dy = shift
    s = ConcreteSection([(dx, dy), (dx + 300, dy), (dx + 300, dy + 500), (dx, dy + 500)], C30)
    s.add_bar_array_dia([(dx + x, dy + 50.0) for x in (50.0, 150.0, 250.0)], 20.0, B500)
    s.add_zone("bottom", [0, 1, 2])
    return s


# Drawn 1 m up, the single target in tension was refused and the zone was refused
# (n times the offset taken for the moment to develop); the biaxial target read
# 486.5 mm2 from the corner, 320.1 mm2 1 m to the right, 517.6 mm2 centred.
@pytest.mark.parametrize("shift", [(-150.0, -250.0), (0.0, 0.0), (0.0, 1000.0), (1000.0, 0.0), (3000.0, -3000.0)])
def test_sizing_reads_the_moments_about_the_centroid(shift):
    s = corner_beam(shift)
    cx, cy = shift[0] + 150.0, shift[1] + 250.0
    for n, m_x in ((200e3, -120e6), (-300e3, -150e6)):
        about = (n, m_x + n * cy, n * cx)
        assert s.size_reinforcement(*about).total == pytest.approx(hand_area(m_x, n), rel=1e-5)
        (_, area), = s.size_reinforcement_zones([SizingTarget("t", *about)]).per_zone
        assert area == pytest.approx(hand_area(m_x, n), rel=1e-4)
    n = -300e3
    centred = corner_beam((-150.0, -250.0)).size_reinforcement(n, -150e6, 20e6).total
    assert s.size_reinforcement(n, -150e6 + n * cy, 20e6 + n * cx).total == pytest.approx(centred, rel=1e-9)


# A random draw: the box mirrored, where the compression end of the pivot-C planes,
# settled only by its force, moved the diagram's points near the squash load by 1.5e-6
# of their moment.
def test_a_mirrored_box_keeps_its_interaction_diagram():
    test_interaction_diagrams.hypothesis.inner_test(
        name="box", drawing=Drawing("mirrored in x", (0.0, 0.0), False, 0), theta=-0.0941267299922437,
        n_share=0.0, m_share=0.0, angle=0.0)
