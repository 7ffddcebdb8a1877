"""The scoreboard rebuild from score logs of 10^4 to 10^6 records, against a plain read
of the same file and the pairwise (quadratic) rebuild where it finishes: time, peak
memory and the growth exponent between sizes.

usage: score_files.py BUILD_DIR [--quick]

Each operation runs once in a process of its own, as the door rebuilds once per game;
its time is the CPU time of the operation (the machine may be shared), its peak memory
the process's peak resident size less that of a process that does nothing. The log is in the page cache (it was just written), as after a game.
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
    """(CPU seconds, peak resident MB, result bytes) of one child, or None on time-out."""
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
    return float(f["cpu"]), int(f["peak_kb"]) / 1024.0, int(f["bytes"])


def measure(binary, op, path, repeats, timeout=None):
    runs = []
    for _ in range(repeats):
        r = run(binary, [op, path], timeout)
        if r is None:
            return None
        runs.append(r)
    return (statistics.median(r[0] for r in runs), statistics.median(r[1] for r in runs))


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
            reb_t, reb_m = r["rebuild"][0], r["rebuild"][1] - r["base"]
            quad = r["quad"]
            ratio = reb_t / read_t
            rows.append((4, "rebuild, %d records of %d players (%.1f MB log): time, peak memory"
                         % (n, r["players"], r["size"] / 2 ** 20),
                         "%s, %.1f MB" % (fmt_time(reb_t), reb_m),
                         "plain read %s, %.1f MB (%.1fx); pairwise %s" % (
                             fmt_time(read_t), read_m, ratio,
                             "%s, %.1f MB" % (fmt_time(quad[0]), quad[1] - r["base"]) if quad
                             else "over %d s, not finished" % quadratic_limit),
                         "within 3x of the read", "yes" if ratio <= 3 else "NO"))
        ns = list(grown)
        for a, b in zip(ns, ns[1:]):
            ra, rb = grown[a], grown[b]
            q = "%.2f" % exponent(ra["quad"][0], rb["quad"][0], a, b) if ra["quad"] and rb["quad"] \
                else "n/a"
            rows.append((4, "growth exponent of the time, %d to %d records" % (a, b),
                         "%.2f" % exponent(ra["rebuild"][0], rb["rebuild"][0], a, b),
                         "plain read %.2f; pairwise %s" % (
                             exponent(ra["read"][0], rb["read"][0], a, b), q),
                         "", "-"))

        # Memory against players, not records: the same records by a fixed field.
        fixed = series(lambda n: 1000)
        first, last = fixed[ns[0]], fixed[ns[-1]]

        def table(r):  # the rebuild's memory over the plain read's: its own tables
            return r["rebuild"][1] - r["read"][1]

        rows.append((4, "memory of the rebuild beyond the read, 1000 players, %d vs %d records"
                     % (ns[0], ns[-1]),
                     "%.1f MB vs %.1f MB" % (table(first), table(last)),
                     "%d players, %d records: %.1f MB" % (grown[ns[-1]]["players"], ns[-1],
                                                        table(grown[ns[-1]])),
                     "grows with players", "yes" if table(last) - table(first) < 2 else "NO"))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for r in rows:
        print("| %s |" % " | ".join(str(x) for x in r))


if __name__ == "__main__":
    sys.exit(main())
