"""The engine as a guest in the host program: a NumPy loop of 1-8 MiB temporaries
before and after one analysis (time and page faults), the memory the process holds
after 20 analyses of a 20,000-element I-section and after each of 12 analyses of a
400,000-element one (NumPy, which the results load, is loaded before the analyses and
shown apart), and what `import varnok` costs: threads and address space before and
after it. Each part runs in a fresh process.
"""
import os
import subprocess
import sys

NUMPY_LOOP = """
import resource, time, numpy as np, varnok
x = np.random.rand(2**20)
def bench():
    f0 = resource.getrusage(resource.RUSAGE_SELF).ru_minflt
    t0 = time.perf_counter()
    for _ in range(500): y = np.sqrt(x * 2.0 + 1.0)
    return time.perf_counter() - t0, resource.getrusage(resource.RUSAGE_SELF).ru_minflt - f0
before = bench()
steel = varnok.Material("steel", 210000.0, 0.3, 355.0, 7.85e-6)
varnok.Section(varnok.Geometry([[(0, 0), (100, 0), (100, 10), (0, 10)]], []), steel).analyze(1.0).warping()
after = bench()
print(f"  NumPy loop: {before[0]:.3f} s ({before[1]} page faults) before an analysis,"
      f" {after[0]:.3f} s ({after[1]}) after")
"""

HELD = """
import varnok
def rss():
    return next(int(l.split()[1]) / 1024 for l in open("/proc/self/status") if l.startswith("VmRSS"))
d, b, tf, tw = 300, 150, 10.7, 7.1
ring = [(-b / 2, 0), (b / 2, 0), (b / 2, tf), (tw / 2, tf), (tw / 2, d - tf), (b / 2, d - tf), (b / 2, d),
        (-b / 2, d), (-b / 2, d - tf), (-tw / 2, d - tf), (-tw / 2, tf), (-b / 2, tf)]
section = varnok.Section(varnok.Geometry([ring], []), varnok.Material("steel", 210000.0, 0.3, 355.0, 7.85e-6))
start = rss()
import numpy
loaded = rss()
import sys
runs, size = int(sys.argv[1]), float(sys.argv[2])
held = []
for _ in range(runs):
    solved = section.analyze(size)
    solved.warping()
    elements = len(solved.mesh_elements())
    del solved
    held.append(rss())
import ctypes
ctypes.CDLL("libc.so.6").malloc_trim(0)
print(f"  memory held: {start:.0f} MB at start, {loaded:.0f} MB with NumPy loaded,"
      f" {held[-1]:.0f} MB after {runs} analyses of {elements} elements"
      + (f" (after each: {', '.join(f'{m:.0f}' for m in held)})" if runs < 20 else "")
      + f", {rss():.0f} MB after malloc_trim(0)")
"""

IMPORT = """
def status():
    s = dict(line.split(":", 1) for line in open("/proc/self/status"))
    return int(s["Threads"]), int(s["VmSize"].split()[0]) / 1024, int(s["VmRSS"].split()[0]) / 1024
before = status()
import varnok
after = status()
print(f"  import varnok: {before[0]} -> {after[0]} threads, address space {before[1]:.0f} -> {after[1]:.0f} MB,"
      f" resident {before[2]:.0f} -> {after[2]:.0f} MB")
steel = varnok.Material("steel", 210000.0, 0.3, 355.0, 7.85e-6)
varnok.Section(varnok.Geometry([[(0, 0), (100, 0), (100, 10), (0, 10)]], []), steel).analyze(0.5).warping()
ran = status()
print(f"  after one analysis: {ran[0]} threads, address space {ran[1]:.0f} MB,"
      f" {(ran[1] - after[1]) / max(ran[0] - after[0], 1):.0f} MB for each thread the pool started")
"""


def main():
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    print("the engine in a host program:")
    # 20 small analyses, then 12 of some 400,000 elements
    for script, *args in ((NUMPY_LOOP,), (HELD, "20", "0.4"), (HELD, "12", "0.02"), (IMPORT,)):
        print(subprocess.run([sys.executable, "-c", script, *args], check=True, capture_output=True, text=True,
                             env=env).stdout.rstrip())


if __name__ == "__main__":
    main()
