"""Writes the seed corpus of the fuzzers: valid drawings and meshes made by the
test writers. Usage: make_corpus.py DXF_DIR MSH_DIR"""
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
import io_files  # noqa: E402


def main(dxf_dir, msh_dir):
    dxf_dir, msh_dir = pathlib.Path(dxf_dir), pathlib.Path(msh_dir)
    dxf_dir.mkdir(parents=True, exist_ok=True)
    msh_dir.mkdir(parents=True, exist_ok=True)
    for hole in ("circle", "arcs", "bulges"):
        d = io_files.plate_with_hole(hole)
        (dxf_dir / f"plate_{hole}.dxf").write_bytes(d.text())
        (dxf_dir / f"plate_{hole}_bin.dxf").write_bytes(d.binary())
        (dxf_dir / f"plate_{hole}_bin1.dxf").write_bytes(d.binary(one_byte_codes=True))
        (dxf_dir / f"plate_{hole}.dxb").write_bytes(d.dxb())
    lines = io_files.plate_with_hole(outline="lines", hole="circle")
    (dxf_dir / "plate_lines.dxf").write_bytes(lines.text(crlf=True))
    poly = io_files.Drawing(insunits=6).polyline([(0, 0), (1, 0), (1, 1)], bulges=[0.0, 0.4, 0.0])
    poly.spline(3, [0, 0, 0, 0, 1, 2, 2, 2, 2], [(0, 0), (1, 1), (2, 0), (3, 1), (4, 0)])
    (dxf_dir / "polyline_spline.dxf").write_bytes(poly.text())
    (dxf_dir / "polyline_spline_bin.dxf").write_bytes(poly.binary())
    # An R2000 drawing: 16-bit values of 280-289, entities not read, an arc off the
    # drawing plane and a loose line.
    cad = io_files.plate_with_hole(outline="lines")
    cad.version = "AC1015"
    cad._add("ELLIPSE", "0", [(10, 5.0), (20, 5.0), (11, 2.0), (21, 0.0), (40, 0.5), (41, 0.0), (42, 6.0)])
    cad._add("INSERT", "0", [(2, "B"), (10, 0.0), (20, 0.0), (280, 1), (290, 0), (370, 25), (420, 255)])
    cad._add("ARC", "0", [(10, 0.0), (20, 0.0), (40, 1.0), (50, 0.0), (51, 90.0), (210, 0.0), (220, 0.0),
                          (230, -1.0)])
    cad.line((0.0, 0.0), (-5.0, -5.0))
    (dxf_dir / "cad_r2000_bin.dxf").write_bytes(cad.binary())
    cad.version = "AC1009"
    (dxf_dir / "cad_r12_bin1.dxf").write_bytes(cad.binary(one_byte_codes=True))
    (msh_dir / "grid.msh").write_bytes(io_files.grid_msh(10, 5, 3, 2))
    (msh_dir / "grid_cw.msh").write_bytes(io_files.grid_msh(10, 5, 2, 2, clockwise=True))
    t6 = io_files.msh([(1, 0, 0), (2, 2, 0), (3, 0, 2), (4, 1, 0), (5, 1, 1), (6, 0, 1)],
                      [(1, 9, [3, 3], [1, 2, 3, 4, 5, 6]), (2, 15, [1, 1], [1])], crlf=True)
    (msh_dir / "t6.msh").write_bytes(t6)


if __name__ == "__main__":
    main(*sys.argv[1:3])
