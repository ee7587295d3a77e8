"""DXF drawings imported as one material region per mapped layer."""
import pytest

from io_files import PLATE_AREA, Drawing, plate_with_hole
from varnok import CompositeSection, CompoundGeometry, Material, VarnokError, import_dxf_composite

CONCRETE = Material("concrete", 30000.0, 0.2, 30.0, 2.5e-6)
STEEL = Material("steel", 200000.0, 0.3, 355.0, 7.85e-6)
HOLE = 5000.0 - PLATE_AREA
SKIPPED = "varnok: DXF layers with no material in layer_materials were skipped: {}\n"
UNCLOSED = ("varnok: DXF open pieces that close no loop were left out: {} pieces; "
            'the first open end is at ({}, {}) on layer "{}"\n')
NO_MATCH = "non-positive material area: no DXF layer with closed loops matched a material in layer_materials"


@pytest.fixture
def write(tmp_path):
    def write(data, name="d.dxf"):
        p = tmp_path / name
        p.write_bytes(data if isinstance(data, bytes) else data.text())
        return str(p)
    return write


def square(d, x0, y0, size, layer):
    return d.lwpolyline([(x0, y0), (x0 + size, y0), (x0 + size, y0 + size), (x0, y0 + size)], layer=layer)


def error_of(*args, **kw):
    with pytest.raises(VarnokError) as info:
        import_dxf_composite(*args, **kw)
    return info.value.args[0]


def two_layer_plate():
    d = plate_with_hole(layer="concrete")
    d.circle((50.0, 25.0), 10.0, layer="steel")
    square(d, 200.0, 0.0, 10.0, "notes")
    d.line((0.0, -10.0), (100.0, -10.0), layer="dims")
    return d


@pytest.mark.parametrize("form", ["text", "binary"])
def test_two_layers_and_the_skipped_layer_warning(write, warned, form):
    d = two_layer_plate()
    path = write(d.text() if form == "text" else d.binary())
    g = import_dxf_composite(path, {"steel": STEEL, "concrete": CONCRETE})
    assert isinstance(g, CompoundGeometry)
    assert g.n_regions == 2
    assert g.area == pytest.approx(5000.0, rel=1e-13)
    assert g.ea == pytest.approx(PLATE_AREA * 30000.0 + HOLE * 200000.0, rel=1e-13)
    assert warned() == SKIPPED.format('["dims", "notes"]')


# A triangle on three corners of the square is a hole of its layer: half the square.
def test_hole_with_every_corner_on_the_outline(write):
    d = square(Drawing(), 0.0, 0.0, 100.0, "concrete")
    d.lwpolyline([(0.0, 0.0), (100.0, 0.0), (100.0, 100.0)], layer="concrete")
    g = import_dxf_composite(write(d), {"concrete": CONCRETE})
    assert g.area == 5000.0 and g.ea == 5000.0 * 30000.0


def test_layers_in_byte_order_and_the_last_wins_overlaps(write):
    # A [0,10], B [5,15], a [10,20] (x ranges, all 10 high): processed A, B, a, so a cuts B
    # and B cuts A: EA = 50 E_A + 50 E_B + 100 E_a.
    d = Drawing()
    d.lwpolyline([(10.0, 0.0), (20.0, 0.0), (20.0, 10.0), (10.0, 10.0)], layer="a")
    d.lwpolyline([(5.0, 0.0), (15.0, 0.0), (15.0, 10.0), (5.0, 10.0)], layer="B")
    d.lwpolyline([(0.0, 0.0), (10.0, 0.0), (10.0, 10.0), (0.0, 10.0)], layer="A")
    mats = {name: Material(name, e, 0.0, 1.0, 1.0) for name, e in (("a", 100.0), ("B", 10.0), ("A", 1.0))}
    g = import_dxf_composite(write(d), mats)
    assert CompositeSection(g).composite().get_ea() == pytest.approx(50 + 500 + 10000, rel=1e-12)


def test_a_ring_the_geometry_leaves_out_is_reported_with_its_layer(write, warned):
    # A vertex at 1e20 makes the steel layer's tolerance 1e13 mm: its plate and its
    # circle are slivers at that size, and the refusal names the plate.
    d = plate_with_hole(layer="concrete")
    d.lwpolyline([(200.0, 0.0), (300.0, 0.0), (300.0, 50.0), (1e20, 25.0)], layer="steel")
    d.circle((250.0, 25.0), 10.0, layer="steel")
    with pytest.raises(VarnokError, match=r"every ring is narrower than the touching tolerance \(10000000000000 mm"
                       r".*the one reaching farthest is LWPOLYLINE on layer \"steel\""):
        import_dxf_composite(write(d), {"steel": STEEL, "concrete": CONCRETE})


def test_names_match_exactly_and_pieces_stay_in_their_layer(write, warned):
    d = Drawing()
    square(d, 0.0, 0.0, 10.0, "Steel")
    # A square of lines split over two mapped layers closes in neither.
    d.line((20.0, 0.0), (30.0, 0.0), layer="x").line((30.0, 0.0), (30.0, 10.0), layer="x")
    d.line((30.0, 10.0), (20.0, 10.0), layer="y").line((20.0, 10.0), (20.0, 0.0), layer="y")
    assert error_of(write(d), {"steel": STEEL, "x": STEEL, "y": STEEL}) == NO_MATCH
    assert warned() == (UNCLOSED.format(2, 20, 0, "x") + UNCLOSED.format(2, 30, 10, "y")
                                      + SKIPPED.format('["Steel"]'))


@pytest.mark.parametrize("drawing, warning", [
    (two_layer_plate(), SKIPPED.format('["concrete", "dims", "notes", "steel"]')),
    (Drawing(), ""),
    (Drawing().circle((0.0, 0.0), 1.0, layer='q"uote\\'), SKIPPED.format('["q\\"uote\\\\"]')),
])
def test_nothing_mapped(write, warned, drawing, warning):
    assert error_of(write(drawing), {}) == NO_MATCH
    assert warned() == warning


def test_geometry_error_ends_the_call_before_the_warning(write, warned):
    d = Drawing().lwpolyline([(0.0, 0.0), (1.0, 0.0), (1.0, 0.0)], layer="bad")
    square(d, 5.0, 5.0, 1.0, "unmapped")
    assert error_of(write(d), {"bad": STEEL}) == (
        'degenerate polygon: LWPOLYLINE on layer "bad": contour has 2 distinct vertices (minimum 3)')
    assert warned() == ""


def test_options_and_load_failures(write, tmp_path):
    d = plate_with_hole(layer="c", insunits=6, scale=1000.0)
    g = import_dxf_composite(write(d), {"c": CONCRETE}, arc_segments=64, merge_tol=1e-6, unit_scale=None)
    assert g.area == pytest.approx(PLATE_AREA, rel=1e-12)
    assert import_dxf_composite(write(d), {"c": CONCRETE}, unit_scale=2000.0).area == pytest.approx(
        4 * PLATE_AREA, rel=1e-12)
    assert error_of(str(tmp_path), {"c": CONCRETE}) == (
        f'import error: DXF load failed: "{tmp_path}": not a regular file')


def test_argument_errors(write):
    path = write(plate_with_hole(layer="c"))
    for args, kw, exc, name in [
        ((path, [("c", CONCRETE)]), {}, TypeError, "layer_materials"),
        ((path, {1: CONCRETE}), {}, TypeError, "layer_materials"),
        ((path, {"c": "concrete"}), {}, TypeError, "layer_materials"),
        ((1, {}), {}, TypeError, "path"),
    ]:
        with pytest.raises(exc) as info:
            import_dxf_composite(*args, **kw)
        assert info.value.__notes__ == [f"while processing '{name}'"]
    assert import_dxf_composite.__text_signature__ == (
        "(path, layer_materials, arc_segments=64, merge_tol=1e-6, unit_scale=None)")


def test_a_negative_arc_segment_count_is_refused_by_name(write):
    with pytest.raises(VarnokError, match="^arc_segments must not be negative, got -3$"):
        import_dxf_composite(write(plate_with_hole(layer="c")), {"c": CONCRETE}, arc_segments=-3)


def test_a_piece_of_no_size_is_left_out_of_its_layer_with_a_warning(write, warned):
    # It refused the drawing: "merge_tol must be below the extent of the open pieces (0)".
    d = plate_with_hole(layer="c").line((7.0, 8.0), (7.0, 8.0), layer="c").arc((1.0, 2.0), 0.0, 0.0, 45.0, layer="c")
    g = import_dxf_composite(write(d), {"c": CONCRETE})
    assert g.area == pytest.approx(PLATE_AREA, rel=1e-13)
    assert warned() == UNCLOSED.format(2, 7, 8, "c")


def test_warnings_cover_the_mapped_layers_only(write, warned):
    # The outline as an ELLIPSE and the void as loose LINEs on the mapped layer; a
    # block reference and loose LINEs on an unmapped one, which is skipped anyway.
    d = plate_with_hole(layer="c")
    d._add("ELLIPSE", "c", [(10, 0.0), (20, 0.0), (11, 10.0), (21, 0.0), (40, 0.5), (41, 0.0), (42, 6.0)])
    d._add("INSERT", "dims", [(2, "ARROW"), (10, 0.0), (20, 0.0)])
    d.line((0.0, 60.0), (10.0, 60.0), layer="dims")
    d.line((20.0, 20.0), (30.0, 20.0), layer="c").line((30.0, 20.0), (30.0, 30.0), layer="c")
    g = import_dxf_composite(write(d), {"c": CONCRETE})
    assert g.area == pytest.approx(PLATE_AREA, rel=1e-13)
    assert warned() == (
        "varnok: DXF import skipped entities that may draw outlines: 1 ELLIPSE\n"
        + UNCLOSED.format(2, 20, 20, "c") + SKIPPED.format('["dims"]'))
