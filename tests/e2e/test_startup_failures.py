"""Start-up failures: what the BBS and the sysop are left with."""

import datetime
import os
import shlex
import subprocess
import time
import unittest

import tumbler_test as e2e


class StartupFailures(unittest.TestCase):
    def setUp(self):
        self.door = e2e.DoorDir()
        self.addCleanup(self.door.cleanup)

    def caller(self, args):
        c = e2e.Caller(args, self.door.path, line="pty")
        self.addCleanup(c.close)
        return c

    def check_log(self, code, location):
        before = datetime.datetime.now()
        log = self.door.error_log().decode("cp437")
        m = e2e.log_line(code, location).fullmatch(log)
        self.assertIsNotNone(m, "LINTEL.ERR: %r" % log)
        self.assertIn(m.group(1), e2e.today_dates(before - datetime.timedelta(seconds=30), before))

    def test_no_configuration_path(self):
        caller = self.caller([])
        self.assertEqual(caller.wait_exit(timeout=10), 0)
        self.assertEqual(caller.raw_bytes(), b"", "the error banner is for the sysop only")
        self.assertEqual(self.door.find("LINTEL.ERR"), [])

    @unittest.skipUnless(e2e.have_tmux(), "tmux is not installed")
    def test_no_configuration_path_banner_and_key(self):
        con = e2e.SysopConsole(shlex.quote(e2e.tumbler_bin()), self.door.path)
        self.addCleanup(con.close)
        lines = con.wait_for("No Configuration file has been specified!", timeout=5, row=20)
        self.assertEqual(lines[19][19:61], "No Configuration file has been specified!")
        self.assertTrue(any("#" in l for l in lines[7:15]), con.dump("no ERROR! banner"))
        t0 = time.monotonic()
        con.type("x")  # a key cuts the 5-second wait short
        self.assertEqual(con.wait_exit(timeout=6), 0)
        self.assertLess(time.monotonic() - t0, 3.0, "the key did not end the wait")

    def test_unknown_options(self):
        # Not configuration paths: nothing is logged, and the board's log gets the usage.
        for args in (["--bogus"], ["-v"], ["door.cfg", "-x"], ["--check", "--bogus"]):
            with self.subTest(args=args):
                self.setUp()
                before = sorted(os.listdir(self.door.path))
                p = subprocess.run([e2e.tumbler_bin()] + args, cwd=self.door.path,
                                   env=e2e.without_com_ports(), stdin=subprocess.DEVNULL,
                                   capture_output=True, timeout=10)
                self.assertEqual(p.returncode, 2)
                self.assertEqual(p.stdout, b"")
                self.assertIn(b"unknown option " + args[-1].encode(), p.stderr)
                self.assertIn(b"Usage: tumbler CONFIG-FILE", p.stderr)
                self.assertEqual(sorted(os.listdir(self.door.path)), before, "it wrote something")

    def test_bad_configuration_file(self):
        # (label, configuration file contents or None for none, error code)
        cases = [("missing", None, 53),
                 ("three lines", b"C:\\BBS\\DOOR.SYS\r\nTest Board BBS\r\nJoe\r\n", 62)]
        for label, content, code in cases:
            with self.subTest(label):
                self.setUp()
                if content is not None:
                    self.door.write("door.cfg", content)
                self.assertEqual(e2e.run_door([self.door.file("door.cfg")], self.door.path), 0)
                self.check_log(code, 10)

    def test_drop_file_of_no_known_kind(self):
        self.door.write_door_sys(name="DOOR.TXT")
        cfg = self.door.write_config(self.door.file("DOOR.TXT"))
        caller = self.caller([cfg])
        self.assertEqual(caller.wait_exit(timeout=10), 0)
        self.assertEqual(caller.raw_bytes(), b"", "the line is opened only for a known kind")
        self.assertEqual(self.door.find("LINTEL.ERR"), [])
        self.assertEqual(self.door.find("tbscor.dat"), [])

    def test_missing_door_sys(self):
        cfg = self.door.write_config(self.door.file("DOOR.SYS"))
        caller = self.caller([cfg])
        self.assertEqual(caller.wait_exit(timeout=15), 0)
        self.assertEqual(caller.raw_bytes(), b"")
        self.check_log(53, 30)
        self.assertEqual(self.door.find("DOOR.SYS"), [], "no drop file may be made up")

    def test_control_bytes_of_a_drop_file_path_reach_standard_error_escaped(self):
        # Standard error is the board's log: a path that would clear the sysop's screen.
        cfg = self.door.write_config(self.door.file("x\x1b[2J\r/DOOR.SYS"))
        self.assertEqual(e2e.run_door([cfg], self.door.path), 0)
        self.check_log(53, 30)
        err = self.door.read(".door-stderr")
        self.assertIn(b"X\\x1B[2J\\x0D/DOOR.SYS", err)
        self.assertNotIn(b"\x1b", err)
        self.assertEqual(err.count(b"\n"), 1, err)

if __name__ == "__main__":
    unittest.main(verbosity=2)
