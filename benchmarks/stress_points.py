"""SolvedSection.stress_at on a 326k-element mesh: the first call builds the point
index, later calls reuse it, so a call with a few points costs microseconds."""
import math
import statistics
import time

from varnok import Geometry, Material, Section


def main():
    ring = [(500 * math.cos(2 * math.pi * k / 720), 500 * math.sin(2 * math.pi * k / 720)) for k in range(720)]
    solved = Section(Geometry([ring]), Material("steel", 210000.0, 0.3, 355.0, 7.85e-6)).analyze(3.7)
    print(f"  {solved.mesh_elements().shape[0]} elements")
    load = dict(n=1e5, vx=2e4, mxx=3e7, mzz=1e6)
    for count in (1, 10, 1000):
        points = [(400 * math.cos(k), 400 * math.sin(k)) for k in range(count)]
        times = []
        for _ in range(21):
            t0 = time.perf_counter()
            solved.stress_at(points, **load)
            times.append(time.perf_counter() - t0)
        print(f"  stress_at({count:>4} points): first call {1e3 * times[0]:8.3f} ms, "
              f"median of the next 20 {1e3 * statistics.median(times[1:]):8.3f} ms")


if __name__ == "__main__":
    main()
