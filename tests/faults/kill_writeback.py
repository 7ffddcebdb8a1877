#!/usr/bin/python3
"""SIGKILL during the drop file's write-back, many times over.

Each trial starts the real door on a PCBOARD.SYS of --size-mb megabytes (the door
keeps every byte after the 128-byte record, so the write-back copies the whole
file), takes the caller to the menu, picks 4 and kills the door with SIGKILL after a
random delay spread over the time the ending takes (measured first by one run that is
not killed). Afterwards PCBOARD.SYS must be the old file or a whole write-back of it.

Prints the figures: kills, old/new/broken files, copies of the file left beside it
(a kill between naming the new file and the rename leaves one; the next call that
writes the file back must remove it).
Exit status 1 when any file was broken.

  tests/faults/kill_writeback.py                   # full run: 1000 kills of 50 MB
  tests/faults/kill_writeback.py --quick           # what ctest runs
  tests/faults/kill_writeback.py --kills 200 --size-mb 8 --jobs 4

Needs tests/pylib on PYTHONPATH (ctest sets it).
"""

import argparse
import collections
import concurrent.futures
import json
import random
import re
import sys
import time

import tumbler_test as e2e
from tumbler_test import fault_lib

DOOR_FILES = {"PCBOARD.SYS", "PCBOARD.DAT", "USERS", "DOOR.SYS", "door.cfg", ".door-stderr",
              "tumbler.ans", "tbinstru.dat"}


class Kind:
    """The drop file a trial kills the door over: a PCBOARD.SYS of `size` bytes, or
    DOOR.SYS (size 0), whose write-back is over in a moment."""

    def __init__(self, size):
        self.size = size
        self.name = "PCBOARD.SYS" if size else "DOOR.SYS"

    def door(self):
        if self.size:
            return fault_lib.pcboard_door(self.size)
        door = e2e.DoorDir()
        cfg, data = door.door_sys_setup()
        return door, cfg, data

    def state(self, old, now):
        return fault_lib.pcboard_state(old, now) if self.size else fault_lib.door_sys_state(old, now)


def start(size, door=None):
    """The door at the menu, in a new door directory or again in `door`."""
    kind = Kind(size)
    if door is None:
        door, cfg, data = kind.door()
    else:
        cfg, data = door.file("door.cfg"), door.read(kind.name)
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
        kind = Kind(size)
        state = kind.state(data, fault_lib.read_or_none(door.file(kind.name)))
        if state != "new":
            raise SystemExit("the write-back without a kill is not whole: %s" % state)
        return took
    finally:
        caller.close()
        door.cleanup()


def trial(size, delay):
    """One kill `delay` seconds after the choice; returns (state, leftovers, exited,
    leftovers after the next call). A copy left behind by the kill must be gone once
    the next call has written the file back."""
    door, caller, data = start(size)
    kind = Kind(size)
    try:
        caller.send("4")
        time.sleep(delay)
        exited = caller.proc.poll() is not None
        caller.proc.kill()
        caller.proc.wait(10)
        state = kind.state(data, fault_lib.read_or_none(door.file(kind.name)))
        left = fault_lib.leftovers(door.path, DOOR_FILES)
        after = []
        if left and state in ("old", "new"):
            caller.close()
            _, caller, _ = start(size, door)
            caller.send("4")
            caller.proc.wait(60)
            after = fault_lib.leftovers(door.path, DOOR_FILES)
        return state, left, exited, after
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
    left_after = 0
    left_names = collections.Counter()
    exited = 0
    broken = []
    t0 = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for delay, (state, left, done, after) in zip(delays,
                                                     pool.map(lambda d: trial(size, d), delays)):
            left_after += len(after)
            states[state if state in ("old", "new") else "broken"] += 1
            if state not in ("old", "new"):
                broken.append((delay, state))
            left_total += len(left)
            for name in left:
                left_names[re.sub(r"\d+", "N", name)] += 1
            exited += done
    figures = {
        "kills": kills, "size_mb": size_mb, "window_s": window, "old": states["old"],
        "new": states["new"], "broken": states["broken"], "leftover_files": left_total,
        "leftover_after_next_call": left_after,
        "exited_before_kill": exited, "seconds": time.monotonic() - t0,
    }
    what = "a %.1f MB PCBOARD.SYS" % size_mb if size else "DOOR.SYS"
    out.write("SIGKILL during the write-back of %s: %d kills spread over %.3f s after the "
              "choice\n" % (what, kills, window))
    out.write("  old file whole: %d   new file whole: %d   broken: %d   (door already gone "
              "at the kill: %d)\n" % (states["old"], states["new"], states["broken"], exited))
    out.write("  copies left beside it by the kill: %d %s; still there after the next call: %d\n"
              % (left_total, dict(left_names) if left_names else "", left_after))
    for delay, state in broken[:10]:
        out.write("  broken after %.4f s: %s\n" % (delay, state))
    out.write("  %.1f s in all\n" % figures["seconds"])
    return figures


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--kills", type=int, default=1000)
    ap.add_argument("--size-mb", type=float, default=50,
                    help="size of the PCBOARD.SYS; 0 kills over a DOOR.SYS instead")
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--seed", type=int)
    ap.add_argument("--quick", action="store_true", help="40 kills of 8 MB")
    ap.add_argument("--json", action="store_true", help="the figures as JSON on a last line")
    a = ap.parse_args()
    if a.quick:
        a.kills, a.size_mb = 40, 8
    figures = run(a.kills, a.size_mb, a.jobs, a.seed)
    if a.json:
        print(json.dumps(figures))
    sys.exit(1 if figures["broken"] else 0)


if __name__ == "__main__":
    main()
