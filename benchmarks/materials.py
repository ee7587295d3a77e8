"""Material-law speed: point evaluations per second of every concrete law and of the
steel and strand laws through the Python layer (argument conversion included)."""
import time

import varnok


def rate(law, strains, repeat=20):
    f = law.stress
    for e in strains:
        f(e)
    t0 = time.perf_counter()
    for _ in range(repeat):
        for e in strains:
            f(e)
    return repeat * len(strains) / (time.perf_counter() - t0)


def main():
    strains = [-0.004 + 0.0045 * i / 9999 for i in range(10000)]
    cubic = varnok.PiecewiseCubic([-0.0035, -0.002, 0.0, 0.001],
                                  [(-20, 0, 0, 0), (0, 20000, 5e6, 0), (0, 0, 0, 0)], -0.0035, 0.001)
    laws = [(f"concrete C30/37 '{w}'", varnok.ConcreteMaterial.eurocode(30, law=w))
            for w in ("parabola", "block", "sargin", "bilinear", "service", "cracked")]
    laws += [
        ("concrete specifique (3 cubics)", varnok.ConcreteMaterial.specifique(cubic)),
        ("PiecewiseCubic", cubic),
        ("StrandMaterial bilinear", varnok.StrandMaterial.eurocode(1640, 1860)),
        ("StrandMaterial nonlinear (bisection)", varnok.StrandMaterial.eurocode(1640, 1860, law="nonlinear")),
        ("StructuralSteel charpente", varnok.StructuralSteel.charpente(355, 510)),
    ]
    scaled = [10 * e for e in strains]  # the steel laws beyond yield
    print(f"{'law':40} {'stress calls/s':>15}")
    for name, law in laws:
        s = scaled if "Steel" in name or "Strand" in name else strains
        print(f"{name:40} {rate(law, s):15.0f}")


if __name__ == "__main__":
    main()
