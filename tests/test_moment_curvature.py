"""Moment-curvature of the 300 x 500 C30/37 beam with three 20 mm bars (d = 450 mm):
the ultimate end point, the gross-section cracking marker and first yield, checked
against hand calculations."""
import math

import numpy as np
import pytest

from varnok import (ConcreteMaterial, ConcreteSection, MomentCurvature, PrestressState,
                    SteelMaterial, StrandMaterial, VarnokError)

B, H, D = 300.0, 500.0, 450.0
AS = 3 * math.pi * 20.0 ** 2 / 4
F_CD = 20.0
F_YD = 500.0 / 1.15
EPS_YD = F_YD / 200000.0
F_CTM = 0.3 * 30.0 ** (2 / 3)  # EN 1992-1-1 Table 3.1
E_CM = 22000 * (38 / 10) ** 0.3


def beam(x0=0.0, y0=0.0, bars=True):
    ring = [(x0, y0), (x0 + B, y0), (x0 + B, y0 + H), (x0, y0 + H)]
    s = ConcreteSection(ring, ConcreteMaterial.eurocode(30.0))
    if bars:
        steel = SteelMaterial.eurocode(500.0)
        for x in (50.0, 150.0, 250.0):
            s.add_bar_dia(x0 + x, y0 + H - D, 20.0, steel)
    return s


def first_yield_hand():
    """Parabolic stress block at first yield: steel at eps_yd, top fibre at
    eps_c = eps_yd x / (d - x) < eps_c2; C = b x f_cd (eta - eta^2/3) = As f_yd and
    M = As f_yd (d - x) + b x^2 f_cd (2 eta/3 - eta^2/4), eta = eps_c / eps_c2."""
    t = AS * F_YD

    def compression(x):
        eta = EPS_YD * x / (D - x) / 0.002
        return B * x * F_CD * (eta - eta ** 2 / 3), eta

    lo, hi = 1.0, 300.0
    for _ in range(200):
        mid = (lo + hi) / 2
        lo, hi = (lo, mid) if compression(mid)[0] > t else (mid, hi)
    x = (lo + hi) / 2
    eta = compression(x)[1]
    return EPS_YD / (D - x), t * (D - x) + B * x * x * F_CD * (2 * eta / 3 - eta ** 2 / 4)


def test_curve_of_the_reinforced_beam():
    mc = beam().moment_curvature()
    kappa, moment = mc.kappa, mc.moment
    assert len(kappa) == len(moment) == 41
    # ends at the ultimate state: pivot B, x = 84.365 mm, 170.02 kN m (hand, parabola-rectangle)
    assert mc.moment_ult == pytest.approx(170.02e6, rel=1e-4)
    assert mc.kappa_ult == pytest.approx(0.0035 / 84.365, rel=1e-4)
    assert kappa[0] == 0.0 and kappa[-1] == pytest.approx(mc.kappa_ult, rel=1e-15)
    assert np.all(np.diff(kappa) > 0)
    assert moment[0] == pytest.approx(0.0, abs=1e-3)
    assert moment[-1] == pytest.approx(mc.moment_ult, rel=1e-6)
    assert mc.n == 0.0
    # gross-section cracking: kappa = f_ctm / (E_cm h/2), M = f_ctm b h^2 / 6
    k_cr, m_cr = mc.cracking
    assert k_cr == pytest.approx(F_CTM / (E_CM * H / 2), rel=1e-12)
    assert m_cr == pytest.approx(F_CTM * B * H * H / 6, rel=1e-12)


@pytest.mark.parametrize("steps", [2, 40, 4000])
def test_first_yield_is_solved_whatever_the_step_count(steps):
    # Solved where the bars reach eps_yd, not interpolated on the step grid (on a
    # T-beam 40 steps read it 8.4 % low).
    k_y, m_y = beam().moment_curvature(steps=steps).first_yield
    k_hand, m_hand = first_yield_hand()
    assert k_y == pytest.approx(k_hand, rel=1e-9)
    assert m_y == pytest.approx(m_hand, rel=1e-9)


@pytest.mark.parametrize("n", [-300e3, -1000e3, 100e3])
def test_cracking_marker_under_axial_force(n):
    # (f_ctm - N/A) W: compression (N < 0) delays cracking
    mc = beam().moment_curvature(n=n, steps=4)
    f = F_CTM - n / (B * H)
    assert mc.cracking == pytest.approx((f / (E_CM * H / 2), f * B * H * H / 6), rel=1e-12)
    assert mc.n == n


def test_no_cracking_marker_when_the_axial_tension_cracks_the_section():
    s = beam()  # top bars too, so that the steel can carry more than f_ctm A in tension
    s.add_bar_array_dia([(50.0, 450.0), (150.0, 450.0), (250.0, 450.0)], 20.0,
                        SteelMaterial.eurocode(500.0))
    n = 1.01 * F_CTM * B * H  # f_ctm - N/A < 0
    mc = s.moment_curvature(n=n, steps=4)
    assert mc.cracking is None


@pytest.mark.parametrize("theta", [0.0, math.pi, math.pi / 2])
def test_theta_turns_the_compressed_side(theta):
    # a section symmetric about both axes (bars at all four corners) has one curve
    s = ConcreteSection([(-150, -250), (150, -250), (150, 250), (-150, 250)],
                        ConcreteMaterial.eurocode(30.0))
    s.add_bar_array_dia([(-100, -200), (100, -200), (-100, 200), (100, 200)], 20.0,
                        SteelMaterial.eurocode(500.0))
    mc = s.moment_curvature(theta=theta, n=-200e3, steps=6)
    # the cracking fibre is at h/2 or b/2 from the centroid across the neutral axis
    half = H / 2 if theta != math.pi / 2 else B / 2
    f = F_CTM + 200e3 / (B * H)
    assert mc.cracking[0] == pytest.approx(f / (E_CM * half), rel=1e-12)
    assert mc.moment[0] == pytest.approx(0.0, abs=1e-3)


def test_moments_are_taken_about_the_gross_centroid():
    # Under an axial force a curve about the drawing origin would start at N times the
    # centroid's offset and change when the section moves; about the centroid it does not.
    curves = [beam(x0, y0).moment_curvature(n=-800e3, steps=8)
              for x0, y0 in [(0.0, 0.0), (-150.0, -250.0), (5000.0, -3000.0)]]
    ref = curves[0]
    assert ref.moment[0] == pytest.approx(0.0, abs=1.0)
    for mc in curves[1:]:
        assert mc.kappa == pytest.approx(ref.kappa, rel=1e-9)
        assert mc.moment == pytest.approx(ref.moment, rel=1e-6, abs=1e-6 * ref.moment_ult)
        assert mc.moment_ult == pytest.approx(ref.moment_ult, rel=1e-6)
        assert mc.cracking == pytest.approx(ref.cracking, rel=1e-9)


def test_bars_yielding_in_compression_are_no_first_yield():
    # A 400 x 400 column, a 25 mm bar 50 mm in from each corner (held by links, so they
    # carry compression), under 2000 kN. At the ultimate plane (top fibre at eps_cu2 =
    # -3.5e-3, neutral axis depth x) the compressed bars are past -eps_yd and yield; the
    # tensioned ones stay below eps_yd: no first yield.
    # x from alpha f_cd b x + A_s2 f_yd - A_s1 E_s 3.5e-3 (350 - x) / x = 2000 kN (parabola-
    # rectangle block, alpha = 17/21).
    s = ConcreteSection([(0, 0), (400, 0), (400, 400), (0, 400)], ConcreteMaterial.eurocode(30.0))
    for x in (50.0, 350.0):
        for y in (50.0, 350.0):
            s.add_bar_dia(x, y, 25.0, SteelMaterial.eurocode(500.0), confined=True)
    a2 = 2 * math.pi * 25.0**2 / 4

    def excess(x):
        return 17 / 21 * F_CD * 400.0 * x + a2 * F_YD - a2 * 200000.0 * 3.5e-3 * (350.0 - x) / x - 2e6

    lo, hi = 60.0, 350.0
    for _ in range(100):
        lo, hi = ((lo + hi) / 2, hi) if excess((lo + hi) / 2) < 0 else (lo, (lo + hi) / 2)
    x = lo
    assert -3.5e-3 * (x - 50.0) / x < -EPS_YD and 0.0 < 3.5e-3 * (350.0 - x) / x < EPS_YD  # -2.86e-3, 0.99e-3
    assert s.ultimate_bending(0.0, -2e6).d_n == pytest.approx(x, rel=1e-6)  # 272.9 mm
    assert s.moment_curvature(n=-2e6).first_yield is None


def test_section_without_bars_has_no_first_yield():
    mc = beam(bars=False).moment_curvature(n=-1000e3, steps=4)
    assert mc.first_yield is None
    assert mc.cracking is not None


def test_prestressed_curve_has_no_cracking_marker():
    s = beam()
    s.add_tendon(150.0, 100.0, 600.0, StrandMaterial.eurocode(1600.0, 1860.0))
    mc = s.moment_curvature(steps=8, prestress=PrestressState.uniform(1, 1000.0, 1.0))
    assert mc.cracking is None
    assert len(mc.kappa) == 9
    assert mc.moment[-1] == pytest.approx(mc.moment_ult, rel=1e-6)


@pytest.mark.parametrize("steps, points", [(2, 3), (7, 8)])
def test_step_count(steps, points):
    assert len(beam().moment_curvature(steps=steps).kappa) == points


@pytest.mark.parametrize("steps", [0, 1])
def test_fewer_steps_than_the_documented_two_are_refused(steps):
    # Refused, not silently raised to 2.
    with pytest.raises(VarnokError, match=f"^steps must be at least 2, got {steps}$"):
        beam().moment_curvature(steps=steps)


def test_unbounded_steps_are_refused_before_any_work():
    s = beam()
    with pytest.raises(VarnokError, match=r"steps must be at most 100000, got 18446744073709551615"):
        s.moment_curvature(steps=2 ** 64 - 1)
    with pytest.raises(VarnokError, match="at most 100000"):
        s.moment_curvature(steps=100001)
    with pytest.raises(OverflowError):
        s.moment_curvature(steps=-1)
    with pytest.raises(TypeError):
        s.moment_curvature(steps=4.0)


@pytest.mark.parametrize("kwargs, message", [
    (dict(n=math.nan), "n must be finite"),
    (dict(theta=math.inf), "theta must be finite"),
])
def test_non_finite_arguments_are_refused(kwargs, message):
    with pytest.raises(VarnokError, match=message):
        beam().moment_curvature(**kwargs)


@pytest.mark.parametrize("kwargs", [dict(reconciliation=1.0), dict(prestress="p")])
def test_prestress_and_reconciliation_are_type_checked(kwargs):
    with pytest.raises(TypeError):
        beam().moment_curvature(**kwargs)


def test_ultimate_errors_pass_through():
    with pytest.raises(VarnokError, match="axial force outside the section capacity"):
        beam().moment_curvature(n=-10e6)


def test_moment_at_interpolates_and_holds_the_ends():
    mc = beam().moment_curvature(steps=10)
    k, m = mc.kappa, mc.moment
    assert mc.moment_at(-1.0) == m[0]
    assert mc.moment_at(1.0) == m[-1]
    probe = np.linspace(0.0, k[-1], 37)
    assert [mc.moment_at(q) for q in probe] == pytest.approx(np.interp(probe, k, m), rel=1e-12)


def test_moment_at_refuses_nan_instead_of_reading_it_beyond_the_end():
    mc = beam().moment_curvature(steps=4)
    assert (mc.moment_at(-math.inf), mc.moment_at(math.inf)) == (mc.moment[0], mc.moment[-1])
    with pytest.raises(VarnokError, match="^kappa must not be NaN$"):
        mc.moment_at(math.nan)


def test_arrays_are_fresh_copies():
    mc = beam().moment_curvature(steps=4)
    a = mc.kappa
    a[:] = -1.0
    assert mc.kappa[1] > 0
    with pytest.raises(TypeError):
        MomentCurvature()
