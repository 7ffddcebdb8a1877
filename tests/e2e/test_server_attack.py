"""The door server under attack, started by the test's own small inetd on 127.0.0.1:
200 connections at once of every kind a stranger or a broken board sends, and telnet
option storms. Each gets its answer within its limit, and nothing is left held."""

import os
import random
import sys
import threading
import time
import unittest

import tumbler_test as e2e
from tumbler_test import inetd

BOARD = ["rlogin_board = 127.0.0.1 ABC Amiga Cafe", "rlogin_handshake_limit = 2", "server_nodes = 4",
         "server_node_wait = 1"]
BUSY = b"Sorry, all nodes are busy. Please call again later.\r\n"

BOARD_BUSY = b"Sorry, all of your board's lines are busy. Please call again later.\r\n"


def hello(handle):
    return b"\0bob\0" + handle + b"\0xtrn=TUMBLER/38400\0"


# (kind, source address, what is sent, what must come back: bytes exactly, or "call")
KINDS = [
    ("a board's caller", "127.0.0.1", hello(b"[ABC]Caller %d"), "call"),
    ("a handshake cut short", "127.0.0.1", b"\0bob\0[ABC]Bo", b""),
    ("no rlogin at all", "127.0.0.1", b"GET / HTTP/1.0\r\n\r\n", b""),
    ("a spoofed tag", "127.0.0.1", hello(b"[ZZZ]Zed"), b"\0Your board may not call as [ZZZ].\r\n"),
    ("a flood after the handshake", "127.0.0.1",
     hello(b"[ABC]Flood %d") + (b"\xff\xfa" + bytes(range(256)) * 8) * 32, "call"),
    ("silence", "127.0.0.1", b"", b""),
    ("a stranger", "127.0.0.2", hello(b"[ABC]Mallory"),
     b"This door server takes calls from its member boards only.\r\n"),
    ("a field past its limit", "127.0.0.1", b"\0" + b"x" * 300 + b"\0", b""),
]


class Attack(unittest.TestCase):
    def test_two_hundred_rlogin_connections_at_once(self):
        server = inetd.ServerDoor("rlogin", BOARD)
        self.addCleanup(server.close)
        results = [None] * 200
        start = time.monotonic()

        def one(k):
            label, source, sent, want = KINDS[k % len(KINDS)]
            try:
                s = inetd.connect(server.port, source, timeout=60)
            except OSError as e:
                results[k] = (label, "connect: %s" % e)
                return
            try:
                if sent:
                    # Each caller a handle of their own: the same one twice is a caller
                    # who calls back.
                    s.sendall(sent.replace(b"%d", b"%d" % k))
                got = inetd.read_until_closed(s, timeout=60, until=b"\x1b[6n" if want == "call" else None)
                # Told busy: every node taken, or the board's cap of live calls reached
                # (calls waiting for a node count towards it).
                ok = (got.startswith(b"\0") and (b"\x1b[6n" in got or got.endswith(b"\0" + BUSY) or
                                                  got.endswith(b"\0" + BOARD_BUSY))
                      if want == "call" else got == want)
                results[k] = (label, None if ok else got[-120:])
            except (AssertionError, OSError) as e:
                results[k] = (label, str(e)[-200:])
            finally:
                s.close()

        threads = [threading.Thread(target=one, args=(k,)) for k in range(200)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(120)
        answered = time.monotonic() - start
        wrong = [r for r in results if r is None or r[1] is not None]
        self.assertEqual(wrong, [], "connections answered otherwise")
        took = server.wait_idle(60)
        self.assertEqual(server.busy_nodes(), [])
        self.assertFalse(server.door.find("tbscor.dat"), "nobody played")
        for line in server.log.read():
            self.assertNotIn("killed", line, "a door that had to be killed")
        sys.stderr.write("\nfigures: 200 rlogin connections of %d kinds at once: all answered within "
                         "%.1f s, everything released %.1f s after\n" % (len(KINDS), answered, took))

    def test_kills_at_every_stage(self):
        server = inetd.ServerDoor("rlogin", BOARD[:2] + ["server_nodes = 1", "server_node_wait = 30"])
        self.addCleanup(server.close)

        def connect(sent):
            s = inetd.connect(server.port)
            self.addCleanup(s.close)
            s.sendall(sent)
            return s

        in_call = connect(hello(b"[ABC]Kim"))
        inetd.read_until_closed(in_call, until=b"\x1b[6n")
        waiting = connect(hello(b"[ABC]Lee"))
        in_handshake = connect(b"\0bob\0[ABC]")
        fronts = server.inetd.wait_started(3)
        time.sleep(0.5)  # Lee is looking for a free node, the third still in its handshake
        for front, sock in ((fronts[1], waiting), (fronts[2], in_handshake)):
            front.kill()
            front.wait(10)
            self.assertEqual(inetd.read_until_closed(sock), b"\0" if sock is waiting else b"")
        self.assertEqual(server.busy_nodes(), [1])
        # The call's front end and its door both killed: the node is free, its directory left.
        door = [p for p in e2e.descendants(fronts[0].pid) if e2e.program_of(p) == "tumbler"]
        fronts[0].kill()
        fronts[0].wait(10)
        for pid in door:
            os.kill(pid, 9)
        inetd.read_until_closed(in_call)
        deadline = time.monotonic() + 10
        while server.busy_nodes() and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(server.busy_nodes(), [])
        left = server.call_dirs()
        self.assertEqual(len(left), 1)
        # Kim calls again: the note of the killed call ends nothing; the node's next call
        # removes what it left.
        again = connect(hello(b"[ABC]Kim"))
        inetd.read_until_closed(again, until=b"\x1b[6n")
        self.assertEqual(len(server.call_dirs()), 1)
        self.assertNotEqual(server.call_dirs(), left)
        again.close()
        server.wait_idle(15)
        self.assertFalse([line for line in server.log.read() if "called again" in line])

    def test_telnet_option_storms(self):
        server = inetd.ServerDoor("telnet", ["server_nodes = 2", "server_node_wait = 0",
                                             "telnet_name_limit = 10"])
        self.addCleanup(server.close)
        rng = random.Random(33)
        verbs = [b"\xfb", b"\xfc", b"\xfd", b"\xfe"]
        for k in range(20):
            with self.subTest(storm=k):
                # Every verb on every option, a few times over; subnegotiations with and
                # without their end; then a name.
                storm = b"".join(b"\xff" + rng.choice(verbs) + bytes([rng.randrange(256)])
                                 for _ in range(3000))
                storm += b"\xff\xfa\x18\x00" + b"A" * 300 + b"\xff\xf0"
                if k % 2:
                    storm += b"\xff\xfa\x1f" + b"\0" * 5000  # never ended
                s = inetd.connect(server.port)
                self.addCleanup(s.close)
                s.sendall(storm + b"Stormy %d\r" % k)
                try:
                    got = inetd.read_until_closed(s, timeout=20, until=b"\x1b[6n")
                finally:
                    s.close()
                self.assertIn(b"Your name: ", got)
                # The storm may have the client echo for itself: the name is in the log.
                self.assertIn(b"\x1b[6n", got)
                server.log.wait_for("Stormy %d from 127.0.0.1 on node" % k)
                server.wait_idle(20)
        self.assertEqual(server.busy_nodes(), [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
