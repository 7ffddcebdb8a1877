"""The score files against their floors: the scoreboard rebuild and the game's scan
from logs of 10^4 to 10^6 records, against a plain sequential read of the same log and
`sort` of it; the door's own peak memory through a game on a log of 10^6 records; and
thirty nodes finishing at once, against one node alone.

usage: score_files.py BUILD_DIR [--quick]

Each operation runs once in a process of its own, as the door does it once per game,
on a log just written (in the page cache); its time is the operation's CPU time (the
machine may be shared), median of several runs; its memory the process's peak
resident size (VmHWM) and the peak beyond what the process held before it.
Prints markdown table rows like door_bench.py.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import tumbler_test as e2e

sys.path.insert(0, os.path.join(e2e.ROOT, "tests", "faults"))
import many_nodes  # noqa: E402


def run(binary, args):
    """(CPU seconds, peak resident MB, own MB) of one operation in a child."""
    out = subprocess.run([binary] + args, check=True, capture_output=True, text=True).stdout
    f = dict(zip(out.split()[::2], out.split()[1::2]))
    return float(f["cpu"]), int(f["peak_kb"]) / 1024.0, max(0, int(f["own_kb"])) / 1024.0


def measure(binary, op, path, repeats, before=None):
    runs = []
    for _ in range(repeats):
        if before:
            before()
        runs.append(run(binary, [op, path]))
    return tuple(statistics.median(r[k] for r in runs) for k in range(3))


def measure_beside(binary, op, path, repeats):
    """`op` and the plain read taken in turns, so that both see the machine alike: the
    medians of each, as measure() gives them."""
    runs = {op: [], "read": []}
    for _ in range(repeats):
        for o in (op, "read"):
            runs[o].append(run(binary, [o, path]))
    return tuple(tuple(statistics.median(r[k] for r in runs[o]) for k in range(3)) for o in (op, "read"))


def sort_of(path, repeats):
    """CPU seconds (all its threads) and peak MB of `sort` over the log, median."""
    runs = []
    env = dict(os.environ, LC_ALL="C")
    for _ in range(repeats):
        proc = subprocess.Popen(["sort", "-o", os.devnull, path], env=env)
        _, status, usage = os.wait4(proc.pid, 0)
        proc.returncode = os.waitstatus_to_exitcode(status)
        runs.append((usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024.0))
    return statistics.median(r[0] for r in runs), statistics.median(r[1] for r in runs)


def fmt_time(s):
    return "%.2f ms" % (s * 1e3) if s < 1 else "%.2f s" % s


def door_peak(build, log_path):
    """The door's peak resident size (MB) through a game on the log, and its size at the
    menu before it: the scan, the append, the scoreboard brought up to date from the
    board the game before it left, and the scoreboard's first page."""
    door = e2e.DoorDir()
    try:
        shutil.copy(log_path, door.file("tbscor.dat"))
        cfg, _ = door.door_sys_setup()
        for game in range(2):  # the first makes the board whole
            c = e2e.Caller([cfg], door.path, line="pty")
            try:
                c.wait_for("Quit before playing", timeout=30)
                menu = status_mb(c.proc.pid, "VmRSS")
                c.send("1")
                c.wait_for("Switches correct =", timeout=60)
                c.send("q\r")
                c.wait_for("Press <ENTER> to Continue", timeout=60)
                time.sleep(0.2)
                peak = status_mb(c.proc.pid, "VmHWM")
                held = status_mb(c.proc.pid, "VmRSS")
            finally:
                c.close()
        return menu, peak, held
    finally:
        door.cleanup()


def status_mb(pid, field):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) / 1024.0
    return float("nan")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--quick", action="store_true")
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    os.environ["TUMBLER_BIN"] = os.path.join(build, "tumbler")
    binary = os.path.join(build, "score_files")
    sizes = [10 ** 4, 10 ** 5] if args.quick else [10 ** 4, 10 ** 5, 10 ** 6]
    repeats = 3 if args.quick else 5
    work = tempfile.mkdtemp(prefix="tumbler-bench-scores-")
    rows = []

    def make(records, players):
        d = os.path.join(work, "%d-%d" % (records, players))
        os.makedirs(d, exist_ok=True)
        path = os.path.join(d, "tbscor.dat")
        subprocess.run([binary, "make", str(records), str(players), path], check=True)
        return path

    try:
        rebuilt = {}
        for n in sizes:
            players = n // 10
            path = make(n, players)
            if n == sizes[0] and subprocess.run([binary, "check", path]).returncode != 0:
                raise RuntimeError("the rebuild and the pairwise rebuild disagree")
            board = path + ".board"

            def fresh():
                if os.path.exists(board):
                    os.remove(board)  # else the rebuild finds the table current

            read = measure(binary, "read", path, repeats)
            scan = measure(binary, "scan", path, repeats)
            rebuild = measure(binary, "rebuild", path, repeats, fresh)
            sort_cpu, sort_mb = sort_of(path, 1 if n >= 10 ** 6 else repeats)
            rebuilt[n] = (players, rebuild)
            size = os.path.getsize(path) / 2 ** 20
            r = rebuild[0] / read[0]
            rows.append((4, "whole rebuild (the first game, or one after the log was changed "
                         "by hand), %d records of %d players (%.1f MB log): CPU, own memory"
                         % (n, players, size),
                         "%s, %.1f MB" % (fmt_time(rebuild[0]), rebuild[2]),
                         "plain read %s (rebuild %.1fx); sort %s, %.0f MB (rebuild %.2fx)"
                         % (fmt_time(read[0]), r, fmt_time(sort_cpu), sort_mb, rebuild[0] / sort_cpu),
                         "within 1 s and 32 MB" if n == sizes[-1] else "",
                         rebuild[0] <= 1.0 and rebuild[2] <= 32 if n == sizes[-1] else "-"))
            # The game's usual end: the board the last game left, one more game appended
            # as the game appends it (the first one makes the board the updates start from).
            run(binary, ["update", path])
            update, beside = measure_beside(binary, "update", path, 2 * repeats + 1)
            if n == sizes[0] and subprocess.run([binary, "check", path]).returncode != 0:
                raise RuntimeError("the updated board and the pairwise rebuild disagree")
            u = update[0] / beside[0]
            last = n == sizes[-1]
            rows.append((4, "rebuild at a game's end, from the last board, %d records of %d players "
                         "(%.1f MB board): CPU, own memory" % (n, players, os.path.getsize(board) / 2 ** 20),
                         "%s, %.1f MB" % (fmt_time(update[0]), update[2]),
                         "plain read %s, taken in turns with it (rebuild %.1fx)" % (fmt_time(beside[0]), u),
                         "within 2x of the read" if last else "",
                         u <= 2.0 if last else "-"))
            rows.append((4, "game's scan, %d records: CPU, own memory" % n,
                         "%s, %.2f MB" % (fmt_time(scan[0]), scan[2]),
                         "plain read %s (scan %.1fx)" % (fmt_time(read[0]), scan[0] / read[0]),
                         "", "-"))
            if n == sizes[-1]:
                menu, peak, held = door_peak(build, path)
                rows.append((4, "door's peak memory through a game, %d records of %d players, "
                             "names of 1 to 20 bytes, the board brought up to date" % (n, players),
                             "%.1f MB (%.1f MB held at the scoreboard's first page)" % (peak, held),
                             "%.1f MB at the menu before the game" % menu, "within 8 MB",
                             peak <= 8.0))
            shutil.rmtree(os.path.dirname(path))

        # What replacing the board costs whatever its size: a log of ten records.
        path = make(10, 3)
        run(binary, ["rebuild", path])
        run(binary, ["update", path])
        tiny, tiny_read = measure_beside(binary, "update", path, repeats)
        rows.append((4, "rebuild at a game's end, 10 records: the board's atomic, flushed "
                     "replacement alone", fmt_time(tiny[0]), "plain read %s" % fmt_time(tiny_read[0]),
                     "", "-"))
        shutil.rmtree(os.path.dirname(path))

        # Memory against players, not records: the same records by a fixed field.
        few = {}
        for n in (sizes[0], sizes[-1]):
            path = make(n, 1000)
            board = path + ".board"
            few[n] = (measure(binary, "rebuild", path, repeats,
                              lambda: os.path.exists(board) and os.remove(board)),
                      measure(binary, "scan", path, repeats))
            shutil.rmtree(os.path.dirname(path))
        a, b = sizes[0], sizes[-1]
        rows.append((4, "own memory, 1000 players, %d vs %d records: rebuild; scan" % (a, b),
                     "%.2f vs %.2f MB; %.2f vs %.2f MB" % (few[a][0][2], few[b][0][2],
                                                          few[a][1][2], few[b][1][2]),
                     "%d players: rebuild %.1f MB" % (rebuilt[b][0], rebuilt[b][1][2]),
                     "grows with players",
                     few[b][0][2] - few[a][0][2] < 0.5 and few[b][1][2] - few[a][1][2] < 0.5))
    finally:
        shutil.rmtree(work, ignore_errors=True)

    # Nodes finishing together, against one node alone, on a log of earlier games.
    rounds = 1 if args.quick else 2
    quiet = open(os.devnull, "w")
    alone = many_nodes.run(nodes=1, rounds=rounds, background=50000, out=quiet)
    together = many_nodes.run(nodes=30, rounds=rounds, background=50000, out=quiet)
    alone_waits = sorted(w for r in alone["board_waits"] for w in r)
    waits = sorted(w for r in together["board_waits"] for w in r)
    last = max(waits)
    rows.append((6, "30 nodes finishing at once (%d rounds, log of 50000 records): scoreboard "
                 "after the GAME OVER pause, last caller; median" % rounds,
                 "%.2f s; %.2f s" % (last, statistics.median(waits)),
                 "one node alone %.2f s (last %.1fx)" % (statistics.median(alone_waits),
                                                        last / statistics.median(alone_waits)),
                 "within 1 s", last <= 1.0 and not together["faults"]))
    rows.append((6, "30 nodes at once: half scoreboards read, boards that disagree with the log, "
                 "callers without their own game",
                 "%d of %d reads; %d; %d" % (together["half_reads"], together["reads"],
                                              together["inconsistent_rounds"],
                                              together["own_missing"]),
                 "", "none", not together["half_reads"] and not together["inconsistent_rounds"]
                 and not together["own_missing"]))
    for r in rows:
        print("| %s |" % " | ".join(
            ("yes" if x is True else "NO" if x is False else str(x)) for x in r))


if __name__ == "__main__":
    sys.exit(main())
