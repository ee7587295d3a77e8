"""The direct crack width read from the section (EN 1992-1-1 7.3.4, A_c,eff of 7.3.2(3))
where its strip is least obvious: members wholly in tension, read on each face across
their thickness (Figure 7.1(c)); bars on the neutral axis; compression larger than the
bars' tension. Hand values from Eq 7.8, 7.9, 7.11, 7.12, 7.13; C30/37, B500."""
import math

import pytest
from hypothesis import given, settings, strategies as hst

from crack_oracle import N_S, area, width as hand_width
from varnok import ConcreteMaterial, ConcreteSection, SteelMaterial, VarnokError


def drawn(outline, bars, angle=0.0, shift=(0.0, 0.0), digits=None):
    """The section turned by `angle` about (0, 0), moved by `shift`, its coordinates
    rounded to `digits` decimals; returns it and the map of a point."""
    c, s = math.cos(angle), math.sin(angle)

    def f(x, y):
        p = (c * x - s * y + shift[0], s * x + c * y + shift[1])
        return p if digits is None else (round(p[0], digits), round(p[1], digits))

    sec = ConcreteSection([f(*p) for p in outline], ConcreteMaterial.eurocode(30.0))
    for x, y, dia in bars:
        sec.add_bar_dia(*f(x, y), dia, SteelMaterial.eurocode(500.0))
    return sec, f


def pull_at(sec, n, point):
    """N (tension) acting at `point`: (n, m_x, m_y) about the drawing's origin."""
    return sec.crack_width_section(n, n * point[1], n * point[0])


def centroid(bars):
    a = sum(area(d) for _, _, d in bars)
    return sum(area(d) * x for x, _, d in bars) / a, sum(area(d) * y for _, y, d in bars) / a


def rect(b, h):
    return [(0.0, 0.0), (b, 0.0), (b, h), (0.0, h)]


# --- members wholly in tension --------------------------------------------------------

# 200 x 600, two 25 mm bars at y = 60 and two 12 mm at y = 560 (x = 50, 150); 200 kN at
# the bars' centroid. Its thickness is 200: the faces x = 0 and x = 200, each holding one
# 25 and one 12 mm bar 50 mm in: h_c,ef = min(2.5 x 50, 200 / 2) = 100 over 600 mm.
TIE = (rect(200.0, 600.0), [(50.0, 60.0, 25.0), (150.0, 60.0, 25.0), (50.0, 560.0, 12.0), (150.0, 560.0, 12.0)])
# 200 x 200 (its four faces at the least width), 16 mm bars at y = 48 and y = 160, x = 48
# and x = 144: no face mirrors the one opposite, and the right one governs.
SQUARE = (rect(200.0, 200.0), [(48.0, 48.0, 16.0), (144.0, 48.0, 16.0), (48.0, 160.0, 16.0), (144.0, 160.0, 16.0)])


def tie_hand():
    a = sum(area(d) for _, _, d in TIE[1])
    sigma = 200e3 / a                                    # uniform: N at the bars' centroid
    phi = (25.0**2 + 12.0**2) / (25.0 + 12.0)            # Eq 7.12
    rho = (area(25.0) + area(12.0)) / (600.0 * 100.0)
    return hand_width(sigma, 50.0 - phi / 2, phi, rho, k2=1.0)


@pytest.mark.parametrize("offset", [(0.0, 0.0), (0.0, 0.01), (0.01, 0.0), (-0.01, 0.01), (0.0, -0.01)])
def test_a_tie_reads_the_faces_across_its_thickness_whatever_a_hair_of_its_action(offset):
    # N's point moved 0.01 mm must not take the strip from one pair of faces to the other
    # (0.416 mm as given, 0.217 mm moved in y).
    s, _ = drawn(*TIE)
    cx, cy = centroid(TIE[1])
    s_r_max, eps, w_k = tie_hand()
    assert (s_r_max, w_k) == pytest.approx((836.67, 0.4156), abs=5e-3)
    w = pull_at(s, 200e3, (cx + offset[0], cy + offset[1]))
    assert (w.s_r_max, w.eps_diff, w.w_k) == pytest.approx((s_r_max, eps, w_k), rel=1e-3 if any(offset) else 1e-9)


@pytest.mark.parametrize("angle, shift, digits", [
    (0.0, (0.0, 0.0), None),
    (math.pi / 2, (0.0, 0.0), None),
    (0.3, (0.0, 0.0), None),
    (2.0, (1.0e5, -3.0e5), 6),
    (-1.234, (-4.0e4, 2.5e4), 6),
])
@pytest.mark.parametrize("shape", ["tie", "square"])
def test_a_tie_has_one_crack_width_however_it_is_drawn(shape, angle, shift, digits):
    outline, bars = TIE if shape == "tie" else SQUARE
    s, f = drawn(outline, bars, angle, shift, digits)
    if shape == "tie":
        s_r_max, _, w_k = tie_hand()
    else:
        # Each face holds two bars, 40 to 56 mm in: h_c,ef = 100, rho 2 A16 / (200 x 100)
        # for all, and the clear cover decides: 48 mm at x = 200, 40 or 32 elsewhere.
        rho = 2 * area(16.0) / (200.0 * 100.0)
        s_r_max, _, w_k = hand_width(300e3 / (4 * area(16.0)), 48.0, 16.0, rho, k2=1.0)
        assert s_r_max == pytest.approx(433.76, abs=0.01)
    w = pull_at(s, 200e3 if shape == "tie" else 300e3, f(*centroid(bars)))
    assert (w.s_r_max, w.w_k) == pytest.approx((s_r_max, w_k), rel=1e-6)


def test_a_wall_in_tension_reads_its_two_long_faces():
    # 200 x 1000, five 16 mm bars 50 mm in from each long face, 150 mm from the ends: the
    # thickness is 200 (h_c,ef = min(125, 100)); across the 1000 mm length the ends would
    # read h_c,ef 500 with a 142 mm clear cover.
    bars = [(x, y, 16.0) for x in (50.0, 150.0) for y in (150.0, 325.0, 500.0, 675.0, 850.0)]
    rho = 5 * area(16.0) / (1000.0 * 100.0)
    s_r_max, eps, w_k = hand_width(500e3 / (10 * area(16.0)), 42.0, 16.0, rho, k2=1.0)
    for angle in (0.0, 0.7):
        s, f = drawn(rect(200.0, 1000.0), bars, angle)
        w = pull_at(s, 500e3, f(100.0, 500.0))
        assert (w.s_r_max, w.eps_diff, w.w_k) == pytest.approx((s_r_max, eps, w_k), rel=1e-9)


def test_a_tapered_wall_in_tension_reads_its_lower_face_across_itself():
    # 1000 long, 250 deep at x = 0 and 200 at x = 1000: the sloping top is the thinnest
    # (249.7), the bottom its opposite face. Five 16 mm bars 50 above the bottom; ten 16 mm
    # 40 below the top (rho 0.02, clear cover 32: s_r,max about 380). The bottom: h = 250,
    # h_c,ef = min(2.5 x 50, 125) = 125, A_c,eff = 1000 x 125.
    outline = [(0.0, 0.0), (1000.0, 0.0), (1000.0, 200.0), (0.0, 250.0)]
    length = math.hypot(1000.0, 50.0)
    inward = (-50.0 / length, -1000.0 / length)
    top = [(x + 40.0 * inward[0], 200.0 + 0.05 * (1000.0 - x) + 40.0 * inward[1], 16.0)
           for x in (50.0 + 100.0 * k for k in range(10))]
    bars = [(100.0 + 200.0 * k, 50.0, 16.0) for k in range(5)] + top
    rho = 5 * area(16.0) / 125000.0
    s_r_max, eps, w_k = hand_width(400e3 / (15 * area(16.0)), 42.0, 16.0, rho, k2=1.0)
    assert s_r_max == pytest.approx(819.2, abs=0.05)
    for angle in (0.0, 2.5):
        s, f = drawn(outline, bars, angle)
        w = pull_at(s, 400e3, f(*centroid(bars)))
        assert (w.s_r_max, w.eps_diff, w.w_k) == pytest.approx((s_r_max, eps, w_k), rel=1e-9)


def test_a_bar_at_the_centre_of_a_tie_is_read_on_the_wider_side_of_its_edge():
    # Four 16 mm corner bars 48 mm in and a 20 mm bar at the centre: h_c,ef = h / 2 = 100
    # on every face, so the centre bar lies on the edge of every strip. Moved a hair
    # toward a face, it is that face's, and the opposite face keeps its two corner bars
    # alone: A_s = 2 A16, clear cover 40, the width on either side. Half of it on each face
    # (rho (2 A16 + A20 / 2) / 20000, s_r,max 340.5) would read narrower than both sides.
    bars = [(48.0, 48.0, 16.0), (152.0, 48.0, 16.0), (48.0, 152.0, 16.0), (152.0, 152.0, 16.0), (100.0, 100.0, 20.0)]
    sigma = 300e3 / (4 * area(16.0) + area(20.0))
    s_r_max, eps, w_k = hand_width(sigma, 40.0, 16.0, 2 * area(16.0) / (200.0 * 100.0), k2=1.0)
    assert s_r_max == pytest.approx(406.56, abs=0.01)
    for angle, shift, digits in ((0.0, (0.0, 0.0), None), (0.3, (5e4, 5e4), 6)):
        for moved in (0.0, 1e-3, -1e-3):
            b = bars[:4] + [(100.0, 100.0 + moved, 20.0)]
            s, f = drawn(rect(200.0, 200.0), b, angle, shift, digits)
            w = pull_at(s, 300e3, f(*centroid(b)))
            assert (w.s_r_max, w.eps_diff, w.w_k) == pytest.approx((s_r_max, eps, w_k), rel=1e-5)


# --- bending ----------------------------------------------------------------------------

def beam_300x500(extra=()):
    bars = [(x, 50.0, 20.0) for x in (50.0, 150.0, 250.0)] + list(extra)
    return drawn(rect(300.0, 500.0), bars)[0]


def neutral_axis_depth(a_s, n_ed, m0, b=300.0, d=450.0, arm=200.0, h=500.0):
    """Cracked rectangle under N (tension positive) at mid-depth and M0 about it: the
    depth x of the neutral axis and the steel stress, by bisection of the two equilibria
    with the top compression sigma_c eliminated."""
    def forces(x):  # per unit top stress: concrete force (compression), steel force
        return -0.5 * b * x, a_s * N_S * (d - x) / x

    def g(x):
        c, t = forces(x)
        return n_ed * (c * (h / 2 - x / 3) - arm * t) - m0 * (c + t)

    lo, hi = 1.0, d - 1e-9
    for _ in range(200):
        mid = 0.5 * (lo + hi)
        lo, hi = (mid, hi) if g(lo) * g(mid) > 0 else (lo, mid)
    x = 0.5 * (lo + hi)
    c, t = forces(x)
    sigma_c = m0 / (c * (h / 2 - x / 3) - arm * t)
    return x, N_S * sigma_c * (d - x) / x


@pytest.mark.parametrize("n", [0.0, 1e-3, -1e-3])
def test_a_bar_on_the_neutral_axis_does_not_move_the_crack_width(n):
    # Two 12 mm bars on the cracked neutral axis carry nothing: d stays 450, h_c,ef 125,
    # rho 942.5 / 37500 = 0.02513. A strain of +1e-19 must not make them tension bars
    # and move d (0.5528 mm for 0.4517).
    x, sigma_s = neutral_axis_depth(3 * area(20.0), 0.0, -150e6)
    s = beam_300x500([(x_, 500.0 - x, 12.0) for x_ in (50.0, 250.0)])
    assert 500.0 - x == pytest.approx(386.5172798916864, rel=1e-9)
    rho = 3 * area(20.0) / 37500.0
    s_r_max, eps, w_k = hand_width(sigma_s, 40.0, 20.0, rho, k2=0.5)
    assert (rho, w_k) == pytest.approx((0.02513, 0.4517), abs=5e-5)
    w = s.crack_width_section(n, -150e6, 0.0)
    assert (w.s_r_max, w.eps_diff, w.w_k) == pytest.approx((s_r_max, eps, w_k), rel=1e-6)


def test_compression_larger_than_the_bars_tension_keeps_the_lever_arm_across_the_beam():
    # 400 kN of compression at the centroid (150, 250) with 150 kN m sagging: the concrete
    # carries more than the bars pull. By symmetry about x = 150 the lever arm is vertical
    # (its x part, m_y - N x_T, is 0); a wrong sign of N tilts it by atan(300 N / ...).
    n_ed, m0 = -400e3, -150e6
    x, sigma_s = neutral_axis_depth(3 * area(20.0), n_ed, m0)
    assert sigma_s * 3 * area(20.0) < -n_ed and 0.0 < x < 450.0
    s_r_max, eps, w_k = hand_width(sigma_s, 40.0, 20.0, 3 * area(20.0) / 37500.0, k2=0.5)
    w = beam_300x500().crack_width_section(n_ed, n_ed * 250.0 + m0, n_ed * 150.0)
    assert (w.s_r_max, w.eps_diff, w.w_k) == pytest.approx((s_r_max, eps, w_k), rel=1e-6)


# An L: its bars cross the neutral axis as the moment turns.
L_SHAPE = ([(-200, -300), (250, -300), (250, -100), (0, -100), (0, 300), (-200, 300)],
           [(-150, -250, 20.0), (0, -250, 16.0), (200, -250, 20.0), (-150, 250, 16.0), (-50, 250, 12.0)])


@pytest.mark.parametrize("n, m", [(0.0, 60e6), (-200e3, 80e6), (100e3, 40e6)])
def test_the_neutral_axis_crossing_a_bar_of_an_l_moves_nothing(n, m):
    # Where a bar's strain changes sign as the moment turns, the width on either side of
    # that direction is the same, with no jump (up to 35 %) within 1e-9 rad.
    s, _ = drawn(*L_SHAPE)

    def strains(t):
        return [b[2] for b in s.elastic_cracked_stress(n, m * math.cos(t), m * math.sin(t)).bars]

    def width(t):
        return s.crack_width_section(n, m * math.cos(t), m * math.sin(t)).w_k

    crossings = 0
    steps = [2 * math.pi * k / 180 for k in range(181)]
    for a, b in zip(steps, steps[1:]):
        ea, eb = strains(a), strains(b)
        for i in range(len(ea)):
            if (ea[i] > 0) == (eb[i] > 0):
                continue
            lo, hi = a, b
            for _ in range(60):
                mid = 0.5 * (lo + hi)
                lo, hi = (mid, hi) if (strains(mid)[i] > 0) == (ea[i] > 0) else (lo, mid)
            crossings += 1
            assert width(hi) == pytest.approx(width(lo), rel=1e-6)
    assert crossings >= 4


# A hair (1e-6 of the action's size) moves the width by a hair: ties with bars not
# symmetric about their centroid, N at the bars' centroid (where the strain is uniform)
# and a hair off it in any direction, drawn at any angle far from the origin.
@settings(max_examples=40, deadline=None)
@given(b=hst.floats(150.0, 400.0), h=hst.floats(150.0, 800.0), d1=hst.sampled_from([12.0, 16.0, 25.0]),
       d2=hst.sampled_from([10.0, 16.0, 20.0]), c1=hst.floats(35.0, 60.0), c2=hst.floats(30.0, 70.0),
       n=hst.floats(50e3, 600e3), angle=hst.floats(0.0, 2 * math.pi), off=hst.floats(0.0, 2 * math.pi),
       hair=hst.sampled_from([0.0, 1e-6]))
def test_a_tie_moved_or_pulled_by_a_hair_keeps_its_crack_width(b, h, d1, d2, c1, c2, n, angle, off, hair):
    bars = [(c1, c1, d1), (b - c1, c1, d1), (c2, h - c2, d2), (b - c2, h - c2, d2), (b / 2, c1, d1)]
    here, _ = drawn(rect(b, h), bars)
    cx, cy = centroid(bars)
    w0 = pull_at(here, n, (cx, cy))
    there, f = drawn(rect(b, h), bars, angle, (3e4, -7e4))
    size = math.hypot(b, h)
    px, py = f(cx + hair * size * math.cos(off), cy + hair * size * math.sin(off))
    w1 = pull_at(there, n, (px, py))
    assert (w1.s_r_max, w1.w_k) == pytest.approx((w0.s_r_max, w0.w_k), rel=1e-3)


@settings(max_examples=40, deadline=None)
@given(theta=hst.floats(0.0, 2 * math.pi), m=hst.floats(20e6, 120e6), n=hst.floats(-300e3, 300e3),
       turn=hst.floats(-1e-6, 1e-6))
def test_a_moment_turned_by_a_hair_keeps_its_crack_width(theta, m, n, turn):
    s, _ = drawn(*L_SHAPE)

    def outcome(t):
        try:
            return s.crack_width_section(n, m * math.cos(t), m * math.sin(t)).w_k
        except VarnokError as e:
            return str(e)

    a, b = outcome(theta), outcome(theta + turn)
    if isinstance(a, str) or isinstance(b, str):
        assert a == b
    else:
        assert b == pytest.approx(a, rel=0.03, abs=1e-9)



def distance_to_strip_edge(s, bars, outline, n, m_x, m_y):
    """The least distance, over h, of a bar from the edge h_c,ef of the bent strip (across
    the lever arm (S - N p_T) / C, d at the tension bars' resultant p_T), or from the
    neutral axis for a bar within the strip: both are where EN 1992 draws a line."""
    state = s.elastic_cracked_stress(n, m_x, m_y).bars
    pulled = [(x, y, f) for (x, y, d), b in zip(bars, state) if b[2] > 0 for f in [b[3] * area(d)]]
    t = sum(f for *_, f in pulled)
    tx, ty = sum(x * f for x, _, f in pulled) / t, sum(y * f for _, y, f in pulled) / t
    ax, ay = m_y - n * tx, m_x - n * ty
    ux, uy = ax / math.hypot(ax, ay), ay / math.hypot(ax, ay)
    depths = [ux * x + uy * y for x, y in outline]
    h = max(depths) - min(depths)
    edge = max(depths) - min(2.5 * (max(depths) - (ux * tx + uy * ty)), h / 2)
    to_edge = min(abs(ux * x + uy * y - edge) for x, y, _ in bars) / h
    strains = [abs(b[2]) for b in state]
    to_axis = min((e for (x, y, _), e in zip(bars, strains) if ux * x + uy * y >= edge), default=math.inf)
    return min(to_edge, to_axis / max(strains))


@pytest.mark.parametrize("n, m", [(0.0, 60e6), (-200e3, 80e6), (100e3, 40e6)])
def test_a_turning_moment_moves_the_width_by_a_jump_only_where_a_bar_meets_the_strips_edge(n, m):
    # EN 1992 counts the tension bars within A_c,eff (7.3.2(3), 7.3.4(2)): where one
    # crosses its edge, or the neutral axis within it, the width may jump; nowhere else
    # does it, however the moment turns.
    s, _ = drawn(*L_SHAPE)

    def width(t):
        return s.crack_width_section(n, m * math.cos(t), m * math.sin(t)).w_k

    steps = [2 * math.pi * k / 720 for k in range(721)]
    jumps = 0
    for a, b in zip(steps, steps[1:]):
        wa, wb = width(a), width(b)
        if abs(wb - wa) <= 0.03 * max(wa, wb):
            continue
        for _ in range(50):  # narrow the step down to the jump
            mid = 0.5 * (a + b)
            wm = width(mid)
            a, wa, b, wb = (mid, wm, b, wb) if abs(wm - wa) <= 0.03 * max(wa, wm) else (a, wa, mid, wm)
        if abs(wb - wa) > 0.01 * max(wa, wb):
            jumps += 1
            assert distance_to_strip_edge(s, L_SHAPE[1], L_SHAPE[0], n, m * math.cos(a), m * math.sin(a)) < 1e-6
    assert jumps >= 5


# A beam whose concrete is all C30, drawn as a C50 section wholly covered by a C30
# region: the crack opens in the C30 around the bars, so f_ct,eff and alpha_e of Eq 7.9
# are the C30's (0.347 mm), not the C50 card's beneath the region (0.319 mm).
@pytest.mark.parametrize("base", [None, 50.0, 20.0])
def test_the_crack_width_reads_the_concrete_around_the_bars(base):
    from crack_oracle import beam
    bars = [(50.0, 50.0, 20.0), (150.0, 50.0, 20.0), (250.0, 50.0, 20.0)]
    sec = ConcreteSection(rect(300.0, 500.0), ConcreteMaterial.eurocode(base or 30.0))
    if base:
        sec.add_region(rect(300.0, 500.0), ConcreteMaterial.eurocode(30.0))
    for x, y, dia in bars:
        sec.add_bar_dia(x, y, dia, SteelMaterial.eurocode(500.0))
    reading, _, _ = beam(300.0, 500.0, bars, 0.0, -120e6)
    assert sec.crack_width_section(0.0, -120e6, 0.0).w_k == pytest.approx(reading.w, rel=1e-7)
