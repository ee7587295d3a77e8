"""Non-finite and out-of-range inputs are refused instead of coming back as NaN or
infinite results reported as success."""
import math

import pytest

from io_files import msh
from varnok import (CompositeSection, CompoundGeometry, Geometry, Material, MaterialRegion, Section,
                    ThinWallSection, VarnokError, import_gmsh)

NAN, INF = math.nan, math.inf
STEEL = Material("steel", 210000.0, 0.3, 355.0, 7.85e-6)
TIMBER = Material("timber", 11000.0, 0.35, 24.0, 5e-7)


def rect(x0, y0, x1, y1):
    return Geometry([[(x0, y0), (x1, y0), (x1, y1), (x0, y1)]])


# ---- Material: G = E / (2 (1 + nu)) must be a finite positive stiffness ---------------------

@pytest.mark.parametrize("e, nu, fy, rho, message", [
    (NAN, 0.3, 355, 1, "elastic_modulus must be a finite positive value, got NaN"),
    (INF, 0.3, 355, 1, "elastic_modulus must be a finite positive value, got inf"),
    (-2.5, 0.3, 355, 1, "elastic_modulus must be a finite positive value, got -2.5"),
    (0.0, 0.3, 355, 1, "elastic_modulus must be a finite positive value, got 0"),
    (1e5, -1.0, 355, 1, "poissons_ratio must be a finite value above -1, got -1"),
    (1e5, -3.0, 355, 1, "poissons_ratio must be a finite value above -1, got -3"),
    (1e5, NAN, 355, 1, "poissons_ratio must be a finite value above -1, got NaN"),
    (1e5, 0.3, -INF, 1, "yield_strength must be a finite value, got -inf"),
    (1e5, 0.3, 355, NAN, "density must be a finite value, got NaN"),
])
def test_material_refuses_values_that_make_no_stiffness(e, nu, fy, rho, message):
    with pytest.raises(VarnokError, match=f"^{message}$"):
        Material("m", e, nu, fy, rho)


def test_material_accepts_the_edges_of_its_range():
    m = Material("auxetic", 1e-300, -0.999, 0.0, 0.0)
    assert m.shear_modulus == pytest.approx(1e-300 / (2 * 0.001))


# ---- composite analysis takes every region size as the one-material analysis does -----------

@pytest.mark.parametrize("size, shown", [(NAN, "NaN"), (INF, "inf")])
def test_composite_analysis_refuses_non_finite_region_sizes(size, shown):
    s = CompositeSection(CompoundGeometry([MaterialRegion(rect(0, 0, 100, 10), STEEL),
                                           MaterialRegion(rect(0, 10, 100, 60), TIMBER)]))
    with pytest.raises(VarnokError, match=rf"^unsupported operation: region_mesh_sizes\[1\] must be positive "
                                          rf"and finite, got {shown}$"):
        s.analyze([50.0, size])
    with pytest.raises(VarnokError, match="mesh_size must be positive and finite"):
        Section(rect(0, 0, 100, 10)).analyze(size)


# ---- actions: a NaN or infinite effort is refused, not spread over the fields ------------------

@pytest.fixture(scope="module")
def solved():
    return Section(rect(0, 0, 100, 50), STEEL).analyze(200.0)


@pytest.fixture(scope="module")
def solved_composite():
    s = CompositeSection(CompoundGeometry([MaterialRegion(rect(0, 0, 100, 10), STEEL),
                                           MaterialRegion(rect(0, 10, 100, 60), TIMBER)]))
    return s.analyze([200.0, 200.0])


@pytest.mark.parametrize("name, value", [("n", NAN), ("vx", INF), ("myy", -INF), ("m22", NAN), ("mzz", INF)])
@pytest.mark.parametrize("which", ["solved", "solved_composite"])
@pytest.mark.parametrize("at", [False, True])
def test_stress_refuses_non_finite_actions(request, which, at, name, value):
    s = request.getfixturevalue(which)
    shown = {NAN: "NaN", INF: "inf", -INF: "-inf"}[value] if not math.isnan(value) else "NaN"
    with pytest.raises(VarnokError, match=rf"^unsupported operation: {name} must be a finite value, got {shown}$"):
        if at:
            s.stress_at([(50.0, 5.0)], **{name: value})
        else:
            s.stress(**{name: value})


def i_section():
    return ThinWallSection([(-80, 100), (0, 100), (80, 100), (-80, -100), (0, -100), (80, -100)],
                           [(0, 1, 10, 10), (1, 2, 10, 10), (3, 4, 10, 10), (4, 5, 10, 10), (1, 4, 6, 6)])


@pytest.mark.parametrize("call, name, shown", [
    (lambda s: s.warping(STEEL, 2000.0, NAN), "torque", "NaN"),
    (lambda s: s.warping(STEEL, 2000.0, 1e6, m_z=INF), "m_z", "inf"),
    (lambda s: s.secondary_shear(STEEL, 2000.0, NAN, 0), "torque", "NaN"),
    (lambda s: s.total_torsion_shear(STEEL, 2000.0, -INF, 0), "torque", "-inf"),
])
def test_member_torsion_refuses_non_finite_actions(call, name, shown):
    with pytest.raises(VarnokError, match=rf"^unsupported operation: {name} must be a finite value, got {shown}$"):
        call(i_section())


# ---- imported meshes: the same triangle twice would count its area twice -----------------------

NODES = [(1, 0.0, 0.0), (2, 100.0, 0.0), (3, 100.0, 50.0), (4, 0.0, 50.0)]


@pytest.mark.parametrize("repeat", [[1, 2, 3], [2, 3, 1], [3, 2, 1]])
def test_gmsh_refuses_a_repeated_triangle(tmp_path, repeat):
    p = tmp_path / "m.msh"
    p.write_bytes(msh(NODES, [(1, 2, [1, 1], [1, 2, 3]), (2, 2, [1, 1], [1, 3, 4]), (3, 2, [1, 1], repeat)]))
    with pytest.raises(VarnokError, match=r"^import error: imported elements 0 and 2 are the same triangle$"):
        import_gmsh(str(p))


# ---- measures and constants: finite, or an error naming the value that overflowed --------------

def square(s, x0=0.0):
    return Geometry([[(x0, 0), (x0 + s, 0), (x0 + s, s), (x0, s)]])


@pytest.mark.parametrize("make, value", [
    (lambda: square(1e200), r"area is not finite \(inf\)"),
    (lambda: square(1e80), r"second moment ixx is not finite \(NaN\)"),
    (lambda: square(1.0).offset_perimeter(1e200), r"area is not finite \(NaN\)"),
    (lambda: square(1e308).complete_symmetry("y"), r"area is not finite \(inf\)"),
    (lambda: Geometry([[(-1.7e308, 0), (1.7e308, 0), (1.7e308, 1e300), (-1.7e308, 1e300)]]),
     r"area is not finite \((inf|NaN)\)"),
])
def test_geometry_measures_that_overflow_are_refused(make, value):
    with pytest.raises(VarnokError, match=rf"^degenerate polygon: {value}: coordinates beyond double precision$"):
        make()


# A vertex far out widens the touching tolerance until the plate, hole and all, is a
# sliver; past 1e154 the points' diameter overflowed in its squares, and the plate
# went with the hole left as the section.
@pytest.mark.parametrize("far, refusal", [
    (1e20, r"^non-positive material area: net area <= 0$"),
    (1e155, r"^non-positive material area: net area <= 0$"),
    (1e300, r"^non-positive material area: net area <= 0$"),
    (-1.7e308, r"^degenerate polygon: points farther apart than a double holds: coordinates beyond double precision$"),
])
def test_from_polygons_of_a_ring_reaching_far_out_is_refused(far, refusal):
    plate = [(0.0, 0.0), (100.0, 0.0), (100.0, 1.7e308 if far < 0 else 50.0), (0.0, 50.0), (0.0, far)]
    hole = [(50.0 + 10.0 * math.cos(k * math.pi / 32), 25.0 + 10.0 * math.sin(k * math.pi / 32)) for k in range(64)]
    with pytest.raises(VarnokError, match=refusal):
        Geometry.from_polygons([plate, hole])


def test_section_constants_that_overflow_are_refused():
    # cw grows as the sixth power of the side: 1e360 for a square of 1e60.
    with pytest.raises(VarnokError, match=r"^unsupported operation: warping constant cw is not finite"):
        Section(square(1e60)).analyze(1e119)


def test_split_along_a_line_whose_end_points_are_far_apart():
    # The end points' difference overflows; the line itself is y = 50.
    low, high = square(100.0).split((-1.7e308, 50.0), (1.7e308, 50.0))
    assert (low.area, high.area) == (5000.0, 5000.0)
    assert low.bounds != high.bounds


def test_gmsh_mesh_whose_area_overflows_is_refused(tmp_path):
    p = tmp_path / "m.msh"
    nodes = [(1, 0.0, 0.0), (2, 1e300, 0.0), (3, 1e300, 1e300), (4, 0.0, 1e300)]
    p.write_bytes(msh(nodes, [(1, 2, [1, 1], [1, 2, 3]), (2, 2, [1, 1], [1, 3, 4])]))
    with pytest.raises(VarnokError, match=r"^import error: mesh area is not finite \(inf\)"):
        import_gmsh(str(p))


@pytest.fixture(scope="module")
def unit_square():
    return Section(square(1.0), STEEL).analyze(0.05)


@pytest.mark.parametrize("at", [False, True])
def test_stresses_that_overflow_are_refused(unit_square, solved_composite, at):
    # sig = M y / I: 1.7e308 x 0.4 / (1 / 12) is beyond the largest double.
    for s, point in ((unit_square, (0.5, 0.9)), (solved_composite, (50.0, 59.0))):
        with pytest.raises(VarnokError, match=r"^unsupported operation: stress .*is not finite .*: the actions are "
                                              r"beyond double precision$"):
            s.stress_at([point], mxx=1.7e308) if at else s.stress(mxx=1.7e308)
