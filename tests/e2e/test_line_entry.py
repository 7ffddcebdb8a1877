"""Line entry through the real binary: the backspace key as Linux terminals send it
(DEL) from the caller and at the sysop's console, and a terminal's late answer to
the probe, which is no key."""

import shlex
import time
import unittest

import tumbler_test as e2e


class LineEntry(unittest.TestCase):
    def rub_out_and_play(self, screen, type_text, backspace, enter):
        """On the first board: "12", the backspace key, ENTER plays move 1."""
        lines = screen.wait_until(
            lambda l: "Switchboard # 1" in l[19] and e2e.labels_complete(l), 15, "the first board")
        before = e2e.switches(lines)
        flipped = [not before[0]] + before[1:]
        type_text("12")
        screen.wait_until(lambda l: l[17][22:24] == "12", 5, "12 echoed")
        backspace()
        screen.wait_until(lambda l: l[17][22:24] == "1 ", 5, "the 2 rubbed out")
        enter()
        screen.wait_until(lambda l: (e2e.labels_complete(l) and e2e.switches(l) == flipped)
                          or "Switchboard # 2" in l[19], 5, "move 1 played")

    def test_del_from_the_caller_edits_like_backspace(self):
        _, _, caller = e2e.door_sys_call(self)
        caller.wait_for("Quit before playing", timeout=15)
        caller.send("1")
        self.rub_out_and_play(caller, caller.send, lambda: caller.send(b"\x7f"),
                              lambda: caller.send("\r"))

    def test_backspace_at_the_sysops_console(self):
        if not e2e.have_tmux():
            self.skipTest("tmux is not installed")
        door = e2e.DoorDir()
        self.addCleanup(door.cleanup)
        con = e2e.SysopConsole(shlex.quote(e2e.tumbler_bin()) + " LOCAL", door.path,
                               term="xterm-256color")
        self.addCleanup(con.close)
        con.wait_for("Quit before playing", timeout=10)
        con.type("1")
        self.rub_out_and_play(con, con.type, lambda: con.send_keys("BSpace"),
                              lambda: con.send_keys("Enter"))

    def test_a_late_probe_answer_leaves_the_menu_waiting(self):
        _, _, caller = e2e.door_sys_call(self, answer_probe=False)
        caller.wait_for_raw(b"\x1b[6n", timeout=15)
        asked = time.monotonic()
        time.sleep(2.5)
        # Row 12: the "1" would start a game, were the answer taken as keys.
        caller.send(b"\x1b[12;40R")
        self.assertLess(time.monotonic() - asked, 2.7, "the answer went out late enough")
        caller.wait_for("Quit before playing", timeout=10)
        mark = caller.raw_mark()
        # Keys are taken in order: what the answer did as keys shows before the quit.
        caller.send("4")
        caller.wait_until(lambda l: any("Switchboard" in x or "reloads." in x for x in l), 10,
                          "the quit, or a game")
        self.assertNotIn(b"\x1b[14;27f", caller.raw_since(mark),
                         caller.dump("the menu asked again: the answer was taken as keys"))
        self.assertNotIn("Switchboard", caller.text(), caller.dump("a game began"))
        caller.wait_for("Please wait while Test Board BBS reloads.", timeout=10)
        self.assertEqual(caller.wait_exit(timeout=10), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
