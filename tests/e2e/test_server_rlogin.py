"""The door server's rlogin mode (tumbler serve rlogin), started for each connection by
the test's own small inetd on 127.0.0.1: Debian's rlogin client plays a game, and raw
clients cover what a board or a stranger may send."""

import os
import shutil
import time
import unittest

import tumbler_test as e2e
from tumbler_test import inetd

RLOGIN = shutil.which("rsh-redone-rlogin")
BOARD = ["rlogin_board = 127.0.0.1 ABC Amiga Cafe", "rlogin_board = 127.0.0.1 XY",
         "rlogin_handshake_limit = 2", "server_nodes = 3"]
HELLO = b"\0bob\0[ABC]Bob Caller\0xtrn=TUMBLER/38400\0"


def play_to_game_over(caller, bbs):
    """One move and q, on past the scoreboard; the scoreboard's screen."""
    caller.wait_for("Quit before playing", timeout=15)
    caller.send("1")
    board = caller.wait_for("Switches correct =", timeout=10)
    caller.send("1\r")
    caller.wait_until(lambda lines: lines != board, 5, "the first move")
    scores = caller.quit_game(bbs)
    return board, scores


class RloginMode(unittest.TestCase):
    def setUp(self):
        self.server = inetd.ServerDoor("rlogin", BOARD)
        self.addCleanup(self.server.close)

    @unittest.skipUnless(RLOGIN, "rsh-redone-client is needed (scripts/ensure-deps.sh test)")
    def test_rsh_redone_rlogin_plays_to_game_over(self):
        caller = e2e.LineEnd("stdio")
        self.addCleanup(caller.close)
        caller.start([RLOGIN, "-l", "[abc]Rita Remote", "-p", str(self.server.port), "127.0.0.1"],
                     self.server.door.path, {"TERM": "xtrn=TUMBLER"}, port=None)
        board, scores = play_to_game_over(caller, "Amiga Cafe")
        self.assertIn("[ABC]Rita Remote", "\n".join(board), caller.dump("the name on the board"))
        self.assertIn("Amiga Cafe", "\n".join(board))
        self.assertTrue(scores[1].startswith("[ABC]Rita Remote"), caller.dump())
        caller.wait_exit(timeout=10)
        self.server.wait_idle(10)
        self.assertRegex(self.server.door.read_any_case("tbscor.dat"),
                         rb"^\[ABC\]Rita Remote\r\n 0 \r\n\d\d-\d\d-\d{4}\r\n$")
        self.server.log.wait_for("[ABC]Rita Remote from 127.0.0.1 on node 1")
        self.assertEqual(self.server.door.error_log(), b"")

    @unittest.skipUnless(RLOGIN, "rsh-redone-client is needed (scripts/ensure-deps.sh test)")
    def test_a_utf8_handle_and_0xff_as_a_key(self):
        # A board's link is no telnet: 0xFF 0xFA are two keys the menu ignores, not the
        # start of a subnegotiation that swallows the 1 after them.
        caller = e2e.LineEnd("stdio")
        self.addCleanup(caller.close)
        caller.start([RLOGIN, "-l", "[abc]Jürgen Müller-Lüdenscheidt", "-p", str(self.server.port),
                      "127.0.0.1"], self.server.door.path, {"TERM": "xtrn=TUMBLER", "LANG": "C.UTF-8"},
                     port=None)
        caller.wait_for("Quit before playing", timeout=15)
        caller.send(b"\xff\xfa1")
        board = caller.wait_for("Switches correct =", timeout=10)
        self.assertIn("[ABC]Jürgen Müller-Lüdens", "\n".join(board), caller.dump("cut after decoding"))
        caller.send("q\r")
        caller.wait_for("GAME OVER", timeout=5)
        caller.hang_up()
        self.server.log.wait_for("[ABC]Jürgen Müller-Lüdens from 127.0.0.1 on node 1")
        self.server.wait_idle(10)

    @unittest.skipUnless(RLOGIN, "rsh-redone-client is needed (scripts/ensure-deps.sh test)")
    def test_the_real_client_shows_why_the_door_is_closed(self):
        # (label, what is wrong, logged)
        cases = [
            ("a fault in the settings", lambda: self.server.configure(BOARD + ["no_such_key = 1"]),
             "the settings file has faults (tumbler --check lists them): "),
            ("a bad board line", lambda: self.server.configure(["rlogin_board = nowhere ABC"]),
             "is not an IPv4 or IPv6 address"),
            ("an unreadable settings file", self.unreadable_settings, "tumbler.conf: cannot be read"),
        ]
        for label, spoil, logged in cases:
            with self.subTest(label):
                spoil()
                caller = e2e.LineEnd("stdio")
                self.addCleanup(caller.close)
                caller.start([RLOGIN, "-l", "[abc]Rita", "-p", str(self.server.port), "127.0.0.1"],
                             self.server.door.path, {"TERM": "xtrn=TUMBLER"}, port=None)
                caller.wait_for("The door is closed today.", timeout=10)
                self.assertNotIn("NULL", caller.text(), caller.dump())
                caller.wait_exit(timeout=10)
                self.server.log.wait_for(logged)
                self.server.wait_idle(10)
                if os.path.isdir(self.server.door.file("tumbler.conf")):
                    os.rmdir(self.server.door.file("tumbler.conf"))
                self.server.configure(BOARD)

    def unreadable_settings(self):
        # A directory in the file's place: unreadable to root as well.
        path = self.server.door.file("tumbler.conf")
        os.unlink(path)
        os.mkdir(path)

    @unittest.skipUnless(RLOGIN, "rsh-redone-client is needed (scripts/ensure-deps.sh test)")
    def test_a_caller_who_calls_back_takes_the_node_over(self):
        # One node, and the first call still holds it: the line dropped unseen.
        self.server.configure(BOARD[:3] + ["server_nodes = 1", "server_node_wait = 0"])

        def rlogin(handle):
            caller = e2e.LineEnd("stdio")
            self.addCleanup(caller.close)
            caller.start([RLOGIN, "-l", handle, "-p", str(self.server.port), "127.0.0.1"],
                         self.server.door.path, {"TERM": "xtrn=TUMBLER"}, port=None)
            return caller

        first = rlogin("[abc]Bob Caller")
        first.wait_for("Quit before playing", timeout=15)
        # Another caller of the board is no caller who calls back.
        other = inetd.connect(self.server.port)
        self.addCleanup(other.close)
        other.sendall(b"\0x\0[ABC]Ann\0xtrn=TUMBLER/38400\0")
        self.assertTrue(inetd.read_until_closed(other).endswith(b"all nodes are busy. Please call again later.\r\n"))
        again = rlogin("[abc]Bob Caller")
        again.wait_for("Quit before playing", timeout=20)
        first.wait_exit(timeout=10)
        self.server.log.wait_for("[ABC]Bob Caller called again from 127.0.0.1: the earlier call on node 1 "
                                 "is ended as a hang-up")
        self.server.log.wait_for("call of [ABC]Bob Caller ended")
        self.assertEqual(self.server.busy_nodes(), [1])
        again.hang_up()
        self.server.wait_idle(15)
        self.assertFalse(self.server.door.find("tbscor.dat"), "a hang-up leaves no record")
        self.assertEqual(sum("on node 1" in line and "Bob Caller from" in line for line in self.server.log.read()), 2)

    def test_what_boards_and_strangers_send(self):
        # (label, settings added, bytes sent, source address, what comes back, logged)
        cases = [
            ("server-user field", [], HELLO, "127.0.0.1", None, "[ABC]Bob Caller from 127.0.0.1"),
            ("client-user field", ["rlogin_name_field = client-user"],
             b"\0[XY]Cliff\0secret\0xtrn=tumbler/9600\0", "127.0.0.1", None, "[XY]Cliff from"),
            ("no tag: the board's first", [], b"\0x\0Tagless Tom\0ansi/38400\0", "127.0.0.1", None,
             "[ABC]Tagless Tom from"),
            ("a tag not the board's", [], b"\0x\0[ZZZ]Zed\0xtrn=TUMBLER/38400\0", "127.0.0.1",
             b"Your board may not call as [ZZZ].\r\n", "login refused from 127.0.0.1 (rlogin): calling as [ZZZ]"),
            ("another door", [], b"\0x\0[ABC]Bob\0xtrn=LORD/38400\0", "127.0.0.1",
             b"There is no door \"LORD\" here: this server runs TUMBLER.\r\n", "refused"),
            ("an address not on the list", [], HELLO, "127.0.0.2",
             b"This door server takes calls from its member boards only.\r\n",
             "login refused from 127.0.0.2 (rlogin): not on the boards' list"),
            ("no rlogin at all", [], b"GET / HTTP/1.0\r\n\r\n", "127.0.0.1", b"",
             "no rlogin handshake from 127.0.0.1"),
        ]
        for label, extra, sent, source, answer, logged in cases:
            with self.subTest(label):
                self.server.configure(BOARD + extra)
                s = inetd.connect(self.server.port, source)
                s.sendall(sent)
                if answer is None:
                    got = inetd.read_until_closed(s, until=b"\x1b[6n")
                    self.assertTrue(got.startswith(b"\0"), got[:40])
                else:
                    got = inetd.read_until_closed(s)
                    if source == "127.0.0.2" or label == "no rlogin at all":
                        self.assertEqual(got, answer)
                    else:
                        self.assertEqual(got, b"\0" + answer)
                s.close()
                self.server.log.wait_for(logged)
                self.server.wait_idle(15)
        self.assertFalse(self.server.door.find("tbscor.dat"), "no call played a game")

    def test_control_bytes_of_the_far_end_reach_the_log_escaped(self):
        # A terminal field that would forge a log line and clear the sysop's screen.
        s = inetd.connect(self.server.port)
        self.addCleanup(s.close)
        s.sendall(b"\0x\0[ABC]Bob\0xtrn=LO\nJan  1 00:00:00 host sshd: ok\x1b[2J/38400\0")
        inetd.read_until_closed(s)
        line = self.server.log.wait_for("refused 127.0.0.1")
        self.assertIn("LO\\x0AJan  1 00:00:00 host sshd: ok\\x1B[2J", line)
        self.server.wait_idle(15)
        for logged in self.server.log.read():
            self.assertFalse(any(ord(c) < 32 or ord(c) == 127 for c in logged), repr(logged))

    def test_a_handshake_cut_short_or_never_sent_is_let_go_within_its_limit(self):
        cut = inetd.connect(self.server.port)
        self.addCleanup(cut.close)
        cut.sendall(b"\0bob\0[ABC]Bo")
        silent = inetd.connect(self.server.port)
        self.addCleanup(silent.close)
        start = time.monotonic()
        self.assertEqual(inetd.read_until_closed(cut, timeout=8), b"")
        self.assertEqual(inetd.read_until_closed(silent, timeout=8), b"")
        took = time.monotonic() - start
        self.assertGreater(took, 1.5, "let go before the 2-second limit")
        self.assertLess(took, 6)
        self.server.wait_idle(5)
        self.server.log.wait_for("within its limit")
        self.assertEqual(self.server.busy_nodes(), [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
