"""Geometry build, measure and offset times for rings of many points; with the
argument `interrupt [sizes]`, the delays of Ctrl-C in calls with many holes; with
`rings [sizes]`, from_polygons of many rings (holes, islands, turned, touching); with
`touching [sizes]`, holes touching at points and stacked strips, as drawn and turned; with
`compound [sizes]`, the perimeter of a compound geometry whose regions share their sides."""
import math
import signal
import subprocess
import sys
import time

from varnok import CompoundGeometry, Geometry, Material, MaterialRegion


def circle(n, r, cx=0.0, cy=0.0):
    return [(cx + r * math.cos(2 * math.pi * i / n), cy + r * math.sin(2 * math.pi * i / n)) for i in range(n)]


def timed(label, f):
    t0 = time.perf_counter()
    out = f()
    print(f"  {label:<46} {1e3 * (time.perf_counter() - t0):8.1f} ms")
    return out


def main():
    n = 100_000
    ring = circle(n, 500.0)
    # A wavy outline: every vertex a corner of the offset.
    wavy = [(x * (1 + 0.02 * math.sin(40 * math.atan2(y, x))), y * (1 + 0.02 * math.sin(40 * math.atan2(y, x))))
            for x, y in ring]
    print(f"{n} points")
    g = timed("Geometry(circle)", lambda: Geometry([ring]))
    timed("area + perimeter + bounds", lambda: (g.area, g.perimeter, g.bounds))
    timed("contours()", g.contours)
    timed("offset_perimeter(+5)", lambda: g.offset_perimeter(5.0))
    timed("offset_perimeter(-5)", lambda: g.offset_perimeter(-5.0))
    w = timed("Geometry(wavy)", lambda: Geometry([wavy]))
    timed("wavy offset_perimeter(+5)", lambda: w.offset_perimeter(5.0))
    timed("from_polygons(circle, hole of the same size)",
          lambda: Geometry.from_polygons([circle(n // 2, 500.0), circle(n // 2, 400.0)]))
    timed("split through the centre", lambda: g.split((0.0, -1.0), (0.0, 1.0)))
    timed("complete_symmetry('yz') of a quarter",
          lambda: Geometry([[(0.0, 0.0)] + circle(n, 500.0)[: n // 4 + 1]]).complete_symmetry("yz"))
    many = [circle(64, 4.0, 10.0 * (i % 30), 10.0 * (i // 30)) for i in range(300)]
    timed("Geometry(300 disjoint 64-point rings)", lambda: Geometry(many))
    timed("from_polygons(300 disjoint 64-point rings)", lambda: Geometry.from_polygons(many))
    growth()


def holes_in_square(n):
    """A square outline with n unit squares as holes, one per cell of 2 x 2."""
    side = int(math.ceil(n**0.5))
    holes = [[(2.0 * (i % side) + 0.5, 2.0 * (i // side) + 0.5), (2.0 * (i % side) + 1.5, 2.0 * (i // side) + 0.5),
              (2.0 * (i % side) + 1.5, 2.0 * (i // side) + 1.5), (2.0 * (i % side) + 0.5, 2.0 * (i // side) + 1.5)]
             for i in range(n)]
    s = 2.0 * side
    return [(0.0, 0.0), (s, 0.0), (s, s), (0.0, s)], holes


def growth():
    """Time against input size: n holes in one outline, a ring tracing a triangle k times."""
    print("growth")
    for n in (1_000, 4_000, 10_000):
        outer, holes = holes_in_square(n)
        timed(f"Geometry(outline, {n} holes)", lambda: Geometry([outer], holes))
        timed(f"from_polygons(outline and {n} holes)", lambda: Geometry.from_polygons([outer] + holes))
    for k in (1_001, 10_001, 30_001):
        timed(f"Geometry(triangle traced {k} times)", lambda: Geometry([[(0.0, 0.0), (1.0, 0.0), (0.0, 1.0)] * k]))
    # Thin strips 1000 x 1, stacked in y or side by side in x: every box overlaps every
    # other along the strips.
    for n in (16_000, 32_000, 64_000):
        stacked = [[(0, 3 * i), (1000, 3 * i), (1000, 3 * i + 1), (0, 3 * i + 1)] for i in range(n)]
        side = [[(y, x) for x, y in reversed(r)] for r in stacked]
        for name, rings in (("stacked in y", stacked), ("side by side in x", side)):
            timed(f"Geometry({n} strips {name})", lambda: Geometry(rings))
            timed(f"from_polygons({n} strips {name})", lambda: Geometry.from_polygons(rings))


# A child builds the holes once, then runs the call again on each request; Ctrl-C is
# sent at several moments of a run and the delay to KeyboardInterrupt measured.
CHILD = """
import sys
from geometry import holes_in_square
from varnok import CompoundGeometry, Geometry, Material, MaterialRegion
outer, holes = holes_in_square(int(sys.argv[1]))
call = {"Geometry": lambda: Geometry([outer], holes),
        "from_polygons": lambda: Geometry.from_polygons([outer] + holes)}[sys.argv[2]]
import time
t = time.perf_counter(); call(); print(time.perf_counter() - t, flush=True)
while True:
    try:
        if not sys.stdin.readline():
            break
        print("go", flush=True); call(); print("finished", flush=True)
    except KeyboardInterrupt:
        print("interrupted", flush=True)
"""


def interrupt_delays(sizes):
    """Seconds from Ctrl-C to KeyboardInterrupt at 10 % to 90 % of a call."""
    print("Ctrl-C delays")
    here = str(__import__("pathlib").Path(__file__).resolve().parent)
    for kind in ("Geometry", "from_polygons"):
        for n in sizes:
            child = subprocess.Popen([sys.executable, "-c", CHILD, str(n), kind], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True, cwd=here)
            whole = float(child.stdout.readline())
            delays = []
            for share in (0.1, 0.3, 0.5, 0.7, 0.9):
                child.stdin.write("\n")
                child.stdin.flush()
                assert child.stdout.readline() == "go\n"
                time.sleep(share * whole)
                sent = time.monotonic()
                child.send_signal(signal.SIGINT)
                if child.stdout.readline() == "interrupted\n":
                    delays.append(f"{time.monotonic() - sent:.2f}")
                else:  # the call ended first; the signal came while the child waited
                    child.stdout.readline()
            child.stdin.close()
            child.wait()
            print(f"  {kind}({n} holes): call {whole:.2f} s, delays {' '.join(delays)} s")


def turned(rings, degrees, dx=0.0, dy=0.0):
    c, s = math.cos(math.radians(degrees)), math.sin(math.radians(degrees))
    return [[(dx + c * x - s * y, dy + s * x + c * y) for x, y in r] for r in rings]


def best_of_3(width):
    """A printer of the best of three runs of f, its label padded to `width`."""

    def best(label, f):
        times = []
        for _ in range(3):
            t0 = time.perf_counter()
            f()
            times.append(time.perf_counter() - t0)
        print(f"  {label:<{width}} {1e3 * min(times):8.1f} ms")

    return best


def many_rings(sizes):
    """from_polygons of n rings: holes of one outline (as drawn, turned 30 degrees, moved
    far off, both), holes each holding an island, and square cells that share their sides."""
    print("from_polygons of many rings (best of 3)")
    best = best_of_3(52)

    for n in sizes:
        outer, holes = holes_in_square(n)
        rings = [outer] + holes
        best(f"{n} holes in one outline", lambda: Geometry.from_polygons(rings))
        # The turn and the far shift apart, then together.
        for label, degrees, d in (("turned 30 degrees", 30.0, 0.0), ("at (1.6e7, 1.6e7)", 0.0, 1.6e7),
                                  ("turned 30 degrees, at (1.6e7, 1.6e7)", 30.0, 1.6e7)):
            drawn = turned(rings, degrees, d, d)
            best(f"{n} holes, {label}", lambda: Geometry.from_polygons(drawn))
        outer, holes = holes_in_square(n // 2)
        islands = [[(x + 0.25 if x < sum(p[0] for p in h) / 4 else x - 0.25,
                     y + 0.25 if y < sum(p[1] for p in h) / 4 else y - 0.25) for x, y in h] for h in holes]
        nested = [outer] + holes + islands
        best(f"{n // 2} holes each with an island", lambda: Geometry.from_polygons(nested))
        side = int(math.ceil(n**0.5))
        cells = [[(i % side, i // side), (i % side + 1, i // side), (i % side + 1, i // side + 1),
                  (i % side, i // side + 1)] for i in range(n)]
        best(f"{n} unit cells sharing their sides", lambda: Geometry.from_polygons(cells))
    touching(sizes)
    # Rings on each other's outline, judged by the pieces of their edges.
    ring = circle(200_000, 500.0)
    # Even-odd: the copy cancels the ring, the small circle inside both is left.
    best("two identical 200000-gons and a circle in them",
         lambda: Geometry.from_polygons([ring, ring, circle(1000, 100.0)]))
    best("200000-gon, a 1000-gon on its corners", lambda: Geometry.from_polygons([ring, ring[::200]]))


def diamond_holes(k):
    """An outline with k x k diamond holes of diagonal 2 in cells of 2: each hole meets
    its neighbours at its corners, those along the sides the outline at theirs."""
    side = 2.0 * k
    holes = [[(2.0 * i + 1, 2.0 * j), (2.0 * i + 2, 2.0 * j + 1), (2.0 * i + 1, 2.0 * j + 2), (2.0 * i, 2.0 * j + 1)]
             for i in range(k) for j in range(k)]
    return [(0.0, 0.0), (side, 0.0), (side, side), (0.0, side)], holes


def touching(sizes):
    """Holes that touch each other and the outline at points (as drawn, turned 30 degrees
    with each point turned on its own), and strips stacked in y turned 30 degrees: by
    from_polygons, by outline and holes, and by the difference operator."""
    print("touching and stacked layouts (best of 3)")
    best = best_of_3(60)

    for n in sizes:
        k = int(round(n**0.5))
        outer, holes = diamond_holes(k)
        for label, degrees in (("as drawn", 0.0), ("turned 30 degrees", 30.0)):
            o, *hs = turned([outer] + holes, degrees)
            best(f"{k * k} touching diamonds {label}: from_polygons", lambda: Geometry.from_polygons([o] + hs))
            best(f"{k * k} touching diamonds {label}: Geometry(outline, holes)", lambda: Geometry([o], hs))
            best(f"{k * k} touching diamonds {label}: outline - Geometry(holes)",
                 lambda: Geometry([o]) - Geometry(hs))
        stacked = [[(0, 3 * i), (1000, 3 * i), (1000, 3 * i + 1), (0, 3 * i + 1)] for i in range(n // 4)]
        for label, degrees in (("as drawn", 0.0), ("turned 30 degrees", 30.0)):
            rings = turned(stacked, degrees)
            best(f"{n // 4} strips stacked in y {label}: from_polygons", lambda: Geometry.from_polygons(rings))


def compound(sizes):
    """The perimeter of a compound geometry: n unit cells in two checkerboard regions
    (every side shared, cells of a region meeting at corners), as drawn and turned 30
    degrees; a disc of n points in a ring round it."""
    print("compound perimeter (best of 3)")
    best = best_of_3(52)
    steel = Material("steel", 200000.0, 0.3, 355.0, 7.85e-6)
    for n in sizes:
        side = int(math.ceil(n**0.5))
        cells = [[[(i, j), (i + 1, j), (i + 1, j + 1), (i, j + 1)] for i in range(side) for j in range(side)
                  if (i + j) % 2 == k] for k in (0, 1)]
        for label, degrees in (("as drawn", 0.0), ("turned 30 degrees", 30.0)):
            g = CompoundGeometry([MaterialRegion(Geometry.from_polygons(turned(c, degrees)), steel) for c in cells])
            best(f"{side * side} checkerboard cells {label}", lambda: g.perimeter)
        disc, rim = circle(n, 100.0), circle(n, 150.0)
        g = CompoundGeometry([MaterialRegion(Geometry([disc]), steel), MaterialRegion(Geometry([rim], [disc]), steel)])
        best(f"{n}-gon disc in a ring", lambda: g.perimeter)


if __name__ == "__main__":
    if sys.argv[1:2] == ["touching"]:
        touching([int(a) for a in sys.argv[2:]] or [16_000, 64_000, 256_000])
    elif sys.argv[1:2] == ["rings"]:
        many_rings([int(a) for a in sys.argv[2:]] or [64_000, 128_000, 256_000])
    elif sys.argv[1:2] == ["compound"]:
        compound([int(a) for a in sys.argv[2:]] or [16_000, 64_000])
    elif sys.argv[1:2] == ["interrupt"]:
        interrupt_delays([int(a) for a in sys.argv[2:]] or [128_000, 256_000])
    else:
        main()
