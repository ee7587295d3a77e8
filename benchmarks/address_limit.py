"""Analyses under an address-space limit: the largest I-section analysis that completes
under `ulimit -v` 2 GiB, without NumPy, with NumPy imported first, and with NumPy first
and its OpenBLAS on one thread; each size in a fresh process, with the peak resident
memory of the ones that complete and what the others raise.
"""
import os
import subprocess
import sys

LIMIT = 2 * 2**30

CHILD = """
import resource, sys
if sys.argv[2] == "numpy":
    import numpy
resource.setrlimit(resource.RLIMIT_AS, ({limit}, {limit}))
from varnok import Geometry, Material, Section
d, b, tf, tw = 300.0, 150.0, 10.7, 7.1
g = Geometry([[(-b / 2, 0), (b / 2, 0), (b / 2, tf), (tw / 2, tf), (tw / 2, d - tf), (b / 2, d - tf), (b / 2, d),
               (-b / 2, d), (-b / 2, d - tf), (-tw / 2, d - tf), (-tw / 2, tf), (-b / 2, tf)]])
try:
    r = Section(g, Material("steel", 210000.0, 0.3, 355.0, 7.85e-6)).analyze(float(sys.argv[1]))
    r.warping()
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
    print(f"ok {{len(r.mesh_elements())}} {{peak:.0f}}")
except Exception as e:
    print("failed", type(e).__name__, "..." + str(e)[-60:].replace(" ", "_"))
""".format(limit=LIMIT)

# Mesh sizes of about 0.25M to 1.6M elements of the I-section.
SIZES = (0.032, 0.016, 0.011, 0.008, 0.0065, 0.0055, 0.005)


def run(size, numpy, env):
    out = subprocess.run([sys.executable, "-c", CHILD, str(size), "numpy" if numpy else "-"],
                         capture_output=True, text=True, env=env).stdout.split()
    return out or ["failed", "crashed", ""]


def main():
    print(f"Largest I-section analysis under an address-space limit of {LIMIT / 2**30:.0f} GiB")
    base = dict(os.environ)
    cases = [("without NumPy", False, base), ("NumPy imported first", True, base),
             ("NumPy first, OPENBLAS_NUM_THREADS=1", True, dict(base, OPENBLAS_NUM_THREADS="1"))]
    for name, numpy, env in cases:
        best, first_failure = None, None
        for size in SIZES:
            out = run(size, numpy, env)
            if out[0] == "ok":
                best = (int(out[1]), out[2])
            else:
                first_failure = (size, out[1], out[2].replace("_", " "))
                break
        done = f"{best[0]:,} elements ({best[1]} MB peak resident)" if best else "none"
        failed = f"; next size {first_failure[0]}: {first_failure[1]} {first_failure[2]}" if first_failure else ""
        print(f"  {name:38s}: {done}{failed}")


if __name__ == "__main__":
    main()
