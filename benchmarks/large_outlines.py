"""Construction of one large outline: a zigzag ring of 10^4 to 10^6 vertices (one
local minimum per tooth) and a 10^5-vertex bulged DXF polyline through import_dxf.
Growth should stay near n log n."""
import math
import pathlib
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests"))
from io_files import Drawing  # noqa: E402
from varnok import Geometry, import_dxf  # noqa: E402


def zigzag(n):
    """A saw-tooth: a straight bottom edge and n - 3 unit-wide teeth along the top."""
    t = n - 3
    return [(0.0, 0.0), (float(t), 0.0)] + [(float(t - i), 10.0 + 5.0 * (i % 2)) for i in range(t + 1)]


def bulged(n):
    """A closed LWPOLYLINE of n vertices on a circle, each segment a shallow arc."""
    pts = [(1000.0 * math.cos(2 * math.pi * i / n), 1000.0 * math.sin(2 * math.pi * i / n)) for i in range(n)]
    return Drawing().lwpolyline(pts, bulges=[0.05] * n)


def timed(label, f):
    t0 = time.perf_counter()
    out = f()
    dt = time.perf_counter() - t0
    print(f"  {label:<44} {dt:9.3f} s")
    return out, dt


def main():
    last = None
    for n in (10_000, 40_000, 100_000, 400_000, 1_000_000):
        ring = zigzag(n)
        g, dt = timed(f"Geometry(zigzag ring of {n} vertices)", lambda: Geometry([ring]))
        assert g.area > 0
        if last:
            print(f"  {'':<44} growth x{dt / last[1]:.1f} for n x{n / last[0]:.1f}")
        last = (n, dt)
    with tempfile.TemporaryDirectory() as tmp:
        path = pathlib.Path(tmp) / "bulged.dxf"
        path.write_bytes(bulged(100_000).text())
        print(f"  bulged polyline file: {path.stat().st_size / 1e6:.1f} MB")
        g, _ = timed("import_dxf(100000-vertex bulged polyline)", lambda: import_dxf(str(path)))
        print(f"  {'':<44} {sum(len(r) for r in g.contours()[0])} vertices, area {g.area:.6g}")


if __name__ == "__main__":
    main()
