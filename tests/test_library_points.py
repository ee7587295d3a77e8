"""Point generators of the shape library: exact points, conversions, huge counts."""
import math

import pytest

from varnok import library

C = math.cos
S = math.sin


@pytest.mark.parametrize("n, points", [
    (0, []),
    (1, [(5.0, 0.0)]),
    (3, [(0.0, 0.0), (5.0, 0.0), (10.0, 0.0)]),
])
def test_points_droite_along_a_segment(n, points):
    assert library.points_droite((0, 0), (10, 0), n) == points


def test_points_droite_steps_both_coordinates():
    # i / (n - 1) of the way from p0 to p1: quarters of the way from (1, 2) to (5, -6).
    assert library.points_droite((1.0, 2.0), (5.0, -6.0), 5) == [
        (1.0, 2.0), (2.0, 0.0), (3.0, -2.0), (4.0, -4.0), (5.0, -6.0)]


def test_points_arc_from_theta0_to_theta1():
    assert library.points_arc(0, 0, 1, 0, math.pi, 1) == [(1.0, 0.0)]
    assert library.points_arc(0, 0, 1, 0, math.pi, 0) == []
    assert library.points_arc(0, 0, 1, 0, math.pi, 3) == [
        (1.0, 0.0), (C(math.pi / 2), 1.0), (-1.0, S(math.pi))]
    # Off-centre, r = 0 is not special: n copies of the centre.
    assert library.points_arc(2, 3, 0, 0, 1, 3) == [(2.0, 3.0)] * 3
    assert library.points_arc(1, -1, 2, math.pi / 2, 0, 2) == [(1 + 2 * C(math.pi / 2), 1.0), (3.0, -1.0)]


def test_points_cercle_full_turn_without_closing_point():
    pts = library.points_cercle(0, 0, 2, 4)
    assert pts == [(1.0, 0.0), (C(math.pi / 2), 1.0), (-1.0, S(math.pi)), (C(3 * math.pi / 2), -1.0)]
    assert library.points_cercle(1, 1, 2, 0) == []
    assert library.points_cercle(10, 20, 4, 1) == [(12.0, 20.0)]


@pytest.mark.parametrize("call", [
    lambda: library.points_droite((0, 0), (1, 1), 2**62),
    lambda: library.points_arc(0, 0, 1, 0, 1, 2**62),
    lambda: library.points_cercle(0, 0, 1, 2**63),
])
def test_point_count_too_large_is_a_memory_error(call):
    with pytest.raises(MemoryError, match="too many points to allocate"):
        call()


@pytest.mark.parametrize("call, argname, exc", [
    (lambda: library.points_droite([0, 0], (1, 1), 2), "p0", TypeError),
    (lambda: library.points_droite((0, 0), (1, 1, 1), 2), "p1", ValueError),
    (lambda: library.points_droite((0, 0), (1, 1), 2.0), "n", TypeError),
    (lambda: library.points_droite((0, 0), (1, 1), -1), "n", OverflowError),
    (lambda: library.points_arc(0, 0, "1", 0, 1, 2), "r", TypeError),
    (lambda: library.points_cercle(0, 0, 1, 2**64), "n", OverflowError),
])
def test_conversion_errors_name_the_argument(call, argname, exc):
    with pytest.raises(exc) as info:
        call()
    assert info.value.__notes__ == [f"while processing '{argname}'"]


def test_keywords_and_docstrings():
    assert library.points_droite(p0=(0, 0), p1=(2, 2), n=1) == [(1.0, 1.0)]
    assert library.points_arc.__text_signature__ == "(cx, cy, r, theta0, theta1, n)"
    assert library.points_cercle.__doc__ == (
        "`n` points around the full circle of diameter `d` at `(cx, cy)` (no closing duplicate).")
    assert library.points_droite.__doc__ == (
        "`n` evenly-spaced points along the segment `p0`->`p1`, endpoints inclusive (n=1 -> midpoint).")
