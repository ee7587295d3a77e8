"""Calls on near-touching drawings: how long each takes to answer or to refuse, and the
cost of joining in many-ring outlines (a plate with 16k to 256k square holes, every
ring snapped and searched for points to conform; CompositeSection construction does
the joining and the exact area moments, no meshing).

Prints seconds per call and the outcome (J, or the first words of the refusal)."""
import time

import varnok
from varnok import CompositeSection, CompoundGeometry, Geometry, Material, MaterialRegion, Section, VarnokError

STEEL = Material("steel", 200000.0, 0.3, 355.0, 7.85e-6)


def rect(x0, y0, x1, y1):
    return [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]


def composite(g):
    return CompositeSection(CompoundGeometry([MaterialRegion(g, STEEL)]))


def timed(label, f):
    t0 = time.perf_counter()
    try:
        out = f()
        out = f"{out:.6g}" if isinstance(out, float) else str(out)
    except VarnokError as e:
        out = "refused: " + str(e).split(": ", 1)[-1][:60]
    print(f"  {label:<46} {time.perf_counter() - t0:8.3f} s  {out}")


def near_bodies():
    print("island 1e-5 beside its hole, hole 1e-5 above the bottom, mesh size 0.28/1500:")
    g = Geometry.from_polygons([rect(0, 0, 1, 1), rect(0.1, 1e-5, 0.9, 0.9), rect(0.2, 0.08, 0.9 - 1e-5, 0.8)])
    size = 0.28 / 1500
    timed("analyze", lambda: Section(g).analyze(size).warping().j)
    timed("torsion_constant", lambda: Section(g).torsion_constant(size))
    timed("warping_regions", lambda: len(Section(g).warping_regions(size)))


def micrometre_square():
    print("1 um square, hole 0.9 / 1.0 tolerance below its top (J / touching J - 1):")
    a = 1e-3
    touching = Geometry([[(0, 0), (a, 0), (a, a), (0.8 * a, a), (0.8 * a, 0.2 * a), (0.2 * a, 0.2 * a),
                          (0.2 * a, a), (0, a)]])
    size = touching.area / 200
    want = Section(touching).analyze(size).warping().j
    for below in (0.9e-7, 1e-7):
        g = Geometry([rect(0, 0, a, a)], [rect(0.2 * a, 0.2 * a, 0.8 * a, a - below)])
        timed(f"Section.analyze, {below:g} below", lambda: Section(g).analyze(size).warping().j / want - 1)
        timed(f"CompositeSection.analyze, {below:g} below",
              lambda: composite(g).analyze([size]).warping().ej / STEEL.elastic_modulus / want - 1)


def far_triangle():
    print("1 um right triangle at (10000033.125, 5000070.5), size area / 2000:")
    a, x, y = 1e-3, 10000033.125, 5000070.5
    g = Geometry([[(x, y), (x + a, y), (x, y + a)]])
    timed("Section.analyze", lambda: Section(g).analyze(g.area / 2000).warping().j)
    timed("CompositeSection.analyze", lambda: composite(g).analyze([g.area / 2000]).warping().ej / 2e5)


def staircase():
    print("nine nested rings, each 0.9 tolerance above the previous one, size 0.002:")
    d = 0.9e-7
    g = Geometry.from_polygons([rect(0, 0, 1, 1), rect(0.1, d, 0.9, 0.9), rect(0.1 + d, 2 * d, 0.8, 0.8),
                                rect(0.2, 3 * d, 0.7, 0.7), rect(0.2 + d, 4 * d, 0.6, 0.6),
                                rect(0.3, 5 * d, 0.55, 0.55), rect(0.3 + d, 6 * d, 0.5, 0.5),
                                rect(0.35, 7 * d, 0.45, 0.45), rect(0.35 + d, 8 * d, 0.42, 0.42)])
    timed("Section.analyze", lambda: Section(g).analyze(0.002).warping().j)
    timed("CompositeSection.analyze", lambda: composite(g).analyze([0.002]).warping().ej / 2e5)


def u_slot():
    print("37 mm square, U-shaped hole 5e-4 under a 17 mm tongue, size area / 200:")
    hole = [(5, 5), (32, 5), (32, 32), (27, 32), (27, 5.0005), (10, 5.0005), (10, 32), (5, 32)]
    g = Geometry([rect(0, 0, 37, 37)], [hole])
    timed("Section.analyze", lambda: Section(g).analyze(g.area / 200).warping().j)


def many_rings():
    print("joining many near-touching rings (CompositeSection construction):")
    for k in (128, 256, 512):
        n = k * k
        side = 10.0 * k
        holes = [rect(10 * i + 1, 10 * j + 1, 10 * i + 9, 10 * j + 9) for i in range(k) for j in range(k)]
        g = Geometry([rect(0, 0, side, side)], holes)
        timed(f"{n} holes", lambda: composite(g).composite().area)


if __name__ == "__main__":
    print(f"varnok from {varnok.__file__}")
    near_bodies()
    micrometre_square()
    far_triangle()
    staircase()
    u_slot()
    many_rings()
