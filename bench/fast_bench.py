"""Where the caller feels the door: keys through the time watch's reopen windows, write
calls per screen, and the wakeups of an idle door (one and a thousand), each beside
its floor measured in the same run.

usage: fast_bench.py BUILD_DIR [--quick] [--only reopen,writes,wakeups,many]
                     [--door PATH]   (another door binary, for a before/after figure)

Prints markdown table rows as door_bench.py does.
"""

import argparse
import os
import random
import resource
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import door_bench as db  # noqa: E402

e2e = db.e2e
DOOR_BIN = None  # set from --door, else BUILD_DIR/tumbler


def door(build, **kw):
    d = db.Door.__new__(db.Door)
    d.dir = e2e.DoorDir()
    d.cfg, _ = d.dir.door_sys_setup(**kw)
    d.line = db.Line()
    d.bin = DOOR_BIN or os.path.join(build, "tumbler")
    d.console = None
    return d


def ratio(a, b):
    return "%.1fx" % (a / b) if b > 0 else "-"


# --- 1. keys during the idle spell --------------------------------------------------------

KEY = b"k"
KEY_ECHO = b"k\x1b[0m"  # the entry's echo ends in the colour reset


def more_prompt_shown(line):
    return any("<E> to Exit" in line.row(r) for r in range(1, 26))


def wait_all(lines, predicate, timeout, what):
    """Pumps every line until each shows `predicate`; when each did (its last byte)."""
    at = [None] * len(lines)
    end = time.perf_counter() + timeout
    while any(a is None for a in at):
        if time.perf_counter() > end:
            raise RuntimeError("%d of %d lines never showed %s" % (
                sum(a is None for a in at), len(lines), what))
        db.pump(lines, 0.02)
        for i, l in enumerate(lines):
            if at[i] is None and predicate(l):
                at[i] = l.chunks[-1][0]
    return at


def bench_reopen(build, quick):
    """Doors at the instructions' More prompt (an entry without a time-out, so the idle
    time runs on), each sent one key at its own idle time, 45 to 120 s (quick: 45 to
    60 s), more of them inside the reopen windows."""
    span = (45.0, 60.0) if quick else (45.0, 120.0)
    targets = []
    t = span[0]
    while t < span[1]:
        inside = 49.5 <= t <= 56.5 or 109.5 <= t <= 116.5
        targets.append(t + random.uniform(0, 0.25))
        t += 0.3 if inside else 1.5
    doors = []
    try:
        for _ in targets:
            d = door(build)
            d.line.start([d.bin, d.cfg], d.dir.path)
            doors.append(d)
        lines = [d.line for d in doors]
        wait_all(lines, db.menu_shown, 30 + len(lines) * 0.1, "the menu")
        db.pump(lines, 0.3)
        for d in doors:
            d.line.send("2")
        prompt_at = wait_all(lines, more_prompt_shown, 30, "the More prompt")
        # From here on only the bytes count: no emulator holds up the reading loop (the
        # next pages, after each key, would take it milliseconds each).
        for l in lines:
            l.feed_screen = False
        # Now each door's entry is idle from its prompt on: send each its key in turn.
        plan = sorted((prompt_at[i] + targets[i], i) for i in range(len(doors)))
        by_fd = {l.fd: l for l in lines}
        sent = {}  # i -> (time, offset)
        done = {}
        k = 0
        end = plan[-1][0] + 10
        while len(done) < len(doors) and time.perf_counter() < end:
            now = time.perf_counter()
            wait = plan[k][0] - now if k < len(plan) else 0.05
            ready, _, _ = select.select(list(by_fd), [], [], max(0.0, min(wait, 0.05)))
            now = time.perf_counter()
            for fd in ready:
                by_fd[fd].take(now)
            while k < len(plan) and plan[k][0] <= time.perf_counter():
                i = plan[k][1]
                sent[i] = (time.perf_counter(), len(lines[i].raw))
                os.write(lines[i].fd, KEY)
                k += 1
            for i, (ts, off) in sent.items():
                if i in done:
                    continue
                raw = bytes(lines[i].raw)
                at = raw.find(KEY_ECHO, off)
                if at >= 0:
                    stray = raw[off:off + 1] == KEY  # the kernel's own echo, bare
                    done[i] = (lines[i].arrival(at + len(KEY_ECHO) - 1) - ts, stray, ts - prompt_at[i])
        lat = [done[i][0] for i in done]
        missing = len(doors) - len(done)
        strays = sum(1 for i in done if done[i][1])
        windows = [done[i][0] for i in done if 50 <= done[i][2] < 57 or 110 <= done[i][2] < 117]
    finally:
        for d in doors:
            d.close()
    ref = db.Line()
    try:
        ref.start([db.reference_bin(build), "echo", ref.path], tempfile.gettempdir())
        time.sleep(0.2)
        floor = db.echo_latencies(ref, 200, b"5", b"5", b"\b", b"\b")
    finally:
        ref.close()
    p99 = db.percentile(lat, 99) if lat else float("inf")
    f99 = db.percentile(floor, 99)
    db.row("2", "echo of a key sent at idle %d-%d s, 99th percentile (%d keys, %d in the "
           "reopen windows)" % (span[0], span[1], len(lat), len(windows)),
           db.ms(p99) + " (median %s, worst %s)" % (db.ms(statistics.median(lat)), db.ms(max(lat)))
           if lat else "none echoed",
           "%s echo program, same line kind (%s)" % (db.ms(f99), ratio(p99, f99)),
           "< 5 ms", p99 < 0.005 and missing == 0)
    db.row("2", "keys lost / echoed by the kernel (a stray bare character) in those %d"
           % len(doors), "%d / %d" % (missing, strays), "0 / 0", "none", missing == 0 and strays == 0)


# --- 2. write calls per screen ------------------------------------------------------------

def pty_writes(log, pts, since=0.0):
    """Write calls to the caller's line in the strace log so far (after wall time `since`)."""
    n = 0
    try:
        with open(log) as f:
            for l in f:
                parts = l.split(None, 2)
                if len(parts) < 3 or "<%s>" % pts not in parts[2]:
                    continue
                if parts[2].startswith(("write(", "writev(")) and float(parts[1]) > since:
                    n += 1
    except (OSError, ValueError):
        pass
    return n


def cat_writes(data, pts_path):
    """Write calls `cat` makes to send the same bytes to a pty (the yardstick)."""
    tmp = tempfile.mkdtemp(prefix="bench-cat-")
    try:
        src = os.path.join(tmp, "bytes")
        with open(src, "wb") as f:
            f.write(data)
        log = os.path.join(tmp, "log")
        with open(pts_path, "wb") as out:
            subprocess.run(["strace", "-qq", "-e", "trace=write", "-e", "signal=none", "-o", log,
                            "cat", src], stdout=out, check=True)
        with open(log) as f:
            return sum(1 for l in f if l.startswith("write(1,"))
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def long_text(lines=4600, width=56):
    return b"".join(b"Line %05d of a long text file " % i + b"." * (width - 30) + b"\r\n"
                    for i in range(lines))


def bench_writes(build, pages):
    if not shutil.which("strace"):
        db.row("5", "write calls per screen", "n/a: needs strace", "", "", "n/a")
        return
    d = door(build)
    d.dir.write("tbinstru.dat", long_text())
    segments = []  # (what, door writes, bytes)
    try:
        log = d.dir.file(".strace")
        line = d.line
        pts = line.path
        line.start(["strace", "-f", "-qq", "-ttt", "-y", "-s", "0", "-e", "trace=write,writev",
                    "-e", "signal=none", "-o", log, d.bin, d.cfg], d.dir.path)
        wall = time.time() - time.perf_counter()
        db.wait_until(line, lambda: db.menu_shown(line), 60, "the menu")
        db.settle(line, quiet=0.5, timeout=20)
        # The menu screen: what went out after the terminal's answer to the probe.
        answered = line.probe_answered or line.spawned
        start = next((off for t, off in line.chunks if t > answered), len(line.raw))
        menu_writes = pty_writes(log, pts, answered + wall)
        segments.append(("the menu screen", menu_writes, bytes(line.raw[start:])))

        def step(what, data, shown):
            mark, n0 = len(line.raw), pty_writes(log, pts)
            line.send(data)
            db.wait_until(line, shown, 30, what)
            db.settle(line, quiet=0.4, timeout=20)
            segments.append((what, pty_writes(log, pts) - n0, bytes(line.raw[mark:])))

        step("a page of a shown file", "2", lambda: more_prompt_shown(line))
        for _ in range(pages - 1):
            step("a page of a shown file", "\r", lambda: more_prompt_shown(line))
        step("the file's last pause", "e",
             lambda: any("Press <ENTER> to Continue" in line.row(r) and "<E>" not in line.row(r)
                         for r in range(1, 26)))
        step("back to the menu", "\r", lambda: db.menu_shown(line))
        db.settle(line, quiet=1.0, timeout=20)
        step("the game's board", "1", lambda: db.board_shown(line))
        for m in range(6):
            # Twice the same switch: the board is never solved, which would add the
            # next board's pause and its send.
            step("a move", "%d%d\r" % (m % 9 + 1, m % 9 + 1),
                 lambda: "Switches correct" in line.row(13) and line.cursor()[0] == 18)
        line.send("q\r")
        time.sleep(0.5)
    finally:
        d.close()
    yard = db.Line()
    yard.feed_screen = False
    stop = threading.Event()

    def drain():
        while not stop.is_set():
            db.pump([yard], 0.05)

    reader = threading.Thread(target=drain, daemon=True)
    reader.start()
    try:
        cats = [cat_writes(b, yard.path) if b else 0 for _, _, b in segments]
    finally:
        stop.set()
        reader.join(5)
        yard.close()
    return segments, cats


def writes_rows(build, pages):
    got = bench_writes(build, pages)
    if not got:
        return
    segments, cats = got
    by = {}
    for (what, n, data), c in zip(segments, cats):
        by.setdefault(what, []).append((n, len(data), c))
    menu_bytes, menu_writes = len(segments[0][2]), segments[0][1]
    db.row("5", "write calls for the menu screen (%d bytes)" % menu_bytes, "%d" % menu_writes,
           "%d (cat of the same bytes)" % cats[0], "at most 2", menu_writes <= 2)
    for what, goal in (("a move", 1), ("a page of a shown file", 1), ("the game's board", 2)):
        if what not in by:
            continue
        ns = [n for n, _, _ in by[what]]
        cs = [c for _, _, c in by[what]]
        bs = [b for _, b, _ in by[what]]
        db.row("5", "write calls for %s (%d of them, %d-%d bytes each), most" % (
            what, len(ns), min(bs), max(bs)), "%d (median %g)" % (max(ns), statistics.median(ns)),
            "%d (cat of the same bytes; %s)" % (max(cs), ratio(max(ns), max(cs))),
            "at most %d" % goal, max(ns) <= goal)


# --- 5. an idle door asleep -----------------------------------------------------------------

def ctx_switches(pid):
    v = n = 0
    with open("/proc/%d/status" % pid) as f:
        for l in f:
            if l.startswith("voluntary_ctxt_switches"):
                v = int(l.split()[1])
            elif l.startswith("nonvoluntary_ctxt_switches"):
                n = int(l.split()[1])
    return v + n


def rss_kb(pid):
    rss = pss = 0
    try:
        with open("/proc/%d/status" % pid) as f:
            for l in f:
                if l.startswith("VmRSS:"):
                    rss = int(l.split()[1])
        with open("/proc/%d/smaps_rollup" % pid) as f:
            for l in f:
                if l.startswith("Pss:"):
                    pss = int(l.split()[1])
    except OSError:
        pass
    return rss, pss


def syscalls_during(pids, seconds):
    """System calls each of `pids` makes in the same `seconds` (strace attached)."""
    if not shutil.which("strace"):
        return [-1 for _ in pids]
    runs = []
    for pid in pids:
        out = tempfile.mktemp(prefix="bench-strace-")
        runs.append((out, subprocess.Popen(["strace", "-qq", "-f", "-e", "signal=none", "-o", out,
                                            "-p", str(pid)], stderr=subprocess.DEVNULL)))
    time.sleep(seconds)
    counts = []
    for out, p in runs:
        p.terminate()
        p.wait(5)
        try:
            with open(out) as f:
                counts.append(sum(1 for l in f if "(" in l and not l.startswith("+++")))
        finally:
            os.unlink(out)
    return counts


def bench_wakeups(build, seconds):
    d = door(build)
    ref = db.Line()
    try:
        d.line.start([d.bin, d.cfg], d.dir.path)
        d.to_menu()
        db.settle(d.line)
        ref.start([db.reference_bin(build), "block", ref.path], tempfile.gettempdir())
        db.wait_until(ref, lambda: b"ready" in ref.raw, 5, "the reference")
        c0, r0 = ctx_switches(d.line.pid), ctx_switches(ref.pid)
        t0 = time.perf_counter()
        db.pump([d.line, ref], seconds)
        span = time.perf_counter() - t0
        wakes = (ctx_switches(d.line.pid) - c0) / span
        ref_wakes = (ctx_switches(ref.pid) - r0) / span
        calls, ref_calls = syscalls_during([d.line.pid, ref.pid], min(60, seconds))
        alive = d.line.alive()
    finally:
        d.close()
        ref.close()
    db.row("1", "wakeups a second, headless at the menu (%.0f s)" % span,
           "%.3f" % wakes if alive else "door ended",
           "%.3f (a program blocked in poll())" % ref_wakes, "at most 0.2", alive and wakes <= 0.2)
    if calls >= 0:
        per = 60.0 / min(60, seconds)
        db.row("1", "system calls a minute, headless at the menu", "%d" % (calls * per),
               "%d (a program blocked in poll())" % (ref_calls * per), "", "-")


def pump_many(lines, seconds):
    """db.pump for more descriptors than select() takes."""
    end = time.perf_counter() + seconds
    poller = select.poll()
    by_fd = {}
    for l in lines:
        poller.register(l.fd, select.POLLIN)
        by_fd[l.fd] = l
    while by_fd:
        left = end - time.perf_counter()
        if left <= 0:
            return
        for fd, _ in poller.poll(left * 1000):
            if not by_fd[fd].take(time.perf_counter()):
                poller.unregister(fd)
                del by_fd[fd]


def spawn_many(build, n, argv_for, ready):
    lines = []
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    want = min(hard, max(soft, 4 * n + 256))
    resource.setrlimit(resource.RLIMIT_NOFILE, (want, hard))
    for _ in range(n):
        l = db.Line()
        l.feed_screen = False
        l.start(argv_for(l), shared.path)
        lines.append(l)
    pending = set(range(n))
    end = time.perf_counter() + 60 + n * 0.02
    by_fd = {l.fd: i for i, l in enumerate(lines)}
    poller = select.poll()
    for l in lines:
        poller.register(l.fd, select.POLLIN)
    while pending and time.perf_counter() < end:
        ready_fds = [fd for fd, _ in poller.poll(500)]
        now = time.perf_counter()
        for fd in ready_fds:
            i = by_fd[fd]
            l = lines[i]
            before = len(l.raw)
            if not l.take(now):
                pending.discard(i)
                poller.unregister(fd)
                continue
            # Answer the terminal probe as an ANSI terminal would.
            if b"\x1b[6n" in bytes(l.raw[max(0, before - 4):]):
                os.write(l.fd, b"\x1b[1;1R")
            if ready(l):
                pending.discard(i)
    return lines, len(pending)


shared = None


def bench_many(build, n, seconds):
    global shared
    shared = e2e.DoorDir()
    cfg, _ = shared.door_sys_setup()
    bin_ = DOOR_BIN or os.path.join(build, "tumbler")
    lines = refs = []
    try:
        lines, late = spawn_many(build, n, lambda l: [bin_, cfg],
                                 lambda l: b"Quit before playing" in l.raw)
        pump_many(lines, 1.5)
        alive0 = [l for l in lines if l.alive()]
        cpu0 = {l.pid: l.cpu_seconds() for l in alive0}
        t0 = time.perf_counter()
        pump_many(lines, seconds)
        span = time.perf_counter() - t0
        alive = [l for l in alive0 if l.alive()]
        used = sum(l.cpu_seconds() - cpu0[l.pid] for l in alive)
        mem = [rss_kb(l.pid) for l in alive]
        for l in lines:
            l.close()
        lines = []
        refs, _ = spawn_many(build, n, lambda l: [db.reference_bin(build), "block", l.path],
                             lambda l: b"ready" in l.raw)
        rcpu0 = {l.pid: l.cpu_seconds() for l in refs}
        pump_many(refs, min(seconds, 10))
        rspan = min(seconds, 10)
        rused = sum(l.cpu_seconds() - rcpu0[l.pid] for l in refs if l.alive())
        rmem = [rss_kb(l.pid) for l in refs if l.alive()]
    finally:
        for l in lines + refs:
            l.close()
        shared.cleanup()
    share = used / span * 100
    rshare = rused / rspan * 100
    db.row("1", "%d doors idle at the menu, each on its own pty (%.0f s, %d at the menu, %d "
           "still running): CPU together" % (n, span, n - late, len(alive)),
           "%.3f%% of one core" % share, "%.3f%% (%d programs blocked in poll())" % (rshare, n),
           "under 1%", share < 1.0 and len(alive) == n)
    db.row("1", "their memory per door: RSS, PSS (median)",
           "%.1f MB, %.1f MB" % (statistics.median(m[0] for m in mem) / 1024,
                                 statistics.median(m[1] for m in mem) / 1024),
           "%.1f MB, %.1f MB (the program blocked in poll())" % (
               statistics.median(m[0] for m in rmem) / 1024,
               statistics.median(m[1] for m in rmem) / 1024), "", "-")


def main():
    global DOOR_BIN
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--quick", action="store_true")
    ap.add_argument("--only", default="reopen,writes,wakeups,many")
    ap.add_argument("--door", help="the door binary to measure (default BUILD/tumbler)")
    ap.add_argument("--doors", type=int, help="how many doors for the many-doors figure")
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    DOOR_BIN = os.path.abspath(args.door) if args.door else None
    os.environ.setdefault("TUMBLER_DATA", os.path.join(db.ROOT, "data"))
    only = args.only.split(",")
    random.seed(17)
    if "reopen" in only:
        bench_reopen(build, args.quick)
    if "writes" in only:
        writes_rows(build, 3 if args.quick else 10)
    if "wakeups" in only:
        bench_wakeups(build, 15 if args.quick else 60)
    if "many" in only:
        bench_many(build, args.doors or (100 if args.quick else 1000), 15 if args.quick else 60)
    for r in db.ROWS:
        print("| %s |" % " | ".join(str(x) for x in r))


if __name__ == "__main__":
    main()
