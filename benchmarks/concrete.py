"""Concrete section analysis: the integrator at the heart of every concrete analysis.

The benchmark section: a 64-vertex superellipse outline 600 wide and 1000 deep
(C35/45), 40 bars of 16 mm along an inset copy of it and 12 bonded strands of 150 mm²
near the soffit. Prints the engine time of one section integration (the driver
build/dev/varnok_concrete_driver, built by `make build`) and the time of one
`ConcreteSection.section_forces` call through the Python API.
"""
import math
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


def benchmark_section():
    """The benchmark section (the same as the driver's)."""
    s = v.ConcreteSection([superellipse(300.0, 500.0, 2 * math.pi * i / 64) for i in range(64)],
                          v.ConcreteMaterial.eurocode(35.0))
    s.add_bar_array_dia([superellipse(250.0, 450.0, 2 * math.pi * (i + 0.5) / 40) for i in range(40)], 16.0,
                        v.SteelMaterial.eurocode(500.0))
    strands = [(-165.0 + 66.0 * (i % 6), -380.0 if i < 6 else -320.0) for i in range(12)]
    s.add_tendon_array(strands, 150.0, v.StrandMaterial.eurocode(1600.0, 1860.0, law="inclined"))
    return s


# Top fibre at -3.5e-3 with the neutral axis 300 below it: a cracked ultimate-like plane.
CRACKED = (-0.0035 + 0.0035 / 300.0 * 200.0, 0.0, -0.0035 / 300.0)


def best_micros(stmt, number):
    return min(timeit.repeat(stmt, number=number, repeat=5)) / number * 1e6


def main():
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


if __name__ == "__main__":
    main()
