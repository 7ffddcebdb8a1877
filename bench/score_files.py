"""The scoreboard rebuild from score logs of 10^4 to 10^6 records, against a plain read
of the same file and the pairwise (quadratic) rebuild where it finishes: time, peak
memory and the growth exponent between sizes.

usage: score_files.py BUILD_DIR [--quick]

Each operation runs once in a process of its own, as the door rebuilds once per game;
its time is the CPU time of the operation (the machine may be shared); its memory is
the process's peak resident size less that of a process that does nothing, and for
the rebuilds also their own peak on top of the log text, which they read whole. The log is in the page cache (it was just written), as after a game.
Prints markdown table rows like door_bench.py.
"""

import argparse
import math
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def run(binary, args, timeout=None):
    """(CPU seconds, peak resident MB, own MB) of one child, or None on time-out; own is
    the rebuilds' peak beyond the log text they read whole."""
    start = time.monotonic()
    proc = subprocess.Popen([binary] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    while True:
        pid, status = os.waitpid(proc.pid, os.WNOHANG)
        if pid:
            break
        if timeout is not None and time.monotonic() - start > timeout:
            proc.kill()
            os.waitpid(proc.pid, 0)
            return None
        time.sleep(0.002)
    out = proc.stdout.read().decode()
    if os.waitstatus_to_exitcode(status) != 0:
        raise RuntimeError("%s %s failed: %s" % (binary, args, proc.stderr.read().decode()))
    f = dict(zip(out.split()[::2], out.split()[1::2]))
    return float(f["cpu"]), int(f["peak_kb"]) / 1024.0, max(0, int(f["own_kb"])) / 1024.0


def measure(binary, op, path, repeats, timeout=None):
    runs = []
    for _ in range(repeats):
        r = run(binary, [op, path], timeout)
        if r is None:
            return None
        runs.append(r)
    return tuple(statistics.median(r[k] for r in runs) for k in range(3))


def exponent(t1, t2, n1, n2):
    return math.log(t2 / t1) / math.log(n2 / n1)


def fmt_time(s):
    return "%.2f ms" % (s * 1e3) if s < 1 else "%.2f s" % s


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--quick", action="store_true")
    args = ap.parse_args()
    binary = os.path.join(os.path.abspath(args.build), "score_files")
    sizes = [10 ** 4, 10 ** 5] if args.quick else [10 ** 4, 10 ** 5, 10 ** 6]
    repeats = 3 if args.quick else 5
    quadratic_limit = 20 if args.quick else 120
    work = tempfile.mkdtemp(prefix="tumbler-bench-scores-")
    rows = []
    try:
        def series(players_of):
            result = {}
            quadratic_alive = True
            for n in sizes:
                players = players_of(n)
                path = os.path.join(work, "tbscor-%d-%d.dat" % (n, players))
                subprocess.run([binary, "make", str(n), str(players), path], check=True)
                if n == sizes[0] and subprocess.run([binary, "check", path]).returncode != 0:
                    raise RuntimeError("the rebuild and the pairwise rebuild disagree")
                base = measure(binary, "none", path, repeats)
                read = measure(binary, "read", path, repeats)
                rebuild = measure(binary, "rebuild", path, repeats)
                quad = None
                if quadratic_alive:
                    quad = measure(binary, "quadratic", path, 1, quadratic_limit)
                    quadratic_alive = quad is not None
                result[n] = dict(players=players, size=os.path.getsize(path), base=base[1],
                                 read=read, rebuild=rebuild, quad=quad)
                os.remove(path)
            return result

        grown = series(lambda n: n // 10)
        for n, r in grown.items():
            read_t, read_m = r["read"][0], r["read"][1] - r["base"]
            reb_t, reb_peak, reb_own = r["rebuild"]
            quad = r["quad"]
            ratio = reb_t / read_t
            rows.append((4, "rebuild, %d records of %d players (%.1f MB log): time, own memory"
                         % (n, r["players"], r["size"] / 2 ** 20),
                         "%s, %.1f MB (process peak %.1f MB)" % (fmt_time(reb_t), reb_own,
                                                                reb_peak - r["base"]),
                         "plain read %s, peak %.1f MB (rebuild %.1fx); pairwise %s" % (
                             fmt_time(read_t), read_m, ratio,
                             "%s, %.1f MB" % (fmt_time(quad[0]), quad[2]) if quad
                             else "over %d s, not finished" % quadratic_limit),
                         "within 3x of the read", "yes" if ratio <= 3 else "NO"))
        ns = list(grown)
        steps = list(zip(ns, ns[1:]))
        # The pairwise rebuild gives up after the first size; one step of a third of a
        # decade still shows how it grows.
        n1, n3 = ns[0], 3 * ns[0]
        path = os.path.join(work, "tbscor-%d.dat" % n3)
        subprocess.run([binary, "make", str(n3), str(n3 // 10), path], check=True)
        extra = {"rebuild": measure(binary, "rebuild", path, repeats),
                 "read": measure(binary, "read", path, repeats),
                 "quad": measure(binary, "quadratic", path, 1, quadratic_limit)}
        os.remove(path)
        q = "%.2f" % exponent(grown[n1]["quad"][0], extra["quad"][0], n1, n3) \
            if grown[n1]["quad"] and extra["quad"] else "n/a"
        rows.append((4, "growth exponent of the time, %d to %d records" % (n1, n3),
                     "%.2f" % exponent(grown[n1]["rebuild"][0], extra["rebuild"][0], n1, n3),
                     "plain read %.2f; pairwise %s" % (
                         exponent(grown[n1]["read"][0], extra["read"][0], n1, n3), q), "", "-"))
        for a, b in steps:
            ra, rb = grown[a], grown[b]
            q = "; pairwise %.2f" % exponent(ra["quad"][0], rb["quad"][0], a, b) \
                if ra["quad"] and rb["quad"] else ""
            rows.append((4, "growth exponent of the time, %d to %d records" % (a, b),
                         "%.2f" % exponent(ra["rebuild"][0], rb["rebuild"][0], a, b),
                         "plain read %.2f%s" % (exponent(ra["read"][0], rb["read"][0], a, b), q),
                         "", "-"))

        # Memory against players, not records: the same records by a fixed field.
        fixed = series(lambda n: 1000)
        first, last = fixed[ns[0]], fixed[ns[-1]]
        rows.append((4, "rebuild's own memory, 1000 players, %d vs %d records" % (ns[0], ns[-1]),
                     "%.2f MB vs %.2f MB" % (first["rebuild"][2], last["rebuild"][2]),
                     "%d players: %.1f MB; pairwise, %d records: %s" % (
                         grown[ns[-1]]["players"], grown[ns[-1]]["rebuild"][2], ns[0],
                         "%.1f MB" % grown[ns[0]]["quad"][2] if grown[ns[0]]["quad"] else "n/a"),
                     "grows with players", "yes" if last["rebuild"][2] - first["rebuild"][2] < 1
                     else "NO"))
        rows.append((4, "process peak of the rebuild, 1000 players, %d vs %d records"
                     % (ns[0], ns[-1]),
                     "%.1f MB vs %.1f MB" % (first["rebuild"][1] - first["base"],
                                             last["rebuild"][1] - last["base"]),
                     "plain read: %.1f MB vs %.1f MB" % (first["read"][1] - first["base"],
                                                         last["read"][1] - last["base"]),
                     "grows with players", "NO: the log is read whole"))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for r in rows:
        print("| %s |" % " | ".join(str(x) for x in r))


if __name__ == "__main__":
    sys.exit(main())
