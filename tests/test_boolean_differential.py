"""Booleans of near-degenerate polygon pairs (an ulp apart, sharing an edge, touching
at a vertex), each result meshed and analysed in a child process so that a crash or
a hang fails the case instead of the run; areas against an independent polygon
library where one is installed (tests/boolean_cases.py does the work).

VARNOK_BOOLEAN_CASES sets the number of random cases (default 800, a few seconds);
a long run by hand: VARNOK_BOOLEAN_CASES=40000 pytest -n 4 tests/test_boolean_differential.py
"""
import json
import math
import os
import re
import subprocess
import sys
from pathlib import Path

import pytest
from boolean_cases import BAND, shoelace

CHILD = Path(__file__).with_name("boolean_cases.py")
CASES = int(os.environ.get("VARNOK_BOOLEAN_CASES", "800"))
BATCHES = max(4, math.ceil(CASES / 2500))


def run_child(*args, timeout):
    """The child's JSON lines; fails naming the case running when it crashed or hung."""
    try:
        done = subprocess.run([sys.executable, str(CHILD), *map(str, args)], capture_output=True, text=True,
                              timeout=timeout)
        out, code = done.stdout, done.returncode
    except subprocess.TimeoutExpired as e:
        out, code = (e.stdout.decode() if isinstance(e.stdout, bytes) else e.stdout or ""), "timeout"
    lines = [json.loads(line) for line in out.splitlines()]
    if code != 0:
        started = [line["start"] for line in lines if "start" in line]
        pytest.fail(f"child ended with {code} in case {started[-1] if started else None}: "
                    f"{done.stderr[-2000:] if code != 'timeout' else ''}")
    faults = [line for line in lines if "fault" in line]
    assert not faults, "\n".join(json.dumps(f) for f in faults)
    return lines[-1]


@pytest.mark.parametrize("batch", range(BATCHES))
def test_random_near_degenerate_booleans_mesh_and_match_an_independent_area(batch):
    first = batch * CASES // BATCHES
    count = (batch + 1) * CASES // BATCHES - first
    summary = run_child("random", first, count, timeout=60 + count)
    assert summary["done"] == count


SQUARE_WITH_HEXAGON_HOLE = 400 - (4 + 5 + 8.75 + 7) / 2  # shoelace of (2,0) (0,2) (-2.5,0) (0.5,-3.5)

# Inputs that crashed the mesher (SIGSEGV, SIGFPE), hung it past 15 minutes or had it
# refuse an inverted element; each must mesh and analyse and keep its area and
# perimeter, or be refused with a clear error.
@pytest.mark.parametrize("name, area, perimeter, rings, refusal", [
    ("hole_with_coincident_vertices", SQUARE_WITH_HEXAGON_HOLE, 80.0, 2, None),
    # The zero-area 3-point ring the difference left beside the triangle is gone.
    ("difference_leaving_a_sliver", 10.0, 21 + math.sqrt(401), 1, None),
    ("band_beside_a_folded_sliver", abs(shoelace(BAND)), sum(math.dist(p, q) for p, q in zip(BAND, BAND[1:] + BAND[:1])),
     1, None),
    ("outer_with_micro_spike", 400.0, 80.0, 1, None),
    # Its points an ulp apart now join at the touching tolerance, which closes the
    # 1.2 degree gap whose refinement cascaded (refused as not converged before); the
    # child checks that the mesh keeps the area. The symmetric difference touches
    # itself at three points: it parts there into two lobes and two holes, and its
    # area is (A - B) + (B - A), 4.598015790951798 + 47.333928211042.
    ("pinched_ring_with_an_acute_corner", 4.598015790951798 + 47.333928211042, None, 4, None),
])
def test_near_degenerate_inputs_that_broke_the_mesher(name, area, perimeter, rings, refusal):
    summary = run_child("fixed", name, timeout=120)
    if area is not None:
        assert summary["area"] == pytest.approx(area, rel=1e-12)
    if perimeter is not None:
        assert summary["perimeter"] == pytest.approx(perimeter, rel=1e-12)
    outers, holes = summary["contours"]
    assert len(outers) + len(holes) == rings
    if refusal is None:
        assert summary["refusal"] is None
    else:
        assert re.match(refusal, summary["refusal"])
