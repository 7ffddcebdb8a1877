"""The door kit from the outside: the shared library exports the public header's
names and nothing else; installed into a private prefix, the example door builds from
the installed headers and pkg-config alone and runs as a board runs it, with DOOR.SYS
on a pty and the sysop's console in tmux, to its end, the drop file written back."""

import glob
import os
import re
import shlex
import shutil
import subprocess
import tempfile
import unittest

import tumbler_test as e2e
from tumbler_test import inetd

BUILD = os.path.dirname(e2e.tumbler_bin())
RLOGIN = shutil.which("rsh-redone-rlogin")
BOARD = ["rlogin_board = 127.0.0.1 ABC Amiga Cafe", "rlogin_handshake_limit = 2"]
HEADERS = os.path.join(e2e.ROOT, "include", "tumbler")


def public_names(header_dir):
    """The routines the public headers mark TUMBLER_API, as tumbler::Name."""
    names = set()
    for name in os.listdir(header_dir):
        with open(os.path.join(header_dir, name), encoding="utf-8") as f:
            text = "\n".join(l for l in f.read().splitlines() if not l.startswith("#"))
        for m in re.finditer(r"TUMBLER_API\s+[^;{(]*?\b(\w+)\s*\(", text):
            names.add("tumbler::" + m.group(1))
    return names


def exported_names(library):
    """What `nm -D` lists as defined by `library`, without argument lists or versions;
    the version node's own entry left out."""
    out = subprocess.run(["nm", "-D", "--defined-only", "-C", library], check=True,
                         stdout=subprocess.PIPE, universal_newlines=True).stdout
    names = set()
    for line in out.splitlines():
        parts = line.split(None, 2)
        if len(parts) < 3 or parts[1] == "A":
            continue
        symbol = parts[2].split("@")[0]
        names.add(re.sub(r"(\[abi:\w+\])?\(.*$", "", symbol))
    return names


class Exports(unittest.TestCase):
    def test_only_the_public_names(self):
        declared = public_names(HEADERS)
        self.assertIn("tumbler::RunDoor", declared)
        self.assertEqual(exported_names(os.path.join(BUILD, "libtumbler-door.so")), declared)

    def test_versioned_soname(self):
        out = subprocess.run(["readelf", "-d", os.path.join(BUILD, "libtumbler-door.so")],
                             check=True, stdout=subprocess.PIPE, universal_newlines=True).stdout
        self.assertIn("[libtumbler-door.so.1]", out)


def kit_dirs(usr):
    """(the example's folder, the folder of tumbler-door.pc, the library's folder) of
    a kit installed under `usr` (a prefix, or a root's usr/)."""
    pc = glob.glob(os.path.join(usr, "lib", "*", "pkgconfig", "tumbler-door.pc")) + \
        glob.glob(os.path.join(usr, "lib", "pkgconfig", "tumbler-door.pc"))
    if len(pc) != 1:
        raise AssertionError("expected one tumbler-door.pc under %s, found %r" % (usr, pc))
    pc_dir = os.path.dirname(pc[0])
    return (os.path.join(usr, "share", "doc", "libtumbler-door-dev", "examples", "bulletins"),
            pc_dir, os.path.dirname(pc_dir))


def build_example(usr, where):
    """The installed example built in `where` as an outside author builds it: make, with
    pkg-config pointed at the kit alone; returns the program's path."""
    src, pc_dir, lib_dir = kit_dirs(usr)
    shutil.copytree(src, where, dirs_exist_ok=True)
    env = dict(os.environ, PKG_CONFIG_PATH=pc_dir)
    # The run path, so that a board (or the door server) runs it without a library path.
    args = ["LDFLAGS=-Wl,-rpath," + lib_dir]
    # A sanitizer's build of the kit wants its runtime in the program, from its compiler.
    with open(os.path.join(BUILD, "CMakeCache.txt")) as f:
        cache = f.read()
    if "TUMBLER_SANITIZE:BOOL=ON" in cache:
        compiler = re.search(r"^CMAKE_CXX_COMPILER:\w+=(.*)$", cache, re.M).group(1)
        args = ["CXX=" + compiler, "CXXFLAGS=-O1 -fsanitize=address,undefined",
                args[0] + " -fsanitize=address,undefined"]
    r = subprocess.run(["make", "-C", where] + args, env=env,
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, universal_newlines=True,
                       timeout=240)
    if r.returncode != 0:
        raise AssertionError("the example did not build:\n" + r.stdout)
    if e2e.ROOT in r.stdout:
        raise AssertionError("the example's build reached into the source tree:\n" + r.stdout)
    return os.path.join(where, "bulletins")


def serve_bulletins(test, program, settings, server_bin=None, env=None):
    """A door server (rlogin, or telnet when "telnet" is among the settings) whose door
    directory has the example's bulletins; `server_bin` serves in place of the built door."""
    saved = os.environ.get("TUMBLER_BIN")
    if server_bin:
        os.environ["TUMBLER_BIN"] = server_bin
    try:
        server = inetd.ServerDoor("telnet" if "telnet" in settings else "rlogin",
                                  [l for l in settings if l != "telnet"], env=env)
    finally:
        if saved is None:
            os.environ.pop("TUMBLER_BIN", None)
        else:
            os.environ["TUMBLER_BIN"] = saved
    test.addCleanup(server.close)
    for name in ("BULLETIN.1", "BULLETIN.2"):
        shutil.copy(os.path.join(os.path.dirname(program), name), server.door.file(name))
    return server


def rlogin_to_bulletins(test, program, server_bin=None):
    """The real rlogin client calls a door server with xtrn=bulletins, reads bulletin 2
    and quits: the example door runs to its end."""
    server = serve_bulletins(test, program, BOARD + ["server_door = BULLETINS " + program], server_bin)
    caller = e2e.LineEnd("stdio")
    test.addCleanup(caller.close)
    caller.start([RLOGIN, "-l", "[abc]Rita Remote", "-p", str(server.port), "127.0.0.1"],
                 server.door.path, {"TERM": "xtrn=bulletins"}, port=None)
    try:
        caller.wait_for("Read which (1-2, Q to quit)?", timeout=15)
    except AssertionError:
        raise AssertionError("the server's log: %r" % (server.log.read(),))
    test.assertIn("Bulletins of Amiga Cafe", caller.text())
    caller.send("2")
    caller.wait_for("built on the door kit", timeout=5)
    caller.send("\r")
    caller.wait_for("Read which", timeout=5)
    caller.send("q")
    caller.wait_for("Thank you for using Bulletins", timeout=10)
    caller.wait_exit(timeout=10)
    server.wait_idle(10)
    server.log.wait_for("call of [ABC]Rita Remote ended (exit code 0)")
    test.assertFalse(server.door.find("tbscor.dat"), "the game was not started")


def play_bulletins(test, program):
    """The example door on a sysop's console with a DOOR.SYS caller on a pty: the caller
    reads bulletin 1 and quits; the sysop gives 5 minutes with a key on the way.
    Returns the DOOR.SYS written back, as lines."""
    door = e2e.DoorDir(copy_data=False)
    test.addCleanup(door.cleanup)
    cfg, _ = door.door_sys_setup()
    example = os.path.dirname(program)
    for name in ("BULLETIN.1", "BULLETIN.2"):
        shutil.copy(os.path.join(example, name), door.file(name))
    caller = e2e.LineEnd()
    test.addCleanup(caller.close)
    con = e2e.SysopConsole("%s %s" % (shlex.quote(program), shlex.quote(cfg)), door.path,
                           env={"COM1": caller.path})
    test.addCleanup(con.close)
    caller.proc = e2e.ConsoleDoor(con, program=program)
    test.addCleanup(caller.proc.kill)

    caller.wait_for("Read which (1-2, Q to quit)?", timeout=10)
    test.assertIn("Bulletins of Test Board BBS", caller.text())
    con.wait_for("Bulletins 1.0", timeout=5, row=24)
    e2e.clear_of_the_minute_change(49)
    left = e2e.time_left(con.display())
    con.send_keys("Up")
    con.wait_until(lambda l: e2e.time_left(l) == left + 5, 5, "the time left up by 5")
    caller.send(b"1")
    caller.wait_for("The board is open all night.", timeout=5)
    caller.wait_for("Press <ENTER> to Continue", timeout=5)
    caller.send(b"\r")
    caller.wait_for("Read which", timeout=5)
    caller.send(b"q")
    caller.wait_for("Thank you for using Bulletins", timeout=10)
    test.assertEqual(con.wait_exit(timeout=15), 0, con.dump("exit code"))
    test.assertEqual(door.error_log(), b"")
    lines = e2e.split_crlf(door.read("DOOR.SYS"))
    test.assertIn(int(lines[18]), (left + 5, left + 4), "the time left written back, the sysop's 5 in it")
    return lines


class InstalledKit(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not e2e.have_tmux():
            raise unittest.SkipTest("tmux is not installed: the sysop's console is not tested")
        cls.root = tempfile.mkdtemp(prefix="tumbler-kit-", dir="/tmp")
        cls.prefix = os.path.join(cls.root, "prefix")
        r = subprocess.run(["cmake", "--install", BUILD, "--prefix", cls.prefix],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
        if r.returncode != 0:
            raise AssertionError("cmake --install failed:\n" + r.stdout.decode())

    @classmethod
    def tearDownClass(cls):
        if not e2e.keep_temp():
            shutil.rmtree(cls.root, ignore_errors=True)

    def test_installed_headers_are_the_public_ones(self):
        self.assertEqual(sorted(os.listdir(os.path.join(self.prefix, "include", "tumbler"))),
                         sorted(os.listdir(HEADERS)))

    def test_example_built_from_the_install_runs_to_its_end(self):
        program = build_example(self.prefix, os.path.join(self.root, "example"))
        play_bulletins(self, program)

    def example(self):
        if not hasattr(type(self), "program"):
            type(self).program = build_example(self.prefix, os.path.join(self.root, "served"))
        return type(self).program

    @unittest.skipUnless(RLOGIN, "rsh-redone-client is needed (scripts/ensure-deps.sh test)")
    def test_door_server_runs_the_example_for_its_xtrn_code(self):
        rlogin_to_bulletins(self, self.example())

    def test_the_sysop_watches_the_example_on_its_nodes_tmux_session(self):
        program = self.example()
        tmux_dir = tempfile.mkdtemp(prefix="tumbler-watch-", dir=e2e.temp_root())
        self.addCleanup(shutil.rmtree, tmux_dir, True)
        env = {"TMUX_TMPDIR": tmux_dir}
        self.addCleanup(subprocess.run, ["tmux", "kill-server"], env=dict(os.environ, **env),
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=10)
        server = serve_bulletins(self, program, BOARD + ["server_watch = tmux",
                                                         "server_door = BULLETINS " + program], env=env)
        s = inetd.connect(server.port)
        self.addCleanup(s.close)
        s.sendall(b"\0bob\0[ABC]Wanda\0xtrn=BULLETINS/38400\0")
        inetd.read_until_closed(s, until=b"Q to quit)? ", timeout=15)
        sysop = e2e.SysopConsole("env -u TMUX tmux attach -t tumbler-node1", server.door.path, env=env)
        self.addCleanup(sysop.close)
        lines = sysop.wait_for("Read which")
        self.assertIn("Bulletins 1.0", lines[23], sysop.dump("the status line names the door"))
        self.assertIn("[ABC]Wanda", lines[23])
        s.sendall(b"q")
        self.assertIn(b"Thank you for using", inetd.read_until_closed(s, timeout=15))
        server.wait_idle(15)
        server.log.wait_for("call of [ABC]Wanda ended")

    def test_door_codes_and_their_faults(self):
        program = self.example()
        hello = b"\0bob\0[ABC]Bob\0xtrn=%s/38400\0"
        # (label, settings, sent, what comes back first, logged)
        cases = [
            ("the game stays the default", ["server_door = BULLETINS " + program],
             hello % b"TUMBLER", None, "[ABC]Bob from 127.0.0.1"),
            ("a code served by none", ["server_door = BULLETINS " + program], hello % b"LORD",
             b"\0There is no door \"LORD\" here: this server runs TUMBLER, BULLETINS.\r\n", "refused"),
            ("a program by no full path", ["server_door = BULLETINS bulletins"], hello % b"BULLETINS",
             b"\0The door is closed today.\r\n", "bulletins is no program this server may run"),
            ("a telnet caller's door", ["telnet", "server_login_door = bulletins",
                                        "server_door = BULLETINS " + program],
             b"Tess Telnet\r\n", b"Bulletins of Tumbler", "Tess Telnet from"),
            ("a telnet door no line names", ["telnet", "server_login_door = NONE"], b"",
             b"The door is closed today.\r\n", "server_login_door \"NONE\" is no door"),
        ]
        for label, settings, sent, answer, logged in cases:
            with self.subTest(label):
                server = serve_bulletins(self, program, BOARD + settings)
                s = inetd.connect(server.port)
                s.sendall(sent)
                if answer is None or answer.startswith(b"Bulletins"):
                    got = inetd.read_until_closed(s, until=answer or b"\x1b[6n")
                else:
                    got = inetd.read_until_closed(s)
                    self.assertEqual(got, answer)
                s.close()
                server.log.wait_for(logged)
                server.wait_idle(15)


if __name__ == "__main__":
    unittest.main(verbosity=2)
