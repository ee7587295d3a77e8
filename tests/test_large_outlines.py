"""One large outline: a ring that neither crosses nor touches itself is taken as it
is (corners kept, repeats and straight-run points dropped); any other ring still goes
through the polygon engine."""
import pytest

from varnok import Geometry


def zigzag(n):
    """A straight bottom edge and n - 3 unit-wide teeth between heights 10 and 15."""
    t = n - 3
    return [(0.0, 0.0), (float(t), 0.0)] + [(float(t - i), 10.0 + 5.0 * (i % 2)) for i in range(t + 1)]


@pytest.mark.parametrize("n", [10, 1001, 50_000])
def test_zigzag_ring_keeps_every_corner(n):
    g = Geometry([zigzag(n)])
    (outer,), holes = g.contours()
    assert holes == [] and len(outer) == n and outer[0] == (0.0, 0.0)
    # trapezoids of width 1 between heights 10 and 15
    assert g.area == (n - 3) * 12.5


@pytest.mark.parametrize("ring, outers, area", [
    # straight-run points and repeats dropped, start at the first corner, turned counter-clockwise
    ([(0, 0), (5, 0), (10, 0), (10, 0), (10, 10), (0, 10), (0, 5)], [[(0, 0), (10, 0), (10, 10), (0, 10)]], 100),
    ([(0, 10), (10, 10), (10, 0), (0, 0)], [[(0, 10), (0, 0), (10, 0), (10, 10)]], 100),
    # a spike back along an edge is cut off
    ([(0, 0), (10, 0), (10, 10), (10, 20), (10, 10), (0, 10)], [[(0, 0), (10, 0), (10, 10), (0, 10)]], 100),
    # a crossing ring (bow-tie) splits at the crossing; each part starts at its earliest vertex
    ([(0, 0), (10, 10), (10, 0), (0, 10)], [[(10, 10), (5, 5), (10, 0)], [(0, 0), (5, 5), (0, 10)]], 50),
    # a ring touching itself at a corner (figure of eight) parts there into its two
    # lobes, as any two parts that meet only at a point are two bodies
    ([(0, 0), (10, 0), (5, 5), (10, 10), (0, 10), (5, 5)], [[(5, 5), (10, 10), (0, 10)], [(0, 0), (10, 0), (5, 5)]], 50),
])
def test_simple_and_other_rings(ring, outers, area):
    g = Geometry([ring])
    got, holes = g.contours()
    assert holes == [] and got == [[(float(x), float(y)) for x, y in r] for r in outers]
    assert g.area == area
