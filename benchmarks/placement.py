"""Bar placement speed: one `place_zone` call on the reference beam (300 x 500 C30/37,
bottom zone), and peripheral and bottom placements on circular columns drawn with more
and more vertices (600 mm diameter, full catalogue, 5000 mm² so that several diameters
are tried before one fits, or all of them before a refusal), and the reference beam with
its soffit stepped by 5 mm, where a corner is yielded; the same circle with one vertex pulled 10 mm in is no longer
convex, and its peripheral ring is searched for clearance from every face."""
import math
import timeit

import varnok


def best_of(f):
    return min(timeit.repeat(f, number=1, repeat=3))


def place_or_refuse(section, spec):
    try:
        return section.place_zone(spec, 5000.0)
    except varnok.VarnokError:
        return None


def main():
    concrete = varnok.ConcreteMaterial.eurocode(30.0)
    steel = varnok.SteelMaterial.eurocode(500.0)
    beam = varnok.ConcreteSection([(0.0, 0.0), (300.0, 0.0), (300.0, 500.0), (0.0, 500.0)], concrete)
    bottom = varnok.ZoneSpec(varnok.Disposition.Bottom, varnok.DiameterCatalogue.standard(), steel,
                             varnok.MemberKind.beam(300.0, 450.0))
    calls = 20000
    t = best_of(lambda: [beam.place_zone(bottom, 1200.0) for _ in range(calls)])
    print(f"reference beam, bottom zone: {t / calls * 1e6:7.2f} us per place_zone call")
    # a soffit stepped by 5 mm: the bars either side of the step clash once, so the
    # corner is yielded and the layout laid again
    stepped = varnok.ConcreteSection([(0.0, 0.0), (150.0, 0.0), (150.0, 5.0), (300.0, 5.0), (300.0, 500.0),
                                      (0.0, 500.0)], concrete)
    t = best_of(lambda: [stepped.place_zone(bottom, 1200.0) for _ in range(calls)])
    print(f"5 mm stepped soffit, bottom zone: {t / calls * 1e6:7.2f} us per place_zone call")

    # soffits a hair from flat or with a vertex in line: the joined faces' lines are laid
    # as one; the nib's two lines tie for the odd bar
    for name, outline in (("V soffit 1 mm deep", [(0.0, 1.0), (150.0, 0.0), (300.0, 1.0)]),
                          ("soffit with a vertex in line", [(0.0, 0.0), (100.0, 0.0), (300.0, 0.0)]),
                          ("soffit with a nib", [(0.0, 0.0), (140.0, 0.0), (150.0, -45.0), (160.0, 0.0),
                                                 (300.0, 0.0)])):
        s = varnok.ConcreteSection(outline + [(300.0, 500.0), (0.0, 500.0)], concrete)
        t = best_of(lambda: [s.place_zone(bottom, 900.0) for _ in range(calls)])
        print(f"{name}, bottom zone: {t / calls * 1e6:7.2f} us per place_zone call")

    column = varnok.MemberKind.column(-2.0e6)
    for n in (64, 1024, 8192):
        ring = [(300.0 * math.cos(2 * math.pi * i / n), 300.0 * math.sin(2 * math.pi * i / n)) for i in range(n)]
        dented = [(290.0, 0.0)] + ring[1:]
        for name, outline, disposition in (("circle", ring, varnok.Disposition.Peripheral),
                                           ("circle", ring, varnok.Disposition.Bottom),
                                           ("dented", dented, varnok.Disposition.Peripheral)):
            s = varnok.ConcreteSection(outline, concrete)
            spec = varnok.ZoneSpec(disposition, varnok.DiameterCatalogue.full(), steel, column)
            t = best_of(lambda: place_or_refuse(s, spec))
            r = place_or_refuse(s, spec)
            if r is None:
                # the short faces of a drawn curve leave no room for one bar each
                outcome = "refused: every diameter tried"
            else:
                bars = sum(layer.n_bars for layer in r.layers)
                outcome = f"{bars} x {r.diameter:.0f} mm, {len(r.layers)} layouts"
            print(f"{name} of {n:5d} vertices, {disposition!r:23s}: {t * 1e3:8.2f} ms ({outcome})")


if __name__ == "__main__":
    main()
