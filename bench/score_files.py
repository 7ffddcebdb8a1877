"""The score files against `cat` of the same file: at a game's end the scoreboard
brought up to date (and made whole, as a first game or one after a hand edit makes it),
at a game's start the caller's standing read from the proven board (and from the log,
where the proof fails), and `tumbler scores --format json --top 10`, on logs of 10^5,
10^6 and 10^7 records by 10^5 players whose names are of every length from 1 to 30
bytes, some ending in a dot; the door's own peak memory through a game on the largest
log; and thirty nodes finishing at once, against one node alone.

usage: score_files.py BUILD_DIR [--quick] [--largest N]

Each operation runs once in a process of its own, as the door does it once per game,
on a log just written (in the page cache); its time is the operation's CPU time (the
machine may be shared), median of several runs, taken in turns with `cat` of the same
file so that both see the machine alike; its memory the process's peak resident size
(VmHWM) and the peak beyond what the process held before it. The machine's load
average is given with each size. Prints markdown table rows like door_bench.py.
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
        held_after = []
        for game in range(2):  # the first makes the board whole
            c = e2e.Caller([cfg], door.path, line="pty")
            try:
                c.wait_for("Quit before playing", timeout=120)
                menu = status_mb(c.proc.pid, "VmRSS")
                c.send("1")
                c.wait_for("Switches correct =", timeout=300)
                c.send("q\r")
                c.wait_for("Press <ENTER> to Continue", timeout=300)
                time.sleep(0.2)
                peak = status_mb(c.proc.pid, "VmHWM")
                held = status_mb(c.proc.pid, "VmRSS")
                held_after.append((peak, held))
            finally:
                c.close()
        return menu, peak, held, held_after[0]
    finally:
        door.cleanup()


def status_mb(pid, field):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) / 1024.0
    return float("nan")


def child(binary, directory, cmd):
    """CPU seconds and peak MB of a program run in `directory` by score_files (small,
    so that the child's peak is its own)."""
    cpu, peak, _ = run(binary, ["run", directory] + cmd)
    return cpu, peak


def cat_of(binary, path):
    """CPU seconds (user and system) of `cat` of the file to /dev/null, and its peak MB."""
    return child(binary, os.path.dirname(path), ["cat", path])


BINARY = None


def beside_cat(one, path, repeats):
    """`one()` ((seconds, peak MB, own MB)) and `cat` of `path` taken in turns: the
    medians of each."""
    ours, cats = [], []
    for _ in range(repeats):
        ours.append(one())
        cats.append(cat_of(BINARY, path))
    med = lambda rows, k: statistics.median(r[k] for r in rows)  # noqa: E731
    return tuple(med(ours, k) for k in range(len(ours[0]))), (med(cats, 0), med(cats, 1))


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--quick", action="store_true")
    ap.add_argument("--largest", type=int, default=None, help="the largest log, in records")
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    os.environ["TUMBLER_BIN"] = os.path.join(build, "tumbler")
    binary = os.path.join(build, "score_files")
    global BINARY
    BINARY = binary
    largest = args.largest or (10 ** 6 if args.quick else 10 ** 7)
    sizes = [n for n in (10 ** 5, 10 ** 6, 10 ** 7) if n <= largest]
    players = 10 ** 5
    repeats = 3 if args.quick else 5
    work = tempfile.mkdtemp(prefix="tumbler-bench-scores-")
    rows = []

    def make(records, players):
        d = os.path.join(work, "%d-%d" % (records, players))
        os.makedirs(d, exist_ok=True)
        path = os.path.join(d, "tbscor.dat")
        subprocess.run([binary, "make", str(records), str(players), path], check=True)
        return path

    def ratio(a, b):
        return a / b if b > 0 else float("inf")

    try:
        # The rebuild agrees with the pairwise one on a small log of the same names.
        path = make(10 ** 4, 10 ** 3)
        run(binary, ["rebuild", path])
        run(binary, ["update", path])
        if subprocess.run([binary, "check", path]).returncode != 0:
            raise RuntimeError("the rebuild, the pairwise rebuild and the updated board disagree")
        shutil.rmtree(os.path.dirname(path))

        for n in sizes:
            path = make(n, players)
            d = os.path.dirname(path)
            board = os.path.join(d, "TBTOPSCS.DAT")
            size = os.path.getsize(path) / 2 ** 20
            last = n == sizes[-1]
            reps = 3 if n >= 10 ** 7 else repeats
            at = "%d records of %d players, names of 1 to 30 bytes (%.0f MB log; load %s)" % (n, players, size, load())

            def fresh():
                for f in (board, os.path.join(d, "TBTOPSCS.IDX")):
                    if os.path.exists(f):
                        os.remove(f)  # else the rebuild finds the table current

            def whole():
                fresh()
                return run(binary, ["rebuild", path])

            build_, cat = beside_cat(whole, path, reps)
            goal = n == 10 ** 6
            rows.append((4, "whole rebuild (a first game, or one after a hand edit), " + at + ": CPU, own memory",
                         "%s, %.1f MB" % (fmt_time(build_[0]), build_[2]),
                         "cat of the log %s (rebuild %.1fx)" % (fmt_time(cat[0]), ratio(build_[0], cat[0])),
                         "at most 32 MB" if goal else "", build_[2] <= 32 if goal else "-"))
            # The game's usual end: the board the last game left, one more game appended
            # as the game appends it (the first one makes the board the updates start from).
            run(binary, ["update", path])
            update, cat = beside_cat(lambda: run(binary, ["update", path]), path, 2 * reps + 1)
            if n == sizes[0] and subprocess.run([binary, "check", path]).returncode != 0:
                raise RuntimeError("the updated board and the whole rebuild disagree")
            goal = n >= 10 ** 6
            u = ratio(update[0], cat[0])
            rows.append((4, "update at a game's end, from the last board, " + at + ": CPU, own memory",
                         "%s, %.1f MB" % (fmt_time(update[0]), update[2]),
                         "cat of the log %s (update %.2fx)" % (fmt_time(cat[0]), u),
                         "at most 2x cat, 8 MB" if goal else "", (u <= 2.0 and update[2] <= 8) if goal else "-"))
            # The game's start: the caller's standing from the proven board.
            scan, cat_board = beside_cat(lambda: run(binary, ["scan", path]), board, repeats)
            s_ = ratio(scan[0], cat_board[0])
            rows.append((4, "start of a game, the board proven (%.1f MB board), " % (os.path.getsize(board) / 2 ** 20)
                         + at + ": CPU, own memory", "%s, %.2f MB" % (fmt_time(scan[0]), scan[2]),
                         "cat of the board %s (start %.2fx)" % (fmt_time(cat_board[0]), s_),
                         "at most 2x cat of the board", s_ <= 2.0))
            scanlog, cat = beside_cat(lambda: run(binary, ["scanlog", path]), path, reps)
            rows.append((4, "start of a game, the proof failed (the log's scan), " + at + ": CPU, own memory",
                         "%s, %.2f MB" % (fmt_time(scanlog[0]), scanlog[2]),
                         "cat of the log %s (scan %.1fx)" % (fmt_time(cat[0]), ratio(scanlog[0], cat[0])), "", "-"))
            tumbler = os.path.join(build, "tumbler")
            top, cat = beside_cat(lambda: child(binary, d, [tumbler, "scores", "--format", "json", "--top", "10"]),
                                  path, repeats)
            every, cat_board = beside_cat(lambda: child(binary, d, [tumbler, "scores", "--format", "json"]), board,
                                          repeats)
            goal = n == 10 ** 7
            rows.append((4, "`tumbler scores --format json --top 10`, " + at + ": CPU, peak memory",
                         "%s, %.1f MB" % (fmt_time(top[0]), top[1]),
                         "cat of the log %s; the door's whole rebuild %s (scores %.2fx)"
                         % (fmt_time(cat[0]), fmt_time(build_[0]), ratio(top[0], build_[0])),
                         "at most 2x the rebuild, 16 MB" if goal else "",
                         (ratio(top[0], build_[0]) <= 2 and top[1] <= 16) if goal else "-"))
            rows.append((4, "`tumbler scores --format json`, every player, " + at + ": CPU, peak memory",
                         "%s, %.1f MB" % (fmt_time(every[0]), every[1]),
                         "cat of the board %s (scores %.1fx)" % (fmt_time(cat_board[0]), ratio(every[0], cat_board[0])),
                         "at most 16 MB" if goal else "", every[1] <= 16 if goal else "-"))
            if last:
                menu, peak, held, (whole_peak, whole_held) = door_peak(build, path)
                rows.append((4, "door's peak memory through a game, the board brought up to date, " + at,
                             "%.1f MB (%.1f MB held at the scoreboard's first page)" % (peak, held),
                             "%.1f MB at the menu before the game" % menu, "at most 8 MB", peak <= 8.0))
                rows.append((4, "door's memory through a game that makes the board whole (the first), " + at,
                             "peak %.1f MB, %.1f MB held at the scoreboard's first page" % (whole_peak, whole_held),
                             "%.1f MB at the menu before the game" % menu, "handed back by the first page",
                             whole_held <= menu + 1.0))
            shutil.rmtree(d)

        # What replacing the board costs whatever its size: a log of ten records.
        path = make(10, 3)
        run(binary, ["rebuild", path])
        run(binary, ["update", path])
        tiny, tiny_cat = beside_cat(lambda: run(binary, ["update", path]), path, repeats)
        rows.append((4, "update at a game's end, 10 records: the board's atomic, flushed replacement and its "
                     "index's overwrite alone", fmt_time(tiny[0]), "cat of the log %s" % fmt_time(tiny_cat[0]), "", "-"))
        shutil.rmtree(os.path.dirname(path))

        # Memory against players, not records: the same records by a fixed field.
        few = {}
        for n in (sizes[0], sizes[-1]):
            path = make(n, 1000)
            d = os.path.dirname(path)
            few[n] = (measure(binary, "rebuild", path, 3,
                              lambda: [os.remove(os.path.join(d, f)) for f in ("TBTOPSCS.DAT", "TBTOPSCS.IDX")
                                       if os.path.exists(os.path.join(d, f))]),
                      measure(binary, "scanlog", path, 3))
            shutil.rmtree(d)
        a, b = sizes[0], sizes[-1]
        rows.append((4, "own memory, 1000 players, %d vs %d records: whole rebuild; the log's scan" % (a, b),
                     "%.2f vs %.2f MB; %.2f vs %.2f MB" % (few[a][0][2], few[b][0][2], few[a][1][2], few[b][1][2]),
                     "", "grows with players, not records",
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
