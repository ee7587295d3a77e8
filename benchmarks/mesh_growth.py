"""Meshing time against the outline's vertex count at a fixed mesh size (20 mm²):
one circle of radius 500 drawn with N vertices, and two concentric circles of two
materials (radii 500 and 250), each drawn with N vertices, timed for the region
resolution (CompositeSection) and the analysis apart. The growth column is the
exponent from the row before: 1 is linear."""
import math
import time

from varnok import CompositeSection, CompoundGeometry, Geometry, Material, MaterialRegion, Section

STEEL = Material("steel", 210000.0, 0.3, 355.0, 7.85e-6)
TIMBER = Material("timber", 11000.0, 0.35, 24.0, 5e-7)


def circle(n, r):
    return [(r * math.cos(2 * math.pi * i / n), r * math.sin(2 * math.pi * i / n)) for i in range(n)]


def best(f, repeat=2):
    times = []
    for _ in range(repeat):
        t0 = time.perf_counter()
        f()
        times.append(time.perf_counter() - t0)
    return min(times)


def table(title, columns, rows):
    print(title)
    print("  " + " ".join(f"{c:>12}" for c in columns))
    previous = None
    for n, *seconds in rows:
        growth = [f"{math.log(s / p) / math.log(n / previous[0]):12.2f}" if previous else f"{'':>12}"
                  for s, p in zip(seconds, previous[1:] if previous else seconds)]
        print(f"  {n:>12}" + "".join(f" {s:12.3f}" for s in seconds) + " " + " ".join(growth))
        previous = (n, *seconds)


def main():
    rows = []
    for n in (8_000, 16_000, 32_000, 64_000):
        section = Section(Geometry([circle(n, 500.0)]), STEEL)
        rows.append((n, best(lambda: section.analyze(20.0))))
    table("one circle, analyze(20)", ["N", "analyze s", "growth"], rows)
    rows = []
    for n in (8_000, 16_000, 32_000):
        compound = CompoundGeometry([MaterialRegion(Geometry([circle(n, 500.0)]), TIMBER),
                                     MaterialRegion(Geometry([circle(n, 250.0)]), STEEL)])
        resolve = best(lambda: CompositeSection(compound))
        section = CompositeSection(compound)
        rows.append((n, resolve, best(lambda: section.analyze([20.0, 20.0]))))
    table("two concentric circles of two materials, analyze([20, 20])",
          ["N", "resolve s", "analyze s", "growth", "growth"], rows)


if __name__ == "__main__":
    main()
