#!/usr/bin/python3
"""SIGKILL during the drop file's write-back, many times over.

Each trial starts the real door on a PCBOARD.SYS of --size-mb megabytes (the door
keeps every byte after the 128-byte record, so the write-back copies the whole
file), takes the caller to the menu, picks 4 and kills the door with SIGKILL after a
random delay spread over the time the ending takes (measured first by one run that is
not killed). Afterwards PCBOARD.SYS must be the old file or a whole write-back of it.

Prints the figures: kills, old/new/broken files, temporary files left behind.
Exit status 1 when any file was broken.

  tests/faults/kill_writeback.py                   # full run: 1000 kills of 50 MB
  tests/faults/kill_writeback.py --quick           # what ctest runs
  tests/faults/kill_writeback.py --kills 200 --size-mb 8 --jobs 4
"""

import argparse
import collections
import concurrent.futures
import os
import random
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import fault_lib  # noqa: E402
from fault_lib import e2e  # noqa: E402

DOOR_FILES = {"PCBOARD.SYS", "PCBOARD.DAT", "USERS", "door.cfg", ".door-stderr",
              "tumbler.ans", "tbinstru.dat"}


def start(size):
    door, cfg, data = fault_lib.pcboard_door(size)
    caller = e2e.Caller([cfg], door.path, line="pty")
    try:
        caller.wait_for("Quit before playing", timeout=30)
    except BaseException:
        caller.close()
        door.cleanup()
        raise
    return door, caller, data


def measure_ending(size):
    """Seconds from the menu choice 4 to the door's exit, and the file it wrote."""
    door, caller, data = start(size)
    try:
        t0 = time.monotonic()
        caller.send("4")
        caller.proc.wait(60)
        took = time.monotonic() - t0
        state = fault_lib.pcboard_state(data, fault_lib.read_or_none(door.file("PCBOARD.SYS")))
        if state != "new":
            raise SystemExit("the write-back without a kill is not whole: %s" % state)
        return took
    finally:
        caller.close()
        door.cleanup()


def trial(size, delay):
    """One kill `delay` seconds after the choice; returns (state, leftovers, exited)."""
    door, caller, data = start(size)
    try:
        caller.send("4")
        time.sleep(delay)
        exited = caller.proc.poll() is not None
        caller.proc.kill()
        caller.proc.wait(10)
        state = fault_lib.pcboard_state(data, fault_lib.read_or_none(door.file("PCBOARD.SYS")))
        left = fault_lib.leftovers(door.path, DOOR_FILES)
        return state, left, exited
    finally:
        caller.close()
        door.cleanup()


def run(kills, size_mb, jobs, seed=None, out=sys.stdout):
    size = int(size_mb * 1024 * 1024)
    # The shortest of three endings, so that few kills come after the door is gone.
    window = min(measure_ending(size) for _ in range(3))
    rng = random.Random(seed)
    delays = [rng.uniform(0, window) for _ in range(kills)]
    states = collections.Counter()
    left_total = 0
    left_names = collections.Counter()
    exited = 0
    broken = []
    t0 = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for delay, (state, left, done) in zip(delays, pool.map(lambda d: trial(size, d), delays)):
            states[state if state in ("old", "new") else "broken"] += 1
            if state not in ("old", "new"):
                broken.append((delay, state))
            left_total += len(left)
            for name in left:
                left_names[name.split(".")[1] if name.startswith(".") else name] += 1
            exited += done
    figures = {
        "kills": kills, "size_mb": size_mb, "window_s": window, "old": states["old"],
        "new": states["new"], "broken": states["broken"], "leftover_files": left_total,
        "exited_before_kill": exited, "seconds": time.monotonic() - t0,
    }
    out.write("SIGKILL during the write-back of a %.1f MB PCBOARD.SYS: %d kills spread over "
              "%.3f s after the choice\n" % (size_mb, kills, window))
    out.write("  old file whole: %d   new file whole: %d   broken: %d   (door already gone "
              "at the kill: %d)\n" % (states["old"], states["new"], states["broken"], exited))
    out.write("  temporary files left behind: %d %s\n"
              % (left_total, dict(left_names) if left_names else ""))
    for delay, state in broken[:10]:
        out.write("  broken after %.4f s: %s\n" % (delay, state))
    out.write("  %.1f s in all\n" % figures["seconds"])
    return figures


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--kills", type=int, default=1000)
    ap.add_argument("--size-mb", type=float, default=50)
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--seed", type=int)
    ap.add_argument("--quick", action="store_true", help="40 kills of 8 MB")
    a = ap.parse_args()
    if a.quick:
        a.kills, a.size_mb = 40, 8
    figures = run(a.kills, a.size_mb, a.jobs, a.seed)
    sys.exit(1 if figures["broken"] else 0)


if __name__ == "__main__":
    main()
