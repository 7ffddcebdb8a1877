"""A league of three boards, each a door directory with its own binkd on 127.0.0.1
(session passwords, fileboxes, `exec` running the import on receipt): games played
through the real door reach every member's league scoreboard, and the boards agree byte
for byte. A is the hub (it forwards), B and C link to A alone.

Every fault leaves each league board equal to the one this file makes, by the rules of
the local board, from the packets that should count. The board rules here are written
anew from the README, not taken from the door."""

import os
import random
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import unittest

import tumbler_test as e2e

LEAGUE = 7
DOMAIN = "fsxtest"
BANNER = b"************************LEAGUE SCORES****************************"


def tumbler(args, cwd, check=True):
    r = subprocess.run([e2e.tumbler_bin()] + args, cwd=cwd, capture_output=True, timeout=30)
    if check and r.returncode != 0:
        raise AssertionError("tumbler %s: %d %s" % (args, r.returncode, r.stderr.decode()))
    return r.stdout.decode()


def read(path):
    with open(path, "rb") as f:
        return f.read()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_until(what, check, timeout=30):
    deadline = time.monotonic() + timeout
    while True:
        if check():
            return
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.05)


def signed_by(board, body):
    """`body` (a packet up to its signature line) signed with the board's secret key."""
    from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey
    seed = bytes.fromhex(board.door.read("board.key").decode().strip())[:32]
    return body + b"signature " + Ed25519PrivateKey.from_private_bytes(seed).sign(body).hex().encode() + b"\n"


def parse_packet(data):
    """The fields of a packet, or None when it is not whole."""
    fields = {}
    for line in data.split(b"\n")[1:]:
        key, _, value = line.partition(b" ")
        if key:
            fields[key.decode()] = value
    if "signature" not in fields:
        return None
    for k in ("league", "season", "node", "seq", "epoch", "revision"):
        fields[k] = int(fields.get(k, 0))
    return fields


def expected_board(packets, season):
    """Each player (name and board) with the total and date of the last game of theirs
    (the highest count of that board), highest total first, ties by node and count."""
    last = {}
    for p in packets:
        if p["league"] != LEAGUE or p["season"] != season or not p["name"]:
            continue
        key = (p["name"], p["board"])
        if key not in last or (p["epoch"], p["seq"]) > (last[key]["epoch"], last[key]["seq"]):
            last[key] = p
    rows = sorted(last.values(), key=lambda p: (-float(p["total"]), p["node"], p["epoch"], p["seq"]))
    out = BANNER + b"\r\n"
    for p in rows:
        out += p["name"].ljust(20, b".") + p["board"].ljust(20, b".") + p["total"].ljust(20, b".") + p["date"] + b"\r\n"
    return out


class Board:
    def __init__(self, root, node, name, player, seed_total, links, forward=False):
        self.node, self.name, self.player = node, name, player
        self.address = "21:1/%d@%s" % (100 + node, DOMAIN)
        self.door = e2e.DoorDir()
        self.path = self.door.path
        self.port = free_port()
        self.links = links
        self.forward = forward
        self.server = None
        for d in ("in", "inb", "tmp", "out", "unsec"):
            os.makedirs(os.path.join(self.path, d))
        for other in links:
            os.makedirs(self.obox(other))
        self.door.write("tbscor.dat", "%s\r\n %d \r\n12-01-2026\r\n" % (player, seed_total))
        self.cfg, _ = self.door.door_sys_setup(line10=player)
        self.public = tumbler(["league", "keygen", "board.key"], self.path).strip()

    def obox(self, other):
        return os.path.join(self.path, "obox%d" % other)

    def configure(self, coordinator, boards, password):
        conf = ["league_file = league.txt", "league_coordinator = " + coordinator,
                "league_node = %d" % self.node, "league_key = board.key", "league_inbox = in"]
        conf += ["league_outbox = %d obox%d" % (o, o) for o in self.links]
        if self.forward:
            conf.append("league_forward = yes")
        self.door.write("tumbler.conf", "\n".join(conf) + "\n")
        binkd = [
            "domain %s %s/out 21" % (DOMAIN, self.path), "address " + self.address,
            'sysname "%s"' % self.name, 'sysop "Sysop"', 'location "Here"', 'nodeinfo "binkp"',
            "iport %d" % self.port, "listen 127.0.0.1", "bindaddr 127.0.0.1",
            # The board's mail inbound; the league's packets go to each link's ibox, as the
            # guide lays it out.
            "inbound %s/inb" % self.path, "inbound-nonsecure %s/unsec" % self.path,
            "temp-inbound %s/tmp" % self.path, "log %s/binkd.log" % self.path,
            # Without "!": one import when the session ends, whatever it received.
            "exec \"/bin/sh -c 'cd %s && exec %s league import >>import.log 2>&1'\" *.tlp"
            % (self.path, e2e.tumbler_bin()),
        ]
        for o in self.links:
            peer = boards[o]
            binkd.append("node %s -md 127.0.0.1:%d %s - %s %s/in" % (peer.address, peer.port, password(self.node, o),
                                                                    self.obox(o), self.path))
        self.door.write("binkd.cfg", "\n".join(binkd) + "\n")

    def start(self):
        self.server = subprocess.Popen(["binkd", "-s", self.file("binkd.cfg")], cwd=self.path,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        def listening():
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return True
            except OSError:
                return False
        wait_until("binkd of " + self.name, listening)

    def stop(self):
        if self.server:
            self.server.send_signal(signal.SIGTERM)
            try:
                self.server.wait(10)
            except subprocess.TimeoutExpired:
                self.server.kill()
                self.server.wait()
            self.server = None

    def poll(self, peer):
        r = subprocess.run(["binkd", "-p", "-P", peer.address, self.file("binkd.cfg")], cwd=self.path,
                           capture_output=True, timeout=60)
        assert r.returncode == 0, (self.name, r.stderr[-500:], self.door.read("binkd.log")[-2000:])

    def file(self, name):
        return os.path.join(self.path, name)

    def board(self):
        return self.door.read("TBLGTOPS.DAT") if self.door.exists("TBLGTOPS.DAT") else b""

    def inbox_packets(self):
        return [n for n in os.listdir(self.file("in")) if n.startswith("tumbler-")]

    def bad(self):
        d = self.file("in/bad")
        return sorted(n for n in os.listdir(d) if not n.endswith(".why")) if os.path.isdir(d) else []

    def play(self, env=None, league_item=False, player=None):
        """One game quit at once (its record repeats the player's total)."""
        self.door.write_door_sys(line10=player or self.player)
        c = e2e.Caller([self.cfg], self.path, env=env)
        try:
            lines = c.wait_for("Quit before playing", timeout=15)
            assert any("5. League scoreboard" in l for l in lines) == league_item, lines
            c.send("1")
            c.wait_for("Switches correct =", timeout=15)
            c.quit_game()
            assert c.wait_exit(timeout=15) == 0
        finally:
            c.close()


class ThreeBoards(unittest.TestCase):
    def setUp(self):
        if not shutil.which("binkd"):
            self.skipTest("binkd is not installed")
        self.root = tempfile.mkdtemp(prefix="tumbler-league-", dir=e2e.temp_root())
        self.addCleanup(shutil.rmtree, self.root, True)
        self.coordinator = tumbler(["league", "keygen", os.path.join(self.root, "coord.key")], self.root).strip()
        boards = [(1, "Alpha BBS", "Ann Alpha", 120000, [2, 3], True),
                (2, "Beta BBS", "Bob Beta", 90000, [1], False),
                (3, "Gamma BBS", "Cy Gamma", 150000, [1], False)]
        self.boards = {}
        for node, name, player, seed, links, forward in boards:
            b = Board(self.root, node, name, player, seed, links, forward)
            self.addCleanup(b.door.cleanup)
            self.addCleanup(b.stop)
            self.boards[node] = b
        passwords = {frozenset((1, 2)): "s3cretAB", frozenset((1, 3)): "s3cretAC"}
        for b in self.boards.values():
            b.configure(self.coordinator, self.boards, lambda x, y: passwords[frozenset((x, y))])
        self.season = 1
        self.write_league()
        self.packets = []  # every packet that should count, as it was made
        for b in self.boards.values():
            b.start()

    def write_league(self, members=None, league=LEAGUE, season=None, to=None, revision=None):
        members = members or list(self.boards.values())
        text = "tumbler league 1\nleague %d\nseason %d\n" % (league, season or self.season)
        if revision:
            text += "revision %d\n" % revision
        for b in members:
            text += "member %d %s %s %s\n" % (b.node, b.address, b.public, b.name)
        path = os.path.join(self.root, "league.txt")
        with open(path, "w") as f:
            f.write(text)
        tumbler(["league", "sign", path, os.path.join(self.root, "coord.key")], self.root)
        for b in to or self.boards.values():
            shutil.copy(path, b.file("league.txt"))

    def take_new_packets(self, board):
        """The packets a game just put in the board's outboxes (the same one in each)."""
        made = {}
        for o in board.links:
            for n in os.listdir(board.obox(o)):
                made[n] = read(os.path.join(board.obox(o), n))
        for n, data in sorted(made.items()):
            p = parse_packet(data)
            if p["node"] == board.node and all((q["node"], q["seq"], q["season"], q["epoch"]) !=
                                               (p["node"], p["seq"], p["season"], p["epoch"]) for q in self.packets):
                self.packets.append(p)

    def play(self, node, **kw):
        b = self.boards[node]
        b.play(league_item=True, **kw)
        self.take_new_packets(b)

    def sync(self, online=(1, 2, 3)):
        """B and C poll the hub, then again for what the hub forwarded."""
        a = self.boards[1]
        for _ in range(2):
            for n in (2, 3):
                if n in online:
                    self.boards[n].poll(a)
                    wait_until("the hub's import", lambda: not a.inbox_packets())
        for n in online:
            wait_until("the import of node %d" % n, lambda: not self.boards[n].inbox_packets())

    def assert_boards(self, label, online=(1, 2, 3)):
        for n in online:
            # A board that lost its league files lost its own games of before: no far end
            # sends a board its own games back.
            lost = getattr(self, "lost", {}).get(n, set())
            want = expected_board([p for p in self.packets if (p["node"], p["epoch"], p["seq"]) not in lost],
                                  self.season)
            got = self.boards[n].board()
            self.assertEqual(got, want, "%s: the league board of node %d" % (label, n))

    def deliver(self, name, data, via=2):
        """A file put in a spoke's filebox for the hub, as a far end would send it."""
        with open(os.path.join(self.boards[via].obox(1), name), "wb") as f:
            f.write(data)

    def status(self, node):
        return tumbler(["league", "status"], self.boards[node].path)

    def test_games_and_faults_leave_every_board_as_the_packets_that_count(self):
        a, b, c = self.boards[1], self.boards[2], self.boards[3]
        self.play(1)
        self.sync()
        self.assertIn(b"Ann Alpha", b.board())
        self.assert_boards("a game on A")
        self.play(2)
        self.play(3)
        self.sync()
        self.assert_boards("a game on each")
        self.assertEqual(a.board(), b.board())
        self.assertEqual(b.board(), c.board())

        # Faulty copies of B's first game, each under a name of its own.
        first_b = [p for p in self.packets if p["node"] == 2][0]
        data = self._packet_bytes(first_b)
        rogue = self._rogue_packets()
        cases = [
            ("duplicate", "tumbler-7-1-2-1.tlp", data, False),
            ("truncated", "tumbler-7-1-2-1-cut.tlp", data[:-40], True),
            ("changed after signing", "tumbler-7-1-2-1-changed.tlp", data.replace(b"total  90000", b"total  990000"), True),
            ("forged: signed with another member's key", "tumbler-7-1-2-1-forged.tlp",
             signed_by(c, data[:data.index(b"signature ")].replace(b"seq 1", b"seq 9")), True),
            ("non-member", "tumbler-7-1-4-1.tlp", rogue["non-member"], True),
            ("wrong league", "tumbler-8-1-2-1.tlp", rogue["wrong league"], True),
        ]
        for label, name, payload, bad in cases:
            with self.subTest(label):
                before = a.bad()
                self.deliver(name, payload)
                self.sync()
                self.assert_boards(label)
                self.assertEqual(len(a.bad()) - len(before), 1 if bad else 0, a.bad())
                if bad:
                    self.assertIn(name.encode(), a.door.error_log())

        with self.subTest("out of order, and a gap that fills later"):
            for _ in range(3):
                self.play(2)
            held = os.path.join(self.root, "held")
            os.makedirs(held)
            names = sorted(os.listdir(b.obox(1)), key=lambda n: int(n.split("-")[4].split(".")[0]))
            self.assertEqual(len(names), 3)
            for n in names[:2]:
                shutil.move(os.path.join(b.obox(1), n), held)
            self.sync()  # the last game first
            self.assertIn("#4 of", self.status(1))
            self.assertIn("/ missing 2-3", self.status(1))
            shutil.move(os.path.join(held, names[0]), b.obox(1))
            self.sync()
            self.assertIn("/ missing 3", self.status(1))
            self.assertIn("/ missing 3", self.status(3))
            shutil.move(os.path.join(held, names[1]), b.obox(1))
            self.sync()
            self.assert_boards("out of order")
            self.assertNotIn("/ missing 3", self.status(3))

        with self.subTest("a board offline for a while, then catching up"):
            c.stop()
            self.play(1, player="Ada Away")
            self.play(2)
            self.sync(online=(1, 2))
            self.assert_boards("while C is offline", online=(1, 2))
            self.assertNotEqual(c.board(), a.board())
            c.start()
            self.sync()
            self.assert_boards("C caught up")

        with self.subTest("a clock a day ahead: dates as sent"):
            self.play(3, env={"TZ": "UTC-24"})
            self.sync()
            self.assert_boards("skewed clock")
            mine = [l for l in a.board().split(b"\r\n") if l.startswith(b"Cy Gamma")]
            tomorrow = time.strftime("%m-%d-%Y", time.gmtime(time.time() + 86400)).encode()
            self.assertTrue(mine and mine[0].endswith(tomorrow), mine)

        with self.subTest("an old season's packet after the reset"):
            self.play(2)
            old = {n: read(os.path.join(b.obox(1), n)) for n in os.listdir(b.obox(1))}
            for n in old:
                os.remove(os.path.join(b.obox(1), n))
            self.season = 2
            self.write_league()
            self.play(1)
            for n, d in old.items():
                self.deliver(n, d)
            self.sync()
            self.assert_boards("new season")
            self.assertIn(b"old season", a.door.error_log())
            self.assertEqual(a.board().count(b"\r\n"), 2)  # the banner and A's one game

        self.assertEqual(a.board(), b.board())
        self.assertEqual(b.board(), c.board())
        # The scores command prints the league board too, as the board's file has it.
        printed = subprocess.run([e2e.tumbler_bin(), "scores", "--league"], cwd=c.path, capture_output=True,
                                 timeout=30)
        self.assertEqual((printed.returncode, printed.stdout), (0, c.board()))
        # The local files hold the board's own games alone.
        local = a.door.read_any_case("tbtopscs.dat").split(b"\r\n")[1:-1]
        self.assertEqual(sorted(l[:20].rstrip(b".") for l in local), [b"Ada Away", b"Ann Alpha"])
        # The menu's fifth item shows the league board.
        call = e2e.Caller([b.cfg], b.path)
        try:
            call.wait_for("5. League scoreboard", timeout=15)
            call.send("5")
            lines = call.wait_for("LEAGUE SCORES", timeout=10)
            self.assertTrue(any("Ann Alpha...........Alpha BBS" in l for l in lines), lines)
        finally:
            call.close()

    def league_files(self, board):
        return [n for n in os.listdir(board.path) if n.upper().startswith("TBL")]

    def test_lost_and_restored_files_membership_and_waiting_packets(self):
        a, b, c = self.boards[1], self.boards[2], self.boards[3]
        self.play(2)
        self.sync()
        with self.subTest("B's league files put back from a copy, then lost"):
            copy = os.path.join(self.root, "copy")
            os.makedirs(copy)
            for n in self.league_files(b):
                shutil.copy2(b.file(n), copy)
            self.play(2, player="Bea Beta")
            self.sync()
            for n in os.listdir(copy):
                shutil.copy2(os.path.join(copy, n), b.file(n))
            self.play(2, player="Bea Beta")
            self.sync()
            self.assert_boards("after the copy was put back")
            for n in self.league_files(b):
                os.remove(b.file(n))
            self.lost = {2: {(p["node"], p["epoch"], p["seq"]) for p in self.packets if p["node"] == 2}}
            self.play(2)
            self.sync()
            self.assert_boards("after the files were lost")
            self.assertEqual(a.bad(), [])
            self.assertEqual(c.bad(), [])
            self.assertIn("count begun anew 2 time(s)", self.status(3))

        with self.subTest("a different game under a count held: a conflict in bad/ and in status"):
            last = [p for p in self.packets if p["node"] == 2][-1]
            data = self._packet_bytes(last)
            body = data[:data.index(b"signature ")].replace(b"total " + last["total"], b"total  777777")
            self.deliver("tumbler-7-1-2-conflict.tlp", signed_by(b, body))
            self.sync()
            self.assert_boards("conflict")
            self.assertEqual(a.bad(), ["tumbler-7-1-2-conflict.tlp"])
            self.assertIn("PROBLEM: 1 conflict(s)", self.status(1))
            self.assertIn(b"a conflict", a.door.error_log())

        with self.subTest("a member dropped while its game is in transit: judged by the file it was played under"):
            c.stop()
            self.play(3)  # under revision 1, C a member
            self.write_league(members=[a, b], revision=2, to=[a, b])
            c.start()
            self.sync()
            self.assert_boards("C's last game", online=(1, 2))
            self.write_league(members=[a, b], revision=2)
            self.assertIn("names node 3, which is no member", self.status(1))
            self.play(1)  # A still links to C: B gets it all the same
            self.sync(online=(1, 2))
            self.assert_boards("after C left", online=(1, 2))

        with self.subTest("a packet for a later season waits, noted once"):
            body = (b"tumbler league packet 2\nleague 7\nseason 5\nrevision 1\nnode 2\nepoch 1\nseq 1\n"
                    b"board Beta BBS\nname Later Lou\ntotal  5000\ndate 12-20-2026\n")
            with open(os.path.join(a.file("in"), "tumbler-7-5-2-1-1.tlp"), "wb") as f:
                f.write(signed_by(b, body))
            tumbler(["league", "import"], a.path)
            tumbler(["league", "import"], a.path)
            tumbler(["league", "import"], a.path)
            self.assertEqual(a.door.error_log().count(b"tumbler-7-5-2-1-1.tlp is of season 5"), 1)
            self.assertEqual(a.inbox_packets(), ["tumbler-7-5-2-1-1.tlp"])
            os.remove(os.path.join(a.file("in"), "tumbler-7-5-2-1-1.tlp"))

        with self.subTest("a new season's league file: the board is the new season's at once"):
            self.season = 2
            self.write_league(members=[a, b], revision=1)
            printed = tumbler(["scores", "--league"], b.path)
            self.assertEqual(printed.encode(), BANNER + b"\r\n")
            self.assertEqual(b.board(), BANNER + b"\r\n")

        with self.subTest("a key others may read: the game is kept and sent once mended"):
            os.chmod(b.file("board.key"), 0o644)
            self.assertIn("PROBLEM: league_key", self.status(2))
            self.play(2)
            self.assertEqual(os.listdir(b.obox(1)), [])
            os.chmod(b.file("board.key"), 0o600)
            tumbler(["league", "import"], b.path)
            self.take_new_packets(b)
            self.sync(online=(1, 2))
            self.assert_boards("the kept game", online=(1, 2))

    def _packet_bytes(self, p):
        body = b"tumbler league packet 2\n"
        for k in ("league", "season", "revision", "node", "epoch", "seq"):
            body += b"%s %d\n" % (k.encode(), p[k])
        for k in ("board", "name", "total", "date", "signature"):
            body += k.encode() + b" " + p[k] + b"\n"
        return body

    def _rogue_packets(self):
        """Games on boards outside the league: node 4, signed by its own key and listed in
        a league file of its own; and a member's node in league 8."""
        out = {}
        for label, node, league in (("non-member", 4, LEAGUE), ("wrong league", 2, 8)):
            r = Board(self.root, node, "Rogue %d" % league, "Rex Rogue", 500000, [1])
            self.addCleanup(r.door.cleanup)
            r.configure(self.coordinator, self.boards, lambda x, y: "unused")
            self.write_league(members=[self.boards[1], r], league=league, to=[r])
            r.play(league_item=True)
            out[label] = read(os.path.join(r.obox(1), os.listdir(r.obox(1))[0]))
        self.write_league()
        return out


class NoLeague(unittest.TestCase):
    def test_a_game_without_a_league_leaves_no_league_file_and_four_items(self):
        door = e2e.DoorDir()
        self.addCleanup(door.cleanup)
        cfg, _ = door.door_sys_setup()
        before = set(os.listdir(door.path))
        c = e2e.Caller([cfg], door.path)
        try:
            lines = c.wait_for("Quit before playing", timeout=15)
            self.assertFalse(any("League" in l for l in lines), lines)
            c.send("1")
            c.wait_for("Switches correct =", timeout=15)
            c.quit_game()
            self.assertEqual(c.wait_exit(timeout=15), 0)
        finally:
            c.close()
        made = sorted(n for n in set(os.listdir(door.path)) - before if not n.startswith("."))  # .door-stderr: the launcher's
        self.assertEqual(made, ["TBSCOR.DAT", "TBTOPSCS.DAT", "TBTOPSCS.IDX"])


class FarNamesShownAsText(unittest.TestCase):
    def test_control_bytes_of_a_far_file_name_are_shown_escaped(self):
        # One board, no binkd: a file the far end named to clear the sysop's screen and
        # set the terminal's title, taken by the import and listed by status.
        root = tempfile.mkdtemp(prefix="tumbler-league-", dir=e2e.temp_root())
        self.addCleanup(shutil.rmtree, root, True)
        coordinator = tumbler(["league", "keygen", os.path.join(root, "coord.key")], root).strip()
        a = Board(root, 1, "Alpha BBS", "Ann Alpha", 1000, [])
        self.addCleanup(a.door.cleanup)
        a.configure(coordinator, {1: a}, None)
        league = os.path.join(root, "league.txt")
        with open(league, "w") as f:
            f.write("tumbler league 1\nleague %d\nseason 1\nmember 1 %s %s %s\n" % (LEAGUE, a.address, a.public, a.name))
        tumbler(["league", "sign", league, os.path.join(root, "coord.key")], root)
        shutil.copy(league, a.file("league.txt"))
        name = b"tumbler-x\x1b[2J\x1b]0;owned\x07\n.tlp"
        with open(os.path.join(a.file("in").encode(), name), "wb") as f:
            f.write(b"not a packet\n")
        r = subprocess.run([e2e.tumbler_bin(), "league", "import"], cwd=a.path, capture_output=True, timeout=30)
        shown = "tumbler-x\\x1B[2J\\x1B]0;owned\\x07\\x0A.tlp"
        for label, text in (("import's standard error", r.stderr), ("LINTEL.ERR", a.door.error_log()),
                            ("status", tumbler(["league", "status"], a.path).encode())):
            with self.subTest(label):
                self.assertIn(shown.encode(), text)
                self.assertNotIn(b"\x1b", text)
                self.assertNotIn(b"\x07", text)
        self.assertEqual(a.bad(), [name.decode()])


class KilledImport(unittest.TestCase):
    """kill -9 of the import at random moments: the league log stays whole, every packet
    is taken once or still in the inbox, and the last run makes the board of them all.
    The packets are signed here with B's key (an Ed25519 of Python's own), many of
    them, so that an import lasts long enough for kills to fall inside it."""

    COUNT = 200

    def test_kill_at_random_moments(self):
        root = tempfile.mkdtemp(prefix="tumbler-league-kill-", dir=e2e.temp_root())
        self.addCleanup(shutil.rmtree, root, True)
        coordinator = tumbler(["league", "keygen", os.path.join(root, "coord.key")], root).strip()
        sender = Board(root, 2, "Beta BBS", "Bob Beta", 90000, [1])
        target = Board(root, 1, "Alpha BBS", "Ann Alpha", 0, [2])
        for b in (sender, target):
            self.addCleanup(b.door.cleanup)
            b.configure(coordinator, {1: target, 2: sender}, lambda x, y: "unused")
        text = "tumbler league 1\nleague %d\nseason 1\n" % LEAGUE
        for b in (target, sender):
            text += "member %d %s %s %s\n" % (b.node, b.address, b.public, b.name)
        path = os.path.join(root, "league.txt")
        with open(path, "w") as f:
            f.write(text)
        tumbler(["league", "sign", path, os.path.join(root, "coord.key")], root)
        shutil.copy(path, target.file("league.txt"))
        packets = {}
        for seq in range(1, self.COUNT + 1):
            body = (b"tumbler league packet 1\nleague %d\nseason 1\nnode 2\nseq %d\nboard Beta BBS\n"
                    b"name Player %d\ntotal  %d\ndate 12-20-2026\n" % (LEAGUE, seq, seq % 37, seq * 10000))
            packets["tumbler-7-1-2-%d.tlp" % seq] = signed_by(sender, body)
        want = expected_board([parse_packet(d) for d in packets.values()], 1)
        rng = random.Random(int(os.environ.get("TUMBLER_LEAGUE_SEED", "0")) or None)

        def fresh():
            for n in os.listdir(target.path):
                if n.upper().startswith("TBL"):
                    os.remove(target.file(n))
            for n, d in packets.items():
                with open(os.path.join(target.file("in"), n), "wb") as f:
                    f.write(d)

        # The kills fall over the time a whole import takes here.
        fresh()
        began = time.monotonic()
        tumbler(["league", "import"], target.path)
        whole = time.monotonic() - began
        self.assertEqual(target.board(), want)
        partial = 0  # kills that left packets taken while some were still in the inbox
        for round_ in range(6):
            fresh()
            for attempt in range(40):
                if not target.inbox_packets():
                    break
                p = subprocess.Popen([e2e.tumbler_bin(), "league", "import"], cwd=target.path,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                time.sleep(rng.uniform(0, whole))
                p.send_signal(signal.SIGKILL)
                p.wait(10)
                log = target.door.read("TBLEAGUE.DAT") if target.door.exists("TBLEAGUE.DAT") else b""
                origins = [l.split(b" ") for l in log.split(b"\r\n")[4::5] if l]
                taken = [int(o[3]) for o in origins if len(o) == 5 and len(o[4]) == 128]
                self.assertEqual(len(taken), len(set(taken)), "a record counted twice")
                waiting = {parse_packet(packets[n])["seq"] for n in target.inbox_packets()}
                self.assertEqual(set(taken) | waiting, set(range(1, self.COUNT + 1)),
                                 "a packet lost (round %d)" % round_)
                partial += bool(taken) and bool(waiting)
            tumbler(["league", "import"], target.path)
            self.assertEqual(target.inbox_packets(), [])
            self.assertEqual(target.board(), want, "round %d" % round_)
        self.assertGreater(partial, 0, "no kill fell inside an import")

if __name__ == "__main__":
    unittest.main(verbosity=2)
