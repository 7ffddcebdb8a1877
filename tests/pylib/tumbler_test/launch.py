"""The door started as a BBS starts it, with a caller on the line."""

import os
import shlex
import signal
import subprocess
import time

from .console import SysopConsole
from .files import DoorDir
from .line import LineEnd
from .paths import tumbler_bin
from .proc import alive, without_com_ports


class Caller(LineEnd):
    """The door started by a BBS with a caller on the line.

    line: "pty" (COMn = the pty slave's path), "stdio" (COMn = "-", the slave as the
    door's standard input and output), "fd" (COMn = "fd:N", one end of a socketpair)
    or "none"; port: the n of COMn, None for no COMn at all. charset: the caller's
    terminal's (LineEnd). program: started in place of the built door (an installed
    door, or a client that connects the caller's terminal to a door elsewhere).
    """

    def __init__(self, args, cwd, line="pty", port=1, answer_probe=True, env=None,
                 columns=80, rows=25, charset="cp437", program=None):
        super().__init__(line, answer_probe, columns, rows, charset=charset)
        env = dict(env or {})
        if line == "stdio":
            # A terminal type is set so that a door mistaking the caller's line for
            # the sysop's terminal would show itself by drawing on it.
            env["TERM"] = "xterm"
        self.before_start()
        self.start([program or tumbler_bin()] + list(args), cwd, env, port)

    def before_start(self):
        """What a launcher does once the line is made and before the door starts."""


class SocketCaller(Caller):
    """The door started as a board that passes the caller's socket starts it: one end
    of a socketpair inherited as a descriptor that no COMn names. `make_drop` gets the
    descriptor's number before the door starts, to write it into DOOR32.SYS."""

    def __init__(self, args, cwd, make_drop):
        self._make_drop = make_drop
        super().__init__(args, cwd, line="fd", port=None)

    def before_start(self):
        self._make_drop(self.door_fd())


class ShellCaller(LineEnd):
    """A shell command (run by sh, as a sysop's guide gives it), with the caller on a
    pty: "{line}" in the command stands for the pty's name, or the pty is the
    command's standard input and output (stdio=True)."""

    def __init__(self, command, cwd, env=None, stdio=False, timeout=15.0):
        super().__init__("stdio" if stdio else "pty", timeout=timeout)
        self.start(["sh", "-c", command.replace("{line}", self.path)], cwd, env, port=None)


class ConsoleDoor:
    """A program run under a SysopConsole, as the caller's line end sees it: poll()
    gives its exit code (or -1 once it is gone without one), kill() ends it."""

    def __init__(self, console, program=None, timeout=5.0):
        self.console = console
        self.pid = console.program_pid(program or tumbler_bin(), timeout)

    def poll(self):
        rc = self.console.exit_code()
        if rc is None and self.pid is not None and not alive(self.pid):
            return -1
        return rc

    def wait(self, timeout=None):
        deadline = time.monotonic() + (timeout if timeout is not None else 1e9)
        while self.poll() is None:
            if time.monotonic() > deadline:
                raise subprocess.TimeoutExpired("console program", timeout)
            time.sleep(0.02)
        return self.poll()

    def kill(self):
        # A door left behind by a failed test must not outlive it.
        if self.pid is not None and self.poll() is None:
            try:
                os.kill(self.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass


def door_sys_call(test, env=None, answer_probe=True):
    """The default DOOR.SYS caller on a pty, in a fresh door directory, both cleaned
    up with `test` (a unittest.TestCase); returns (door, DOOR.SYS bytes, caller)."""
    door = DoorDir()
    test.addCleanup(door.cleanup)
    cfg, drop = door.door_sys_setup()
    caller = Caller([cfg], door.path, env=env, answer_probe=answer_probe)
    test.addCleanup(caller.close)
    return door, drop, caller


def console_call(test, door_path, cfg):
    """The door started on a sysop's console in tmux, with `cfg` as its command tail and
    COM1 a pty whose other end is the caller; F5's shell is /bin/sh with the prompt
    "sysop-shell$ ". All is cleaned up with `test`; returns (caller, console)."""
    caller = LineEnd()
    test.addCleanup(caller.close)
    con = SysopConsole("%s %s" % (shlex.quote(tumbler_bin()), shlex.quote(cfg)), door_path,
                       env={"COM1": caller.path, "SHELL": "/bin/sh", "PS1": "sysop-shell$ "})
    test.addCleanup(con.close)
    caller.proc = ConsoleDoor(con)
    test.addCleanup(caller.proc.kill)
    return caller, con


def door_sys_console_call(test):
    """console_call() for the default DOOR.SYS caller in a fresh door directory;
    returns (door, DOOR.SYS bytes, caller, console)."""
    door = DoorDir()
    test.addCleanup(door.cleanup)
    cfg, drop = door.door_sys_setup()
    caller, con = console_call(test, door.path, cfg)
    return door, drop, caller, con


def run_door(args, cwd, timeout=20, env=None):
    """Runs the door headless with no caller line at all; returns the exit code."""
    with open(os.path.join(cwd, ".door-stderr"), "wb") as err:
        return subprocess.run([tumbler_bin()] + list(args), cwd=cwd, env=without_com_ports(env),
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=err, timeout=timeout, start_new_session=True).returncode
