"""Texts stay inside their frames and messages read on rows of their own, on the
caller's screen (pyte): a long caller name on the board, the shell's notice over the
menu, the closing text after F8 mid-game and the time-up message at the menu."""

import shlex
import unittest

import tumbler_test as e2e

LONG_NAME = "Bartholomew Fitzgerald-Worthington III"


def own_row(lines, text):
    """The row that holds `text` and nothing else, or None."""
    return next((i for i, l in enumerate(lines) if l.strip() == text), None)


class Frames(unittest.TestCase):
    def door(self, **door_sys):
        door = e2e.DoorDir()
        self.addCleanup(door.cleanup)
        cfg, _ = door.door_sys_setup(**door_sys)
        return door, cfg

    def test_a_long_name_ends_at_the_frame(self):
        door, cfg = self.door(line10=LONG_NAME)
        caller = e2e.Caller([cfg], door.path)
        self.addCleanup(caller.close)
        caller.wait_for("Quit before playing", timeout=15)
        caller.send("1")
        lines = caller.wait_until(lambda l: l[15][52:60] == LONG_NAME[:8], 10, "the caller's name")
        caller.wait_for("Switches correct =", timeout=5)
        lines = caller.display()
        self.assertEqual(lines[15][52:], LONG_NAME[:27] + "║", caller.dump("row 16"))
        self.assertEqual(lines[16][0], "║", caller.dump("row 17 starts with the frame"))
        caller.quit_game()
        self.assertEqual(caller.wait_exit(timeout=5), 0)
        self.assertTrue(door.read_any_case("tbscor.dat").startswith(LONG_NAME.encode() + b"\r\n"))

    def test_time_up_at_the_menu(self):
        door, cfg = self.door(line19="1")
        caller = e2e.Caller([cfg], door.path)
        self.addCleanup(caller.close)
        self.assertEqual(caller.wait_exit(timeout=15), 0)
        lines = caller.display()
        for text in ("Sorry, but your time has expired!", "Thank you for using Tumbler",
                     "Please wait while Test Board BBS reloads."):
            self.assertIsNotNone(own_row(lines, text), caller.dump(text))
        self.assertEqual(sum("╔" in l for l in lines), sum("╚" in l for l in lines),
                         caller.dump("the menu's frame cut"))

    def on_the_console(self):
        door, cfg = self.door()
        caller = e2e.LineEnd()
        self.addCleanup(caller.close)
        con = e2e.SysopConsole("%s %s" % (shlex.quote(e2e.tumbler_bin()), shlex.quote(cfg)),
                               door.path, env={"COM1": caller.path, "SHELL": "/bin/sh",
                                               "PS1": "sysop-shell$ "})
        self.addCleanup(con.close)
        caller.proc = e2e.ConsoleDoor(con)
        self.addCleanup(caller.proc.kill)
        caller.wait_for("Quit before playing", timeout=15)
        return caller, con

    @unittest.skipUnless(e2e.have_tmux(), "tmux is not installed")
    def test_the_shell_notice_over_the_menu(self):
        caller, con = self.on_the_console()
        con.send_keys("F5")
        lines = caller.wait_for("Sysop has exited to DOS ...", timeout=5)
        self.assertIsNotNone(own_row(lines, "Sysop has exited to DOS ..."), caller.dump("notice"))
        con.wait_for("sysop-shell$", timeout=5)
        con.type("exit")
        con.send_keys("Enter")
        caller.wait_for("Quit before playing", timeout=8)
        con.send_keys("F8")
        self.assertEqual(con.wait_exit(timeout=10), 0, con.dump("exit code"))

    @unittest.skipUnless(e2e.have_tmux(), "tmux is not installed")
    def test_f8_mid_game(self):
        caller, con = self.on_the_console()
        caller.send("1")
        caller.wait_for("Switches correct =", timeout=15)
        con.send_keys("F8")
        self.assertEqual(con.wait_exit(timeout=10), 0, con.dump("exit code"))
        lines = caller.wait_for("Please wait while Test Board BBS reloads.", timeout=5)
        for text in ("Thank you for using Tumbler", "Please wait while Test Board BBS reloads."):
            self.assertIsNotNone(own_row(lines, text), caller.dump(text))

if __name__ == "__main__":
    unittest.main(verbosity=2)
