"""The sysop's console: a command run in a detached tmux session of 80 x 25 (a server
of its own), read back with capture-pane."""

import os
import shlex
import shutil
import signal
import subprocess
import tempfile
import time

import pyte

from .line import matches, screen_text
from .paths import temp_root
from .proc import alive


def have_tmux():
    return shutil.which("tmux") is not None


class SysopConsole:
    """`command` (a shell command) run in `cwd` on a detached tmux terminal of 80 x 25.
    The exit code of the command is written to a file, read by wait_exit()."""

    def __init__(self, command, cwd, env=None, columns=80, rows=25, term="screen"):
        self.cwd = cwd
        self.rows = rows
        # The server's socket lives in our own directory, so nothing is left behind.
        self._tmp = tempfile.mkdtemp(prefix="tumbler-tmux-", dir=temp_root())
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
        return "%s\n--- sysop's console ---\n%s" % (note, screen_text(self.display()))

    def wait_for(self, pattern, timeout=10.0, row=None):
        deadline = time.monotonic() + timeout
        while True:
            lines = self.capture()
            if lines is not None:
                text = lines[row - 1] if row else "\n".join(lines)
                if matches(pattern, text):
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
        return self.wait_until(lambda l: not matches(pattern, "\n".join(l)), timeout,
                               "%r to leave the screen" % (pattern,))

    def chat_with(self, caller, sysop_says, caller_says=None, timeout=5.0):
        """F10's chat with `caller` (a LineEnd): it opens on both screens, each side's
        line (the caller's only where given) shows on both, the sysop's ESC ends it on
        both."""
        def on_both(text):
            caller.wait_for(text, timeout=timeout)
            self.wait_for(text, timeout=timeout)
        self.send_keys("F10")
        on_both("Sysop CHAT active at")
        self.type(sysop_says)
        self.send_keys("Enter")
        on_both(sysop_says)
        if caller_says is not None:
            caller.type(caller_says + "\r")
            on_both(caller_says)
        self.send_keys("Escape")
        on_both("Sysop CHAT ended at")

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

    def program_pid(self, program, timeout=5.0):
        """The process id of `program` (a path) as the pane runs it: the pane's shell
        itself once it has exec'd the program, or a child of it."""
        want = os.path.realpath(program)
        deadline = time.monotonic() + timeout
        while True:
            for pid in self.pane_processes():
                try:
                    if os.readlink("/proc/%d/exe" % pid) == want:
                        return pid
                except OSError:
                    pass
            if time.monotonic() > deadline:
                raise AssertionError(self.dump("%s did not start on the console" % program))
            time.sleep(0.01)

    def close(self):
        pids = self.pane_processes()
        self._tmux("kill-server", check=False)
        # The door must end by itself when its terminal goes; never leave one behind.
        deadline = time.monotonic() + 3
        while time.monotonic() < deadline and any(alive(p) for p in pids):
            time.sleep(0.05)
        for p in pids:
            if alive(p):
                try:
                    os.kill(p, signal.SIGKILL)
                except OSError:
                    pass
        shutil.rmtree(self._tmp, ignore_errors=True)
