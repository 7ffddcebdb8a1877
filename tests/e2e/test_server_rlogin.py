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
