"""Docstrings as help() shows them: varnok's own words, every parameter named, defaults that work."""
import inspect
import math
import re

import pytest

import varnok
from varnok import _varnok

# varnok's help speaks in lower-case words: a word in capitals that reads like a keyword
# must be a unit, an EN term, an engineering abbreviation, a DXF word or one of the words
# varnok's own texts use.
CAPITALS = re.compile(r"\$?\b[A-Z][A-Z0-9_]*[A-Z_][A-Z0-9_]*\b")
ALLOWED = re.compile("|".join([
    # units, EN terms and exposure classes
    r"MPa|GPa|NaN|EN|EC2|ULS|SLS|ELU|ELS|RH|X0|X[CDSFA]\d",
    # engineering abbreviations: stiffnesses, reinforced and prestressed concrete, solvers
    r"EA|EI|GJ|GK|RC|PSC|CTM|ODE|LP|ASCII",
    # DXF file words
    r"DXF|DXB|\$INSUNITS|LINE|ARC|CIRCLE|LWPOLYLINE|POLYLINE|ELLIPSE|HATCH|INSERT|SPLINE|SOLID|TRACE",
    # the frame of `stress_at` points
    r"GLOBAL",
]))
# Clauses are cited by their standard, never by a bare chapter number.
BARE_CHAPTER = re.compile(r"\b[IVX]+\.\d+\b|\(M\d+\.\d+\)")


def public_objects():
    seen, out = set(), []

    def walk(obj, name):
        if id(obj) in seen:
            return
        seen.add(id(obj))
        out.append((name, obj))
        if inspect.ismodule(obj) or inspect.isclass(obj):
            for key, value in vars(obj).items():
                if not key.startswith("_") or key == "__init__":
                    walk(value, f"{name}.{key}")

    walk(_varnok, "varnok")
    return out


OBJECTS = public_objects()


def test_docstrings_hold_varnoks_own_words():
    found = {}
    for name, obj in OBJECTS:
        doc = getattr(obj, "__doc__", None)
        if isinstance(doc, str):
            words = sorted(w for w in set(CAPITALS.findall(doc)) if not ALLOWED.fullmatch(w))
            words += BARE_CHAPTER.findall(doc)
            if words:
                found[name] = words
    assert found == {}


def signatures():
    for name, obj in OBJECTS:
        if callable(obj) and getattr(obj, "__text_signature__", None):
            try:
                yield name, inspect.signature(obj)
            except ValueError:
                continue


def test_no_default_is_shown_as_an_ellipsis():
    assert [(name, str(sig)) for name, sig in signatures()
            if any(p.default is Ellipsis for p in sig.parameters.values())] == []


C30 = varnok.ConcreteMaterial.eurocode(30.0)


@pytest.mark.parametrize("default, passed", [
    # An omitted age is an infinite one: t=None as shown, and inf, give the same modulus.
    (lambda: C30.creep_ponderation_modulus(2.0), lambda: C30.creep_ponderation_modulus(2.0, t=None)),
    (lambda: C30.creep_ponderation_modulus(2.0), lambda: C30.creep_ponderation_modulus(2.0, t=math.inf)),
    (lambda: C30.with_creep_ponderation(2.0).e_cm, lambda: C30.with_creep_ponderation(2.0, t=None).e_cm),
    (lambda: varnok.SizingOptions().eps_min, lambda: varnok.SizingOptions(eps_min=-3.5e-3).eps_min),
])
def test_a_default_as_shown_can_be_passed(default, passed):
    assert passed() == default()


LIBRARY = sorted(name for name, fn in vars(varnok.library).items() if callable(fn) and not name.startswith("_"))


@pytest.mark.parametrize("name", LIBRARY)
def test_each_library_function_names_its_parameters(name):
    fn = getattr(varnok.library, name)
    doc = fn.__doc__.split("--\n", 1)[-1]
    quoted = " ".join(re.findall(r"`([^`]*)`", doc))
    assert [p for p in inspect.signature(fn).parameters if not re.search(rf"\b{p}\b", quoted)] == []
    assert "(mm" in doc or name.startswith("points_")


def test_concrete_section_has_a_class_docstring():
    doc = varnok.ConcreteSection.__doc__.split("--\n", 1)[-1]
    assert "mm" in doc and "compression" in doc and "origin" in doc


# What a user must know to avoid a wrong design, said where help() shows it.
@pytest.mark.parametrize("obj, says", [
    # Separate G actions are never summed: loads acting together belong in one.
    (varnok.Sollicitation, "permanent loads that act together"),
    (varnok.EffortVerdict.target, "in the order (n, m_y, m_x)"),
    (varnok.PrestressState.dispersion_bounds, "(upper, lower) of the states r_sup P_m and r_inf P_m"),
])
def test_docstrings_say_what_a_design_depends_on(obj, says):
    assert says in " ".join(obj.__doc__.split())


# The touching tolerance follows the largest distance between a section's outline
# points, which turning the section leaves be; the side of its bounding box does not.
def test_the_touching_tolerance_is_told_by_the_distance_between_points():
    said = {name: doc for name, obj in OBJECTS
            if isinstance(doc := getattr(obj, "__doc__", None), str) and "touching tolerance" in doc}
    assert {"varnok.Section.analyze", "varnok.import_dxf"} <= set(said)
    wrong = re.compile(r"bounding box|larger side|\bextent\b")
    assert {name: wrong.findall(doc) for name, doc in said.items() if wrong.search(doc)} == {}
