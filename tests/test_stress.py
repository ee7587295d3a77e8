"""Stress recovery of a solved section: per-node fields and point stresses, checked
against closed forms of elastic beam theory."""
import math
import pathlib
import threading

import numpy as np
import pytest

from varnok import Geometry, Material, Section, StressResult, VarnokError


def rect(x0, y0, b, h):
    return [(x0, y0), (x0 + b, y0), (x0 + b, y0 + h), (x0, y0 + h)]


def i_ring(d, b, tf, tw, x0=0.0, y0=0.0):
    xl, xr = (b - tw) / 2, (b + tw) / 2
    pts = [(0, 0), (b, 0), (b, tf), (xr, tf), (xr, d - tf), (b, d - tf), (b, d), (0, d),
           (0, d - tf), (xl, d - tf), (xl, tf), (0, tf)]
    return [(x0 + x, y0 + y) for x, y in pts]


def solve(ring, mesh_size, nu=None):
    material = None if nu is None else Material("m", 200000.0, nu, 355.0, 7.85e-6)
    return Section(Geometry([ring]), material).analyze(mesh_size)


# Dunavant's degree-5 rule on the reference triangle: (L1, L2, L3) and weights.
_L = np.array([[1 / 3, 1 / 3, 1 / 3],
               [0.059715871789770, 0.470142064105115, 0.470142064105115],
               [0.470142064105115, 0.059715871789770, 0.470142064105115],
               [0.470142064105115, 0.470142064105115, 0.059715871789770],
               [0.797426985353087, 0.101286507323456, 0.101286507323456],
               [0.101286507323456, 0.797426985353087, 0.101286507323456],
               [0.101286507323456, 0.101286507323456, 0.797426985353087]])
_W = np.array([0.225] + [0.132394152788506] * 3 + [0.125939180544827] * 3)
_N = np.stack([_L[:, 0] * (2 * _L[:, 0] - 1), _L[:, 1] * (2 * _L[:, 1] - 1),
               _L[:, 2] * (2 * _L[:, 2] - 1), 4 * _L[:, 0] * _L[:, 1],
               4 * _L[:, 1] * _L[:, 2], 4 * _L[:, 2] * _L[:, 0]], axis=1)


def integrate(solved, *fields):
    """Integral over the section of the product of nodal fields, each interpolated with
    the quadratic shape functions (straight-sided elements)."""
    xy, el = solved.mesh_nodes(), solved.mesh_elements().astype(np.intp)
    c = xy[el[:, :3]]
    area = 0.5 * np.abs((c[:, 1, 0] - c[:, 0, 0]) * (c[:, 2, 1] - c[:, 0, 1])
                        - (c[:, 2, 0] - c[:, 0, 0]) * (c[:, 1, 1] - c[:, 0, 1]))
    product = np.ones((len(el), len(_W)))
    for f in fields:
        product *= f[el] @ _N.T
    return float(np.sum(area * (product @ _W)))


# ---- direct stress: linear fields, exact at every node ----

@pytest.mark.parametrize("x0, y0", [(0.0, 0.0), (100.0, 50.0), (-2500.0, 730.0)])
def test_axial_and_bending_of_an_off_origin_rectangle(x0, y0):
    # sigma = N/A + Mxx y/Ixx - Myy x/Iyy (centroidal x, y), Ixx = b h^3/12
    b, h, n, mxx, myy = 40.0, 60.0, 12000.0, 3.0e6, -1.5e6
    s = solve(rect(x0, y0, b, h), 40.0)
    x, y = s.mesh_nodes().T
    xc, yc = x - (x0 + b / 2), y - (y0 + h / 2)
    want = n / (b * h) + mxx * yc / (b * h**3 / 12) - myy * xc / (h * b**3 / 12)
    r = s.stress(n=n, mxx=mxx, myy=myy)
    np.testing.assert_allclose(r["zz"], want, rtol=0, atol=1e-9 * np.abs(want).max())
    np.testing.assert_allclose(r["n_zz"], n / (b * h), rtol=1e-12)
    np.testing.assert_array_equal(r["m_zz"], r["mxx_zz"] + r["myy_zz"])
    # Inside elements, too: the point stress interpolates the same linear field.
    p = s.stress_at([(x0 + 7.25, y0 + 51.5)], n=n, mxx=mxx, myy=myy)[0]
    assert p.sig_zz == pytest.approx(n / (b * h) + mxx * 21.5 / (b * h**3 / 12) - myy * -12.75 / (h * b**3 / 12),
                                     rel=1e-10)


@pytest.fixture(scope="module")
def right_triangle():
    # Legs b along x and h along y, right angle at (x0, y0).
    b, h, x0, y0 = 90.0, 60.0, 10.0, -20.0
    solved = solve([(x0, y0), (x0 + b, y0), (x0, y0 + h)], 15.0)
    # Textbook right-triangle moments about the centroid.
    props = dict(A=b * h / 2, cx=x0 + b / 3, cy=y0 + h / 3, ixx=b * h**3 / 36, iyy=h * b**3 / 36,
                 ixy=-b**2 * h**2 / 72)
    return solved, props


def test_unsymmetric_bending_of_a_triangle(right_triangle):
    # sigma = N/A + [Mxx (Iyy y - Ixy x) + Myy (Ixy y - Ixx x)] / (Ixx Iyy - Ixy^2)
    s, p = right_triangle
    n, mxx, myy = -5000.0, 2.0e5, 7.0e5
    x, y = s.mesh_nodes().T
    x, y = x - p["cx"], y - p["cy"]
    d = p["ixx"] * p["iyy"] - p["ixy"] ** 2
    want = n / p["A"] + (mxx * (p["iyy"] * y - p["ixy"] * x) + myy * (p["ixy"] * y - p["ixx"] * x)) / d
    got = s.stress(n=n, mxx=mxx, myy=myy)["sig_zz"]
    np.testing.assert_allclose(got, want, rtol=0, atol=1e-9 * np.abs(want).max())


def test_principal_moments_are_the_centroidal_moments_along_the_principal_axes(right_triangle):
    # A moment M about axis 1 at angle phi is (Mxx, Myy) = M (cos phi, sin phi); about
    # axis 2, M (-sin phi, cos phi). tan 2 phi = -2 Ixy / (Ixx - Iyy), axis 1 the major one.
    s, p = right_triangle
    phi = 0.5 * math.atan2(-2 * p["ixy"], p["ixx"] - p["iyy"])
    m = 4.0e5
    c, sn = math.cos(phi), math.sin(phi)
    for principal, centroidal in [(dict(m11=m), dict(mxx=m * c, myy=m * sn)),
                                  (dict(m22=m), dict(mxx=-m * sn, myy=m * c))]:
        want = s.stress(**centroidal)["zz"]
        got = s.stress(**principal)["zz"]
        np.testing.assert_allclose(got, want, rtol=0, atol=1e-9 * np.abs(want).max())


# Offsets and sizes whose rounding leaves Ixy a tiny nonzero value of either sign.
@pytest.mark.parametrize("ring", [
    pytest.param(rect(0.0, 0.0, 30.0, 80.0), id="rectangle-at-origin"),
    pytest.param(rect(12.1, -3.3, 31.7, 77.3), id="rectangle-offset"),
    pytest.param(rect(-437.7, 913.1, 23.9, 61.3), id="rectangle-far"),
    pytest.param(rect(1.0e4, 1.0e4, 31.7, 77.3), id="rectangle-very-far"),
    pytest.param(i_ring(200.0, 100.0, 10.0, 6.0), id="i-at-origin"),
    pytest.param(i_ring(203.2, 133.2, 7.8, 5.8, 333.3, -77.7), id="i-offset"),
    pytest.param(i_ring(203.2, 133.2, 7.8, 5.8, -4321.1, 2468.3), id="i-far"),
])
def test_m11_is_mxx_for_doubly_symmetric_sections(ring):
    # Axis 1 of a doubly symmetric section with Ixx > Iyy is the x axis itself.
    s = solve(ring, 60.0)
    want = s.stress(mxx=1.0e6)["zz"]
    np.testing.assert_allclose(s.stress(m11=1.0e6)["zz"], want, rtol=0, atol=1e-7 * np.abs(want).max())
    want = s.stress(myy=1.0e6)["zz"]
    np.testing.assert_allclose(s.stress(m22=1.0e6)["zz"], want, rtol=0, atol=1e-7 * np.abs(want).max())


# ---- shear stresses ----

def circle(r, n, x0=0.0, y0=0.0):
    return [(x0 + r * math.cos(2 * math.pi * k / n), y0 + r * math.sin(2 * math.pi * k / n))
            for k in range(n)]


def test_torsion_of_a_circle():
    # tau = T rho / J with J = pi r^4 / 2, directed around the centre.
    r, t = 50.0, 1.0e6
    s = solve(circle(r, 256, 300.0, -100.0), 8.0)
    j = math.pi * r**4 / 2
    for rho, angle in [(0.5 * r, 0.3), (0.8 * r, 2.0), (0.95 * r, -2.5)]:
        x, y = rho * math.cos(angle), rho * math.sin(angle)
        p = s.stress_at([(300.0 + x, -100.0 + y)], mzz=t)[0]
        assert p.sig_zx == pytest.approx(-t * y / j, rel=5e-3, abs=1e-3 * t * r / j)
        assert p.sig_zy == pytest.approx(t * x / j, rel=5e-3, abs=1e-3 * t * r / j)
        assert p.sig_zxy == pytest.approx(t * rho / j, rel=5e-3)
        assert p.sig_zz == 0.0


def test_torsion_of_an_equilateral_triangle_peaks_at_mid_side():
    # Saint-Venant: tau_max = 20 T / a^3 at the middle of each side, 0 at the corners.
    a, t = 100.0, 1.0e6
    corners = [(0.0, 0.0), (a, 0.0), (a / 2, a * math.sqrt(3) / 2)]
    s = solve(corners, 4.0)
    mids = [((p[0] + q[0]) / 2, (p[1] + q[1]) / 2) for p, q in zip(corners, corners[1:] + corners[:1])]
    for p in s.stress_at(mids, mzz=t):
        assert p.sig_zxy == pytest.approx(20 * t / a**3, rel=1e-2)
    tau = s.stress(mzz=t)["mzz_zxy"]
    assert tau.max() == pytest.approx(20 * t / a**3, rel=1e-2)


def test_shear_of_a_square_at_zero_poisson_ratio():
    # nu = 0: tau_zy = V/(2 I) (h^2/4 - y^2), 1.5 V / A at the centre, tau_zx = 0.
    b, v = 100.0, 5.0e4
    s = solve(rect(20.0, 30.0, b, b), 25.0, nu=0.0)
    p = s.stress_at([(70.0, 80.0), (45.0, 105.0)], vy=v)
    assert p[0].sig_zy == pytest.approx(1.5 * v / b**2, rel=2e-3)
    assert p[0].sig_zx == pytest.approx(0.0, abs=1e-3 * v / b**2)
    i = b**4 / 12
    assert p[1].sig_zy == pytest.approx(v / (2 * i) * (b**2 / 4 - 25.0**2), rel=2e-3)


@pytest.mark.parametrize("nu", [0.3, 0.49])
@pytest.mark.parametrize("along", ["x", "y"])
def test_shear_of_a_circle_with_poissons_ratio(nu, along):
    # Timoshenko & Goodier, Theory of Elasticity, bending of a circular bar by V along y:
    # tau_zy = (3 + 2 nu) / (8 (1 + nu)) V / I (R^2 - y^2 - (1 - 2 nu) / (3 + 2 nu) x^2),
    # tau_zx = -(1 + 2 nu) / (4 (1 + nu)) V / I x y; V along x by symmetry.
    r, v = 50.0, 1.0e5
    s = solve(circle(r, 256, 300.0, -100.0), 8.0, nu=nu)
    i = math.pi * r**4 / 4
    for x, y in [(0.0, 0.0), (20.0, 10.0), (-30.0, 25.0), (10.0, -40.0)]:
        a, b = (x, y) if along == "y" else (y, x)  # b runs along the load
        along_load = (3 + 2 * nu) / (8 * (1 + nu)) * v / i * (r**2 - b**2 - (1 - 2 * nu) / (3 + 2 * nu) * a**2)
        across = -(1 + 2 * nu) / (4 * (1 + nu)) * v / i * x * y
        p = s.stress_at([(300.0 + x, -100.0 + y)], **{"v" + along: v})[0]
        got_along, got_across = (p.sig_zy, p.sig_zx) if along == "y" else (p.sig_zx, p.sig_zy)
        assert got_along == pytest.approx(along_load, rel=2e-3)
        assert got_across == pytest.approx(across, abs=1e-3 * v / (math.pi * r**2))


# ---- resultants: the nodal fields carry the applied actions ----

@pytest.fixture(scope="module")
def angle_section():
    # An unequal angle: no symmetry, shear centre away from the centroid.
    ring = [(0.0, 0.0), (80.0, 0.0), (80.0, 10.0), (10.0, 10.0), (10.0, 120.0), (0.0, 120.0)]
    return solve(ring, 6.0, nu=0.3)


def test_integrated_fields_give_back_the_actions(angle_section):
    s = angle_section
    x, y = s.mesh_nodes().T
    area = 80 * 10 + 10 * 110
    cx = (800 * 40 + 1100 * 5) / area
    cy = (800 * 5 + 1100 * 65) / area
    x, y = x - cx, y - cy
    ones = np.ones_like(x)
    n, mxx, vy, t = 2.0e4, 3.0e6, 4.0e4, 5.0e5
    r = s.stress(n=n, mxx=mxx)
    assert integrate(s, r["zz"]) == pytest.approx(n, rel=1e-10)
    assert integrate(s, r["zz"], y) == pytest.approx(mxx, rel=1e-9)
    assert integrate(s, r["zz"], x) == pytest.approx(0.0, abs=1e-9 * mxx)
    assert integrate(s, ones) == pytest.approx(area, rel=1e-12)
    r = s.stress(mzz=t)
    assert integrate(s, r["zy"], x) - integrate(s, r["zx"], y) == pytest.approx(t, rel=2e-3)
    assert integrate(s, r["zx"]) == pytest.approx(0.0, abs=2e-3 * t / 50)
    r = s.stress(vy=vy)
    assert integrate(s, r["zy"]) == pytest.approx(vy, rel=2e-3)
    assert integrate(s, r["zx"]) == pytest.approx(0.0, abs=2e-3 * vy)


def test_derived_fields_follow_from_the_averaged_components(angle_section):
    r = angle_section.stress(n=1e4, vx=2e4, vy=-3e4, mxx=1e6, myy=-2e6, m11=5e5, m22=7e5, mzz=3e5)
    zz = r["n_zz"] + (r["mxx_zz"] + r["myy_zz"] + r["m11_zz"] + r["m22_zz"])
    zx = r["mzz_zx"] + (r["vx_zx"] + r["vy_zx"])
    zy = r["mzz_zy"] + (r["vx_zy"] + r["vy_zy"])
    zxy = np.hypot(zx, zy)
    np.testing.assert_allclose(r["zz"], zz, rtol=1e-14, atol=1e-12)
    np.testing.assert_allclose(r["zxy"], zxy, rtol=1e-14, atol=1e-12)
    np.testing.assert_allclose(r["v_zxy"], np.hypot(r["v_zx"], r["v_zy"]), rtol=1e-14, atol=1e-12)
    np.testing.assert_allclose(r["11"], zz / 2 + np.sqrt(zz**2 / 4 + zxy**2), rtol=1e-12, atol=1e-9)
    np.testing.assert_allclose(r["33"], zz / 2 - np.sqrt(zz**2 / 4 + zxy**2), rtol=1e-12, atol=1e-9)
    np.testing.assert_allclose(r["vm"], np.sqrt(zz**2 + 3 * zxy**2), rtol=1e-14)


def test_axial_force_alone_gives_uniform_principal_stresses(angle_section):
    r = angle_section.stress(n=-19000.0)
    sig = -19000.0 / 1900
    np.testing.assert_allclose(r["zz"], sig, rtol=1e-12)
    np.testing.assert_array_equal(r["zxy"], 0.0)
    np.testing.assert_allclose(r["vm"], -sig, rtol=1e-12)
    np.testing.assert_array_equal(r["11"], 0.0)
    np.testing.assert_allclose(r["33"], sig, rtol=1e-12)


# ---- the result object ----

def test_result_arrays_own_the_engine_buffers(angle_section):
    s = angle_section
    n_nodes = len(s.mesh_nodes())
    r = s.stress()
    assert isinstance(r, StressResult)
    for key in StressResult.keys():
        a = r[key]
        assert a.shape == (n_nodes,) and a.dtype == np.float64
        assert not a.any()
    vm = r.get("vm")
    assert vm is r["sig_vm"] and vm is r.get("vm")
    assert not vm.flags.owndata and type(vm.base).__name__ == "PyCapsule"
    # One array behind every read: it refuses edits in place, and cannot be made writeable.
    for edit in (lambda: vm.__setitem__(0, 7.0), lambda: vm.__iadd__(1.0), lambda: vm.setflags(write=True)):
        with pytest.raises(ValueError):
            edit()
    assert r["sig_vm"][0] == 0.0 and not r.get("vm").flags.writeable
    mine = r["vm"].copy()
    mine[0] = 7.0
    assert r["vm"][0] == 0.0


def test_membership_and_iteration_over_the_keys(angle_section):
    r = angle_section.stress(n=1.0)
    assert list(r) == StressResult.keys()
    assert [key in r for key in ("vm", "sig_vm", "n_zz", "sig_zz_n", "VM", "", 1, b"vm", None)] == [
        True, True, True, True, False, False, False, False, False]
    assert {key: r[key] for key in r}.keys() == set(StressResult.keys())


def test_keys_and_lookup_errors(angle_section):
    keys = StressResult.keys()
    assert len(keys) == 25 and keys[:2] == ["n_zz", "mxx_zz"] and keys[-3:] == ["11", "33", "vm"]
    r = angle_section.stress(n=1.0)
    assert r.get("VM") is None
    with pytest.raises(KeyError) as info:
        r["VM"]
    assert info.value.args == ('unknown stress key "VM"',)
    with pytest.raises(KeyError) as info:
        r['a"b\\']
    assert info.value.args == ('unknown stress key "a\\"b\\\\"',)
    for call in (lambda: r.get(1), lambda: r[b"vm"]):
        with pytest.raises(TypeError) as info:
            call()
        assert info.value.__notes__ == ["while processing 'key'"]


def test_point_stress_attributes(angle_section):
    (p,) = angle_section.stress_at([(5.0, 60.0)], n=1900.0)
    assert (p.x, p.y) == (5.0, 60.0)
    assert (p.sig_zz, p.sig_zx, p.sig_zy, p.sig_zxy) == pytest.approx((1.0, 0.0, 0.0, 0.0))
    assert (p.sig_11, p.sig_33, p.sig_vm) == pytest.approx((1.0, 0.0, 1.0))
    assert angle_section.stress_at([], mzz=1.0) == []


def test_point_outside_the_mesh(angle_section):
    # Points before it are fine; the whole request fails on the first outside point.
    with pytest.raises(VarnokError) as info:
        angle_section.stress_at([(5.0, 5.0), (1000.0, 2.5), (-1.0, 0.0)], n=1.0)
    assert info.value.args == ("point outside section domain: point (1000, 2.5) is outside the section mesh",)
    with pytest.raises(VarnokError, match=r"point \(50, 50\) is outside"):
        angle_section.stress_at([(50.0, 50.0)])  # in the angle's re-entrant corner


@pytest.mark.parametrize("points, error", [
    ([[5.0, 5.0]], TypeError),  # a list is no point
    ("ab", TypeError),
    (3.0, TypeError),
    ([(5.0, "y")], TypeError),
    ([(5.0,)], ValueError),
])
def test_bad_points(angle_section, points, error):
    with pytest.raises(error) as info:
        angle_section.stress_at(points)
    assert info.value.__notes__ == ["while processing 'points'"]


def test_action_arguments(angle_section):
    with pytest.raises(TypeError) as info:
        angle_section.stress(1.0, 2.0, "3")
    assert info.value.__notes__ == ["while processing 'vy'"]
    r = angle_section.stress(1900.0, mzz=0)
    np.testing.assert_allclose(r["zz"], 1.0, rtol=1e-12)


def test_concurrent_requests_agree(angle_section):
    # The lock is released during the engine call; requests on one solved section
    # from several threads give the same fields.
    load = dict(n=1e4, vx=2e4, vy=-3e4, mxx=1e6, mzz=3e5)
    want = angle_section.stress(**load)["vm"].copy()
    got = [None] * 6

    def run(i):
        got[i] = angle_section.stress(**load)["vm"]

    threads = [threading.Thread(target=run, args=(i,)) for i in range(len(got))]
    for th in threads:
        th.start()
    for th in threads:
        th.join()
    for g in got:
        np.testing.assert_array_equal(g, want)


def test_signatures_and_docs():
    from varnok import PointStress, SolvedSection
    actions = "n=0.0, vx=0.0, vy=0.0, mxx=0.0, myy=0.0, m11=0.0, m22=0.0, mzz=0.0"
    assert SolvedSection.stress.__text_signature__ == f"($self, {actions})"
    assert SolvedSection.stress_at.__text_signature__ == f"($self, points, {actions})"
    assert SolvedSection.stress.__doc__.startswith(
        "Per-node 25-key stress field for a load case (all actions default to 0).")
    assert SolvedSection.stress_at.__doc__.startswith(
        "Combined stress at arbitrary GLOBAL `(x, y)` points for a load case.")
    assert StressResult.get.__text_signature__ == "($self, key)"
    assert StressResult.keys.__text_signature__ == "()"
    assert PointStress.__doc__ == "Combined stress state at a single sampled point."
    assert [n for n in dir(PointStress) if not n.startswith("_")] == sorted(
        ["x", "y", "sig_zz", "sig_zx", "sig_zy", "sig_zxy", "sig_11", "sig_33", "sig_vm"])
    for cls in (StressResult, PointStress):
        with pytest.raises(TypeError):
            cls()


def test_myy_has_the_opposite_sign_of_the_concrete_m_y_as_the_docs_say():
    # A centred 300 x 500 rectangle: myy > 0 compresses +x, sigma = -myy x / Iyy, while the
    # concrete m_y = integral of sigma x dA stretches +x.
    from varnok import CompositeSolvedSection, SolvedSection
    solved = solve(rect(-150.0, -250.0, 300.0, 500.0), 100.0)
    (p,) = solved.stress_at([(150.0, 0.0)], myy=10e6)
    assert p.sig_zz == pytest.approx(-10e6 * 150.0 / (500.0 * 300.0**3 / 12), rel=1e-9)  # -1.333 MPa
    readme = (pathlib.Path(__file__).resolve().parents[1] / "README.md").read_text()
    for doc in (SolvedSection.stress.__doc__, SolvedSection.stress_at.__doc__, CompositeSolvedSection.stress.__doc__,
                CompositeSolvedSection.stress_at.__doc__, readme):
        assert "`myy > 0`" in doc and "`myy = -m_y`" in doc


def test_first_point_requests_from_many_threads_share_one_point_index():
    # The index is built by the first request and kept; requests racing to build it,
    # and later ones, find the same elements.
    solved = solve(i_ring(200.0, 100.0, 10.0, 6.0), 20.0)
    points = [(5.0 + 0.9 * k, 5.0 + 0.05 * k) for k in range(100)] + [(50.0, 100.0), (3.0, 195.0)]
    got = [None] * 8

    def run(i):
        got[i] = [(p.sig_zz, p.sig_zxy) for p in solved.stress_at(points, n=1e4, mxx=1e6, mzz=3e5)]

    threads = [threading.Thread(target=run, args=(i,)) for i in range(len(got))]
    for th in threads:
        th.start()
    for th in threads:
        th.join()
    again = [(p.sig_zz, p.sig_zxy) for p in solved.stress_at(points, n=1e4, mxx=1e6, mzz=3e5)]
    assert all(g == again for g in got)
