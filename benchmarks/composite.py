"""Steel-concrete composite analysis against the one-material analysis of the same
outline at the same element size: a 2500 x 250 concrete slab (nu 0.2) on a 1500-deep
welded steel I (nu 0.3), at two sizes (about 27k and 135k elements).

Prints, per size and path, the phase times (best of three): region resolution,
meshing, solve + recovery (the composite path factorises twice, since the Poisson's
ratios differ) and per-region stresses, and the composite/one-material ratio of the
totals. The Python-level `CompositeSection.analyze` time is printed beside them.
"""
import pathlib
import subprocess
import sys
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
DRIVER = ROOT / "build" / "dev" / "varnok_composite_driver"
SIZES = (40.0, 8.0)


def python_analyze_seconds(size):
    import varnok
    steel = varnok.Material("S355", 210000.0, 0.3, 355.0, 7.85e-6)
    concrete = varnok.Material("C30/37", 33000.0, 0.2, 30.0, 2.5e-6)
    i_beam = varnok.Geometry([[(-300, 0), (300, 0), (300, 40), (10, 40), (10, 1460), (300, 1460),
                               (300, 1500), (-300, 1500), (-300, 1460), (-10, 1460), (-10, 40),
                               (-300, 40)]], [])
    slab = varnok.Geometry([[(-1250, 1500), (1250, 1500), (1250, 1750), (-1250, 1750)]], [])
    section = varnok.CompositeSection(varnok.CompoundGeometry(
        [varnok.MaterialRegion(i_beam, steel), varnok.MaterialRegion(slab, concrete)]))
    t0 = time.perf_counter()
    section.analyze([size, size])
    return time.perf_counter() - t0


def main():
    if not DRIVER.exists():
        sys.exit(f"{DRIVER} missing: run `make build` first")
    out = subprocess.run([str(DRIVER), *map(repr, SIZES)], check=True, capture_output=True, text=True)
    rows = [dict(kv.split("=") for kv in line.split()) for line in out.stdout.splitlines()]
    print(f"{'case':>12} {'max_area':>8} {'elements':>8} {'resolve':>8} {'mesh':>7} {'solve+rec':>9} "
          f"{'stress':>7} {'total':>7} {'ratio':>6} {'py analyze':>10}")
    for comp, homo in zip(rows[0::2], rows[1::2]):
        ratio = float(comp["total"]) / float(homo["total"])
        for r, extra in ((comp, f"{ratio:6.2f} {python_analyze_seconds(float(comp['max_area'])):10.3f}"),
                         (homo, "")):
            print(f"{r['case']:>12} {float(r['max_area']):8g} {int(r['elements']):8d} {float(r['resolve']):8.4f} "
                  f"{float(r['mesh']):7.3f} {float(r['solve_recover']):9.3f} {float(r['stress']):7.3f} "
                  f"{float(r['total']):7.3f} {extra}")


if __name__ == "__main__":
    main()
