"""The door with no board in front: inetutils-telnetd, started for each connection to
a loopback port by a small inetd of the test's own, runs the telnet wrapper of the
examples. The caller is the real telnet client on a pty whose screen is a UTF-8 pyte
screen; the wrapper's settings file says TUMBLER_CHARSET=utf-8."""

import os
import shutil
import socket
import subprocess
import tempfile
import threading
import time
import unittest

import tumbler_test as e2e

TELNETD = shutil.which("telnetd") or "/usr/sbin/telnetd"
TELNET = shutil.which("inetutils-telnet") or shutil.which("telnet")
WRAPPER = os.path.join(e2e.ROOT, "examples", "telnet", "tumbler-telnet")
MISSING = "inetutils-telnetd and a telnet client are needed (scripts/ensure-deps.sh test)"


class TelnetServer:
    """A small inetd on 127.0.0.1: telnetd for each connection, with the connection as
    its standard input, output and error, as inetd hands it over."""

    def __init__(self, login):
        self.login = login
        self.servers = []
        self._sock = socket.socket()
        self._sock.bind(("127.0.0.1", 0))
        self._sock.listen(4)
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
                self.servers.append(subprocess.Popen(
                    [TELNETD, "-h", "-E", self.login], stdin=conn, stdout=conn, stderr=conn,
                    start_new_session=True))

    def close(self):
        self._sock.close()
        self._thread.join(2)
        for p in self.servers:
            if p.poll() is None:
                p.kill()
                p.wait(5)


@unittest.skipUnless(os.path.exists(TELNETD) and TELNET, MISSING)
class TelnetServerInFront(unittest.TestCase):
    def setUp(self):
        self.door = e2e.DoorDir()
        self.addCleanup(self.door.cleanup)
        self.calls = tempfile.mkdtemp(prefix="tumbler-calls-", dir="/tmp")
        self.addCleanup(shutil.rmtree, self.calls, True)
        # The sysop's settings file; telnetd passes the wrapper none of its environment.
        settings = os.path.join(self.calls, "settings")
        with open(settings, "w") as f:
            f.write("TUMBLER_DOOR_DIR=%s\nTUMBLER_BIN=%s\nTUMBLER_CHARSET=utf-8\n"
                    "TUMBLER_BBS_NAME='Telnet Test'\nTMPDIR=%s\n"
                    % (self.door.path, e2e.tumbler_bin(), self.calls))
        self.server = TelnetServer("/usr/bin/env TUMBLER_TELNET_SETTINGS=%s %s"
                                   % (settings, WRAPPER))
        self.addCleanup(self.server.close)

    def connect(self):
        caller = e2e.Caller(["-8", "-E", "127.0.0.1", str(self.server.port)], self.door.path,
                            line="stdio", program=TELNET, charset="utf-8",
                            env={"LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"})
        self.addCleanup(caller.close)
        caller.wait_for("Your name:", timeout=15)
        caller.send("Tess Telnet\r")
        lines = caller.wait_for("Quit before playing", timeout=15)
        self.assertEqual(lines[8][24:55], "╔" + "═" * 29 + "╗", caller.dump("menu frame"))
        self.assertEqual(lines[14][24:55], "╚" + "═" * 29 + "╝", caller.dump("menu frame"))
        self.assertIn("╔═".encode("utf-8"), caller.raw_bytes(), "the frame sent in UTF-8")
        return caller

    def call_processes(self):
        """The telnetd of the one call and everything it started."""
        self.assertEqual(len(self.server.servers), 1)
        telnetd = self.server.servers[0]
        below = e2e.descendants(telnetd.pid)
        self.assertIn("tumbler", [e2e.program_of(p) for p in below], "no door under telnetd")
        return telnetd, below

    def wait_gone(self, telnetd, below, timeout=10):
        deadline = time.monotonic() + timeout
        while telnetd.poll() is None or any(e2e.alive(p) for p in below):
            if time.monotonic() > deadline:
                left = [(p, e2e.program_of(p)) for p in below if e2e.alive(p)]
                raise AssertionError("still running after %ss: telnetd %s, %r"
                                     % (timeout, telnetd.poll(), left))
            time.sleep(0.05)
        self.assertEqual([n for n in os.listdir(self.calls) if n.startswith("tumbler-call-")],
                         [], "the call's directory was left behind")

    def test_a_game_to_game_over(self):
        caller = self.connect()
        telnetd, below = self.call_processes()
        caller.send("1")
        board = caller.wait_for("Switches correct =", timeout=10)
        self.assertIn("Tess Telnet", "\n".join(board))
        self.assertIn("Telnet Test", "\n".join(board))
        caller.send("1\r")
        caller.wait_until(lambda lines: lines != board, 5, "the first move")
        caller.send("2\r")
        caller.wait_for("390000", timeout=5)  # the second move shows the first one's charge
        scores = caller.quit_game("Telnet Test")
        self.assertIn("TUMBLER SCORES", scores[0], caller.dump())
        self.assertTrue(scores[1].startswith("Tess Telnet....."), caller.dump())
        caller.wait_exit(timeout=10)  # the client, once telnetd closed the connection
        self.wait_gone(telnetd, below)
        self.assertRegex(self.door.read_any_case("tbscor.dat"),
                         rb"^Tess Telnet\r\n 0 \r\n\d\d-\d\d-\d{4}\r\n$")
        self.assertEqual(self.door.error_log(), b"")

    def test_the_door_goes_when_the_client_leaves(self):
        caller = self.connect()
        telnetd, below = self.call_processes()
        caller.hang_up()
        self.wait_gone(telnetd, below)
        self.assertEqual(self.door.find("tbscor.dat"), [], "a lost call has no record")
        self.assertEqual(self.door.error_log(), b"")


if __name__ == "__main__":
    unittest.main(verbosity=2)
