"""The caller's end of a line: a pty, a pty handed over as standard input and output,
or a socket. What the door sends is kept byte for byte (with arrival times) and
drawn on the caller's screen by pyte, an independent terminal emulator, which
answers the door's terminal probe."""

import codecs
import errno
import fcntl
import os
import re
import select
import signal
import socket
import subprocess
import struct
import termios
import threading
import time

import pyte

from .proc import alive, cpu_seconds, without_com_ports

PROBE = b"\x1b[6n"


class CallerScreen(pyte.Screen):
    """pyte's screen answering device-status requests through `reply`, and taking the
    ANSI.SYS save/restore cursor sequences (CSI s, CSI u) that BBS terminals know."""

    def __init__(self, columns, lines, reply):
        super().__init__(columns, lines)
        self._reply = reply

    def write_process_input(self, data):
        self._reply(data.encode("ascii"))

    def ansi_save_cursor(self, *args, **kwargs):
        self.save_cursor()

    def ansi_restore_cursor(self, *args, **kwargs):
        self.restore_cursor()


class CallerStream(pyte.Stream):
    csi = dict(pyte.Stream.csi, s="ansi_save_cursor", u="ansi_restore_cursor")


def screen_text(lines):
    return "\n".join("%2d|%s|" % (i + 1, l) for i, l in enumerate(lines))


def matches(pattern, text):
    if isinstance(pattern, re.Pattern):
        return pattern.search(text) is not None
    return pattern in text


def _closed(thing):
    """Closes a socket, file or descriptor (None: nothing); None, for the holder."""
    if isinstance(thing, int):
        os.close(thing)
    elif thing is not None:
        thing.close()
    return None


class LineEnd:
    """The caller's side of a line, and what runs on the other side (`proc`: anything
    with poll(), set by start() or by the test; None when nobody is known to).

    kind: "pty" (the other side opens the pty slave by its name, `path`; our copy of
    the slave stays open so that the line lives until then), "stdio" (the slave is the
    program's standard input and output), "fd" (one end of a socketpair, inherited
    under its number) or "none" (no line at all).
    read: False leaves the reading to the owner, through take(), for timing each
    arrival on its own thread.
    charset: what the caller's terminal takes, "cp437" or "utf-8": what arrives is
    decoded so for the screen (a character split across reads kept until whole), and
    what send() is given as text is encoded so.
    """

    def __init__(self, kind="pty", answer_probe=True, columns=80, rows=25, read=True,
                 timeout=10.0, charset="cp437"):
        self.kind = kind
        self.charset = charset
        self._decoder = codecs.getincrementaldecoder(charset)(errors="replace")
        self.answer_probe = answer_probe
        self.timeout = timeout  # of the waits, unless they are given one
        self.cwd = None
        self.proc = None
        self.pid = None
        self.spawned = None  # perf_counter() at the program's start
        self.raw = bytearray()
        self.chunks = []  # (perf_counter() at arrival, offset in raw)
        self.probe_asked = None  # arrival of the terminal probe
        self.probe_answered = None
        self.feed_screen = True
        self.eof = False
        self._lock = threading.Lock()
        self._stop = threading.Event()
        self._hung_up = False
        self._stderr = None
        self.screen = CallerScreen(columns, rows, self._answer)
        self.stream = CallerStream(self.screen)
        self.path = self.slave = self.fd = None
        self._sock = self._door_sock = None
        if kind in ("pty", "stdio"):
            self.fd, self.slave = os.openpty()
            self.path = os.ttyname(self.slave)
        elif kind == "fd":
            self._sock, self._door_sock = socket.socketpair()
            self.fd = self._sock.fileno()
        elif kind != "none":
            raise ValueError(kind)
        self._thread = None
        if read and self.fd is not None:
            self._thread = threading.Thread(target=self._reader, daemon=True)
            self._thread.start()

    # --- handing the line to a program
    def door_fd(self):
        """The descriptor number the program inherits the socket under ("fd" lines)."""
        return self._door_sock.fileno()

    def com_value(self):
        """What COMn says for this line."""
        return {"pty": self.path, "stdio": "-"}.get(self.kind) or "fd:%d" % self.door_fd()

    def start(self, argv, cwd, env=None, port=1, stdout=None):
        """Starts `argv` in `cwd` in a session of its own, with this line as its COM`port`
        (no COMn when port is None), every other COMn of ours left out and `env` on top.
        Its standard error goes to .door-stderr in `cwd`."""
        full_env = without_com_ports(env)
        if port is not None and self.kind != "none":
            full_env["COM%d" % port] = self.com_value()
        stdin = subprocess.DEVNULL
        if stdout is None:
            stdout = subprocess.DEVNULL
        if self.kind == "stdio":
            stdin = stdout = self.slave
        pass_fds = (self.door_fd(),) if self.kind == "fd" else ()
        self.cwd = cwd
        self._stderr = open(os.path.join(cwd, ".door-stderr"), "wb")
        self.spawned = time.perf_counter()
        try:
            self.proc = subprocess.Popen(argv, cwd=cwd, env=full_env, stdin=stdin,
                                         stdout=stdout, stderr=self._stderr,
                                         pass_fds=pass_fds, start_new_session=True)
        finally:
            if self.kind == "fd":
                self._door_sock = _closed(self._door_sock)
            elif self.kind == "stdio":
                # The program holds the slave now; our copy would keep the line open
                # after a hang-up and hide the program's end of file.
                self.slave = _closed(self.slave)
        self.pid = self.proc.pid
        return self.proc

    # --- what comes in
    def _reader(self):
        while not self._stop.is_set():
            try:
                ready, _, _ = select.select([self.fd], [], [], 0.05)
            except (OSError, ValueError):
                break
            if ready and not self.take(time.perf_counter()):
                break

    def take(self, now):
        """Reads what is there (the line must be readable) and keeps it as arrived at
        `now`; False at the end of the line (every copy of the slave closed, or the
        socket's other end)."""
        try:
            data = os.read(self.fd, 65536)
        except OSError as e:
            if e.errno not in (errno.EIO, errno.EBADF):
                raise
            data = b""
        if not data:
            self.eof = True
            return False
        with self._lock:
            self.chunks.append((now, len(self.raw)))
            if self.probe_asked is None and PROBE in bytes(self.raw[-3:]) + data:
                self.probe_asked = now
            self.raw += data
            if self.feed_screen:
                self.stream.feed(self._decoder.decode(data))
        return True

    def _answer(self, data):
        # The emulator's answer to the probe, from inside feed().
        if self.answer_probe:
            self._write(data)
            self.probe_answered = time.perf_counter()

    def _write(self, data):
        if self._hung_up:
            return
        view = memoryview(data)
        while view:
            n = os.write(self.fd, view)
            view = view[n:]

    # --- the caller's actions
    def send(self, data):
        if isinstance(data, str):
            data = data.encode(self.charset)
        self._write(data)

    def type(self, text, gap=0.0):
        """Types `text` a key at a time (optionally with a pause between keys)."""
        for ch in text:
            self.send(ch)
            if gap:
                time.sleep(gap)

    def quit_game(self, board=""):
        """Quits the game on the screen as a caller does: q, then on past the
        scoreboard's pause and the closing prompt of `board`. Returns the screen of the
        scoreboard at its pause."""
        self.send("q\r")
        self.wait_for("GAME OVER", timeout=5)
        lines = self.wait_for("Press <ENTER> to Continue", timeout=10)
        self.send("\r")
        self.wait_for("Press any key to return to " + board, timeout=5)
        self.send(" ")
        return lines

    def hang_up(self, how="close"):
        """Drops the line: "close" closes our end (pty master / socket), "sighup" sends
        the program SIGHUP as a BBS does when it sees the carrier drop."""
        if how == "sighup":
            self.proc.send_signal(signal.SIGHUP)
            return
        self._stop_reading()
        self._hung_up = True
        self._close_our_end()

    def _stop_reading(self):
        self._stop.set()
        if self._thread:
            self._thread.join(2)

    def _close_our_end(self):
        if self._sock is not None:
            self._sock = _closed(self._sock)
        else:
            _closed(self.fd)
        self.fd = None

    # --- the caller's screen and the bytes
    def display(self):
        with self._lock:
            return list(self.screen.display)

    def text(self):
        return "\n".join(self.display())

    def row(self, n):
        """Screen row n (1-based)."""
        return self.display()[n - 1]

    def at(self, row, column, length):
        """Text of `length` cells from (row, column), 1-based."""
        return self.row(row)[column - 1:column - 1 + length]

    def cell(self, row, column):
        with self._lock:
            return self.screen.buffer[row - 1][column - 1]

    def cursor(self):
        """(row, column) of the cursor, 1-based."""
        with self._lock:
            return self.screen.cursor.y + 1, self.screen.cursor.x + 1

    def raw_bytes(self):
        with self._lock:
            return bytes(self.raw)

    def raw_mark(self):
        """A position in the raw bytes; raw_since(mark) gives what came after it."""
        with self._lock:
            return len(self.raw)

    def raw_since(self, mark):
        with self._lock:
            return bytes(self.raw[mark:])

    def arrival(self, offset):
        """When the byte at `offset` of the raw bytes arrived."""
        with self._lock:
            return [t for t, off in self.chunks if off <= offset][-1]

    def dump(self, note=""):
        tail = self.raw_bytes()[-600:]
        rc = self.proc.poll() if self.proc is not None else None
        err = ""
        if self.cwd is not None:
            try:
                with open(os.path.join(self.cwd, ".door-stderr"), "rb") as f:
                    err = f.read()[-1500:].decode("utf-8", "replace")
            except OSError:
                pass
        return ("%s\n--- caller's screen (door %s) ---\n%s\n--- last bytes sent ---\n%r\n"
                "--- door stderr ---\n%s" % (note, "running" if rc is None else "exit %s" % rc,
                                               screen_text(self.display()), tail, err))

    # --- the program on the other side
    def ended(self):
        return self.proc is not None and self.proc.poll() is not None

    def alive(self):
        if self.proc is not None:
            return self.proc.poll() is None
        return self.pid is not None and alive(self.pid)

    def cpu_seconds(self):
        """CPU time the program has used so far."""
        return cpu_seconds(self.pid)

    # --- waits
    def wait_for(self, pattern, timeout=None, row=None):
        """Waits until `pattern` (text or compiled regex) shows on the caller's screen
        (on screen row `row` only, when given); returns the screen lines."""
        timeout = self.timeout if timeout is None else timeout
        deadline = time.monotonic() + timeout

        def seen():
            lines = self.display()
            return lines, matches(pattern, lines[row - 1] if row else "\n".join(lines))

        while True:
            lines, found = seen()
            if found:
                return lines
            if time.monotonic() > deadline:
                raise AssertionError(self.dump("timed out after %.1fs waiting for %r%s"
                                               % (timeout, pattern,
                                                  " on row %d" % row if row else "")))
            if self.ended():
                # Nothing more will come; one last look once the reader has it all.
                self._drain()
                lines, found = seen()
                if found:
                    return lines
                raise AssertionError(self.dump("door ended while waiting for %r" % (pattern,)))
            time.sleep(0.03)

    def wait_until(self, predicate, timeout=None, what="a condition"):
        """Waits until predicate(screen lines) holds; returns the lines."""
        timeout = self.timeout if timeout is None else timeout
        deadline = time.monotonic() + timeout
        while True:
            lines = self.display()
            if predicate(lines):
                return lines
            if time.monotonic() > deadline or self.ended():
                if self.ended():
                    self._drain()
                lines = self.display()
                if predicate(lines):
                    return lines
                raise AssertionError(self.dump("gave up waiting for %s" % what))
            time.sleep(0.03)

    def wait_gone(self, pattern, timeout=None):
        return self.wait_until(lambda l: not matches(pattern, "\n".join(l)), timeout,
                               "%r to leave the screen" % (pattern,))

    def wait_for_raw(self, needle, timeout=None, since=0):
        timeout = self.timeout if timeout is None else timeout
        deadline = time.monotonic() + timeout
        while needle not in self.raw_since(since):
            if time.monotonic() > deadline:
                raise AssertionError(self.dump("timed out waiting for bytes %r" % needle))
            time.sleep(0.03)

    def wait_exit(self, timeout=None):
        timeout = self.timeout if timeout is None else timeout
        try:
            rc = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(self.dump("door still running after %.1fs" % timeout))
        self._drain()
        return rc

    def _drain(self, timeout=10.0):
        """Once the program has ended: waits until the reader has taken its last
        bytes, which is when the line ends. Our copy of a pty's slave is let go for
        that; a child of the program still holding the line makes it a wait of
        `timeout`."""
        if self._thread is None or self._hung_up:
            return
        if self.kind == "pty":
            self.slave = _closed(self.slave)
        self._thread.join(timeout)

    def unread(self):
        """How many of the bytes sent the program has not read yet ("pty": what waits
        in the slave's input queue; "fd": in the socket's)."""
        if self.kind == "pty" and self.slave is not None:
            request, fd = termios.FIONREAD, self.slave
        elif self.kind == "fd" and self._sock is not None:
            request, fd = termios.TIOCOUTQ, self.fd  # SIOCOUTQ: unread by the peer
        else:
            raise ValueError("no count of unread bytes on a %r line" % self.kind)
        return struct.unpack("i", fcntl.ioctl(fd, request, b"\0\0\0\0"))[0]

    def wait_taken(self, timeout=None):
        """Waits until the program has read everything sent to it, so that a check of
        what it did not do looks after the fact."""
        timeout = self.timeout if timeout is None else timeout
        deadline = time.monotonic() + timeout
        while self.unread():
            if time.monotonic() > deadline or self.ended():
                raise AssertionError(self.dump("%d bytes sent were never read" % self.unread()))
            time.sleep(0.02)

    def wait_cursor(self, row, column, timeout=None, what=None):
        """Waits until the cursor is at (row, column), 1-based: where the door leaves it
        once a screen is drawn and it waits at the prompt there; returns the lines."""
        return self.wait_until(lambda _: self.cursor() == (row, column), timeout,
                               what or "the cursor at row %d column %d" % (row, column))

    def close(self):
        """Ends the program (its whole session) if it still runs, and the line."""
        if self.proc is not None and self.proc.poll() is None:
            if isinstance(self.proc, subprocess.Popen):
                try:
                    os.killpg(self.proc.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            else:
                self.proc.kill()
            self.proc.wait(5)
        self._stop_reading()
        if not self._hung_up:
            self._close_our_end()
        self._door_sock = _closed(self._door_sock)
        self.slave = _closed(self.slave)
        self._stderr = _closed(self._stderr)
