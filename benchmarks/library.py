"""Shape library speed: calls per second of typical shapes (outline plus the geometry
construction behind it), and points per second of large rings and point lists."""
import time

from varnok import library


def rate(call, repeat):
    call()
    t0 = time.perf_counter()
    for _ in range(repeat):
        call()
    return repeat / (time.perf_counter() - t0)


def main():
    typical = [
        ("i_section, 16 points per root fillet", lambda: library.i_section(457, 191.9, 16, 9.6, 10.2, 16)),
        ("rectangular_hollow_section, 16 per corner",
         lambda: library.rectangular_hollow_section(200, 100, 8, 12, 16)),
        ("box_girder_section", lambda: library.box_girder_section(2000, 3000, 2000, 250, 200, 300)),
        ("caisson_section with haunches and gussets",
         lambda: library.caisson_section(2500, 12000, 200, 400, 3000, 250, 220, 400, 4000, 50, 2.5,
                                         300, 150, 400, 200, 300, 500)),
    ]
    print(f"{'shape':45} {'calls/s':>10}")
    for name, call in typical:
        print(f"{name:45} {rate(call, 2000):10.0f}")
    print(f"\n{'large outline':45} {'points':>10} {'s':>8} {'points/s':>12}")
    for name, n, call in [
        ("circular_section", 100_000, lambda n: library.circular_section(100, n)),
        ("circular_hollow_section", 100_000, lambda n: library.circular_hollow_section(100, 5, n)),
        ("points_cercle", 1_000_000, lambda n: library.points_cercle(0, 0, 100, n)),
        ("points_droite", 1_000_000, lambda n: library.points_droite((0, 0), (1, 1), n)),
    ]:
        t0 = time.perf_counter()
        call(n)
        s = time.perf_counter() - t0
        print(f"{name:45} {n:10d} {s:8.3f} {n / s:12.0f}")


if __name__ == "__main__":
    main()
