"""Long run of the near-touching cases of tests/touching_cases.py, in child processes
under a time limit, several at once:

    python tests/fuzz/touching.py CASES [JOBS] [SECONDS_PER_BATCH]

A batch that crashes or runs out of time is reported with the case it was running,
and the run goes on after that case. Prints the faults and the refusals, then one
summary line.
"""
import json
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

CHILD = Path(__file__).resolve().parent.parent / "touching_cases.py"
BATCH = 100


def run(first, count, seconds):
    """(faults, refused, done) of cases first .. first + count - 1."""
    faults, refused, done = [], 0, 0
    while count > 0:
        try:
            out = subprocess.run([sys.executable, str(CHILD), "random", str(first), str(count)],
                                 capture_output=True, text=True, timeout=seconds).stdout
            ended = None
        except subprocess.TimeoutExpired as e:
            out = (e.stdout or b"").decode() if isinstance(e.stdout, bytes) else (e.stdout or "")
            ended = "timeout"
        started = None
        for line in out.splitlines():
            record = json.loads(line)
            if "start" in record:
                started = record["start"]
            elif "fault" in record or "refused" in record and "done" not in record:
                faults.append(record)
            elif "done" in record:
                refused += record["refused"]
                done += record["done"]
                return faults, refused, done
        # The child died or hung in case `started`: record it, go on after it.
        last = first if started is None else started
        faults.append({"fault": last, "why": ended or "crash"})
        done += last - first + 1
        count -= last - first + 1
        first = last + 1
    return faults, refused, done


def main():
    cases = int(sys.argv[1])
    jobs = int(sys.argv[2]) if len(sys.argv) > 2 else 4
    seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 600.0
    with ThreadPoolExecutor(jobs) as pool:
        parts = list(pool.map(lambda f: run(f, min(BATCH, cases - f), seconds), range(0, cases, BATCH)))
    records = [f for p in parts for f in p[0]]
    for f in records:
        print(json.dumps(f))
    faults = [f for f in records if "fault" in f]
    print(json.dumps({"cases": sum(p[2] for p in parts), "refused": sum(p[1] for p in parts),
                      "faults": len(faults)}))
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
