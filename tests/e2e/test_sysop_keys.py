"""The sysop's keys with a caller on the line: the door runs under tmux (the sysop's
console) with COM1 a pty whose other side is the caller, kept by pyte. Time given
shows on the status line; chat text shows on both screens and ESC ends it; the shell
comes back to a running door; F8 sends the caller back with DOOR.SYS written."""

import datetime
import shlex
import time
import unittest

import tumbler_test as e2e


def setUpModule():
    if not e2e.have_tmux():
        raise unittest.SkipTest("tmux is not installed: the sysop's console is not tested")


def clear_of_the_minute_change():
    # The time left drops by one at a new minute: a check of +5 starts where the
    # minute cannot change for a few seconds.
    while datetime.datetime.now().second >= 55:
        time.sleep(0.2)


def cells(caller):
    """Every cell of the caller's screen: its character and how it shows. A PC
    terminal's default colours are light grey on black."""
    def shown(c):
        return (c.data, "white" if c.fg == "default" else c.fg,
                "black" if c.bg == "default" else c.bg, c.bold, c.reverse)
    return [[shown(caller.cell(r, c)) for c in range(1, 81)] for r in range(1, 26)]


def first_difference(a, b):
    for y, (ra, rb) in enumerate(zip(a, b)):
        for x, (ca, cb) in enumerate(zip(ra, rb)):
            if ca != cb:
                return "row %d column %d: %r, was %r" % (y + 1, x + 1, ca, cb)
    return None


class SysopKeysWithACaller(unittest.TestCase):
    def start(self):
        door = e2e.DoorDir()
        self.addCleanup(door.cleanup)
        cfg, drop = door.door_sys_setup()
        # The door, started on the console, opens the pty by name as COM1.
        caller = e2e.LineEnd()
        self.addCleanup(caller.close)
        con = e2e.SysopConsole("%s %s" % (shlex.quote(e2e.tumbler_bin()), shlex.quote(cfg)),
                               door.path, env={"COM1": caller.path, "SHELL": "/bin/sh",
                                               "PS1": "sysop-shell$ "})
        self.addCleanup(con.close)
        caller.proc = e2e.ConsoleDoor(con)
        self.addCleanup(caller.proc.kill)
        return door, drop, caller, con

    def test_chat_and_the_shell_give_the_board_back(self):
        _, _, caller, con = self.start()
        caller.wait_for("Quit before playing", timeout=15)
        caller.send("1")
        caller.wait_for("Switches correct =", timeout=15)
        caller.send("3")  # half a move: chat and the shell keep it, on the screen and in the entry
        caller.wait_until(lambda l: l[17][22] == "3", 5, "the 3 echoed")
        caller.wait_cursor(18, 24)
        board, where = cells(caller), caller.cursor()
        console = con.display()[:23]

        def given_back(what):
            caller.wait_until(lambda l: cells(caller) == board, 8,
                              "the board back after %s: %s" % (
                                  what, first_difference(cells(caller), board)))
            self.assertEqual(caller.cursor(), where, "the cursor after " + what)
            con.wait_until(lambda l: l[:23] == console, 5, "the console back after " + what)

        con.send_keys("F10")
        caller.wait_for("Sysop CHAT active at", timeout=5)
        con.type("a word from the sysop")
        con.send_keys("Enter")
        caller.type("and one from the caller\r")
        con.wait_for("and one from the caller", timeout=5)
        con.send_keys("Escape")
        caller.wait_for("Sysop CHAT ended at", timeout=5)
        given_back("chat")

        con.send_keys("F5")
        con.wait_for("sysop-shell$", timeout=5)
        con.type("exit")
        con.send_keys("Enter")
        caller.wait_for("I'm back. Thanks for waiting!", timeout=5)
        given_back("the shell")

        # The move prompt goes on: the kept 3, then 1; the second one's flip shows the charge.
        caller.send("\r1\r")
        caller.wait_until(lambda l: e2e.board_score(l) == "390000", 5, "the moves played")
        con.send_keys("F8")
        self.assertEqual(con.wait_exit(timeout=10), 0, con.dump("exit code"))

    def test_time_chat_shell_and_send_back(self):
        before = datetime.datetime.now()
        door, drop, caller, con = self.start()

        caller.wait_for("Quit before playing", timeout=15)
        con.wait_for("Quit before playing", timeout=5)
        con.wait_for("HOME=Help", timeout=5, row=25)
        self.assertIn("(19200E) Jane Caller", con.display()[23], con.dump("status row 24"))

        # Up: five more minutes on the status line (and none of it on the caller's).
        clear_of_the_minute_change()
        left = e2e.time_left(con.display())
        con.send_keys("Up")
        con.wait_until(lambda l: e2e.time_left(l) == left + 5, 5, "the time left up by 5")
        self.assertEqual(caller.display()[23:25], [" " * 80] * 2,
                         caller.dump("status lines reached the caller"))

        # F10: chat; each side's line shows on both screens; the sysop's ESC ends it.
        con.send_keys("F10")
        caller.wait_for("Sysop CHAT active at", timeout=5)
        con.wait_for("Sysop CHAT active at", timeout=5)
        con.type("hello from the sysop")
        con.send_keys("Enter")
        caller.wait_for("hello from the sysop", timeout=5)
        con.wait_for("hello from the sysop", timeout=5)
        caller.type("hi from the caller\r")
        con.wait_for("hi from the caller", timeout=5)
        caller.wait_for("hi from the caller", timeout=5)
        con.send_keys("Escape")
        caller.wait_for("Sysop CHAT ended at", timeout=5)
        con.wait_for("Sysop CHAT ended at", timeout=5)

        # F5: the shell on the sysop's terminal; the door waits, then goes on.
        con.send_keys("F5")
        caller.wait_for("Sysop has exited to DOS ...", timeout=5)
        con.wait_for("sysop-shell$", timeout=5)
        self.assertNotIn("HOME=Help", "\n".join(con.display()), con.dump("drawing suspended"))
        con.type("exit")
        con.send_keys("Enter")
        caller.wait_for("I'm back. Thanks for waiting!", timeout=5)
        con.wait_for("I'm back. Thanks for waiting!", timeout=5)
        con.wait_for("HOME=Help", timeout=5, row=25)
        # The caller's keys reach the menu again: ENTER, then the instructions and back.
        caller.send("\r")
        mark = caller.raw_mark()
        caller.send("2")
        caller.wait_for("Press <ENTER> to Continue", timeout=5)
        for _ in range(20):
            # A page is all there once its prompt has come; ENTER then turns it.
            caller.wait_until(lambda l: b"to Continue" in caller.raw_since(mark)
                              or "Quit before playing" in "\n".join(l), 5, "a page's prompt")
            if "Quit before playing" in caller.text():
                break
            mark = caller.raw_mark()
            caller.send("\r")
        caller.wait_for("Quit before playing", timeout=5)

        # F8: the caller goes back to the BBS with the closing text and DOOR.SYS written.
        con.send_keys("F8")
        caller.wait_for("Thank you for using Tumbler", timeout=5)
        caller.wait_for("Please wait while Test Board BBS reloads.", timeout=5)
        self.assertEqual(con.wait_exit(timeout=10), 0, con.dump("exit code"))
        after = datetime.datetime.now()
        lines = e2e.split_crlf(door.read("DOOR.SYS"))
        original = e2e.split_crlf(drop)
        ticks = (after.hour * 60 + after.minute - before.hour * 60 - before.minute) % 1440
        # 60 minutes and the sysop's 5, less the minutes in the door (chat minutes
        # are given back, so at most those).
        self.assertIn(lines[18], {str(65 - d) for d in range(ticks + 1)}, "line 19")
        self.assertEqual(lines[:16] + lines[17:18] + lines[19:],
                         original[:16] + original[17:18] + original[19:])
        self.assertEqual(lines[16], "12-20-93")
        self.assertEqual(door.error_log(), b"")


if __name__ == "__main__":
    unittest.main(verbosity=2)
