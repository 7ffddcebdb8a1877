"""Callers from a BBS that writes PCBOARD.SYS (with PCBOARD.DAT, the user file and
USERS.SYS), leaving from the menu: the BBS's files are compared byte for byte."""

import datetime
import itertools
import os
import struct
import unittest

import tumbler_test as e2e


def le16(v):
    return struct.pack("<h", v)


def le32(v):
    return struct.pack("<i", v)


def padded(text, width, pad=b" "):
    data = text.encode("cp437")[:width]
    return data + pad * (width - len(data))


def pattern(count, seed):
    """Bytes no blank-padding or zero-filling would reproduce."""
    return bytes(0x80 + ((seed + i) & 0x7F) for i in range(count))


def pcboard_sys(logon_minute, extra=16):
    """Caller JOHN DOE on node 3, COM1, 45 minutes left, names padded with NULs;
    `extra` bytes of newer fields after the 128 of the record."""
    r = b"".join([
        b"-1", b" 0", b"-1", b" 0",          # 0 display, printer, page bell, alarm
        b"X",                                # 8 after-call mark
        b"-1", b"Y", b"A",                   # 9 error-corrected, 11 graphics, 12 chat
        b"38400", b"14400",                  # 13 port speed, 18 connect speed
        le16(2),                             # 23 user record
        padded("JOHN", 15, b"\0"),           # 25 first name
        padded("SECRET", 12),                # 40 password
        le16(logon_minute), le16(7),         # 52 logon minute, 54 minutes used
        b"10:00", le16(60), le16(500),       # 56 logon time, 61 limit, 63 K allowed
        b"\x05", pattern(14, 0),             # 65 conference, 66
        b".SPA",                             # 80 language
        padded("JOHN DOE", 25, b"\0"),       # 84 full name
        le16(45), b"\x03", pattern(13, 20),  # 109 minutes left, 111 node, 112
        b"1", pattern(2, 40),                # 125 COM port, 126
    ])
    assert len(r) == 128
    return r + pattern(extra, 50)


def pcboard_dat(count=119, line_end=b"\r\n"):
    lines = [b"setting %d" % i for i in range(1, count + 1)]
    lines[28] = b"C:\\PCB\\USERS"
    lines[29] = b"C:\\PCB\\CALLER"
    return b"".join(l + line_end for l in lines)


def user_file():
    r = b"".join([
        pattern(25, 60), padded("TORONTO ON", 24), pattern(12, 70),
        padded("416-555-0101", 13), padded("416-555-0102", 13, b"\0"),
        b"931220", pattern(5, 80), b"Y", b"Z", pattern(1, 90), b"931201",
        b"\xc8", le16(1234), b"\x17", le16(7), le16(9), pattern(8, 95),
        padded("LIKES PUZZLES", 30), pattern(30, 100), le16(10), b"941231",
    ])
    r += pattern(400 - len(r), 110)
    return b"Q" * 400 + r + b"Q" * 400


def users_sys(extra=12):
    r = b"".join([
        pattern(39, 0), b"\0",
        padded("JOHN DOE", 26, b"\0"), padded("TORONTO", 25, b"\0"), padded("SECRET", 13, b"\0"),
        padded("416-555-0101", 14), padded("416-555-0102", 14),
        le16(34000 - 65536), padded("09:15", 6),          # 132 day number, 134 time
        b"\x01", b"Z", pattern(3, 40),                     # 140 expert, 141 protocol
        le16(110), le16(321), b"\x18", le16(12), le16(34),  # 145 security ... 152
        le32(65541), padded("LIKES PUZZLES", 31, b"\0"), pattern(31, 50),
        le16(10), pattern(4, 90), le16(7),                 # 220 minutes today, 226
        le32(3000000), le32(4000000), b"\x02", pattern(13, 100),
        le32(40000), le32(77),                             # 250 read, 254 left
    ])
    assert len(r) == 258
    return r + pattern(extra, 120)


class PcboardCaller(unittest.TestCase):
    def setUp(self):
        self.door = e2e.DoorDir()
        self.addCleanup(self.door.cleanup)
        os.mkdir(self.door.file("pcb"))
        # Five minutes on the BBS before the door starts.
        self.logon = (e2e.minute_of(datetime.datetime.now()) - 5) % 1440
        self.sys = pcboard_sys(self.logon)
        # Spelt in other cases on disk than in the BBS's DOS paths.
        self.door.write("pcb/pcboard.sys", self.sys)
        self.door.write("pcb/PCBoard.Dat", pcboard_dat())
        self.door.write("pcb/users", user_file())
        self.env = {"TUMBLER_DRIVE_C": self.door.path}

    def run_caller(self, drop_path):
        cfg = self.door.write_config(drop_path)
        self.before = datetime.datetime.now()
        caller = e2e.Caller([cfg], self.door.path, env=self.env)
        self.addCleanup(caller.close)
        caller.wait_for("Quit before playing", timeout=15)
        caller.send("4")
        caller.wait_for("Thank you for using Tumbler", timeout=5)
        self.assertEqual(caller.wait_exit(timeout=8), 0, caller.dump())
        self.after = datetime.datetime.now()
        self.assertEqual(self.door.error_log(), b"")
        self.assertEqual(sorted(os.listdir(self.door.file("pcb"))),
                         sorted(["pcboard.sys", "PCBoard.Dat", "users"] +
                                (["users.sys"] if drop_path.endswith("USERS.SYS") else [])),
                         "the BBS's files are rewritten in place of themselves, no log entry")
        return caller

    def clock_values(self):
        """(minutes used, minutes left, hh:mm) the write-back may carry."""
        out = set()
        for t in (self.before, self.after):
            used = (e2e.minute_of(t) - self.logon) % 1440
            for in_door in (0, 1):
                out.add((used, 45 - in_door, t.strftime("%H:%M")))
        return out

    def pcboard_sys_after(self, used, left):
        want = bytearray(self.sys)
        want[54:56] = le16(used)
        want[109:111] = le16(left)
        return bytes(want)

    def test_pcboard_sys_caller_quits_from_the_menu(self):
        self.run_caller("C:\\PCB\\PCBOARD.SYS")
        got = self.door.read("pcb/pcboard.sys")
        self.assertIn(got, {self.pcboard_sys_after(u, l) for u, l, _ in self.clock_values()},
                      "owned fields changed, every other byte (and the 16 beyond 128) kept")

    def test_users_sys_caller_quits_from_the_menu(self):
        users = users_sys()
        self.door.write("pcb/users.sys", users)
        self.run_caller("C:\\PCB\\USERS.SYS")
        got_sys = self.door.read("pcb/pcboard.sys")
        got_users = self.door.read("pcb/users.sys")
        ok_sys, ok_users = set(), set()
        for used, left, hhmm in self.clock_values():
            ok_sys.add(self.pcboard_sys_after(used, left))
            want = bytearray(users)
            want[39] = 1
            want[134:140] = padded(hhmm, 6)
            ok_users.add(bytes(want))
        self.assertIn(got_sys, ok_sys)
        self.assertIn(got_users, ok_users,
                      "updated mark and time set; day number, minutes today and the rest kept")

    def test_nul_padded_name_reaches_screen_and_score_log_without_nuls(self):
        cfg = self.door.write_config("C:\\PCB\\PCBOARD.SYS")
        self.before = datetime.datetime.now()
        caller = e2e.Caller([cfg], self.door.path, env=self.env)
        self.addCleanup(caller.close)
        caller.wait_for("Quit before playing", timeout=15)
        caller.send("1")
        lines = caller.wait_for("Switchboard #", timeout=10)
        self.assertEqual(lines[15][52:61], "JOHN DOE ", caller.dump("caller's name"))
        caller.wait_for("Switches correct =", timeout=5)
        caller.send("q\r")
        caller.wait_for("Press <ENTER> to Continue", timeout=15)
        caller.send("\r")
        caller.wait_for("Press any key to return to", timeout=5)
        caller.send(" ")
        self.assertEqual(caller.wait_exit(timeout=5), 0)
        raw = caller.raw_bytes()
        self.assertIn(b"JOHN DOE\x1b[", raw)
        self.assertNotIn(b"JOHN DOE\0", raw, "a NUL of the padding reached the caller")
        self.assertNotIn(b"JOHN\0", raw)
        self.assertTrue(self.door.read_any_case("tbscor.dat").startswith(b"JOHN DOE\r\n"))
        self.after = datetime.datetime.now()
        self.assertIn(self.door.read("pcb/pcboard.sys"),
                      {self.pcboard_sys_after(u, l) for u, l, _ in self.clock_values()},
                      "a finished game writes back as a return from the menu does")

    def test_record_blanked_by_a_logoff_ends_the_door_silently(self):
        blanked = b"-1 0-1 0X" + b" " * 119
        self.door.write("pcb/pcboard.sys", blanked)
        cfg = self.door.write_config("C:\\PCB\\PCBOARD.SYS")
        caller = e2e.Caller([cfg], self.door.path, env=self.env)
        self.addCleanup(caller.close)
        self.assertEqual(caller.wait_exit(timeout=8), 0)
        self.assertEqual(caller.raw_bytes(), b"")
        self.assertEqual(self.door.read("pcb/pcboard.sys"), blanked)
        self.assertEqual(self.door.error_log(), b"")


if __name__ == "__main__":
    unittest.main(verbosity=2)
