"""Importing a DXF drawing: a 300 x 200 concrete strip drawn in metres with a
concrete-filled steel tube on its own layer, read as one outline and as a
two-material section."""
import pathlib
import tempfile

import varnok


def dxf_text(insunits, entities):
    """A minimal text DXF: a header with $INSUNITS, then (kind, layer, tags) entities."""
    tags = [(0, "SECTION"), (2, "HEADER"), (9, "$INSUNITS"), (70, insunits), (0, "ENDSEC"),
            (0, "SECTION"), (2, "ENTITIES")]
    for kind, layer, fields in entities:
        tags += [(0, kind), (8, layer)] + fields
    tags += [(0, "ENDSEC"), (0, "EOF")]
    return "".join(f"{code:>3}\n{value}\n" for code, value in tags)


# Drawn in metres ($INSUNITS 6): the slab as four LINEs in no particular order, the
# tube as a CIRCLE (outside) and a bulged closed polyline of two half circles (bore).
slab = [((0.3, 0.0), (0.3, 0.2)), ((0.0, 0.0), (0.3, 0.0)), ((0.0, 0.2), (0.0, 0.0)), ((0.3, 0.2), (0.0, 0.2))]
entities = [("LINE", "CONCRETE", [(10, a[0]), (20, a[1]), (11, b[0]), (21, b[1])]) for a, b in slab]
entities.append(("CIRCLE", "STEEL", [(10, 0.15), (20, 0.1), (40, 0.05)]))
entities.append(("LWPOLYLINE", "STEEL", [(70, 1), (10, 0.19), (20, 0.1), (42, 1.0), (10, 0.11), (20, 0.1), (42, 1.0)]))
entities.append(("LINE", "DIMENSIONS", [(10, 0.0), (20, -0.05), (11, 0.3), (21, -0.05)]))

with tempfile.TemporaryDirectory() as tmp:
    path = pathlib.Path(tmp) / "slab.dxf"
    path.write_text(dxf_text(6, entities))

    # Every closed loop of every layer: the slab, the tube (a loop inside it is a hole)
    # and the bore (inside two loops: material again).
    outline = varnok.import_dxf(str(path))
    outers, holes = outline.contours()
    print(f"import_dxf: area {outline.area:.1f} mm2, {len(outers)} outer ring(s), {len(holes)} hole(s),"
          f" bounds {tuple(round(v, 3) for v in outline.bounds)}", flush=True)

    concrete = varnok.Material("C30/37", 33000.0, 0.2, 30.0, 2.5e-9)
    steel = varnok.Material("S355", 210000.0, 0.3, 355.0, 7.85e-9)
    # The dimension layer has no material: it is skipped with a warning on stderr.
    # The steel region cuts the concrete only where the tube wall is: the bore stays concrete.
    compound = varnok.import_dxf_composite(str(path), {"CONCRETE": concrete, "STEEL": steel}, arc_segments=96)
    print(f"import_dxf_composite: {compound.n_regions} regions, area {compound.area:.1f} mm2")

    section = varnok.CompositeSection(compound)
    props = section.composite()
    print(f"  EA = {props.get_ea(concrete.elastic_modulus):.1f} mm2 (concrete units),"
          f" centroid ({props.cx:.2f}, {props.cy:.2f})")
    ixx, iyy, _ = props.get_eic(concrete.elastic_modulus)
    print(f"  transformed Ixx = {ixx:.4g} mm4, Iyy = {iyy:.4g} mm4")
    warping = section.warping([200.0, 50.0])
    print(f"  GJ = {warping.gj:.4g} N mm2")
