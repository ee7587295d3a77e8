"""Combination speed: an action set of g permanent, one prestress and q variable actions
in each of four (situation, limit state) groups, combined into 4 x 2g x (1 + q) (ULS, P one
term) or 4g x (1 + q) (SLS, P split) weighted combinations; and the call cost of the
stand-alone formulas and of the section checks on the reference beam and a prestressed
section; then zone sizing on a slab of ever more bars, on a round column drawn ever
finer, and of a beam of five one-bar zones under a skew target swept in angle."""
import math
import time

import varnok


def round_column(vertices):
    """A 600 mm round C30/37 section drawn with `vertices` points, eight 20 mm bars on a
    480 mm circle."""
    s = varnok.ConcreteSection([(300.0 * math.cos(2 * math.pi * k / vertices),
                                 300.0 * math.sin(2 * math.pi * k / vertices)) for k in range(vertices)],
                               varnok.ConcreteMaterial.eurocode(30.0))
    for z in range(8):
        s.add_bar_dia(240.0 * math.cos(math.pi * z / 4), 240.0 * math.sin(math.pi * z / 4), 20.0,
                      varnok.SteelMaterial.eurocode(500.0))
    return s


def action_set(g, q):
    s = varnok.Sollicitation("bench")
    for ls in ("elu", "els_char", "els_freq", "els_qp"):
        for i in range(g):
            s.add_action("G", n=-1000.0 - i, m_x=-1e6 * i, limit_state=ls, label=f"g{i}")
        s.add_action("P", n=-5e5, m_x=2e7, rho=0.1, limit_state=ls)
        for j in range(q):
            s.add_action("Q", n=-10.0 * j, m_x=-3e5 * j, limit_state=ls, label=f"q{j}")
    return s


def best_of(f, repeat=3):
    best = float("inf")
    for _ in range(repeat):
        t0 = time.perf_counter()
        f()
        best = min(best, time.perf_counter() - t0)
    return best


def main():
    for g, q in ((2, 5), (10, 50), (40, 200)):
        s = action_set(g, q)
        n = len(s.combine())
        t = best_of(s.combine)
        print(f"G {g:3d}  Q {q:4d}: {n:7d} combinations in {t * 1e3:8.2f} ms ({t / n * 1e9:6.0f} ns each)")
    calls = 100000
    td = varnok.TimeDependent(30.0)
    for name, f in (("v_rd_c", lambda: varnok.v_rd_c(0.12, 1.667, 0.007, 30.0, b_w=300.0, d=450.0)),
                    ("crack_width", lambda: varnok.crack_width(250.0, 40.0, 20.0, 0.025, 2.9, 6.09)),
                    ("creep_coefficient", lambda: td.creep_coefficient(365.0, 28.0))):
        t = best_of(lambda: [f() for _ in range(calls)])
        print(f"{name:18s}: {t / calls * 1e9:6.0f} ns per call from Python")

    beam = varnok.ConcreteSection([(0, 0), (300, 0), (300, 500), (0, 500)], varnok.ConcreteMaterial.eurocode(30.0))
    for x in (50.0, 150.0, 250.0):
        beam.add_bar_dia(x, 50.0, 20.0, varnok.SteelMaterial.eurocode(500.0))
    wall = varnok.ConcreteSection([(0, 0), (200, 0), (200, 1000), (0, 1000)], varnok.ConcreteMaterial.eurocode(30.0))
    for y in (900.0, 950.0):
        wall.add_bar_dia(150.0, y, 20.0, varnok.SteelMaterial.eurocode(500.0))
    psc = varnok.ConcreteSection([(0, 0), (400, 0), (400, 800), (0, 800)], varnok.ConcreteMaterial.eurocode(40.0))
    psc.add_tendon(200.0, 150.0, 1800.0, varnok.StrandMaterial.eurocode(1600.0, 1860.0))
    p0 = varnok.PrestressState.uniform(1, 1000.0, 1.0)
    td40 = varnok.TimeDependent(40.0, 70.0, 266.7)
    calls = 200
    for name, f in (("shear", lambda: beam.shear(200e3, asw_s=0.5)),
                    ("sls_stress", lambda: beam.sls_stress(0.0, -100e6, 0.0)),
                    ("crack_width_section", lambda: beam.crack_width_section(0.0, -100e6, 0.0)),
                    ("crack_width_section, wall under m_y", lambda: wall.crack_width_section(0.0, 0.0, 15e6)),
                    ("fatigue", lambda: beam.fatigue(0.0, -100e6, 0.0)),
                    ("cover_zone", lambda: psc.cover_zone(0.0, -300e6, 0.0, p0)),
                    ("brittle_failure", lambda: psc.brittle_failure(p0)),
                    ("prestress_losses", lambda: psc.prestress_losses(p0, td40, 10000.0))):
        t = best_of(lambda: [f() for _ in range(calls)])
        print(f"{name:36s}: {t / calls * 1e6:8.1f} us per check")

    # Shear on a round column: the tension bars are read against the centroid, the web
    # width over the lever arm at the ring's vertex levels, so the cost follows the ring.
    for vertices in (64, 1024, 8192):
        column = round_column(vertices)
        t = best_of(lambda: [column.shear(150e3, m_ed=50e6) for _ in range(20)])
        print(f"shear, round column of {vertices:5d} vertices: {t / 20 * 1e6:8.1f} us")

    # The crack width of members in tension reads every face of the outline: its cost
    # follows the faces (a round tie drawn ever finer).
    tie = varnok.ConcreteSection([(0, 0), (200, 0), (200, 600), (0, 600)], varnok.ConcreteMaterial.eurocode(30.0))
    for x, y, dia in ((50.0, 60.0, 25.0), (150.0, 60.0, 25.0), (50.0, 560.0, 12.0), (150.0, 560.0, 12.0)):
        tie.add_bar_dia(x, y, dia, varnok.SteelMaterial.eurocode(500.0))
    n_tie = 200e3
    a = [491.0, 491.0, 113.0, 113.0]
    yc = (2 * 491.0 * 60.0 + 2 * 113.0 * 560.0) / sum(a)
    for name, f in (("crack_width_section, 200 x 600 tie", lambda: tie.crack_width_section(n_tie, n_tie * yc, n_tie * 100.0)),
                    ("crack_width_section, tie eccentric", lambda: tie.crack_width_section(n_tie, n_tie * 250.0, n_tie * 90.0))):
        t = best_of(lambda: [f() for _ in range(calls)])
        print(f"{name:36s}: {t / calls * 1e6:8.1f} us per check")
    # A 400 x 600 tie whose light face governs, read on every face with bars near it, and
    # a slab strip with one layer a hair off N (bent by its least compressed concrete).
    tie4 = varnok.ConcreteSection([(0, 0), (400, 0), (400, 600), (0, 600)], varnok.ConcreteMaterial.eurocode(30.0))
    light = [(x, 50.0, 32.0) for x in (50.0, 150.0, 250.0, 350.0)] + [(x, 550.0, 6.0) for x in (50.0, 200.0, 350.0)]
    for x, y, dia in light:
        tie4.add_bar_dia(x, y, dia, varnok.SteelMaterial.eurocode(500.0))
    a4 = [math.pi * d * d / 4 for *_, d in light]
    y4 = sum(a * y for a, (_, y, _) in zip(a4, light)) / sum(a4)
    slab = varnok.ConcreteSection([(0, 0), (1000, 0), (1000, 200), (0, 200)], varnok.ConcreteMaterial.eurocode(30.0))
    for k in range(7):
        slab.add_bar_dia(71.4 + 142.9 * k, 50.0, 16.0, varnok.SteelMaterial.eurocode(500.0))
    for name, f in (("crack_width_section, 400 x 600 tie", lambda: tie4.crack_width_section(800e3, 800e3 * y4, 800e3 * 200.0)),
                    ("crack_width_section, one-layer slab", lambda: slab.crack_width_section(300e3, 300e3 * 50.01, 300e3 * 500.05))):
        t = best_of(lambda: [f() for _ in range(calls)])
        print(f"{name:36s}: {t / calls * 1e6:8.1f} us per check")
    for vertices in (16, 64, 256, 1024, 4096):
        round_tie = round_column(vertices)
        t = best_of(lambda: [round_tie.crack_width_section(500e3, 5e6, 0.0) for _ in range(20)])
        print(f"crack_width_section, round tie of {vertices:5d} vertices: {t / 20 * 1e6:8.1f} us")

    # The cover zone reads a long edge at its ends and around the tendons' zones, so its
    # cost follows the tendons, not the outline's length.
    for length in (2e4, 2e5, 2e6):
        deck = varnok.ConcreteSection([(0, 0), (length, 0), (length, 800), (0, 800)],
                                      varnok.ConcreteMaterial.eurocode(40.0))
        for i in range(12):
            deck.add_tendon(length * (i + 0.5) / 12, 100.0, 150.0, varnok.StrandMaterial.eurocode(1600.0, 1860.0))
        p12 = varnok.PrestressState.uniform(12, 1000.0, 1.0)
        t = best_of(lambda: deck.cover_zone(0.0, -300e6, 0.0, p12))
        print(f"cover_zone, {length / 1e3:9.0f} m deck, 12 tendons: {t * 1e6:8.1f} us")

    # Zone sizing with every bar of one zone a candidate control point: its cost should
    # follow the bars, not their square.
    for bars in (100, 1000, 10000, 100000, 1000000):
        slab = varnok.ConcreteSection([(-500.0, -125.0), (500.0, -125.0), (500.0, 125.0), (-500.0, 125.0)],
                                      varnok.ConcreteMaterial.eurocode(30.0))
        xs = [-450.0 + 900.0 * i / (bars - 1) for i in range(bars)]
        slab.add_bar_array([(x, -85.0) for x in xs], 800.0 / bars, varnok.SteelMaterial.eurocode(500.0))
        slab.add_zone("bottom", list(range(bars)), True)
        targets = [varnok.SizingTarget("s", m_x=-60e6)]
        t = best_of(lambda: slab.size_reinforcement_zones(targets), repeat=1)
        print(f"size_reinforcement_zones, one zone of {bars:7d} bars: {t * 1e3:10.1f} ms")
        if t > 20.0:
            break

    # Zone sizing of a round column (R = 300, eight zones of one 20 mm bar on a 240 ring,
    # six targets) drawn ever finer: every outline vertex is a control point, and the
    # cost should follow their number, not its square.
    targets = [varnok.SizingTarget(f"t{k}", n=-2.5e6, m_x=350e6 * math.cos(0.7 * k), m_y=350e6 * math.sin(0.7 * k))
               for k in range(6)]
    for vertices in (32, 128, 512, 1024, 2048, 8192):
        column = round_column(vertices)
        for z in range(8):
            column.add_zone(f"z{z}", [z])
        t = best_of(lambda: column.size_reinforcement_zones(targets), repeat=1)
        print(f"size_reinforcement_zones, round column of {vertices:5d} vertices: {t * 1e3:10.1f} ms")
        if t > 60.0:
            break

    # A 300 x 500 beam of five one-bar zones (three at the soffit, two at the top) under
    # N = -450 kN and 120 kN m turned 16 to 17.25 degrees: the cost of a sizing that ends
    # on the least steel, and the spread of the totals over the sweep.
    def skew_beam():
        s = varnok.ConcreteSection([(-150.0, -250.0), (150.0, -250.0), (150.0, 250.0), (-150.0, 250.0)],
                                   varnok.ConcreteMaterial.eurocode(30.0))
        for i, (x, y, d) in enumerate([(-100, -200, 20.0), (0, -200, 16.0), (100, -200, 25.0), (-100, 200, 12.0),
                                       (100, 200, 12.0)]):
            s.add_bar_dia(x, y, d, varnok.SteelMaterial.eurocode(500.0))
            s.add_zone(f"z{i}", [i])
        return s

    skew = skew_beam()
    degs = [16.0 + 0.0625 * k for k in range(21)]
    sweep = [[varnok.SizingTarget("t", -450e3, 120e6 * math.cos(math.radians(d)), 120e6 * math.sin(math.radians(d)))]
             for d in degs]
    totals = []
    t = best_of(lambda: totals.append([skew.size_reinforcement_zones(tg).total for tg in sweep]), repeat=3)
    print(f"size_reinforcement_zones, five-zone beam, {len(degs)} angles: {t / len(degs) * 1e3:8.2f} ms each, "
          f"totals {min(totals[0]):.1f} to {max(totals[0]):.1f} mm^2")


if __name__ == "__main__":
    main()
