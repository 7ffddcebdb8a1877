"""tumbler --check through the real binary: every example drop file passes and shows what
the door takes from it; broken set-ups each name their problem and exit non-zero; the
check never writes a byte nor touches the caller's line."""

import os
import pty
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
             "COM1: /dev/tumbler-no-such-tty does not exist"),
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


if __name__ == "__main__":
    unittest.main(verbosity=2)
