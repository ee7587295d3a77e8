"""Concrete section analysis: the integrator at the heart of every concrete analysis.

The benchmark section: a 64-vertex superellipse outline 600 wide and 1000 deep
(C35/45), 40 bars of 16 mm along an inset copy of it and 12 bonded strands of 150 mm²
near the soffit. Prints the engine time of one section integration (the driver
build/dev/varnok_concrete_driver, built by `make bench`) and the time of one
`ConcreteSection.section_forces` call through the Python API; then the nonlinear and
cracked elastic stresses under a service effort and a 40-step moment-curvature sweep
through the Python API at 1, 4 and all processors.

Then ultimate bending and the interaction diagrams: `ultimate_bending` and
`moment_interaction` (30 and 2000 points) on the benchmark section, the biaxial diagram
`biaxial(-5e6, 48)` and `(-5e6, 360)` in subprocesses pinned with `taskset` to 1, 2, 4
and all processors (the pool sizes itself from the processors it may use), with the
speed-up and whether the diagrams are bit-identical, and the three calls on the
300 x 500 reference beam of the tests at all threads (the N-M diagram at 8 and 30 points,
and again with its bars confined, which moves the compression end off the uniform strain).

Then the justification of a prestressed box girder (40-vertex outline, 20-vertex void,
120 bars of 16 mm, 12 bonded tendons of 1000 mm² at 1100 MPa) under 4 G, 2 P and 9 Q
actions, 160 ultimate and 320 characteristic service combinations, in subprocesses
pinned to 1 processor and to all of them, with whether the verdicts are identical.

Last, the reinforcement sizing: one target on the reference beam and on the benchmark
section, and the benchmark section's 40 bars in four zones sized for 40 targets at once
(the candidate rows of the linear programme and the time).
"""
import hashlib
import math
import os
import pathlib
import subprocess
import sys
import timeit

from varnok import _varnok as v

ROOT = pathlib.Path(__file__).resolve().parent.parent
DRIVER = ROOT / "build" / "dev" / "varnok_concrete_driver"


def superellipse(a, b, t):
    c, s = math.cos(t), math.sin(t)
    return (a * math.copysign(abs(c) ** 0.5, c), b * math.copysign(abs(s) ** 0.5, s))


STRANDS = [(-165.0 + 66.0 * (i % 6), -380.0 if i < 6 else -320.0) for i in range(12)]


def benchmark_section():
    """The benchmark section (the same as the driver's)."""
    s = v.ConcreteSection([superellipse(300.0, 500.0, 2 * math.pi * i / 64) for i in range(64)],
                          v.ConcreteMaterial.eurocode(35.0))
    s.add_bar_array_dia([superellipse(250.0, 450.0, 2 * math.pi * (i + 0.5) / 40) for i in range(40)], 16.0,
                        v.SteelMaterial.eurocode(500.0))
    s.add_tendon_array(STRANDS, 150.0, v.StrandMaterial.eurocode(1600.0, 1860.0, law="inclined"))
    return s


# Top fibre at -3.5e-3 with the neutral axis 300 below it: a cracked ultimate-like plane.
CRACKED = (-0.0035 + 0.0035 / 300.0 * 200.0, 0.0, -0.0035 / 300.0)


def best_micros(stmt, number):
    return min(timeit.repeat(stmt, number=number, repeat=5)) / number * 1e6


# A service effort on the benchmark section (n, m_x, m_y): N = -1 MN, sagging 400 kN m
# with 50 kN m about the other axis.
SERVICE = (-1.0e6, -400e6, 50e6)


def response_millis(s, steps=40):
    """Best-of-5 times (ms) of the stress analyses and a moment-curvature sweep."""
    ps = v.PrestressState.uniform(len(STRANDS), 1000.0, 1.0)

    def best(f):
        return min(timeit.repeat(f, number=1, repeat=5)) * 1e3

    return {
        "nonlinear_stress": best(lambda: s.nonlinear_stress(*SERVICE)),
        "nonlinear_stress, prestressed": best(lambda: s.nonlinear_stress(*SERVICE, prestress=ps)),
        "elastic_cracked_stress": best(lambda: s.elastic_cracked_stress(*SERVICE)),
        f"moment_curvature, {steps} steps, N = -1 MN": best(lambda: s.moment_curvature(n=-1e6, steps=steps)),
    }


def response_by_threads():
    """The same figures at 1 and 4 processors and at all of them: the sweep's points
    run on the worker pool, which sizes itself from the processors it may use."""
    cpus = sorted(os.sched_getaffinity(0))
    rows = {}
    for count in sorted({1, min(4, len(cpus)), len(cpus)}):
        cmd = ["taskset", "-c", ",".join(map(str, cpus[:count])), sys.executable, __file__, "--response"]
        out = subprocess.run(cmd, check=True, capture_output=True, text=True).stdout
        rows[count] = dict(line.rsplit("=", 1) for line in out.splitlines())
    print("stress and moment-curvature analyses through Python, best of 5 (ms):")
    print("  " + " " * 42 + "".join(f"{c:>5} cpu" for c in rows))
    for name in next(iter(rows.values())):
        print(f"  {name:<42}" + "".join(f"{float(r[name]):9.2f}" for r in rows.values()))


def best_ms(stmt, number, repeat=5):
    return min(timeit.repeat(stmt, number=number, repeat=repeat)) / number * 1e3


def reference_beam():
    """The 300 x 500 C30/37 beam of the tests, three 20 mm B500B bars at d = 450."""
    s = v.ConcreteSection([(-150.0, -250.0), (150.0, -250.0), (150.0, 250.0), (-150.0, 250.0)],
                          v.ConcreteMaterial.eurocode(30.0))
    for x in (-100.0, 0.0, 100.0):
        s.add_bar_dia(x, -200.0, 20.0, v.SteelMaterial.eurocode(500.0))
    return s


def soffit_beam():
    """The reference beam with its bars confined: compressing the soffit past the uniform
    strain reaches further."""
    s = v.ConcreteSection([(-150.0, -250.0), (150.0, -250.0), (150.0, 250.0), (-150.0, 250.0)],
                          v.ConcreteMaterial.eurocode(30.0))
    for x in (-100.0, 0.0, 100.0):
        s.add_bar_dia(x, -200.0, 20.0, v.SteelMaterial.eurocode(500.0), confined=True)
    return s


BIAXIAL_N = -5e6


def biaxial_child(rays):
    """Run pinned by the parent: one biaxial diagram's best time and its digest."""
    s = benchmark_section()
    d = s.biaxial(BIAXIAL_N, rays)
    # Many repeats: the best call is the one the other processes on the machine disturbed least.
    ms = best_ms(lambda: s.biaxial(BIAXIAL_N, rays), 1, repeat=30 if rays < 100 else 10)
    digest = hashlib.sha256(d.m_x.tobytes() + d.m_y.tobytes()).hexdigest()[:16]
    print(f"ms={ms} digest={digest}")


def pinned_biaxial(rays, cpus):
    cmd = ["taskset", "-c", ",".join(map(str, cpus)), sys.executable, __file__, "--biaxial", str(rays)]
    out = subprocess.run(cmd, check=True, capture_output=True, text=True).stdout
    return dict(item.split("=", 1) for item in out.split())


def ultimate_figures():
    s = benchmark_section()
    print("ultimate bending and interaction diagrams, benchmark section, all threads:")
    print(f"  ultimate_bending(0, -5 MN)         {best_ms(lambda: s.ultimate_bending(0.0, BIAXIAL_N), 50):8.3f} ms")
    for n in (30, 2000):
        ms = best_ms(lambda: s.moment_interaction(0.0, n), 20 if n < 100 else 2)
        print(f"  moment_interaction, {n:4d} points    {ms:8.3f} ms")
    cpus = sorted(os.sched_getaffinity(0))
    counts = sorted({c for c in (1, 2, 4, len(cpus)) if c <= len(cpus)})
    for rays in (48, 360):
        rows = {c: pinned_biaxial(rays, cpus[:c]) for c in counts}
        one = float(rows[1]["ms"])
        print(f"  biaxial(-5 MN, {rays}): threads, ms, speed-up")
        for c, r in rows.items():
            ms = float(r["ms"])
            target = f"  (target {0.7 * c:.1f})" if 1 < c <= 4 else ""
            print(f"    {c:>3} {ms:9.2f} {one / ms:6.2f}{target}")
        same = len({r["digest"] for r in rows.values()}) == 1
        print(f"    bit-identical across thread counts: {'yes' if same else 'NO'}")
    b = reference_beam()
    print("reference beam (300 x 500, 3 HA20), all threads:")
    print(f"  ultimate_bending                   {best_ms(lambda: b.ultimate_bending(), 200):8.3f} ms")
    for n in (8, 30):
        print(f"  moment_interaction, {n:2d} points      {best_ms(lambda: b.moment_interaction(0.0, n), 200):8.3f} ms")
    so = soffit_beam()
    print("the same beam with its three bars confined and no others (its compression end off the uniform strain):")
    for n in (8, 30):
        print(f"  moment_interaction, {n:2d} points      {best_ms(lambda: so.moment_interaction(0.0, n), 200):8.3f} ms")
    print(f"  biaxial(0, 48)                     {best_ms(lambda: b.biaxial(0.0), 20):8.3f} ms")
    d = b.biaxial(-600e3)
    at_centre = best_ms(lambda: d.delta_m(0.0, 0.0), 5000) * 1e3
    off_centre = best_ms(lambda: d.delta_m(50e6, 20e6), 5000) * 1e3
    print(f"  biaxial delta_m at the centre, off it {at_centre:6.3f} us {off_centre:6.3f} us")


def subdivided(corners, total):
    """A closed outline through `corners` with `total` vertices: extra points go, one at a
    time, to the edge whose pieces are longest."""
    n = len(corners)
    lengths = [math.dist(corners[i], corners[(i + 1) % n]) for i in range(n)]
    extra = [0] * n
    for _ in range(total - n):
        k = max(range(n), key=lambda i: lengths[i] / (extra[i] + 1))
        extra[k] += 1
    pts = []
    for i in range(n):
        (ax, ay), (bx, by) = corners[i], corners[(i + 1) % n]
        for j in range(extra[i] + 1):
            t = j / (extra[i] + 1)
            pts.append((ax + t * (bx - ax), ay + t * (by - ay)))
    return pts


BOX_OUTER = [(-1500.0, -1000.0), (1500.0, -1000.0), (1800.0, 600.0), (3000.0, 800.0), (3000.0, 1000.0),
             (-3000.0, 1000.0), (-3000.0, 800.0), (-1800.0, 600.0)]
BOX_VOID = [(-1100.0, -750.0), (-1300.0, -550.0), (-1450.0, 450.0), (-1250.0, 650.0), (1250.0, 650.0),
            (1450.0, 450.0), (1300.0, -550.0), (1100.0, -750.0)]


def box_girder():
    """A C40/50 box girder 6 m wide and 2 m deep: 40-vertex outline, 20-vertex void, 120
    bars of 16 mm in the slabs and 12 bonded tendons of 1000 mm² in the bottom slab."""
    s = v.ConcreteSection(subdivided(BOX_OUTER, 40), v.ConcreteMaterial.eurocode(40.0))
    s.add_hole(subdivided(BOX_VOID, 20))
    bars = [(-1400.0 + 2800.0 * i / 39, -930.0) for i in range(40)]
    bars += [(-2900.0 + 5800.0 * i / 39, 930.0) for i in range(40)]
    bars += [(-1400.0 + 2800.0 * i / 19, -830.0) for i in range(20)]
    bars += [(-2900.0 + 5800.0 * i / 19, 860.0) for i in range(20)]
    s.add_bar_array_dia(bars, 16.0, v.SteelMaterial.eurocode(500.0))
    s.add_tendon_array([(-1200.0 + 2400.0 * i / 11, -880.0) for i in range(12)], 1000.0,
                       v.StrandMaterial.eurocode(1640.0, 1860.0), duct_dia=80.0)
    return s


def box_actions():
    """4 G, 2 P and 9 Q actions (kN, kN m) at ULS and characteristic SLS: 16 ULS bases and
    32 SLS bases (P splits there), each alone and with every Q: 160 + 320 combinations."""
    g = [(0.0, -6000.0, 0.0), (0.0, -2500.0, 300.0), (-1500.0, -400.0, 0.0), (0.0, -800.0, -200.0)]
    p = [(0.0, 1500.0, 0.0, 0.5), (-800.0, 600.0, 0.0, 1.0)]
    q = [(0.0, -3000.0, 0.0), (0.0, -2200.0, 900.0), (0.0, -2200.0, -900.0), (0.0, -1200.0, 0.0),
         (0.0, 400.0, 0.0), (-600.0, -500.0, 0.0), (900.0, 0.0, 0.0), (-1200.0, -1500.0, 400.0),
         (300.0, -800.0, -300.0)]
    s = v.Sollicitation("box girder", section="box")
    for ls in ("elu", "els_char"):
        for i, (n, mx, my) in enumerate(g):
            s.add_action("G", n=n * 1e3, m_x=mx * 1e6, m_y=my * 1e6, limit_state=ls, label=f"G{i + 1}")
        for i, (n, mx, my, rho) in enumerate(p):
            s.add_action("P", n=n * 1e3, m_x=mx * 1e6, m_y=my * 1e6, rho=rho, limit_state=ls, label=f"P{i + 1}")
        for i, (n, mx, my) in enumerate(q):
            s.add_action("Q", n=n * 1e3, m_x=mx * 1e6, m_y=my * 1e6, limit_state=ls, label=f"Q{i + 1}")
    return s


def justify_child():
    """Run pinned by the parent: the box girder's justification, best of 3, and a digest."""
    s, actions = box_girder(), box_actions()
    ps = v.PrestressState.uniform(12, 1100.0, 1.0)
    r = s.justify(actions, prestress=ps)
    ms = best_ms(lambda: s.justify(actions, prestress=ps), 1, repeat=3)
    uls = sum(x.limit_state.startswith("elu") for x in r.verdicts)
    passed = sum(x.justified for x in r.verdicts)
    bits = b"".join(f"{x.label}|{x.ratio!r}|{x.delta_m!r}|{x.justified}|{x.exceeded}".encode() for x in r.verdicts)
    print(f"ms={ms} uls={uls} sls={len(r.verdicts) - uls} passed={passed} max_ratio={r.max_ratio}"
          f" digest={hashlib.sha256(bits).hexdigest()[:16]}")


def justification_figures():
    cpus = sorted(os.sched_getaffinity(0))
    rows = {}
    for c in sorted({1, len(cpus)}):
        cmd = ["taskset", "-c", ",".join(map(str, cpus[:c])), sys.executable, __file__, "--justify"]
        out = subprocess.run(cmd, check=True, capture_output=True, text=True).stdout
        rows[c] = dict(item.split("=", 1) for item in out.split())
    first = next(iter(rows.values()))
    print(f"justification of the box girder ({first['uls']} ULS + {first['sls']} SLS combinations, 24 rays),"
          f" best of 3:")
    for c, r in rows.items():
        print(f"  {c:>3} cpu {float(r['ms']):9.1f} ms   {r['passed']} justified, max ratio {float(r['max_ratio']):.3f}")
    same = len({r["digest"] for r in rows.values()}) == 1
    print(f"  verdicts identical across thread counts: {'yes' if same else 'NO'}")


def response_child():
    """Run pinned by the parent: the stress and moment-curvature times."""
    for name, ms in response_millis(benchmark_section()).items():
        print(f"{name}={ms}")


def zoned_benchmark_section():
    """The benchmark section with its 40 bars in four zones of ten by quadrant."""
    s = benchmark_section()
    quadrant = {}
    for i in range(40):
        turn = (i + 0.5) / 40 + 0.125  # the right quadrant straddles angle 0
        quadrant.setdefault(int(turn * 4) % 4, []).append(i)
    for q, name in enumerate(("right", "top", "left", "bottom")):
        s.add_zone(name, quadrant[q])
    return s


def control_point_count(s):
    """The sizer's control points: the vertices of the convex hull of the bars and the
    outline's vertices."""
    points = sorted({(x, y) for x, y, _, _ in s.bars} | {tuple(p) for p in s.outer})

    def turn(o, a, b):
        return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0])

    hull = []
    for chain in (points, points[::-1]):
        start = len(hull)
        for p in chain:
            while len(hull) - start >= 2 and turn(hull[-2], hull[-1], p) <= 0:
                hull.pop()
            hull.append(p)
        hull.pop()
    return len(hull)


def sizing():
    print("reinforcement sizing through Python:")
    beam = reference_beam()
    ms = min(timeit.repeat(lambda: beam.size_reinforcement(0.0, -150e6, 0.0), number=1, repeat=5)) * 1e3
    print(f"  size_reinforcement, reference beam at -150 kN m        {ms:8.2f} ms")
    s = benchmark_section()
    ms = min(timeit.repeat(lambda: s.size_reinforcement(-1e6, -1500e6, 0.0), number=1, repeat=3)) * 1e3
    print(f"  size_reinforcement, benchmark section at -1500 kN m    {ms:8.2f} ms")
    s = zoned_benchmark_section()
    targets = [v.SizingTarget(f"t{i}", n=-2e6 * (i % 4) / 3, m_x=1500e6 * math.cos(2 * math.pi * i / 40),
                              m_y=600e6 * math.sin(2 * math.pi * i / 40)) for i in range(40)]
    tp = len(targets) * control_point_count(s)
    start = timeit.default_timer()
    r = s.size_reinforcement_zones(targets)
    seconds = timeit.default_timer() - start
    # Up to three rows per target and point (the band's two and pivot C's), of which the
    # programme keeps those that bind.
    print(f"  size_reinforcement_zones, 4 zones, 40 targets: {3 * tp} candidate rows, "
          f"{r.iterations} programmes, {seconds:.1f} s, total {r.total:.0f} mm2")


def main():
    if not DRIVER.exists():
        sys.exit(f"{DRIVER} is missing: run `make bench` first")
    out = subprocess.run([str(DRIVER)], check=True, capture_output=True, text=True).stdout
    engine = dict(item.split("=", 1) for item in out.split())
    print("section integration, engine time per call (64-vertex outline, 40 bars, 12 tendons):")
    print(f"  integrate, cracked plane            {float(engine['integrate_cracked']):8.2f} us")
    print(f"  integrate_prestressed, cracked plane {float(engine['integrate_prestressed_cracked']):7.2f} us")
    print(f"  integrate, uniform plane            {float(engine['integrate_uniform']):8.2f} us")
    s = benchmark_section()
    us = best_micros(lambda: s.section_forces(*CRACKED), 5000)
    print(f"ConcreteSection.section_forces through Python, cracked plane: {us:.2f} us per call")
    response_by_threads()


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--biaxial":
        biaxial_child(int(sys.argv[2]))
    elif sys.argv[1:] == ["--justify"]:
        justify_child()
    elif sys.argv[1:] == ["--response"]:
        response_child()
    else:
        main()
        ultimate_figures()
        justification_figures()
        sizing()
