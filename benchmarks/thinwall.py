"""Thin-wall analysis speed: a multi-cell box girder deck of n cells (2n + 2 nodes,
3n + 1 walls, with tapered walls), timed for building the section (which checks the
walls for overlaps, pair by pair where their boxes meet), analyze(), tau_t_max() and a member warping solve; and the
open comb of the same deck without its bottom slab (2n + 1 walls) and the deck with
uniform walls and top-slab overhangs (3n + 3 walls), timed for the warping shear at the
clamp, as for the deck itself, and for the deck with every third wall of aluminium
(each wall's torsion and warping at its own modulus), whose member warping solve and
tau_t_max under shear forces and torque (shared out by each wall's moduli) are timed too. The systems are dense, so the cost grows with the cube
of the nodes. Last, the build alone of a circular tube drawn with 10k to 160k walls,
where the check that no two walls overlap dominates."""
import math
import time

import varnok


def deck_walls(cells, width=300.0, depth=1800.0, slab=True):
    top = [(i * width, depth) for i in range(cells + 1)]
    bottom = [(i * width, 0.0) for i in range(cells + 1)]
    nodes = top + bottom
    n = cells + 1
    walls = [(i, i + 1, 12.0, 14.0) for i in range(cells)]
    if slab:
        walls += [(n + i, n + i + 1, 10.0, 10.0) for i in range(cells)]
    walls += [(i, n + i, 8.0, 9.0) for i in range(n)]
    return nodes, walls


def overhung_walls(cells, width=300.0, depth=1800.0, overhang=1200.0):
    nodes, walls = deck_walls(cells, width, depth)
    walls = [(i, j, 12.0, 12.0) for i, j, _, _ in walls]
    n = len(nodes)
    nodes = nodes + [(-overhang, depth), (cells * width + overhang, depth)]
    return nodes, walls + [(0, n, 12.0, 12.0), (cells, n + 1, 12.0, 12.0)]


def deck(cells, **kw):
    return varnok.ThinWallSection(*deck_walls(cells, **kw))


def tube_walls(count, radius=1000.0, thickness=5.0):
    nodes = [(radius * math.cos(2 * math.pi * k / count), radius * math.sin(2 * math.pi * k / count))
             for k in range(count)]
    return nodes, [(k, (k + 1) % count, thickness, thickness) for k in range(count)]


def best_of(f, repeat=3):
    best = float("inf")
    for _ in range(repeat):
        t0 = time.perf_counter()
        f()
        best = min(best, time.perf_counter() - t0)
    return best


def main():
    steel = varnok.Material("steel", 210000.0, 0.3, 355.0, 0.0)
    alu = varnok.Material("aluminium", 70000.0, 0.33, 0.0, 0.0)
    print(f"{'cells':>6} {'nodes':>6} {'walls':>6} {'build s':>10} {'analyze s':>10} {'tau_max s':>10} "
          f"{'warping s':>10} {'closed tau s':>12} {'open tau s':>10} {'mixed tau s':>11} {'alu tau s':>10} "
          f"{'alu warp s':>10} {'alu max s':>10}")
    for cells in (10, 50, 100, 200):
        nodes, walls = deck_walls(cells)
        b = best_of(lambda: varnok.ThinWallSection(nodes, walls))
        sec = deck(cells)
        a = best_of(sec.analyze)
        t = best_of(lambda: sec.tau_t_max(vx=1e5, vy=1e6, mzz=1e8))
        w = best_of(lambda: sec.warping(steel, 20000.0, 1e8))
        c = best_of(lambda: sec.total_torsion_shear(steel, 20000.0, 1e8, 0))
        comb = deck(cells, slab=False)
        o = best_of(lambda: comb.total_torsion_shear(steel, 20000.0, 1e8, 0))
        mixed = varnok.ThinWallSection(*overhung_walls(cells))
        x = best_of(lambda: mixed.total_torsion_shear(steel, 20000.0, 1e8, 0))
        metals = varnok.ThinWallSection(nodes, walls, [alu if k % 3 == 0 else steel for k in range(len(walls))])
        m = best_of(lambda: metals.total_torsion_shear(steel, 20000.0, 1e8, 0))
        mw = best_of(lambda: metals.warping(steel, 20000.0, 1e8))
        ms = best_of(lambda: metals.tau_t_max(vx=1e5, vy=1e6, mzz=1e8))
        print(f"{cells:>6} {2 * cells + 2:>6} {3 * cells + 1:>6} {b:>10.4f} {a:>10.4f} {t:>10.4f} {w:>10.4f} "
              f"{c:>12.4f} {o:>10.4f} {x:>11.4f} {m:>10.4f} {mw:>10.4f} {ms:>10.4f}")
    print(f"\n{'walls':>7} {'build s':>10}")
    for count in (10000, 20000, 40000, 80000, 160000):
        nodes, walls = tube_walls(count)
        b = best_of(lambda: varnok.ThinWallSection(nodes, walls), repeat=1 if count > 40000 else 3)
        print(f"{count:>7} {b:>10.4f}")


if __name__ == "__main__":
    main()
