"""Installing the door and setting it up as the README's sysop's guide says.

`cmake --install` into a temporary prefix; the installed door's --help, --version and
manual page; then a door directory made by running the guide's own commands (taken
from README.md, with the temporary root in place of /bbs and the prefix in place of
/usr/local), played by a caller on a pty, and every worked command line of the
guide's section on lines, and every installed example as it is.
"""

import os
import re
import select
import shutil
import struct
import sys
import subprocess
import tempfile
import time
import unittest

import tumbler_test as e2e

README = os.path.join(e2e.ROOT, "README.md")
KINDS = ("doorsys", "pcboard", "userssys", "callinfo", "userinfo", "dorinfo", "sfdoors",
         "chain", "gtuser", "tribbs", "door32")


def build_dir():
    return os.path.dirname(e2e.tumbler_bin())


def guide_block(name):
    """The code block that follows the marker <!-- guide: name --> in the README."""
    with open(README, encoding="utf-8") as f:
        text = f.read()
    m = re.search(r"<!-- guide: %s -->\s*```[a-z]*\n(.*?)```" % re.escape(name), text, re.S)
    if m is None:
        raise AssertionError("README has no block marked %r" % name)
    return m.group(1)


def temp_root():
    return tempfile.mkdtemp(prefix="tumbler-install-", dir="/tmp")


class Installed:
    """One `cmake --install` shared by the tests of this file."""
    root = prefix = None

    @classmethod
    def make(cls):
        if cls.root is None:
            cls.root = temp_root()
            cls.prefix = os.path.join(cls.root, "prefix")
            r = subprocess.run(["cmake", "--install", build_dir(), "--prefix", cls.prefix],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
            if r.returncode != 0:
                raise AssertionError("cmake --install failed:\n" + r.stdout.decode())
        return cls

    @classmethod
    def path(cls, *parts):
        return os.path.join(cls.prefix, *parts)

    @classmethod
    def localise(cls, text, board_root, line=None):
        """A README command with this test's paths in place of the guide's."""
        text = text.replace("/usr/local", cls.prefix).replace("/bbs/", board_root + "/")
        if line is not None:
            text = text.replace("/dev/pts/3", line).replace("/dev/ttyS0", line)
        return text

    @classmethod
    def env(cls):
        env = {k: v for k, v in os.environ.items() if not re.fullmatch(r"COM\d", k)}
        env["PATH"] = cls.path("bin") + os.pathsep + env.get("PATH", "/usr/bin:/bin")
        return env


def tearDownModule():
    if Installed.root and not os.environ.get("TUMBLER_E2E_KEEP"):
        shutil.rmtree(Installed.root, ignore_errors=True)


class InstallingWithoutTheTests(unittest.TestCase):
    """The guide's build and install commands, in a fresh build directory, on a machine
    with only what the build needs: GoogleTest and Python are not to be found. The
    package's build (make package) is configured the same way, without the tests."""

    def test_the_guide_commands_build_and_install_the_door_alone(self):
        root = temp_root()
        if not os.environ.get("TUMBLER_E2E_KEEP"):
            self.addCleanup(shutil.rmtree, root, True)
        build, prefix = os.path.join(root, "build"), os.path.join(root, "prefix")
        without = "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_Python3=ON"
        commands = guide_block("install")
        for old, new in (("-S . -B build", "-S %s -B %s %s" % (e2e.ROOT, build, without)),
                         # the guide's bare -j, kept to a few jobs on a shared machine
                         ("--build build -j\n", "--build %s -j 4\n" % build),
                         ("--install build", "--install %s --prefix %s" % (build, prefix))):
            self.assertIn(old, commands)
            commands = commands.replace(old, new)
        # A compiler that warns of more than ours (here -Wpadded) warns, and builds.
        env = dict(os.environ, CXXFLAGS="-Wpadded")
        r = subprocess.run(["sh", "-ec", commands], cwd=root, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, timeout=280, env=env)
        out = r.stdout.decode("utf-8", "replace")
        self.assertEqual(r.returncode, 0, out[-3000:])
        self.assertIn("-Wpadded", out)
        self.assertFalse(os.path.exists(os.path.join(build, "tumbler_tests")),
                         "the unit tests were built")
        r = subprocess.run([os.path.join(prefix, "bin", "tumbler"), "--version"],
                           stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, timeout=10)
        self.assertEqual(r.returncode, 0)
        self.assertRegex(r.stdout.decode(), r"^tumbler \d+\.\d+\n$")
        self.assertTrue(os.path.isfile(os.path.join(prefix, "share", "tumbler", "tumbler.ans")))


class InstalledFiles(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        Installed.make()

    def test_layout_and_data_files(self):
        binary = Installed.path("bin", "tumbler")
        self.assertTrue(os.access(binary, os.X_OK), binary)
        for name in ("tumbler.ans", "tbinstru.dat"):
            with open(Installed.path("share", "tumbler", name), "rb") as f, \
                 open(os.path.join(e2e.data_dir(), name), "rb") as g:
                self.assertEqual(f.read(), g.read(), name)
        self.assertTrue(os.path.isfile(Installed.path("share", "man", "man6", "tumbler.6")))
        self.assertTrue(os.path.isfile(Installed.path("share", "doc", "tumbler", "README.md")))
        self.assertTrue(os.path.isfile(Installed.path("etc", "logrotate.d", "tumbler")))
        examples = Installed.path("share", "tumbler", "examples")
        self.assertEqual(sorted(n for n in os.listdir(examples)
                                if os.path.isdir(os.path.join(examples, n))),
                         sorted(KINDS + ("server", "logrotate", "web")))
        self.assertTrue(os.path.isfile(os.path.join(examples, "server", "tumbler-rlogin@.service")))
        for name in ("index.html", "tumbler.js", "tumbler-web.service", "xterm/xterm.js", "xterm/LICENSE"):
            self.assertTrue(os.path.isfile(os.path.join(examples, "web", name)), name)
        self.assertTrue(os.path.isfile(os.path.join(examples, "caller.py")))
        # The door server's units and lines name the door where it was installed.
        for name in ("inetd.conf", "xinetd.tumbler-telnet", "xinetd.tumbler-rlogin",
                     "tumbler-telnet@.service", "tumbler-rlogin@.service"):
            with open(os.path.join(examples, "server", name)) as f:
                self.assertEqual(sorted(set(re.findall(r"(/\S*/tumbler)\s+serve\s", f.read()))),
                                 [Installed.path("bin", "tumbler")], name)
        for kind in KINDS:
            self.assertTrue(os.path.isfile(os.path.join(examples, kind, "door.cfg")), kind)

    def test_help_and_version_print_on_stdout_and_exit_0(self):
        binary = Installed.path("bin", "tumbler")
        cases = [("--help", r"^Usage: tumbler CONFIG-FILE"), ("--version", r"^tumbler \d+\.\d+\n$")]
        for word, pattern in cases:
            with self.subTest(word):
                r = subprocess.run([binary, word], stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=10,
                                   cwd=Installed.root)
                self.assertEqual(r.returncode, 0)
                self.assertRegex(r.stdout.decode(), pattern)
                self.assertEqual(r.stderr, b"")
                # Nothing of a door run is left behind.
                self.assertFalse(os.path.exists(os.path.join(Installed.root, "LINTEL.ERR")))

    def test_man_page_renders_without_warnings(self):
        page = Installed.path("share", "man", "man6", "tumbler.6")
        if shutil.which("man") is None:
            self.skipTest("man is not installed")
        r = subprocess.run(["man", "--warnings", "-l", page], stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=30,
                           env=dict(os.environ, MANPAGER="cat", PAGER="cat", MANWIDTH="80"))
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        self.assertEqual(r.stderr.decode().strip(), "", "warnings while rendering")
        out = re.sub(r".\x08", "", r.stdout.decode())
        for heading in ("NAME", "SYNOPSIS", "THE CALLER'S LINE", "SYSOP KEYS", "EXIT STATUS",
                        "FILES"):
            self.assertIn("\n" + heading + "\n", out)
        self.assertIn("Lintel: ERROR #  53  in Line 30  ON 12-20-1994 AT 03:11:42", out)
        self.assertIn("/dev/ttyS(n-1)", out, "the default line as the guide writes it")


@unittest.skipUnless(shutil.which("logrotate"), "needs logrotate")
class ErrorLogRotation(unittest.TestCase):
    """The installed logrotate snippet, with its door directory in a scratch root, run
    by logrotate between failures of the installed door: each failure goes to a
    fresh LINTEL.ERR, the old ones are kept aside."""

    def test_the_snippet_rotates_the_error_log(self):
        Installed.make()
        board = tempfile.mkdtemp(prefix="board-", dir=Installed.root)
        self.addCleanup(shutil.rmtree, board, True)
        with open(Installed.path("etc", "logrotate.d", "tumbler")) as f:
            conf_text = Installed.localise(f.read(), board)
        # The board's door directory alone: the door server's block rotates as its
        # user, which only root may become, and names the machine's own directory.
        conf_text, servers = re.subn(r"(?ms)^/var/games/tumbler/LINTEL\.ERR \{.*?^\}\n", "", conf_text)
        self.assertEqual(servers, 1)
        door = os.path.join(board, "doors", "tumbler")
        self.assertIn(os.path.join(door, "LINTEL.ERR") + " {", conf_text)
        os.makedirs(door)
        conf = os.path.join(board, "logrotate.conf")
        with open(conf, "w") as f:
            f.write(conf_text)
        os.chmod(conf, 0o644)
        with open(os.path.join(door, "door.cfg"), "wb") as f:
            f.write(b"%s\r\nTest Board BBS\r\nJoe\r\nSysop\r\n"
                    % os.path.join(board, "no-node", "DOOR.SYS").encode())

        def fail_and_rotate():
            subprocess.run([Installed.path("bin", "tumbler"), "door.cfg"], cwd=door,
                           env=Installed.env(), stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
            with open(os.path.join(door, "LINTEL.ERR"), "rb") as f:
                self.assertEqual(len(f.read().splitlines()), 1, "one failure, one line")
            r = subprocess.run(["logrotate", "-f", "-s", os.path.join(board, "state"), conf],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=30)
            self.assertEqual(r.returncode, 0, r.stdout.decode())

        fail_and_rotate()
        self.assertEqual(sorted(os.listdir(door)), ["LINTEL.ERR.1", "door.cfg"])
        fail_and_rotate()
        self.assertEqual(sorted(os.listdir(door)), ["LINTEL.ERR.1", "LINTEL.ERR.2.gz", "door.cfg"])


class FollowingTheGuide(unittest.TestCase):
    """A fresh door directory made by the guide's commands, played through the
    installed door by a caller on a pty."""

    def setUp(self):
        Installed.make()
        self.board = tempfile.mkdtemp(prefix="board-", dir=Installed.root)
        if not os.environ.get("TUMBLER_E2E_KEEP"):
            self.addCleanup(shutil.rmtree, self.board, True)
        self.door = os.path.join(self.board, "bbs", "doors", "tumbler")
        self.node = os.path.join(self.board, "bbs", "node1")
        self.env = Installed.env()
        setup = Installed.localise(guide_block("door directory"), self.board + "/bbs")
        r = subprocess.run(["sh", "-ec", setup], env=self.env, cwd=self.board,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=30)
        self.assertEqual(r.returncode, 0, r.stdout.decode())
        # The board writes node 1's DOOR.SYS before it starts the door.
        os.makedirs(self.node)
        shutil.copy(Installed.path("share", "tumbler", "examples", "doorsys", "DOOR.SYS"),
                    os.path.join(self.node, "DOOR.SYS"))

    def door_file(self, name):
        """A file of the door directory, in whatever letter case the door gave it."""
        found = [n for n in os.listdir(self.door) if n.lower() == name.lower()]
        self.assertEqual(len(found), 1, "%s in %r" % (name, os.listdir(self.door)))
        with open(os.path.join(self.door, found[0]), "rb") as f:
            return f.read()

    def test_the_steps_make_the_door_directory_and_configuration(self):
        self.assertEqual(sorted(os.listdir(self.door)), ["node1.cfg", "tbinstru.dat", "tumbler.ans"])
        self.assertEqual(self.door_file("node1.cfg"), (
            os.path.join(self.node, "DOOR.SYS") + "\r\nTest Board BBS\r\nJoe\r\nSysop\r\n").encode())

    def test_a_game_and_a_quit_through_the_serial_port_command(self):
        start = Installed.localise(guide_block("serial port"), self.board + "/bbs", "{line}")
        # 1: a game. The score files appear in the door directory; a finished game
        # writes the drop file back, as a quit from the menu does.
        c = e2e.ShellCaller(start, self.board, self.env)
        self.addCleanup(c.close)
        c.wait_for("Quit before playing")
        c.send("1")
        c.wait_for("Switches correct =")
        board = c.display()
        c.send("1\r")
        c.wait_until(lambda lines: lines != board, what="the first move")
        c.send("2\r")
        c.wait_for("390000")  # the second move shows the first one's charge
        c.send("q\r")
        c.wait_for("TUMBLER SCORES")
        c.wait_for("Press <ENTER> to Continue")
        c.send("\r")
        c.wait_for("Press any key to return to Test Board BBS")
        c.send("x")
        self.assertEqual(c.wait_exit(), 0)
        self.assertRegex(self.door_file("tbscor.dat"), rb"^Jane Caller\r\n 0 \r\n\d\d-\d\d-\d{4}\r\n$")
        self.assertIn(b"Jane Caller....", self.door_file("tbtopscs.dat"))
        lines = e2e.split_crlf(open(os.path.join(self.node, "DOOR.SYS"), "rb").read())
        self.assertEqual((len(lines), lines[16]), (52, "12-19-93"))
        self.assertIn(lines[18], ("60", "59"))

        # 4: quit from the menu; DOOR.SYS goes back with the minutes left on line 19.
        c2 = e2e.ShellCaller(start, self.board, self.env)
        self.addCleanup(c2.close)
        c2.wait_for("Quit before playing")
        c2.send("4")
        c2.wait_for("Please wait while Test Board BBS reloads.")
        self.assertEqual(c2.wait_exit(), 0)
        lines = e2e.split_crlf(open(os.path.join(self.node, "DOOR.SYS"), "rb").read())
        self.assertEqual(len(lines), 52)
        self.assertIn(lines[18], ("60", "59"))
        self.assertFalse(os.path.exists(os.path.join(self.door, "LINTEL.ERR")))

    def test_the_quick_start_for_door_sys_and_door32_sys_boards(self):
        # The quick start's paths are the package's; here the installed prefix's.
        def localise(block):
            text = guide_block(block).replace("/usr/share/tumbler", Installed.path(
                "share", "tumbler")).replace("/usr/games/tumbler", Installed.path("bin", "tumbler"))
            return Installed.localise(text, self.board + "/bbs", "{line}")
        shutil.rmtree(self.door)
        r = subprocess.run(["sh", "-ec", localise("quick start door directory")], env=self.env,
                           cwd=self.board, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           timeout=30)
        self.assertEqual(r.returncode, 0, r.stdout.decode())
        self.assertEqual(sorted(os.listdir(self.door)), ["node1.cfg", "tbinstru.dat", "tumbler.ans"])

        def play(command):
            c = e2e.ShellCaller(command, self.board, self.env)
            self.addCleanup(c.close)
            c.wait_for("Quit before playing")
            c.send("4")
            c.wait_for("Please wait while Test Board BBS reloads.")
            self.assertEqual(c.wait_exit(), 0)

        play(localise("quick start board command"))
        self.assertIn(e2e.split_crlf(open(os.path.join(self.node, "DOOR.SYS"), "rb").read())[18],
                      ("60", "59"), "DOOR.SYS written back with the minutes left")
        # DOOR32.SYS: the example's names the socket handle 5, which the board keeps
        # open for the door (a pty stands in for the socket).
        shutil.copy(Installed.path("share", "tumbler", "examples", "door32", "DOOR32.SYS"),
                    self.node)
        play(localise("quick start door32").rstrip("\n") + " 5<>{line}\n")
        self.assertFalse(os.path.exists(os.path.join(self.door, "LINTEL.ERR")))

    def test_every_worked_command_line_of_the_guide(self):
        # The examples copied in as the guide's trial says; then each way of handing
        # the line over, as the guide writes it.
        cases = [
            ("try the examples", False),
            ("stdio by hand", True),
            ("inherited descriptor", False),
            ("door32 descriptor", False),
        ]
        for name, stdio in cases:
            with self.subTest(name):
                command = Installed.localise(guide_block(name), self.board + "/bbs", "{line}")
                c = e2e.ShellCaller(command, self.board, self.env, stdio=stdio)
                try:
                    c.wait_for("Quit before playing")
                    c.send("4")
                    c.wait_for("Please wait while Test Board BBS reloads.")
                    self.assertEqual(c.wait_exit(), 0)
                finally:
                    c.close()
        self.assertFalse(os.path.exists(os.path.join(self.door, "LINTEL.ERR")))

    def test_the_trial_caller_shows_the_door_in_utf8(self):
        # The caller's terminal of the guide's trial: caller.py on a pty of ours.
        ours, theirs = os.openpty()
        self.addCleanup(os.close, ours)
        relay = subprocess.Popen([sys.executable, Installed.path("share", "tumbler", "examples",
                                                            "caller.py")],
                                 stdin=theirs, stdout=theirs, stderr=theirs,
                                 start_new_session=True)
        os.close(theirs)
        self.addCleanup(lambda: relay.poll() is None and relay.kill())
        seen = bytearray()

        def read_until(needle, timeout=15):
            deadline = time.monotonic() + timeout
            while needle not in seen:
                self.assertLess(time.monotonic(), deadline, "waiting for %r in %r"
                                % (needle, bytes(seen[-400:])))
                ready, _, _ = select.select([ours], [], [], 0.1)
                if ready:
                    seen.extend(os.read(ours, 65536))
                    if b"\x1b[6n" in seen:  # our answer to the door's ANSI probe
                        os.write(ours, b"\x1b[1;1R")
                        seen[:] = seen.replace(b"\x1b[6n", b"")

        read_until(b"Ctrl-] leaves.")
        line = re.search(rb"The caller's line is (/dev/\S+):", bytes(seen)).group(1).decode()
        door = subprocess.Popen(["sh", "-ec", Installed.localise(
            guide_block("try the examples"), self.board + "/bbs", line)], env=self.env,
            cwd=self.board, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, start_new_session=True)
        self.addCleanup(lambda: door.poll() is None and door.kill())
        read_until(b"Quit before playing")
        self.assertIn("╔═════".encode("utf-8"), seen, "the frame, code page 437 shown as UTF-8")
        os.write(ours, b"4")
        read_until(b" reloads.")  # the closing text, in colour
        self.assertEqual(door.wait(10), 0)
        os.write(ours, b"\x1d")
        self.assertEqual(relay.wait(10), 0)

    def test_the_door_script_for_stdio_boards(self):
        script = os.path.join(self.board, "tumbler.sh")
        with open(script, "w") as f:
            f.write(Installed.localise(guide_block("stdio script"), self.board + "/bbs"))
        os.chmod(script, 0o755)
        c = e2e.ShellCaller(script, self.board, self.env, stdio=True)
        self.addCleanup(c.close)
        c.wait_for("Quit before playing")
        c.send("4")
        c.wait_for("Please wait while Test Board BBS reloads.")
        self.assertEqual(c.wait_exit(), 0)


def minutes_left(kind, folder):
    """The minutes-left field each kind writes back."""
    def lines(name):
        with open(os.path.join(folder, name), "rb") as f:
            return e2e.split_crlf(f.read())

    def pcboard_sys():
        with open(os.path.join(folder, "PCBOARD.SYS"), "rb") as f:
            return str(struct.unpack_from("<h", f.read(), 109)[0])

    return {
        "doorsys": lambda: lines("DOOR.SYS")[18],
        "userinfo": lambda: lines("DOOR.SYS")[18],
        "callinfo": lambda: lines("CALLINFO.BBS")[4],
        "dorinfo": lambda: lines("DORINFO1.DEF")[11].strip(),
        "sfdoors": lambda: lines("SFDOORS.DAT")[6],
        "tribbs": lambda: lines("TRIBBS.SYS")[6],
        "pcboard": pcboard_sys,
        "userssys": pcboard_sys,
    }.get(kind)


class InstalledExamples(unittest.TestCase):
    """Each installed example as it is: `tumbler examples/<kind>/door.cfg` in a door
    directory, a caller on COM1, who quits from the menu."""

    def test_every_kind(self):
        Installed.make()
        self.addCleanup(os.environ.__setitem__, "TUMBLER_BIN", e2e.tumbler_bin())
        os.environ["TUMBLER_BIN"] = Installed.path("bin", "tumbler")
        shared = Installed.path("share", "tumbler")
        for kind in KINDS:
            with self.subTest(kind):
                door = e2e.DoorDir(copy_data=False)
                self.addCleanup(door.cleanup)
                for name in ("tumbler.ans", "tbinstru.dat"):
                    shutil.copy(os.path.join(shared, name), door.path)
                shutil.copytree(os.path.join(shared, "examples"), door.file("examples"))
                folder = door.file(os.path.join("examples", kind))
                untouched = {n: open(os.path.join(folder, n), "rb").read()
                             for n in os.listdir(folder)}
                c = e2e.Caller(["examples/%s/door.cfg" % kind], door.path)
                try:
                    c.wait_for("Quit before playing", timeout=15)
                    c.type("4")
                    c.wait_for("Please wait while Test Board BBS reloads.", timeout=10)
                    self.assertEqual(c.wait_exit(10), 0)
                finally:
                    c.close()
                self.assertEqual(door.find("LINTEL.ERR"), [], kind)
                read_left = minutes_left(kind, folder)
                if read_left is None:
                    # Not written back: the board finds its file as it wrote it.
                    for name, data in untouched.items():
                        with open(os.path.join(folder, name), "rb") as f:
                            self.assertEqual(f.read(), data, name)
                else:
                    self.assertIn(read_left(), ("60", "59"), kind)


if __name__ == "__main__":
    unittest.main(verbosity=2)
