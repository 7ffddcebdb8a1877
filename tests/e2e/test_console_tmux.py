"""The sysop's console on real terminals: tumbler LOCAL under tmux with the terminal
types a sysop is likely to have (tmux's screen and tmux-256color, xterm-256color,
the Linux console's linux). Each must show the cp437 frame as box glyphs, the status
rows, the cursor where the door put it, and take the sysop's keys, which tmux sends
as xterm sequences whatever TERM says inside it."""

import os
import re
import shlex
import shutil
import signal
import stat
import subprocess
import sys
import time
import unittest

import tumbler_test as e2e
import pyte

TERMS = ["screen", "tmux-256color", "xterm-256color", "linux"]


def setUpModule():
    if not e2e.have_tmux():
        raise unittest.SkipTest("tmux is not installed: the sysop's console is not tested")


def have_terminfo(term):
    return shutil.which("infocmp") is None or subprocess.run(
        ["infocmp", term], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0


class ConsoleOnTerminalTypes(unittest.TestCase):
    def start(self, term, columns=80, rows=25, env=None):
        if not have_terminfo(term):
            self.skipTest("no terminfo entry for %s" % term)
        door = e2e.DoorDir()
        self.addCleanup(door.cleanup)
        con = e2e.SysopConsole(shlex.quote(e2e.tumbler_bin()) + " LOCAL", door.path, env=env,
                               columns=columns, rows=rows, term=term)
        self.addCleanup(con.close)
        return door, con

    def tmux(self, con, *args):
        return subprocess.run(["tmux", "-S", con.socket] + list(args), stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=10, check=True,
                              env=dict(os.environ, LC_ALL="C.UTF-8")).stdout.decode()

    def cursor(self, con):
        """(row, column, shown) of the terminal's cursor, 1-based."""
        x, y, flag = self.tmux(con, "display-message", "-p", "-t", "door",
                               "#{cursor_x} #{cursor_y} #{cursor_flag}").split()
        return int(y) + 1, int(x) + 1, flag == "1"

    def cells(self, raw):
        # capture-pane -e carries attributes over from one row to the next, so the
        # rows are fed as one stream.
        screen = pyte.Screen(80, len(raw))
        pyte.Stream(screen).feed("\r\n".join(raw))
        return screen

    def menu_shown(self, con, timeout=10):
        """The menu once all of it is drawn: its frame, bottom row included, and both
        status rows; the screen is checked against it then."""
        def drawn(lines):
            return (lines[14][24:55] == "╚" + "═" * 29 + "╝" and "Tumbler 2.01" in lines[23]
                    and lines[24][59:68] == "HOME=Help")
        con.wait_for("Quit before playing", timeout=timeout)
        lines = con.wait_until(drawn, 5, "the menu drawn to its bottom row and the status rows")
        self.check_menu(con, lines)
        return lines

    def check_menu(self, con, lines):
        box = [lines[r - 1][24:55] for r in range(9, 16)]
        self.assertEqual(box[0], "╔" + "═" * 29 + "╗", con.dump("menu frame, top"))
        for side in box[1:6]:
            self.assertEqual((side[0], side[30]), ("║", "║"), con.dump("menu frame, sides"))
        self.assertEqual(box[6], "╚" + "═" * 29 + "╝", con.dump("menu frame, bottom"))
        self.assertIn("Tumbler 2.01", lines[23], con.dump("status row 24"))
        self.assertEqual(lines[24][59:68], "HOME=Help", con.dump("status row 25"))

    def away_from_the_status_refresh(self, con, quiet=15):
        # Besides the clock's refreshes, the menu redraws the status lines whenever it
        # asks again, 30 seconds after it last asked; at a new minute the time left
        # drops by one. The key checks start where none of it can happen for `quiet`
        # seconds, with a key the menu does not take, so that it asks again right now
        # (the keys after it are read after it).
        e2e.clear_of_the_status_refresh(quiet)
        con.type("9")

    def keys_on(self, term):
        door, con = self.start(term)
        self.menu_shown(con)
        con.wait_until(lambda l: self.cursor(con) == (14, 27, True), 5,
                       "the cursor shown at the menu prompt")
        # Light red: colour 9 where the terminal has 16 colours, bold red where it has 8.
        raw = con.capture(colours=True)
        if term.endswith("256color"):
            self.assertRegex(raw[8], r"\x1b\[91m(\x1b\[[0-9;]*m)*╔", "menu frame")
        else:
            frame = self.cells(raw).buffer[8][24]
            self.assertEqual((frame.fg, frame.bold), ("red", True), repr(frame))

        # Down and Up take and give five minutes; Right and Left change the level.
        self.away_from_the_status_refresh(con)
        lines = con.capture()
        left = e2e.time_left(lines)
        con.send_keys("Down")
        con.wait_until(lambda l: e2e.time_left(l) == left - 5, 5, "Down: five minutes less")
        con.send_keys("Up")
        con.wait_until(lambda l: e2e.time_left(l) == left, 5, "Up: five more minutes")
        # Right and Left change the security level; Home shows the key legend, F3, F4
        # and F7 toggle the flags it shows, Home again leaves it.
        for key, status in (("Right", "Sec(0)=1 "), ("Left", "Sec(0)=0 "),
                            ("Home", "F3=Print[N]  F4=Page[N]"),
                            ("F3", "F3=Print[Y]  F4=Page[N]"), ("F4", "F3=Print[Y]  F4=Page[Y]"),
                            ("F7", "F7=Alarm[Y]"), ("Home", "HOME=Help")):
            con.send_keys(key)
            con.wait_for(status, timeout=5, row=25)

        # F10 opens a chat; the sysop's lone ESC ends it.
        con.send_keys("F10")
        con.wait_for("Sysop CHAT active at", timeout=5)
        con.type("hello")
        con.send_keys("Enter")
        con.wait_for(re.compile(r"^hello\s*$", re.M), timeout=5)
        con.send_keys("Escape")
        con.wait_for("Sysop CHAT ended at", timeout=5)

        # F9 switches the local display off (blank, no cursor) and on again.
        con.send_keys("F9")
        con.wait_until(lambda l: not any(x.strip() for x in l), 5, "a blank console")
        self.assertFalse(self.cursor(con)[2], con.dump("the cursor is hidden"))
        con.send_keys("F9")
        con.wait_for("HOME=Help", timeout=5, row=25)

        con.type("4")
        self.assertEqual(con.wait_exit(timeout=10), 0, con.dump("quit from the menu"))

    def test_screen(self):
        self.keys_on("screen")

    def test_tmux_256color(self):
        self.keys_on("tmux-256color")

    def test_xterm_256color(self):
        self.keys_on("xterm-256color")

    def test_linux(self):
        self.keys_on("linux")

    def test_shell_suspends_and_redraws(self):
        shell_dir = e2e.DoorDir(copy_data=False)
        self.addCleanup(shell_dir.cleanup)
        script = shell_dir.file("sysop-shell")
        with open(script, "w") as f:
            f.write("#!/bin/sh\necho SHELL RUNNING\nread answer\n")
        os.chmod(script, stat.S_IRWXU)
        door, con = self.start("xterm-256color", env={"SHELL": script})
        con.wait_for("Quit before playing", timeout=10)
        con.send_keys("F5")
        lines = con.wait_for("SHELL RUNNING", timeout=5)
        self.assertNotIn("HOME=Help", "\n".join(lines), con.dump("drawing is suspended"))
        con.type("done")
        con.send_keys("Enter")
        lines = con.wait_for("I'm back. Thanks for waiting!", timeout=5)
        self.assertNotIn("SHELL RUNNING", "\n".join(lines), con.dump("the console came back"))
        con.wait_for("HOME=Help", timeout=5, row=25)
        con.send_keys("Enter")  # the ENTER the message asks for ends the menu's entry
        con.type("4")
        self.assertEqual(con.wait_exit(timeout=10), 0, con.dump("quit after the shell"))

    def test_sigterm_during_the_shell_ends_the_door(self):
        # A shell that ends on its terminal's hang-up, and one that ignores it.
        for label, trap in (("shell", ""), ("shell ignoring SIGHUP", "trap '' HUP\n")):
            with self.subTest(label):
                shell_dir = e2e.DoorDir(copy_data=False)
                self.addCleanup(shell_dir.cleanup)
                script = shell_dir.file("sysop-shell")
                with open(script, "w") as f:
                    f.write("#!/bin/sh\n%secho SHELL RUNNING\nwhile :; do read answer; done\n" % trap)
                os.chmod(script, stat.S_IRWXU)
                door, con = self.start("xterm-256color", env={"SHELL": script})
                con.wait_for("Quit before playing", timeout=10)
                con.send_keys("F5")
                con.wait_for("SHELL RUNNING", timeout=5)
                door_pid = con.program_pid(e2e.tumbler_bin())
                t0 = time.monotonic()
                os.kill(door_pid, signal.SIGTERM)
                con.wait_exit(timeout=5)
                gone = time.monotonic() - t0
                sys.stderr.write("  %-24s door gone %.2f s after SIGTERM\n" % (label, gone))
                self.assertLess(gone, 2.0, "the door waited %.2f s for its shell" % gone)
                self.doCleanups()

    def test_last_words_stay_after_the_end(self):
        # A local quit, and a failure: the port named by COM1 does not exist.
        failing = e2e.DoorDir()
        self.addCleanup(failing.cleanup)
        cfg, _ = failing.door_sys_setup()
        runs = [("LOCAL", {}, "Returning you to DOS"),
                (shlex.quote(cfg), {"COM1": failing.file("no-such-tty")}, "Aborting.......")]
        for args, env, words in runs:
            with self.subTest(words):
                door = e2e.DoorDir()
                self.addCleanup(door.cleanup)
                con = e2e.SysopConsole("%s %s" % (shlex.quote(e2e.tumbler_bin()), args),
                                       door.path, env=env, term="xterm-256color")
                self.addCleanup(con.close)
                # The pane stays after the command so that its screen can be read.
                self.tmux(con, "set-option", "-t", "door", "remain-on-exit", "on")
                if args == "LOCAL":
                    con.wait_for("Quit before playing", timeout=10)
                    con.type("4")
                con.wait_exit(timeout=15)
                lines = con.wait_for(words, timeout=5)
                self.assertNotIn("HOME=Help", "\n".join(lines), con.dump("the door's screen"))

    def test_small_terminal_and_resize(self):
        door, con = self.start("screen", columns=60, rows=20)
        lines = con.wait_until(lambda l: "╔" in l[8], 10, "the menu's top-left part")
        self.assertEqual(lines[8][24:55], "╔" + "═" * 29 + "╗", con.dump("frame top"))
        self.assertTrue(all(len(l) <= 60 for l in lines), con.dump("nothing past column 60"))
        self.tmux(con, "resize-window", "-t", "door", "-x", "80", "-y", "25")
        con.rows = 25
        self.menu_shown(con, timeout=5)
        con.type("4")
        self.assertEqual(con.wait_exit(timeout=10), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
