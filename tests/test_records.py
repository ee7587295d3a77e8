"""Result and record classes and the concrete section as Python values: their printed
form with units, pickling and copying."""
import concurrent.futures
import copy
import math
import multiprocessing
import pickle
import re

import numpy as np

import pytest

import varnok as v

B, H, D = 300.0, 500.0, 450.0
AS3 = 3 * math.pi * 100.0  # three 20 mm bars
C30 = v.ConcreteMaterial.eurocode(30.0)
B500 = v.SteelMaterial.eurocode(500.0)


@pytest.fixture(scope="module")
def beam():
    """300 x 500 C30/37 centred on the origin, three 20 mm bars 50 mm above the soffit."""
    s = v.ConcreteSection(v.library.rectangular_section(H, B).align_center(), C30)
    for x in (-100.0, 0.0, 100.0):
        s.add_bar_dia(x, -200.0, 20.0, B500)
    s.add_zone("bottom", [0, 1, 2])
    return s


@pytest.fixture(scope="module")
def psc():
    s = v.ConcreteSection(v.library.rectangular_section(800.0, 400.0).align_center(), v.ConcreteMaterial.eurocode(40.0))
    for x in (-150.0, -50.0, 50.0, 150.0):
        s.add_bar_dia(x, -350.0, 16.0, B500)
    s.add_tendon(0.0, -250.0, 1800.0, v.StrandMaterial.eurocode(1600.0, 1860.0))
    return s


@pytest.fixture(scope="module")
def records(beam, psc):
    """One object of every result and record class of the concrete and design API,
    material cards and option records included."""
    deck = v.Sollicitation("midspan", section="beam 300x500")
    for ls in ("elu", "els_char"):
        deck.add_action("G", n=-50e3, m_x=-60e6, limit_state=ls, label="permanent")
        deck.add_action("Q", m_x=-35e6, limit_state=ls, label="traffic")
    justified = beam.justify(deck)
    plain = v.ConcreteSection(v.library.rectangular_section(H, B), C30)
    spec = v.ZoneSpec(v.Disposition.Bottom, v.DiameterCatalogue.standard(), B500, v.MemberKind.beam(B, D))
    placed = plain.place_zone(spec, 2000.0)
    p0 = v.PrestressState.uniform(1, 1000.0, 1.0)
    td = v.TimeDependent.from_area_perimeter(40.0, 70.0, 400.0 * 800.0, 2 * (400.0 + 800.0))
    out = [
        beam.ultimate_bending(), beam.pivot3(), beam.moment_interaction(n_points=12), beam.biaxial(-500e3, 16),
        beam.nonlinear_stress(0.0, -100e6, 0.0), beam.moment_curvature(steps=12),
        beam.shear(200e3, asw_s=0.5, m_ed=-40e6), beam.principal_tensile(100e3),
        beam.sls_stress(0.0, -110e6, 0.0), beam.crack_width_section(0.0, -80e6, 0.0),
        beam.fatigue(0.0, -80e6, 0.0), v.simplified_crack(250.0, 0.3),
        beam.size_reinforcement(0.0, -150e6, 0.0), beam.zones[0],
        beam.size_reinforcement_zones([v.SizingTarget("M", m_x=-150e6)]), v.SizingTarget("M", n=-1e3, m_x=-150e6),
        deck.combine()[0], justified, justified.verdicts[0], placed, placed.layers[0],
        psc.brittle_failure(p0), psc.cover_zone(0.0, -300e6, 0.0, p0), psc.prestress_losses(p0, td, 10000.0),
        psc.decompose_total_prestress(p0, (-1800e3, 100e6, 0.0)),
        # material cards and option records
        C30.with_els_stress_coeffs(0.5), B500, v.StrandMaterial.eurocode(1600.0, 1860.0),
        v.StructuralSteel.eurocode(355.0), v.SizingOptions(tol=1e-5), v.PlacementRules(cover=40.0), v.LitsSpec(2),
        v.DiameterCatalogue.standard(), v.MemberKind.beam(B, D),
    ]
    return {type(r).__name__: r for r in out}


RECORD_CLASSES = """UltimateResult Pivot3Verdict MomentInteraction BiaxialDiagram StressState MomentCurvature
ShearVerdict PrincipalStressVerdict SlsStressVerdict CrackWidth FatigueVerdict SimplifiedCrackVerdict
SizingResult ReinfZone ZoneSizingResult SizingTarget CombinedAction JustificationResult EffortVerdict
PlacementResult BarLayout BrittleFailureVerdict CoverZoneVerdict PrestressLosses
PrestressDecomposition ConcreteMaterial SteelMaterial StrandMaterial StructuralSteel SizingOptions
PlacementRules LitsSpec DiameterCatalogue MemberKind""".split()


def fields(text):
    """{name: shown value} of a one-level repr."""
    inner = re.fullmatch(r"\w+\((.*)\)", text).group(1)
    return dict(re.findall(r"(\w+)=((?:\([^)]*\)|\[[^\]]*\]|[^,])+)", inner))


@pytest.mark.parametrize("name", RECORD_CLASSES)
def test_every_record_prints_its_fields_on_one_screen(records, name):
    # A result prints its fields, not <varnok._varnok.X object at 0x...>.
    text = repr(records[name])
    assert text.startswith(name + "(") and text.endswith(")") and "object at" not in text
    assert len(text) < 320 and "\n" not in text, text
    shown = fields(text)
    assert shown and all(not key.startswith("_") for key in shown)
    for key in shown:
        getattr(records[name], key)  # every shown field is an attribute


def value(text, unit):
    number, shown_unit = text.split(" ", 1)
    assert shown_unit == unit
    return float(number)


def test_ultimate_result_shows_the_hand_moment_in_knm(records):
    # Pure bending, parabola-rectangle block: x = A_s f_yd / (17/21 b f_cd), lever d - 99/238 x.
    force = AS3 * 500.0 / 1.15
    x = force / (17 / 21 * B * 20.0)
    m = force * (D - 99 / 238 * x)
    shown = fields(repr(records["UltimateResult"]))
    assert value(shown["m_x"], "kNm") == pytest.approx(-m / 1e6, abs=1e-3)
    assert value(shown["m_rd"], "kNm") == pytest.approx(m / 1e6, abs=1e-3)
    assert (shown["m_y"], shown["n"], shown["pivot"]) == ("0 kNm", "0 kN", "'B'")  # the concrete crushes
    assert value(shown["d_n"], "mm") == pytest.approx(x, abs=1e-3)


def test_action_triples_and_diagram_ranges_show_their_units(records):
    # The supplied total action comes back as given: -1800 kN, 100 kNm, 0.
    shown = fields(repr(records["PrestressDecomposition"]))
    assert shown["total"] == "(-1800 kN, 100 kNm, 0 kNm)"
    nm = records["MomentInteraction"]
    shown = fields(repr(nm))
    assert shown["n"] == f"[{min(nm.n) / 1e3:.6g} .. {max(nm.n) / 1e3:.6g} kN, {len(nm.n)} values]"
    shown = fields(repr(records["SizingResult"]))
    assert re.fullmatch(r"\[[\d.]+, [\d.]+, [\d.]+\] mm2", shown["areas"])
    assert fields(repr(records["ZoneSizingResult"]))["per_zone"].startswith("[('bottom', ")
    verdicts = records["JustificationResult"].verdicts
    assert fields(repr(records["JustificationResult"]))["verdicts"] == f"[{len(verdicts)} EffortVerdict]"


def same(a, b):
    """Equal types and equal values of every attribute, records compared field by field."""
    assert type(a) is type(b)
    if isinstance(a, (list, tuple)):
        assert len(a) == len(b)
        for x, y in zip(a, b):
            same(x, y)
    elif isinstance(a, np.ndarray):
        np.testing.assert_array_equal(a, b)
    elif "_restore" in vars(type(a)):  # a record: field by field
        names = [n for n, value in vars(type(a)).items() if isinstance(value, property)]
        assert names
        for name in names:
            same(getattr(a, name), getattr(b, name))
    elif isinstance(a, float) and math.isnan(a):
        assert math.isnan(b)
    else:
        assert a == b


COPIES = {
    "pickle": lambda x: pickle.loads(pickle.dumps(x)),
    "copy": copy.copy,
    "deepcopy": copy.deepcopy,
}


@pytest.mark.parametrize("how", COPIES)
@pytest.mark.parametrize("name", RECORD_CLASSES)
def test_records_pickle_and_copy_with_equal_fields(records, name, how):
    # Pickling and copy.copy work: results cross a process pool and can be cached.
    original = records[name]
    again = COPIES[how](original)
    assert again is not original
    same(again, original)
    assert repr(again) == repr(original)


def _moment_of(section):
    return section.ultimate_bending(0.0, -500e3)


def test_a_section_and_its_result_cross_a_process_pool(beam):
    with concurrent.futures.ProcessPoolExecutor(1, mp_context=multiprocessing.get_context("fork")) as pool:
        result = pool.submit(_moment_of, beam).result()
    same(result, _moment_of(beam))


def test_a_state_that_does_not_fit_is_refused():
    with pytest.raises(TypeError, match="does not fit"):
        v.UltimateResult._restore((1.0, 2.0))
    with pytest.raises(TypeError, match="does not fit"):
        v.SizingTarget._restore(("M", ("x", 0.0, 1.0)))
    with pytest.raises(TypeError, match="does not fit"):
        v.ConcreteSection._restore([])


SECTION_COPIES = dict(COPIES, method=lambda s: s.copy())


@pytest.mark.parametrize("how", SECTION_COPIES)
def test_a_section_copy_is_equal_and_independent(psc, how):
    law = v.PiecewiseCubic([-0.0035, 0.0, 0.001], [(-20, 0, 0, 0), (0, 0, 0, 0)], -0.0035, 0.002)
    section = SECTION_COPIES[how](psc)  # work on a copy: the fixture is shared
    section.add_region([(-200.0, 300.0), (200.0, 300.0), (200.0, 400.0), (-200.0, 400.0)],
                       v.ConcreteMaterial.specifique(law))
    section.add_zone("bottom", [0, 1, 2, 3])
    section.set_pile(0.8, 25.0)
    again = SECTION_COPIES[how](section)
    assert type(again) is v.ConcreteSection and again is not section
    for name in ("outer", "holes", "bars", "n_bars", "steel_area", "tendon_area", "section_type"):
        assert getattr(again, name) == getattr(section, name), name
    same(again.zones, section.zones)
    assert again.net_properties() == section.net_properties()
    same(again.ultimate_bending(0.0, -1000e3), section.ultimate_bending(0.0, -1000e3))
    again.add_bar_dia(0.0, 350.0, 20.0, B500)
    again.set_normal()
    assert (section.n_bars, section.section_type) == (4, "pieu")
    assert (again.n_bars, again.section_type) == (5, "normal")
