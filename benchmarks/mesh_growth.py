"""Meshing time against the outline's vertex count at a fixed mesh size (20 mm²):
one circle of radius 500 drawn with N vertices, and two concentric circles of two
materials (radii 500 and 250), each drawn with N vertices, timed for the region
resolution (CompositeSection) and the analysis apart. The growth column is the
exponent from the row before: 1 is linear. Then near-touching rings: a chain of four
rings each 7.5e-5 from the next in a 1000 mm square, and the refusal of an island
1.36e-4 from its hole's edge in a 37 mm square."""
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
    near_touching()


def rect(x0, y0, x1, y1):
    return [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]


def near_touching():
    g = 7.5e-5
    chain = Geometry.from_polygons([rect(0, 0, 1000, 1000), rect(120, g, 880, 880),
                                    rect(120 + g, 91.2 + g, 788.8, 788.8), rect(120 + 2 * g, 171.5, 708.5, 708.5)])
    print(f"near-touching chain of four rings, analyze(250): {best(lambda: Section(chain).analyze(250.0)):.3f} s")
    island = Geometry.from_polygons([rect(0, 0, 37, 37), rect(5, 5, 32, 32), rect(10, 5 + 1.36e-4, 27, 27)])

    def refused():
        try:
            Section(island).analyze(island.area / 200)
        except Exception:  # noqa: BLE001 - the refusal is what is timed
            pass
    print(f"island 1.36e-4 from its hole's edge, analyze until refused: {best(refused, 1):.3f} s")


if __name__ == "__main__":
    main()
