"""The door on a caller's pty line, measured: idle cost, echo latency, start-up and
sends, each against a yardstick run in the same session.

usage: door_bench.py BUILD_DIR [--quick] [--only idle,echo,startup,sends]

Prints a markdown table, one row per figure: what was measured, the door's figure,
the yardstick's, the goal and whether it is met. The caller's screen is kept by pyte;
the sysop's console, where there is one, by tmux.
"""

import argparse
import math
import os
import select
import shutil
import statistics
import subprocess
import tempfile
import threading
import time

import tumbler_test as e2e

ROOT = e2e.ROOT

ROWS = []  # (item, figure, door, reference, goal, met)
IDLE_LOG = None  # where the idle spell's events are written, for a look afterwards


def row(item, figure, door, reference, goal, met):
    ROWS.append((item, figure, door, reference, goal,
                 "yes" if met is True else "NO" if met is False else met))


def ms(seconds):
    return "%.3f ms" % (seconds * 1e3)


# --- a program on a pty line, with us as the caller on the master side ----------------

def Line(answer_probe=True, kind="pty"):
    """One pty pair (or socket pair, kind "fd"), read by pump() here so that each piece
    is timed as it comes."""
    return e2e.LineEnd(kind=kind, answer_probe=answer_probe, read=False)


def pump(lines, seconds):
    """Takes what the programs send for `seconds`, timing each piece as it comes."""
    end = time.perf_counter() + seconds
    by_fd = {l.fd: l for l in lines}
    while True:
        now = time.perf_counter()
        if now >= end:
            return
        ready, _, _ = select.select(list(by_fd), [], [], end - now)
        now = time.perf_counter()
        for fd in ready:
            if not by_fd[fd].take(now):
                del by_fd[fd]


def wait_until(line, predicate, timeout, what):
    end = time.perf_counter() + timeout
    while not predicate():
        gone = not line.alive()
        if gone:
            pump([line], 0.1)  # what it sent before it ended
            if predicate():
                break
        if gone or time.perf_counter() > end:
            raise RuntimeError("gave up waiting for %s; screen:\n%s" % (
                what, "\n".join(line.screen.display)))
        pump([line], 0.02)
    return line.chunks[-1][0] if line.chunks else time.perf_counter()


def settle(line, quiet=0.3, timeout=5.0):
    """Waits until the line has been silent for `quiet` seconds."""
    end = time.perf_counter() + timeout
    while time.perf_counter() < end:
        n = len(line.raw)
        pump([line], quiet)
        if len(line.raw) == n:
            return
    raise RuntimeError("the line never went quiet")


def menu_shown(line):
    return "Quit before playing" in line.row(13) and line.cursor() == (14, 27)


def board_shown(line):
    return "Switches correct" in line.row(13) and line.cursor() == (18, 23)


# --- the door and its directory ---------------------------------------------------------

class Door:
    def __init__(self, build, console=False, answer_probe=True, drop=None, kind="pty"):
        self.dir = e2e.DoorDir()
        self.cfg, _ = self.dir.door_sys_setup(**(drop or {}))
        self.line = Line(answer_probe, kind)
        self.bin = os.path.join(build, "tumbler")
        self.console = None
        if console:
            self.console = e2e.SysopConsole("exec %s %s" % (self.bin, self.cfg), self.dir.path,
                                            env={"COM1": self.line.path})
            self.line.spawned = time.perf_counter()
            self.line.proc = e2e.ConsoleDoor(self.console, self.bin, timeout=10)
            self.line.pid = self.line.proc.pid
        else:
            self.line.start([self.bin, self.cfg], self.dir.path)

    def to_menu(self, timeout=15):
        return wait_until(self.line, lambda: menu_shown(self.line), timeout, "the menu")

    def to_board(self, timeout=15, send_at=None):
        """The game's first move prompt; `send_at`: the second of the wall-clock minute
        at which to choose the game."""
        self.to_menu(timeout)
        settle(self.line)
        if send_at is not None:
            time.sleep((send_at - time.time() % 60) % 60)
        self.line.send("1")
        return wait_until(self.line, lambda: board_shown(self.line), timeout, "the board")

    def clock_text(self):
        lines = self.console.capture() if self.console else None
        return lines[24][74:79] if lines else None

    def close(self):
        self.line.close()
        if self.console:
            self.console.close()
        self.dir.cleanup()


def reference_bin(build):
    return os.path.join(build, "floors")


def ratio(door, floor):
    """The door's figure over its floor's, as the table gives it."""
    return "%.1fx" % (door / floor) if floor > 0 else "floor 0"


# --- 1. idle cost -----------------------------------------------------------------------

def bursts(line, since):
    """Start times of the bursts of output after `since` (gaps over 0.2 s part them)."""
    starts, last = [], None
    for t, _ in line.chunks:
        if t <= since:
            continue
        if last is None or t - last > 0.2:
            starts.append(t)
        last = t
    return starts


def bench_idle(build, seconds):
    console = e2e.have_tmux()  # the sysop's console is kept by tmux
    # The console game comes first, its prompt timed so that the minute turns 54 s into
    # its idle spell: in the seconds that the time watch spends reopening the line
    # (idle 50-55 s), when no pass of the entry loop may fall on the minute's first
    # second. The clock must tick all the same.
    aligned = seconds >= 60
    setups = [("game", True), ("menu", False), ("menu", True), ("game", False)]
    if not console:
        row(1, "idle with the sysop console, the status clock", "n/a: needs tmux", "", "", "n/a")
        setups = [s for s in setups if not s[1]]
    doors, prompt_at = [], []
    orphan = orphan_dir = orphan_con = None
    try:
        for where, with_console in setups:
            d = Door(build, console=with_console)
            doors.append(d)
            if where == "menu":
                t = d.to_menu()
            else:
                # The board is drawn about 0.35 s after the key (the board's pause).
                t = d.to_board(send_at=5.8 if aligned and with_console else None)
            settle(d.line)
            prompt_at.append(t)
        if console:
            # A local game whose sysop's terminal went away (the tmux server ended, as when
            # a sysop's connection drops): the door is left waiting at its menu.
            orphan_dir = e2e.DoorDir()
            binary = os.path.join(build, "tumbler")
            orphan_con = e2e.SysopConsole("exec %s LOCAL" % binary, orphan_dir.path)
            orphan = e2e.ConsoleDoor(orphan_con, binary, timeout=10)
            orphan_con.wait_for("Quit before playing", timeout=15)
            orphan_con.close()
            orphan_con = None
            closed = time.perf_counter()
            while orphan.poll() is None and time.perf_counter() - closed < 5:
                time.sleep(0.01)
            orphan_ended = time.perf_counter() - closed

        ref = Line()
        ref.feed_screen = False
        ref.start([reference_bin(build), "idle", str(seconds), ref.path], tempfile.gettempdir())

        lines = [d.line for d in doors] + [ref]
        clock_seen = {i: [] for i, d in enumerate(doors) if d.console}

        def look_at_clocks():
            for i in clock_seen:
                text = doors[i].clock_text()
                if text and (not clock_seen[i] or clock_seen[i][-1][1] != text):
                    clock_seen[i].append((time.perf_counter(), text))

        # tmux is read on a thread of its own, so that the line's bytes are still taken
        # (and timed) the moment they come.
        reading = threading.Event()

        def clock_reader():
            while not reading.wait(0.1):
                look_at_clocks()

        start_cpu = [d.line.cpu_seconds() for d in doors]
        orphan_alive = orphan is not None and orphan.poll() is None
        orphan_cpu = e2e.cpu_seconds(orphan.pid) if orphan_alive else 0.0
        t0 = time.perf_counter()
        wall0 = time.time() - t0
        reader = threading.Thread(target=clock_reader, daemon=True)
        reader.start()
        pump(lines, seconds)
        reading.set()
        reader.join(5)
        t1 = time.perf_counter()
        used = [d.line.cpu_seconds() - c for d, c in zip(doors, start_cpu)]
        alive = [d.line.alive() for d in doors]
        if orphan_alive and orphan.poll() is None:
            orphan_cpu = e2e.cpu_seconds(orphan.pid) - orphan_cpu
        if orphan is not None:
            orphan.kill()  # ours: ended by its own pid
            orphan = None
        _, status, usage = os.wait4(ref.pid, 0)
        ref.proc.returncode = os.waitstatus_to_exitcode(status)
        span = t1 - t0
        ref_cpu = (usage.ru_utime + usage.ru_stime) * 60 / span
        ref.close()

        for i, (where, with_console) in enumerate(setups):
            d = doors[i]
            label = "idle at the %s, %s: CPU a minute (%.0f s spell)" % (
                "menu" if where == "menu" else "game prompt",
                "sysop console in tmux" if with_console else "headless", span)
            if not alive[i]:
                row(1, label, "door ended", "", "", False)
                continue
            per_minute = used[i] * 60 / span
            row(1, label, "%.4f s (%.4f%% of a core)" % (per_minute, per_minute / 60 * 100),
                "%.4f s, blocked in poll() (door %s)" % (ref_cpu, ratio(per_minute, ref_cpu)),
                "< 0.06 s", per_minute < 0.06)

        label = "local game at the menu after its sysop's terminal closed: CPU a minute"
        if not console:
            pass
        elif orphan_alive:
            per_minute = orphan_cpu * 60 / span
            row(1, label, "%.4f s (%.2f%% of a core)" % (per_minute, per_minute / 60 * 100),
                "%.4f s, blocked in poll()" % ref_cpu, "< 0.06 s", per_minute < 0.06)
        else:
            row(1, label, "none: the door ended %.2f s after it closed" % orphan_ended, "",
                "< 0.06 s", True)

        # Time-outs: each burst after the prompt is a time-out re-asking the prompt. The
        # entry counts whole seconds of the clock (ClockSeconds): it is due at the first
        # second whose count exceeds the limit, up to a second after start + limit.
        late, after = [], []
        for i, (where, _) in enumerate(setups):
            timeout = 30 if where == "menu" else 60
            start = prompt_at[i]
            for b in bursts(doors[i].line, prompt_at[i]):
                if b > t1:
                    break
                # The entry began when the prompt's last byte went out, just before we
                # read it: 2 ms of leeway where that straddles a second.
                due = math.floor(start + wall0 - 0.002) + timeout + 1 - wall0
                late.append((b - due, where))
                after.append(b - start - timeout)
                start = b  # the re-asked prompt starts a new entry
        if late:
            worst = max(l for l, _ in late)
            kinds = sorted(set(w for _, w in late))
            row(1, "time-outs fired (%d: %s), latest after its due second" % (len(late), ", ".join(kinds)),
                ms(worst), "%.3f s after start + limit at most" % max(after), "within 1 s",
                min(l for l, _ in late) >= -0.002 and worst < 1.0)
        else:
            row(1, "time-outs fired", "none seen in %.0f s" % span, "", "within 1 s",
                "n/a (run longer than 31 s)")

        if IDLE_LOG:
            with open(IDLE_LOG, "w") as log:
                for i, (where, with_console) in enumerate(setups):
                    log.write("door %d %s %s: prompt at %.3f\n" % (
                        i, where, "console" if with_console else "headless",
                        prompt_at[i] + wall0))
                    for b in bursts(doors[i].line, prompt_at[i]):
                        log.write("  output burst at %.3f\n" % (b + wall0))
                    for t, text in clock_seen.get(i, []):
                        log.write("  clock shows %s at %.3f\n" % (text, t + wall0))

        # The status clock: every minute boundary inside the window, seen on the console.
        lags, missed, where_late = [], 0, []
        for i, seen in clock_seen.items():
            first_minute = int((t0 + wall0) // 60 + 1) * 60
            for boundary in range(first_minute, int(t1 + wall0), 60):
                b = boundary - wall0
                want = time.strftime("%H:%M", time.localtime(boundary))
                hit = [t for t, text in seen if text == want and t >= b - 0.2]
                into = "%s, %.0f s into its idle spell" % (setups[i][0], b - prompt_at[i])
                if hit:
                    lags.append(hit[0] - b)
                    where_late.append((hit[0] - b, into))
                else:
                    missed += 1
                    where_late.append((float("inf"), into))
        if lags or missed:
            worst, at = max(where_late)
            row(1, "status clock on the console, latest tick after its minute (%d ticks)"
                % len(where_late),
                "%s (%s)%s" % ("%.2f s" % worst if worst != float("inf") else "missed", at,
                               ", %d missed" % missed if missed else ""),
                "tmux read every 0.1 s", "within 1 s", missed == 0 and worst <= 1.1)
        else:
            row(1, "status clock on the console", "no minute boundary in the window", "",
                "within 1 s", "n/a")
    finally:
        for d in doors:
            d.close()
        if orphan is not None:
            orphan.kill()
        if orphan_con is not None:
            orphan_con.close()
        if orphan_dir is not None:
            orphan_dir.cleanup()


# --- 2. echo latency --------------------------------------------------------------------

def echo_latencies(line, keys, key, key_echo, back, back_echo):
    out = []
    fd = line.fd
    for _ in range(keys):
        for send, echo, keep in ((key, key_echo, True), (back, back_echo, False)):
            got = b""
            t = time.perf_counter()
            os.write(fd, send)
            while echo not in got:
                ready, _, _ = select.select([fd], [], [], 5)
                if not ready:
                    raise RuntimeError("no echo of %r (got %r)" % (send, got))
                got += os.read(fd, 4096)
            if keep:
                out.append(time.perf_counter() - t)
    return out


def percentile(values, p):
    s = sorted(values)
    return s[min(len(s) - 1, int(round(p / 100 * (len(s) - 1))))]


def bench_echo(build, keys):
    d = Door(build)
    ref = None
    try:
        d.to_board()
        settle(d.line)
        # A digit is echoed in the entry's colours and ends with the colour reset.
        door = echo_latencies(d.line, keys, b"5", b"5\x1b[0m", b"\b", b"\b \b")
        ref = Line()
        ref.start([reference_bin(build), "echo", ref.path], tempfile.gettempdir())
        time.sleep(0.2)
        reference = echo_latencies(ref, keys, b"5", b"5", b"\b", b"\b")
    finally:
        d.close()
        if ref:
            ref.close()
    med, p99 = statistics.median(door), percentile(door, 99)
    floor_med, floor_p99 = statistics.median(reference), percentile(reference, 99)
    row(2, "echo of a key at the game prompt, median of %d" % keys, ms(med),
        "%s, a program that echoes at once (door %s)" % (ms(floor_med), ratio(med, floor_med)),
        "< 1 ms", med < 0.001)
    row(2, "echo, 99th percentile", ms(p99),
        "%s (door %s)" % (ms(floor_p99), ratio(p99, floor_p99)), "", "-")


def spin_echo_latencies(fd, keys, key, key_echo, back, back_echo):
    """As echo_latencies, with the caller spinning on a non-blocking read instead of
    sleeping in select(): its own wake-up is then out of the figure, and what is left
    is the other side's work between the key and its echo."""
    os.set_blocking(fd, False)
    out = []
    try:
        for _ in range(keys):
            for send, echo, keep in ((key, key_echo, True), (back, back_echo, False)):
                got = b""
                t = time.perf_counter()
                os.write(fd, send)
                end = t + 5
                while echo not in got:
                    try:
                        got += os.read(fd, 4096)
                    except BlockingIOError:
                        if time.perf_counter() > end:
                            raise RuntimeError("no echo of %r (got %r)" % (send, got))
                if keep:
                    out.append(time.perf_counter() - t)
    finally:
        os.set_blocking(fd, True)
    return out


def bench_echo_spinning(build, keys, rounds=10):
    """The echo at the move prompt against a program that reads a key and writes it back
    in one write, on a pty and on a socket, the caller spinning (no pyte in the loop).
    The two are taken in turns, a tenth of the keys at a time, so that the machine's
    load falls on both alike."""
    for kind, what in (("pty", "pty"), ("fd", "socket")):
        d = Door(build, kind=kind)
        ref = None
        try:
            d.to_board()
            settle(d.line)
            ref = Line(kind=kind)
            target = ref.path if kind == "pty" else "fd:%d" % ref.door_fd()
            ref.start([reference_bin(build), "echo", target], tempfile.gettempdir())
            time.sleep(0.2)
            door, reference = [], []
            for _ in range(rounds):
                door += spin_echo_latencies(d.line.fd, keys // rounds, b"5", b"5\x1b[0m", b"\b",
                                            b"\b \b")
                reference += spin_echo_latencies(ref.fd, keys // rounds, b"5", b"5", b"\b", b"\b")
        finally:
            d.close()
            if ref:
                ref.close()
        med, floor_med = statistics.median(door), statistics.median(reference)
        row(2, "echo of a key at the move prompt, caller spinning, %s, median of %d"
            % (what, len(door)), ms(med),
            "%s, a program that echoes in one write (door %s)" % (ms(floor_med),
                                                                  ratio(med, floor_med)),
            "within 1.2x", med <= 1.2 * floor_med)


def syscalls_per_key(pid, fd, keys, key, key_echo, back, back_echo):
    """System calls `pid` makes for each key (a digit, then a backspace), strace
    attached while they are typed."""
    log = tempfile.mktemp(prefix="bench-strace-")
    tracer = subprocess.Popen(["strace", "-qq", "-f", "-e", "signal=none", "-o", log,
                               "-p", str(pid)], stderr=subprocess.DEVNULL)
    time.sleep(0.5)  # attached
    try:
        echo_latencies_of(fd, keys, key, key_echo, back, back_echo)
        time.sleep(0.2)  # the last key's calls, up to its next wait
    finally:
        tracer.terminate()
        tracer.wait(5)
    try:
        with open(log) as f:
            calls = [l for l in f if "(" in l and "resumed>" not in l]
    finally:
        os.unlink(log)
    return len(calls) / (2.0 * keys)


def echo_latencies_of(fd, keys, key, key_echo, back, back_echo):
    class _Fd:
        pass
    line = _Fd()
    line.fd = fd
    return echo_latencies(line, keys, key, key_echo, back, back_echo)


def bench_syscalls_per_key(build, keys=50):
    if not shutil.which("strace"):
        row(2, "system calls per key at the move prompt", "n/a: needs strace", "", "", "n/a")
        return
    for kind, what in (("pty", "pty"), ("fd", "socket")):
        d = Door(build, kind=kind)
        ref = None
        try:
            d.to_board()
            settle(d.line)
            door = syscalls_per_key(d.line.pid, d.line.fd, keys, b"5", b"5\x1b[0m", b"\b",
                                    b"\b \b")
            ref = Line(kind=kind)
            target = ref.path if kind == "pty" else "fd:%d" % ref.door_fd()
            ref.start([reference_bin(build), "echo", target], tempfile.gettempdir())
            time.sleep(0.2)
            floor = syscalls_per_key(ref.pid, ref.fd, keys, b"5", b"5", b"\b", b"\b")
        finally:
            d.close()
            if ref:
                ref.close()
        row(2, "system calls per key at the move prompt, %s (strace, %d keys)" % (what, 2 * keys),
            "%.1f" % door, "%.1f, a program that echoes in one write" % floor,
            "one poll and one read, and the echo", door <= 3.05)


# --- 3. start-up ------------------------------------------------------------------------

NOTICE_PAUSE = 0.75

SGR_COLOURS = {"black": 0, "red": 1, "green": 2, "brown": 3, "blue": 4, "magenta": 5,
               "cyan": 6, "white": 7}


def minimal_screen_bytes(screen, cursor):
    """A short encoding of the same screen from a cleared one: a position where a run of
    text starts, a colour code where the colours change, the text, the final cursor."""
    out = "\x1b[2J"
    pen = None
    for y in range(screen.lines):
        line = screen.buffer[y]
        x, at = 0, None
        while x < screen.columns:
            c = line[x]
            blank = c.data == " " and c.bg == "default" and not c.reverse
            if blank:
                x += 1
                continue
            if at != (y, x):
                out += "\x1b[%d;%dH" % (y + 1, x + 1)
            blink = getattr(c, "blink", False)
            attrs = (c.fg, c.bg, c.bold, blink)
            if attrs != pen:
                codes = ["0"]
                if c.bold:
                    codes.append("1")
                if blink:
                    codes.append("5")
                if c.fg in SGR_COLOURS:
                    codes.append(str(30 + SGR_COLOURS[c.fg]))
                if c.bg in SGR_COLOURS:
                    codes.append(str(40 + SGR_COLOURS[c.bg]))
                out += "\x1b[%sm" % ";".join(codes)
                pen = attrs
            out += c.data
            x += 1
            at = (y, x)
    out += "\x1b[%d;%dH" % cursor
    return len(out.encode("utf-8"))


def start_once(build, answer_probe):
    d = Door(build, answer_probe=answer_probe)
    try:
        line = d.line
        # Without an answer the menu comes as plain text, so look at the bytes: the
        # menu is whole when its last item is in and the line has gone quiet.
        wait_until(line, lambda: b"Quit before playing" in line.raw, 20, "the menu")
        settle(line)
        shown = line.chunks[-1][0]
        notice = line.arrival(bytes(line.raw).find(b"Thank You"))
        after = line.probe_answered if answer_probe else line.probe_asked
        next_bytes = [t for t, _ in line.chunks if after is not None and t > after]
        probe_wait = (next_bytes[0] - after) if next_bytes else None
        raw = bytes(line.raw)
        menu_bytes = len(raw) - raw.rfind(b"\x1b[2J")
        # from the colour code that goes with the last clear
        clear_at = raw.rfind(b"\x1b[2J")
        code_at = raw.rfind(b"\x1b[", 0, clear_at)
        if code_at >= 0 and raw[code_at:clear_at].endswith(b"m"):
            menu_bytes = len(raw) - code_at
        minimal = minimal_screen_bytes(line.screen, line.cursor())
        line.send("4")
        line.proc.wait(10)
        return shown - line.spawned, probe_wait, len(raw), menu_bytes, minimal, notice - line.spawned
    finally:
        d.close()


def bench_startup(build, runs):
    results = [start_once(build, True) for _ in range(runs)]
    silent = start_once(build, False)
    ref = Line()
    try:
        ref.start([reference_bin(build), "hello", ref.path], tempfile.gettempdir())
        wait_until(ref, lambda: b"ready" in ref.raw, 5, "the reference's line")
        floor = ref.chunks[0][0] - ref.spawned
        ref.proc.wait(5)
    finally:
        ref.close()
    start = statistics.median(r[0] for r in results)
    waits = [r[1] for r in results if r[1] is not None]
    probe = max(waits) if waits else None
    _, _, total, menu, minimal, _ = results[0]
    notice = statistics.median(r[5] for r in results)
    row(3, "exec to the opening notice on the caller's screen (median of %d)" % runs, ms(notice),
        "%s, a C program that writes one line (door %s)" % (ms(floor), ratio(notice, floor)),
        "", "-")
    # The menu comes after the opening notice's own pause (15000 counts of 50 us).
    menu_floor = floor + NOTICE_PAUSE
    row(3, "exec to the whole menu, emulator answering the probe (median of %d)" % runs,
        "%.3f s" % start, "%.3f s: the one-line program and the notice's %.2f s pause (door %s)"
        % (menu_floor, NOTICE_PAUSE, ratio(start, menu_floor)),
        "within 1.1x", start <= 1.1 * menu_floor)
    row(3, "exec to the whole menu, emulator not answering the probe", "%.3f s" % silent[0],
        "%.3f s: the floor and the probe's 2 s wait" % (menu_floor + 2.0), "", "-")
    row(3, "probe: answer to the next byte sent (worst of %d)" % runs,
        ms(probe) if probe is not None else "?",
        "%.3f s without an answer" % silent[1] if silent[1] else "?",
        "ends at once", probe is not None and probe < 0.05)
    row(3, "bytes sent for the first menu screen (exec to menu: %d)" % total, "%d" % menu,
        "%d (short encoding of the same screen)" % minimal, "", "-")


# --- 5. sends ---------------------------------------------------------------------------

GDB_SCRIPT = """set pagination off
set confirm off
%s
catch syscall write
commands
silent
printf "EV write %%d %%d %%d\\n", $rdi, $rdx, $rax
continue
end
run
"""

GDB_BREAK = """break %s
commands
silent
printf "EV %s\\n"
continue
end
"""


def bench_sends(build):
    gdb = shutil.which("gdb")
    if not gdb:
        row(5, "write calls for the menu screen", "n/a: needs gdb", "", "", "n/a")
        return
    d = Door.__new__(Door)
    d.dir = e2e.DoorDir()
    d.cfg, _ = d.dir.door_sys_setup()
    d.line = Line()
    d.console = None
    d.bin = os.path.join(build, "tumbler")
    try:
        funcs = ["PutText", "NewLines", "ClearScreen", "SerialSendString"]
        script = d.dir.write(".bench.gdb", GDB_SCRIPT % "".join(GDB_BREAK % (f, f) for f in funcs))
        log_path = d.dir.file(".bench-gdb.log")
        with open(log_path, "wb") as log:
            d.line.start([gdb, "-q", "-batch", "-nx", "-x", script, "--args", d.bin, d.cfg],
                         d.dir.path, stdout=log)
        gdb_pid = d.line.pid
        d.to_menu(timeout=60)
        settle(d.line, quiet=1.0, timeout=20)
        door_pid = None
        for task in os.listdir("/proc/%d/task" % gdb_pid):
            with open("/proc/%d/task/%s/children" % (gdb_pid, task)) as f:
                kids = f.read().split()
            if kids:
                door_pid = int(kids[0])
        fd = None
        for name in os.listdir("/proc/%d/fd" % door_pid):
            try:
                if os.readlink("/proc/%d/fd/%s" % (door_pid, name)) == d.line.path:
                    fd = int(name)
            except OSError:
                pass
        with open(log_path) as f:
            events = [l.split() for l in f if l.startswith("EV ")]
        d.line.send("4")
        d.line.proc.wait(60)
    finally:
        d.close()

    def segment(evs):
        calls = {f: 0 for f in funcs}
        writes = nbytes = 0
        for e in evs:
            if e[1] == "write":
                if int(e[2]) == fd and int(e[4]) == -38:  # the entry stop only
                    writes += 1
                    nbytes += int(e[3])
            else:
                calls[e[1]] += 1
        return calls, writes, nbytes

    last_clear = max(i for i, e in enumerate(events) if e[1] == "ClearScreen")
    calls, writes, nbytes = segment(events[last_clear:])
    output_calls = calls["PutText"] + calls["NewLines"] + calls["ClearScreen"]
    row(5, "write calls for the menu screen (%d bytes)" % nbytes, "%d" % writes,
        "1, one write per screen (door %s); %d output calls (%d PutText)" % (
            ratio(writes, 1), output_calls, calls["PutText"]),
        "at most 2", writes <= 2)
    all_calls, all_writes, all_bytes = segment(events)
    row(5, "write calls, exec to the menu (%d bytes)" % all_bytes, "%d" % all_writes,
        "%d sends asked for" % all_calls["SerialSendString"], "one write per send",
        all_writes <= all_calls["SerialSendString"])


# --- the table --------------------------------------------------------------------------

def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--quick", action="store_true", help="short idle spell, fewer keys and runs")
    ap.add_argument("--only", default="idle,echo,startup,sends",
                    help="also echo-spin: the spinning caller's echo alone")
    ap.add_argument("--header", action="store_true", help="print the table's header first")
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    os.environ.setdefault("TUMBLER_DATA", os.path.join(ROOT, "data"))
    only = args.only.split(",")
    global IDLE_LOG
    IDLE_LOG = os.path.join(build, "bench-idle-events.txt")
    if "idle" in only:
        bench_idle(build, 12 if args.quick else 62)
    if "echo" in only:
        bench_echo(build, 200 if args.quick else 1000)
        bench_echo_spinning(build, 500 if args.quick else 2000)
        bench_syscalls_per_key(build)
    if "echo-spin" in only and "echo" not in only:
        bench_echo_spinning(build, 500 if args.quick else 2000)
        bench_syscalls_per_key(build)
    if "startup" in only:
        bench_startup(build, 2 if args.quick else 5)
    if "sends" in only:
        bench_sends(build)
    if args.header:
        print("| # | figure | door | floor, same run | goal | met |")
        print("|---|---|---|---|---|---|")
    for r in ROWS:
        print("| %s |" % " | ".join(str(x) for x in r))


if __name__ == "__main__":
    main()
