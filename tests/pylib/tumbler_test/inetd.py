"""A small inetd of the tests' own, for the door server: it listens on 127.0.0.1 and
starts the front end for each connection with the connection as its standard input,
output and error, as inetd hands one over; and a system log socket that keeps what
the front end logs."""

import os
import socket
import subprocess
import tempfile
import threading
import time

from .paths import temp_root, tumbler_bin


class SmallInetd:
    def __init__(self, argv, cwd, env=None, backlog=64):
        self.argv = argv
        self.cwd = cwd
        self.env = env
        self.servers = []
        self._lock = threading.Lock()
        self._sock = socket.socket()
        self._sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._sock.bind(("127.0.0.1", 0))
        self._sock.listen(backlog)
        self.port = self._sock.getsockname()[1]
        self._thread = threading.Thread(target=self._accept, daemon=True)
        self._thread.start()

    def _accept(self):
        while True:
            try:
                conn, _ = self._sock.accept()
            except OSError:
                return
            with conn:
                p = subprocess.Popen(self.argv, stdin=conn, stdout=conn, stderr=conn, cwd=self.cwd,
                                     env=self.env, start_new_session=True)
            with self._lock:
                self.servers.append(p)

    def started(self):
        with self._lock:
            return list(self.servers)

    def wait_started(self, count, timeout=10):
        deadline = time.monotonic() + timeout
        while len(self.started()) < count:
            if time.monotonic() > deadline:
                raise AssertionError("%d of %d front ends started" % (len(self.started()), count))
            time.sleep(0.02)
        return self.started()

    def close(self):
        self._sock.close()
        self._thread.join(2)
        for p in self.started():
            if p.poll() is None:
                p.kill()
            p.wait(5)


def serve(mode, door_dir, env=None):
    """`tumbler serve MODE` behind a SmallInetd, in the door directory."""
    e = dict(os.environ if env is None else env)
    for k in ("COM1", "COM2", "COM3", "COM4", "TUMBLER_CHARSET"):
        e.pop(k, None)
    return SmallInetd([tumbler_bin(), "serve", mode], door_dir, e)


class SystemLog:
    """A datagram socket standing in for /dev/log (TUMBLER_SYSLOG_SOCKET), read as the
    lines come."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="tumbler-log-", dir=temp_root())
        self.path = os.path.join(self.dir, "log")
        self._sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self._sock.bind(self.path)
        self._sock.settimeout(0.2)
        self._lines = []
        self._lock = threading.Lock()
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._reader, daemon=True)
        self._thread.start()

    def _reader(self):
        while not self._stop.is_set():
            try:
                line = self._sock.recv(65536).decode("utf-8", "replace")
            except socket.timeout:
                continue
            except OSError:
                return
            with self._lock:
                self._lines.append(line)

    def read(self):
        with self._lock:
            return list(self._lines)

    def wait_for(self, text, timeout=10):
        deadline = time.monotonic() + timeout
        while True:
            for line in self.read():
                if text in line:
                    return line
            if time.monotonic() > deadline:
                raise AssertionError("no log line with %r in %r" % (text, self.read()))
            time.sleep(0.05)

    def close(self):
        self._stop.set()
        self._thread.join(2)
        self._sock.close()
        try:
            os.unlink(self.path)
            os.rmdir(self.dir)
        except OSError:
            pass


class ServerDoor:
    """A door directory served by `tumbler serve MODE` on a loopback port: its settings
    file (tumbler.conf), a directory of its own for the calls (TMPDIR) and the log
    (TUMBLER_SYSLOG_SOCKET)."""

    def __init__(self, mode, settings, env=None):
        from .files import DoorDir
        self.door = DoorDir()
        self.log = SystemLog()
        self.calls = tempfile.mkdtemp(prefix="tumbler-calls-", dir=temp_root())
        self.configure(settings)
        e = dict(os.environ)
        e["TMPDIR"] = self.calls
        e["TUMBLER_SYSLOG_SOCKET"] = self.log.path
        e.update(env or {})
        self.inetd = serve(mode, self.door.path, e)
        self.port = self.inetd.port

    def configure(self, settings):
        """Rewrites tumbler.conf. The front end reads it anew for every call."""
        path = self.door.write("tumbler.conf", "\n".join(settings) + "\n")
        os.chmod(path, 0o644)

    def call_dirs(self):
        return sorted(os.listdir(self.calls))

    def busy_nodes(self):
        """Nodes whose lock someone holds."""
        import fcntl
        busy = []
        for name in sorted(os.listdir(self.door.path)):
            if name.startswith("TBNODE") and name.endswith(".LCK"):
                with open(os.path.join(self.door.path, name), "rb") as f:
                    try:
                        fcntl.flock(f, fcntl.LOCK_EX | fcntl.LOCK_NB)
                    except BlockingIOError:
                        busy.append(int(name[6:-4]))
        return busy

    def wait_idle(self, timeout):
        """Waits until every front end started so far has ended, no call directory is
        left and no node is held. The seconds it took."""
        from .proc import descendants, alive
        start = time.monotonic()
        while True:
            servers = self.inetd.started()
            running = [p for p in servers if p.poll() is None]
            below = [q for p in running for q in descendants(p.pid) if alive(q)]
            if not running and not below and not self.call_dirs() and not self.busy_nodes():
                return time.monotonic() - start
            if time.monotonic() - start > timeout:
                raise AssertionError("after %ss: %d front ends running, %r below them, call "
                                     "directories %r, busy nodes %r" % (
                                         timeout, len(running), below, self.call_dirs(),
                                         self.busy_nodes()))
            time.sleep(0.05)

    def close(self):
        self.inetd.close()
        self.log.close()
        import shutil
        shutil.rmtree(self.calls, ignore_errors=True)
        self.door.cleanup()


def connect(port, source="127.0.0.1", timeout=10):
    s = socket.socket()
    s.bind((source, 0))
    s.settimeout(timeout)
    s.connect(("127.0.0.1", port))
    return s


def read_until_closed(sock, timeout=10, until=None):
    """What arrives until the other side closes (or `until` is in it). Raises when
    neither happens within `timeout`."""
    got = b""
    deadline = time.monotonic() + timeout
    while True:
        if until is not None and until in got:
            return got
        left = deadline - time.monotonic()
        if left <= 0:
            raise AssertionError("still open after %ss; got %r" % (timeout, got[-300:]))
        sock.settimeout(left)
        try:
            data = sock.recv(65536)
        except socket.timeout:
            continue
        except ConnectionResetError:
            return got
        if not data:
            return got
        got += data
