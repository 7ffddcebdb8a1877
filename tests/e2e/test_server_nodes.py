"""The door server's node pool: callers at once get nodes of their own, a full pool
turns the next caller away, a killed door or front end frees its node, and 50 callers
or 50 silent connections at once leave nothing held past their limits."""

import os
import shutil
import signal
import sys
import tempfile
import time
import unittest

import tumbler_test as e2e
from tumbler_test import inetd

SETTINGS = ["server_nodes = 2", "server_node_wait = 0", "telnet_name_limit = 2"]
BUSY = b"Sorry, all nodes are busy. Please call again later.\r\n"


def door_of(front_end):
    """The door below a front end."""
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        for pid in e2e.descendants(front_end.pid):
            if e2e.program_of(pid) == "tumbler" and e2e.alive(pid):
                return pid
        time.sleep(0.05)
    raise AssertionError("no door below the front end %d" % front_end.pid)


class NodePool(unittest.TestCase):
    def setUp(self):
        self.server = inetd.ServerDoor("telnet", SETTINGS)
        self.addCleanup(self.server.close)

    def call(self, name):
        """A caller who gives a name and waits for the door's first question."""
        s = inetd.connect(self.server.port)
        self.addCleanup(s.close)
        inetd.read_until_closed(s, until=b"Your name: ")
        s.sendall(name.encode() + b"\r")
        return s

    def on_node(self, name, node, sock):
        inetd.read_until_closed(sock, until=b"\x1b[6n")
        self.server.log.wait_for("%s from 127.0.0.1 on node %d" % (name, node))

    def test_two_callers_two_nodes_and_a_killed_door_frees_its_own(self):
        ann = self.call("Ann")
        self.on_node("Ann", 1, ann)
        bob = self.call("Bob")
        self.on_node("Bob", 2, bob)
        self.assertEqual(self.server.busy_nodes(), [1, 2])
        self.assertEqual(len(self.server.call_dirs()), 2)
        for d in self.server.call_dirs():
            self.assertEqual(os.stat(os.path.join(self.server.calls, d)).st_mode & 0o777, 0o700)
        self.assertTrue(inetd.read_until_closed(self.call("Cid")).endswith(b"Cid\r\n" + BUSY))

        ann_front, bob_front = self.server.inetd.started()[:2]
        os.kill(door_of(ann_front), signal.SIGKILL)
        self.assertEqual(inetd.read_until_closed(ann), b"", "the caller let go")
        ann_front.wait(10)
        self.assertEqual(self.server.busy_nodes(), [2])
        self.assertEqual(len(self.server.call_dirs()), 1, "the killed call's directory is gone")
        dee = self.call("Dee")
        self.on_node("Dee", 1, dee)

        # A killed front end: its door keeps the node to its end; the next call on the
        # node removes the directory it left.
        bob_door = door_of(bob_front)
        os.kill(bob_front.pid, signal.SIGKILL)
        bob_front.wait(10)
        self.assertEqual(self.server.busy_nodes(), [1, 2])
        bob.close()
        deadline = time.monotonic() + 10
        while e2e.alive(bob_door) and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertFalse(e2e.alive(bob_door), "the door ends when its caller goes")
        self.assertEqual(self.server.busy_nodes(), [1])
        self.assertEqual(len(self.server.call_dirs()), 2, "left by the killed front end")
        eve = self.call("Eve")
        self.on_node("Eve", 2, eve)
        self.assertEqual(len(self.server.call_dirs()), 2, "Dee's and Eve's")
        dee.close()
        eve.close()
        self.server.wait_idle(15)

    def test_the_service_stopped_hangs_up_its_door(self):
        # systemd and inetd stop a front end with SIGTERM: the door gets a hang-up.
        fay = self.call("Fay")
        self.on_node("Fay", 1, fay)
        front = self.server.inetd.started()[0]
        front.send_signal(signal.SIGTERM)
        self.assertEqual(front.wait(10), 0)
        inetd.read_until_closed(fay)
        self.server.wait_idle(5)
        self.server.log.wait_for("call of Fay ended")


class HostilePlaces(unittest.TestCase):
    """Where the calls' directories and the node locks are, someone else may have been."""

    def call(self, server, name):
        s = inetd.connect(server.port)
        self.addCleanup(s.close)
        inetd.read_until_closed(s, until=b"Your name: ")
        s.sendall(name.encode() + b"\r")
        return s

    def test_a_tmpdir_the_calls_cannot_use_safely_is_refused_with_its_reason(self):
        base = tempfile.mkdtemp(prefix="tumbler-places-", dir=e2e.temp_root())
        self.addCleanup(shutil.rmtree, base, True)
        # (label, directory, mode, owner, logged; None: the call plays)
        cases = [
            ("a blank", "with blank", 0o700, None, "holds a blank or a control character"),
            ("another user's", "theirs", 0o755, 65534, "belongs to user 65534"),
            ("others may write it, no sticky bit", "open", 0o777, None,
             "may be written by others and has no sticky bit (mode 0777)"),
            ("others may write it, sticky bit", "sticky", 0o1777, None, None),
        ]
        for label, name, mode, owner, logged in cases:
            if owner is not None and os.geteuid() != 0:
                continue
            with self.subTest(label):
                tmp = os.path.join(base, name)
                os.mkdir(tmp)
                os.chmod(tmp, mode)
                if owner is not None:
                    os.chown(tmp, owner, owner)
                server = inetd.ServerDoor("telnet", SETTINGS, env={"TMPDIR": tmp})
                self.addCleanup(server.close)
                got = inetd.read_until_closed(self.call(server, "Tim"), until=b"\x1b[6n")
                if logged is None:
                    self.assertIn(b"\x1b[6n", got)
                    server.log.wait_for("Tim from 127.0.0.1 on node 1")
                    self.assertEqual(len(os.listdir(tmp)), 1, "the call's directory")
                else:
                    self.assertTrue(got.endswith(b"Tim\r\nThe door is closed today.\r\n"), got[-60:])
                    server.log.wait_for(logged)
                    self.assertEqual(os.listdir(tmp), [], "nothing made there")
                server.close()

    def test_a_link_planted_at_a_node_lock_skips_that_node(self):
        server = inetd.ServerDoor("telnet", SETTINGS)
        self.addCleanup(server.close)
        victim = server.door.write("victim", "keep\n")
        os.symlink(victim, server.door.file("TBNODE1.LCK"))
        lou = self.call(server, "Lou")
        self.assertIn(b"\x1b[6n", inetd.read_until_closed(lou, until=b"\x1b[6n"))
        server.log.wait_for("TBNODE1.LCK is a symbolic link: node 1 skipped")
        server.log.wait_for("Lou from 127.0.0.1 on node 2")
        # With node 2 taken, no node is left: busy, not closed.
        self.assertTrue(inetd.read_until_closed(self.call(server, "Max")).endswith(BUSY))
        lou.close()
        server.wait_idle(10)
        with open(victim) as f:
            self.assertEqual(f.read(), "keep\n", "nothing written through the link")


class FiftyAtOnce(unittest.TestCase):
    """50 connections at once, with 4 nodes: callers who give a name, and silent ones."""

    def test_fifty_callers_and_fifty_silent_connections(self):
        server = inetd.ServerDoor("telnet", ["server_nodes = 4", "server_node_wait = 1",
                                             "telnet_name_limit = 3"])
        self.addCleanup(server.close)
        figures = []

        start = time.monotonic()
        socks = [inetd.connect(server.port, timeout=20) for _ in range(50)]
        for s in socks:
            self.addCleanup(s.close)
        for k, s in enumerate(socks):
            inetd.read_until_closed(s, timeout=20, until=b"Your name: ")
            s.sendall(b"Caller %d\r" % k)
        playing = busy = 0
        for s in socks:
            got = inetd.read_until_closed(s, timeout=20, until=b"\x1b[6n")
            if got.endswith(BUSY):
                busy += 1
            else:
                self.assertIn(b"\x1b[6n", got)
                playing += 1
        figures.append("50 callers at once: %d on the 4 nodes, %d told the nodes are busy, "
                       "within %.1f s" % (playing, busy, time.monotonic() - start))
        self.assertEqual((playing, busy), (4, 46))
        for s in socks:
            s.close()
        took = server.wait_idle(20)
        figures.append("after their hang-up: every process, directory and node released "
                       "in %.1f s" % took)

        start = time.monotonic()
        silent = [inetd.connect(server.port, timeout=20) for _ in range(50)]
        for s in silent:
            self.addCleanup(s.close)
        server.inetd.wait_started(100, timeout=20)
        for s in silent:
            self.assertIn(b"No name came within 3 seconds", inetd.read_until_closed(s, timeout=20))
        took = server.wait_idle(20)
        figures.append("50 silent connections: all let go %.1f s after they connected "
                       "(limit 3 s)" % (time.monotonic() - start))
        self.assertLess(time.monotonic() - start, 15)
        self.assertEqual(server.busy_nodes(), [])
        sys.stderr.write("\n" + "\n".join("figures: " + f for f in figures) + "\n")


if __name__ == "__main__":
    unittest.main(verbosity=2)
