#!/usr/bin/python3
"""Many nodes finishing games at the same moment against one score log.

Each round starts --nodes real doors in one door directory (each node with its own
DOOR.SYS and configuration), takes every caller to the first board and ends all the
games at once (q on every line). While the doors append to the score log and rebuild
and show the scoreboard, a reader reads the scoreboard file over and over. Then:
every record of the log is whole and each game added exactly one; the scoreboard the
last door left agrees with the log; no read saw half a scoreboard; each caller's
scoreboard listed the caller's own game. Each caller's wait for the scoreboard is timed
from the end of the GAME OVER pause to the scoreboard's banner on the caller's line.

Prints the figures; exit status 1 on any fault.

  tests/faults/many_nodes.py                 # full run: 32 nodes, 5 rounds
  tests/faults/many_nodes.py --quick         # what ctest runs: 8 nodes, 2 rounds

Needs tests/pylib on PYTHONPATH (ctest sets it).
"""

import argparse
import json
import os
import sys
import threading
import time

import tumbler_test as e2e
from tumbler_test import fault_lib


# The GAME OVER banner's own pause (10000 counts of 50 microseconds), before the record
# is appended and the scoreboard rebuilt.
GAME_OVER_PAUSE = 0.5


def player(node, round_no):
    return "R%d Node %02d" % (round_no, node)


def seed_total(node, round_no):
    """What the log holds for the player before the round (a quitting caller's game
    repeats it): each round's players rank above the earlier rounds'."""
    return b"%d" % (round_no * 1000000 + node * 10000)


def seed(door, nodes, round_no):
    old = door.read_any_case("tbscor.dat") if door.find("tbscor.dat") else b""
    new = b"".join(player(n, round_no).encode() + b"\r\n " + seed_total(n, round_no)
                   + b" \r\n01-01-1994\r\n" for n in range(1, nodes + 1))
    door.write(door.find("tbscor.dat")[0] if old else "tbscor.dat", old + new)


class Reader(threading.Thread):
    """Reads the scoreboard file again and again until stopped."""

    def __init__(self, door):
        super().__init__(daemon=True)
        self.door = door
        self.stop = threading.Event()
        self.reads = 0
        self.half = []

    def run(self):
        while not self.stop.is_set():
            names = self.door.find("tbtopscs.dat")
            if not names:
                continue
            try:
                board = self.door.read(names[0])
            except FileNotFoundError:
                continue
            self.reads += 1
            fault = fault_lib.scoreboard_whole(board)
            if fault:
                self.half.append(fault)


def leave(c):
    """From the scoreboard's first prompt to the door's exit: E stops the paging, a
    key answers each prompt after it, once the prompt has come."""
    key = "E"
    for _ in range(20):
        mark = c.raw_mark()
        c.send(key)
        c.wait_until(lambda _: any(p in c.raw_since(mark)
                                   for p in (b"to Continue", b"Press any key to return")),
                     30, "the next prompt")
        if b"Press any key to return" in c.raw_since(mark):
            break
        key = "\r"
    else:
        raise AssertionError(c.dump("no return prompt"))
    c.send(" ")


def one_round(door, nodes, round_no):
    seed(door, nodes, round_no)
    callers = []
    try:
        for n in range(1, nodes + 1):
            sub = "node%d" % n
            os.makedirs(door.file(sub), exist_ok=True)
            door.write_door_sys(name=os.path.join(sub, "DOOR.SYS"), line4=str(n),
                                line10=player(n, round_no))
            cfg = door.write_config(door.file(os.path.join(sub, "DOOR.SYS")),
                                    name="door%d.cfg" % n)
            callers.append(e2e.Caller([cfg], door.path, line="pty"))
        for c in callers:
            c.wait_for("Quit before playing", timeout=60)
            c.send("1")
        for c in callers:
            c.wait_for("Switches correct =", timeout=60)
        reader = Reader(door)
        reader.start()
        marks = [c.raw_mark() for c in callers]
        t0 = time.monotonic()
        for c in callers:
            c.send("q\r")
        own = 0
        waits = []
        for n, (c, mark) in enumerate(zip(callers, marks), 1):
            c.wait_for("Press <ENTER> to Continue", timeout=60)
            shown = c.raw_since(mark)
            over = shown.find(b"GAME OVER")
            banner = shown.find(b"TUMBLER SCORES", max(over, 0))
            if over >= 0 and banner >= 0:
                waits.append(c.arrival(mark + banner) - c.arrival(mark + over) - GAME_OVER_PAUSE)
            # The first page holds the top 20 players: this round's highest.
            if player(n, round_no).encode() in shown or n <= nodes - 20:
                own += 1
        for c in callers:
            leave(c)
        codes = [c.wait_exit(timeout=30) for c in callers]
        took = time.monotonic() - t0
        reader.stop.set()
        reader.join(5)
        return codes, reader, own, took, waits
    finally:
        for c in callers:
            c.close()


def background_name(k):
    """Player k's name: of every length from 1 to 30 bytes, every seventh ending in a
    dot, all different (as bench/bench_names.h makes them)."""
    digits, v = "", k
    while True:
        digits += "0123456789abcdefghijklmnopqrstuvwxyz"[v % 36]
        if v < 36:
            break
        v //= 36
    dotted = k % 7 == 3
    length = 1 + k * 7919 % 30 - (1 if dotted else 0)
    name = digits + (" " if len(digits) < length else "")
    while len(name) < length:
        name += chr(ord("A") + len(name))
    return (name + ("." if dotted else "")).encode()


def background_log(players):
    """Older games of other players, below every round's: a log of some size makes each
    rebuild take long enough for the doors' rebuilds to overlap."""
    return b"".join(b"%s\r\n %d \r\n03-04-1993\r\n" % (background_name(k), 10 * (k % 90000))
                    for k in range(players))


def run(nodes, rounds, background=50000, out=sys.stdout):
    door = e2e.DoorDir()
    if background:
        door.write("tbscor.dat", background_log(background))
    faults = []
    figures = {"nodes": nodes, "rounds": rounds, "reads": 0, "half_reads": 0,
               "inconsistent_rounds": 0, "own_missing": 0, "records": 0, "board_waits": []}
    try:
        for r in range(1, rounds + 1):
            before = len(fault_lib.score_records(door.read_any_case("tbscor.dat"))) \
                if door.find("tbscor.dat") else 0
            codes, reader, own, took, waits = one_round(door, nodes, r)
            waits.sort()
            figures["board_waits"].append(waits)
            log = door.read_any_case("tbscor.dat")
            try:
                records = fault_lib.score_records(log)
            except AssertionError as e:
                faults.append("round %d: %s" % (r, e))
                break
            added = records[before + nodes:]
            names = sorted(n.decode() for n, _, _ in added)
            if names != sorted(player(n, r) for n in range(1, nodes + 1)):
                faults.append("round %d: the games added %r" % (r, names))
            board = door.read_any_case("tbtopscs.dat")
            consistent = board == fault_lib.expected_scoreboard(records)
            if not consistent:
                figures["inconsistent_rounds"] += 1
                want = fault_lib.expected_scoreboard(records).split(b"\r\n")
                got = board.split(b"\r\n")
                faults.append("round %d: the scoreboard does not agree with the log: %d lines "
                              "for %d; lines wanted %r, found %r"
                              % (r, len(got) - 2, len(want) - 2,
                                 [l for l in want if l not in got][:3],
                                 [l for l in got if l not in want][:3]))
            if any(codes):
                faults.append("round %d: exit codes %r" % (r, codes))
            figures["reads"] += reader.reads
            figures["half_reads"] += len(reader.half)
            figures["own_missing"] += nodes - own
            figures["records"] = len(records)
            for h in reader.half[:3]:
                faults.append("round %d: half a scoreboard read: %s" % (r, h))
            out.write("round %d: %d games ended at once, done in %.1f s; scoreboard %.2f s after "
                      "the GAME OVER pause at the median, %.2f s at the last; %d scoreboard "
                      "reads, %d half; board %s the log; %d callers' boards lacked their game\n"
                      % (r, nodes, took, waits[len(waits) // 2] if waits else -1,
                         max(waits) if waits else -1, reader.reads, len(reader.half),
                         "agrees with" if consistent else "DISAGREES with", nodes - own))
    finally:
        door.cleanup()
    out.write("%d nodes x %d rounds (log of %d records before): %d records, every one whole: %s; %d scoreboard reads, "
              "%d half; %d rounds with a board that disagrees with the log; %d callers "
              "without their own game on their board\n"
              % (nodes, rounds, background, figures["records"], "yes" if not any("whole" in f or "partial"
                                                                   in f for f in faults)
                 else "NO", figures["reads"], figures["half_reads"],
                 figures["inconsistent_rounds"], figures["own_missing"]))
    for f in faults:
        out.write("  fault: %s\n" % f)
    figures["faults"] = faults
    return figures


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--nodes", type=int, default=32)
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--background", type=int, default=50000,
                    help="records of other players in the log before the first round")
    ap.add_argument("--quick", action="store_true", help="8 nodes, 2 rounds, 20000 records")
    ap.add_argument("--json", action="store_true", help="the figures as JSON on a last line")
    a = ap.parse_args()
    if a.quick:
        a.nodes, a.rounds, a.background = 8, 2, 20000
    figures = run(a.nodes, a.rounds, a.background)
    if a.json:
        print(json.dumps(figures))
    sys.exit(1 if figures["faults"] else 0)


if __name__ == "__main__":
    main()
