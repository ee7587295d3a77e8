"""Service and nonlinear stresses of a concrete section and the equilibrium solver
behind them, checked against transformed-section theory on the 300 x 500 C30/37 beam
with three 20 mm bars (d = 450 mm, n = E_s / E_cm)."""
import math
import random
import warnings

import pytest

from varnok import (ConcreteMaterial, ConcreteSection, PrestressState, Reconciliation, SizingOptions,
                    SizingTarget, Sollicitation, SteelMaterial, StrandMaterial, StressState, VarnokError)

B, H, D = 300.0, 500.0, 450.0
BAR_DIA = 20.0
AS = 3 * math.pi * BAR_DIA ** 2 / 4
E_S = 200000.0
E_CM = 22000 * (38 / 10) ** 0.3  # EN 1992-1-1 Table 3.1, C30/37
N_S = E_S / E_CM
BEYOND = "^singular warping system: no strain plane carries the action .*: it lies beyond the section's capacity$"
M = -100e6  # sagging: m_x is the integral of sigma y, compression on top


def rect(x0, y0, b, h):
    return [(x0, y0), (x0 + b, y0), (x0 + b, y0 + h), (x0, y0 + h)]


def beam(x0=0.0, y0=0.0, bars=True):
    s = ConcreteSection(rect(x0, y0, B, H), ConcreteMaterial.eurocode(30.0))
    if bars:
        steel = SteelMaterial.eurocode(500.0)
        for x in (50.0, 150.0, 250.0):
            s.add_bar_dia(x0 + x, y0 + H - D, BAR_DIA, steel)
    return s


def uncracked_hand(m):
    """Transformed section: the gross concrete plus n As at the bars (the concrete
    under a bar is not deducted). Returns top, bottom and steel stresses."""
    a = B * H + N_S * AS
    yc = (B * H * H / 2 + N_S * AS * (H - D)) / a
    i = B * H ** 3 / 12 + B * H * (H / 2 - yc) ** 2 + N_S * AS * (yc - (H - D)) ** 2
    return m * (H - yc) / i, m * (0.0 - yc) / i, N_S * m * ((H - D) - yc) / i


def cracked_hand(m):
    """Cracked transformed section: b x^2 / 2 = n As (d - x), I = b x^3 / 3 + n As (d - x)^2."""
    x = (-N_S * AS + math.sqrt((N_S * AS) ** 2 + 2 * B * N_S * AS * D)) / B
    i = B * x ** 3 / 3 + N_S * AS * (D - x) ** 2
    return x, m * x / i, -N_S * m * (D - x) / i


# ---- elastic stresses of the reinforced beam ----

@pytest.mark.parametrize("x0, y0", [(0.0, 0.0), (-150.0, -250.0), (1000.0, 2000.0)])
def test_uncracked_stresses_match_the_transformed_section(x0, y0):
    st = beam(x0, y0).elastic_uncracked_stress(0.0, M, 0.0)
    top, bottom, steel = uncracked_hand(M)
    assert (top, bottom, steel) == pytest.approx((-7.69157, 7.25096, 35.0628), rel=1e-5)
    assert st.concrete_stress_min == pytest.approx(top, rel=1e-7)
    assert st.concrete_stress_max == pytest.approx(bottom, rel=1e-7)
    assert [b[3] for b in st.bars] == pytest.approx([steel] * 3, rel=1e-7)
    n, sx, sy = st.actions
    assert n == pytest.approx(0.0, abs=1e-9 * B * H * 20.0)
    assert sy == pytest.approx(M, rel=1e-9)


def test_cracked_stresses_match_the_cracked_transformed_section():
    st = beam().elastic_cracked_stress(0.0, M, 0.0)
    x, top, steel = cracked_hand(M)
    assert (x, top, steel) == pytest.approx((113.483, -14.2528, 257.425), rel=1e-5)
    eps0, chi_x, chi_y = st.plane
    assert chi_x == pytest.approx(0.0, abs=1e-15)
    assert -eps0 / chi_y == pytest.approx(H - x, rel=1e-7)  # zero strain at depth x
    assert st.concrete_stress_min == pytest.approx(top, rel=1e-7)
    assert st.concrete_stress_max == 0.0  # tension vertices carry nothing
    assert [b[3] for b in st.bars] == pytest.approx([steel] * 3, rel=1e-7)
    assert [b[2] for b in st.bars] == pytest.approx([steel / E_S] * 3, rel=1e-7)


@pytest.mark.parametrize("x0, y0", [(3e5, 3e5), (0.0, -1e6), (1e6, 1e6)])
def test_a_beam_drawn_far_from_the_origin_keeps_its_stresses(x0, y0):
    # About the origin the tangent's curvature terms dwarf the axial one by (x0 / H)^2:
    # the Newton step must not take it for singular there.
    far = beam(x0, y0)
    top, bottom, steel = uncracked_hand(M)
    st = far.elastic_uncracked_stress(0.0, M, 0.0)
    assert (st.concrete_stress_min, st.concrete_stress_max) == pytest.approx((top, bottom), rel=1e-6)
    assert [b[3] for b in st.bars] == pytest.approx([steel] * 3, rel=1e-6)
    x, top, steel = cracked_hand(M)
    st = far.elastic_cracked_stress(0.0, M, 0.0)
    assert st.concrete_stress_min == pytest.approx(top, rel=1e-6)
    assert [b[3] for b in st.bars] == pytest.approx([steel] * 3, rel=1e-6)
    near = beam().nonlinear_stress(-500e3, -225e6, -55e6)
    st = far.nonlinear_stress(-500e3, -225e6 - 500e3 * y0, -55e6 - 500e3 * x0)
    assert st.concrete_stress_min == pytest.approx(near.concrete_stress_min, rel=1e-6)
    assert [b[3] for b in st.bars] == pytest.approx([b[3] for b in near.bars], rel=1e-6)


def test_plain_section_has_no_cracked_solution():
    # Concrete without tension and no steel cannot carry a bending moment at N = 0.
    with pytest.raises(VarnokError, match=BEYOND):
        beam(bars=False).elastic_cracked_stress(0.0, M, 0.0)


def test_elastic_results_ignore_reconciliation_and_phi_without_prestress():
    s = beam()
    base = s.elastic_cracked_stress(0.0, M, 0.0)
    for kwargs in [dict(phi=2.0), dict(reconciliation=Reconciliation.weighted_law(0.5), phi=1.5)]:
        other = s.elastic_cracked_stress(0.0, M, 0.0, **kwargs)
        assert other.plane == base.plane
        assert other.bars == base.bars


@pytest.mark.parametrize("method", ["elastic_cracked_stress", "elastic_uncracked_stress",
                                    "nonlinear_stress"])
@pytest.mark.parametrize("kwargs", [dict(reconciliation=1.0), dict(prestress="p")])
def test_prestress_and_reconciliation_are_type_checked(method, kwargs):
    with pytest.raises(TypeError):
        getattr(beam(), method)(0.0, M, 0.0, **kwargs)


def test_region_vertices_are_read_with_the_region_card():
    # A C50/60 slab over the top 100 mm: at the top fibre the stiffer card gives the
    # most compressive vertex stress, E_cm(C50) times the strain there.
    s = beam()
    c50 = ConcreteMaterial.eurocode(50.0)
    s.add_region(rect(0.0, H - 100.0, B, 100.0), c50)
    st = s.elastic_uncracked_stress(0.0, M, 0.0)
    eps0, chi_x, chi_y = st.plane
    assert st.concrete_stress_min == pytest.approx(c50.e_cm * (eps0 + chi_y * H), rel=1e-12)
    assert st.concrete_stress_max == pytest.approx(E_CM * eps0, rel=1e-12)


# ---- nonlinear stresses and the round trip through section_forces ----

@pytest.mark.parametrize("n, m_x, m_y", [(0.0, -100e6, 0.0), (-500e3, -120e6, 20e6),
                                         (1000.0, 2e6, 0.0), (-1.2e6, 0.0, 0.0)])
def test_nonlinear_stress_round_trips_through_section_forces(n, m_x, m_y):
    s = beam(-150.0, -250.0)
    st = s.nonlinear_stress(n, m_x, m_y)
    f = 20.0 * B * H
    got = s.section_forces(*st.plane)
    assert got == pytest.approx((n, m_x, m_y), abs=2e-9 * f * H)
    # actions are in the engine order (N, Sx, Sy) = (n, m_y, m_x)
    assert st.actions == pytest.approx((n, m_y, m_x), abs=2e-9 * f * H)


def test_nonlinear_stress_with_unconfined_bars_in_compression():
    # Uniform shortening: unconfined bars report their strain and no stress, the
    # concrete alone carries N = -f_cd (1 - (1 + eps/eps_c2)^2) A (parabola, n = 2):
    # for N = -0.8 f_cd A, eps = -eps_c2 (1 - sqrt(0.2)).
    n = -0.8 * 20.0 * B * H
    st = beam().nonlinear_stress(n, 250.0 * n, 150.0 * n)  # resultant at the centroid
    eps0, chi_x, chi_y = st.plane
    eps = -0.002 * (1 - math.sqrt(0.2))
    # the centroid (150, 250) is where the uniform strain is read
    assert eps0 + chi_x * 150 + chi_y * 250 == pytest.approx(eps, rel=1e-7)
    assert chi_y * H == pytest.approx(0.0, abs=1e-9)
    assert all(b[2] < 0 and b[3] == 0.0 for b in st.bars)
    assert st.concrete_stress_min == pytest.approx(-16.0, rel=1e-6)


def m_rd_at_1500_kn():
    """The soffit beam's sagging M_Rd at N = -1500 kN about the centroid (EC2 stress
    block, alpha = 17/21, beta = 99/238): the bars stay elastic, so
    alpha f_cd b x - A_s E_s eps_cu2 (d - x) / x = 1500 kN, a quadratic in x."""
    alpha, beta, n = 17.0 / 21.0, 99.0 / 238.0, 1500e3
    k = AS * E_S * 0.0035
    qa, qb, qc = alpha * 20.0 * B, k - n, -k * D
    x = (-qb + math.sqrt(qb * qb - 4.0 * qa * qc)) / (2.0 * qa)  # 348.4 mm
    t = k * (D - x) / x  # 192 kN, eps_s 1.02 per mille
    return -(alpha * 20.0 * B * x * (H / 2 - beta * x) + t * (D - H / 2))  # -216.28 kNm


@pytest.mark.parametrize("steel, n, factor, exceeded", [
    (None, -1500e3, 0.95, []),
    (None, -1500e3, 1.05, ["concrete (eps_cu2)"]),
    # Near the squash load the plane turns about -eps_c2 held 3/7 h below the top.
    (None, -2.8e6, 1.05, ["pivot C (eps_c2 at 0.429 h)"]),
    # Hardening bars hold their ultimate strain eps_ud = 4.5 %.
    ("hardening", 0.0, 1.05, ["concrete (eps_cu2)", "bar 0 (eps_ud)", "bar 1 (eps_ud)", "bar 2 (eps_ud)"]),
], ids=["within", "concrete", "pivot_c", "bar"])
def test_nonlinear_stress_names_the_ultimate_limits_its_plane_passes(steel, n, factor, exceeded):
    # Past M_Rd a plane may still carry the action (the laws keep their stress past the
    # ultimate strains): the state comes back with the limits it passes.
    s = ConcreteSection(rect(0.0, 0.0, B, H), ConcreteMaterial.eurocode(30.0))
    card = SteelMaterial.eurocode(500.0, hardening=steel == "hardening")
    for x in (50.0, 150.0, 250.0):
        s.add_bar_dia(x, H - D, BAR_DIA, card)
    m_rd = s.ultimate_bending(0.0, n).m_x - 250.0 * n  # about the centroid
    if n == -1500e3:
        assert m_rd == pytest.approx(m_rd_at_1500_kn(), rel=1e-6)
    target = (n, 250.0 * n + factor * m_rd, 150.0 * n)
    st = s.nonlinear_stress(*target)
    assert st.exceeded == exceeded
    # An equilibrium state all the same, its strains read off the plane.
    assert s.section_forces(*st.plane) == pytest.approx(target, abs=1e-6 * 20.0 * B * H * H)
    eps0, chi_x, chi_y = st.plane
    top = eps0 + chi_x * 150.0 + chi_y * H
    bottom = eps0 + chi_x * 150.0
    assert (top < -0.0035) == ("concrete (eps_cu2)" in exceeded)
    assert (top + 3.0 / 7.0 * (bottom - top) < -0.002) == ("pivot C (eps_c2 at 0.429 h)" in exceeded)
    if n == -1500e3 and factor > 1:
        assert top == pytest.approx(-4.26e-3, abs=5e-6)
    # The elastic stresses name nothing.
    assert s.elastic_cracked_stress(*target).exceeded == []


# A card that stays elastic (f_yd = 500 GPa) with eps_ud = 4.5 % named on it: the
# sizing then starts from areas (a_0 ~ 1 / f_yd) below the ones asked for below.
ELASTIC = SteelMaterial.eurocode(500.0, gamma_s=1e-3).with_eps_ud(0.045)


def edge_plane(limit, past):
    """(eps0, chi_x, chi_y) with the top at -eps_cu2 (1 + past) and the neutral axis at
    y = 300, or the soffit bars at eps_ud (1 + past) and the top at -2 per mille."""
    if limit == "concrete":
        top = -0.0035 * (1.0 + past)
        chi = top / (H - 300.0)
        return (-chi * 300.0, 0.0, chi)
    bars = 0.045 * (1.0 + past)
    chi = (-0.002 - bars) / (H - 50.0)
    return (bars - chi * 50.0, 0.0, chi)


@pytest.mark.parametrize("limit, past, exceeded", [
    ("concrete", 0.5e-7, []),
    ("concrete", 2e-7, ["concrete (eps_cu2)"]),
    ("bar", 0.5e-7, []),
    ("bar", 3e-7, ["bar 0 (eps_ud)", "bar 1 (eps_ud)", "bar 2 (eps_ud)"]),
])
def test_one_strain_limit_check_for_stresses_justification_and_sizing(limit, past, exceeded):
    # A plane past a limit by a fraction `past` of it: within 1e-7 of the limit it is on
    # it, beyond that past it, whichever call reads the plane. The justification and the
    # sizing hold the same band as the stresses, not 1e-9 whatever the limit (under which
    # the concrete 2e-7 past would pass them and the bars 0.5e-7 past fail).
    def build():
        s = ConcreteSection(rect(0.0, 0.0, B, H), ConcreteMaterial.eurocode(30.0))
        for x in (50.0, 150.0, 250.0):
            s.add_bar_dia(x, 50.0, BAR_DIA, ELASTIC)
        return s

    s = build()
    n, m_x, m_y = s.section_forces(*edge_plane(limit, past))
    assert s.nonlinear_stress(n, m_x, m_y).exceeded == exceeded
    deck = Sollicitation("deck", section="S", frame="section")
    deck.add_action("G", n=n, m_x=m_x, m_y=m_y, limit_state="elu", pre_weighted=True, label="g")
    (v,) = s.justify(deck).verdicts
    assert v.equilibrium and v.exceeded == exceeded
    if limit == "concrete":
        # The zone's area raised to the bars' own by crack_control_min_area and no programme
        # run: the sizing's check of the reported areas reads the same plane.
        z = build()
        z.add_zone("bottom", [0, 1, 2], True)
        options = SizingOptions(max_iter=0, crack_control_min_area=3 * math.pi * BAR_DIA**2 / 4)
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", RuntimeWarning)
            r = z.size_reinforcement_zones([SizingTarget("t", n=n, m_x=m_x, m_y=m_y)], options)
        # Areas that leave the plane past the limit grow until they hold it.
        ((_, area),) = r.per_zone
        own = 3 * math.pi * BAR_DIA**2 / 4
        assert r.residual == 0.0
        if exceeded:
            assert own < area <= own * (1.0 + 1e-3)
        else:
            assert area == pytest.approx(own, rel=1e-12)


@pytest.mark.parametrize("bad", [math.nan, math.inf, -math.inf])
def test_non_finite_arguments_are_rejected_before_any_iteration(bad):
    s = beam()
    with pytest.raises(VarnokError, match="^m_x must be finite, got"):
        s.nonlinear_stress(0.0, bad, 0.0)
    with pytest.raises(VarnokError, match="^n must be finite, got"):
        s.elastic_cracked_stress(bad, 0.0, 0.0)
    with pytest.raises(VarnokError, match="^phi must be finite, got"):
        s.elastic_uncracked_stress(0.0, M, 0.0, phi=bad)


@pytest.mark.parametrize("phi, shown", [(-1.0, "-1"), (-0.5, "-0.5")])
def test_negative_creep_coefficient_is_refused(phi, shown):
    with pytest.raises(VarnokError, match=f"^phi must be a non-negative creep coefficient, got {shown}$"):
        prestressed_beam().elastic_cracked_stress(0.0, M, 0.0, prestress=PrestressState.uniform(1, P0, 1.0),
                                                  phi=phi)


def test_every_action_a_plane_carries_is_solved_on_plateau_steel():
    # Random planes (compressed fibre down to eps_cu2, bars far into their plateau) give
    # actions inside the capacity; from the zero plane, the plain Newton iteration lost
    # 44 % of them on the zero tangent of yielded bars ("numerically singular").
    rnd = random.Random(7)
    s = beam()
    for x in (50.0, 250.0):
        s.add_bar_dia(x, H - 50.0, 12.0, SteelMaterial.eurocode(500.0), confined=True)
    corners = [(0.0, 0.0), (B, 0.0), (B, H), (0.0, H)]
    for _ in range(200):
        theta = rnd.uniform(-math.pi, math.pi)
        c, sn = math.cos(theta), math.sin(theta)
        ys = [y * c - x * sn for x, y in corners]
        e_top, e_bot = rnd.uniform(-0.0035, 0.01), rnd.uniform(-0.0035, 0.01)
        k = (e_bot - e_top) / (max(ys) - min(ys))
        n, m_x, m_y = s.section_forces(e_top + k * max(ys), k * sn, -k * c)
        st = s.nonlinear_stress(n, m_x, m_y)
        assert st.actions == pytest.approx((n, m_y, m_x), rel=1e-7, abs=1e-7 * 20.0 * B * H * H)


def test_a_tension_well_within_the_pull_of_unequal_corner_bars_is_solved():
    # A 567 x 300 column, unconfined corner bars of 429 mm² on the left and 109 mm² on the
    # right, 212.6 kN at the centroid: 45 % of the bars' pull 467.6 kN. From the zero plane
    # a full Newton step runs far past a kink where the left face starts to compress, and
    # taken whole it sends the iteration round the same few planes.
    s = ConcreteSection(rect(-283.5, -150.0, 567.0, 300.0), ConcreteMaterial.eurocode(30.0))
    steel = SteelMaterial.eurocode(500.0)
    for x, y, a in [(-233.5, -100.0, 428.5620229587067), (233.5, -100.0, 109.04097027152241),
                    (233.5, 100.0, 109.04097027151056), (-233.5, 100.0, 428.8971118333569)]:
        s.add_bar(x, y, a, steel)
    n = 0.0625 * 20.0 * 567.0 * 300.0
    st = s.nonlinear_stress(n, 0.0, 0.0)
    # The plane carries the target: its resultants, integrated afresh, within the solver's
    # tolerances (1e-9 of the box's squash load, and of it times the larger side).
    squash = 20.0 * 567.0 * 300.0
    assert s.section_forces(*st.plane) == pytest.approx((n, 0.0, 0.0), abs=1e-9 * squash * 567.0)
    assert s.section_forces(*st.plane)[0] == pytest.approx(n, abs=1e-9 * (squash + n))


def test_no_plane_carries_a_force_beyond_the_section():
    # Ten times the uniform-compression capacity at the centroid: the first Newton
    # step runs onto the parabola's plateau, whose tangent is zero.
    n = -10.0 * 20.0 * B * H
    with pytest.raises(VarnokError, match=BEYOND):
        beam(bars=False).nonlinear_stress(n, 250.0 * n, 150.0 * n)


# Four corner bars on their plateau, a tension at the centroid: the most the section
# carries is the bars' pull 4 A f_yd with the concrete cracked. A target past it by 0.9 of
# the solver's force tolerance (1e-9 of |N| plus the box's squash load) is carried at the
# pull, by 1.1 of it refused, wherever the column is drawn: held about the drawing origin,
# a force short by d would miss each moment by d times the offset.
@pytest.mark.parametrize("x0, y0", [(-150.0, -250.0), (0.0, 320.0), (-1e4, 2e4), (3e5, -3e5)])
@pytest.mark.parametrize("dia", [20.0, 0.02])
@pytest.mark.parametrize("past, carried", [(0.9, True), (1.1, False)])
def test_a_tension_within_the_force_tolerance_of_the_pull_is_carried_wherever_drawn(x0, y0, dia, past, carried):
    steel = SteelMaterial.eurocode(500.0)
    s = ConcreteSection(rect(x0, y0, B, H), ConcreteMaterial.eurocode(30.0))
    for x, y in [(50.0, 50.0), (B - 50.0, 50.0), (B - 50.0, H - 50.0), (50.0, H - 50.0)]:
        s.add_bar_dia(x0 + x, y0 + y, dia, steel)
    pull = math.pi * dia ** 2 * steel.f_yd
    tol = 1e-9 * (pull + 20.0 * B * H)
    n = pull + past * tol
    cx, cy = x0 + B / 2, y0 + H / 2
    if not carried:
        with pytest.raises(VarnokError, match=BEYOND):
            s.nonlinear_stress(n, cy * n, cx * n)
        return
    st = s.nonlinear_stress(n, cy * n, cx * n)
    assert st.actions[0] == pytest.approx(pull, abs=1e-3 * tol)
    assert min(e for _, _, e, _ in st.bars) >= steel.eps_yd * (1.0 - 1e-12)


# ---- prestressed sections ----

P0 = 1000.0  # MPa, within the elastic range of the strand
AP = 600.0
YP = 100.0


def prestressed_beam():
    s = beam()
    s.add_tendon(150.0, YP, AP, StrandMaterial.eurocode(1600.0, 1860.0))
    return s


def uncracked_prestressed_hand(n, m_x, e_c, bond=1.0):
    """Transformed section at the concrete modulus e_c: concrete, n_s As at the bars,
    n_p Ap at the tendon (its strain increment counted at the share `bond` = rho xi_1),
    loaded by the actions minus the tendon's pre-force P0 Ap at its level; returns
    (eps0, chi_y) of the plane (moments about the origin)."""
    n_s, n_p = E_S / e_c, bond * 195000.0 / e_c
    a = B * H + n_s * AS + n_p * AP
    s = B * H * H / 2 + n_s * AS * (H - D) + n_p * AP * YP
    i = B * H ** 3 / 3 + n_s * AS * (H - D) ** 2 + n_p * AP * YP ** 2
    rhs_n, rhs_m = (n - P0 * AP) / e_c, (m_x - P0 * AP * YP) / e_c
    det = a * i - s * s
    return (rhs_n * i - rhs_m * s) / det, (a * rhs_m - s * rhs_n) / det


@pytest.mark.parametrize("reconciliation, phi, e_c", [
    (None, 2.0, E_CM / 3.0),                                   # return to zero, identique
    (Reconciliation.return_to_zero("identique"), 2.0, E_CM / 3.0),
    (Reconciliation.return_to_zero("instantane"), 2.0, E_CM),
    (Reconciliation.weighted_law(0.25), 2.0, 0.75 * E_CM / 3.0 + 0.25 * E_CM),
    (Reconciliation.weighted_law(1.0), 5.0, E_CM),
])
def test_uncracked_prestressed_stresses_at_the_service_modulus(reconciliation, phi, e_c):
    s = prestressed_beam()
    state = PrestressState.uniform(1, P0, 1.0)
    # m_y = 150 n puts the axial force on the axis of symmetry x = 150: no chi_x
    n, m_x, m_y = -200e3, -250e6, 150.0 * -200e3
    st = s.elastic_uncracked_stress(n, m_x, m_y, prestress=state, reconciliation=reconciliation,
                                    phi=phi)
    eps0, chi_y = uncracked_prestressed_hand(n, m_x, e_c)
    assert st.plane[0] == pytest.approx(eps0, rel=1e-7)
    assert st.plane[2] == pytest.approx(chi_y, rel=1e-7)
    assert st.concrete_stress_min == pytest.approx(e_c * (eps0 + chi_y * H), rel=1e-7)
    assert st.concrete_stress_max == pytest.approx(e_c * eps0, rel=1e-7)
    assert all(b[2] > 0 for b in st.bars)  # the bars are in tension, so they take part
    (x, y, strain, stress, force, over), = st.tendons
    e_p = eps0 + chi_y * YP
    assert (x, y) == (150.0, YP)
    assert strain == pytest.approx(P0 / 195000.0 + e_p, rel=1e-9)
    assert over == pytest.approx(195000.0 * e_p, rel=1e-7)
    assert stress == pytest.approx(P0 + 195000.0 * e_p, rel=1e-9)
    assert force == pytest.approx(AP * stress, rel=1e-12)
    # the resultants include the tendon: they are the actions asked for
    assert st.plane[1] == pytest.approx(0.0, abs=1e-15)
    assert st.actions == pytest.approx((n, m_y, m_x), abs=1e-9 * 20 * B * H * H)


def test_a_jacking_tension_above_f_pd_acts_in_full():
    # 1440 MPa = 0.77 f_pk on a strand with f_pd = 1600 / 1.15 = 1391.3 MPa: the state is
    # on the elastic branch of the characteristic law, so P = sigma A_p at zero strain.
    s, p0 = prestressed_beam(), 1440.0
    state = PrestressState.uniform(1, p0, 1.0)
    assert s.prestress_isostatic_action(state) == pytest.approx((p0 * AP, p0 * AP * YP, p0 * AP * 150.0),
                                                                rel=1e-12)
    n, m_x = 0.0, -250e6
    st = s.elastic_uncracked_stress(n, m_x, 150.0 * n, prestress=state, phi=0.0)
    extra = (p0 - P0) * AP  # the hand solution takes P0 Ap off the actions
    eps0, chi_y = uncracked_prestressed_hand(n - extra, m_x - extra * YP, E_CM)
    assert st.plane[0] == pytest.approx(eps0, rel=1e-7)
    assert st.plane[2] == pytest.approx(chi_y, rel=1e-7)
    (_, _, strain, stress, _, _), = st.tendons
    assert strain == pytest.approx(p0 / 195000.0 + eps0 + chi_y * YP, rel=1e-9)
    assert stress == pytest.approx(p0 + 195000.0 * (eps0 + chi_y * YP), rel=1e-9)


# 1500 MPa lies above f_pd = 1391.3 and, on the nonlinear law, above its elastic
# branch (0.9 f_p0.1k = 1440): an unbonded tendon still holds the state's tension.
@pytest.mark.parametrize("law", ["bilinear", "inclined", "nonlinear"])
def test_a_tension_past_the_elastic_branch_is_held_by_an_unbonded_tendon(law):
    s = beam()
    s.add_tendon(150.0, YP, AP, StrandMaterial.eurocode(1600.0, 1860.0, law=law))
    st = s.elastic_uncracked_stress(0.0, -60e6, 0.0, prestress=PrestressState.uniform(1, 1500.0, 0.0))
    (_, _, _, stress, force, over), = st.tendons
    assert (over, stress, force) == (0.0, pytest.approx(1500.0, rel=1e-9), pytest.approx(1500.0 * AP, rel=1e-9))


def test_an_inclined_tendon_acts_with_its_direction_cosine():
    # 1000 mm^2 at 1000 MPa, alpha_z = 0.6: the normal force is 1 MN x sqrt(1 - 0.6^2) = 0.8 MN
    s = ConcreteSection(rect(-150.0, -250.0, B, H), ConcreteMaterial.eurocode(30.0))
    s.add_tendon(0.0, -200.0, 1000.0, StrandMaterial.eurocode(1640.0, 1860.0), alpha_z=0.6)
    n, m_x, m_y = s.prestress_isostatic_action(PrestressState.uniform(1, 1000.0, 1.0))
    assert (n, m_x, m_y) == pytest.approx((8.0e5, -200.0 * 8.0e5, 0.0), rel=1e-12)


def test_nonlinear_prestressed_stress_ignores_reconciliation():
    s = prestressed_beam()
    state = PrestressState.uniform(1, P0, 1.0)
    a = s.nonlinear_stress(0.0, -80e6, 0.0, prestress=state)
    b = s.nonlinear_stress(0.0, -80e6, 0.0, prestress=state,
                           reconciliation=Reconciliation.weighted_law(0.1))
    assert a.plane == b.plane and a.tendons == b.tendons
    assert len(a.tendons) == 1
    # without a prestress the tendon takes no part at all
    assert s.nonlinear_stress(0.0, -80e6, 0.0).tendons == []


@pytest.mark.parametrize("rho, xi_1", [(0.0, 1.0), (1.0, 0.5), (0.5, 0.5)])
def test_tendon_overstress_is_shared_by_rho_and_xi_1(rho, xi_1):
    # The tendon's stress grows by rho xi_1 E_p times the section strain at its level:
    # an unbonded tendon (rho = 0) keeps P0 Ap whatever the strain.
    s = prestressed_beam()
    state = PrestressState.uniform(1, P0, rho)
    state.set_xi_1(xi_1)
    n, m_x = -200e3, -250e6  # the bars in tension, so they take part
    st = s.elastic_uncracked_stress(n, m_x, 150.0 * n, prestress=state, phi=0.0)
    eps0, chi_y = uncracked_prestressed_hand(n, m_x, E_CM, bond=rho * xi_1)
    assert st.plane[0] == pytest.approx(eps0, rel=1e-9)
    assert st.plane[2] == pytest.approx(chi_y, rel=1e-9)
    (_, _, strain, stress, force, over), = st.tendons
    assert strain == pytest.approx(P0 / 195000.0 + eps0 + chi_y * YP, rel=1e-12)
    assert over == pytest.approx(rho * xi_1 * 195000.0 * (eps0 + chi_y * YP), rel=1e-9, abs=1e-12)
    assert stress == pytest.approx(P0 + over, rel=1e-12)
    assert force == pytest.approx(stress * AP, rel=1e-12)


def test_stress_state_cannot_be_built_from_python():
    with pytest.raises(TypeError):
        StressState()
