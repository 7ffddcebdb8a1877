"""What a caller may send and what a player may be called.

- Nothing from the caller's line reaches the sysop keys or the shell: every byte value
  and the sysop keys' escape sequences (as terminals send them, and as a zero byte
  and a PC scan code) come from the line while the sysop's console is up.
- Mark-up and escape sequences in a player's name break neither the score log nor
  another caller's scoreboard.
- The caller's password appears on no screen, in no error log and in no file but the
  drop file it came from.
"""

import os
import re
import shlex
import struct
import time
import unittest

import tumbler_test as e2e
from tumbler_test import fault_lib

# The sysop keys as a terminal would send them (xterm, VT and Linux console forms) and
# as a PC keyboard's extended key: a zero byte and the scan code.
SCAN_CODES = [0x48, 0x50, 0x4B, 0x4D, 0x49, 0x51, 0x52, 0x53, 0x47, 0x3D, 0x3E, 0x3F,
              0x41, 0x42, 0x43, 0x44, 0x2D, 0x31]
TERMINAL_KEYS = [
    b"\x1b[A", b"\x1b[B", b"\x1b[C", b"\x1b[D", b"\x1bOA", b"\x1bOB", b"\x1bOC", b"\x1bOD",
    b"\x1b[5~", b"\x1b[6~", b"\x1b[2~", b"\x1b[3~", b"\x1b[H", b"\x1b[1~", b"\x1bOH",
    b"\x1bOR", b"\x1bOS", b"\x1b[13~", b"\x1b[14~", b"\x1b[15~", b"\x1b[18~", b"\x1b[19~",
    b"\x1b[20~", b"\x1b[21~", b"\x1b[[C", b"\x1b[[D", b"\x1b[[E", b"\x1bx", b"\x1bn",
    b"\xf8", b"\xb1",  # Alt-X and Alt-N as a meta key sets the high bit
]


def line_noise():
    """Every byte value, then the sysop keys, sent at the game's move prompt (digits
    flip switches there, harmlessly); only q and Q, which end the game, are left out.
    XON comes last: an XOFF among the bytes holds the door's output until then."""
    every = bytes(b for b in range(256) if b not in b"qQ\x11")
    return ([every] + [bytes([0, s]) for s in SCAN_CODES] + [bytes([0xE0, s]) for s in SCAN_CODES]
            + TERMINAL_KEYS + [b"\x11"])


def setUpModule():
    if not e2e.have_tmux():
        raise unittest.SkipTest("tmux is not installed: no sysop's console to test against")


class CallerLine(unittest.TestCase):
    def door_on_console(self, door, cfg, env=None):
        # The caller's side of a pty that the door opens by name as COM1.
        line = e2e.LineEnd(timeout=15)
        self.addCleanup(line.close)
        marker = door.file("shell-ran")
        shell = door.write("fake-shell", "#!/bin/sh\ntouch %s\n" % shlex.quote(marker))
        os.chmod(shell, 0o755)
        env = dict(env or {}, COM1=line.path, SHELL=shell)
        con = e2e.SysopConsole(shlex.quote(e2e.tumbler_bin()) + " " + shlex.quote(cfg),
                               door.path, env=env)
        self.addCleanup(con.close)
        return line, con, marker

    def test_line_bytes_never_reach_sysop_keys_or_shell(self):
        for kind in ("DOOR.SYS", "PCBOARD.SYS"):
            with self.subTest(kind):
                if kind == "DOOR.SYS":
                    door = e2e.DoorDir()
                    cfg, old = door.door_sys_setup()
                else:
                    door, cfg, old = fault_lib.pcboard_door(128)
                self.addCleanup(door.cleanup)
                line, con, marker = self.door_on_console(door, cfg)
                line.wait_for("Quit before playing")
                line.send(b"1")
                line.wait_for("Switches correct =")
                for chunk in line_noise():
                    line.send(chunk)
                    time.sleep(0.01)
                line.wait_taken()  # then whatever the bytes did has been done
                self.assertIsNone(con.exit_code(), con.dump("the door ended"))
                self.assertIn("Switches correct =", "\n".join(con.display()),
                              con.dump("the game is gone from the console"))
                self.assertIn("Sec(0)=100 ", con.display()[24],
                              con.dump("the security level changed"))
                self.assertFalse(os.path.exists(marker), "the sysop's shell ran")
                raw = line.raw_bytes()
                for text in (b"Sysop CHAT", b"exited to DOS", b"Thank you for using"):
                    self.assertNotIn(text, raw)
                line.hang_up()  # the door writes the drop file back
                self.assertEqual(con.wait_exit(timeout=10), 0)
                now = door.read(kind)
                if kind == "DOOR.SYS":
                    lines = e2e.split_crlf(now)
                    # display, printer, page, alarm; security level; minutes left
                    self.assertEqual(lines[5:9], ["Y", "N", "Y", "Y"])
                    self.assertEqual(lines[14], "100")
                    self.assertIn(lines[18], ("60", "59"))
                else:
                    self.assertEqual(now[0:9], old[0:9], "flags or after-call mark changed")
                    self.assertIn(struct.unpack("<h", now[109:111])[0], (60, 59))
                self.doCleanups()


NAMES = [
    # (label, the name as the drop file gives it, the kind)
    ("escapes, save-cursor text and mark-up", "Mal\x1b[2J\x1b[s{Lo^ry|%}[s", "DOOR.SYS"),
    ("a lone CR", "Eve\rForged 999999", "DOOR.SYS"),
    ("line feed and NUL in a binary record", b"Bob\n 9999999 \r\n\0X", "PCBOARD.SYS"),
]


def log_name(name):
    """The name as the score log holds it: control bytes blanked, leading blanks gone
    (from a binary record, NULs are blanks and the field is trimmed first)."""
    raw = name if isinstance(name, bytes) else name.encode("cp437")
    if isinstance(name, bytes):
        raw = raw.replace(b"\0", b" ").strip(b" ")
    return bytes(32 if b < 32 or b == 127 else b for b in raw).lstrip(b" ")


class PlayerNames(unittest.TestCase):
    def test_hostile_names_keep_log_and_others_scoreboard_whole(self):
        for label, name, kind in NAMES:
            with self.subTest(label):
                if kind == "DOOR.SYS":
                    door = e2e.DoorDir()
                    self.addCleanup(door.cleanup)
                    cfg, _ = door.door_sys_setup(line10=name)
                else:
                    door, cfg, _ = fault_lib.pcboard_door(128)
                    self.addCleanup(door.cleanup)
                    record = bytearray(door.read("PCBOARD.SYS"))
                    record[84:109] = name.ljust(25, b" ")
                    door.write("PCBOARD.SYS", bytes(record))
                # The player is already on top of the board, right under its banner,
                # where a file display looks for the marks of ANSI art.
                door.write("tbscor.dat", b"Ann Other\r\n 150000 \r\n01-04-1994\r\n"
                                         b"Bob Smith\r\n 90000 \r\n01-03-1994\r\n"
                           + log_name(name) + b"\r\n 500000 \r\n01-05-1994\r\n")
                c = e2e.Caller([cfg], door.path)
                self.addCleanup(c.close)
                c.wait_for("Quit before playing")
                c.send("1")
                c.wait_for("Switches correct =")
                before = e2e.switches(c.wait_until(e2e.labels_complete, what="the board"))
                c.send("9\r")
                c.wait_until(lambda l: e2e.labels_complete(l) and e2e.switches(l) != before,
                             what="the move on the board")
                c.send("q\r")
                c.wait_for("Press <ENTER> to Continue")
                c.send("\r")
                c.wait_for("Press any key to return")
                c.send(" ")
                self.assertEqual(c.wait_exit(timeout=10), 0)

                records = fault_lib.score_records(door.read_any_case("tbscor.dat"))
                self.assertEqual(len(records), 4)
                self.assertEqual(records[3][:2], (log_name(name), b"500000"),
                                 "the game did not count for the player")
                for n, _, _ in records:
                    self.assertIsNone(re.search(rb"[\x00-\x1f\x7f]", n), "control byte in %r" % n)
                board = door.read_any_case("tbtopscs.dat")
                self.assertIsNone(fault_lib.scoreboard_whole(board))
                self.assertEqual(board, fault_lib.expected_scoreboard(records))

                # Another caller looks at the scoreboard from the menu.
                os.mkdir(door.file("node2"))
                cfg2, _ = door.door_sys_setup(drop_name="node2/DOOR.SYS",
                                              config_drop="node2/DOOR.SYS", line10="Jane Caller")
                other = e2e.Caller([cfg2], door.path)
                self.addCleanup(other.close)
                other.wait_for("Quit before playing")
                other.send("3")
                lines = other.wait_for("Press <ENTER> to Continue")
                starts = [l[:20] for l in lines]
                self.assertIn("Ann Other...........", starts, other.dump("Ann's line broken"))
                self.assertIn("Bob Smith...........", starts, other.dump("Bob's line broken"))
                self.assertTrue(any(l.startswith(fault_lib.SCOREBOARD_BANNER.decode()) for l in lines),
                                other.dump("the banner is broken"))
                other.send("\r")
                other.wait_for("Quit before playing")
                other.send("4")
                self.assertEqual(other.wait_exit(timeout=10), 0)
                self.doCleanups()


PASSWORD = "Pw9Xq7Secret"


class Password(unittest.TestCase):
    def test_password_only_in_its_own_drop_file(self):
        door = e2e.DoorDir()
        self.addCleanup(door.cleanup)
        cfg, _ = door.door_sys_setup(line14=PASSWORD)
        line, con, _ = CallerLine.door_on_console(self, door, cfg)
        screens = []
        step = lambda: screens.append("\n".join(con.display()))  # noqa: E731
        line.wait_for("Quit before playing")
        step()
        e2e.clear_of_the_status_refresh(3)  # a refresh would take the legend away at once
        con.send_keys("Home")  # the sysop's key legend and second status line
        con.wait_for("F3=Print[", row=25)
        step()
        for keys, until in (("2", "Press <ENTER> to Continue"), ("\r", "Press <ENTER>"),
                            ("\r", "Quit before playing"), ("3", "Press <ENTER> to Continue"),
                            ("\r", "Quit before playing"),
                            ("1", "Switches correct ="), ("q\r", "Press <ENTER> to Continue")):
            line.send(keys.encode())
            line.wait_for(until)
            step()
        line.send(b"\r")
        line.wait_for("Press any key to return")
        step()
        line.send(b" ")
        self.assertEqual(con.wait_exit(timeout=10), 0)
        secret = PASSWORD.encode()
        self.assertNotIn(secret, line.raw_bytes(), "the password was sent to the caller")
        for s in screens:
            self.assertNotIn(PASSWORD, s, "the password showed on the sysop's console")
        self.assertIn(secret, door.read("DOOR.SYS"))
        for name in os.listdir(door.path):
            if name != "DOOR.SYS" and os.path.isfile(door.file(name)):
                self.assertNotIn(secret, door.read(name), "the password is in %s" % name)

    def test_password_not_in_error_log_or_banner(self):
        # A write-back that fails: the drop file's directory is gone by the end.
        door = e2e.DoorDir()
        self.addCleanup(door.cleanup)
        os.mkdir(door.file("bbs"))
        door.write_door_sys(name="bbs/DOOR.SYS", line14=PASSWORD)
        cfg = door.write_config(door.file("bbs/DOOR.SYS"))
        line, con, _ = CallerLine.door_on_console(self, door, cfg)
        line.wait_for("Quit before playing")
        os.rename(door.file("bbs"), door.file("gone"))
        line.send(b"4")
        lines = con.wait_for("Aborting", timeout=10)
        self.assertNotIn(PASSWORD, "\n".join(lines))
        self.assertEqual(con.wait_exit(timeout=10), 0)
        log = door.error_log()
        self.assertRegex(log, rb"ERROR # +\d+ +in Line 9919 ")
        self.assertNotIn(PASSWORD.encode(), log)


if __name__ == "__main__":
    unittest.main(verbosity=2)
