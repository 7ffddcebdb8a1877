"""Driving the real tumbler binary as a BBS would, for the end-to-end tests.

- DoorDir: a temporary door directory with the shipped data files, a configuration
  file and a drop file (DOOR.SYS builder or any bytes).
- Caller: the door started on a caller's line (a pty, the pty as stdin/stdout, or a
  socketpair descriptor), with the caller's screen kept by pyte, an independent
  terminal emulator, and every raw byte kept for byte checks.
- SysopConsole: a command run in a detached tmux session of 80 x 25 (a server of its
  own), read back with capture-pane.

Environment: TUMBLER_BIN (the binary), TUMBLER_DATA (the data folder); set
TUMBLER_E2E_KEEP=1 to keep the temporary directories for a look afterwards.
"""

import codecs
import errno
import os
import re
import select
import shlex
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

import pyte

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

CRLF = b"\r\n"


def tumbler_bin():
    path = os.environ.get("TUMBLER_BIN")
    if not path:
        import glob
        found = [os.path.join(ROOT, "build", "tumbler")] + sorted(
            glob.glob(os.path.join(ROOT, "build*", "tumbler")))
        path = next((p for p in found if os.path.exists(p)), None)
    if not path or not os.access(path, os.X_OK):
        raise RuntimeError("set TUMBLER_BIN to the tumbler binary (not found: %r)" % path)
    return os.path.abspath(path)


def data_dir():
    return os.path.abspath(os.environ.get("TUMBLER_DATA") or os.path.join(ROOT, "data"))


def _temp_root():
    # The door upper-cases its command line and treats the word LOCAL anywhere in it
    # as a local start, so the door directory's path must not contain those letters.
    root = tempfile.gettempdir()
    if "LOCAL" in root.upper():
        root = "/tmp"
    return root


def today_dates(before, after):
    """The mm-dd-yyyy dates a record written between two datetimes may carry."""
    return {d.strftime("%m-%d-%Y") for d in (before, after)}


# --- DOOR.SYS ------------------------------------------------------------------

# A 52-line DOOR.SYS as a BBS writes it for a caller on COM1 (GAP / PC-Board layout).
DOOR_SYS_DEFAULT = {
    1: "COM1:", 2: "19200", 3: "8", 4: "1", 5: "19200", 6: "Y", 7: "N", 8: "Y", 9: "Y",
    10: "Jane Caller", 11: "Springfield, IL", 12: "217-555-0101", 13: "217-555-0102",
    14: "SECRET", 15: "100", 16: "42", 17: "12/20/93", 18: "3600", 19: "60", 20: "GR",
    21: "23", 22: "N", 23: "1,2,3", 24: "1", 25: "12/31/99", 26: "17", 27: "Z",
    28: "5", 29: "12", 30: "0", 31: "9999", 32: "01/01/70", 33: "C:\\BBS\\",
    34: "C:\\BBS\\GEN\\", 35: "Joe Sysop", 36: "Janie", 37: "00:00", 38: "Y", 39: "Y",
    40: "Y", 41: "7", 42: "0", 43: "12/19/93", 44: "09:05", 45: "18:30", 46: "0",
    47: "0", 48: "250", 49: "1024", 50: "No comment", 51: "3", 52: "7",
}


def door_sys_lines(**overrides):
    """The 52 lines; override a line with line19="30" and so on."""
    lines = dict(DOOR_SYS_DEFAULT)
    for key, value in overrides.items():
        n = int(key.replace("line", ""))
        lines[n] = value
    return [lines[n] for n in range(1, 53)]


def encode_lines(lines, line_end=CRLF):
    return b"".join((l.encode("cp437") if isinstance(l, str) else l) + line_end for l in lines)


def split_crlf(data):
    """Lines of a file whose every line must end in CR LF; fails on anything else."""
    if data and not data.endswith(CRLF):
        raise AssertionError("file does not end in CR LF: %r" % data[-20:])
    parts = data.split(CRLF)[:-1] if data else []
    for p in parts:
        if b"\n" in p or b"\r" in p:
            raise AssertionError("stray line end inside %r" % p)
    return [p.decode("cp437") for p in parts]


# --- the door directory ----------------------------------------------------------

class DoorDir:
    """A temporary directory laid out as a BBS lays out a door."""

    DATA_FILES = ("tumbler.ans", "tbinstru.dat")

    def __init__(self, copy_data=True):
        self.path = tempfile.mkdtemp(prefix="tumbler-e2e-", dir=_temp_root())
        if copy_data:
            for name in self.DATA_FILES:
                src = os.path.join(data_dir(), name)
                if os.path.exists(src):
                    shutil.copy(src, os.path.join(self.path, name))

    def file(self, name):
        return os.path.join(self.path, name)

    def write(self, name, data):
        if isinstance(data, str):
            data = data.encode("cp437")
        with open(self.file(name), "wb") as f:
            f.write(data)
        return self.file(name)

    def read(self, name):
        with open(self.file(name), "rb") as f:
            return f.read()

    def exists(self, name):
        return os.path.exists(self.file(name))

    def find(self, name):
        """The files on disk whose names match `name` without regard to case."""
        return sorted(n for n in os.listdir(self.path) if n.lower() == name.lower())

    def read_any_case(self, name):
        """Contents of the one file named `name` in any letter case."""
        found = self.find(name)
        if len(found) != 1:
            raise AssertionError("expected one file %s in any case, found %r (dir: %r)"
                                 % (name, found, sorted(os.listdir(self.path))))
        return self.read(found[0])

    def write_config(self, drop_path, bbs="Test Board BBS", first="Joe", last="Sysop",
                     extra=(), name="door.cfg", line_end=CRLF):
        """The door's configuration file: drop-file path, BBS name, sysop's names."""
        return self.write(name, encode_lines([drop_path, bbs, first, last] + list(extra),
                                             line_end))

    def write_door_sys(self, name="DOOR.SYS", line_end=CRLF, lines=None, **overrides):
        data = encode_lines(lines if lines is not None else door_sys_lines(**overrides),
                            line_end)
        self.write(name, data)
        return data

    def door_sys_setup(self, drop_name="DOOR.SYS", config_drop="DOOR.SYS", **kw):
        """DOOR.SYS plus a configuration naming it; returns (config path, DOOR.SYS bytes)."""
        data = self.write_door_sys(name=drop_name, **kw)
        cfg = self.write_config(os.path.join(self.path, config_drop))
        return cfg, data

    def error_log(self):
        return self.read_any_case("LINTEL.ERR") if self.find("LINTEL.ERR") else b""

    def cleanup(self):
        if os.environ.get("TUMBLER_E2E_KEEP"):
            sys.stderr.write("kept %s\n" % self.path)
            return
        shutil.rmtree(self.path, ignore_errors=True)


# --- the caller's screen -----------------------------------------------------------

class _CallerScreen(pyte.Screen):
    """pyte's screen answering device-status requests through `reply`, and taking the
    ANSI.SYS save/restore cursor sequences (CSI s, CSI u) that BBS terminals know."""

    def __init__(self, columns, lines, reply):
        super().__init__(columns, lines)
        self._reply = reply

    def write_process_input(self, data):
        if self._reply is not None:
            self._reply(data.encode("ascii"))

    def ansi_save_cursor(self, *args, **kwargs):
        self.save_cursor()

    def ansi_restore_cursor(self, *args, **kwargs):
        self.restore_cursor()


class _CallerStream(pyte.Stream):
    csi = dict(pyte.Stream.csi, s="ansi_save_cursor", u="ansi_restore_cursor")


def _screen_text(lines):
    return "\n".join("%2d|%s|" % (i + 1, l) for i, l in enumerate(lines))


def _matches(pattern, text):
    if isinstance(pattern, re.Pattern):
        return pattern.search(text) is not None
    return pattern in text


class Caller:
    """The door started by a BBS with a caller on the line.

    line: "pty" (COMn = the pty slave's path), "stdio" (COMn = "-", the slave as the
    door's standard input and output) or "fd" (COMn = "fd:N", one end of a socketpair).
    charset: what the caller's terminal takes, "cp437" or "utf-8": the bytes it reads
    are decoded so for the screen, and what it types is encoded so.
    program: what is started in place of the built door (an installed door, or a
    client that connects the caller's terminal to the door elsewhere).
    """

    def __init__(self, args, cwd, line="pty", port=1, answer_probe=True, env=None,
                 columns=80, rows=25, charset="cp437", program=None):
        self.cwd = cwd
        self.line = line
        self.charset = charset
        # A character may arrive split across two reads.
        self._decoder = codecs.getincrementaldecoder(charset)(errors="replace")
        self.raw = bytearray()
        self._lock = threading.Lock()
        self._stop = threading.Event()
        self._eof = False
        self._hung_up = False
        self.screen = _CallerScreen(columns, rows, self._write if answer_probe else None)
        self.stream = _CallerStream(self.screen)

        full_env = door_env(env)
        self._slave = None
        self._sock = None
        self._fd = None
        stdin = stdout = subprocess.DEVNULL
        pass_fds = ()
        if line in ("pty", "stdio"):
            self._fd, self._slave = os.openpty()
            if line == "pty":
                full_env["COM%d" % port] = os.ttyname(self._slave)
            else:
                full_env["COM%d" % port] = "-"
                # A terminal type is set so that a door mistaking the caller's line for
                # the sysop's terminal would show itself by drawing on it.
                full_env["TERM"] = "xterm"
                stdin = stdout = self._slave
        elif line == "fd":
            self._sock, door_end = socket.socketpair()
            self._fd = self._sock.fileno()
            full_env["COM%d" % port] = "fd:%d" % door_end.fileno()
            pass_fds = (door_end.fileno(),)
        elif line == "none":
            pass
        else:
            raise ValueError(line)

        self._stderr = open(os.path.join(cwd, ".door-stderr"), "wb")
        self.started = time.monotonic()
        self.proc = subprocess.Popen([program or tumbler_bin()] + list(args), cwd=cwd, env=full_env,
                                     stdin=stdin, stdout=stdout, stderr=self._stderr,
                                     pass_fds=pass_fds, start_new_session=True)
        if line == "fd":
            door_end.close()
        elif line == "stdio":
            # The door holds the slave now; our copy would keep the line open after a
            # hang-up and hide the door's end of file.
            os.close(self._slave)
            self._slave = None
        self._thread = None
        if self._fd is not None:
            self._thread = threading.Thread(target=self._reader, daemon=True)
            self._thread.start()

    # The reader thread: everything the door sends goes into `raw` and the emulator.
    def _reader(self):
        while not self._stop.is_set():
            try:
                ready, _, _ = select.select([self._fd], [], [], 0.05)
            except (OSError, ValueError):
                break
            if not ready:
                continue
            try:
                data = os.read(self._fd, 65536)
            except OSError as e:
                if e.errno != errno.EIO:
                    raise
                data = b""
            if not data:
                # EIO/EOF: every copy of the slave is closed, or the door closed the socket.
                self._eof = True
                break
            with self._lock:
                self.raw += data
                self.stream.feed(self._decoder.decode(data))

    def _write(self, data):
        # Called by the emulator (from the reader thread) and by send().
        if self._hung_up:
            return
        view = memoryview(data)
        while view:
            n = os.write(self._fd, view)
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

    def hang_up(self, how="close"):
        """Drops the line: "close" closes our end (pty master / socket), "sighup" sends
        the door SIGHUP as a BBS does when it sees the carrier drop."""
        if how == "sighup":
            self.proc.send_signal(signal.SIGHUP)
            return
        self._stop.set()
        if self._thread:
            self._thread.join(2)
        self._hung_up = True
        if self._sock is not None:
            self._sock.close()
            self._sock = None
        elif self._fd is not None:
            os.close(self._fd)
        self._fd = None

    # --- reading the caller's screen
    def display(self):
        with self._lock:
            return list(self.screen.display)

    def row(self, n):
        """Screen row n (1-based)."""
        return self.display()[n - 1]

    def at(self, row, column, length):
        """Text of `length` cells from (row, column), 1-based."""
        return self.row(row)[column - 1:column - 1 + length]

    def cell(self, row, column):
        with self._lock:
            return self.screen.buffer[row - 1][column - 1]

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

    def dump(self, note=""):
        tail = self.raw_bytes()[-600:]
        rc = self.proc.poll()
        try:
            with open(os.path.join(self.cwd, ".door-stderr"), "rb") as f:
                err = f.read()[-1500:].decode("utf-8", "replace")
        except OSError:
            err = ""
        return ("%s\n--- caller's screen (door %s) ---\n%s\n--- last bytes sent ---\n%r\n"
                "--- door stderr ---\n%s" % (note, "running" if rc is None else "exit %s" % rc,
                                               _screen_text(self.display()), tail, err))

    def wait_for(self, pattern, timeout=10.0, row=None):
        """Waits until `pattern` (text or compiled regex) shows on the caller's screen
        (on screen row `row` only, when given); returns the screen lines."""
        deadline = time.monotonic() + timeout
        while True:
            lines = self.display()
            text = lines[row - 1] if row else "\n".join(lines)
            if _matches(pattern, text):
                return lines
            if time.monotonic() > deadline:
                raise AssertionError(self.dump("timed out after %.1fs waiting for %r%s"
                                               % (timeout, pattern,
                                                  " on row %d" % row if row else "")))
            if self.proc.poll() is not None:
                # Nothing more will come; one last look after the reader caught up.
                time.sleep(0.15)
                lines = self.display()
                text = lines[row - 1] if row else "\n".join(lines)
                if _matches(pattern, text):
                    return lines
                raise AssertionError(self.dump("door ended while waiting for %r" % (pattern,)))
            time.sleep(0.03)

    def wait_until(self, predicate, timeout=10.0, what="a condition"):
        """Waits until predicate(screen lines) holds; returns the lines."""
        deadline = time.monotonic() + timeout
        while True:
            lines = self.display()
            if predicate(lines):
                return lines
            if time.monotonic() > deadline or self.proc.poll() is not None:
                time.sleep(0.15)
                lines = self.display()
                if predicate(lines):
                    return lines
                raise AssertionError(self.dump("gave up waiting for %s" % what))
            time.sleep(0.03)

    def wait_gone(self, pattern, timeout=10.0):
        return self.wait_until(lambda l: not _matches(pattern, "\n".join(l)), timeout,
                               "%r to leave the screen" % (pattern,))

    def wait_for_raw(self, needle, timeout=10.0, since=0):
        deadline = time.monotonic() + timeout
        while needle not in self.raw_since(since):
            if time.monotonic() > deadline:
                raise AssertionError(self.dump("timed out waiting for bytes %r" % needle))
            time.sleep(0.03)

    def wait_exit(self, timeout=10.0):
        try:
            rc = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(self.dump("door still running after %.1fs" % timeout))
        if self._thread:
            self._thread.join(1)  # let the reader take the last bytes
        return rc

    def cpu_seconds(self):
        """User + system CPU time the door has used so far."""
        with open("/proc/%d/stat" % self.proc.pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        ticks = int(fields[11]) + int(fields[12])  # utime, stime
        return ticks / os.sysconf("SC_CLK_TCK")

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait(5)
        self._stop.set()
        if self._thread:
            self._thread.join(2)
        if self._sock is not None:
            self._sock.close()
            self._sock = None
        elif self._fd is not None and not self._hung_up:
            os.close(self._fd)
            self._fd = None
        if self._slave is not None:
            os.close(self._slave)
            self._slave = None
        self._stderr.close()


def door_env(extra=None):
    """Our environment for the door, without the line and character-set variables a
    developer's shell may have set; then `extra`."""
    env = {k: v for k, v in os.environ.items()
           if not re.fullmatch(r"COM\d", k) and k != "TUMBLER_CHARSET"}
    env.update(extra or {})
    return env


def run_door(args, cwd, timeout=20, env=None):
    """Runs the door headless with no caller line at all; returns the exit code."""
    full_env = door_env(env)
    with open(os.path.join(cwd, ".door-stderr"), "wb") as err:
        return subprocess.run([tumbler_bin()] + list(args), cwd=cwd, env=full_env,
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=err, timeout=timeout, start_new_session=True).returncode


# --- the sysop's console under tmux ---------------------------------------------------

def have_tmux():
    return shutil.which("tmux") is not None


def _alive(pid):
    """True while `pid` runs (a zombie counts as gone)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().split(") ")[-1][:1] != "Z"
    except OSError:
        return False


class SysopConsole:
    """`command` (a shell command) run in `cwd` on a detached tmux terminal of 80 x 25.
    The exit code of the command is written to a file, read by wait_exit()."""

    def __init__(self, command, cwd, env=None, columns=80, rows=25, term="screen"):
        self.cwd = cwd
        self.rows = rows
        # The server's socket lives in our own directory, so nothing is left behind.
        self._tmp = tempfile.mkdtemp(prefix="tumbler-tmux-", dir=_temp_root())
        self.socket = os.path.join(self._tmp, "socket")
        self.rc_file = os.path.join(self._tmp, "rc")
        conf = os.path.join(self._tmp, "tmux.conf")
        with open(conf, "w") as f:
            f.write("set -g status off\nset -g default-terminal %s\n"
                    "set -g escape-time 0\nset -g history-limit 200\n" % term)
        assigns = dict(LC_ALL="C.UTF-8", LANG="C.UTF-8")
        assigns.update(env or {})
        inner = "%s; echo $? > %s" % (command, shlex.quote(self.rc_file))
        shell = "cd %s && exec env %s sh -c %s" % (
            shlex.quote(cwd), " ".join("%s=%s" % (k, shlex.quote(v)) for k, v in assigns.items()),
            shlex.quote(inner))
        tmux_env = dict(os.environ, LC_ALL="C.UTF-8", LANG="C.UTF-8")
        tmux_env.pop("TMUX", None)
        self._env = tmux_env
        self._tmux("-f", conf, "new-session", "-d", "-s", "door", "-x", str(columns),
                   "-y", str(rows), shell)

    def _tmux(self, *args, check=True):
        return subprocess.run(["tmux", "-u", "-S", self.socket] + list(args), env=self._env,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=check,
                              timeout=10)

    def send_keys(self, *keys):
        """tmux key names: "Enter", "F5", "Home", "Up", or plain text."""
        self._tmux("send-keys", "-t", "door", *keys)

    def type(self, text):
        self._tmux("send-keys", "-t", "door", "-l", text)

    def capture(self, colours=False):
        """The terminal's rows as text (and with SGR sequences when colours is set)."""
        args = ["capture-pane", "-p", "-t", "door"] + (["-e"] if colours else [])
        r = self._tmux(*args, check=False)
        if r.returncode != 0:
            return None
        lines = r.stdout.decode("utf-8", "replace").split("\n")
        lines = lines[:self.rows] + [""] * (self.rows - len(lines[:self.rows]))
        return lines

    def cells(self):
        """The terminal as a pyte screen (colours and attributes of every cell)."""
        lines = self.capture(colours=True)
        screen = pyte.Screen(80, self.rows)
        stream = pyte.Stream(screen)
        # capture-pane -e carries attributes over from one row to the next, so
        # the rows are one stream: only the cursor moves between them.
        stream.feed("\x1b[0m")
        for i, line in enumerate(lines or []):
            stream.feed("\x1b[%d;1H%s" % (i + 1, line))
        return screen

    def display(self):
        return self.capture() or [""] * self.rows

    def dump(self, note=""):
        return "%s\n--- sysop's console ---\n%s" % (note, _screen_text(self.display()))

    def wait_for(self, pattern, timeout=10.0, row=None):
        deadline = time.monotonic() + timeout
        while True:
            lines = self.capture()
            if lines is not None:
                text = lines[row - 1] if row else "\n".join(lines)
                if _matches(pattern, text):
                    return lines
            elif self.exit_code() is not None:
                raise AssertionError("door ended (exit %s) while waiting for %r"
                                     % (self.exit_code(), pattern))
            if time.monotonic() > deadline:
                raise AssertionError(self.dump("timed out after %.1fs waiting for %r"
                                               % (timeout, pattern)))
            time.sleep(0.03)

    def wait_until(self, predicate, timeout=10.0, what="a condition"):
        deadline = time.monotonic() + timeout
        while True:
            lines = self.capture()
            if lines is not None and predicate(lines):
                return lines
            if time.monotonic() > deadline or (lines is None and self.exit_code() is not None):
                raise AssertionError(self.dump("gave up waiting for %s" % what))
            time.sleep(0.03)

    def wait_gone(self, pattern, timeout=10.0):
        return self.wait_until(lambda l: not _matches(pattern, "\n".join(l)), timeout,
                               "%r to leave the screen" % (pattern,))

    def exit_code(self):
        try:
            with open(self.rc_file) as f:
                text = f.read().strip()
        except OSError:
            return None
        return int(text) if text else None

    def wait_exit(self, timeout=10.0):
        deadline = time.monotonic() + timeout
        while True:
            rc = self.exit_code()
            if rc is not None:
                return rc
            if time.monotonic() > deadline:
                raise AssertionError(self.dump("command still running after %.1fs" % timeout))
            time.sleep(0.05)

    def pane_processes(self):
        """Process ids of the pane's shell and its children (the door)."""
        r = self._tmux("display-message", "-p", "-t", "door", "#{pane_pid}", check=False)
        try:
            shell = int(r.stdout.decode().strip())
        except ValueError:
            return []
        kids = subprocess.run(["pgrep", "-P", str(shell)], stdout=subprocess.PIPE).stdout.split()
        return [shell] + [int(k) for k in kids]

    def close(self):
        pids = self.pane_processes()
        self._tmux("kill-server", check=False)
        # The door must end by itself when its terminal goes; never leave one behind.
        deadline = time.monotonic() + 3
        while time.monotonic() < deadline and any(_alive(p) for p in pids):
            time.sleep(0.05)
        for p in pids:
            if _alive(p):
                try:
                    os.kill(p, signal.SIGKILL)
                except OSError:
                    pass
        shutil.rmtree(self._tmp, ignore_errors=True)
