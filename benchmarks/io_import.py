"""DXF and gmsh import times: many stitched LINEs, a fine circle grid, many separate circles,
a large mesh."""
import math
import pathlib
import random
import struct
import tempfile
import time

from varnok import import_dxf, import_gmsh


def timed(label, f):
    t0 = time.perf_counter()
    out = f()
    print(f"  {label:<52} {1e3 * (time.perf_counter() - t0):8.1f} ms")
    return out


def text_dxf(entities):
    tags = [(0, "SECTION"), (2, "HEADER"), (9, "$INSUNITS"), (70, 4), (0, "ENDSEC"), (0, "SECTION"), (2, "ENTITIES")]
    for kind, fields in entities:
        tags += [(0, kind), (8, "0")] + fields
    tags += [(0, "ENDSEC"), (0, "EOF")]
    return "".join(f"{c:>3}\n{v}\n" for c, v in tags).encode()


def binary_dxf(entities):
    out = bytearray(b"AutoCAD Binary DXF\r\n\x1a\x00")
    tags = [(0, "SECTION"), (2, "ENTITIES")]
    for kind, fields in entities:
        tags += [(0, kind), (8, "0")] + fields
    tags += [(0, "ENDSEC"), (0, "EOF")]
    for c, v in tags:
        out += struct.pack("<h", c)
        out += (v.encode() + b"\0") if isinstance(v, str) else struct.pack("<d" if c < 60 else "<h", v)
    return bytes(out)


def squares_as_lines(n, seed=1):
    """n unit squares 2 apart, each as four LINEs; all LINEs shuffled, half reversed."""
    rng = random.Random(seed)
    lines = []
    side = int(n**0.5) + 1
    for k in range(n):
        x, y = 2.0 * (k % side), 2.0 * (k // side)
        pts = [(x, y), (x + 1, y), (x + 1, y + 1), (x, y + 1)]
        for i in range(4):
            a, b = pts[i], pts[(i + 1) % 4]
            lines.append((b, a) if rng.random() < 0.5 else (a, b))
    rng.shuffle(lines)
    return [("LINE", [(10, a[0]), (20, a[1]), (11, b[0]), (21, b[1])]) for a, b in lines]


def polygon_as_lines(n, seed=2):
    """A regular n-gon of radius 1000 as n LINEs, shuffled, half reversed."""
    import math
    rng = random.Random(seed)
    pts = [(1000 * math.cos(2 * math.pi * i / n), 1000 * math.sin(2 * math.pi * i / n)) for i in range(n)]
    lines = [(pts[i], pts[(i + 1) % n]) for i in range(n)]
    lines = [(b, a) if rng.random() < 0.5 else (a, b) for a, b in lines]
    rng.shuffle(lines)
    return [("LINE", [(10, a[0]), (20, a[1]), (11, b[0]), (21, b[1])]) for a, b in lines]


def grid_msh(nx, ny):
    lines = ["$MeshFormat", "2.2 0 8", "$EndMeshFormat", "$Nodes", str((nx + 1) * (ny + 1))]
    lines += [f"{1 + j * (nx + 1) + i} {i / nx * 100.0!r} {j / ny * 50.0!r} 0" for j in range(ny + 1) for i in range(nx + 1)]
    lines += ["$EndNodes", "$Elements", str(2 * nx * ny)]
    e = 0
    for j in range(ny):
        for i in range(nx):
            n0 = 1 + j * (nx + 1) + i
            for tri in ((n0, n0 + 1, n0 + nx + 2), (n0, n0 + nx + 2, n0 + nx + 1)):
                e += 1
                lines.append(f"{e} 2 2 1 1 {tri[0]} {tri[1]} {tri[2]}")
    lines += ["$EndElements", ""]
    return "\n".join(lines).encode()


def main():
    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        for label, ents in [("100000 shuffled LINEs -> one 100000-gon", polygon_as_lines(100_000)),
                            ("4000 shuffled LINEs -> 1000 squares", squares_as_lines(1_000))]:
            (tmp / "l.dxf").write_bytes(text_dxf(ents))
            (tmp / "b.dxf").write_bytes(binary_dxf(ents))
            print(label)
            timed("import_dxf, text form", lambda: import_dxf(str(tmp / "l.dxf")))
            timed("import_dxf, byte-coded form", lambda: import_dxf(str(tmp / "b.dxf"), unit_scale=1.0))
        circles = [("CIRCLE", [(10, 3.0 * i), (20, 0.0), (40, 1.0)]) for i in range(200)]
        (tmp / "c.dxf").write_bytes(text_dxf(circles))
        print("200 CIRCLEs")
        timed("import_dxf, arc_segments=1024", lambda: import_dxf(str(tmp / "c.dxf"), arc_segments=1024))
        for k in (8_000, 16_000, 32_000):
            side = int(k**0.5) + 1
            grid = [("CIRCLE", [(10, 3.0 * (i % side)), (20, 3.0 * (i // side)), (40, 1.0)]) for i in range(k)]
            (tmp / "k.dxf").write_bytes(text_dxf(grid))
            timed(f"import_dxf, {k} separate CIRCLEs", lambda: import_dxf(str(tmp / "k.dxf")))
        # The same circles as holes of one outline around them all.
        for k in (32_000, 150_000):
            side = int(k**0.5) + 1
            grid = [("CIRCLE", [(10, 3.0 * (i % side)), (20, 3.0 * (i // side)), (40, 1.0)]) for i in range(k)]
            s = 3.0 * side
            outline = ("LWPOLYLINE", [(90, 4), (70, 1), (10, -2.0), (20, -2.0), (10, s), (20, -2.0), (10, s), (20, s),
                                      (10, -2.0), (20, s)])
            (tmp / "h.dxf").write_bytes(text_dxf([outline] + grid))
            timed(f"import_dxf, outline with {k} CIRCLEs as holes", lambda: import_dxf(str(tmp / "h.dxf")))
        # Square holes as closed LWPOLYLINEs, the drawing turned 30 degrees and rounded to
        # 6 decimals as a CAD export writes it.
        c, s30 = math.cos(math.pi / 6), math.sin(math.pi / 6)

        def square(pts):
            fields = [(90, 4), (70, 1)]
            for x, y in pts:
                fields += [(10, f"{c * x - s30 * y:.6f}"), (20, f"{s30 * x + c * y:.6f}")]
            return ("LWPOLYLINE", fields)

        for k in (64_000, 256_000):
            side = int(k**0.5) + 1
            s = 2.0 * side
            holes = [square([(2.0 * (i % side) + a, 2.0 * (i // side) + b) for a, b in ((0.5, 0.5), (1.5, 0.5),
                                                                                          (1.5, 1.5), (0.5, 1.5))])
                     for i in range(k)]
            (tmp / "q.dxf").write_bytes(text_dxf([square([(0, 0), (s, 0), (s, s), (0, s)])] + holes))
            timed(f"import_dxf, outline with {k} turned square holes", lambda: import_dxf(str(tmp / "q.dxf")))
        # Diamond holes meeting each other and the outline at their corners, every edge
        # a LINE, turned 30 degrees and rounded to 6 decimals.
        for k in (64, 128):
            lines = []
            for ring in [[(0, 0), (2 * k, 0), (2 * k, 2 * k), (0, 2 * k)]] + [
                    [(2 * i + 1, 2 * j), (2 * i + 2, 2 * j + 1), (2 * i + 1, 2 * j + 2), (2 * i, 2 * j + 1)]
                    for i in range(k) for j in range(k)]:
                for (x0, y0), (x1, y1) in zip(ring, ring[1:] + ring[:1]):
                    lines.append(("LINE", [(10, f"{c * x0 - s30 * y0:.6f}"), (20, f"{s30 * x0 + c * y0:.6f}"),
                                           (11, f"{c * x1 - s30 * y1:.6f}"), (21, f"{s30 * x1 + c * y1:.6f}")]))
            (tmp / "d.dxf").write_bytes(text_dxf(lines))
            timed(f"import_dxf, {k * k} touching diamond holes as LINEs, turned",
                  lambda: import_dxf(str(tmp / "d.dxf")))
        (tmp / "g.msh").write_bytes(grid_msh(400, 250))
        print("gmsh grid 400 x 250 (200000 triangles)")
        m = timed("import_gmsh", lambda: import_gmsh(str(tmp / "g.msh")))
        print(f"  {m.n_nodes} nodes, {m.n_elements} elements")
        timed("Mesh.area x 20 (its area moments)", lambda: [m.area for _ in range(20)])


if __name__ == "__main__":
    main()
