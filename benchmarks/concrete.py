"""Concrete section analysis: the integrator at the heart of every concrete analysis.

The benchmark section: a 64-vertex superellipse outline 600 wide and 1000 deep
(C35/45), 40 bars of 16 mm along an inset copy of it and 12 bonded strands of 150 mm²
near the soffit. Prints the engine time of one section integration (the driver
build/dev/varnok_concrete_driver, built by `make build`) and the time of one
`ConcreteSection.section_forces` call through the Python API; then the nonlinear and
cracked elastic stresses under a service effort and a 40-step moment-curvature sweep
through the Python API at 1, 4 and all processors.
"""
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


def main():
    if "--response" in sys.argv:
        for name, ms in response_millis(benchmark_section()).items():
            print(f"{name}={ms}")
        return
    if not DRIVER.exists():
        sys.exit(f"{DRIVER} is missing: run `make build` first")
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
    main()
