"""`tumbler compact` and `tumbler reset` in a door directory while nodes play: the
door's totals and board are the same after a compaction, the old files stay beside
the new ones, and a game that ends during either is never lost."""

import fcntl
import os
import re
import subprocess
import threading
import time
import unittest

import tumbler_test as e2e
from tumbler_test import fault_lib

BANNER = fault_lib.SCOREBOARD_BANNER + b"\r\n"


def record(name, total, date="12-01-1994"):
    return b"%s\r\n %d \r\n%s\r\n" % (name.encode(), total, date.encode())


def tool(door, command):
    return subprocess.run([e2e.tumbler_bin(), command], cwd=door.path, capture_output=True, timeout=30)


def append_as_a_node(path, data):
    """What the door does at a game's end: one write under the exclusive lock."""
    fd = os.open(path, os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o644)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX)
        os.write(fd, data)
    finally:
        os.close(fd)


def waits_for_lock(pid):
    """Whether process `pid` is blocked waiting for a file lock."""
    with open("/proc/locks") as f:
        return any("->" in l and l.split()[5] == str(pid) for l in f)


class Upkeep(unittest.TestCase):
    def setUp(self):
        self.door = e2e.DoorDir()
        self.addCleanup(self.door.cleanup)
        self.log = self.door.file("TBSCOR.DAT")

    def archives(self, stem):
        return sorted(n for n in os.listdir(self.door.path) if n.startswith(stem + "."))

    def test_a_compacted_log_plays_on_as_before(self):
        old = (record("Jane Caller", 10000) + record("Ann Other", 50000) + record("Jane Caller", 90000)
               + record("Ann Other", 50000) + record("Bob", 20000))
        self.door.write("TBSCOR.DAT", old)
        run = tool(self.door, "compact")
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertRegex(run.stdout.decode(), r"^tumbler compact: TBSCOR.DAT from 158 to 92 bytes; "
                         r"the old log is TBSCOR.DAT.\d{8}-\d{6}\n$")
        self.assertEqual(self.door.read(self.archives("TBSCOR.DAT")[0]), old)
        self.assertEqual(self.door.read("TBSCOR.DAT"),
                         record("Jane Caller", 90000) + record("Ann Other", 50000) + record("Bob", 20000))

        # The caller's total and the best player are what they were; a quit repeats the total.
        cfg, _ = self.door.door_sys_setup()
        c = e2e.Caller([cfg], self.door.path)
        self.addCleanup(c.close)
        c.wait_for("Quit before playing", timeout=15)
        c.send("1")
        lines = c.wait_for("Switches correct =", timeout=15)
        self.assertEqual(lines[17][51:59], " 90000  ", c.dump("your total"))
        self.assertEqual(lines[19][52:63], "Jane Caller", c.dump("best player"))
        c.quit_game()
        self.assertEqual(c.wait_exit(timeout=10), 0)
        self.assertRegex(self.door.read("TBSCOR.DAT"), rb"\r\nJane Caller\r\n 90000 \r\n\d\d-\d\d-\d{4}\r\n$")
        self.assertEqual(self.door.error_log(), b"")

    def test_reset_starts_a_season(self):
        self.door.write("TBSCOR.DAT", record("Ann", 10000))
        self.door.write("TBTOPSCS.DAT", BANNER + b"Ann................. 10000..............12-01-1994\r\n")
        run = tool(self.door, "reset")
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(self.door.read("TBSCOR.DAT"), b"")
        self.assertEqual(self.door.read("TBTOPSCS.DAT"), BANNER)
        self.assertEqual(len(self.archives("TBSCOR.DAT")), 1)
        self.assertEqual(self.door.read(self.archives("TBTOPSCS.DAT")[0])[:len(BANNER)], BANNER)

    def test_a_game_ending_while_the_log_is_compacted_is_kept(self):
        # The node holds the lock for its append when the command starts: the command
        # waits, and compacts the log with the node's record in it.
        self.door.write("TBSCOR.DAT", record("Ann", 10000) + record("Ann", 20000))
        fd = os.open(self.log, os.O_WRONLY | os.O_APPEND)
        self.addCleanup(os.close, fd)
        fcntl.flock(fd, fcntl.LOCK_EX)
        proc = subprocess.Popen([e2e.tumbler_bin(), "compact"], cwd=self.door.path,
                                stdout=subprocess.DEVNULL)
        self.addCleanup(proc.kill)
        deadline = time.monotonic() + 10
        while not waits_for_lock(proc.pid) and proc.poll() is None and time.monotonic() < deadline:
            time.sleep(0.01)
        self.assertTrue(waits_for_lock(proc.pid), "compact did not wait for the node's lock")
        os.write(fd, record("Cy", 30000))
        fcntl.flock(fd, fcntl.LOCK_UN)
        self.assertEqual(proc.wait(timeout=20), 0)
        self.assertEqual(self.door.read("TBSCOR.DAT"), record("Ann", 20000) + record("Cy", 30000))

    def test_nodes_appending_through_compactions_and_resets_lose_nothing(self):
        self.door.write("TBSCOR.DAT", b"".join(record("Old %d" % (i % 50), i) for i in range(20000)))
        names = ["Node%d Game%d" % (n, g) for n in range(4) for g in range(60)]

        def node(n):
            for g in range(60):
                append_as_a_node(self.log, record("Node%d Game%d" % (n, g), 10000))
                time.sleep(0.005)

        threads = [threading.Thread(target=node, args=(n,)) for n in range(4)]
        for t in threads:
            t.start()
        season_ends = []
        rounds = 0
        try:
            # Upkeep runs all the while the nodes play (a reset every fifth round).
            while any(t.is_alive() for t in threads) and rounds < 500:
                rounds += 1
                run = tool(self.door, "reset" if rounds % 5 == 0 else "compact")
                self.assertEqual(run.returncode, 0, run.stderr)
                found = re.search(rb"the old ones are (TBSCOR\.DAT\.[\d.-]+)", run.stdout)
                if found:
                    season_ends.append(found.group(1).decode())
        finally:
            for t in threads:
                t.join(30)
        # Every game is in this season's log or in a season's archive that a reset made.
        kept = self.door.read("TBSCOR.DAT") + b"".join(self.door.read(a) for a in season_ends)
        names_kept = {r[0].decode() for r in fault_lib.score_records(kept)}
        self.assertEqual([n for n in names if n not in names_kept], [], "games lost")
        self.assertGreaterEqual(rounds, 5, "the nodes were done before the upkeep began")
        self.assertEqual(self.door.error_log(), b"")

    def node_caller(self, n, name):
        os.makedirs(os.path.join(self.door.path, "node%d" % n), exist_ok=True)
        drop = "node%d/DOOR.SYS" % n
        self.door.write_door_sys(name=drop, line10=name)
        cfg = self.door.write_config(os.path.join(self.door.path, drop), name="node%d.cfg" % n)
        c = e2e.Caller([cfg], self.door.path)
        self.addCleanup(c.close)
        c.wait_for("Quit before playing", timeout=15)
        c.send("1")
        c.wait_for("Switches correct =", timeout=15)
        return c

    def test_two_doors_playing_through_compactions_and_a_reset_lose_no_game(self):
        # Real doors on two nodes end their games while the sysop compacts again and
        # again; then one more game ends across a reset.
        self.door.write("TBSCOR.DAT", b"".join(record("Old %d" % (i % 10), 1000 * i) for i in range(400)))
        one, two = self.node_caller(1, "Node One"), self.node_caller(2, "Node Two")
        stop = threading.Event()
        runs = []

        def upkeep():
            while not stop.is_set() and len(runs) < 200:
                runs.append(tool(self.door, "compact").returncode)

        sysop = threading.Thread(target=upkeep)
        sysop.start()
        try:
            for c in (one, two):
                c.quit_game("Test Board BBS")
                self.assertEqual(c.wait_exit(timeout=15), 0)
        finally:
            stop.set()
            sysop.join(60)
        self.assertTrue(runs and set(runs) == {0}, runs)
        names = [r[0] for r in fault_lib.score_records(self.door.read("TBSCOR.DAT"))]
        self.assertEqual((names.count(b"Node One"), names.count(b"Node Two")), (1, 1), names)
        # Compaction leaves the board as the whole log made it.
        before = subprocess.run([e2e.tumbler_bin(), "scores", "--format", "ascii"], cwd=self.door.path,
                                capture_output=True, timeout=30)
        self.assertEqual(tool(self.door, "compact").returncode, 0)
        after = subprocess.run([e2e.tumbler_bin(), "scores", "--format", "ascii"], cwd=self.door.path,
                               capture_output=True, timeout=30)
        self.assertEqual(after.stdout, before.stdout)
        self.assertIn(b"Node Two", after.stdout)

        three = self.node_caller(1, "Node Three")
        self.assertEqual(tool(self.door, "reset").returncode, 0)
        three.quit_game("Test Board BBS")
        self.assertEqual(three.wait_exit(timeout=15), 0)
        self.assertEqual([r[0] for r in fault_lib.score_records(self.door.read("TBSCOR.DAT"))],
                         [b"Node Three"])
        self.assertEqual(self.door.error_log(), b"")


if __name__ == "__main__":
    unittest.main(verbosity=2)
