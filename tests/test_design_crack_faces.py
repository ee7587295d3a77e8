"""The direct crack width against EN 1992-1-1 7.3.4 written out face by face in
crack_oracle: every face of a tie that has tension bars near it, the tension steel alone
in A_c,eff when bent, the uniform tension of one layer of bars, the wider side of a bar on
a strip's edge; random ties and beams, moved by a hair, redrawn and far from the origin."""
import math

import pytest
from hypothesis import assume, example, given, settings, strategies as hst

import crack_oracle as en
from varnok import ConcreteMaterial, ConcreteSection, SteelMaterial


def section(outline, bars, shift=(0.0, 0.0)):
    s = ConcreteSection([(x + shift[0], y + shift[1]) for x, y in outline], ConcreteMaterial.eurocode(30.0))
    for x, y, d in bars:
        s.add_bar_dia(x + shift[0], y + shift[1], d, SteelMaterial.eurocode(500.0))
    return s


def centroid(bars):
    a = sum(en.area(d) for *_, d in bars)
    return sum(en.area(d) * x for x, _, d in bars) / a, sum(en.area(d) * y for _, y, d in bars) / a


def pull_at(s, n, point):
    """N (tension) acting at `point`: (n, m_x, m_y) about the drawing's origin."""
    return s.crack_width_section(n, n * point[1], n * point[0])


def rect(b, h):
    return [(0.0, 0.0), (b, 0.0), (b, h), (0.0, h)]


# --- a member in tension: every face with tension bars near it ---------------------------

def light_faced_tie(h):
    return rect(400.0, h), [(x, 50.0, 32.0) for x in (50.0, 150.0, 250.0, 350.0)] + \
        [(x, h - 50.0, 6.0) for x in (50.0, 200.0, 350.0)]


@pytest.mark.parametrize("h", [400.0, 400.001, 600.0])
@pytest.mark.parametrize("shift", [(0.0, 0.0), (3e5, -1e5)])
def test_a_tie_reads_every_face_that_has_bars_near_it_whatever_its_least_width(h, shift):
    # The face with the three d6 governs: sigma_s 242.3, h_c,ef = min(2.5 x 50, h / 2) =
    # 125, rho 3 A6 / (400 x 125), c 47. The faces at the least width alone would read
    # 0.5332 mm at h = 400.001 and 0.6287 at 600 against 0.9902 at 400.
    outline, bars = light_faced_tie(h)
    sigma = 800e3 / sum(en.area(d) for *_, d in bars)
    s_r_max, eps, w_k = en.width(sigma, 47.0, 6.0, 3 * en.area(6.0) / (400.0 * 125.0), k2=1.0)
    assert (sigma, s_r_max, w_k) == pytest.approx((242.3, 1362.3, 0.990), abs=0.05)
    assert max(r.w for r in en.tie(outline, bars, sigma)) == pytest.approx(w_k, rel=1e-12)
    cx, cy = centroid(bars)
    w = pull_at(section(outline, bars, shift), 800e3, (cx + shift[0], cy + shift[1]))
    assert (w.s_r_max, w.eps_diff, w.w_k) == pytest.approx((s_r_max, eps, w_k), rel=1e-6)


def test_the_end_of_a_slab_strip_is_not_a_face_of_its_layer():
    # The end bar of a layer 50 above the soffit lies 71.4 from the strip's end: more than
    # its diameter deeper than below the soffit, so the end is no face of it (read there,
    # with one bar in 178.5 x 200, it would give 0.76 mm).
    xs = [71.4 + 142.9 * k for k in range(7)]
    bars = [(x, 50.0, 16.0) for x in xs]
    s = section(rect(1000.0, 200.0), bars)
    sigma = 300e3 / (7 * en.area(16.0))
    assert [r.w for r in en.tie(rect(1000.0, 200.0), bars, sigma)] == pytest.approx([0.3385], abs=5e-5)
    assert pull_at(s, 300e3, centroid(bars)).w_k == pytest.approx(0.3385, abs=5e-5)


# --- bent: A_s is the tension steel within A_c,eff ---------------------------------------

def test_a_compressed_layer_within_the_strip_is_not_tension_steel():
    # 300 x 500, 3 d25 at y = 50 and 110, 2 d16 at 450; N = -2000 kN at (150, 250) and 220
    # kN m sagging: the neutral axis at y = 73 leaves the y = 110 layer compressed inside
    # the strip y <= 125. Tension steel alone: rho 3 A25 / 37500, c 37.5, s_r,max 235.7
    # (181.6 with the compressed layer counted).
    bars = [(x, y, 25.0) for y in (50.0, 110.0) for x in (50.0, 150.0, 250.0)] + \
        [(x, 450.0, 16.0) for x in (50.0, 250.0)]
    n, m0 = -2000e3, -220e6
    reading, c, _ = en.beam(300.0, 500.0, bars, n, m0 + n * 250.0)
    assert c == pytest.approx(73.0, abs=0.05)
    s_r_max = 3.4 * 37.5 + 0.17 * 25.0 / (3 * en.area(25.0) / 37500.0)
    assert (reading.s_r_max, s_r_max) == pytest.approx((235.73, 235.73), abs=0.01)
    w = section(rect(300.0, 500.0), bars).crack_width_section(n, m0 + n * 250.0, n * 150.0)
    assert (w.s_r_max, w.w_k) == pytest.approx((reading.s_r_max, reading.w), rel=1e-6)


@pytest.mark.parametrize("off", [0.0, 0.01, -0.01])
def test_a_layer_on_the_neutral_axis_within_the_strip_reads_the_wider_side(off):
    # The beam above with its second layer moved onto the neutral axis (y = c, 73 mm: no
    # bar on the axis carries anything, so c does not depend on it). In tension a hair
    # below it, A_s holds it; a hair above, not: on it, the wider of the two, without.
    bars = [(x, 50.0, 25.0) for x in (50.0, 150.0, 250.0)] + [(x, 450.0, 16.0) for x in (50.0, 250.0)]
    n, m = -2000e3, -220e6 - 2000e3 * 250.0
    c, _, stresses = en.cracked_rectangle(300.0, 500.0, bars, n, m)
    layer = [(x, c + off, 25.0) for x in (50.0, 150.0, 250.0)]
    w = section(rect(300.0, 500.0), bars + layer).crack_width_section(n, m, n * 150.0)
    s_r_max, eps, w_k = en.width(max(stresses), 37.5, 25.0, 3 * en.area(25.0) / 37500.0, k2=0.5)
    if off >= 0.0:
        assert (w.s_r_max, w.w_k) == pytest.approx((s_r_max, w_k), rel=1e-6)
    else:  # both layers: rho 6 A25 / 37500, a narrower width
        assert w.w_k < 0.8 * w_k


def test_tension_a_little_off_the_bars_with_every_tension_bar_beyond_the_strip():
    # 200 x 1000, 2 d20 at y = 550 and 2 d16 at y = 650, N = 300 kN at y = 560: the
    # top corner is compressed a little, the lever arm points down, and the bottom strip
    # (h_c,ef = min(2.5 x 560, 500)) holds no bar. All the tension bars are read there:
    # A_s 2 A20 + 2 A16 in 200 x 500, c 550 - phi_eq / 2, k2 = 0.5.
    bars = [(50.0, 550.0, 20.0), (150.0, 550.0, 20.0), (50.0, 650.0, 16.0), (150.0, 650.0, 16.0)]
    n = 300e3
    c, strains, stresses = en.cracked_rectangle(200.0, 1000.0, bars, n, n * 560.0)
    assert min(strains) > 0.0 and 900.0 < c < 1000.0  # the top 1000 - c compressed
    phi = (2 * 20.0**2 + 2 * 16.0**2) / (2 * 20.0 + 2 * 16.0)
    a_s = 2 * en.area(20.0) + 2 * en.area(16.0)
    s_r_max, eps, w_k = en.width(max(stresses), 550.0 - phi / 2, phi, a_s / (200.0 * 500.0), k2=0.5)
    w = section(rect(200.0, 1000.0), bars).crack_width_section(n, n * 560.0, n * 100.0)
    assert (w.s_r_max, w.eps_diff, w.w_k) == pytest.approx((s_r_max, eps, w_k), rel=1e-6)


# --- one layer in tension: the plane's rotation about it ---------------------------------

SLAB = (rect(1000.0, 200.0), [(71.4 + 142.9 * k, 50.0, 16.0) for k in range(7)])
LAYER = [(500.0 + 142.9 * (k - 3), 50.0, 16.0) for k in range(7)]  # the slab's, centred on it
# 200 x 1000 wall, one layer of 5 d16 on its mid-line, 150 mm and more from its ends: each
# long face holds half of it (its strip's edge is the other face's).
WALL = (rect(200.0, 1000.0), [(100.0, 150.0 + 175.0 * k, 16.0) for k in range(5)])


def layer_hand(case):
    if case == "slab":   # the soffit: h_c,ef 100, rho 7 A16 / 1e5, c 42
        _, bars = SLAB
        return en.width(300e3 / (7 * en.area(16.0)), 42.0, 16.0, 7 * en.area(16.0) / 1e5, k2=1.0)
    return en.width(300e3 / (5 * en.area(16.0)), 92.0, 16.0, 2.5 * en.area(16.0) / 1e5, k2=1.0)


def layer_bent(case, bars, n, off):
    """The bent reading with N `off` across the layer of the slab or wall (as a 1000 x 200
    rectangle, the layer along its length): the face away from N's side in tension, read as
    the oracle's soffit of the rectangle mirrored where that face is the top."""
    if case == "slab":
        along = [(x, y, d) for x, y, d in bars]
    else:
        along = [(y, x, d) for x, y, d in bars]
    y_n = sum(y for _, y, _ in along) / len(along) + off
    if off > 0.0:  # compressed below: the top face is in tension
        along, y_n = [(x, 200.0 - y, d) for x, y, d in along], 200.0 - y_n
    reading, _, _ = en.beam(1000.0, 200.0, along, n, n * y_n)
    return reading


@pytest.mark.parametrize("case, across", [("slab", (0.0, 1.0)), ("wall", (1.0, 0.0))])
@pytest.mark.parametrize("off", [0.0, 1e-6, -1e-6])
def test_one_layer_in_tension_on_its_line_reads_its_uniform_tension(case, across, off):
    # Any plane through the layer's strain that leaves the concrete uncompressed carries
    # N on the layer; the solve returns one of them, and within its tolerance (N 1e-6 off
    # the layer is 1e-9 of the section's size) read as it came, the slab would give 0.2149
    # or 0.4327 and the wall 1.2489 or 1.1941.
    outline, bars = SLAB if case == "slab" else WALL
    s_r_max, eps, w_k = layer_hand(case)
    assert w_k == pytest.approx(0.3385 if case == "slab" else 1.2489, abs=5e-5)
    cx, cy = centroid(bars)
    w = pull_at(section(outline, bars), 300e3, (cx + off * across[0], cy + off * across[1]))
    assert (w.s_r_max, w.w_k) == pytest.approx((s_r_max, w_k), rel=1e-6)


@pytest.mark.parametrize("case, across, off, hand", [
    # Off the layer the least compressed concrete fixes the plane: bent, k2 = 0.5. The
    # slab with N below it reads its soffit (c 42, rho 7 A16 / 1e5: s_r,max 336.1, sigma_s
    # 213.2 (1 + e / z), 0.6 sigma_s / E_s governing, z ~ 150 the lever to the compressed
    # top); above it the top face, whose strip holds no bar, with all of them (c 142:
    # s_r,max 676.1, z ~ 49). The wall reads a long face, its layer on the strip's edge (c
    # 92, rho 5 A16 / 1e5: s_r,max 583.4, sigma_s 298.4).
    ("slab", (0.0, 1.0), -0.01, 0.2149),
    ("slab", (0.0, 1.0), 0.01, 0.4324),
    ("slab", (0.0, 1.0), -1.0, 0.2163),
    ("slab", (0.0, 1.0), 1.0, 0.4411),
    ("wall", (1.0, 0.0), 0.01, 0.5223),
    ("wall", (1.0, 0.0), -0.01, 0.5223),
])
def test_one_layer_in_tension_a_little_off_its_line_is_bent(case, across, off, hand):
    outline, bars = (SLAB[0], LAYER) if case == "slab" else WALL
    reading = layer_bent(case, bars, 300e3, off)
    assert reading.w == pytest.approx(hand, abs=5e-4)
    cx, cy = centroid(bars)
    w = pull_at(section(outline, bars), 300e3, (cx + off * across[0], cy + off * across[1]))
    assert (w.s_r_max, w.w_k) == pytest.approx((reading.s_r_max, reading.w), rel=1e-5)


@pytest.mark.parametrize("lift", [1e-6, 1e-3, 0.1])
@pytest.mark.parametrize("off", [0.0, 0.01, -0.01])
def test_a_layer_with_a_bar_a_hair_off_its_line_reads_as_the_layer(lift, off):
    # Bars a hair off one line hold the plane's rotation hardly better than one line: on
    # their centroid the width stays that of the layer's uniform tension, off it the
    # layer's bent reading.
    outline, bars = SLAB
    bars = [(x, y + (lift if k == 3 else 0.0), d) for k, (x, y, d) in enumerate(bars)]
    cx, cy = centroid(bars)
    w_k = layer_hand("slab")[2] if off == 0.0 else layer_bent("slab", bars, 300e3, off).w
    assert pull_at(section(outline, bars), 300e3, (cx, cy + off)).w_k == pytest.approx(w_k, rel=2e-2)


def slope_bound(sigma_a, sigma_b):
    """The most w_k may change between two steel stresses on one strip: Eq 7.8 with s_r,max
    fixed, eps_sm - eps_cm rising with sigma_s at most as 1 / 0.6 of its own ratio."""
    return abs(sigma_b / sigma_a - 1.0) / 0.6


@pytest.mark.parametrize("b, h, bars, n, moments", [
    # The slab's layer with N nearing it from below, and from above (moments about y = 0).
    (1000.0, 200.0, LAYER, 300e3, [300e3 * (50.0 - e) for e in (10.0, 1.0, 0.1, 0.01, 1e-3)]),
    (1000.0, 200.0, [(x, 200.0 - y, d) for x, y, d in LAYER], 300e3,
     [300e3 * (150.0 - e) for e in (10.0, 1.0, 0.1, 0.01, 1e-3)]),
    # 250 x 750, one layer of 2 d12 at y = 45, N 54.687 kN: about mid-depth -21 kN m puts
    # N 54 mm below the layer, -18.06 kN m 0.24 below it; the compressed concrete carries
    # 7.2 % to 0.034 % of the bars' pull, over a depth of 23 to 1.6 mm.
    (250.0, 750.0, [(40.0, 45.0, 12.0), (210.0, 45.0, 12.0)], 54.687e3,
     [(m + 54.687e3 * 375.0) for m in (-21e6, -20.5e6, -20e6, -19.5e6, -19e6, -18.5e6, -18.2e6, -18.1e6,
                                       -18.06e6)]),
])
def test_one_layer_bent_toward_pure_tension_moves_without_a_jump(b, h, bars, n, moments):
    # Bent all the way to the layer: every step reads the bent section, and the width
    # follows the steel stress with its own slope.
    s = section(rect(b, h), bars)
    widths, sigmas = [], []
    for m in moments:
        reading, c, stresses = en.beam(b, h, bars, n, m)
        assert c < h
        w = s.crack_width_section(n, m, n * b / 2)
        assert (w.s_r_max, w.w_k) == pytest.approx((reading.s_r_max, reading.w), rel=1e-6)
        widths.append(w.w_k)
        sigmas.append(max(stresses))
    for k in range(len(moments) - 1):
        assert abs(widths[k + 1] / widths[k] - 1.0) <= slope_bound(sigmas[k], sigmas[k + 1]) + 1e-9


# --- bars exactly on a strip's edge ------------------------------------------------------

def polygon_section(vertices, radius, bars, bar_radius, shift=(0.0, 0.0)):
    ring = [(radius * math.cos(2 * math.pi * k / vertices), radius * math.sin(2 * math.pi * k / vertices))
            for k in range(vertices)]
    b = [(bar_radius * math.cos(2 * math.pi * k / bars) + shift[0],
          bar_radius * math.sin(2 * math.pi * k / bars) + shift[1], 20.0) for k in range(bars)]
    return section(ring, b)


@pytest.mark.parametrize("vertices, radius, bars, bar_radius, degrees", [
    (180, 250.0, 10, 190.0, 36.0),
    (64, 200.0, 8, 150.0, 0.0),
    (64, 200.0, 8, 150.0, 45.0),
    (64, 200.0, 8, 150.0, 90.0),
])
def test_bars_exactly_on_the_strips_edge_read_the_wider_side(vertices, radius, bars, bar_radius, degrees):
    # In pure bending the strip's edge is the mid-depth line h / 2, through two bars here.
    # Turned a hair, one of them is within A_c,eff (0.1741 mm for the 180-gon); the bars
    # moved a hair across the edge, both or neither are. Both counted within the edge's
    # tolerance read 0.1592, below every side; the wider side is read.
    t = math.radians(degrees)
    across = (math.sin(t), math.cos(t))  # the lever arm (m_y, m_x)

    def width(turn=0.0, move=0.0):
        s = polygon_section(vertices, radius, bars, bar_radius, (move * across[0], move * across[1]))
        return s.crack_width_section(0.0, 60e6 * math.cos(t + turn), 60e6 * math.sin(t + turn)).w_k

    hair = 1e-6 * radius
    sides = [width(turn=-1e-6), width(turn=1e-6), width(move=-hair), width(move=hair)]
    assert sides[0] == pytest.approx(sides[1], rel=1e-3)
    assert width() == pytest.approx(max(sides), rel=1e-5)


# --- random ties and beams against the face-by-face reading ------------------------------

@hst.composite
def ties(draw):
    """A convex polygon inscribed in an ellipse, turned, with 3 to 7 bars inside it at
    least 10 mm clear of every face; N at the bars' centroid (uniform steel stress)."""
    a, b = draw(hst.floats(150.0, 400.0)), draw(hst.floats(150.0, 400.0))
    turn = draw(hst.floats(0.0, 2 * math.pi))
    if draw(hst.booleans()):
        angles = [math.pi / 4, 3 * math.pi / 4, 5 * math.pi / 4, 7 * math.pi / 4]
    else:
        m = draw(hst.integers(3, 10))
        angles = [2 * math.pi * (k + draw(hst.floats(-0.35, 0.35))) / m for k in range(m)]
    local = [(a * math.cos(t), b * math.sin(t)) for t in angles]
    c, s = math.cos(turn), math.sin(turn)
    poly = [(round(c * x - s * y, 3), round(s * x + c * y, 3)) for x, y in local]
    gx, gy = sum(x for x, _ in poly) / len(poly), sum(y for _, y in poly) / len(poly)
    bars = []
    for _ in range(draw(hst.integers(3, 7))):
        # Toward a point of the outline from its vertices' mean: inside a convex ring.
        k, f, lam = draw(hst.integers(0, len(poly) - 1)), draw(hst.floats(0.0, 1.0)), draw(hst.floats(0.1, 0.8))
        p, q = poly[k], poly[(k + 1) % len(poly)]
        x, y = p[0] + f * (q[0] - p[0]), p[1] + f * (q[1] - p[1])
        bars.append((round(gx + lam * (x - gx), 3), round(gy + lam * (y - gy), 3),
                     draw(hst.sampled_from([10.0, 16.0, 25.0]))))
    for u in en.faces(poly):
        reach = max(u[0] * x + u[1] * y for x, y in poly)
        assume(all(reach - (u[0] * x + u[1] * y) >= d / 2 + 10.0 for x, y, d in bars))
    # Not all on one line: the bars hold the plane.
    (x0, y0, _), (x1, y1, _) = bars[0], bars[1]
    assume(max(abs((x1 - x0) * (y - y0) - (y1 - y0) * (x - x0)) for x, y, _ in bars) > 1e3)
    return poly, bars, draw(hst.floats(50e3, 800e3))


def size_of(poly):
    return max(math.dist(p, q) for p in poly for q in poly)


@settings(max_examples=40, deadline=None)
@given(ties())
def test_a_tie_is_at_least_each_faces_own_reading(tie):
    poly, bars, n = tie
    sigma = n / sum(en.area(d) for *_, d in bars)
    readings = en.tie(poly, bars, sigma)
    w = pull_at(section(poly, bars), n, centroid(bars))
    # Up to the equilibrium's tolerance, 1e-9 of the section's own force scale.
    for r in readings:
        assert w.w_k >= r.w * (1 - 1e-5)
    assume(min(r.margin for r in readings) > 1e-6)
    assert w.w_k == pytest.approx(max(r.w for r in readings), rel=1e-5)


def moves_by_a_hair(width, hair, w0):
    """A hair changes the width in proportion (a tenth of it by a tenth, give or take the
    equilibrium's round-off), where a jump would stay whole: bars close together make
    the width steep, not broken."""
    d1, d2 = abs(width(hair) - w0), abs(width(hair / 10) - w0)
    assert d1 <= 0.05 * w0
    assert d2 <= 0.2 * d1 + 1e-7 * w0


@settings(max_examples=30, deadline=None)
@given(ties(), hst.integers(0, 2), hst.floats(0.0, 2 * math.pi))
def test_a_tie_moved_by_a_hair_moves_by_a_hair(tie, what, direction):
    poly, bars, n = tie
    sigma = n / sum(en.area(d) for *_, d in bars)
    assume(min(r.margin for r in en.tie(poly, bars, sigma)) > 1e-4)
    point = centroid(bars)

    def width(hair):
        dx, dy = hair * math.cos(direction), hair * math.sin(direction)
        if what == 0:    # a dimension: one corner moved
            return pull_at(section([(poly[0][0] + dx, poly[0][1] + dy)] + poly[1:], bars), n, point).w_k
        if what == 1:    # a bar
            return pull_at(section(poly, [(bars[0][0] + dx, bars[0][1] + dy, bars[0][2])] + bars[1:]), n,
                           point).w_k
        return pull_at(section(poly, bars), n, (point[0] + dx, point[1] + dy)).w_k  # N's point

    moves_by_a_hair(width, 1e-6 * size_of(poly), width(0.0))


@settings(max_examples=30, deadline=None)
@given(ties(), hst.integers(0, 9), hst.booleans(), hst.floats(-5e4, 5e4), hst.floats(-5e4, 5e4))
def test_a_tie_redrawn_or_moved_far_keeps_its_width(tie, start, reverse, sx, sy):
    poly, bars, n = tie
    cx, cy = centroid(bars)
    w0 = pull_at(section(poly, bars), n, (cx, cy))
    ring = poly[start % len(poly):] + poly[:start % len(poly)]
    ring = ring[::-1] if reverse else ring
    w1 = pull_at(section(ring, bars, (sx, sy)), n, (cx + sx, cy + sy))
    # The equilibrium's moment tolerance grows with N's lever about the origin.
    assert (w1.s_r_max, w1.w_k) == pytest.approx((w0.s_r_max, w0.w_k), rel=1e-5)


@hst.composite
def beams(draw):
    """A b x h rectangle with layers of bars in pairs symmetric about x = b / 2 (and a
    bar on it), bent with its bottom in tension under N at (b / 2, h / 2)."""
    b, h = draw(hst.floats(250.0, 500.0)), draw(hst.floats(350.0, 900.0))
    bars = []
    for _ in range(draw(hst.integers(1, 3))):
        y = draw(hst.floats(45.0, 0.45 * h))
        d = draw(hst.sampled_from([12.0, 16.0, 20.0, 25.0]))
        x = draw(hst.floats(40.0, b / 2 - 20.0))
        bars += [(x, y, d), (b - x, y, d)]
        if draw(hst.booleans()):
            bars.append((b / 2, y, d))
    if draw(hst.booleans()):
        bars += [(45.0, h - 45.0, 12.0), (b - 45.0, h - 45.0, 12.0)]
    n = draw(hst.floats(-2000e3, 100e3))
    m0 = -draw(hst.floats(20e6, 300e6))
    return b, h, bars, n, m0


def bent(b, h, bars, n, m0):
    """The engine's width of the beam under (n, m0 about mid-depth), and the reading."""
    try:
        c, _, stresses = en.cracked_rectangle(b, h, bars, n, m0 + n * h / 2)
    except StopIteration:  # no neutral axis within the depth: not bent
        assume(False)
    assume(0.0 < c < h and 20.0 < max(stresses) < 400.0)
    reading, c, stresses = en.beam(b, h, bars, n, m0 + n * h / 2)
    assume(0.0 < c < h and 20.0 < max(stresses) < 400.0)
    w = section(rect(b, h), bars).crack_width_section(n, m0 + n * h / 2, n * b / 2)
    return w, reading, c


@settings(max_examples=40, deadline=None)
@given(beams())
@example((300.0, 500.0, [(x, y, 25.0) for y in (50.0, 110.0) for x in (50.0, 150.0, 250.0)] +
          [(50.0, 450.0, 16.0), (250.0, 450.0, 16.0)], -2000e3, -220e6))
@example((250.0, 750.0, [(40.0, 45.0, 12.0), (210.0, 45.0, 12.0)], 54.687e3, -20e6))
def test_a_beam_reads_its_tension_steel_within_the_strip(beam):
    w, reading, _ = bent(*beam)
    assume(reading.margin > 1e-6)
    assert (w.s_r_max, w.w_k) == pytest.approx((reading.s_r_max, reading.w), rel=1e-6)


@settings(max_examples=30, deadline=None)
@given(beams(), hst.floats(0.0, 1.0))
def test_a_bar_added_in_the_compression_zone_changes_no_beams_width(beam, where):
    # Unconfined, it carries nothing: it changes neither the plane nor A_s, even within
    # A_c,eff, where counting it would raise rho_p,eff.
    b, h, bars, n, m0 = beam
    w0, _, c = bent(b, h, bars, n, m0)
    y = c + 1.0 + where * (h - 30.0 - c - 1.0)
    assume(y < h - 30.0)
    w1 = section(rect(b, h), bars + [(b / 2, y, 20.0)]).crack_width_section(n, m0 + n * h / 2, n * b / 2)
    assert (w1.s_r_max, w1.w_k) == pytest.approx((w0.s_r_max, w0.w_k), rel=1e-6)


@pytest.mark.parametrize("what", ["the top face raised", "the lower layers lowered", "N's point moved"])
@settings(max_examples=10, deadline=None)
@given(beam=beams())
def test_a_beam_moved_by_a_hair_moves_by_a_hair(what, beam):
    w0, reading, _ = bent(*beam)
    assume(reading.margin > 1e-4)
    b, h, bars, n, m0 = beam
    m = m0 + n * h / 2

    def width(hair):
        if what == "the top face raised":
            return section(rect(b, h + hair), bars).crack_width_section(n, m, n * b / 2).w_k
        if what == "the lower layers lowered":
            moved = [(x, y - hair if y < h / 2 else y, d) for x, y, d in bars]
            return section(rect(b, h), moved).crack_width_section(n, m, n * b / 2).w_k
        return section(rect(b, h), bars).crack_width_section(n, m + n * hair, n * b / 2).w_k

    moves_by_a_hair(width, 1e-6 * h, w0.w_k)
