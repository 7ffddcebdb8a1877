"""tumbler --check through the real binary: every example drop file passes and shows what
the door takes from it; broken set-ups each name their problem and exit non-zero; the
check never writes a byte nor touches the caller's line."""

import os
import pty
import shlex
import shutil
import socket
import subprocess
import time
import unittest

import tumbler_test as e2e

EXAMPLES = os.path.join(e2e.ROOT, "examples")
KINDS = ("doorsys", "pcboard", "userssys", "callinfo", "userinfo", "dorinfo", "sfdoors", "chain",
         "gtuser", "tribbs", "door32")


def tree(path):
    """Every file under `path` with its bytes and modification time."""
    out = {}
    for top, _, files in os.walk(path):
        for name in files:
            p = os.path.join(top, name)
            with open(p, "rb") as f:
                out[os.path.relpath(p, path)] = (f.read(), os.stat(p).st_mtime_ns)
    return out


class Check(unittest.TestCase):
    def setUp(self):
        self.door = e2e.DoorDir()
        self.addCleanup(self.door.cleanup)
        shutil.copytree(EXAMPLES, self.door.file("examples"))
        # A pty stands for the caller's line; the check must leave it unopened.
        self.master, slave = pty.openpty()
        self.tty = os.ttyname(slave)
        self.addCleanup(os.close, slave)
        self.addCleanup(os.close, self.master)

    def check(self, args, env=None, pass_fds=()):
        full = e2e.without_com_ports(env)
        before = tree(self.door.path)
        p = subprocess.run([e2e.tumbler_bin(), "--check"] + args, cwd=self.door.path, env=full,
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=20,
                           pass_fds=pass_fds)
        self.assertEqual(tree(self.door.path), before, "the check wrote something")
        self.assertEqual(p.stderr, b"")
        return p.returncode, p.stdout.decode("cp437")

    def test_every_example_would_start(self):
        a, b = socket.socketpair()
        self.addCleanup(a.close)
        self.addCleanup(b.close)
        for kind in KINDS:
            with self.subTest(kind):
                env = {"COM1": self.tty}
                fds = ()
                if kind == "door32":
                    # As a board passes the caller's socket: its number on line 2, COM1 unset.
                    drop = "examples/door32/DOOR32.SYS"
                    lines = self.door.read(drop).split(b"\r\n")
                    lines[1] = b"%d" % b.fileno()
                    self.door.write(drop, b"\r\n".join(lines))
                    env, fds = {}, (b.fileno(),)
                status, out = self.check(["examples/%s/door.cfg" % kind], env, fds)
                self.assertEqual(status, 0, out)
                self.assertIn("none: the start would work", out)
                for field in ("name ", "time left ", "security ", "node ", "kind ", "ANSI ", "colour "):
                    self.assertIn("\n  " + field, out, field)
                if kind == "door32":
                    self.assertIn("line               descriptor %d, a socket" % b.fileno(), out)
                    self.assertIn("from DOOR32.SYS line 2", out)
                    self.assertIn("never written back", out)
                else:
                    self.assertIn("line               the tty " + self.tty, out)
                    self.assertIn("why                COM1=" + self.tty, out)
        # Nothing came down the caller's line.
        os.set_blocking(self.master, False)
        with self.assertRaises(BlockingIOError):
            os.read(self.master, 100)

    def test_what_it_shows_of_door_sys(self):
        status, out = self.check(["examples/doorsys/door.cfg"], {"COM1": self.tty})
        self.assertEqual(status, 0, out)
        for shown in ('name               "Jane Caller", alias "Janie"', "time left          60 minutes",
                      "security           100", "kind               DOOR.SYS", "colour             yes",
                      "EXAMPLES/DOORSYS/DOOR.SYS: found as %s (letter case differs)"
                      % self.door.file("examples/doorsys/DOOR.SYS"),
                      "tumbler.ans: found", "TBSCOR.DAT: not found",
                      self.door.file("examples/doorsys/DOOR.SYS") + ": 52 lines"):
            self.assertIn(shown, out)

    def test_broken_set_ups_name_their_problem(self):
        old = time.time() - 3 * 86400
        # (label, how to break the door directory, args, environment, problem shown)
        cases = [
            ("missing drop file", lambda: os.remove(self.door.file("examples/doorsys/DOOR.SYS")),
             "doorsys", {"COM1": self.tty}, "the start stops: Lintel: ERROR #  53  in Line 30 "),
            ("drop file older than its call",
             lambda: os.utime(self.door.file("examples/doorsys/DOOR.SYS"), (old, old)),
             "doorsys", {"COM1": self.tty}, "is older than its call"),
            ("DOOR32.SYS comm type 2 with handle -1",
             lambda: self.door.write("examples/door32/DOOR32.SYS",
                                     self.door.read("examples/door32/DOOR32.SYS").replace(b"2\r\n5\r\n", b"2\r\n-1\r\n", 1)),
             "door32", {}, "comm type 2 (telnet) with handle -1, which is not an open descriptor"),
            ("DOOR32.SYS handle not open", lambda: None, "door32", {},
             "comm type 2 (telnet) with handle 5, which is not an open descriptor"),
            ("missing art", lambda: os.remove(self.door.file("tumbler.ans")), "doorsys", {"COM1": self.tty},
             "tumbler.ans (the board art) is missing from the door directory"),
            ("missing instructions", lambda: os.remove(self.door.file("tbinstru.dat")), "pcboard",
             {"COM1": self.tty}, "tbinstru.dat (the instructions) is missing"),
            ("bad settings line", lambda: self.door.write("Tumbler.Conf", b"charset = utf-8\ncolour = yes\n"),
             "doorsys", {"COM1": self.tty}, "/Tumbler.Conf line 2: unknown key \"colour\""),
            ("no such tty", lambda: None, "doorsys", {"COM1": "/dev/tumbler-no-such-tty"},
             "(COM1: cannot open /dev/tumbler-no-such-tty: No such file or directory)"),
            ("COM1 not a descriptor", lambda: None, "tribbs", {"COM1": "fd:x"},
             "COM1=fd:x does not name a descriptor"),
            ("DOOR.SYS of 51 lines",
             lambda: self.door.write("examples/doorsys/DOOR.SYS",
                                     b"\r\n".join(self.door.read("examples/doorsys/DOOR.SYS").split(b"\r\n")[:51])),
             "doorsys", {"COM1": self.tty}, "the start stops: Lintel: ERROR #  62  in Line 30 "),
            ("no minutes left",
             lambda: self.door.write("examples/tribbs/TRIBBS.SYS",
                                     self.door.read("examples/tribbs/TRIBBS.SYS").replace(b"\r\n60\r\n", b"\r\n1\r\n", 1)),
             "tribbs", {"COM1": self.tty}, "the caller has 1 minute left"),
        ]
        for label, break_it, kind, env, problem in cases:
            with self.subTest(label):
                self.setUp()
                break_it()
                status, out = self.check(["examples/%s/door.cfg" % kind], env)
                self.assertEqual(status, 1, out)
                self.assertIn(problem, out.split("\nProblems\n", 1)[1])

    def test_control_bytes_of_the_drop_file_shown_escaped(self):
        cfg, _ = self.door.door_sys_setup(line10="Jane\x1b[2J\x07Caller")
        status, out = self.check([cfg], {"COM1": self.tty})
        self.assertEqual(status, 0, out)
        self.assertIn('name               "Jane\\x1B[2J\\x07Caller"', out)
        self.assertFalse(any(ord(c) < 32 and c != "\n" for c in out), repr(out))

    def test_an_unreadable_settings_file_is_named_so(self):
        # A directory in its place: unreadable to root as well.
        os.mkdir(self.door.file("tumbler.conf"))
        status, out = self.check(["examples/doorsys/door.cfg"], {"COM1": self.tty})
        self.assertEqual(status, 1, out)
        self.assertIn("\n  tumbler.conf: cannot be read\n", out)
        self.assertIn("/tumbler.conf: cannot be read: ", out.split("\nProblems\n", 1)[1])

    @unittest.skipIf(os.geteuid() == 0, "root may write any directory")
    def test_unwritable_door_directory(self):
        os.chmod(self.door.path, 0o555)
        self.addCleanup(os.chmod, self.door.path, 0o755)
        status, out = self.check(["examples/doorsys/door.cfg"], {"COM1": self.tty})
        self.assertEqual(status, 1, out)
        self.assertIn("may not be written: no score can be saved", out)


def start_works(line):
    """Whether the door on `line` reaches its menu (then the caller quits there), or
    ends before it."""
    try:
        line.wait_for("Quit before playing", timeout=20)
    except AssertionError:
        if line.ended():
            return False
        raise
    line.send("4")
    line.wait_exit(timeout=10)
    return True


def keep_lines(count):
    def cut(door):
        door.write("DOOR.SYS", b"".join(l + b"\r\n" for l in door.read("DOOR.SYS").split(b"\r\n")[:count]))
    return cut


class CheckAgreesWithTheStart(unittest.TestCase):
    """Each set-up runs through --check and as a real start with the same command line,
    environment and descriptors: the check says the start would work exactly when the
    start reaches the menu."""

    # (label, how to break the door directory, COM1 ("pty": the caller's pty; "one
    # connection": COM1=- with 0, 1 and 2 on the caller's pty), the start works, the
    # error the failing start logs)
    CASES = [
        ("sound, on a pty", None, "pty", True, None),
        ("sound, COM1=- with 0, 1 and 2 on one connection", None, "one connection", True, None),
        ("COM1=/dev/null, no terminal device", None, "/dev/null", False, 68),
        ("COM1 naming nothing", None, "/dev/tumbler-no-such-tty", False, 68),
        ("COM1=fd:N of no open descriptor", None, "fd:77", False, 68),
        ("COM1=fd:x", None, "fd:x", False, 68),
        ("DOOR.SYS of 30 lines", keep_lines(30), "pty", False, 62),
        ("no DOOR.SYS", lambda door: os.remove(door.file("DOOR.SYS")), "pty", False, 53),
    ]

    def test_broken_set_ups_have_one_verdict(self):
        for label, break_it, com1, works, code in self.CASES:
            with self.subTest(label):
                door = e2e.DoorDir()
                self.addCleanup(door.cleanup)
                cfg, _ = door.door_sys_setup()
                if break_it:
                    break_it(door)
                check_ok, check_out = self.check(door, cfg, com1)
                start_ok = self.start(door, cfg, com1)
                self.assertEqual(check_ok, start_ok, "--check and the start disagree:\n" + check_out)
                self.assertEqual(start_ok, works, check_out)
                if code is not None:
                    self.assertIn(b"ERROR # %3d " % code, door.error_log())
                    self.assertIn("the start stops: Lintel: ERROR # %3d " % code, check_out)
                self.doCleanups()

    def line(self, door, command, com1, stdio=False):
        env = {} if com1 in ("pty", "one connection") else {"COM1": com1}
        line = e2e.ShellCaller(command, door.path, env=env, stdio=stdio)
        self.addCleanup(line.close)
        return line

    def command(self, com1, args, stdout="/dev/null"):
        """The shell command of a start or a check ("{line}": the pty's name)."""
        quoted = " ".join(shlex.quote(a) for a in [e2e.tumbler_bin()] + args)
        if com1 == "one connection":
            return "COM1=- exec %s 2>&1" % quoted
        out = " >" + stdout if stdout else ""
        return "%sexec %s </dev/null%s" % ("COM1={line} " if com1 == "pty" else "", quoted, out)

    def check(self, door, cfg, com1):
        def files():
            return {k: v for k, v in tree(door.path).items() if k != ".door-stderr"}
        before = files()
        if com1 == "one connection":
            line = self.line(door, self.command(com1, ["--check", cfg]), com1, stdio=True)
            status = line.wait_exit(timeout=20)
            out = line.text()
        else:
            command = self.command(com1, ["--check", cfg], stdout=None)
            env = e2e.without_com_ports(None if com1 == "pty" else {"COM1": com1})
            p = subprocess.run(["sh", "-c", command.replace("{line}", self.tty)], cwd=door.path, env=env,
                               stdin=subprocess.DEVNULL, capture_output=True, timeout=20)
            status, out = p.returncode, p.stdout.decode("cp437")
        self.assertEqual(files(), before, "the check wrote something")
        self.assertIn(status, (0, 1), out)
        return status == 0, out

    def start(self, door, cfg, com1):
        line = self.line(door, self.command(com1, [cfg]), com1, stdio=com1 == "one connection")
        return start_works(line)

    def setUp(self):
        # The pty of the check's COM1 (the start gets one of its own).
        master, slave = pty.openpty()
        self.tty = os.ttyname(slave)
        self.addCleanup(os.close, slave)
        self.addCleanup(os.close, master)


if __name__ == "__main__":
    unittest.main(verbosity=2)
