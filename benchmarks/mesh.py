"""Mesh generation speed: an I-section 457 x 191.9 (flanges 16, web 9.6, root radius
10.2) meshed at about 10k, 100k and 500k elements, on one core (generation is sequential).

Prints elements, seconds, triangles per second and the achieved minimum angle; when
the section analysis is available, also the whole analysis time at the same size, so
the meshing share can be read off.
"""
import pathlib
import subprocess
import sys
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
DRIVER = ROOT / "build" / "dev" / "varnok_mesh_driver"
AREA = 10_310.1  # 2 b tf + (d - 2 tf) tw + 4 (1 - pi/4) r^2, mm^2
ELEMENTS_PER_AREA = 1.55  # elements per max_area unit of section area, as generated


def mesh_times(sizes):
    out = subprocess.run([str(DRIVER), *map(repr, sizes)], check=True, capture_output=True, text=True)
    for line in out.stdout.splitlines():
        max_area, n, seconds, angle = line.split()
        yield float(max_area), int(n), float(seconds), float(angle)


def analysis_seconds(max_area):
    import varnok
    try:
        g = varnok.library.i_section(457, 191.9, 16, 9.6, 10.2, 16)
        section = varnok.Section(g)
        analyze = section.analyze
    except AttributeError:
        return None
    t0 = time.perf_counter()
    analyze(max_area)
    return time.perf_counter() - t0


def main():
    if not DRIVER.exists():
        sys.exit(f"{DRIVER} missing: run `make bench` first")
    sizes = [AREA * ELEMENTS_PER_AREA / n for n in (10_000, 100_000, 500_000)]
    print(f"{'max_area':>10} {'elements':>9} {'mesh s':>8} {'tri/s':>10} {'min angle':>9} {'analysis s':>10}"
          f" {'mesh share':>10}")
    for max_area, n, seconds, angle in mesh_times(sizes):
        total = analysis_seconds(max_area)
        whole = "-" if total is None else f"{total:.3f}"
        share = "-" if total is None else f"{seconds / total:.0%}"
        print(f"{max_area:10.4f} {n:9d} {seconds:8.3f} {n / seconds:10.0f} {angle:9.2f} {whole:>10} {share:>10}")


if __name__ == "__main__":
    main()
