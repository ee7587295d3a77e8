"""Requests too large for the memory at hand: refused before anything is allocated,
and an allocation failure anywhere is a MemoryError, never another error kind.
Each case runs in a child process under an address-space limit."""
import os
import subprocess
import sys
from pathlib import Path

import pytest

from io_files import grid_msh

GB = 10**9

# The address sanitizer reserves terabytes of shadow address space at start-up, so a
# child under an address-space limit dies before it runs a line.
_UNDER_ASAN = "libasan" in Path("/proc/self/maps").read_text()
pytestmark = pytest.mark.skipif(_UNDER_ASAN, reason="an address-space limit cannot be set under the address sanitizer")


def run_limited(limit, code):
    script = f"""
import resource
from varnok import *
from varnok import library
resource.setrlimit(resource.RLIMIT_AS, ({limit}, {limit}))
def outcome(call):
    try:
        call()
        return "ok"
    except MemoryError as e:
        return f"MemoryError: {{e}}"
    except VarnokError as e:
        return f"VarnokError: {{e}}"
print(outcome(lambda: {code}))
"""
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, env=env, timeout=300)
    assert done.returncode == 0, done.stderr
    return done.stdout.strip()


def test_a_shape_refuses_a_point_count_it_could_not_build():
    # 16 bytes a point would fit; the construction's peak would not.
    limit = 2 * GB
    out = run_limited(limit, f"library.circular_section(100, {limit // 100})")
    assert out == "MemoryError: too many points to allocate"


def test_meshing_estimates_the_whole_analysis():
    # The mesh alone (about 1 KB per target element) would fit; the whole analysis
    # (2.9 KB) would not. The refusal names the limit, not the machine.
    limit = 2 * GB
    size = 1e6 / (limit / 2500)
    out = run_limited(limit, f"Section(Geometry([[(0, 0), (1000, 0), (1000, 1000), (0, 1000)]])).analyze({size})")
    assert out.startswith("VarnokError: mesh refinement did not converge: mesh_size is too small")
    assert "would need more memory than the address-space limit (ulimit -v) leaves" in out


# Limits around 1.75 to 1.85 GB leave little room beside the solve: each is an answer
# or a MemoryError, never a hang.
@pytest.mark.parametrize("limit", [1.6, 1.75, 1.8, 1.85, 2.0, 2.5])
def test_running_out_of_memory_in_the_solve_is_a_memory_error(tmp_path, limit):
    path = tmp_path / "grid.msh"
    path.write_bytes(grid_msh(100.0, 100.0, 300, 300))
    out = run_limited(int(limit * GB), f"import_gmsh({str(path)!r}).warping()")
    assert out == "ok" or out.startswith("MemoryError"), out


# A 100k-element I-section needs about 0.2 GB at its peak. Each thread of the pool
# reserves about 69 MiB of address space (its stack and its C-library heap): on the
# whole pool of a machine with many processors the threads alone would exhaust the
# limit. The engine runs on as many threads as leave the room to the work, whatever
# the processor count.
@pytest.mark.parametrize("room", [0.3, 2.0])
def test_an_analysis_that_fits_the_limit_completes(room):
    script = f"""
import os, resource
# The results come as NumPy arrays: NumPy, and the threads its BLAS starts, are the
# host's own use, counted before the limit.
import numpy
from varnok import Geometry, Material, Section
size = next(int(line.split()[1]) * 1024 for line in open("/proc/self/status") if line.startswith("VmSize"))
resource.setrlimit(resource.RLIMIT_AS, (size + int({room} * 2**30), resource.RLIM_INFINITY))
d, b, tf, tw = 300, 150, 10.7, 7.1
ring = [(-b / 2, 0), (b / 2, 0), (b / 2, tf), (tw / 2, tf), (tw / 2, d - tf), (b / 2, d - tf), (b / 2, d),
        (-b / 2, d), (-b / 2, d - tf), (-tw / 2, d - tf), (-tw / 2, tf), (-b / 2, tf)]
solved = Section(Geometry([ring], []), Material("steel", 210000.0, 0.3, 355.0, 7.85e-6)).analyze(0.08)
print(len(solved.mesh_elements()), solved.warping().j)
"""
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, env=env, timeout=300)
    assert done.returncode == 0, done.stderr
    elements, j = done.stdout.split()
    # The thin-walled sum of b t^3 / 3 over the three plates lies 1.6 % above the
    # refined value (the plates' ends and the junctions).
    assert int(elements) > 90_000
    assert float(j) == pytest.approx((2 * 150 * 10.7**3 + (300 - 2 * 10.7) * 7.1**3) / 3, rel=0.03)
