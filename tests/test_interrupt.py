"""Ctrl-C stops a long engine call: KeyboardInterrupt is raised promptly while the
engine runs, and the objects involved stay usable."""
import os
import select
import signal
import subprocess
import sys
import time

import pytest

SETUP = """
import math
from varnok import CompositeSection, CompoundGeometry, Geometry, Material, MaterialRegion, Section
steel = Material("steel", 210000.0, 0.3, 355.0, 7.85e-6)
timber = Material("timber", 11000.0, 0.35, 24.0, 5e-7)
circle = Geometry([[(1000 * math.cos(2 * math.pi * k / 720), 1000 * math.sin(2 * math.pi * k / 720))
                    for k in range(720)]])
square = Geometry([[(0, 0), (100, 0), (100, 100), (0, 100)]])
section = Section(circle, steel)
adaptive = Section(square, steel)
from varnok import ConcreteMaterial, ConcreteSection, SteelMaterial
column = ConcreteSection([(500 * math.cos(2 * math.pi * k / 2000), 500 * math.sin(2 * math.pi * k / 2000))
                          for k in range(2000)], ConcreteMaterial.eurocode(30.0))
column.add_bar_array_dia([(440 * math.cos(2 * math.pi * k / 200), 440 * math.sin(2 * math.pi * k / 200))
                          for k in range(200)], 20.0, SteelMaterial.eurocode(500.0))
from varnok import PrestressState, StrandMaterial, TimeDependent
tensioned = ConcreteSection(column.outer, ConcreteMaterial.eurocode(30.0))
tensioned.add_tendon(0.0, -300.0, 1800.0, StrandMaterial.eurocode(1600.0, 1860.0))
composite = CompositeSection(CompoundGeometry([MaterialRegion(circle, steel),
                                              MaterialRegion(Geometry([[(0, 0), (400, 0), (400, 400)]]), timber)]))
"""

FINE = ("fine = ConcreteSection([(500 * math.cos(2 * math.pi * k / 20000), 500 * math.sin(2 * math.pi * k / 20000))"
        " for k in range(20000)], ConcreteMaterial.eurocode(30.0))\n"
        "fine.add_bar_array_dia([(440 * math.cos(2 * math.pi * k / 200), 440 * math.sin(2 * math.pi * k / 200))"
        " for k in range(200)], 20.0, SteelMaterial.eurocode(500.0))")

HOLES = ("side = 1200\noutline = [(0, 0), (side, 0), (side, side), (0, side)]\n"
         "holes = [[(x + 0.5, y + 0.5), (x + 1.5, y + 0.5), (x + 1.5, y + 1.5), (x + 0.5, y + 1.5)]"
         " for x in range(0, side - 1, 2) for y in range(0, side - 1, 2)]")

# Each call runs for far longer than the test waits (minutes, or without end: a call
# of a second or two repeats until interrupted, so that no machine, however fast or
# busy, sees it end before the signal); the check after it shows that the object it
# worked on is intact.
CALLS = {
    "analyze": ("section.analyze(1.0)", "section.analyze(20000.0).warping().j > 0"),
    "adaptive": ("adaptive.analyze_adaptive(50.0, target_rel=0.0, max_iters=10**9)",
                 "adaptive.analyze_adaptive(50.0, max_iters=2).warping().j > 0"),
    "composite": ("composite.analyze([1.0, 1.0])", "composite.analyze([20000.0, 20000.0]).warping().ej > 0"),
    "biaxial": ("column.biaxial(-1e6, n_points=100000)", "column.n_bars == 200"),
    "moment_curvature": ("column.moment_curvature(steps=100000)", "column.n_bars == 200"),
    # the N-M diagrams of a finely drawn column: each of its integrations is costly, and
    # the merging of the two branches must hear Ctrl-C too
    "moment_interaction": ("fine.moment_interaction(n_points=100000)", "fine.n_bars == 200", FINE),
    "bounded_strain_interaction": ("fine.bounded_strain_interaction(n_points=100000)", "fine.n_bars == 200", FINE),
    # many ages, each a step of the time integration
    "phase_sequence": ("tensioned.phase_sequence(PrestressState.uniform(1, 1000.0, 1.0), TimeDependent(30.0), "
                       "[365.0] * 100000)", "tensioned.tendon_area == 1800.0"),
    # 360 000 holes, a second or two per call
    "holes": ("while True: Geometry([outline], holes)", "Geometry([outline], holes[:2]).area == side**2 - 2",
              HOLES),
    "holes_by_nesting": ("while True: Geometry.from_polygons([outline] + holes)",
                         "Geometry.from_polygons([outline] + holes[:2]).area == side**2 - 2", HOLES),
    # a tube of 160 000 walls: its build checks the walls against each other
    "thin_wall_tube": ("while True: ThinWallSection(nodes, walls)",
                       "len(ThinWallSection(nodes[::40000], walls[:3]).nodes) == 4",
                       "from varnok import ThinWallSection\n"
                       "nodes = [(1000 * math.cos(2 * math.pi * k / 160000), 1000 * math.sin(2 * math.pi * k / 160000))"
                       " for k in range(160000)]\n"
                       "walls = [(k, (k + 1) % 160000, 5.0, 5.0) for k in range(160000)]"),
    "dxf_circles": ("while True: import_dxf(path, unit_scale=1.0)", "Geometry([outline], holes).area == 1",
                    "import os, tempfile\nfrom varnok import import_dxf\n"
                    "path = os.path.join(tempfile.mkdtemp(), 'c.dxf')\n"
                    "open(path, 'w').write('0\\nSECTION\\n2\\nENTITIES\\n' + ''.join("
                    "f'0\\nCIRCLE\\n8\\n0\\n10\\n{3 * (k % 400)}\\n20\\n{3 * (k // 400)}\\n40\\n1\\n'"
                    " for k in range(150000)) + '0\\nENDSEC\\n0\\nEOF\\n')\n"
                    "outline, holes = [(0, 0), (1, 0), (1, 1), (0, 1)], []"),
}


LARGE_ONLY = pytest.mark.skipif(not os.environ.get("VARNOK_LARGE_TESTS"), reason="set VARNOK_LARGE_TESTS=1 to run")


def python_child(script, **kw):
    """A Python process running the script with this one's path, its output read as text."""
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    # A process started in the background (a shell's `&`, nohup) has Ctrl-C ignored,
    # and its children inherit that: the child takes it back.
    script = "import signal\nsignal.signal(signal.SIGINT, signal.default_int_handler)\n" + script
    return subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            text=True, env=env, **kw)


@pytest.mark.parametrize("name", CALLS)
def test_ctrl_c_interrupts_a_long_call(name):
    call, after, *prepare = CALLS[name]
    script = SETUP + "\n".join(prepare) + f"""
import sys
print("go", flush=True)
# In a function: Python 3.11 does not catch an interrupt raised at the jump back of
# a loop that opens a try block, which a repeating call meets between two runs.
def call():
    {call}
try:
    call()
    print("finished")
except KeyboardInterrupt:
    print("interrupted", flush=True)
    print({after})
"""
    output, err, delay, busy = interrupted_child(script)
    assert output == "interrupted\nTrue\n", err
    # A second is the aim, 3 s the bound on a machine with a processor for each thread
    # that wants one; on a busier one every thread of the child runs that much slower.
    assert delay < 3.0 * busy, f"interrupted {delay:.1f} s after Ctrl-C, the machine {busy:.1f} times busy"


def interrupted_child(script):
    """Runs the script, sends Ctrl-C once its call runs: (output, error output, the
    delay of the answer, how busy the machine was)."""
    child = python_child(script)
    try:
        assert child.stdout.readline() == "go\n"
        # The call is running: nothing it prints comes before the signal.
        assert not select.select([child.stdout], [], [], 1.0)[0], child.stdout.readline()
        busy = load_share()
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        answered = select.select([child.stdout], [], [], 120)[0]
        delay = time.monotonic() - sent
        busy = max(busy, load_share())
        assert answered, "no answer two minutes after Ctrl-C"
        first = child.stdout.readline()
        child.wait(timeout=120)
        out, err = child.stdout.read(), child.stderr.read()
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
    return first + out, err, delay, busy


def load_share():
    """How many times over the machine's processors are asked for (the load of the last
    minute against their count), at least 1."""
    return max(1.0, os.getloadavg()[0] / os.cpu_count())


def interrupt_after(child, go, share, whole):
    """Starts a call in the child and sends Ctrl-C at `share` of its run, the run's
    length learnt from the call itself: a call that ends before the signal is timed
    and started again, so a fast machine is not taken for a lost signal. Returns the
    delay between the signal and the child's answer."""
    for _ in range(4):
        child.stdin.write(go)
        child.stdin.flush()
        assert child.stdout.readline() == "started\n"
        start = time.monotonic()
        ready, _, _ = select.select([child.stdout], [], [], share * whole)
        if ready:
            assert child.stdout.readline() == "finished\n"
            whole = time.monotonic() - start
            continue
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        answer = child.stdout.readline()
        if answer == "finished\n":
            # Ended as the signal left: the child takes it while idle.
            assert child.stdout.readline() == "idle\n"
            whole = sent - start
            continue
        assert answer == "interrupted\n", answer
        return time.monotonic() - sent
    raise AssertionError(f"the call ended before {share:.0%} of its run four times")


# A 1.6M-element I-section: meshing, assembly, ordering, symbolic analysis, the
# numeric factorisation, the solves and the recovery each take a share of its run.
LARGE = """
import ctypes, gc, sys, time
from varnok import Geometry, Material, Section
libc = ctypes.CDLL("libc.so.6")
def resident():
    gc.collect()
    libc.malloc_trim(0)
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * 4096
d, b, tf, tw = 300.0, 150.0, 10.7, 7.1
section = Section(Geometry([[(-b / 2, 0), (b / 2, 0), (b / 2, tf), (tw / 2, tf), (tw / 2, d - tf),
                             (b / 2, d - tf), (b / 2, d), (-b / 2, d), (-b / 2, d - tf), (-tw / 2, d - tf),
                             (-tw / 2, tf), (-b / 2, tf)]]), Material("steel", 210000.0, 0.3, 355.0, 7.85e-6))
small = section.analyze(5.0).warping().j
t0 = time.monotonic()
solved = section.analyze(0.005)
print(time.monotonic() - t0, len(solved.mesh_nodes()), flush=True)
del solved
base = resident()
while True:
    running = False
    try:
        line = sys.stdin.readline()
        if line.strip() == "done":
            break
        running = True
        print("started", flush=True)
        section.analyze(0.005)
        running = False
        print("finished", flush=True)
    except KeyboardInterrupt:
        print("interrupted" if running else "idle", flush=True)
same = section.analyze(5.0).warping().j == small
# Work left running after an interruption frees what it holds once it ends.
for _ in range(60):
    grown = (resident() - base) / 2**20
    if grown < 100.0:
        break
    time.sleep(0.5)
print(same, grown, flush=True)
"""


# Minutes of work and gigabytes of memory, and its moments drift when the machine is
# busy: run on request.
@LARGE_ONLY
def test_ctrl_c_at_every_stage_of_a_large_analysis():
    child = python_child(LARGE, stdin=subprocess.PIPE)
    try:
        whole, nodes = child.stdout.readline().split()
        assert int(nodes) > 3_000_000, "about 1.6M six-node elements"
        delays = [interrupt_after(child, "go\n", share, float(whole)) for share in (0.15, 0.3, 0.45, 0.6, 0.7, 0.8)]
        child.stdin.write("done\n")
        child.stdin.flush()
        same, grown_mb = child.stdout.readline().split()
        out, err = child.communicate(timeout=120)
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
    assert max(delays) < 1.0, delays
    assert same == "True", err
    assert float(grown_mb) < 100.0, f"{grown_mb} MB kept after the interruptions"


# Calls that one engine call would take in one piece, each piece deaf to Ctrl-C: a
# million holes in one outline, and 256k diamond holes turned 30 degrees that touch
# each other and the outline at points (the engine's sweep meets a thousand edges at
# every stop). Ctrl-C at several moments of each call lands within a second.
REPEAT = """
import sys, time
for call in calls:
    t = time.monotonic(); call(); print(time.monotonic() - t, flush=True)
while True:
    running = False
    try:
        line = sys.stdin.readline()
        if not line:
            break
        running = True
        print("started", flush=True)
        calls[int(line)]()
        running = False
        print("finished", flush=True)
    except KeyboardInterrupt:
        print("interrupted" if running else "idle", flush=True)
"""
MANY_HOLES = HOLES.replace("side = 1200", "side = 2000") + """
from varnok import Geometry
calls = [lambda: Geometry([outline], holes), lambda: Geometry.from_polygons([outline] + holes)]
""" + REPEAT
TOUCHING_DIAMONDS = """
import math
from varnok import Geometry
k, c, s = 506, math.cos(math.pi / 6), math.sin(math.pi / 6)
turn = lambda r: [(c * x - s * y, s * x + c * y) for x, y in r]
outline = turn([(0, 0), (2 * k, 0), (2 * k, 2 * k), (0, 2 * k)])
holes = [turn([(2 * i + 1, 2 * j), (2 * i + 2, 2 * j + 1), (2 * i + 1, 2 * j + 2), (2 * i, 2 * j + 1)])
         for i in range(k) for j in range(k)]
calls = [lambda: Geometry.from_polygons([outline] + holes), lambda: Geometry([outline], holes),
         lambda: Geometry([outline]) - Geometry(holes)]
""" + REPEAT


@LARGE_ONLY
@pytest.mark.parametrize("script, calls", [(MANY_HOLES, 2), (TOUCHING_DIAMONDS, 3)], ids=["a million holes",
                                                                                      "touching diamonds turned"])
def test_ctrl_c_in_many_holes(script, calls):
    child = python_child(script, stdin=subprocess.PIPE)
    try:
        wholes = [float(child.stdout.readline()) for _ in range(calls)]
        delays = [interrupt_after(child, f"{which}\n", share, whole)
                  for which, whole in enumerate(wholes) for share in (0.2, 0.4, 0.6, 0.8)]
        child.communicate(timeout=120)
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
    assert max(delays) < 1.0, delays
