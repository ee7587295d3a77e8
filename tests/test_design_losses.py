"""Prestress losses of a section (EN 1992-1-1 Eq 5.44-5.46) and construction phases, on a
400 x 800 C40/50 section with one bonded 1800 mm^2 tendon 150 mm above the bottom
(e = 250 mm) tensioned to 1000 MPa; RH 70 %, h0 = 2 A / u = 266.7 mm."""
import math

import pytest

from varnok import (ConcreteMaterial, ConcreteSection, PrestressLosses, PrestressState, StrandMaterial,
                    TimeDependent, VarnokError, relaxation_loss)

B, H = 400.0, 800.0
A_C = B * H
I_C = B * H**3 / 12
A_P, SIGMA = 1800.0, 1000.0
E_CM = 22000 * (48 / 10) ** 0.3   # Table 3.1, C40/50
E_P = 195000.0
ALPHA = E_P / E_CM
TD = TimeDependent(40.0, 70.0, 2 * A_C / (2 * (B + H)))


def section(tendons=((200.0, 150.0),), law="bilinear"):
    s = ConcreteSection([(0, 0), (B, 0), (B, H), (0, H)], ConcreteMaterial.eurocode(40.0))
    for x, y in tendons:
        s.add_tendon(x, y, A_P, StrandMaterial.eurocode(1600.0, 1860.0, law=law))
    return s


def state(*tensions):
    ps = PrestressState(0)
    for i, t in enumerate(tensions or (SIGMA,)):
        ps.set(i, t, 1.0)
    return ps


def concrete_stress_at_tendon(m_x=0.0, sigma=SIGMA):
    """Compression at the tendon: P = A_p sigma on the section transformed with the bonded
    tendon (alpha A_p added), plus the sustained moment m_x (the integral of sigma y)."""
    a_t = A_C + ALPHA * A_P
    y_t = (A_C * H / 2 + ALPHA * A_P * 150.0) / a_t
    i_t = I_C + A_C * (H / 2 - y_t) ** 2 + ALPHA * A_P * (y_t - 150.0) ** 2
    e_t = y_t - 150.0
    p = A_P * sigma
    return p / a_t + p * e_t**2 / i_t - m_x * (150.0 - y_t) / i_t


# A tension between f_pd = 1600 / 1.15 = 1391.3 MPa and f_p0.1k = 1600 MPa lies on the
# elastic branch of the strand's characteristic law, prestrain sigma / E_p, also where
# the section is read on its design laws; the design law's inclined top would put it at
# eps_pd + (sigma - f_pd) / slope, some 12.9 permil.
@pytest.mark.parametrize("analysis", ["nonlinear_stress", "elastic_uncracked_stress"])
def test_the_prestrain_of_a_tension_past_f_pd_is_sigma_over_e_p(analysis):
    s = ConcreteSection([(0, 0), (B, 0), (B, H), (0, H)], ConcreteMaterial.eurocode(40.0))
    s.add_tendon(200.0, 150.0, A_P, StrandMaterial.eurocode(1600.0, 1860.0, law="inclined"))
    st = getattr(s, analysis)(0.0, 0.0, 0.0, prestress=state(1420.0))
    eps0, chi_x, chi_y = st.plane
    (x, y, strain, _, _, _), = st.tendons
    assert strain - (eps0 + chi_x * x + chi_y * y) == pytest.approx(1420.0 / E_P, rel=1e-12)


# 1440 MPa is a jacking stress above f_pd = 1600 / 1.15 = 1391.3 MPa: it acts in full.
@pytest.mark.parametrize("t, m_x, sigma", [(10000.0, 0.0, SIGMA), (365.0, -400e6, SIGMA), (10000.0, -400e6, SIGMA),
                                           (10000.0, -400e6, 1440.0)])
def test_losses_eq_5_46(t, m_x, sigma):
    loss = section().prestress_losses(state(sigma), TD, t, sustained=(0.0, m_x, 0.0))
    assert isinstance(loss, PrestressLosses)
    phi = TD.creep_coefficient(t, 28.0)
    eps_cs = TD.shrinkage(t, 7.0)
    z_factor = 1 + A_C * 250.0**2 / I_C                            # 1 + A_c z_cp^2 / I_c = 2.1719
    den = 1 + ALPHA * A_P / A_C * z_factor * (1 + 0.8 * phi)
    sigma_p = concrete_stress_at_tendon(sigma=sigma)
    assert sigma_p == pytest.approx(11.443 * sigma / SIGMA, rel=1e-4)
    assert loss.elastic_shortening == pytest.approx(ALPHA * sigma_p, rel=1e-7)   # 63.4 MPa at 1000 MPa
    assert loss.creep == pytest.approx(ALPHA * phi * concrete_stress_at_tendon(m_x, sigma) / den, rel=1e-7)
    assert loss.shrinkage == pytest.approx(E_P * eps_cs / den, rel=1e-12)
    d_pr = relaxation_loss("2", sigma, 1860.0, (t - 28.0) * 24)                  # Eq 3.29
    assert loss.relaxation == pytest.approx(0.8 * d_pr / den, rel=1e-12)
    assert loss.total == pytest.approx(loss.creep + loss.shrinkage + loss.relaxation, rel=1e-15)


def test_no_creep_or_relaxation_before_loading():
    loss = section().prestress_losses(state(), TD, 20.0)
    assert (loss.creep, loss.relaxation) == (0.0, 0.0)
    assert loss.shrinkage > 0.0  # shrinkage counts from ts = 7


@pytest.mark.parametrize("tension", [1860.0])  # at f_pk; above it is refused
@pytest.mark.parametrize("t", [28.0, 20.0])                # at and before loading
def test_no_relaxation_before_loading_at_any_tension(tension, t):
    # A zero duration raised to 0.75 (1 - mu) is 1 at mu = 1 and infinite above: a tendon
    # at f_pk lost 206 MPa at t = t0, one above it its whole tension. Only an inclined top
    # carries f_pk; a horizontal one stops at f_p0.1k.
    p = state(tension)
    assert section(law="inclined").prestress_losses(p, TD, t).relaxation == 0.0
    assert relaxation_loss("2", tension, 1860.0, 0.0) == 0.0
    assert section(law="inclined").after_losses(p, TD, t).tension(0) > 0.95 * tension  # shrinkage only


def test_a_tendon_in_tension_loses_nothing_by_creep():
    # a large sagging moment puts the concrete at the low tendon in tension
    loss = section().prestress_losses(state(), TD, 10000.0, sustained=(0.0, -2000e6, 0.0))
    assert loss.creep == 0.0


@pytest.mark.parametrize("tensioning, n, share", [
    ("pretension", 4, 1.0), ("PRE", 1, 1.0),
    ("posttension", 4, 3 / 8), ("post_tension", 1, 0.0), ("post", 0, 0.0),
])
def test_elastic_shortening_eq_5_44_5_45(tensioning, n, share):
    loss = section().prestress_losses(state(), TD, 10000.0)
    assert loss.elastic_shortening_for(tensioning, n) == pytest.approx(share * loss.elastic_shortening, rel=1e-15)
    assert loss.total_with_elastic_shortening(tensioning, n) == pytest.approx(
        share * loss.elastic_shortening + loss.total, rel=1e-15)


def test_tensioning_words_and_counts():
    loss = section().prestress_losses(state(), TD, 100.0)
    with pytest.raises(VarnokError) as err:
        loss.elastic_shortening_for("Jacked", 2)
    assert err.value.args == ("unknown tensioning \"jacked\" (expected 'pretension' or 'posttension')",)
    with pytest.raises(OverflowError):
        loss.elastic_shortening_for("post", -1)


def test_governing_tendon_is_the_most_tensioned_the_later_on_a_tie():
    # Tendons 250 mm below and 100 mm above the centroid lose different amounts, so the
    # tie rule shows in the total.
    s = section(((200.0, 150.0), (200.0, 500.0)))
    for tensions, governing in [((1000.0, 800.0), 0), ((800.0, 1000.0), 1), ((1000.0, 1000.0), 1)]:
        ps = state(*tensions)
        total = s.prestress_losses(ps, TD, 10000.0).total
        after = s.after_losses(ps, TD, 10000.0)
        assert total == pytest.approx(tensions[governing] - after.tension(governing), rel=1e-12)
        assert total != pytest.approx(tensions[1 - governing] - after.tension(1 - governing), rel=1e-3)


def test_losses_of_the_upper_of_two_tendons_eq_5_46():
    # Both tendons bonded at 1000 MPa: P = 3.6 MN at y = 325 on the transformed section;
    # the later (upper) tendon governs the tie. A_p of Eq 5.46 is all the tendons: a unit
    # stress lost in tendon i relieves the concrete at tendon j by (A_p / A_c) (1 + A_c
    # e_i e_j / I_c), so the losses d solve d_j + k sum_i (1 + A_c e_i e_j / I_c) d_i = num_j
    # with k = alpha A_p / A_c (1 + 0.8 phi), e = -250 and +100 mm.
    ys = (150.0, 500.0)
    a_t = A_C + 2 * ALPHA * A_P
    y_t = (A_C * H / 2 + sum(ALPHA * A_P * y for y in ys)) / a_t
    i_t = I_C + A_C * (H / 2 - y_t) ** 2 + sum(ALPHA * A_P * (y_t - y) ** 2 for y in ys)
    p = 2 * A_P * SIGMA
    t = 10000.0
    phi = TD.creep_coefficient(t, 28.0)
    d_pr = relaxation_loss("2", SIGMA, 1860.0, (t - 28.0) * 24)
    num = [ALPHA * phi * (p / a_t + p * (y_t - 325.0) * (y_t - y) / i_t) + E_P * TD.shrinkage(t, 7.0) + 0.8 * d_pr
           for y in ys]
    k = ALPHA * A_P / A_C * (1 + 0.8 * phi)
    e = [y - H / 2 for y in ys]
    m = [[(i == j) + k * (1 + A_C * e[i] * e[j] / I_C) for i in range(2)] for j in range(2)]
    upper = (m[0][0] * num[1] - m[1][0] * num[0]) / (m[0][0] * m[1][1] - m[0][1] * m[1][0])
    assert upper == pytest.approx(133.37, abs=5e-3)
    assert section([(200.0, y) for y in ys]).prestress_losses(state(SIGMA, SIGMA), TD, t).total == pytest.approx(
        upper, rel=1e-9)


# The steel of one tendon drawn as several at the same place: A_p of Eq 5.46 is all of
# it, so each part loses what the whole does (the 1800 mm2 tendon's 147.6 MPa, not
# 157.9 MPa for two parts and 161.6 for three, each read with its own area alone).
@pytest.mark.parametrize("parts", [1, 2, 3, 7])
def test_a_tendon_drawn_in_parts_loses_what_the_whole_does(parts):
    s = ConcreteSection([(0, 0), (B, 0), (B, H), (0, H)], ConcreteMaterial.eurocode(40.0))
    for _ in range(parts):
        s.add_tendon(200.0, 150.0, A_P / parts, StrandMaterial.eurocode(1600.0, 1860.0))
    t = 10000.0
    phi = TD.creep_coefficient(t, 28.0)
    den = 1 + ALPHA * A_P / A_C * (1 + A_C * 250.0**2 / I_C) * (1 + 0.8 * phi)
    d_pr = relaxation_loss("2", SIGMA, 1860.0, (t - 28.0) * 24)
    whole = (ALPHA * phi * concrete_stress_at_tendon() + E_P * TD.shrinkage(t, 7.0) + 0.8 * d_pr) / den
    assert s.prestress_losses(state(*[SIGMA] * parts), TD, t).total == pytest.approx(whole, rel=1e-9)
    after = s.after_losses(state(*[SIGMA] * parts), TD, t)
    assert [after.tension(i) for i in range(parts)] == pytest.approx([SIGMA - whole] * parts, rel=1e-12)


def test_after_losses_short_state_and_losses_above_the_tension():
    s = section(((200.0, 150.0), (200.0, 650.0)))
    ps = state(1000.0)
    ps.set_xi_1(0.7)
    after = s.after_losses(ps, TD, 10000.0)
    assert (after.tension(1), after.rho(1), after.xi_1) == (0.0, 0.0, 0.7)
    assert after.tension(0) == pytest.approx(1000.0 - s.prestress_losses(ps, TD, 10000.0).total, rel=1e-12)
    assert after.rho(0) == 1.0
    assert ps.tension(0) == 1000.0  # the given state is not changed
    assert section().after_losses(state(10.0), TD, 10000.0).tension(0) == 0.0  # never negative


def test_phase_sequence_is_after_losses_at_each_age():
    s, ps = section(), state()
    phases = s.phase_sequence(ps, TD, [28.0, 365.0, 10000.0])
    assert [age for age, _ in phases] == [28.0, 365.0, 10000.0]
    tensions = [p.tension(0) for _, p in phases]
    assert tensions == [s.after_losses(ps, TD, age).tension(0) for age in (28.0, 365.0, 10000.0)]
    assert tensions == sorted(tensions, reverse=True)  # losses grow with age
    assert s.phase_sequence(ps, TD, []) == []
    with pytest.raises(TypeError):
        s.phase_sequence(ps, TD, "28")


def test_bad_input():
    with pytest.raises(VarnokError) as err:
        section(()).prestress_losses(PrestressState(0), TD, 100.0)
    assert err.value.args == ("unsupported operation: prestress_losses needs at least one tendon",)
    with pytest.raises(VarnokError) as err:
        section().prestress_losses(state(), TD, 100.0, relaxation_class="Class 4")
    assert err.value.args == ('unknown relaxation class "class 4"',)
    with pytest.raises(ValueError):
        section().prestress_losses(state(), TD, 100.0, sustained=(0.0, 1.0))
    with pytest.raises(TypeError):
        section().prestress_losses(state(), 40.0, 100.0)


@pytest.mark.parametrize("kwargs", [
    dict(t=math.nan), dict(t=math.inf), dict(t=-1.0),
    dict(t=1000.0, t0=math.nan), dict(t=1000.0, t0=math.inf), dict(t=1000.0, t0=-5.0),
    dict(t=1000.0, ts=math.nan), dict(t=1000.0, ts=-math.inf),
])
@pytest.mark.parametrize("method", ["prestress_losses", "after_losses"])
def test_an_age_that_is_not_a_finite_number_of_days_is_refused(method, kwargs):
    # A NaN age would give a NaN loss and a tendon of NaN tension; a NaN ts would silently
    # drop the drying shrinkage.
    message = r"the age (t|t0|ts) must (be finite|not be negative)"
    with pytest.raises(VarnokError, match=message):
        getattr(section(), method)(state(), TD, **kwargs)
    with pytest.raises(VarnokError, match=message):
        section().phase_sequence(state(), TD, [365.0, kwargs.get("t", 1000.0)],
                                 **{k: v for k, v in kwargs.items() if k != "t"})


def test_a_model_giving_no_finite_creep_or_shrinkage_is_refused():
    # h0 = 0 would give an infinite creep coefficient: the model itself refuses it.
    with pytest.raises(VarnokError, match="^h0 must be positive, got 0$"):
        section().after_losses(state(), TimeDependent(40.0, 70.0, 0.0), 1000.0)


def test_an_initial_tension_above_f_pk_is_refused():
    # 3000 MPa on an 1860 MPa strand: no relaxation law holds there.
    for method in ("prestress_losses", "after_losses"):
        with pytest.raises(VarnokError, match=r"^prestress: the tension of tendon 0 must lie in \[0, 1860\] MPa"):
            getattr(section(), method)(state(3000.0), TD, 10000.0)


def test_phase_sequence_refuses_more_ages_than_the_diagrams_take_points():
    # 3 million ages would run 15 s and take 1.2 GB; the count is refused before any work.
    with pytest.raises(VarnokError, match="^unsupported operation: phase_sequence: ages must hold at most 100000 "
                                          "ages, got 3000000$"):
        section().phase_sequence(state(), TD, [365.0] * 3_000_000)
    assert len(section().phase_sequence(state(), TD, [365.0] * 1000)) == 1000


# The losses belong to the section, not to its drawing: an L with three tendons of
# different areas and tensions, turned by any angle, mirrored, moved far or with its
# tendons listed in another order, keeps every tendon's tension after the losses (the
# sustained action moved with it).
@pytest.mark.parametrize("angle, mirrored, shift, order", [
    (0.0, False, (0.0, 0.0), (2, 0, 1)),
    (0.7, False, (0.0, 0.0), (0, 1, 2)),
    (-2.3, True, (1e5, -2e5), (1, 2, 0)),
    (1.9, False, (-3e6, 1e7), (2, 1, 0)),
])
def test_losses_do_not_follow_the_drawing(angle, mirrored, shift, order):
    outline = [(0, 0), (600, 0), (600, 200), (400, 200), (400, 900), (0, 900)]
    tendons = [(100.0, 100.0, 900.0, 1100.0), (300.0, 120.0, 600.0, 900.0), (200.0, 700.0, 400.0, 700.0)]
    c, s_ = math.cos(angle), math.sin(angle)
    m = -1.0 if mirrored else 1.0

    def drawn(x, y):
        return c * m * x - s_ * y + shift[0], s_ * m * x + c * y + shift[1]

    def after(place, listed, sustained):
        ring = [place(*p) for p in outline]
        sec = ConcreteSection(ring[::-1] if mirrored and place is drawn else ring, ConcreteMaterial.eurocode(40.0))
        ps = PrestressState(0)
        for k, i in enumerate(listed):
            x, y, a, sigma = tendons[i]
            sec.add_tendon(*place(x, y), a, StrandMaterial.eurocode(1600.0, 1860.0))
            ps.set(k, sigma, 1.0)
        state_after = sec.after_losses(ps, TD, 10000.0, sustained=sustained)
        return {i: state_after.tension(k) for k, i in enumerate(listed)}

    n, m_x, m_y = -300e3, -200e6, 50e6
    moved = (n, s_ * m * m_y + c * m_x + n * shift[1], c * m * m_y - s_ * m_x + n * shift[0])
    here = after(lambda x, y: (x, y), (0, 1, 2), (n, m_x, m_y))
    there = after(drawn, order, moved)
    assert [there[i] for i in range(3)] == pytest.approx([here[i] for i in range(3)], rel=1e-7)


# The tendon lies in a C50 bottom 300 mm under C30: Eq 5.46 reads it with the C50's
# E_cm, whichever concrete is drawn as the section (the shrinkage share, E_p eps_cs over
# the denominator, by hand).
@pytest.mark.parametrize("c50_as_base", [False, True])
def test_losses_read_the_concrete_around_the_tendon(c50_as_base):
    c30, c50 = ConcreteMaterial.eurocode(30.0), ConcreteMaterial.eurocode(50.0)
    s = ConcreteSection([(0, 0), (B, 0), (B, H), (0, H)], c50 if c50_as_base else c30)
    low, high = [(0, 0), (B, 0), (B, 300), (0, 300)], [(0, 300), (B, 300), (B, H), (0, H)]
    s.add_region(high if c50_as_base else low, c30 if c50_as_base else c50)
    s.add_tendon(200.0, 150.0, A_P, StrandMaterial.eurocode(1600.0, 1860.0))
    t = 10000.0
    phi = TD.creep_coefficient(t, 28.0)
    den = 1 + E_P / c50.e_cm * A_P / A_C * (1 + A_C * 250.0**2 / I_C) * (1 + 0.8 * phi)
    assert s.prestress_losses(state(), TD, t).shrinkage == pytest.approx(E_P * TD.shrinkage(t, 7.0) / den, rel=1e-12)
