"""Finite-element warping analysis: time per phase at 1, 4 and all threads.

Runs the phase driver (build/dev/varnok_fe_driver, built by `make bench`) in a
subprocess pinned with `taskset`, since the engine sizes its worker pool from the
processors it may use. Prints meshing, assembly, factorisation, solve and recovery
times, the peak memory, and whether the results are bit-identical across thread
counts; then a 1M-element I-section stage by stage (best of three, one thread and
all); then the factorisation time with each tile kernel set this CPU runs; then a
steel-concrete composite (a 2500 x 250 slab on a 1500-deep welded steel I) against
the one-material analysis of the same outline at the same element size, and the
resolution of finely drawn circular regions; then stress
recovery on the hollow case: per-node fields and 100 000 point stresses by thread
count against the factorisation, and the same two calls through the Python API.
"""
import os
import pathlib
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
DRIVER = ROOT / "build" / "dev" / "varnok_fe_driver"
COMPOSITE_DRIVER = ROOT / "build" / "dev" / "varnok_composite_driver"
STRESS_DRIVER = ROOT / "build" / "dev" / "varnok_stress_driver"
STRESS_POINTS = 100_000
COMPOSITE_SIZES = (40.0, 8.0)  # about 27k and 135k elements
CASES = [("i_section", 0.8), ("hollow", 8.0)]  # about 10k and 500k elements
PHASES = ["mesh", "assembly", "factor", "solve", "recovery"]
MILLION = ("i_section", 0.008)  # 999 402 elements, 2 009 141 nodes
STAGES = ["mesh", "assembly", "conversion", "ordering", "analysis", "numeric", "solve", "recovery"]


def run(case, size, cpus, kernels=None):
    cmd = ["taskset", "-c", ",".join(map(str, cpus)), str(DRIVER), case, str(size)]
    env = None
    if kernels is not None:
        env = dict(os.environ, VARNOK_BENCH_KERNELS=kernels)
    out = subprocess.run(cmd, check=True, capture_output=True, text=True, env=env).stdout
    return dict(item.split("=", 1) for item in out.split())


def main():
    if not DRIVER.exists():
        sys.exit(f"{DRIVER} is missing: run `make bench` first")
    cpus = sorted(os.sched_getaffinity(0))
    counts = [1, 4, len(cpus)] if len(cpus) > 4 else sorted({1, len(cpus)})
    for case, size in CASES:
        rows = {n: run(case, size, cpus[:n]) for n in counts}
        first = rows[counts[0]]
        print(f"{case}: {first['elements']} elements, {first['nodes']} nodes, J = {first['j']}")
        print("  threads " + "".join(f"{p:>10}" for p in PHASES) + "   peak MB")
        for n, r in rows.items():
            print(f"  {n:>7} " + "".join(f"{float(r[p]):>10.3f}" for p in PHASES) + f"{r['peak_mb']:>10}")
        one = rows[1]
        for n in counts[1:]:
            par = float(one["assembly"]) + float(one["recovery"])
            now = float(rows[n]["assembly"]) + float(rows[n]["recovery"])
            print(f"  assembly + recovery speed-up 1 -> {n} threads: {par / now:.2f}"
                  f" (target {0.6 * n:.1f})")
        same = len({r["hash"] for r in rows.values()}) == 1
        print(f"  bit-identical across thread counts: {'yes' if same else 'NO'}")
        print("  pinch search inside mesh (s): " + ", ".join(f"{rows[n]['pinch']} at {n}" for n in counts))
        r = rows[counts[-1]]
        print(f"  assembly + recovery {float(r['assembly']) + float(r['recovery']):.3f} s"
              f" against factorisation {float(r['factor']):.3f} s")
    million_case(cpus)
    print("factorisation time by tile kernel set (hollow case, all processors; the machine's choice first):")
    r = run("hollow", 8.0, cpus)
    print(f"  {r['kernels']:>8}: {float(r['factor']):.3f} s")
    for kernels in ("generic", "avx2", "avx512"):
        if kernels != r["kernels"]:
            other = run("hollow", 8.0, cpus, kernels)
            if other["kernels"] == kernels:
                print(f"  {kernels:>8}: {float(other['factor']):.3f} s")
    composite_case()
    stress_case(cpus)


def million_case(cpus, repeats=3):
    """The 1M-element I-section stage by stage, the best of `repeats` runs of each stage,
    at one thread and at all; the factorisation's own steps (conversion, ordering,
    symbolic analysis, numeric) against the whole analysis."""
    case, size = MILLION
    print(f"{case}, about 1M elements, best of {repeats} (stages in s):")
    print("  threads " + "".join(f"{p:>11}" for p in STAGES) + "      total  factor")
    hashes = set()
    for n in sorted({1, len(cpus)}):
        runs = [run(case, size, cpus[:n]) for _ in range(repeats)]
        hashes.add(tuple(r["hash"] for r in runs))
        best = {p: min(float(r[p]) for r in runs) for p in STAGES}
        total = min(sum(float(r[p]) for p in PHASES) for r in runs)
        factor = min(float(r["factor"]) for r in runs)
        print(f"  {n:>7} " + "".join(f"{best[p]:>11.3f}" for p in STAGES) + f"{total:>11.3f}{factor:>8.3f}")
        print(f"          of which the pinch search inside mesh: {min(float(r['pinch']) for r in runs):.4f}")
    r = runs[0]
    print(f"  {r['elements']} elements, {r['nodes']} nodes; factor {r['gflop']} GFlop, {r['factor_mb']} MB;"
          f" peak {r['peak_mb']} MB; tile kernels {r['kernels']}")
    same = len({h for t in hashes for h in t}) == 1
    print(f"  bit-identical across runs and thread counts: {'yes' if same else 'NO'}")


def composite_case():
    """Phases (best of three) of the composite path, which factorises twice since the
    slab's Poisson's ratio (0.2) differs from the steel's (0.3), and of one material."""
    out = subprocess.run([str(COMPOSITE_DRIVER), *map(repr, COMPOSITE_SIZES)], check=True,
                         capture_output=True, text=True).stdout
    rows = [dict(kv.split("=", 1) for kv in line.split()) for line in out.splitlines()]
    print("steel-concrete composite against one material, same outline and element size:")
    print(f"  {'case':>12} {'elements':>8} {'resolve':>8} {'mesh':>7} {'solve+rec':>9} {'stress':>7}"
          f" {'total':>7}")
    for comp, one in zip(rows[0::2], rows[1::2]):
        for r in (comp, one):
            print(f"  {r['case']:>12} {int(r['elements']):8d} {float(r['resolve']):8.4f} {float(r['mesh']):7.3f}"
                  f" {float(r['solve_recover']):9.3f} {float(r['stress']):7.3f} {float(r['total']):7.3f}")
        print(f"  composite / one material: {float(comp['total']) / float(one['total']):.2f} (target <= 2)")
    graded_sizes()


def graded_sizes():
    """The same section through `CompositeSection.analyze` with a size per region:
    the finer region is reached by seeding passes."""
    import time
    import varnok
    steel = varnok.Material("S355", 210000.0, 0.3, 355.0, 7.85e-6)
    concrete = varnok.Material("C30/37", 33000.0, 0.2, 30.0, 2.5e-6)
    i_beam = varnok.Geometry([[(-300, 0), (300, 0), (300, 40), (10, 40), (10, 1460), (300, 1460),
                               (300, 1500), (-300, 1500), (-300, 1460), (-10, 1460), (-10, 40),
                               (-300, 40)]], [])
    slab = varnok.Geometry([[(-1250, 1500), (1250, 1500), (1250, 1750), (-1250, 1750)]], [])
    section = varnok.CompositeSection(varnok.CompoundGeometry(
        [varnok.MaterialRegion(i_beam, steel), varnok.MaterialRegion(slab, concrete)]))
    for sizes in ([8.0, 400.0], [400.0, 8.0], [8.0, 8.0]):
        best = float("inf")
        for _ in range(3):
            t0 = time.perf_counter()
            solved = section.analyze(sizes)
            best = min(best, time.perf_counter() - t0)
        print(f"  analyze with sizes steel {sizes[0]:g}, slab {sizes[1]:g}: {len(solved.mesh_nodes())} nodes,"
              f" {best:.3f} s")
    dense_outlines()


def dense_outlines():
    """Resolution and analysis of outlines with many vertices (a steel core in an
    aluminium tube, both circles finely drawn)."""
    import math
    import time
    import varnok

    def circle(r, n):
        return varnok.Geometry([[(r * math.cos(2 * math.pi * k / n), r * math.sin(2 * math.pi * k / n))
                                 for k in range(n)]], [])
    steel = varnok.Material("steel", 200000.0, 0.3, 355.0, 7.85e-6)
    alu = varnok.Material("alu", 70000.0, 0.33, 200.0, 2.7e-6)
    for n in (1000, 4000, 16000):
        g = varnok.CompoundGeometry([varnok.MaterialRegion(circle(50.0, n), alu),
                                     varnok.MaterialRegion(circle(30.0, n), steel)])
        t0 = time.perf_counter()
        section = varnok.CompositeSection(g)
        t1 = time.perf_counter()
        solved = section.analyze([20.0, 20.0])
        t2 = time.perf_counter()
        print(f"  two circles of {n} vertices each: CompositeSection {t1 - t0:.3f} s,"
              f" analyze at size 20 {t2 - t1:.3f} s ({len(solved.mesh_nodes())} nodes)")


def stress_case(cpus):
    """Stress recovery on the hollow case: the engine by thread count (one process, the
    pool limited in turn), then SolvedSection.stress and stress_at through Python."""
    size = dict(CASES)["hollow"]
    counts = sorted({1, 2, 4, len(cpus)})
    out = subprocess.run([str(STRESS_DRIVER), str(size), str(STRESS_POINTS), *map(str, counts)],
                         check=True, capture_output=True, text=True).stdout
    head, *rows = [dict(kv.split("=", 1) for kv in line.split()) for line in out.splitlines()]
    print(f"stress recovery, hollow: {head['elements']} elements, {head['nodes']} nodes,"
          f" factorisation {float(head['factor']):.3f} s")
    print(f"  {'threads':>7} {'stress':>8} {'speed-up':>8} {'stress_at':>9}  ({STRESS_POINTS} points)")
    one = float(rows[0]["stress"])
    for r in rows:
        print(f"  {r['threads']:>7} {float(r['stress']):8.3f} {one / float(r['stress']):8.2f}"
              f" {float(r['stress_at']):9.3f}")

    import random
    import time

    import varnok
    outer = [(0.0, 0.0), (2000.0, 0.0), (2000.0, 3000.0), (0.0, 3000.0)]
    hole = [(300.0, 300.0), (300.0, 2700.0), (1700.0, 2700.0), (1700.0, 300.0)]
    steel = varnok.Material("steel", 210000.0, 0.3, 355.0, 7.85e-6)
    solved = varnok.Section(varnok.Geometry([outer], [hole]), steel).analyze(size)
    rng = random.Random(1)
    points = []
    while len(points) < STRESS_POINTS:
        x, y = rng.uniform(0, 2000), rng.uniform(0, 3000)
        if not (300 < x < 1700 and 300 < y < 2700):
            points.append((x, y))
    load = dict(n=1e6, vx=2e5, vy=3e6, mxx=2e9, myy=1e8, mzz=5e8)
    best = {}
    for name, call in [("stress", lambda: solved.stress(**load)),
                       ("stress_at", lambda: solved.stress_at(points, **load))]:
        times = []
        for _ in range(3):
            t0 = time.perf_counter()
            call()
            times.append(time.perf_counter() - t0)
        best[name] = min(times)
    print(f"  Python API, all threads: stress {best['stress']:.3f} s,"
          f" stress_at {best['stress_at']:.3f} s ({STRESS_POINTS} points)")


if __name__ == "__main__":
    main()
