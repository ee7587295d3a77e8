"""Writers of DXF drawings (text, byte-coded and DXB forms) and gmsh meshes for the
import tests, the fuzz seed corpus and the examples."""
import math
import struct


class Drawing:
    """Entities as (group code, value) lists, written in any of the three forms."""

    def __init__(self, insunits=4, version="AC1027"):
        self.insunits = insunits
        self.version = version
        self.entities = []  # (kind, layer, tags, fields for DXB)

    def _add(self, kind, layer, tags, dxb=None):
        self.entities.append((kind, layer, tags, dxb))
        return self

    def line(self, a, b, layer="0"):
        return self._add("LINE", layer, [(10, a[0]), (20, a[1]), (30, 0.0), (11, b[0]), (21, b[1]), (31, 0.0)],
                         ("line", a, b))

    def circle(self, c, r, layer="0"):
        return self._add("CIRCLE", layer, [(10, c[0]), (20, c[1]), (30, 0.0), (40, r)], ("circle", c, r))

    def arc(self, c, r, start, end, layer="0"):
        return self._add("ARC", layer, [(10, c[0]), (20, c[1]), (30, 0.0), (40, r), (50, start), (51, end)],
                         ("arc", c, r, start, end))

    def lwpolyline(self, points, closed=True, bulges=None, layer="0"):
        bulges = bulges or [0.0] * len(points)
        tags = [(90, len(points)), (70, 1 if closed else 0)]
        for (x, y), b in zip(points, bulges):
            tags += [(10, x), (20, y)]
            if b:
                tags.append((42, b))
        return self._add("LWPOLYLINE", layer, tags, ("polyline", points, bulges, closed))

    def polyline(self, points, closed=True, bulges=None, layer="0"):
        """A POLYLINE with its VERTEX entities and SEQEND."""
        bulges = bulges or [0.0] * len(points)
        return self._add("POLYLINE", layer, [(66, 1), (10, 0.0), (20, 0.0), (30, 0.0), (70, 1 if closed else 0)],
                         ("polyline", points, bulges, closed))

    def spline(self, degree, knots, control, fit=(), layer="0"):
        tags = [(70, 8), (71, degree), (72, len(knots)), (73, len(control)), (74, len(fit))]
        tags += [(40, k) for k in knots]
        for x, y in control:
            tags += [(10, x), (20, y), (30, 0.0)]
        for x, y in fit:
            tags += [(11, x), (21, y), (31, 0.0)]
        return self._add("SPLINE", layer, tags)

    def tags(self):
        out = [(999, "written by the varnok tests"), (0, "SECTION"), (2, "HEADER"), (9, "$ACADVER"),
               (1, self.version)]
        if self.insunits is not None:
            out += [(9, "$INSUNITS"), (70, self.insunits)]
        out += [(0, "ENDSEC"), (0, "SECTION"), (2, "TABLES"), (0, "TABLE"), (2, "LAYER"), (0, "ENDTAB"),
                (0, "ENDSEC"), (0, "SECTION"), (2, "ENTITIES")]
        for kind, layer, tags, dxb in self.entities:
            out += [(0, kind), (5, "1F"), (100, "AcDbEntity"), (8, layer)] + tags
            if kind == "POLYLINE":
                _, points, bulges, _ = dxb
                for (x, y), b in zip(points, bulges):
                    out += [(0, "VERTEX"), (8, layer), (10, x), (20, y), (30, 0.0), (42, b), (70, 0)]
                out += [(0, "SEQEND"), (8, layer)]
        out += [(0, "ENDSEC"), (0, "EOF")]
        return out

    def text(self, crlf=False):
        return text_form(self.tags(), crlf)

    def binary(self, one_byte_codes=False):
        return binary_form(self.tags(), one_byte_codes)

    def dxb(self, real_mode=True):
        return dxb_form(self.entities, real_mode)


def _value_text(v):
    return repr(float(v)) if isinstance(v, float) else str(v)


def text_form(tags, crlf=False):
    """Group codes right-aligned in 3 columns, as the common writers pad them."""
    nl = "\r\n" if crlf else "\n"
    return "".join(f"{code:>3}{nl}{_value_text(v)}{nl}" for code, v in tags).encode()


def _kind(code, wide_28x):
    """The struct format of a group code's value in the byte-coded form ("s": a
    NUL-terminated string); 280-289 take 16 bits from R13 on, one byte before."""
    ranges = [
        ("s", [(0, 9), (100, 100), (102, 102), (105, 105), (300, 369), (390, 399), (410, 419), (430, 439),
               (470, 481), (999, 1009)]),
        ("d", [(10, 59), (110, 149), (210, 239), (460, 469), (1010, 1059)]),
        ("h", [(60, 79), (170, 179), (270, 279), (370, 389), (400, 409), (1060, 1070)]),
        ("i", [(90, 99), (420, 429), (440, 459), (1071, 1071)]),
        ("q", [(160, 169)]),
        ("h" if wide_28x else "b", [(280, 289)]),
        ("b", [(290, 299)]),
    ]
    for k, spans in ranges:
        if any(lo <= code <= hi for lo, hi in spans):
            return k
    raise ValueError(f"no byte-coded type for group code {code}")


def _wide_28x(tags, one_byte_codes):
    """From R13 (AC1012) on; without a $ACADVER, as the code width implies."""
    for (c0, v0), (c1, v1) in zip(tags, tags[1:]):
        if (c0, v0, c1) == (9, "$ACADVER", 1):
            return v1[2:].isdigit() and int(v1[2:]) >= 1012
    return not one_byte_codes


def binary_form(tags, one_byte_codes=False):
    out = bytearray(b"AutoCAD Binary DXF\r\n\x1a\x00")
    wide = _wide_28x(tags, one_byte_codes)
    for code, v in tags:
        if one_byte_codes:
            out += bytes([code]) if code < 255 else b"\xff" + struct.pack("<h", code)
        else:
            out += struct.pack("<h", code)
        k = _kind(code, wide)
        out += (str(v).encode() + b"\0") if k == "s" else struct.pack("<" + k, v)
    return bytes(out)


def dxb_form(entities, real_mode=True):
    """The DXB interchange form: one type byte per item, coordinates as reals (or
    16-bit integers when real_mode is false)."""
    out = bytearray(b"AutoCAD DXB 1.0\r\n\x1a\x00")
    if real_mode:
        out += b"\x87" + struct.pack("<h", 1)
    w = (lambda *v: struct.pack(f"<{len(v)}d", *v)) if real_mode else (
        lambda *v: struct.pack(f"<{len(v)}h", *(round(x) for x in v)))
    layer = "0"
    for kind, lay, _, dxb in entities:
        if lay != layer:
            out += b"\x81" + lay.encode() + b"\0"
            layer = lay
        if dxb is None:
            raise ValueError(f"{kind} has no DXB item")
        if dxb[0] == "line":
            out += b"\x01" + w(*dxb[1], *dxb[2])
        elif dxb[0] == "circle":
            out += b"\x03" + w(*dxb[1], dxb[2])
        elif dxb[0] == "arc":
            angles = (struct.pack("<2d", dxb[3], dxb[4]) if real_mode
                      else struct.pack("<2i", round(dxb[3] * 1e6), round(dxb[4] * 1e6)))
            out += b"\x08" + w(*dxb[1], dxb[2]) + angles
        elif dxb[0] == "polyline":
            _, points, bulges, closed = dxb
            out += b"\x13" + struct.pack("<h", 1 if closed else 0)
            for (x, y), b in zip(points, bulges):
                out += b"\x14" + w(x, y)
                if b:
                    out += b"\x85" + (struct.pack("<d", b) if real_mode else struct.pack("<i", round(b * 2**24)))
            out += b"\x11"
    return bytes(out + b"\x00")


# ---- the plate with a hole: 100 x 50, a 20 mm hole at (50, 25)

def plate_with_hole(hole="circle", outline="lwpolyline", layer="0", insunits=4, scale=1.0):
    """The rectangle 100 x 50 with a hole of diameter 20 at its centre, in drawing
    units of `scale` millimetres."""
    d = Drawing(insunits)
    s = 1.0 / scale
    rect = [(0.0, 0.0), (100.0 * s, 0.0), (100.0 * s, 50.0 * s), (0.0, 50.0 * s)]
    if outline == "lwpolyline":
        d.lwpolyline(rect, layer=layer)
    elif outline == "lines":
        # Shuffled, two of them drawn backwards.
        d.line(rect[2], rect[3], layer).line(rect[1], rect[0], layer)
        d.line(rect[3], rect[0], layer).line(rect[2], rect[1], layer)
    c, r = (50.0 * s, 25.0 * s), 10.0 * s
    if hole == "circle":
        d.circle(c, r, layer)
    elif hole == "arcs":
        d.arc(c, r, 180.0, 360.0, layer).arc(c, r, 0.0, 180.0, layer)
    elif hole == "bulges":
        d.lwpolyline([(c[0] + r, c[1]), (c[0] - r, c[1])], bulges=[1.0, 1.0], layer=layer)
    return d


PLATE_AREA = 5000.0 - 32 * 100 * math.sin(math.pi / 32)  # the hole as a 64-gon of radius 10


# ---- gmsh

def msh(nodes, elements, crlf=False, version="2.2 0 8", pad=""):
    """nodes: [(id, x, y)], elements: [(id, type, tags, node ids)]."""
    lines = []
    if version is not None:
        lines += [f"$MeshFormat{pad}", version, "$EndMeshFormat"]
    lines += [f"$Nodes{pad}", str(len(nodes))]
    lines += [f"{i} {x!r} {y!r} 0" for i, x, y in nodes]
    lines += ["$EndNodes", f"$Elements{pad}", str(len(elements))]
    lines += [" ".join(map(str, [i, t, len(tags), *tags, *ids])) for i, t, tags, ids in elements]
    lines += ["$EndElements", ""]
    return ("\r\n" if crlf else "\n").join(lines).encode()


def grid_msh(a, b, nx, ny, clockwise=False, tag=1):
    """The rectangle a x b as an nx x ny grid, each cell split into two 3-node triangles."""
    return msh(*grid(a, b, nx, ny, clockwise, tag))


def grid(a, b, nx, ny, clockwise=False, tag=1):
    """The nodes and elements of grid_msh."""
    nodes = [(1 + j * (nx + 1) + i, a * i / nx, b * j / ny) for j in range(ny + 1) for i in range(nx + 1)]
    elements = []
    for j in range(ny):
        for i in range(nx):
            n0 = 1 + j * (nx + 1) + i
            n1, n2, n3 = n0 + 1, n0 + nx + 2, n0 + nx + 1
            for tri in ((n0, n1, n2), (n0, n2, n3)):
                if clockwise:
                    tri = (tri[0], tri[2], tri[1])
                elements.append((len(elements) + 1, 2, [tag, tag], list(tri)))
    return nodes, elements
