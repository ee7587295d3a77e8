"""Finite-element warping analysis: closed forms, invariances, drivers and the
Python classes Section (analysis methods), SolvedSection and WarpingResults."""
import math
import shutil
import subprocess
import sys
import threading
import time

import numpy as np
import pytest

from varnok import Geometry, Material, Section, SolvedSection, VarnokError, WarpingResults

WARPING_NAMES = [
    "j", "cw", "x_se", "y_se", "x_st", "y_st", "a_sx", "a_sy", "a_sxy",
    "beta_x_plus", "beta_x_minus", "beta_y_plus", "beta_y_minus",
    "x11_se", "y22_se", "x11_st", "y22_st", "a_s11", "a_s22",
    "beta_11_plus", "beta_11_minus", "beta_22_plus", "beta_22_minus",
]


def polygon(points, holes=()):
    return Geometry([list(points)], [list(h) for h in holes])


def rect(b, h, x0=0.0, y0=0.0):
    return polygon([(x0, y0), (x0 + b, y0), (x0 + b, y0 + h), (x0, y0 + h)])


def channel(d=200.0, b=80.0, tf=10.0, tw=6.0):
    # Web on the left (x in [0, tw]), flanges reaching to x = b.
    return polygon([(0, 0), (b, 0), (b, tf), (tw, tf), (tw, d - tf), (b, d - tf), (b, d), (0, d)])


def i_outline(d=300.0, b=150.0, tf=10.7, tw=7.1):
    return [(-b / 2, 0), (b / 2, 0), (b / 2, tf), (tw / 2, tf), (tw / 2, d - tf), (b / 2, d - tf),
            (b / 2, d), (-b / 2, d), (-b / 2, d - tf), (-tw / 2, d - tf), (-tw / 2, tf), (-b / 2, tf)]


def warping(geometry, mesh_size, nu=None):
    material = None if nu is None else Material("m", 200000.0, nu, 355.0, 0.0)
    return Section(geometry, material).analyze(mesh_size).warping()


# ---- closed forms

SQRT3 = math.sqrt(3.0)


def saint_venant(a, b):
    """Torsion constant of an a x b rectangle (a >= b), Timoshenko and Goodier's series."""
    r = a / b
    series = sum(math.tanh((2 * n + 1) * math.pi * r / 2) / (2 * n + 1)**5 for n in range(100))
    return a * b**3 / 3 * (1 - 192 / (math.pi**5 * r) * series)


@pytest.mark.parametrize("name, geometry, mesh_size, j_exact, rel", [
    # Saint-Venant series for rectangles: 0.140577 a^4 (1:1), 0.457363 b^4 (2:1).
    ("square side 1", rect(1, 1), 1e-3, saint_venant(1, 1), 1e-5),
    ("2:1 rectangle", rect(2, 1, 5, -3), 2e-3, saint_venant(2, 1), 1e-5),
    # Equilateral triangle of side a: sqrt(3) a^4 / 80.
    ("equilateral triangle", polygon([(0, 0), (10, 0), (5, 5 * SQRT3)]), 0.02, SQRT3 * 1e4 / 80, 1e-6),
    # Circle of diameter d: pi d^4 / 32 (a 256-gon falls short by about 2e-4).
    ("circle", polygon([(50 * math.cos(2 * math.pi * i / 256), 50 * math.sin(2 * math.pi * i / 256))
                        for i in range(256)]), 5.0, math.pi * 100**4 / 32, 5e-4),
])
def test_torsion_constant_closed_forms(name, geometry, mesh_size, j_exact, rel):
    assert warping(geometry, mesh_size).j == pytest.approx(j_exact, rel=rel)


def test_equilateral_triangle_warping_constant():
    # sqrt(3) a^6 / 40320 for side a.
    w = warping(polygon([(0, 0), (10, 0), (5, 5 * SQRT3)]), 0.02)
    assert w.cw == pytest.approx(SQRT3 * 1e6 / 40320, rel=2e-6)


def test_circle_has_no_warping():
    circle = polygon([(50 * math.cos(2 * math.pi * i / 128), 50 * math.sin(2 * math.pi * i / 128))
                      for i in range(128)])
    solved = Section(circle).analyze(10.0)
    w, g = solved.warping(), solved.geometric()
    assert w.j == pytest.approx(g.ixx_c + g.iyy_c, rel=1e-6)
    assert abs(w.cw) < 1e-9 * w.j * 100**2
    for v in (w.x_se, w.y_se, w.x_st, w.y_st):
        assert abs(v) < 1e-9


def test_rectangle_shear_areas_five_sixths():
    # Timoshenko's 5A/6 for a rectangle with nu = 0; the shear centre at the centroid.
    w = warping(rect(3, 2), 5e-3)
    assert w.a_sx == pytest.approx(5.0, rel=1e-6)
    assert w.a_sy == pytest.approx(5.0, rel=1e-6)
    assert abs(w.a_sxy) > 1e6 * w.a_sx  # no coupling
    for name in ["x_se", "y_se", "x_st", "y_st", "beta_x_minus", "beta_y_minus"]:
        assert abs(getattr(w, name)) < 1e-7


def test_channel_shear_centre():
    w = warping(channel(), 2.0)
    solved = Section(channel()).analyze(2.0)
    cx = solved.geometric().cx
    # Elastic and Trefftz centres agree at nu = 0, on the far side of the web from the flanges.
    assert w.x_se == pytest.approx(w.x_st, rel=1e-4)
    assert w.y_se == pytest.approx(0.0, abs=1e-3)
    assert cx + w.x_se < 0.0
    # Thin-walled estimate e = 3 b'^2 tf / (6 b' tf + h' tw) from the web mid-line.
    bp, hp = 80 - 3, 200 - 10
    e = 3 * bp**2 * 10 / (6 * bp * 10 + hp * 6)
    assert -(cx + w.x_se) + 3 == pytest.approx(e, rel=0.05)
    # Monosymmetric about x: the beta values about x vanish, those about y do not.
    assert abs(w.beta_x_minus) < 1e-6 * abs(w.beta_y_minus)


def test_thin_channel_warping_constant_is_the_thin_walled_value():
    # Thin-walled channel, walls t, mid-line flange b' and web h' (Trahair):
    # Cw = t b'^3 h'^2 / 12 (3 b' + 2 h') / (6 b' + h'); the FE value lies within the
    # wall-thickness effect of it (a sign slip in the shear-centre terms gives six times it).
    d, b, t = 200.0, 80.0, 2.0
    bp, hp = b - t / 2, d - t
    cw = t * bp**3 * hp**2 / 12 * (3 * bp + 2 * hp) / (6 * bp + hp)
    assert warping(channel(d, b, t, t), 1.0).cw == pytest.approx(cw, rel=2e-3)


@pytest.mark.parametrize("angle", [90, -90])
def test_turned_channel_trefftz_centre_is_the_elastic_one(angle):
    # At nu = 0 both centres coincide; turned by a right angle, the offset is along y,
    # where Ixx and Iyy differ, and matches the unturned channel's x offset.
    upright = warping(channel(), 4.0)
    w = warping(channel().rotate(angle), 4.0)
    assert abs(w.y_st) > 50.0
    assert w.y_st == pytest.approx(w.y_se, rel=1e-9)
    assert w.y_st == pytest.approx(math.copysign(1, angle) * upright.x_st, rel=1e-4)  # other mesh


def test_plus_values_are_negated_minus_values():
    w = warping(channel(), 4.0, nu=0.3)
    for axis in ["x", "y", "11", "22"]:
        plus, minus = getattr(w, f"beta_{axis}_plus"), getattr(w, f"beta_{axis}_minus")
        assert math.copysign(1, plus) == -math.copysign(1, minus) and abs(plus) == abs(minus)


# ---- invariance under rigid motions

def transformed(points, angle_deg=0.0, shift=(0.0, 0.0), mirror=False):
    c, s = math.cos(math.radians(angle_deg)), math.sin(math.radians(angle_deg))
    out = []
    for x, y in points:
        if mirror:
            x = -x
        out.append((c * x - s * y + shift[0], s * x + c * y + shift[1]))
    return out[::-1] if mirror else out


ANGLE = [(0, 0), (60, 0), (60, 8), (8, 8), (8, 100), (0, 100)]  # unequal-leg angle


@pytest.fixture(scope="module")
def angle_reference():
    return warping(polygon(ANGLE), 4.0, nu=0.3)


@pytest.mark.parametrize("angle_deg, shift, mirror", [
    (0, (1000.0, -2500.0), False),
    (37, (0.0, 0.0), False),
    (90, (10.0, 20.0), False),
    (0, (0.0, 0.0), True),
])
def test_constants_invariant_under_rigid_motion(angle_reference, angle_deg, shift, mirror):
    ref = angle_reference
    w = warping(polygon(transformed(ANGLE, angle_deg, shift, mirror)), 4.0, nu=0.3)
    rel = 2e-3  # the meshes differ
    assert w.j == pytest.approx(ref.j, rel=rel)
    assert w.cw == pytest.approx(ref.cw, rel=rel)
    assert w.a_s11 == pytest.approx(ref.a_s11, rel=rel)
    assert w.a_s22 == pytest.approx(ref.a_s22, rel=rel)
    # The shear centre moves with the section (offset from the centroid rotates).
    c, s = math.cos(math.radians(angle_deg)), math.sin(math.radians(angle_deg))
    x, y = (-ref.x_se, ref.y_se) if mirror else (ref.x_se, ref.y_se)
    size = math.hypot(ref.x_se, ref.y_se)
    assert w.x_se == pytest.approx(c * x - s * y, abs=rel * size)
    assert w.y_se == pytest.approx(s * x + c * y, abs=rel * size)
    if angle_deg == 90:  # shear areas swap
        assert w.a_sx == pytest.approx(ref.a_sy, rel=rel)
        assert w.a_sy == pytest.approx(ref.a_sx, rel=rel)
    if angle_deg == 0:
        assert w.a_sx == pytest.approx(ref.a_sx, rel=rel)


# ---- principal axes: well defined for doubly symmetric sections

@pytest.mark.parametrize("outline", [
    [(0, 0), (40, 0), (40, 100), (0, 100)],  # tall rectangle: axis 1 is x
    i_outline(),
], ids=["tall rectangle", "I-section"])
@pytest.mark.parametrize("offset", [(0.0, 0.0), (0.1, 0.7), (-1234.5, 987.25), (1e5 / 3, -2e5 / 7),
                                    (-7.3, 1e4 / 9), (0.3, -0.1),
                                    (3.3e4, 3.3e4)])
def test_doubly_symmetric_principal_values_equal_centroidal(outline, offset):
    # Ixy is zero up to rounding here: the principal axes must still be x and y,
    # not turned by a noise-driven angle.
    solved = Section(polygon([(x + offset[0], y + offset[1]) for x, y in outline])).analyze(20.0)
    w, g = solved.warping(), solved.geometric()
    assert g.ixx_c > g.iyy_c
    assert w.a_s11 == pytest.approx(w.a_sx, rel=1e-9)
    assert w.a_s22 == pytest.approx(w.a_sy, rel=1e-9)
    scale = 1e-9 * math.sqrt(g.area)
    for principal, centroidal in [("x11_se", "x_se"), ("y22_se", "y_se"), ("x11_st", "x_st"),
                                  ("y22_st", "y_st"), ("beta_11_minus", "beta_x_minus"),
                                  ("beta_22_minus", "beta_y_minus")]:
        assert getattr(w, principal) == pytest.approx(getattr(w, centroidal), abs=scale), principal


@pytest.mark.parametrize("angle", [90, -90, 270, 450])
@pytest.mark.parametrize("offset", [(0.0, 0.0), (1234.5, -987.25), (-0.3, 77.7)])
def test_turned_channel_keeps_its_principal_direction(angle, offset):
    # A channel turned by a right angle (Ixx < Iyy) has Ixy of rounding size only,
    # of either sign: axis 1 must still be one fixed direction (x' = -y, y' = x).
    g = channel().shift(*offset).rotate(angle)
    solved = Section(g).analyze(20.0)
    w = solved.warping()
    assert solved.geometric().phi_deg == -90.0
    assert abs(w.y_se) > 10.0
    assert w.x11_se == pytest.approx(-w.y_se, rel=1e-9)
    assert w.y22_se == pytest.approx(w.x_se, abs=1e-9 * abs(w.y_se))
    assert w.a_s11 == pytest.approx(w.a_sy, rel=1e-9)
    assert w.beta_11_minus == pytest.approx(w.beta_y_minus, rel=1e-9)


def test_principal_values_follow_phi_deg():
    # The same principal direction as GeometricResults.phi_deg, for either sign of Ixy.
    for outline in (ANGLE, transformed(ANGLE, mirror=True)):
        solved = Section(polygon(outline)).analyze(8.0)
        w, g = solved.warping(), solved.geometric()
        phi = math.radians(g.phi_deg)
        c, s = math.cos(phi), math.sin(phi)
        assert w.x11_se == pytest.approx(c * w.x_se + s * w.y_se, rel=1e-12)
        assert w.y22_se == pytest.approx(c * w.y_se - s * w.x_se, rel=1e-12)
        assert g.i11 == pytest.approx(c * c * g.ixx_c - 2 * c * s * g.ixy_c + s * s * g.iyy_c, rel=1e-12)


# ---- drivers

def two_squares():
    return Geometry([[(0, 0), (10, 0), (10, 10), (0, 10)], [(20, 0), (30, 0), (30, 10), (20, 10)]], [])


def test_disjoint_section():
    section = Section(two_squares())
    with pytest.raises(VarnokError) as err:
        section.analyze(1.0)
    assert err.value.args == (
        "singular warping system: disjoint multi-region section: warping torsion is coupled across "
        "components; solve each connected region separately",)
    regions = section.warping_regions(1.0)
    assert len(regions) == 2 and all(isinstance(r, WarpingResults) for r in regions)
    square = 0.140577 * 10**4
    assert [r.j for r in regions] == pytest.approx([square, square], rel=1e-4)
    assert section.torsion_constant(1.0) == regions[0].j + regions[1].j


@pytest.mark.parametrize("b, h, mesh_size, per_region_size", [
    (20, 10, 0.5, 0.5),  # area / 200 = 1 is not below the mesh size
    (50, 20, 2.0, 2.0),
    (50, 20, 10.0, 5.0),  # area / 200 = 5 is: each region is meshed finer
])
def test_warping_regions_of_a_connected_section_match_analyze(b, h, mesh_size, per_region_size):
    section = Section(rect(b, h))
    regions = section.warping_regions(mesh_size)
    assert len(regions) == 1
    j = section.analyze(per_region_size).warping().j
    assert regions[0].j == j
    assert section.torsion_constant(mesh_size) == j


def test_poissons_ratio_enters_shear_only():
    plain = warping(channel(), 4.0)
    with_nu = warping(channel(), 4.0, nu=0.3)
    assert with_nu.j == plain.j
    assert with_nu.x_st == plain.x_st
    assert with_nu.a_sy != pytest.approx(plain.a_sy, rel=1e-6)


# A degree-4 rule on the triangle (area coordinates, weights summing to 1): exact for
# the square of a quadratic on a straight-sided element.
DEGREE_4 = [(0.445948490915965, 0.445948490915965, 0.223381589678011),
            (0.445948490915965, 0.108103018168070, 0.223381589678011),
            (0.108103018168070, 0.445948490915965, 0.223381589678011),
            (0.091576213509771, 0.091576213509771, 0.109951743655322),
            (0.091576213509771, 0.816847572980459, 0.109951743655322),
            (0.816847572980459, 0.091576213509771, 0.109951743655322)]


@pytest.mark.parametrize("geometry", [
    channel(),
    polygon([(-4, 0), (4, 0), (4, 110), (50, 110), (50, 120), (-50, 120), (-50, 110), (-4, 110)]),
    polygon([(0, 0), (70, 0), (70, 3), (3, 3), (3, 200), (-60, 200), (-60, 197), (0, 197)]).rotate(25),
], ids=["channel", "tee", "zed"])
def test_warping_constant_is_that_of_the_warping_about_the_shear_centre(geometry):
    # cw = integral of (w_S - mean)^2, w_S = w - y_S x + x_S y the nodal warping referred
    # to the elastic shear centre S, here integrated over the mesh from the definition.
    # With nu > 0, S lies off the Trefftz centre (by 0.05 mm in the tee): taking the
    # shear-centre terms once, linearly, gave 2e-4 (channel) and 4 % (tee) less or more.
    solved = Section(geometry, Material("m", 200000.0, 0.3, 355.0, 0.0)).analyze(4.0)
    g, w = solved.geometric(), solved.warping()
    p = (solved.mesh_nodes() - (g.cx, g.cy))[solved.mesh_elements()]
    nodal = solved.warping_field()[solved.mesh_elements()]
    det = (p[:, 0, 0] - p[:, 2, 0]) * (p[:, 1, 1] - p[:, 2, 1]) - (p[:, 1, 0] - p[:, 2, 0]) * (p[:, 0, 1] - p[:, 2, 1])
    area = first = second = 0.0
    for l1, l2, weight in DEGREE_4:
        l3 = 1 - l1 - l2
        n = np.array([l1 * (2 * l1 - 1), l2 * (2 * l2 - 1), l3 * (2 * l3 - 1), 4 * l1 * l2, 4 * l2 * l3, 4 * l3 * l1])
        w_s = nodal @ n - w.y_se * (p[:, :, 0] @ n) + w.x_se * (p[:, :, 1] @ n)
        da = weight * det / 2
        area, first, second = area + da.sum(), first + (da * w_s).sum(), second + (da * w_s * w_s).sum()
    # The recovery's 4-point rule is exact to degree 3 only: 3e-6 of the tee's constant.
    assert w.cw == pytest.approx(second - first**2 / area, rel=2e-5)


def test_negative_nu_of_minus_one_is_degenerate():
    # G = E / (2 (1 + nu)) is infinite: the card itself is refused.
    with pytest.raises(VarnokError, match="^poissons_ratio must be a finite value above -1, got -1$"):
        warping(rect(1, 1), 0.1, nu=-1.0)


def test_adaptive_refinement():
    section = Section(channel())
    coarse = section.analyze(50.0)
    adaptive = section.analyze_adaptive(50.0, 1e-4, 8)
    fine = section.analyze(0.5).warping().j
    assert adaptive.n_elements > coarse.n_elements
    assert abs(adaptive.warping().j - fine) < abs(coarse.warping().j - fine)
    one_pass = section.analyze_adaptive(50.0, max_iters=0)
    assert one_pass.warping().j == coarse.warping().j
    assert section.analyze_adaptive(50.0, 5e-4, 1).n_elements == coarse.n_elements


def test_adaptive_stopping_rule():
    section = Section(channel())
    passes = [section.analyze_adaptive(50.0, -1.0, k).n_elements for k in (1, 2, 3)]
    # A negative target never stops early: every pass refines further.
    assert passes[0] < passes[1] < passes[2]
    # A target that any J meets stops at the second pass (the first has nothing to
    # compare with) and returns that pass's section, not the first.
    assert section.analyze_adaptive(50.0, 1e9, 5).n_elements == passes[1]


@pytest.mark.parametrize("call, argname, exc", [
    (lambda s: s.analyze("1"), "mesh_size", TypeError),
    (lambda s: s.analyze_adaptive(None), "initial_mesh_size", TypeError),
    (lambda s: s.analyze_adaptive(1.0, "x"), "target_rel", TypeError),
    (lambda s: s.analyze_adaptive(1.0, 1e-3, -1), "max_iters", OverflowError),
    (lambda s: s.analyze_adaptive(1.0, 1e-3, 2.0), "max_iters", TypeError),
    (lambda s: s.warping_regions([]), "mesh_size", TypeError),
    (lambda s: s.torsion_constant(None), "mesh_size", TypeError),
])
def test_argument_errors(call, argname, exc):
    with pytest.raises(exc) as err:
        call(Section(rect(1, 1)))
    assert err.value.__notes__ == [f"while processing '{argname}'"]


# ---- SolvedSection and WarpingResults

@pytest.fixture(scope="module")
def solved():
    return Section(channel(), Material("s", 210000.0, 0.3, 355.0, 0.0)).analyze(20.0)


def test_solved_section_arrays(solved):
    nodes, elements, omega = solved.mesh_nodes(), solved.mesh_elements(), solved.warping_field()
    assert nodes.dtype == np.float64 and nodes.shape == (len(omega), 2) and nodes.flags.c_contiguous
    assert elements.dtype == np.uint64 and elements.shape == (solved.n_elements, 6)
    assert elements.max() < len(nodes)
    # Global frame, not centroidal: the channel's corner node is there.
    assert nodes[:, 0].min() == 0.0 and nodes[:, 1].max() == 200.0
    assert omega[0] == 0.0  # node 0 pinned
    # Fresh copies at every call.
    for get in (solved.mesh_nodes, solved.mesh_elements, solved.warping_field):
        a = get()
        a[...] = 7
        assert not np.array_equal(get(), a)
    assert 30.0 <= solved.min_angle_deg < 60.0


def test_solved_section_properties(solved):
    w = solved.warping()
    assert isinstance(w, WarpingResults) and w is not solved.warping()
    assert [type(getattr(w, n)) for n in WARPING_NAMES] == [float] * 23
    assert solved.geometric().area == pytest.approx(2 * 80 * 10 + 180 * 6)
    assert solved.plastic().sxx > 0


def test_classes_and_signatures():
    for cls in (SolvedSection, WarpingResults):
        with pytest.raises(TypeError):
            cls()
    assert SolvedSection.__doc__ == "A solved cross-section: owns one mesh + warping solve, reused across load cases."
    sigs = [
        (Section.analyze, "($self, mesh_size)"),
        (Section.analyze_adaptive, "($self, initial_mesh_size, target_rel=5e-4, max_iters=12)"),
        (Section.warping_regions, "($self, mesh_size)"),
        (Section.torsion_constant, "($self, mesh_size)"),
        (SolvedSection.geometric, "($self)"),
        (SolvedSection.plastic, "($self)"),
        (SolvedSection.warping, "($self)"),
        (SolvedSection.mesh_nodes, "($self)"),
        (SolvedSection.mesh_elements, "($self)"),
        (SolvedSection.warping_field, "($self)"),
    ]
    for fn, sig in sigs:
        assert fn.__text_signature__ == sig
    assert SolvedSection.warping.__doc__.endswith("The full warping property set.")
    assert SolvedSection.n_elements.__doc__ == "Number of Tri6 elements in the solved mesh (a problem-size metric)."
    assert [n for n in dir(WarpingResults) if not n.startswith("_")] == sorted(WARPING_NAMES)


def test_concurrent_analyses_give_the_same_bits():
    # Two analyses in threads give the same bits as one alone.
    section = Section(channel())
    alone = section.analyze(2.0).warping_field()
    out = [None, None]

    def work(i):
        out[i] = section.analyze(2.0).warping_field()

    threads = [threading.Thread(target=work, args=(i,)) for i in range(2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert all(np.array_equal(o, alone) for o in out)


@pytest.mark.parametrize("call", [
    lambda section, mesh: section.analyze(0.2),
    lambda section, mesh: section.analyze_adaptive(0.5, -1.0, 2),
    lambda section, mesh: section.warping_regions(0.2),
    lambda section, mesh: section.torsion_constant(0.2),
    lambda section, mesh: mesh.warping(0.3),
], ids=["analyze", "analyze_adaptive", "warping_regions", "torsion_constant", "Mesh.warping"])
def test_long_calls_release_the_interpreter_lock(call, tmp_path):
    # The main thread keeps running Python while the engine works: it must get
    # stamps into the middle of the call, which it cannot while the lock is held.
    from io_files import grid_msh
    from varnok import import_gmsh

    path = tmp_path / "grid.msh"
    path.write_bytes(grid_msh(100, 50, 200, 100))
    section, mesh = Section(channel()), import_gmsh(str(path))
    window, stamps = [], []

    def work():
        start = time.perf_counter()
        call(section, mesh)
        window[:] = [start, time.perf_counter()]

    worker = threading.Thread(target=work)
    worker.start()
    while worker.is_alive():
        stamps.append(time.perf_counter())
        time.sleep(0.001)
    worker.join()
    start, end = window
    quarter = (end - start) / 4
    assert any(start + quarter < t < end - quarter for t in stamps)


SCRIPT = """
import hashlib, sys
sys.path[:0] = {path!r}
import varnok
s = varnok.Section(varnok.Geometry([{outline!r}], [])).analyze(0.5)
w = s.warping()
print(hashlib.sha256(s.warping_field().tobytes() + repr([getattr(w, n) for n in {names!r}]).encode()).hexdigest())
"""


@pytest.mark.skipif(shutil.which("taskset") is None, reason="needs taskset")
def test_bit_identical_on_one_processor():
    script = SCRIPT.format(path=sys.path, outline=i_outline(), names=WARPING_NAMES)
    runs = [subprocess.run(cmd + [sys.executable, "-c", script], check=True, capture_output=True,
                           text=True).stdout for cmd in (["taskset", "-c", "0"], [])]
    assert runs[0] == runs[1] and len(runs[0].strip()) == 64


# ---- imported meshes: the Python class Mesh

def write_msh(tmp_path, nodes, elements, name="m.msh"):
    from io_files import msh

    path = tmp_path / name
    path.write_bytes(msh(nodes, elements))
    return str(path)


def generated_as_msh(tmp_path, solved, element_type, flip_every_other=False):
    """A solved section's own mesh written as a gmsh file, 6-node (type 9) or
    corners only (type 2); every other element listed clockwise when asked."""
    xy = solved.mesh_nodes().tolist()
    ids = {}  # mesh node -> gmsh id, in order of use
    elements = []
    for k, e in enumerate(solved.mesh_elements().tolist()):
        if flip_every_other and k % 2:
            e = [e[0], e[2], e[1], e[5], e[4], e[3]]
        used = e if element_type == 9 else e[:3]
        elements.append((k + 1, element_type, [1, 1], [ids.setdefault(n, len(ids) + 1) for n in used]))
    nodes = [(i, *xy[n]) for n, i in ids.items()]
    return write_msh(tmp_path, nodes, elements)


def test_imported_mesh_solves_like_the_generated_one(tmp_path):
    from varnok import import_gmsh

    solved = Section(rect(30, 10, 4, -2)).analyze(0.5)
    ref = solved.warping()
    for element_type, flip in [(9, False), (9, True), (2, True)]:
        mesh = import_gmsh(generated_as_msh(tmp_path, solved, element_type, flip))
        assert mesh.n_elements == solved.n_elements
        w = mesh.warping()
        for name in WARPING_NAMES:
            if name == "a_sxy":  # the inverse of a vanishing coupling: rounding noise
                continue
            assert getattr(w, name) == pytest.approx(getattr(ref, name), rel=1e-8, abs=1e-6), name


def test_mesh_class(tmp_path):
    from varnok import Mesh, import_gmsh

    nodes = [(1, 0.0, 0.0), (2, 10.0, 0.0), (3, 10.0, 5.0), (4, 0.0, 5.0), (5, 20.0, 0.0), (6, 20.0, 5.0)]
    tris = [(1, 2, [3, 3], [1, 2, 3]), (2, 2, [1, 1], [1, 3, 4]), (3, 2, [3, 3], [2, 5, 6]),
            (4, 2, [2, 2], [2, 6, 3])]
    mesh = import_gmsh(write_msh(tmp_path, nodes, tris))
    assert (mesh.n_nodes, mesh.n_elements, mesh.n_regions) == (6 + 9, 4, 3)
    assert mesh.area == mesh.geometric().area == pytest.approx(100.0)
    a = mesh.mesh_nodes()
    a[0, 0] = 99.0
    assert mesh.mesh_nodes()[0, 0] == 0.0
    first = mesh.warping()
    for other in (mesh.warping(0.0), mesh.warping(poissons_ratio=0)):
        assert [getattr(other, n) for n in WARPING_NAMES] == [getattr(first, n) for n in WARPING_NAMES]
    assert mesh.warping(0.3).a_sx != first.a_sx
    with pytest.raises(TypeError) as err:
        mesh.warping("0.3")
    assert err.value.__notes__ == ["while processing 'poissons_ratio'"]
    with pytest.raises(TypeError):
        Mesh()
    assert Mesh.warping.__text_signature__ == "($self, poissons_ratio=0.0)"
    assert Mesh.n_regions.__doc__ == "Number of distinct region (physical) tags."


# Triangles meeting only at a corner are two bodies: the shared node is split, one
# copy per triangle (solved as one, the corner would stiffen them). A node no triangle
# uses is dropped at import (test_import_gmsh), so it makes no second part.
@pytest.mark.parametrize("nodes, triangles, n_nodes", [
    ([(1, 0.0, 0.0), (2, 1.0, 0.0), (3, 0.0, 1.0), (4, 5.0, 5.0), (5, 6.0, 5.0), (6, 5.0, 6.0)],
     [[1, 2, 3], [4, 5, 6]], 12),
    ([(1, 0.0, 0.0), (2, 1.0, 0.0), (3, 0.0, 1.0), (4, -1.0, 0.0), (5, 0.0, -1.0)], [[1, 2, 3], [1, 4, 5]], 12),
], ids=["apart", "corner-contact"])
def test_mesh_with_parts_apart_is_disjoint(tmp_path, nodes, triangles, n_nodes):
    from varnok import import_gmsh

    elements = [(k + 1, 2, [1, 1], t) for k, t in enumerate(triangles)]
    mesh = import_gmsh(write_msh(tmp_path, nodes, elements))
    assert mesh.n_nodes == n_nodes
    with pytest.raises(VarnokError, match="^singular warping system: disjoint multi-region section: "):
        mesh.warping()


def test_degenerate_imported_element_is_refused(tmp_path, capfd):
    # Three collinear corners: a zero Jacobian, refused rather than NaN constants.
    from varnok import import_gmsh

    nodes = [(1, 0.0, 0.0), (2, 1.0, 0.0), (3, 2.0, 0.0), (4, 1.0, 1.0)]
    mesh = import_gmsh(write_msh(tmp_path, nodes, [(1, 2, [1, 1], [1, 3, 4]), (2, 2, [1, 1], [1, 2, 3])]))
    with pytest.raises(VarnokError) as err:
        mesh.warping()
    assert err.value.args == (
        "singular warping system: reduced warping system is not positive-definite (degenerate element or "
        "numerically singular): element 1 is degenerate or inverted (its Jacobian determinant is not "
        "positive at an integration point)",)
    assert capfd.readouterr() == ("", "")


# Reads, in a child process, the settings an analysis must leave as it found them:
# whether the C library maps a 2 MiB block on its own once a 4 MiB one was freed (no
# with its default, self-adjusting threshold or a user's larger one; yes once the
# threshold is fixed at 1 MiB); the floating-point rounding and subnormals, signal handlers and mask, locale, environment, limits and
# processor affinity. The first reads come before the module is loaded, the last
# after an analysis; with one processor, the analysis runs on the calling thread.
_SETTINGS = """
import ctypes, json, locale, os, resource, sys
if sys.argv[1] == "one":
    os.sched_setaffinity(0, sorted(os.sched_getaffinity(0))[:1])
libc = ctypes.CDLL(None)
libc.malloc.restype = ctypes.c_void_p
libc.free.argtypes = [ctypes.c_void_p]
libm = ctypes.CDLL("libm.so.6")
class Info(ctypes.Structure):
    _fields_ = [(name, ctypes.c_size_t) for name in
                "arena ordblks smblks hblks hblkhd usmblks fsmblks uordblks fordblks keepcost".split()]
libc.mallinfo2.restype = Info
def mapped_alone():
    libc.free(libc.malloc(4 << 20))
    before = libc.mallinfo2().hblks
    p = libc.malloc(2 << 20)
    mapped = libc.mallinfo2().hblks > before
    libc.free(p)
    return mapped
def environ():
    out, table = [], ctypes.POINTER(ctypes.c_char_p).in_dll(libc, "environ")
    while table[len(out)]:
        out.append(table[len(out)].decode())
    return sorted(out)
def process():
    tiny = sys.float_info.min
    status = dict(line.split(":", 1) for line in open("/proc/self/status"))
    # The C library's own signals past 31 are taken once threads start.
    signals = lambda key: int(status[key], 16) & 0x7FFFFFFF
    return {"mapped alone": mapped_alone(), "rounding": libm.fegetround(), "subnormals": [tiny / 4 > 0, tiny / 4 * 4 == tiny],
            "signals caught": signals("SigCgt"), "signals blocked": signals("SigBlk"),
            "locale": locale.setlocale(locale.LC_ALL), "environment": environ(),
            "limits": [resource.getrlimit(getattr(resource, r)) for r in dir(resource) if r.startswith("RLIMIT_")],
            "affinity": sorted(os.sched_getaffinity(0))}
first = process()
from varnok import Geometry, Material, Section
before = process()
steel = Material("steel", 210000.0, 0.3, 355.0, 7.85e-6)
Section(Geometry([[(0, 0), (100, 0), (100, 10), (0, 10)]], []), steel).analyze(1.0).warping()
print(json.dumps([first, before, process()]))
"""


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="reads the GNU C library's counters")
@pytest.mark.parametrize("tunables, processors", [(None, "all"), ("glibc.malloc.mmap_threshold=8388608", "all"),
                                                  (None, "one")])
def test_an_analysis_leaves_the_process_settings_alone(tunables, processors):
    # No factorisation may fix the C library's threshold for the whole process (NumPy's
    # 1-8 MiB temporaries run 1.6-3 times slower at 1 MiB, and a user's GLIBC_TUNABLES
    # would be overridden), no analysis may set the process's OpenBLAS to one thread,
    # and no factorisation may leave OpenMP without parallel levels on
    # the thread it ran on (the caller's with one processor).
    import json
    import os

    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    env.pop("GLIBC_TUNABLES", None)
    if tunables:
        env["GLIBC_TUNABLES"] = tunables
    done = subprocess.run([sys.executable, "-c", _SETTINGS, processors], capture_output=True, text=True, env=env,
                          timeout=120)
    assert done.returncode == 0, done.stderr
    first, before, after = json.loads(done.stdout)
    assert before["mapped alone"] is False
    assert {key: before[key] for key in first} == first
    assert after == before
