"""Tile kernels: GFlop/s of each kernel set this CPU runs (by instruction set) on one
core, for the shapes of the front factorisation, the best of five runs of the driver
(build/dev/varnok_kernels_driver); then the set the engine chose for this machine.
"""
import pathlib
import subprocess

ROOT = pathlib.Path(__file__).resolve().parent.parent
DRIVER = ROOT / "build" / "dev" / "varnok_kernels_driver"


def main(runs=5):
    best, tail = {}, ""
    for _ in range(runs):
        out = subprocess.run(["taskset", "-c", "0", str(DRIVER)], check=True, capture_output=True,
                             text=True).stdout.splitlines()
        for line in out[:-1]:
            r = dict(kv.split("=", 1) for kv in line.split())
            key = (r["shape"], r["set"])
            best[key] = max(best.get(key, 0.0), float(r["gflops"]))
        tail = out[-1]
    sets = list(dict.fromkeys(s for _, s in best))
    shapes = list(dict.fromkeys(s for s, _ in best))
    print(f"tile kernels, GFlop/s on one core, best of {runs}:")
    print(f"  {'shape':>20}" + "".join(f"{s:>9}" for s in sets))
    for shape in shapes:
        print(f"  {shape:>20}" + "".join(f"{best[(shape, s)]:>9.1f}" for s in sets))
    r = dict(kv.split("=", 1) for kv in tail.split())
    print(f"  chosen for this machine: {r['chosen']}")


if __name__ == "__main__":
    main()
