"""Material card, and through its repr the {} and {:?} message formatters."""
import math

import pytest

from varnok import Material, VarnokError


def test_steel_card():
    m = Material("steel", 200000, 0.3, 355, 7.85e-6)
    assert (m.name, m.elastic_modulus, m.poissons_ratio, m.yield_strength, m.density) == (
        "steel", 200000.0, 0.3, 355.0, 7.85e-6)
    assert m.shear_modulus == 200000 / 2.6
    assert repr(m) == 'Material(name="steel", E=200000, nu=0.3)'
    with pytest.raises(AttributeError):
        m.elastic_modulus = 1.0
    with pytest.raises(AttributeError):
        m.extra = 1  # no instance dictionary


def test_keywords_and_text_signature():
    m = Material(name="c", elastic_modulus=1, poissons_ratio=0, yield_strength=2, density=3)
    assert m.yield_strength == 2.0
    assert Material.__text_signature__ == "(name, elastic_modulus, poissons_ratio, yield_strength, density)"
    assert Material.__doc__ == "A material: elastic modulus, Poisson's ratio, yield strength, density."


# The plain number form: shortest round-trip decimal, no exponent, no point when whole.
@pytest.mark.parametrize("value, text", [
    (200000.0, "200000"),
    (30.0, "30"),
    (0.3, "0.3"),
    (1e-7, "0.0000001"),
    (1e21, "1000000000000000000000"),
    # Above 2^53 the fewest digits, not the exact binary value (99999999999999991611392).
    (1e23, "1" + "0" * 23),
    (-4.5e30, "-45" + "0" * 29),
    (2.0 ** 53 + 2, "9007199254740994"),
    (5e-324, "0." + "0" * 323 + "5"),
    (-0.0, "-0"),
    (-2.5, "-2.5"),
    (0.1 + 0.2, "0.30000000000000004"),
    (math.nan, "NaN"),
    (math.inf, "inf"),
    (-math.inf, "-inf"),
])
def test_plain_number_form(value, text):
    if value > 0 and math.isfinite(value):
        assert repr(Material("m", value, 0.0, 0, 0)) == f'Material(name="m", E={text}, nu=0)'
    else:  # a modulus the card refuses shows in the same form in the refusal
        with pytest.raises(VarnokError) as info:
            Material("m", value, 0.0, 0, 0)
        assert str(info.value) == f"elastic_modulus must be a finite positive value, got {text}"


# The quoted-string form with its escapes.
@pytest.mark.parametrize("name, quoted", [
    ("steel", '"steel"'),
    ('a"b', '"a\\"b"'),
    ("back\\slash", '"back\\\\slash"'),
    ("t\tr\rn\n0\0", '"t\\tr\\rn\\n0\\0"'),
    ("\x01\x7f", '"\\u{1}\\u{7f}"'),
    ("béton ü", '"béton ü"'),
])
def test_quoted_string_form(name, quoted):
    assert repr(Material(name, 1, 0.5, 0, 0)) == f"Material(name={quoted}, E=1, nu=0.5)"


@pytest.mark.parametrize("args, argname, exc", [
    ((1, 1, 0.3, 1, 1), "name", TypeError),
    (("s", "200000", 0.3, 1, 1), "elastic_modulus", TypeError),
    (("s", 1, None, 1, 1), "poissons_ratio", TypeError),
    (("s", 1, 0.3, [1], 1), "yield_strength", TypeError),
    (("s", 1, 0.3, 1, object()), "density", TypeError),
])
def test_conversion_errors_carry_the_argument_note(args, argname, exc):
    with pytest.raises(exc) as info:
        Material(*args)
    assert info.value.__notes__ == [f"while processing '{argname}'"]


def test_name_type_error_message():
    with pytest.raises(TypeError, match="'int' object is not an instance of 'str'"):
        Material(1, 1, 0.3, 1, 1)
    with pytest.raises(TypeError, match="must be real number, not str"):
        Material("s", "x", 0.3, 1, 1)


def test_missing_argument_is_a_type_error():
    with pytest.raises(TypeError):
        Material("s", 1, 0.3, 1)
