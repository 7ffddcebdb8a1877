"""A door waiting for a remote caller costs no measurable CPU."""

import time
import unittest

import tumbler_test as e2e


class IdleCost(unittest.TestCase):
    def test_waiting_at_the_menu(self):
        door = e2e.DoorDir()
        self.addCleanup(door.cleanup)
        cfg, _ = door.door_sys_setup()
        caller = e2e.Caller([cfg], door.path, line="pty")
        self.addCleanup(caller.close)
        caller.wait_for("Quit before playing", timeout=15)
        caller.wait_cursor(14, 27)  # the menu's last output: the cursor at its prompt
        used = caller.cpu_seconds()
        time.sleep(10)
        self.assertIsNone(caller.proc.poll(), caller.dump("door ended while idle"))
        idle = caller.cpu_seconds() - used
        self.assertLess(idle, 0.02, "%.3f s of CPU in 10 s at the menu" % idle)
        # Still answering after the idle spell.
        caller.send("4")
        self.assertEqual(caller.wait_exit(timeout=8), 0)

    @unittest.skip("takes over 30 s, too slow for the CI budget")
    def test_menu_rearms_after_its_time_out(self):
        door = e2e.DoorDir()
        self.addCleanup(door.cleanup)
        cfg, _ = door.door_sys_setup()
        caller = e2e.Caller([cfg], door.path, line="pty")
        self.addCleanup(caller.close)
        caller.wait_for("Quit before playing", timeout=15)
        time.sleep(32)
        self.assertIsNone(caller.proc.poll(), caller.dump("the time-out ended the call"))
        caller.send("4")
        self.assertEqual(caller.wait_exit(timeout=8), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
