"""gmsh version 2 text meshes imported as solvable meshes."""
import math
import os

import pytest

from io_files import grid, grid_msh, msh
from varnok import VarnokError, import_gmsh

RECT_NODES = [(1, 0.0, 0.0), (2, 100.0, 0.0), (3, 100.0, 50.0), (4, 0.0, 50.0)]
RECT_T3 = [(1, 2, [1, 1], [1, 2, 3]), (2, 2, [1, 1], [1, 3, 4])]


@pytest.fixture
def write(tmp_path):
    def write(data, name="m.msh"):
        p = tmp_path / name
        p.write_bytes(data if isinstance(data, bytes) else data.encode())
        return str(p)
    return write


def saint_venant_j(a, b, terms=50):
    """Torsion constant of a solid a x b rectangle (a >= b), Saint-Venant's series
    (Timoshenko & Goodier, Theory of Elasticity, section 109)."""
    s = sum(math.tanh(n * math.pi * a / (2 * b)) / n**5 for n in range(1, 2 * terms, 2))
    return a * b**3 / 3 * (1 - 192 / math.pi**5 * (b / a) * s)


@pytest.mark.parametrize("crlf, pad", [(False, ""), (True, ""), (False, "  \t")])
def test_two_triangle_rectangle(write, crlf, pad):
    m = import_gmsh(write(msh(RECT_NODES, RECT_T3, crlf=crlf, pad=pad)))
    assert (m.n_nodes, m.n_elements, m.n_regions) == (9, 2, 1)  # 4 corners + 5 edges
    assert m.area == pytest.approx(5000.0, rel=1e-14)
    g = m.geometric()
    assert g.area == pytest.approx(5000.0, rel=1e-14)
    # b h^3 / 12 about the centroid, both axes.
    assert g.ixx_c == pytest.approx(100 * 50**3 / 12, rel=1e-12)
    assert g.iyy_c == pytest.approx(50 * 100**3 / 12, rel=1e-12)
    nodes = m.mesh_nodes()
    assert nodes.shape == (9, 2)
    assert nodes[:4].tolist() == [[0, 0], [100, 0], [100, 50], [0, 50]]


def test_physical_tags_become_sorted_regions(write):
    nodes = RECT_NODES + [(5, 200.0, 0.0), (6, 200.0, 50.0)]
    els = [(1, 2, [7, 7], [1, 2, 3]), (2, 2, [3, 3], [1, 3, 4]), (3, 2, [0], [2, 5, 6]),
           (4, 15, [1, 1], [1]), (5, 1, [2, 2], [1, 2])]  # point and line elements are skipped
    m = import_gmsh(write(msh(nodes, els)))
    assert (m.n_elements, m.n_regions) == (3, 3)
    assert m.area == pytest.approx(5000.0 + 2500.0)


def test_six_node_triangles_ids_and_no_format_section(write, warned):
    # Node ids need not start at 1; a repeated id maps to its last line, and the
    # earlier line, used by no element, is dropped.
    nodes = [(10, 0.0, 0.0), (30, 2.0, 0.0), (20, 0.0, 2.0), (41, 1.0, 0.0), (52, 1.0, 1.0),
             (63, 9.0, 9.0), (63, 0.0, 1.0)]
    m = import_gmsh(write(msh(nodes, [(1, 9, [], [10, 30, 20, 41, 52, 63])], version=None)))
    assert (m.n_nodes, m.n_elements) == (6, 1)
    assert m.area == pytest.approx(2.0)
    assert warned() == UNUSED.format("1 node", 63, 8, ", whose id a later line defines again")


def test_grid_torsion_matches_saint_venant(write):
    m = import_gmsh(write(grid_msh(100.0, 50.0, 24, 12)))
    assert m.area == pytest.approx(5000.0)
    assert m.warping().j == pytest.approx(saint_venant_j(100.0, 50.0), rel=0.01)


UNUSED = "varnok: gmsh nodes that no triangle uses were dropped: {}; the first is node {} on line {}{}\n"
GRID = grid(100.0, 50.0, 24, 12)


# Nodes no triangle uses (an arc's centre, a point of the drawing, the earlier line of
# an id given twice) are dropped: kept, they would make a mesh of separate parts, its
# area right but refused as disjoint by the warping solve. Node lines start on line 6.
@pytest.mark.parametrize("extra, warning", [
    ([(len(GRID[0]), (1000, 50.0, 80.0))], UNUSED.format("1 node", 1000, 6 + len(GRID[0]), "")),
    ([(0, (1000, 50.0, 80.0)), (40, (-7, 0.0, 0.0))], UNUSED.format("2 nodes", 1000, 6, "")),
    ([(0, (1, 50.0, 25.0))], UNUSED.format("1 node", 1, 6, ", whose id a later line defines again")),
    ([(10, (26, 1e300, -1e300))], UNUSED.format("1 node", 26, 16, ", whose id a later line defines again")),
])
def test_nodes_no_triangle_uses_are_dropped_with_a_warning(write, warned, extra, warning):
    nodes, elements = GRID
    clean = import_gmsh(write(msh(nodes, elements), "clean.msh"))
    nodes = list(nodes)
    for at, node in extra:
        nodes.insert(at, node)
    m = import_gmsh(write(msh(nodes, elements)))
    assert warned() == warning
    # The used nodes in file order, then the midside nodes, as in the clean file.
    assert m.n_nodes == clean.n_nodes
    assert m.mesh_nodes().tolist() == clean.mesh_nodes().tolist()
    assert m.mesh_nodes()[:len(GRID[0])].tolist() == [[x, y] for _, x, y in GRID[0]]
    assert m.area == pytest.approx(5000.0)
    assert m.warping().j == pytest.approx(saint_venant_j(100.0, 50.0), rel=0.01)


def test_clockwise_triangles_solve_as_counter_clockwise(write):
    ccw = import_gmsh(write(grid_msh(100.0, 50.0, 8, 4), "ccw.msh"))
    cw = import_gmsh(write(grid_msh(100.0, 50.0, 8, 4, clockwise=True), "cw.msh"))
    assert cw.area == pytest.approx(5000.0)
    assert cw.warping().j == pytest.approx(ccw.warping().j, rel=1e-9)


# A third triangle on the same side of an edge as one of the rectangle's two overlaps it:
# the section would count the overlap twice (an area of 7500 for the 5000 drawn). The
# message names the first element met that runs along an edge of the third.
@pytest.mark.parametrize("extra_nodes, extra, first", [
    ([], (3, 2, [1, 1], [1, 2, 4]), 0),
    ([], (3, 2, [1, 1], [4, 2, 1]), 1),  # listed clockwise: its edge 4 -> 1 is met first
    ([(5, 50.0, 25.0)], (3, 2, [1, 1], [2, 5, 1]), 0),  # a corner inside the rectangle
])
def test_overlapping_triangles_are_refused(write, extra_nodes, extra, first):
    with pytest.raises(VarnokError, match=rf"^import error: imported elements {first} and 2 overlap: "
                                          r"both lie on the same side of their common edge$"):
        import_gmsh(write(msh(RECT_NODES + extra_nodes, RECT_T3 + [extra])))


def test_overlapping_six_node_triangles_are_refused(write):
    nodes = RECT_NODES + [(5, 50.0, 0.0), (6, 100.0, 25.0), (7, 50.0, 25.0), (8, 0.0, 25.0), (9, 50.0, 50.0)]
    els = [(1, 9, [], [1, 2, 3, 5, 6, 7]), (2, 9, [], [1, 3, 4, 7, 9, 8]), (3, 9, [], [3, 4, 2, 9, 7, 6])]
    with pytest.raises(VarnokError, match=r"^import error: imported elements 1 and 2 overlap: "):
        import_gmsh(write(msh(nodes, els)))


NODES = "$Nodes\n3\n1 0 0 0\n2 1 0 0\n3 0 1 0\n$EndNodes\n"
ELEMENTS = "$Elements\n1\n1 2 2 0 0 1 2 3\n$EndElements\n"


@pytest.mark.parametrize("text, detail", [
    ("$MeshFormat\n", "truncated $MeshFormat"),
    ("$MeshFormat\n\n", "missing mesh version"),
    ("$MeshFormat\nv2 0 8\n", "missing mesh version"),
    ("$MeshFormat\n4.1 0 8\n", "Gmsh .msh format v4.1 is unsupported; export as version 2 ASCII"),
    ("$MeshFormat\n3.0 0 8\n", "Gmsh .msh format v3 is unsupported; export as version 2 ASCII"),
    ("$MeshFormat\n2.2 1 8\n", "binary .msh is unsupported; export as version 2 ASCII"),
    ("$Nodes\n", "missing/!count after $Nodes"),
    ("$Nodes\n3 nodes\n", "missing/!count after $Nodes"),
    ("$Nodes\n-1\n", "missing/!count after $Nodes"),
    ("$Nodes\n99999999999999999\n1 0 0 0\n", "truncated $Nodes block"),
    ("$Nodes\n1\nx 0 0\n", "bad node id"),
    ("$Nodes\n1\n1.5 0 0\n", "bad node id"),
    ("$Nodes\n1\n1\n", "bad node x"),
    ("$Nodes\n1\n1 0x10 0\n", "bad node x"),
    ("$Nodes\n1\n1 0\n", "bad node y"),
    ("$Nodes\n1\n1 0 nan\n", "node 1 has a non-finite coordinate"),
    ("$Nodes\n1\n1 inf 0\n", "node 1 has a non-finite coordinate"),
    (NODES + "$Elements\n", "missing/!count after $Elements"),
    (NODES + "$Elements\n2\n1 2 2 0 0 1 2 3\n", "truncated $Elements block"),
    (NODES + "$Elements\n1\n1 x 2 0 0 1 2 3\n", "bad element type"),
    (NODES + "$Elements\n1\n1 4294967298 2 0 0 1 2 3\n", "bad element type"),
    (NODES + "$Elements\n1\n1 2 -2 0 0 1 2 3\n", "bad element tag count"),
    (NODES + "$Elements\n1\n1 15 x 1\n", "bad element tag count"),
    (NODES + "$Elements\n1\n1 2 0 1 2 b\n", "bad node id in element"),
    (NODES + "$Elements\n1\n1 2 0 1 2 4\n", "element references undefined node 4"),
    (ELEMENTS + NODES, "element references undefined node 1"),
    (NODES, "no triangular elements (type 2 or 9) found in the .msh"),
    # a tag count of 2**64 - 1 must not wrap the node position around to the tags
    (NODES + "$Elements\n1\n1 2 18446744073709551615 1 2 3\n",
     "bad element on line 9: tag count 18446744073709551615 but 3 fields follow it"),
    (NODES + "$Nodes\n3\n4 2 0 0\n5 2 2 0\n6 1 2 0\n$Elements\n2\n1 2 0 1 2 3\n2 9 0 1 2 3 4 5 6\n",
     "mixed T3 and T6 elements in one mesh are unsupported; use a single element order"),
])
def test_parse_errors(write, text, detail):
    with pytest.raises(VarnokError) as info:
        import_gmsh(write(text))
    assert info.value.args == ("import error: " + detail,)


SQUARE = "$Nodes\n4\n1 0 0 0\n2 1 0 0\n3 1 1 0\n4 0 1 0\n$EndNodes\n$Elements\n"
TRI_A, TRI_B = "1 2 2 1 1 1 2 3\n", "2 2 2 1 1 1 3 4\n"


@pytest.mark.parametrize("elements, detail", [
    ("2\n" + TRI_A, "truncated $Elements block: line 11 ends it after 1 of 2 elements"),
    ("1\n" + TRI_A + TRI_B, "$Elements holds more lines than its count 1: line 11 is not $EndElements"),
    ("2\n7\n" + TRI_A + TRI_B, "bad element on line 10: an element needs at least 3 fields (id, type, tag count), "
                                "got 1"),
    ("2\n\n" + TRI_A, "bad element on line 10: an element needs at least 3 fields (id, type, tag count), got 0"),
    ("2\n" + TRI_A + "2 2 2 1 1 1 3\n", "bad element on line 11: a type 2 triangle needs 3 node ids after its "
                                        "tags, got 2"),
    # a vertical tab inside the node id 14 makes it the two ids 1 and 4
    ("2\n" + TRI_A + "2 2 2 1 1 1 3 1\v4\n", "bad element on line 11: a type 2 triangle needs 3 node ids after "
                                              "its tags, got 4"),
    ("2\n" + TRI_A + "2 2 2 1 1 1 3 1\x004\n", "bad node id in element"),
    ("2\n" + TRI_A + "2 2 2000000000 1 1 1 3 4\n", "bad element on line 11: tag count 2000000000 but 5 fields "
                                                   "follow it"),
    ("2\n" + TRI_A + "2 9 2 1 1 1 3 4\n", "bad element on line 11: a type 9 triangle needs 6 node ids after its "
                                          "tags, got 3"),
    ("2\n" + TRI_A + "2 1 5 1 1\n", "bad element on line 11: tag count 5 but 2 fields follow it"),
    # two fields between good elements
    ("3\n" + TRI_A + "7 2\n" + TRI_B, "bad element on line 11: an element needs at least 3 fields (id, type, tag "
                                     "count), got 2"),
    ("4\n" + TRI_A + "7 2\n" + TRI_B + "8 2 2 1 1 1 2 4\n", "bad element on line 11: an element needs at least 3 "
                                                           "fields (id, type, tag count), got 2"),
])
def test_a_malformed_element_block_is_refused_at_its_line(write, elements, detail):
    # Each of these is refused, not read as the one good triangle (area 0.5 where 1 is right).
    assert import_gmsh(write(SQUARE + "2\n" + TRI_A + TRI_B + "$EndElements\n")).area == 1.0
    with pytest.raises(VarnokError) as info:
        import_gmsh(write(SQUARE + elements + "$EndElements\n"))
    assert info.value.args == ("import error: " + detail,)


NODE_LINES = ["1 0 0 0", "2 1 0 0", "3 1 1 0", "4 0 1 0"]
ELEMENT_BLOCK = "$EndNodes\n$Elements\n2\n" + TRI_A + TRI_B + "$EndElements\n"


def square(count=4, lines=NODE_LINES, after=()):
    return "$Nodes\n" + str(count) + "\n" + "".join(f"{l}\n" for l in [*lines, *after]) + ELEMENT_BLOCK


@pytest.mark.parametrize("text, detail", [
    # the count runs past the block into $EndNodes
    (square(2000000000), "truncated $Nodes block: line 7 ends it after 4 of 2000000000 nodes"),
    (square(5), "truncated $Nodes block: line 7 ends it after 4 of 5 nodes"),
    # a block longer than its count
    (square(4, after=["5 0.5 2 0"]), "$Nodes holds more lines than its count 4: line 7 is not $EndNodes"),
    (square(3), "$Nodes holds more lines than its count 3: line 6 is not $EndNodes"),
    # a field too many or too few: a byte that split or joined two numbers
    (square(lines=["1 0 0 0", "2 1 0 0 7", "3 1 1 0", "4 0 1 0"]),
     "bad node on line 4: a node needs 4 fields (id, x, y, z), got 5"),
    (square(lines=["1 0 0 0", "2 1 0 0", "3 1 1\v5 0", "4 0 1 0"]),
     "bad node on line 5: a node needs 4 fields (id, x, y, z), got 5"),
    (square(lines=["1 0 0 0", "2 1 0 0", "3 1 10", "4 0 1 0"]),
     "bad node on line 5: a node needs 4 fields (id, x, y, z), got 3"),
    (square(lines=["1 0 0 0", "2 1 0 0", "3 1 1 0", "4 0 1 z"]), 'bad node on line 6: z "z" is not a number'),
    # nodes that all coincide, or all on one line: no area
    (square(lines=["1 2 3 0", "2 2 3 0", "3 2 3 0", "4 2 3 0"]),
     "mesh has no area: the corners of every triangle coincide or lie on one line (the first triangle is on line 10)"),
    (square(lines=["1 0 0 0", "2 1 1 0", "3 2 2 0", "4 3 3 0"]),
     "mesh has no area: the corners of every triangle coincide or lie on one line (the first triangle is on line 10)"),
])
def test_a_malformed_node_block_is_refused_at_its_line(write, text, detail):
    assert import_gmsh(write(square())).area == 1.0
    with pytest.raises(VarnokError) as info:
        import_gmsh(write(text))
    assert info.value.args == ("import error: " + detail,)


def test_a_file_cut_inside_its_last_element_line_is_truncated(write):
    # A 10 x 10 square of 100 triangles, cut two characters before the end of its last
    # element line: it is refused, not read as an area of 99 where 100 is right.
    data = grid_msh(10.0, 10.0, 10, 5)
    assert import_gmsh(write(data)).area == pytest.approx(100.0)
    cut = data[:data.rindex(b"\n$EndElements") - 2]
    with pytest.raises(VarnokError, match=r"^import error: truncated \$Elements block$"):
        import_gmsh(write(cut, "cut.msh"))


def test_accepted_headers(write):
    for fmt in ("2.2", "2.2 0 8 extra", "2.2 x"):
        assert import_gmsh(write("$MeshFormat\n" + fmt + "\n" + NODES + ELEMENTS)).n_elements == 1


def test_real_binary_file_reaches_the_binary_message(write):
    # The body of a binary file is not UTF-8: the header decides first.
    body = b"$MeshFormat\n2.2 1 8\n\x01\x00\x00\x00\n$EndMeshFormat\n$Nodes\n1\n\x01\x00\x00\x00\xff\xfe\x00\x80"
    with pytest.raises(VarnokError, match="^import error: binary .msh is unsupported; export as version 2 ASCII$"):
        import_gmsh(write(body))


def test_read_failures(write, tmp_path):
    def detail(path):
        with pytest.raises(VarnokError) as info:
            import_gmsh(path)
        return info.value.args[0]

    assert detail(str(tmp_path / "absent.msh")) == "import error: Gmsh read failed: No such file or directory"
    assert detail(str(tmp_path)) == "import error: Gmsh read failed: not a regular file"
    fifo = tmp_path / "fifo.msh"
    os.mkfifo(fifo)  # no writer: reading it would block for ever
    assert detail(str(fifo)) == "import error: Gmsh read failed: not a regular file"
    assert detail("/dev/zero") == "import error: Gmsh read failed: not a regular file"
    assert detail(write(b"\xff\xfe" + NODES.encode() + ELEMENTS.encode())) == (
        "import error: Gmsh read failed: stream did not contain valid UTF-8")


def test_argument_errors(tmp_path):
    with pytest.raises(TypeError) as info:
        import_gmsh(tmp_path / "m.msh")
    assert info.value.__notes__ == ["while processing 'path'"]
    with pytest.raises(ValueError, match="embedded null byte") as info:
        import_gmsh("m\0.msh")
    assert info.value.__notes__ == ["while processing 'path'"]
    assert import_gmsh.__text_signature__ == "(path)"


def curved_disc(r, n, x0, y0):
    """A disc of radius r as a fan of n 6-node triangles about its centre, each outer
    side bent through a midside node on the circle; nodes and elements of msh."""
    at = lambda a, rho: (x0 + rho * math.cos(a), y0 + rho * math.sin(a))
    nodes = [(1, x0, y0)]
    for k in range(n):
        a = 2 * math.pi * k / n
        nodes += [(2 + 3 * k, *at(a, r)), (3 + 3 * k, *at(a, r / 2)), (4 + 3 * k, *at(a + math.pi / n, r))]
    corner, spoke, arc = (lambda k: 2 + 3 * (k % n)), (lambda k: 3 + 3 * (k % n)), (lambda k: 4 + 3 * k)
    elements = [(k + 1, 9, [1, 1], [1, corner(k), corner(k + 1), spoke(k), arc(k), spoke(k + 1)]) for k in range(n)]
    return nodes, elements


def boundary_integrals(nodes, elements, ox, oy):
    """Area, first moments and second moments about (ox, oy) of the region the
    elements' outer sides bound, by Green's theorem along each quadratic side (its
    points at t = 0, 1/2, 1) with a 5-point Gauss rule, exact for these polynomials."""
    xy = {i: (x - ox, y - oy) for i, x, y in nodes}
    gauss = [(0.0469100770306680, 0.1184634425280945), (0.2307653449471585, 0.2393143352496832),
             (0.5, 0.2844444444444444), (0.7692346550528415, 0.2393143352496832),
             (0.9530899229693320, 0.1184634425280945)]
    sums = [0.0] * 6  # area, int x, int y, int x^2, int y^2, int xy
    for _, _, _, (_, a, b, _, m, _) in elements:
        (ax, ay), (bx, by), (mx, my) = xy[a], xy[b], xy[m]
        for t, w in gauss:
            n0, n1, n2 = (1 - t) * (1 - 2 * t), t * (2 * t - 1), 4 * t * (1 - t)
            x, y = n0 * ax + n1 * bx + n2 * mx, n0 * ay + n1 * by + n2 * my
            d0, d1, d2 = 4 * t - 3, 4 * t - 1, 4 - 8 * t
            dx, dy = d0 * ax + d1 * bx + d2 * mx, d0 * ay + d1 * by + d2 * my
            # Q dy - P dx with dQ/dx - dP/dy = 1, x, y, x^2, y^2, xy.
            terms = [x * dy, x * x / 2 * dy, -y * y / 2 * dx, x**3 / 3 * dy, -y**3 / 3 * dx, x * x * y / 2 * dy]
            sums = [s + w * v for s, v in zip(sums, terms)]
    return sums


@pytest.mark.parametrize("n, x0, y0", [(8, 0.0, 0.0), (16, 1000.0, -500.0), (11, -3.5, 70.25)])
def test_curved_six_node_triangles_are_measured_with_their_curved_sides(write, n, x0, y0):
    # The solve integrates a 6-node element over its curved sides; the area and moments
    # it is given, and those the mesh reports, must be of the same region. A disc of
    # 8 bent triangles covers 313.91 mm2 of its 314.16; its corner triangles 282.84.
    nodes, elements = curved_disc(10.0, n, x0, y0)
    a, sx, sy, sxx, syy, sxy = boundary_integrals(nodes, elements, x0, y0)
    cx, cy = sx / a, sy / a
    ixx, iyy, ixy = syy - a * cy * cy, sxx - a * cx * cx, sxy - a * cx * cy
    cx, cy = cx + x0, cy + y0
    m = import_gmsh(write(msh(nodes, elements)))
    g = m.geometric()
    assert (m.area, g.area) == pytest.approx((a, a), rel=1e-12)
    assert (g.cx, g.cy) == pytest.approx((cx, cy), abs=1e-12 * (10.0 + abs(x0) + abs(y0)))
    assert (g.ixx_c, g.iyy_c) == pytest.approx((ixx, iyy), rel=1e-9)
    assert abs(g.ixy_c - ixy) < 1e-9 * ixx
    # A disc does not warp: its torsion constant is its polar moment.
    assert m.warping().j == pytest.approx(ixx + iyy, rel=1e-9)
    # The perimeter is the length of the bent sides, the integral of |P'(t)| over each
    # (Simpson's rule on 400 steps).
    xy = {i: (x, y) for i, x, y in nodes}
    length = 0.0
    for _, _, _, (_, a, b, _, mid, _) in elements:
        (ax, ay), (bx, by), (mx, my) = xy[a], xy[b], xy[mid]
        speed = [math.hypot((4 * t - 3) * ax + (4 * t - 1) * bx + (4 - 8 * t) * mx,
                            (4 * t - 3) * ay + (4 * t - 1) * by + (4 - 8 * t) * my)
                 for t in (k / 400 for k in range(401))]
        length += (speed[0] + speed[-1] + 4 * sum(speed[1:-1:2]) + 2 * sum(speed[2:-1:2])) / 1200
    assert g.perimeter == pytest.approx(length, rel=1e-9)
