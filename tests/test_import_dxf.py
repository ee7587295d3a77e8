"""DXF drawings imported as one Geometry: the three file forms, units, stitching,
nesting, and the refusal of malformed or hostile files."""
import math
import os
import pathlib
import re
import struct
import subprocess
import sys
import warnings

import pytest

from io_files import PLATE_AREA, Drawing, binary_form, plate_with_hole, text_form
from varnok import VarnokError, import_dxf

HOLE_AREA = 5000.0 - PLATE_AREA  # the 64-gon of radius 10
UNITLESS = ("varnok: DXF $INSUNITS is Unitless; assuming millimetres "
            "(pass unit_scale=... to import_dxf or import_dxf_composite to override)\n")
NO_LOOPS = ("import error: no closed loops found in DXF "
            "(need closed polylines, circles, or stitchable arcs/lines)")

FORMS = {
    "text": lambda d: d.text(),
    "text-crlf": lambda d: d.text(crlf=True),
    "binary": lambda d: d.binary(),
    "binary-1-byte-codes": lambda d: d.binary(one_byte_codes=True),
    "dxb": lambda d: d.dxb(),
    "dxb-integer-mode": lambda d: d.dxb(real_mode=False),
}


@pytest.fixture
def write(tmp_path):
    def write(data, name="d.dxf"):
        p = tmp_path / name
        p.write_bytes(data if isinstance(data, bytes) else data.text())
        return str(p)
    return write


def import_error(path, **kw):
    with pytest.raises(VarnokError) as info:
        import_dxf(path, **kw)
    return info.value.args[0]


# The hole of radius 10 comes out as the 64-gon of area 32 r^2 sin(2 pi / 64) whichever
# entities draw it, and in every file form.
@pytest.mark.parametrize("form", FORMS)
@pytest.mark.parametrize("outline, hole", [
    ("lwpolyline", "circle"), ("lwpolyline", "arcs"), ("lwpolyline", "bulges"), ("lines", "circle")])
def test_plate_with_hole(write, warned, form, outline, hole):
    g = import_dxf(write(FORMS[form](plate_with_hole(hole, outline))))
    assert g.area == pytest.approx(PLATE_AREA, rel=1e-13)
    outers, holes = g.contours()
    assert (len(outers), len(outers[0]), len(holes), len(holes[0])) == (1, 4, 1, 64)
    assert g.bounds == pytest.approx((0, 0, 100, 50))
    # DXB has no header, hence no units.
    assert warned() == (UNITLESS if form.startswith("dxb") else "")


def test_bulged_polyline_entity_and_sparse_arcs(write):
    d = Drawing()
    d.polyline([(0.0, 0.0), (100.0, 0.0), (100.0, 50.0), (0.0, 50.0)])
    d.polyline([(60.0, 25.0), (40.0, 25.0)], bulges=[1.0, 1.0])
    assert import_dxf(write(d)).area == pytest.approx(PLATE_AREA, rel=1e-13)
    # 8 segments per turn: the hole is an octagon, 2 r^2 sqrt(2).
    assert import_dxf(write(d), arc_segments=8).area == pytest.approx(5000 - 200 * math.sqrt(2), rel=1e-13)


def test_spline_closed_by_a_line(write):
    # Quadratic Bezier (0,0)-(5,10)-(10,0): y = 2x - x^2/5, area 100/3 under it; 64 chords
    # of width h = 10/64 lose h^2/3 in all (the trapezoid rule's error for a parabola).
    d = Drawing().spline(2, [0, 0, 0, 1, 1, 1], [(0, 0), (5, 10), (10, 0)]).line((0.0, 0.0), (10.0, 0.0))
    h = 10 / 64
    assert import_dxf(write(d)).area == pytest.approx(100 / 3 - h * h / 3, rel=1e-12)


SQUARE = [(0.0, 0.0), (2.0, 0.0), (2.0, 2.0), (0.0, 2.0)]


# With no segments per turn a circle is its inscribed triangle (3 sqrt(3) r^2 / 4), a
# bulge is its chord, and the Bezier above is sampled at 4 points per control point: 12
# chords of h = 10/12 losing h^2/3 under the parabola.
@pytest.mark.parametrize("drawing, area, n_points", [
    (Drawing().circle((0.0, 0.0), 2.0), 3 * math.sqrt(3), 3),
    (Drawing().lwpolyline(SQUARE, bulges=[1.0] * 4), 4.0, 4),
    (Drawing().spline(2, [0, 0, 0, 1, 1, 1], [(0, 0), (5, 10), (10, 0)]).line((0.0, 0.0), (10.0, 0.0)),
     100 / 3 - (10 / 12) ** 2 / 3, 13),
])
def test_no_segments_per_turn(write, drawing, area, n_points):
    g = import_dxf(write(drawing), arc_segments=0)
    assert g.area == pytest.approx(area, rel=1e-12)
    outers, holes = g.contours()
    assert (len(outers), len(outers[0]), holes) == (1, n_points, [])


# A hole drawn with every corner on the outline (on the middles of its sides, or on
# three of its corners) is cut out, as in Geometry(outers, holes).
@pytest.mark.parametrize("hole, area", [
    ([(50.0, 0.0), (100.0, 50.0), (50.0, 100.0), (0.0, 50.0)], 5000.0),
    ([(0.0, 0.0), (100.0, 0.0), (100.0, 100.0)], 5000.0),
    ([(0.0, 0.0), (100.0, 0.0), (100.0, 40.0), (0.0, 40.0)], 6000.0),
])
def test_hole_with_every_corner_on_the_outline(write, hole, area):
    d = Drawing().lwpolyline([(0.0, 0.0), (100.0, 0.0), (100.0, 100.0), (0.0, 100.0)]).lwpolyline(hole)
    assert import_dxf(write(d)).area == area


def test_coordinates_as_stored_and_seams_of_the_chain(write):
    # Millimetres, or a unit_scale of 1: no arithmetic touches the coordinates.
    pts = [(0.1, 0.2), (3.3, 0.2), (3.3, 7.7)]
    path = write(Drawing(insunits=4).lwpolyline(pts))
    for kw in ({}, {"unit_scale": 1.0}):
        assert sorted(import_dxf(path, **kw).contours()[0][0]) == sorted(pts)
    # Two half circles with a 0.001 degree gap at 180: the chain starts from the arc
    # drawn last, so the seam there keeps its start point, not the other arc's end.
    d = Drawing().arc((0.0, 0.0), 10.0, 0.0, 180.0).arc((0.0, 0.0), 10.0, 180.001, 360.0)
    ring = import_dxf(write(d), arc_segments=4, merge_tol=0.01).contours()[0][0]
    seam = math.radians(180.001)
    assert len(ring) == 4
    assert any(math.hypot(x - 10 * math.cos(seam), y - 10 * math.sin(seam)) < 1e-12 for x, y in ring)
    assert all(math.hypot(x + 10.0, y) > 1e-4 for x, y in ring)


@pytest.mark.parametrize("code, scale", [(1, 25.4), (2, 304.8), (5, 10.0), (6, 1000.0), (14, 100.0), (4, 1.0)])
def test_insunits_scales_to_millimetres(write, warned, code, scale):
    g = import_dxf(write(plate_with_hole(insunits=code, scale=scale)))
    assert g.area == pytest.approx(PLATE_AREA, rel=1e-12)
    assert warned() == ""


# Every drawing-units code against its length in millimetres from the unit's definition
# (international inch 25.4 mm, US survey foot 1200/3937 m, IAU astronomical unit,
# Julian light year, parsec 648000/pi au).
INSUNITS_MM = {
    1: 25.4, 2: 12 * 25.4, 3: 5280 * 12 * 25.4, 4: 1.0, 5: 10.0, 6: 1e3, 7: 1e6, 8: 25.4e-6, 9: 25.4e-3,
    10: 36 * 25.4, 11: 1e-7, 12: 1e-6, 13: 1e-3, 14: 100.0, 15: 1e4, 16: 1e5, 17: 1e12,
    18: 149597870700e3, 19: 299792458e3 * 365.25 * 86400, 20: 149597870700e3 * 648000 / math.pi,
    21: 1200e3 / 3937, 22: 100e3 / 3937, 23: 3600e3 / 3937, 24: 6336e6 / 3937,
}


@pytest.mark.parametrize("code, mm", INSUNITS_MM.items())
def test_every_insunits_code_scales_by_its_unit(write, code, mm):
    path = write(Drawing(insunits=code).lwpolyline([(0.0, 0.0), (1e4, 0.0), (1e4, 2e4), (0.0, 2e4)]))
    assert import_dxf(path).bounds == pytest.approx((0.0, 0.0, 1e4 * mm, 2e4 * mm), rel=1e-15)


@pytest.mark.parametrize("insunits", [0, None, 99])
def test_unitless_drawing_warns_once_and_stays_in_millimetres(write, warned, insunits):
    path = write(plate_with_hole(insunits=insunits))
    assert import_dxf(path).area == pytest.approx(PLATE_AREA, rel=1e-13)
    assert warned() == UNITLESS
    # An explicit scale silences it.
    assert import_dxf(path, unit_scale=1.0).area == pytest.approx(PLATE_AREA, rel=1e-13)
    assert warned() == ""


def test_import_warnings_can_be_caught_silenced_or_left_to_print(write):
    path = write(plate_with_hole(insunits=0))
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(UserWarning, match=r"pass unit_scale=\.\.\. to import_dxf"):
            import_dxf(path)
    # Left alone, the default filter prints it on standard error, at the caller's line.
    script = f"import varnok\nvarnok.import_dxf({path!r})\n"
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=60)
    assert done.returncode == 0
    assert done.stderr == f"<string>:2: UserWarning: {UNITLESS}"
    done = subprocess.run([sys.executable, "-W", "ignore", "-c", script], capture_output=True, text=True,
                          timeout=60)
    assert (done.returncode, done.stderr) == (0, "")


def test_unit_scale_replaces_the_header(write):
    path = write(plate_with_hole(insunits=6, scale=1000.0))  # drawn in metres
    assert import_dxf(path, unit_scale=1000).area == pytest.approx(PLATE_AREA, rel=1e-12)
    assert import_dxf(path, unit_scale=2000.0).area == pytest.approx(4 * PLATE_AREA, rel=1e-12)


@pytest.mark.parametrize("value, shown", [(0.0, "0"), (-2.0, "-2"), (math.nan, "NaN"), (math.inf, "inf")])
def test_unit_scale_must_be_finite_and_positive(write, value, shown):
    assert import_error(write(plate_with_hole()), unit_scale=value) == (
        f"import error: unit_scale must be a finite positive number, got {shown}")


def test_merge_tolerance_and_lost_chains(write, warned):
    gap = Drawing().line((0.0, 0.0), (10.0, 0.0)).line((10.0, 0.0), (10.0, 10.0)).line((10.0, 10.0), (0.001, 0.0))
    path = write(gap)
    assert import_error(path) == NO_LOOPS
    assert warned() == UNCLOSED.format("3 pieces", 0, 0, "0")
    assert import_dxf(path, merge_tol=0.01).area == pytest.approx(50.0, rel=1e-3)
    assert warned() == ""
    assert import_error(path, merge_tol=-1.0) == NO_LOOPS
    assert warned() == UNCLOSED.format("3 pieces", 0.001, 0, "0")
    # A back-and-forth pair closes into a two-point loop, dropped as too short.
    assert import_error(write(Drawing().line((0.0, 0.0), (5.0, 0.0)).line((5.0, 0.0), (0.0, 0.0)))) == NO_LOOPS
    assert import_error(write(Drawing())) == NO_LOOPS


# Zero-length LINEs and arcs of radius 0 are common in CAD exports: each used to refuse
# the drawing with "merge_tol must be below the extent of the open pieces (0)".
@pytest.mark.parametrize("outline", ["lwpolyline", "lines"])
@pytest.mark.parametrize("piece", [
    lambda d: d.line((20.0, 20.0), (20.0, 20.0)),
    lambda d: d.arc((20.0, 20.0), 0.0, 0.0, 90.0),
    lambda d: d.lwpolyline([(20.0, 20.0)] * 3, closed=False),
    lambda d: d.lwpolyline([(20.0, 20.0)], closed=False),
], ids=["line", "arc", "polyline", "one-vertex-polyline"])
def test_a_piece_of_no_size_is_left_out_with_the_usual_warning(write, warned, outline, piece):
    d = piece(Drawing()) if outline == "lwpolyline" else piece(plate_with_hole(outline=outline))
    if outline == "lwpolyline":
        d.lwpolyline([(0.0, 0.0), (100.0, 0.0), (100.0, 50.0), (0.0, 50.0)])
    g = import_dxf(write(d))
    assert g.area == (5000.0 if outline == "lwpolyline" else pytest.approx(PLATE_AREA, rel=1e-13))
    assert warned() == UNCLOSED.format("1 piece", 20, 20, "0")


def test_a_piece_of_no_size_does_not_widen_the_open_pieces_extent(write):
    # The hole's two arcs span 20: a zero-length LINE far off must not let merge_tol 30 join them.
    d = plate_with_hole(hole="arcs").line((1000.0, 1000.0), (1000.0, 1000.0))
    with pytest.raises(VarnokError, match=r"^merge_tol must be below the extent of the open pieces \(20\), got 30$"):
        import_dxf(write(d), merge_tol=30.0)


@pytest.mark.parametrize("points, message", [
    ([(0.0, 0.0), (1.0, 0.0), (1.0, 0.0)],
     'degenerate polygon: LWPOLYLINE on layer "0": contour has 2 distinct vertices (minimum 3)'),
    ([(0.0, 0.0), (1.0, 0.0), (2.0, 0.0)], 'non-positive material area: LWPOLYLINE on layer "0": net area <= 0'),
])
def test_geometry_errors_pass_through(write, points, message):
    assert import_error(write(Drawing().lwpolyline(points))) == message


@pytest.mark.parametrize("data, detail", [
    (b"", "no DXF data (empty file)"),
    (b"  0\nSECTION\n  2\nENTITIES\n  0\nLINE\n 10\n", "line 7: group code 10 has no value line (truncated file?)"),
    (b"  0\nSECTION\n  2\nENTITIES\n  0\nLINE\n 10\n1e999\n  0\nENDSEC\n  0\nEOF\n",
     "line 7: group code 10 value is not a finite number (in LINE)"),
    (b"  0\nSECTION\n  2\nENTITIES\n  0\nCIRCLE\n 40\nten\n  0\nENDSEC\n  0\nEOF\n",
     "line 7: group code 40 value \"ten\" is not a number (in CIRCLE)"),
    (b"  0\nSECTION\n  2\nENTITIES\n", "section \"ENTITIES\" is not closed by ENDSEC (truncated file?)"),
    (b"  0\nSECTION\n  2\nENTITIES\n  0\nENDSEC\n", "missing EOF marker (truncated file?)"),
    (b"\x00\x01garbage", "line 1: invalid group code \"\\0\\u{1}garbage\""),
    (b"AutoCAD Binary DXF\r\n\x1a\x00\x00\x00SECTION\x00\x02\x00ENTI",
     "byte offset 32: unterminated string (truncated file?)"),
    (b"AutoCAD Binary DXF\r\n\x1a\x00\x00\x00SECTION\x00\x02\x00ENTITIES\x00\x0a\x00\x00\x00",
     "byte offset 43: unexpected end of data (truncated file?)"),
    (b"AutoCAD Binary DXF\r\n\x1a\x00\x00\x00SECTION\x00\x39\x30\x00",
     "byte offset 32: unknown group code 12345"),
    (b"AutoCAD DXB 1.0\r\n\x1a\x00\x01\x00\x00", "DXB byte offset 19: unexpected end of data (truncated file?)"),
    (b"AutoCAD DXB 1.0\r\n\x1a\x00\x03\x00\x00\x00\x00\x05\x00", "DXB: missing end-of-file item (truncated file?)"),
    (b"AutoCAD DXB 1.0\r\n\x1a\x00\x63", "DXB byte offset 19: unknown item type 99"),
    (b"AutoCAD DXB 1.0\r\n\x1a\x00\x87\x01\x00\x03" + b"\x00\x00\x00\x00\x00\x00\xf8\x7f" * 3 + b"\x00",
     "DXB byte offset 22: value is not a finite number"),
])
def test_malformed_files(write, data, detail):
    assert import_error(write(data)) == "import error: DXF load failed: " + detail


def test_paths_that_are_not_regular_files(tmp_path):
    missing = str(tmp_path / "absent.dxf")
    assert import_error(missing) == f'import error: DXF load failed: "{missing}": No such file or directory'
    fifo = tmp_path / "fifo.dxf"
    os.mkfifo(fifo)  # no writer: opening it for reading would block
    for p in (str(tmp_path), str(fifo), "/dev/zero"):
        assert import_error(p) == f'import error: DXF load failed: "{p}": not a regular file'


def test_hostile_counts_are_refused(write):
    huge_arc = write(Drawing().arc((0.0, 0.0), 1.0, 0.0, 1e300))
    assert import_error(huge_arc) == ('import error: ARC on layer "0": tessellation needs more than 1000000 '
                                      "segments (lower arc_segments or check the entity)")
    circle = write(plate_with_hole())
    assert import_error(circle, arc_segments=2**62).startswith(
        'import error: CIRCLE on layer "0": tessellation needs more')
    big = write(Drawing().line((0.0, 0.0), (1e300, 0.0)).circle((0.0, 0.0), 1e300))
    assert import_error(big, unit_scale=1e10) == (
        'import error: LINE on layer "0" gives a non-finite coordinate after tessellation and unit scaling')
    overflow = write(Drawing().circle((1e308, 0.0), 1e308, layer="c"))
    assert import_error(overflow) == (
        'import error: CIRCLE on layer "c" gives a non-finite coordinate after tessellation and unit scaling')


def test_arguments(write, tmp_path):
    path = write(plate_with_hole())
    g = import_dxf(path=path, arc_segments=32, merge_tol=1e-3, unit_scale=None)
    assert len(g.contours()[1][0]) == 32
    for kwargs, exc, name in [
        ({"path": pathlib.Path(path)}, TypeError, "path"),
        ({"path": path, "arc_segments": 1.5}, TypeError, "arc_segments"),
        ({"path": path, "merge_tol": "x"}, TypeError, "merge_tol"),
        ({"path": path, "unit_scale": "1"}, TypeError, "unit_scale"),
        ({"path": path[:-3] + "\0dxf"}, ValueError, "path"),
    ]:
        with pytest.raises(exc) as info:
            import_dxf(**kwargs)
        assert info.value.__notes__ == [f"while processing '{name}'"]
    assert import_dxf.__text_signature__ == "(path, arc_segments=64, merge_tol=1e-6, unit_scale=None)"


@pytest.mark.parametrize("kwargs, message", [
    ({"arc_segments": -3}, r"arc_segments must not be negative, got -3"),
    ({"merge_tol": math.nan}, r"merge_tol must be finite, got NaN"),
    # as wide as the drawing, every end would meet every other
    ({"merge_tol": 1e300}, r"merge_tol must be below the extent of the open pieces \(10\), got 1e\+300$"),
    ({"merge_tol": 1e16}, r"merge_tol must be below the extent of the open pieces \(10\), got 1e\+16$"),
    ({"merge_tol": 123456.5}, r"merge_tol must be below the extent of the open pieces \(10\), got 123456.5$"),
    ({"merge_tol": 10.0}, r"merge_tol must be below the extent of the open pieces \(10\), got 10$"),
])
def test_bad_option_values_are_refused_by_name(write, kwargs, message):
    # They used to pass: NaN stitched nothing, 1e300 anything, -3 raised OverflowError.
    square = Drawing().line((0, 0), (10, 0)).line((10, 0), (10, 10)).line((10, 10), (0, 10)).line((0, 10), (0, 0))
    path = write(square)
    assert import_dxf(path, merge_tol=9.0).area == 100.0
    with pytest.raises(VarnokError, match="^" + message):
        import_dxf(path, **kwargs)


@pytest.mark.parametrize("drawing, kind", [
    (Drawing().circle((0.0, 0.0), -5.0), "circle"),
    (Drawing().arc((0.0, 0.0), -5.0, 0.0, 180.0).line((-5.0, 0.0), (5.0, 0.0)), "arc"),
])
def test_a_negative_radius_is_refused_at_its_line(write, drawing, kind):
    # Each was read as the radius 5.
    with pytest.raises(VarnokError, match=rf'^import error: DXF load failed: line 47: {kind} radius -5 is negative '
                                          rf'\(in {kind.upper()} on layer "0"\)$'):
        import_dxf(write(drawing))


def test_layer_names_and_text_values_byte_for_byte(write):
    # Layers are not needed by import_dxf, but odd names and padded codes must read.
    tags = [(0, "SECTION"), (2, "ENTITIES"), (0, "CIRCLE"), (8, " Odd layer \t"), (10, 1.0), (20, 2.0),
            (40, 3.0), (0, "ENDSEC"), (0, "EOF")]
    for data in (text_form(tags), binary_form(tags)):
        assert import_dxf(write(data), unit_scale=1.0).area == pytest.approx(32 * 9 * math.sin(math.pi / 32))


def test_dxb_scale_factor_multiplies_integer_coordinates(write):
    data = (b"AutoCAD DXB 1.0\r\n\x1a\x00" + b"\x80" + struct.pack("<d", 0.5)
            + b"\x03" + struct.pack("<3h", 100, 50, 20) + b"\x00")
    g = import_dxf(write(data), unit_scale=1.0)
    assert g.area == pytest.approx(32 * 100 * math.sin(math.pi / 32), rel=1e-13)
    assert g.bounds == pytest.approx((40, 15, 60, 35))


# ---- drawings written by CAD programs: the byte-coded form of every release, the
# entities that are not read, and open pieces that close no loop.

def cad_drawing(version):
    """The plate with a hole inside the sections a CAD program writes around it, with
    group codes from every integer range: header variables, a dimension style, an
    entity's line weight, true colour, transparency and extended data, and a
    dictionary and a record of the objects section."""
    tags = [(0, "SECTION"), (2, "HEADER")]
    if version:
        tags += [(9, "$ACADVER"), (1, version)]
    tags += [(9, "$INSUNITS"), (70, 4), (9, "$ENDCAPS"), (280, 1), (9, "$JOINSTYLE"), (280, 2),
             (9, "$XEDIT"), (290, 1), (9, "$CELWEIGHT"), (370, -1), (9, "$CEPSNTYPE"), (380, 0),
             (9, "$REQUIREDVERSIONS"), (160, 0), (0, "ENDSEC"),
             (0, "SECTION"), (2, "TABLES"), (0, "TABLE"), (2, "DIMSTYLE"), (5, "A"), (70, 1),
             (0, "DIMSTYLE"), (105, "27"), (2, "Standard"), (70, 0), (170, 0), (179, 2), (270, 2), (279, 0),
             (280, 0), (281, 1), (289, 3), (371, -2), (372, -2), (0, "ENDTAB"), (0, "ENDSEC"),
             (0, "SECTION"), (2, "ENTITIES"),
             (0, "LWPOLYLINE"), (5, "2F"), (8, "0"), (62, 1), (370, 25), (420, 16744448), (440, 33554661),
             (90, 4), (70, 1), (43, 0.0)]
    for x, y in [(0.0, 0.0), (100.0, 0.0), (100.0, 50.0), (0.0, 50.0)]:
        tags += [(10, x), (20, y)]
    tags += [(1001, "VARNOK"), (1070, 7), (1071, 123456), (1000, "web"), (1040, 1.5),
             (0, "CIRCLE"), (5, "30"), (8, "0"), (10, 50.0), (20, 25.0), (30, 0.0), (40, 10.0),
             (0, "ENDSEC"),
             (0, "SECTION"), (2, "OBJECTS"), (0, "DICTIONARY"), (5, "C"), (330, "0"), (100, "AcDbDictionary"),
             (280, 0), (281, 1), (3, "ACAD_GROUP"), (350, "D"),
             (0, "XRECORD"), (5, "E"), (330, "C"), (100, "AcDbXrecord"), (280, 1), (60, 1), (79, -1), (90, 70000),
             (99, -5), (160, 2**40), (170, 3), (179, 4), (270, 5), (279, 6), (282, 7), (289, 8), (290, 1),
             (299, 0), (370, 9), (389, 10), (400, 11), (409, 12), (420, 13), (429, 14), (440, 15), (459, 16),
             (460, 0.25), (470, "note"),
             (0, "ENDSEC"), (0, "EOF")]
    return tags


RELEASES = ["AC1012", "AC1014", "AC1015", "AC1018", "AC1021", "AC1024", "AC1027", "AC1032"]


# From R13 on the byte-coded form gives the codes 280-289 16-bit values (one byte
# before); every other integer range keeps its width. Each form reads like the text.
@pytest.mark.parametrize("version, one_byte_codes", [
    ("AC1009", True), *[(v, False) for v in RELEASES], (None, True), (None, False)])
def test_byte_coded_drawings_of_every_release_read_like_their_text(write, warned, version, one_byte_codes):
    tags = cad_drawing(version)
    text = import_dxf(write(text_form(tags), "t.dxf"))
    data = binary_form(tags, one_byte_codes=one_byte_codes)
    if version == "AC1015":
        # The dictionary's flags as an R2000 writer puts them: code 280, two value bytes, code 281.
        assert b"\x18\x01\x00\x00\x19\x01\x01\x00" in data
    binary = import_dxf(write(data, "b.dxf"))
    assert binary.area == text.area == pytest.approx(PLATE_AREA, rel=1e-13)
    assert binary.contours() == text.contours()
    assert warned() == ""


def test_a_release_older_than_its_code_width(write):
    # An R12 drawing with 2-byte codes still has one-byte 280s: the release decides.
    tags = cad_drawing("AC1009")
    assert import_dxf(write(binary_form(tags))).area == pytest.approx(PLATE_AREA, rel=1e-13)
    # "AC2.10" and its like are older still.
    tags[tags.index((1, "AC1009"))] = (1, "AC2.10")
    assert import_dxf(write(binary_form(tags))).area == pytest.approx(PLATE_AREA, rel=1e-13)


SKIPPED_OUTLINES = "varnok: DXF import skipped entities that may draw outlines: {}"
OFF_PLANE = ("read entities with a non-default extrusion direction as stored, not turned into the drawing plane "
             "(they may come out mirrored): {}")
UNCLOSED = ("varnok: DXF open pieces that close no loop were left out: {}; the first open end is at ({}, {}) "
            'on layer "{}"\n')


def with_unread_entities(d, layer="0"):
    """An elliptical outline with an elliptical void, a hatch, a block reference and
    a filled triangle: none of them read."""
    d._add("ELLIPSE", layer, [(10, 50.0), (20, 100.0), (30, 0.0), (11, 40.0), (21, 0.0), (31, 0.0),
                              (40, 0.5), (41, 0.0), (42, 2 * math.pi)])
    d._add("ELLIPSE", layer, [(10, 50.0), (20, 100.0), (30, 0.0), (11, 20.0), (21, 0.0), (31, 0.0),
                              (40, 0.5), (41, 0.0), (42, 2 * math.pi)])
    d._add("HATCH", layer, [(10, 0.0), (20, 0.0), (30, 0.0), (210, 0.0), (220, 0.0), (230, 1.0), (2, "SOLID"),
                            (70, 1), (71, 0), (91, 1), (92, 2), (72, 1), (73, 1), (93, 2), (10, 0.0), (20, 0.0),
                            (10, 5.0), (20, 5.0), (97, 0), (75, 0), (76, 1), (98, 0)])
    d._add("INSERT", layer, [(2, "COLUMN"), (10, 300.0), (20, 0.0), (30, 0.0), (41, 1.0), (42, 1.0), (50, 0.0)])
    d._add("SOLID", layer, [(10, 0.0), (20, 0.0), (11, 1.0), (21, 0.0), (12, 0.0), (22, 1.0), (13, 0.0), (23, 1.0)])
    return d


def extruded(d, kind, tags, z=-1.0, layer="0"):
    return d._add(kind, layer, tags + [(210, 0.0), (220, 0.0), (230, z)])


@pytest.mark.parametrize("form", ["text", "binary"])
def test_entities_not_read_are_named_in_one_warning(write, warned, form):
    d = with_unread_entities(plate_with_hole())
    # Arcs, circles and 2D polylines lie in the plane their extrusion direction is
    # normal to; lines and splines are in world coordinates whatever it says.
    extruded(d, "CIRCLE", [(10, -200.0), (20, 0.0), (30, 0.0), (40, 5.0)])
    extruded(d, "LWPOLYLINE", [(90, 3), (70, 1), (10, 300.0), (20, 0.0), (10, 310.0), (20, 0.0),
                               (10, 300.0), (20, 10.0)], z=2.0)  # +z, only longer: in the plane
    extruded(d, "LINE", [(10, 0.0), (20, -9.0), (11, 5.0), (21, -9.0)])
    g = import_dxf(write(FORMS[form](d)))
    # The reading rules stay: what is read comes out as before, the mirrored circle
    # where its stored centre is.
    circle = 32 * 25 * math.sin(math.pi / 32)
    assert g.area == pytest.approx(PLATE_AREA + circle + 50.0, rel=1e-13)
    assert g.bounds == pytest.approx((-205, -5, 310, 50))
    assert warned() == (
        SKIPPED_OUTLINES.format("2 ELLIPSE, 1 HATCH, 1 INSERT, 1 SOLID") + "; "
        + OFF_PLANE.format("1 CIRCLE") + "\n" + UNCLOSED.format("1 piece", 0, -9, "0"))


def test_arcs_mirrored_against_lines_are_reported_with_the_open_end(write, warned):
    # A D shape: the LINE from (0, -10) to (0, 10) and the right half circle, drawn as an
    # ARC with extrusion (0, 0, -1) whose stored centre is (-0, 0) and angles 90..270.
    # Read as stored, the arc bulges to the left and still meets the line's ends.
    d = Drawing()
    d.line((0.0, -10.0), (0.0, 10.0))
    extruded(d, "ARC", [(10, 0.0), (20, 0.0), (30, 0.0), (40, 10.0), (50, 90.0), (51, 270.0)])
    g = import_dxf(write(d))
    assert g.bounds == pytest.approx((-10, -10, 0, 10))
    assert warned() == "varnok: DXF import " + OFF_PLANE.format("1 ARC") + "\n"
    # Tilted off the plane, an arc and a 2D polyline are reported; a 3D polyline is
    # in world coordinates.
    d = Drawing()
    extruded(d, "ARC", [(10, 0.0), (20, 0.0), (40, 1.0), (50, 0.0), (51, 90.0)], z=0.0)
    d._add("POLYLINE", "0", [(66, 1), (70, 9), (210, 0.0), (220, 1.0), (230, 0.0)],
           ("polyline", [(0.0, 0.0), (1.0, 0.0), (0.0, 1.0)], [0.0] * 3, True))
    d._add("POLYLINE", "0", [(66, 1), (70, 1), (210, 0.0), (220, 1.0), (230, 0.0)],
           ("polyline", [(5.0, 0.0), (6.0, 0.0), (5.0, 1.0)], [0.0] * 3, True))
    assert import_dxf(write(d)).area == pytest.approx(1.0)
    assert warned() == (
        "varnok: DXF import " + OFF_PLANE.format("1 ARC, 1 POLYLINE") + "\n"
        + UNCLOSED.format("1 piece", 1, 0, "0"))


def test_dxb_solids_and_traces_are_reported(write, warned):
    data = (b"AutoCAD DXB 1.0\r\n\x1a\x00" + b"\x87" + struct.pack("<h", 1)
            + b"\x03" + struct.pack("<3d", 0.0, 0.0, 1.0)
            + b"\x0b" + struct.pack("<8d", 0, 0, 1, 0, 0, 1, 1, 1) + b"\x81walls\x00"
            + b"\x09" + struct.pack("<8d", 0, 0, 1, 0, 0, 1, 1, 1) * 1 + b"\x00")
    import_dxf(write(data), unit_scale=1.0)
    assert warned() == SKIPPED_OUTLINES.format("1 SOLID, 1 TRACE") + "\n"


# Every kind not read that may draw an outline is reported under its name as written
# (cut at 40 bytes, other than printable bytes as "?"): an unknown kind, a misspelt
# LWPOLYLINE, a VERTEX with no POLYLINE. They were skipped silently. Text, dimensions,
# points and the like draw none.
@pytest.mark.parametrize("form", ["text", "binary"])
@pytest.mark.parametrize("kinds, warning", [
    (["MPOLYGON"], "1 MPOLYGON"),
    (["MLINE", "3DSOLID", "MLINE"], "1 3DSOLID, 2 MLINE"),
    (["BODY", "3DFACE", "MESH", "WIPEOUT", "SURFACE"], "1 3DFACE, 1 BODY, 1 MESH, 1 SURFACE, 1 WIPEOUT"),
    (["LWPOLY1INE"], "1 LWPOLY1INE"),
    (["WIDGET", "VERTEX"], "1 VERTEX, 1 WIDGET"),
    (["X" * 41, "LW\x01POLY"], "1 LW?POLY, 1 " + "X" * 40 + "..."),
    (["TEXT", "MTEXT", "DIMENSION", "POINT", "LEADER", "MULTILEADER", "VIEWPORT", "IMAGE", "XLINE"], None),
])
def test_every_kind_not_read_that_may_draw_an_outline_is_reported(write, warned, form, kinds, warning):
    d = plate_with_hole()
    for kind in kinds:
        d._add(kind, "0", [(90, 4), (70, 1), (10, 0.0), (20, 0.0), (10, 300.0), (20, 0.0), (10, 300.0),
                           (20, 300.0), (10, 0.0), (20, 300.0)])
    assert import_dxf(write(FORMS[form](d))).area == pytest.approx(PLATE_AREA, rel=1e-13)
    assert warned() == ("" if warning is None else SKIPPED_OUTLINES.format(warning) + "\n")


def test_dxb_3d_faces_are_reported(write, warned):
    data = (b"AutoCAD DXB 1.0\r\n\x1a\x00" + b"\x87" + struct.pack("<h", 1)
            + b"\x03" + struct.pack("<3d", 0.0, 0.0, 1.0)
            + b"\x81walls\x00" + b"\x16" + struct.pack("<12d", 0, 0, 0, 9, 0, 0, 9, 9, 0, 0, 9, 0) + b"\x00")
    import_dxf(write(data), unit_scale=1.0)
    assert warned() == SKIPPED_OUTLINES.format("1 3DFACE") + "\n"


LEFT_OUT = ("varnok: DXF rings narrower than the touching tolerance ({} mm, 1e-7 of the largest distance between the "
            "drawing's points) were left out: 1 ring; the first is {}\n")
PLATE = [(0.0, 0.0), (100.0, 0.0), (100.0, 50.0), (0.0, 50.0)]


# A vertex typed 1e20 makes the touching tolerance 1e13 mm: every ring is a sliver at
# that size, so nothing is left, and the refusal names the ring reaching that far.
@pytest.mark.parametrize("draw, source", [
    (lambda d, pts: d.lwpolyline(pts), 'LWPOLYLINE on layer "0"'),
    (lambda d, pts: d.polyline(pts), 'POLYLINE on layer "0"'),
    (lambda d, pts: [d.line(pts[i], pts[(i + 1) % len(pts)]) for i in range(len(pts))],
     'loop of 5 open pieces starting with LINE on layer "0"'),
])
def test_a_ring_the_geometry_leaves_out_is_reported(write, warned, draw, source):
    d = Drawing().circle((50.0, 25.0), 10.0)
    draw(d, PLATE + [(1e20, 25.0)])
    with pytest.raises(VarnokError, match="every ring is narrower than the touching tolerance "
                       r"\(10000000000000 mm.*the one reaching farthest is " + re.escape(source)):
        import_dxf(write(d))
    # The plate as drawn is kept, with strips 1e-3 and 2e-5 mm wide beside it (the
    # tolerance is 1.2e-5 mm, and a strip twice as wide is still material).
    d = Drawing().circle((50.0, 25.0), 10.0)
    draw(d, PLATE)
    d.lwpolyline([(0.0, 60.0), (100.0, 60.0), (100.0, 60.001), (0.0, 60.001)])
    d.lwpolyline([(0.0, 70.0), (100.0, 70.0), (100.0, 70.00002), (0.0, 70.00002)])
    assert import_dxf(write(d)).area == pytest.approx(PLATE_AREA + 0.1 + 0.002, rel=1e-12)
    assert warned() == ""
    # A strip 2e-6 mm wide, a sixth of the tolerance, is left out, and said so.
    d.lwpolyline([(0.0, 80.0), (100.0, 80.0), (100.0, 80.000002), (0.0, 80.000002)])
    assert import_dxf(write(d)).area == pytest.approx(PLATE_AREA + 0.1 + 0.002, rel=1e-12)
    text = warned()
    tol = text.split("(")[1].split(" mm")[0]
    assert text == LEFT_OUT.format(tol, 'LWPOLYLINE on layer "0"')
    assert float(tol) == pytest.approx(1e-7 * math.hypot(100.0, 80.000002), rel=1e-6)


# Past 1e154 the squares of the points' distances overflow: the far vertex is refused
# as at 1e20, not left out with the plate so that the circle meant as a hole is the
# section (its 64-gon's area, 313.65).
@pytest.mark.parametrize("far", [1e155, 1e300, 1.7e308])
def test_a_ring_reaching_beyond_the_squares_of_doubles_is_refused(write, far):
    d = Drawing().circle((50.0, 25.0), 10.0)
    d.lwpolyline(PLATE + [(100.0, far)])
    with pytest.raises(VarnokError, match=r"every ring is narrower than the touching tolerance \(\d+ mm.*the one "
                       r'reaching farthest is LWPOLYLINE on layer "0"'):
        import_dxf(write(d))


# A coordinate an entity leaves out is not read as 0 (a vertex at y = 0 made the
# triangle (60, 60) (70, 60) (70, ?) 300 where it is 50), nor a vertex fewer than the
# count dropped: the entity is refused at its line, naming the missing field, as a
# field that is not a number is.
LW = [(90, 3), (70, 1), (10, 60.0), (20, 60.0), (10, 70.0), (20, 60.0), (10, 70.0), (20, 70.0)]


@pytest.mark.parametrize("kind, tags, missing", [
    ("LWPOLYLINE", LW[:-1], "no y (group code 20) for its vertex 3"),
    ("LWPOLYLINE", LW[:5] + LW[6:], "no y (group code 20) for its vertex 2"),
    ("LWPOLYLINE", LW[:3] + [(20, 61.0)] + LW[3:], "a y (group code 20) that follows no x (10) of a vertex"),
    # a vertex lost, or one too many, against its count
    ("LWPOLYLINE", [(90, 4)] + LW[1:], "3 vertices where its count (group code 90) says 4"),
    ("LWPOLYLINE", [(90, 2)] + LW[1:], "3 vertices where its count (group code 90) says 2"),
    ("LINE", [(10, 60.0), (20, 60.0), (11, 70.0)], "no end y (group code 21)"),
    ("LINE", [(20, 60.0), (11, 70.0), (21, 70.0)], "no start x (group code 10)"),
    ("CIRCLE", [(10, 60.0), (20, 60.0)], "no radius (group code 40)"),
    ("ARC", [(10, 60.0), (20, 60.0), (40, 5.0), (50, 0.0)], "no end angle (group code 51)"),
])
def test_an_entity_missing_a_coordinate_is_refused_at_its_line(write, kind, tags, missing):
    d = Drawing().lwpolyline([(-50.0, -50.0), (50.0, -50.0), (50.0, 50.0), (-50.0, 50.0)])
    d._add(kind, "walls", tags)
    text = d.text()
    lines = text.decode().split("\n")
    # The last entity of its kind; i, counted from 0, is the line of its "0" counted from 1.
    at = [i for i, line in enumerate(lines) if line == kind and lines[i - 1].strip() == "0"][-1]
    with pytest.raises(VarnokError) as info:
        import_dxf(write(text))
    assert info.value.args == (f'import error: DXF load failed: line {at}: {kind} on layer "walls" has {missing}',)
    # With the field the entity is read.
    d = Drawing().lwpolyline([(-50.0, -50.0), (50.0, -50.0), (50.0, 50.0), (-50.0, 50.0)])
    d._add("LWPOLYLINE", "walls", LW)
    assert import_dxf(write(d.text(), "whole.dxf")).area == pytest.approx(10050.0)


def test_a_polyline_vertex_missing_its_y_is_refused_at_its_line(write):
    d = Drawing().polyline([(0.0, 0.0), (10.0, 0.0), (10.0, 10.0)])
    tags = d.tags()
    k = [i for i, (code, v) in enumerate(tags) if code == 0 and v == "VERTEX"][1]
    assert tags[k + 3][0] == 20
    del tags[k + 3]
    text = text_form(tags)
    lines = text.decode().split("\n")
    at = [i for i, line in enumerate(lines) if line == "VERTEX" and lines[i - 1].strip() == "0"][1]
    with pytest.raises(VarnokError) as info:
        import_dxf(write(text))
    assert info.value.args == (f'import error: DXF load failed: line {at}: VERTEX on layer "0" has no y (group code 20)',)


SMALL_CIRCLE = 32 * 0.09 * math.sin(math.pi / 32)  # the 64-gon of radius 0.3


# A square of four LINEs loses its chain when a loose line touches a corner, or when one
# edge is drawn twice: only the small circle is left, and the warning says so.
@pytest.mark.parametrize("extra, unused, end", [
    ([((0.0, 0.0), (-1.0, -1.0))], "5 pieces", (0, 0)),
    ([((0.0, 0.0), (2.0, 0.0))], "3 pieces", (2, 0)),
])
def test_open_pieces_left_out_are_counted(write, warned, extra, unused, end):
    d = Drawing().circle((1.0, 1.0), 0.3, layer="bars")
    for a, b in [((0.0, 0.0), (2.0, 0.0)), ((2.0, 0.0), (2.0, 2.0)), ((2.0, 2.0), (0.0, 2.0)),
                 ((0.0, 2.0), (0.0, 0.0))] + extra:
        d.line(a, b, layer="web")
    assert import_dxf(write(d)).area == pytest.approx(SMALL_CIRCLE, rel=1e-13)
    assert warned() == UNCLOSED.format(unused, *end, "web")
    # With nothing else to keep, the warning comes before the error.
    d.entities.pop(0)
    assert import_error(write(d)) == NO_LOOPS
    assert warned() == UNCLOSED.format(unused, *end, "web")


def test_rings_that_are_points_are_dropped(write, warned):
    d = plate_with_hole().circle((10.0, 10.0), 0.0).circle((20.0, 20.0), 1e-12)
    d.lwpolyline([(5.0, 5.0)] * 3)
    assert import_dxf(write(d)).area == pytest.approx(PLATE_AREA, rel=1e-13)
    assert import_error(write(Drawing().circle((1.0, 1.0), 0.0))) == NO_LOOPS
    assert warned() == ""


# An error that one entity causes names it.
@pytest.mark.parametrize("drawing, segments, message", [
    (plate_with_hole().lwpolyline([(0.0, 0.0), (1.0, 0.0), (1.0, 0.0)], layer="web"), 64,
     'degenerate polygon: LWPOLYLINE on layer "web": contour has 2 distinct vertices (minimum 3)'),
    (plate_with_hole().line((0.0, 0.0), (1.0, 0.0), layer="w").lwpolyline(
        [(1.0, 0.0), (1.0, 0.0), (0.0, 0.0)], closed=False, layer="w"), 64,
     'degenerate polygon: loop of 2 open pieces starting with LWPOLYLINE on layer "w": '
     "contour has 2 distinct vertices (minimum 3)"),
    (Drawing().spline(2999, list(range(6000)), [(float(i), 0.0) for i in range(3000)], layer="s"), 64,
     'import error: SPLINE on layer "s": degree 2999 with 3000 control points is too costly to tessellate'),
    (Drawing().lwpolyline([(0.0, 0.0), (1.0, 0.0)], bulges=[1e300, 0.0], layer="p"), 2**40,
     'import error: LWPOLYLINE on layer "p": bulge arc tessellation needs more than 1000000 segments '
     "(lower arc_segments or check the entity)"),
    # a bulge of 1e300 once drew an arc 8e16 mm wide from a chord of 1
    (Drawing().lwpolyline([(0.0, 0.0), (1.0, 0.0), (1.0, 1.0)], bulges=[1e300, 0.0, 0.0], layer="p"), 64,
     'import error: LWPOLYLINE on layer "p": a bulge draws an arc farther than 100 times the drawing\'s '
     "extent (1) beyond its points; check the bulge values"),
    (Drawing().polyline([(0.0, 0.0), (1.0, 0.0), (1.0, 1.0)], bulges=[0.0, -1e6, 0.0], layer="q"), 64,
     'import error: POLYLINE on layer "q": a bulge draws an arc farther than 100 times the drawing\'s '
     "extent (1) beyond its points; check the bulge values"),
    (b"  0\nSECTION\n  2\nENTITIES\n  0\nARC\n  8\nflange\n 40\n1,5\n  0\nENDSEC\n  0\nEOF\n", 64,
     'import error: DXF load failed: line 9: group code 40 value "1,5" is not a number (in ARC on layer "flange")'),
])
def test_errors_name_the_entity(write, drawing, segments, message):
    assert import_error(write(drawing), arc_segments=segments) == message
