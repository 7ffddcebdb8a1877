"""tumbler.conf in the door directory, through the real binary: its settings take
effect, the environment beats it, and a bad line stops the start naming the file and
the line."""

import os
import unittest

import tumbler_test as e2e

FRAME_TOP = "╔" + "═" * 29 + "╗"


class SettingsFile(unittest.TestCase):
    def setUp(self):
        self.door = e2e.DoorDir()
        self.addCleanup(self.door.cleanup)
        self.cfg, _ = self.door.door_sys_setup()

    def caller(self, env=None, charset="cp437"):
        c = e2e.Caller([self.cfg], self.door.path, env=env, charset=charset)
        self.addCleanup(c.close)
        return c

    def test_charset_from_the_file(self):
        # Upper-case name: found as the door's other files are.
        self.door.write("TUMBLER.CONF", b"# node settings\ncharset = utf-8\n")
        c = self.caller(charset="utf-8")
        lines = c.wait_for("Quit before playing", timeout=15)
        self.assertEqual(lines[8][24:55], FRAME_TOP, c.dump("a UTF-8 caller's menu frame"))
        c.send("4")
        self.assertEqual(c.wait_exit(timeout=10), 0)

    def test_the_environment_beats_the_file(self):
        self.door.write("tumbler.conf", b"charset = utf-8\n")
        c = self.caller(env={"TUMBLER_CHARSET": "cp437"})
        c.wait_for("Quit before playing", timeout=15)
        self.assertIn("\xcd" * 29, c.raw_bytes().decode("latin-1"), "code page 437 frame bytes")
        c.send("4")
        self.assertEqual(c.wait_exit(timeout=10), 0)

    def test_bad_lines_are_named_and_the_call_not_started(self):
        conf = self.door.file("tumbler.conf")
        self.door.write("tumbler.conf", b"charset = utf-8\n\ninactivity = 30\ncolor = blue\n")
        c = self.caller()
        self.assertEqual(c.wait_exit(timeout=15), 0)
        self.assertEqual(c.raw_bytes(), b"", "nothing reaches the caller")
        log = self.door.error_log().decode("cp437")
        self.assertIsNotNone(e2e.log_line(2, 11).fullmatch(log), log)
        self.assertEqual(e2e.run_door([self.cfg], self.door.path), 0)
        with open(os.path.join(self.door.path, ".door-stderr"), encoding="cp437") as err:
            stderr = err.read()
        self.assertIn(conf + " line 3: inactivity: 30 is out of range (60 to 32767)", stderr)
        self.assertIn(conf + " line 4: unknown key \"color\"", stderr)
        self.assertNotIn("line 1", stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
