"""A local door whose sysop's terminal goes away, or that the system asks to stop,
ends by itself at once and costs nothing afterwards."""

import os
import shlex
import signal
import time
import unittest

import tumbler_test as e2e


def setUpModule():
    if not e2e.have_tmux():
        raise unittest.SkipTest("tmux is not installed")


def wait_gone(pid, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if not e2e.alive(pid):
            return True
        time.sleep(0.05)
    return False


class LocalDoorEnds(unittest.TestCase):
    def start(self):
        door = e2e.DoorDir()
        self.addCleanup(door.cleanup)
        con = e2e.SysopConsole(shlex.quote(e2e.tumbler_bin()) + " LOCAL", door.path)
        self.addCleanup(con.close)
        con.wait_for("Tumbler!", timeout=15)
        pids = con.pane_processes()
        self.assertGreaterEqual(len(pids), 2, "the door runs under the pane's shell")
        return con, pids[-1]

    def test_terminal_gone(self):
        con, door = self.start()
        con._tmux("kill-server", check=False)
        self.assertTrue(wait_gone(door, 3), "the door kept running without its terminal")

    def test_sigterm(self):
        con, door = self.start()
        os.kill(door, signal.SIGTERM)
        self.assertTrue(wait_gone(door, 3), "the door ignored SIGTERM in a local run")
        self.assertEqual(con.wait_exit(5), 0)


if __name__ == "__main__":
    unittest.main()
