"""Generated meshes seen through a solved section: size, shape and node layout."""
import numpy as np
import pytest

import varnok


@pytest.fixture(scope="module")
def rolled_i():
    g = varnok.library.i_section(457, 191.9, 16, 9.6, 10.2, 16)
    return g, varnok.Section(g).analyze(2.0)


def test_elements_meet_the_size_and_angle_limits(rolled_i):
    _, solved = rolled_i
    nodes, elements = solved.mesh_nodes(), solved.mesh_elements().astype(np.int64)
    p0, p1, p2 = (nodes[elements[:, k]] for k in range(3))
    signed = 0.5 * ((p1[:, 0] - p0[:, 0]) * (p2[:, 1] - p0[:, 1]) - (p1[:, 1] - p0[:, 1]) * (p2[:, 0] - p0[:, 0]))
    assert (signed > 0).all()  # counter-clockwise corners
    assert signed.max() <= 2.0
    for a, b, c in ((p0, p1, p2), (p1, p2, p0), (p2, p0, p1)):
        u, v = b - a, c - a
        cos = (u * v).sum(1) / np.hypot(*u.T) / np.hypot(*v.T)
        assert np.degrees(np.arccos(cos)).min() >= 30 - 1e-9
    assert solved.min_angle_deg >= 30 - 1e-9


def test_midsides_and_shared_edges(rolled_i):
    g, solved = rolled_i
    nodes, elements = solved.mesh_nodes(), solved.mesh_elements().astype(np.int64)
    for k in range(3):
        a, b, mid = elements[:, k], elements[:, (k + 1) % 3], elements[:, 3 + k]
        assert np.array_equal(nodes[mid], (nodes[a] + nodes[b]) * 0.5)
    # Each corner edge is used by two elements, except the outline's, whose total
    # length is the perimeter of the outline.
    edges = np.sort(np.concatenate([elements[:, [k, (k + 1) % 3]] for k in range(3)]), axis=1)
    unique, counts = np.unique(edges, axis=0, return_counts=True)
    assert counts.max() == 2
    once = unique[counts == 1]
    assert np.hypot(*(nodes[once[:, 0]] - nodes[once[:, 1]]).T).sum() == pytest.approx(g.perimeter, rel=1e-12)
    # Every node is a corner or a midside of some element.
    assert np.unique(elements).size == len(nodes)


def test_hole_closer_to_the_outline_than_the_mesher_resolves_meshes_as_touching_it():
    # A hole corner 1e-13 above the bottom edge: refinement used to chase the gap (1103
    # elements); the edge now runs through the corner, as for a hole touching it.
    def solved(y):
        return varnok.Section(varnok.Geometry([[(0, 0), (10, 0), (10, 10), (0, 10)]],
                                              [[(5, y), (7, 4), (3, 4)]])).analyze(1.0)
    near, touching = solved(1e-13), solved(0.0)
    assert near.n_elements == touching.n_elements
    assert near.geometric().area == pytest.approx(100 - 8, rel=1e-13)  # square less the 4 x 4 / 2 triangle
