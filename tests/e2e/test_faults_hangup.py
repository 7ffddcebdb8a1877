"""The caller hangs up at every prompt of a session and in the middle of long output:
the drop file is written back whole, the score log holds whole records only, the
door exits with 0 within a second and logs no failure."""

import os
import sys
import time
import unittest

import tumbler_test as e2e
from tumbler_test import fault_lib

SEEDED = [(b"Ann Other", b"120000", b"01-02-1994"), (b"Bob Smith", b"90000", b"01-03-1994"),
          (b"Ann Other", b"150000", b"01-04-1994")]


def log_bytes(records):
    return b"".join(n + b"\r\n " + t + b" \r\n" + d + b"\r\n" for n, t, d in records)


# --- driving the caller to a prompt ---------------------------------------------------

def at_probe(c):
    c.wait_for_raw(b"\x1b[6n", timeout=15)  # the door waits for the terminal's answer


def at_menu(c):
    c.wait_for("Quit before playing", timeout=15)


def at_instructions_more(c):
    at_menu(c)
    c.send("2")
    c.wait_for("Press <ENTER> to Continue or <E> to Exit", timeout=10)


def at_instructions_pause(c):
    at_instructions_more(c)
    c.send("\r")
    c.wait_until(lambda l: any("Press <ENTER> to Continue" in x and "<E>" not in x for x in l),
                 10, "the pause prompt after the instructions")


def at_scoreboard_pause(c):
    at_menu(c)
    c.send("3")
    c.wait_for("TUMBLER SCORES", timeout=10)
    c.wait_for("Press <ENTER> to Continue", timeout=10)


def at_file_not_found(c):
    at_menu(c)
    os.remove(os.path.join(c.cwd, "tbinstru.dat"))  # a missing scoreboard is made instead
    c.send("2")
    c.wait_for("File not found!", timeout=10)  # then a 2-second pause


def at_move(c):
    at_menu(c)
    c.send("1")
    c.wait_for("Switches correct =", timeout=15)


def at_second_move(c):
    at_move(c)
    before = e2e.switches(c.wait_until(e2e.labels_complete, 15, "the board drawn"))
    c.send("5\r")
    c.wait_until(lambda l: e2e.labels_complete(l) and e2e.switches(l) != before, 15,
                 "the first move on the board")


def at_game_over_scoreboard(c):
    at_move(c)
    c.send("q\r")
    c.wait_for("TUMBLER SCORES", timeout=15)
    c.wait_for("Press <ENTER> to Continue", timeout=10)


def at_return_prompt(c):
    at_game_over_scoreboard(c)
    c.send("\r")
    c.wait_for("Press any key to return to Test Board BBS", timeout=10)


def amid_ansi_instructions(c):
    at_menu(c)
    mark = c.raw_mark()
    c.send("2")
    c.wait_for_raw(b"ART LINE", since=mark, timeout=10)
    return mark


def amid_long_scoreboard(c):
    at_move(c)
    mark = c.raw_mark()
    c.send("q\r")
    c.wait_for_raw(fault_lib.SCOREBOARD_BANNER, since=mark, timeout=20)
    return mark


# The big files for the long-output cases: more than a pty's or a socket's buffer
# takes, so the door is still sending when the line drops.
ANSI_ART = b"\x1b[s\x1b[2J\r\n" + b"".join(b"ART LINE %06d " % i + b"=" * 60 + b"\r\n"
                                         for i in range(30000))
LONG_NAMES = [(b"Player %04d " % i + b"x" * 12000, b"%d" % (10000 * (i % 40)), b"05-06-1994")
              for i in range(300)]


class HangUp(unittest.TestCase):
    def session(self, drive, how="close", line="pty", instructions=None, log=SEEDED,
                board=True, answer_probe=True):
        door = e2e.DoorDir()
        self.addCleanup(door.cleanup)
        if instructions is not None:
            door.write("tbinstru.dat", instructions)
        door.write("tbscor.dat", log_bytes(log))
        if board:
            door.write("tbtopscs.dat", fault_lib.expected_scoreboard(log))
        cfg, drop = door.door_sys_setup()
        caller = e2e.Caller([cfg], door.path, line=line, answer_probe=answer_probe)
        self.addCleanup(caller.close)
        mark = drive(caller) or 0
        received = len(caller.raw_since(mark))
        caller.hang_up(how)
        t0 = time.monotonic()
        try:
            caller.proc.wait(5)
        except Exception:
            pass
        gone = time.monotonic() - t0  # (wait_exit also waits for our reader thread)
        rc = caller.wait_exit(timeout=1)
        sys.stderr.write("  %-40s exit %.3f s after the hang-up, %d bytes of the output "
                         "received\n" % (self.label, gone, received))
        return door, drop, caller, rc, gone, received

    def check(self, door, drop, caller, rc, gone, new_records, log=SEEDED):
        self.assertEqual(rc, 0, caller.dump("exit code"))
        self.assertLess(gone, 1.0, "door lingered %.2f s after the hang-up" % gone)
        lines = e2e.split_crlf(door.read("DOOR.SYS"))
        original = e2e.split_crlf(drop)
        self.assertEqual(len(lines), 52)
        self.assertEqual(lines[:16] + lines[17:18] + lines[19:],
                         original[:16] + original[17:18] + original[19:])
        self.assertEqual(lines[16], "12-20-93")
        self.assertIn(lines[18], ("60", "59"), "line 19 is not the minutes left")
        records = fault_lib.score_records(door.read_any_case("tbscor.dat"))
        self.assertEqual(records[:len(log)], log)
        self.assertEqual([r[:2] for r in records[len(log):]], new_records)
        self.assertEqual(door.error_log(), b"")

    def test_hang_up_at_every_prompt(self):
        game = [(b"Jane Caller", b"0")]
        # (label, the way to the prompt, how the line drops, records the game adds)
        cases = [
            ("terminal probe", at_probe, "close", []),
            ("menu", at_menu, "close", []),
            ("menu, SIGHUP", at_menu, "sighup", []),
            ("instructions, more prompt", at_instructions_more, "close", []),
            ("instructions, pause prompt", at_instructions_pause, "close", []),
            ("scoreboard from the menu", at_scoreboard_pause, "close", []),
            ("'File not found!' pause", at_file_not_found, "close", []),
            ("'File not found!' pause, SIGHUP", at_file_not_found, "sighup", []),
            ("first move", at_move, "close", []),
            ("second move, SIGHUP", at_second_move, "sighup", []),
            ("scoreboard after the game", at_game_over_scoreboard, "close", game),
            ("return prompt after the game", at_return_prompt, "close", game),
        ]
        for label, drive, how, added in cases:
            with self.subTest(label):
                self.label = label
                kw = {"answer_probe": False} if drive is at_probe else {}
                self.check(*self.session(drive, how, **kw)[:5], new_records=added)
                self.doCleanups()

    def test_hang_up_amid_long_output(self):
        # (label, line, the way there, instructions file, log, records the game adds,
        #  bytes the whole output would take at the least)
        cases = [
            ("ANSI-art instructions on a pty", "pty", amid_ansi_instructions, ANSI_ART,
             SEEDED, [], len(ANSI_ART)),
            ("ANSI-art instructions on stdio", "stdio", amid_ansi_instructions, ANSI_ART,
             SEEDED, [], len(ANSI_ART)),
            ("scoreboard of long lines on a socket", "fd", amid_long_scoreboard, None,
             LONG_NAMES, [(b"Jane Caller", b"0")], 21 * 12000),
        ]
        for label, line, drive, instructions, log, added, whole in cases:
            with self.subTest(label):
                self.label = label
                door, drop, caller, rc, gone, received = self.session(
                    drive, line=line, instructions=instructions, log=log, board=False)
                self.assertLess(received, whole, "the output was over before the hang-up")
                self.check(door, drop, caller, rc, gone, added, log=log)
                self.doCleanups()


if __name__ == "__main__":
    unittest.main(verbosity=2)
