"""Boards by secret: `tumbler server board` keeps the book, the rlogin front end takes
a board's call by the secret in its client-user field (good, wrong, rotated,
suspended, another board's tag, another address), the old address list still works,
and fail2ban's filter from examples/ matches every refused login the tests produce."""

import os
import re
import shlex
import shutil
import subprocess
import unittest

import tumbler_test as e2e
from tumbler_test import fail2ban, inetd

RLOGIN = shutil.which("rsh-redone-rlogin")
SETTINGS = ["rlogin_handshake_limit = 3", "server_nodes = 3", "rlogin_board = 127.0.0.1 OLD Old Timer"]


def board(door, *args):
    """`tumbler server board ARGS` in the door directory: (exit code, stdout, stderr)."""
    r = subprocess.run([e2e.tumbler_bin(), "server", "board"] + list(args), cwd=door.path,
                       capture_output=True, text=True, timeout=30)
    return r.returncode, r.stdout, r.stderr


def secret_of(out):
    m = re.search(r"^  ([A-Z0-9]+-[0-9A-Z]{24})$", out, re.M)
    assert m, out
    return m.group(1)


class BoardsBySecret(unittest.TestCase):
    def setUp(self):
        self.server = inetd.ServerDoor("rlogin", SETTINGS)
        self.addCleanup(self.server.close)

    def call(self, hello, source="127.0.0.1"):
        """What the server sends until it closes, or until the door's first probe."""
        s = inetd.connect(self.server.port, source)
        try:
            s.sendall(hello)
            got = inetd.read_until_closed(s, timeout=15, until=b"\x1b[6n")
        finally:
            s.close()
        self.server.wait_idle(15)
        return got

    def test_the_book_and_what_each_secret_gets(self):
        door = self.server.door
        code, out, err = board(door, "add", "ABC", "Amiga Cafe")
        self.assertEqual((code, err), (0, ""))
        abc = secret_of(out)
        code, out, _ = board(door, "add", "XY", "127.0.0.2", "Far Away")
        xy = secret_of(out)
        self.assertEqual(board(door, "add", "ABC")[0], 1, "a tag is added once")
        self.assertEqual(os.stat(door.file("tumbler.boards")).st_mode & 0o777, 0o600)
        book = door.read("tumbler.boards")
        self.assertNotIn(abc.encode(), book, "the secret is stored hashed")
        self.assertIn(b"$argon2id$", book)

        admitted = lambda got: got.startswith(b"\0") and b"\x1b[6n" in got
        # (label, sysop's step first, the hello, source, admitted or the one line, logged)
        cases = [
            ("the board's secret", None, b"\0" + abc.encode() + b"\0[ABC]Ann\0xtrn=TUMBLER/38400\0",
             "127.0.0.1", True, "[ABC]Ann from 127.0.0.1 on node"),
            ("its secret typed in small letters, no tag", None,
             b"\0" + abc.lower().encode() + b"\0Bea\0xtrn=tumbler\0", "127.0.0.1", True, "[ABC]Bea from"),
            ("a wrong secret", None, b"\0ABC-" + b"0" * 24 + b"\0[ABC]Cid\0xtrn=TUMBLER\0", "127.0.0.1",
             b"Your board's secret is not right.",
             "login refused from 127.0.0.1 (rlogin): wrong secret for board ABC"),
            ("the tag of another board", None, b"\0" + abc.encode() + b"\0[XY]Dan\0xtrn=TUMBLER\0",
             "127.0.0.1", b"Your board may not call as [XY].",
             "login refused from 127.0.0.1 (rlogin): board ABC calling as [XY]"),
            ("from an address not the board's", None, b"\0" + xy.encode() + b"\0Eve\0xtrn=TUMBLER\0",
             "127.0.0.1", b"Your board may not call from this address.",
             "login refused from 127.0.0.1 (rlogin): board XY from an address not its own"),
            ("from the board's address", None, b"\0" + xy.encode() + b"\0Fay\0xtrn=TUMBLER\0",
             "127.0.0.2", True, "[XY]Fay from 127.0.0.2"),
            ("no secret from an address only secrets may call from", None, b"\0\0Gus\0xtrn=TUMBLER\0",
             "127.0.0.3", b"Your board sent no secret.", "login refused from 127.0.0.3 (rlogin): no secret"),
            ("suspended", ("suspend", "ABC"), b"\0" + abc.encode() + b"\0Hal\0xtrn=TUMBLER\0", "127.0.0.1",
             b"Your board's calls to this door server are suspended.",
             "login refused from 127.0.0.1 (rlogin): board ABC is suspended"),
            ("resumed", ("resume", "ABC"), b"\0" + abc.encode() + b"\0Ida\0xtrn=TUMBLER\0", "127.0.0.1",
             True, "[ABC]Ida from"),
            ("the secret before a rotation", ("rotate", "ABC"),
             b"\0" + abc.encode() + b"\0Jo\0xtrn=TUMBLER\0", "127.0.0.1",
             b"Your board's secret is not right.",
             "login refused from 127.0.0.1 (rlogin): wrong secret for board ABC"),
            ("a board of the old address list, no secret", None, b"\0bob\0Ken\0xtrn=TUMBLER\0", "127.0.0.1",
             True, "[OLD]Ken from 127.0.0.1"),
            ("the old list's board as another's", None, b"\0bob\0[ABC]Lee\0xtrn=TUMBLER\0", "127.0.0.1",
             b"Your board may not call as [ABC].", "login refused from 127.0.0.1 (rlogin): calling as [ABC]"),
        ]
        rotated = None
        for label, step, hello, source, expect, logged in cases:
            with self.subTest(label):
                if step:
                    code, out, err = board(door, *step)
                    self.assertEqual((code, err), (0, ""))
                    if step[0] == "rotate":
                        rotated = secret_of(out)
                got = self.call(hello, source)
                if expect is True:
                    self.assertTrue(admitted(got), got[:80])
                else:
                    self.assertEqual(got, b"\0" + expect + b"\r\n")
                self.server.log.wait_for(logged)
        self.assertTrue(admitted(self.call(b"\0" + rotated.encode() + b"\0Max\0xtrn=TUMBLER\0")),
                        "the rotated secret")
        code, out, _ = board(door, "list")
        self.assertRegex(out, r"(?m)^ABC  active  calls 0 of 10 \(default\)  from any address  Amiga Cafe$")
        self.assertRegex(out, r"(?m)^XY  active  calls 0 of 10 \(default\)  from 127\.0\.0\.2  Far Away$")
        self.assertEqual(board(door, "remove", "XY")[0], 0)
        self.assertEqual(self.call(b"\0" + xy.encode() + b"\0Ned\0xtrn=TUMBLER\0", "127.0.0.2"),
                         b"\0Your board's secret is not right.\r\n", "a removed board")

        log = self.server.log.read()
        for secret in (abc, xy, rotated):
            self.assertFalse([l for l in log if secret in l or secret.lower() in l], "never logged")
        self.check_fail2ban(log)

    def check_fail2ban(self, log):
        if not fail2ban.available():
            self.skipTest("fail2ban is needed (scripts/ensure-deps.sh test)")
        refused = [l for l in log if "login refused from" in l]
        self.assertGreaterEqual(len(refused), 7, log)
        read, hits = fail2ban.matched(log)
        self.assertEqual(read, len(log))
        self.assertEqual(len(hits), len(refused), "every refused login and nothing else: %r" % hits)
        self.assertTrue(all("login refused from" in h for h in hits), hits)
        hosts = set(re.findall(r"login refused from (\S+) ", "\n".join(refused)))
        self.assertEqual(hosts, {"127.0.0.1", "127.0.0.2", "127.0.0.3"})
        passed, said = fail2ban.jail_test()
        self.assertTrue(passed, said)

    def test_the_guides_board_commands(self):
        block = e2e.guide_block("boards by secret")
        said = []
        for line in block.splitlines():
            words = shlex.split(line)
            if words[0] == "cd":
                continue
            # As the door directory's owner: this test's user.
            self.assertEqual(words[:7], ["runuser", "-u", "games", "--", "/usr/games/tumbler", "server", "board"],
                             line)
            code, out, err = board(self.server.door, *words[7:])
            self.assertEqual((code, err), (0, ""), line)
            said.append(out)
        self.assertRegex(said[0], r"(?m)^  ABC-[0-9A-Z]{24}$")
        self.assertIn("ABC  active  calls 0 of 10 (default)  from 192.0.2.10  Amiga Cafe BBS", said[1])
        self.assertNotEqual(secret_of(said[0]), secret_of(said[3]), "rotated")
        self.assertRegex(board(self.server.door, "list")[1], r"^ABC  active  calls 0 of 20  from 192\.0\.2\.10")

    @unittest.skipUnless(RLOGIN, "rsh-redone-client is needed (scripts/ensure-deps.sh test)")
    def test_rsh_redone_rlogin_calls_with_a_secret(self):
        # That client sends the local user in the client-user field and -l's word in the
        # server-user field: so the secret goes in -l, and the caller is the local user.
        self.server.configure(["rlogin_handshake_limit = 3", "rlogin_name_field = client-user"])
        secret = secret_of(board(self.server.door, "add", "RSH", "127.0.0.1")[1])
        caller = e2e.LineEnd("stdio")
        self.addCleanup(caller.close)
        caller.start([RLOGIN, "-l", secret, "-p", str(self.server.port), "127.0.0.1"],
                     self.server.door.path, {"TERM": "xtrn=TUMBLER"}, port=None)
        caller.wait_for("Quit before playing", timeout=20)
        self.server.log.wait_for("[RSH]root from 127.0.0.1" if os.getuid() == 0 else "[RSH]")
        caller.hang_up()
        self.server.wait_idle(15)
        self.assertFalse([l for l in self.server.log.read() if secret in l])


if __name__ == "__main__":
    unittest.main(verbosity=2)
