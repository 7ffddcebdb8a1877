"""Caps per board: 20 callers of one board through the shipped inetd line and the
shipped xinetd file, with a cap of 20, and the 21st told its board's lines are busy
while another board's caller still gets in; the shipped super-servers' per-source
limits never below their totals, so that they never cut a board short."""

import os
import re
import subprocess
import unittest

import tumbler_test as e2e
from tumbler_test import inetd

EXAMPLES = os.path.join(e2e.ROOT, "examples", "server")
BUSY = b"\0Sorry, all of your board's lines are busy. Please call again later.\r\n"


def shipped(name):
    with open(os.path.join(EXAMPLES, name)) as f:
        return f.read()


def local_argv(words, door_dir):
    """A shipped command line with this build's binary and the test's door directory."""
    out = []
    for k, w in enumerate(words):
        if k > 0 and words[k - 1] == "-C":
            out.append(door_dir)
        elif w == "@TUMBLER_BIN@" or os.path.basename(w) == "tumbler":
            out.append(e2e.tumbler_bin())
        else:
            out.append(w)
    return out


def inetd_line():
    line = next(l for l in shipped("inetd.conf").splitlines() if l.startswith("tumbler-rlogin"))
    f = line.split()
    # service socket protocol wait user program argv...: argv[0] is the program's name.
    return [f[5]] + f[7:]


def xinetd_fields(name):
    text = shipped(name)
    return dict(re.findall(r"^\s*(\w+)\s*=\s*(.*?)\s*$", text, re.M))


def xinetd_line():
    f = xinetd_fields("xinetd.tumbler-rlogin")
    return [f["server"]] + f["server_args"].split()


class CapsPerBoard(unittest.TestCase):
    def serve(self, argv, settings):
        server = inetd.ServerDoor("rlogin", settings)
        self.addCleanup(server.close)
        # The shipped line in place of the test's own.
        server.inetd.close()
        server.inetd = inetd.SmallInetd(local_argv(argv, server.door.path), server.door.path,
                                        server.inetd.env)
        server.port = server.inetd.port
        return server

    def hello(self, server, hello):
        s = inetd.connect(server.port, timeout=30)
        self.addCleanup(s.close)
        s.sendall(hello)
        return s

    def fill_and_overflow(self, server, hello, other):
        callers = []
        for k in range(20):
            s = self.hello(server, hello % k)
            got = inetd.read_until_closed(s, timeout=60, until=b"\x1b[6n")
            self.assertTrue(got.startswith(b"\0") and b"\x1b[6n" in got, "caller %d: %r" % (k, got[:80]))
            callers.append(s)
        over = self.hello(server, hello % 20)
        self.assertEqual(inetd.read_until_closed(over, timeout=30), BUSY)
        server.log.wait_for("has its 20 calls")
        # The cap is the board's: another board's caller is taken.
        s = self.hello(server, other)
        got = inetd.read_until_closed(s, timeout=60, until=b"\x1b[6n")
        self.assertIn(b"\x1b[6n", got, "another board's caller")
        callers.append(s)
        self.assertEqual(len(server.busy_nodes()), 21)
        return callers

    def end(self, server, callers):
        for s in callers:
            s.close()
        server.wait_idle(90)

    def test_twenty_through_the_inetd_line_the_twenty_first_busy(self):
        server = self.serve(inetd_line(), [
            "server_nodes = 25", "server_board_cap = 20", "rlogin_handshake_limit = 10",
            "rlogin_board = 127.0.0.1 CAP Cap Board", "rlogin_board = 127.0.0.1 OTH"])
        callers = self.fill_and_overflow(server, b"\0x\0[CAP]Caller %d\0xtrn=TUMBLER\0",
                                         b"\0x\0[OTH]Other\0xtrn=TUMBLER\0")
        self.end(server, callers)
        # The places are free again.
        s = self.hello(server, b"\0x\0[CAP]Again\0xtrn=TUMBLER\0")
        self.assertIn(b"\x1b[6n", inetd.read_until_closed(s, timeout=60, until=b"\x1b[6n"))
        self.end(server, [s])

    def test_twenty_through_the_xinetd_file_by_the_boards_own_cap(self):
        server = self.serve(xinetd_line(), [
            "server_nodes = 25", "server_board_cap = 2", "rlogin_handshake_limit = 10"])
        run = lambda *a: subprocess.run([e2e.tumbler_bin(), "server", "board"] + list(a),
                                        cwd=server.door.path, capture_output=True, text=True,
                                        timeout=30)
        secret = lambda out: re.search(r"^  (\S+-\S{24})$", out, re.M).group(1).encode()
        cap = secret(run("add", "CAP", "127.0.0.1").stdout)
        oth = secret(run("add", "OTH").stdout)
        self.assertEqual(run("cap", "CAP", "20").returncode, 0)
        callers = self.fill_and_overflow(server, b"\0" + cap + b"\0Caller %d\0xtrn=TUMBLER\0",
                                         b"\0" + oth + b"\0Other\0xtrn=TUMBLER\0")
        listed = run("list").stdout
        self.assertRegex(listed, r"(?m)^CAP  active  calls 20 of 20  from 127\.0\.0\.1$")
        self.assertRegex(listed, r"(?m)^OTH  active  calls 1 of 2 \(default\)  from any address$")
        self.end(server, callers)

    def test_no_super_server_cuts_a_board_short(self):
        # (file, its total, its limit per source address)
        limits = []
        for unit in ("tumbler-rlogin.socket", "tumbler-telnet.socket"):
            text = shipped(unit)
            total = int(re.search(r"^MaxConnections=(\d+)$", text, re.M).group(1))
            per = re.search(r"^MaxConnectionsPerSource=(\d+)$", text, re.M)
            limits.append((unit, total, int(per.group(1)) if per else total))
        for name in ("xinetd.tumbler-rlogin", "xinetd.tumbler-telnet"):
            f = xinetd_fields(name)
            per = f.get("per_source", "UNLIMITED")
            limits.append((name, int(f["instances"]), 10 ** 6 if per == "UNLIMITED" else int(per)))
        for name, total, per in limits:
            with self.subTest(name):
                self.assertGreaterEqual(per, total)
                self.assertGreaterEqual(total, 20)
        # inetd knows no live calls, only starts a minute (40 unless the line says).
        for line in shipped("inetd.conf").splitlines():
            if line.startswith("tumbler-"):
                with self.subTest(line.split()[0]):
                    m = re.match(r"nowait\.(\d+)$", line.split()[3])
                    self.assertTrue(m and int(m.group(1)) >= 250, line)


if __name__ == "__main__":
    unittest.main(verbosity=2)
