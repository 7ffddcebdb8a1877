"""A remote caller from a BBS that writes DOOR.SYS, on each kind of line."""

import datetime
import time
import unittest

import tumbler_test as e2e

LINES = ("pty", "stdio", "fd")


class RemoteCaller(unittest.TestCase):
    def start(self, line="pty", answer_probe=True, **door_sys):
        self.door = e2e.DoorDir()
        self.addCleanup(self.door.cleanup)
        cfg, self.drop = self.door.door_sys_setup(**door_sys)
        self.before = datetime.datetime.now()
        caller = e2e.Caller([cfg], self.door.path, line=line, answer_probe=answer_probe)
        self.addCleanup(caller.close)
        return caller

    def wait_menu(self, caller):
        lines = caller.wait_for("Quit before playing", timeout=15)
        self.assertEqual(lines[8][24:55], "╔" + "═" * 29 + "╗", caller.dump("menu frame"))
        self.assertEqual(lines[14][24:55], "╚" + "═" * 29 + "╝", caller.dump("menu frame"))
        self.assertEqual(lines[9][26:37], "1. Tumbler!", caller.dump("first item"))
        # Rows 24-25 are the sysop's; nothing of them reaches the caller.
        self.assertEqual(lines[23:25], [" " * 80] * 2, caller.dump("status lines sent"))
        return lines

    def expected_write_back(self, original):
        """DOOR.SYS as the door writes it back: the values read, the date of line 17 in
        its converted form and line 19 the minutes left (60, less a minute boundary)."""
        lines = e2e.split_crlf(original) if b"\r\n" in original else \
            original.decode("cp437").split("\n")[:-1]
        lines[16] = "12-20-93"
        return [lines[:18] + [left] + lines[19:] for left in ("60", "59")]

    def check_write_back(self, data, original):
        lines = e2e.split_crlf(data)
        self.assertEqual(len(lines), 52)
        self.assertIn(lines, self.expected_write_back(original))

    def test_quit_from_menu_on_each_line(self):
        for line in LINES:
            with self.subTest(line=line):
                caller = self.start(line)
                self.wait_menu(caller)
                raw = caller.raw_bytes()
                self.assertEqual(raw.index(b"\x1b"), raw.index(b" \x1b[6n") + 1,
                                 "the probe must precede every escape sequence: %r" % raw[:40])
                caller.send("4")
                caller.wait_for("Thank you for using Tumbler", timeout=5)
                caller.wait_for("Please wait while Test Board BBS reloads.", timeout=5)
                self.assertEqual(caller.wait_exit(timeout=5), 0)
                self.check_write_back(self.door.read("DOOR.SYS"), self.drop)
                self.assertEqual(self.door.find("tbscor.dat"), [])
                if line == "stdio":
                    self.assertNotIn(b"\x1b[?1049h", caller.raw_bytes(),
                                     "the caller's line was taken for the sysop's terminal")
                self.doCleanups()

    def test_hang_up_mid_game_on_each_line(self):
        for line in LINES:
            with self.subTest(line=line):
                caller = self.start(line)
                self.wait_menu(caller)
                caller.send("1")
                caller.wait_for("Switchboard #", timeout=10)
                caller.wait_for("Switches correct =", timeout=5)
                before = e2e.switches(caller.wait_until(e2e.labels_complete, 5, "the board"))
                caller.send("12\r")
                caller.wait_until(lambda l: e2e.labels_complete(l) and e2e.switches(l) != before,
                                  5, "the move on the board")
                caller.hang_up()
                t0 = time.monotonic()
                self.assertEqual(caller.wait_exit(timeout=5), 0)
                self.assertLess(time.monotonic() - t0, 1.0, "door lingered after the hang-up")
                self.check_write_back(self.door.read("DOOR.SYS"), self.drop)
                self.assertEqual(self.door.find("tbscor.dat"), [], "a lost call has no record")
                self.assertEqual(self.door.find("LINTEL.ERR"), [])
                self.doCleanups()

    def test_sighup_counts_as_carrier_loss(self):
        caller = self.start("pty")
        self.wait_menu(caller)
        caller.hang_up("sighup")
        self.assertEqual(caller.wait_exit(timeout=2), 0)
        self.check_write_back(self.door.read("DOOR.SYS"), self.drop)

    def test_game_to_game_over_writes_the_drop_file_back(self):
        caller = self.start("pty")
        self.wait_menu(caller)
        caller.send("1")
        # The board's fields, drawn one after another over the art.
        caller.wait_until(lambda l: l[19][4:25] == "Switchboard # 1 of  5"
                          and l[15][52:63] == "Jane Caller" and l[4][42:56] == "Test Board BBS"
                          and l[16][51:58] == " 400000", 10, "the first board's fields")
        caller.wait_for("Switches correct =", timeout=5)
        caller.send("q\r")
        caller.wait_for("GAME OVER", timeout=5)
        caller.wait_for("TUMBLER SCORES", timeout=10)
        lines = caller.wait_for("Press <ENTER> to Continue", timeout=5)
        self.assertTrue(any(l.startswith("Jane Caller.........") for l in lines), caller.dump())
        caller.send("\r")
        caller.wait_for("Press any key to return to Test Board BBS", timeout=5)
        caller.send(" ")
        self.assertEqual(caller.wait_exit(timeout=5), 0)
        self.check_write_back(self.door.read("DOOR.SYS"), self.drop)
        self.assertNotIn(b"Thank you for using", caller.raw_bytes())
        dates = e2e.today_dates(self.before, datetime.datetime.now())
        self.assertIn(self.door.read_any_case("tbscor.dat"),
                      {b"Jane Caller\r\n 0 \r\n" + d.encode() + b"\r\n" for d in dates})

    def test_drop_file_as_the_bbs_wrote_it(self):
        # (file name on disk, line end): the configuration always says .../DOOR.SYS.
        cases = [("door.sys", b"\r\n"), ("DOOR.SYS", b"\n"), ("Door.Sys", b"\n")]
        for name, line_end in cases:
            with self.subTest(name=name, line_end=line_end):
                caller = self.start(drop_name=name, line_end=line_end)
                self.wait_menu(caller)
                caller.send("4")
                self.assertEqual(caller.wait_exit(timeout=8), 0)
                self.assertEqual(self.door.find("DOOR.SYS"), [name],
                                 "the BBS's file must be rewritten, not a second one made")
                self.check_write_back(self.door.read(name), self.drop)
                self.doCleanups()

    def test_caller_without_ansi_gets_plain_text(self):
        caller = self.start("pty", answer_probe=False)
        caller.wait_for("Quit before playing", timeout=15)
        probe_end = caller.raw_bytes().index(b"\x1b[6n") + 4
        caller.send("4")
        self.assertEqual(caller.wait_exit(timeout=8), 0)
        after_probe = caller.raw_bytes()[probe_end:]
        self.assertNotIn(b"\x1b", after_probe, "escape sequences sent to a plain terminal")
        self.assertIn(b"\r\n" + b" " * 26 + b"Thank you for using Tumbler", after_probe)
        self.check_write_back(self.door.read("DOOR.SYS"), self.drop)


if __name__ == "__main__":
    unittest.main(verbosity=2)
