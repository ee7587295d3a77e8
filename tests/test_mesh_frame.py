"""Meshing does not depend on where a section lies or on its scale: a copy moved
exactly, or scaled by a power of two, gets the same triangulation, moved or scaled."""
import numpy as np
import pytest

from varnok import Geometry, Material, Section

STEEL = Material("steel", 210000.0, 0.3, 355.0, 7.85e-6)


def i_ring(d, b, tf, tw, x0=0.0, y0=0.0, scale=1.0):
    xl, xr = (b - tw) / 2, (b + tw) / 2
    pts = [(0, 0), (b, 0), (b, tf), (xr, tf), (xr, d - tf), (b, d - tf), (b, d), (0, d), (0, d - tf),
           (xl, d - tf), (xl, tf), (0, tf)]
    return [(x0 + scale * x, y0 + scale * y) for x, y in pts]


@pytest.fixture(scope="module")
def at_origin():
    return Section(Geometry([i_ring(300, 150, 10.75, 7.125)]), STEEL).analyze(20.0)


@pytest.mark.parametrize("x0, y0", [(1024.0, 0.0), (1024.0, -2048.0), (-65536.0, 4096.0)])
def test_a_moved_copy_is_meshed_alike(at_origin, x0, y0):
    moved = Section(Geometry([i_ring(300, 150, 10.75, 7.125, x0, y0)]), STEEL).analyze(20.0)
    np.testing.assert_array_equal(moved.mesh_elements(), at_origin.mesh_elements())
    np.testing.assert_allclose(moved.mesh_nodes() - [x0, y0], at_origin.mesh_nodes(), rtol=0, atol=1e-10)
    # the solve works about the centroid in the section's frame: equal to rounding
    assert moved.warping().j == pytest.approx(at_origin.warping().j, rel=1e-10)


@pytest.mark.parametrize("k", [-4, 12])
def test_a_scaled_copy_is_meshed_alike(at_origin, k):
    s = 2.0**k
    scaled = Section(Geometry([i_ring(300, 150, 10.75, 7.125, scale=s)]), STEEL).analyze(20.0 * s * s)
    np.testing.assert_array_equal(scaled.mesh_elements(), at_origin.mesh_elements())
    np.testing.assert_array_equal(scaled.mesh_nodes(), at_origin.mesh_nodes() * s)
    assert scaled.warping().j == pytest.approx(at_origin.warping().j * s**4, rel=1e-12)
