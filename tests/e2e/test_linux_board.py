"""What a sysop meets installing the door on a Linux board: the port names and paths
boards write, the BBS name's colours, and what standard error (a board's log) says
when something is wrong."""

import os
import re
import shlex
import subprocess
import unittest

import tumbler_test as e2e


def stderr_of(door):
    return door.read(".door-stderr").decode("cp437")


class RemoteCalls(unittest.TestCase):
    def setUp(self):
        self.door = e2e.DoorDir()
        self.addCleanup(self.door.cleanup)

    def reach_menu(self, cfg, **kw):
        caller = e2e.Caller([cfg], self.door.path, **kw)
        self.addCleanup(caller.close)
        caller.wait_for("Quit before playing", timeout=15)
        return caller

    def test_com1_without_its_colon_is_a_remote_call(self):
        self.door.write_door_sys(line1="COM1")
        caller = self.reach_menu(self.door.write_config(self.door.file("DOOR.SYS")))
        caller.send("4")
        self.assertEqual(caller.wait_exit(timeout=10), 0)
        self.assertEqual(e2e.split_crlf(self.door.read("DOOR.SYS"))[0], "COM1")

    def test_a_configuration_under_a_directory_named_local(self):
        os.mkdir(self.door.file("local"))
        self.door.write_door_sys()
        cfg = self.door.write_config(self.door.file("DOOR.SYS"), name="local/node1.cfg")
        caller = self.reach_menu(cfg)  # the caller sees the menu: no local run
        caller.send("4")
        self.assertEqual(caller.wait_exit(timeout=10), 0)

    def test_the_bbs_name_is_shown_in_its_colours_on_the_board(self):
        self.door.write_door_sys()
        cfg = self.door.write_config(self.door.file("DOOR.SYS"), bbs="^Red^ Board")
        caller = self.reach_menu(cfg)
        caller.send("1")
        lines = caller.wait_until(lambda l: l[4][42:51] == "Red Board", 10, "the board's name")
        self.assertNotIn("^", lines[4])
        self.assertEqual(caller.cell(5, 43).fg, "red")      # colour 12, the mark-up's ^
        self.assertEqual(caller.cell(5, 47).fg, "blue")     # colour 9, the field's own
        caller.quit_game()
        self.assertEqual(caller.wait_exit(timeout=15), 0)

    def test_door32_sys_comm_type_0_with_a_socket_on_line_2(self):
        def make_drop(fd):
            self.door.write("DOOR32.SYS", e2e.encode_lines(
                ["0", str(fd), "38400", "Some BBS", "17", "Jane Caller", "Janie", "100", "60",
                 "1", "1"]))

        cfg = self.door.write_config(self.door.file("DOOR32.SYS"))
        caller = e2e.SocketCaller([cfg], self.door.path, make_drop)
        self.addCleanup(caller.close)
        caller.wait_for("Quit before playing", timeout=15)
        caller.send("4")
        self.assertEqual(caller.wait_exit(timeout=10), 0)


class WhatStandardErrorSays(unittest.TestCase):
    def setUp(self):
        self.door = e2e.DoorDir()
        self.addCleanup(self.door.cleanup)

    def test_a_missing_configuration_file(self):
        cfg = self.door.file("node1.cfg")
        self.assertEqual(e2e.run_door([cfg], self.door.path), 0)
        log = self.door.error_log().decode("cp437")
        self.assertRegex(log, e2e.log_line(53, 10))
        # The command line is upper-cased; the directories are found as they are spelled.
        shown = os.path.join(self.door.path, "NODE1.CFG")
        self.assertEqual(stderr_of(self.door), "tumbler: %s (configuration file %s: File not found)\n"
                         % (log.rstrip("\r\n"), shown))

    @unittest.skipIf(os.path.exists("/dev/ttyS3"), "this machine has a fourth serial port")
    def test_the_line_the_door_falls_back_to(self):
        self.door.write_door_sys(line1="COM4:")
        cfg = self.door.write_config(self.door.file("DOOR.SYS"))
        self.assertEqual(e2e.run_door([cfg], self.door.path), 0)  # no COMn at all
        self.assertRegex(self.door.error_log().decode("cp437"), e2e.log_line(68, 21))
        err = stderr_of(self.door).splitlines()
        self.assertEqual(err[0], "tumbler: COM4 is not set: the caller's line is /dev/ttyS3")
        self.assertRegex(err[1], r"^tumbler: Lintel: ERROR #  68  in Line 21  .* \(COM4: cannot "
                         r"open /dev/ttyS3 \(no COM4 variable\): No such file or directory\)$")
        self.assertEqual(len(err), 2)

    def test_local_without_a_terminal_stops_at_once(self):
        for env in ({}, {"TERM": "dumb"}):
            with self.subTest(env=env):
                run = subprocess.run([e2e.tumbler_bin(), "LOCAL"], cwd=self.door.path,
                                     env=dict(e2e.without_com_ports(None), **env),
                                     stdin=subprocess.DEVNULL, capture_output=True, timeout=5)
                self.assertEqual(run.returncode, 0)
                self.assertEqual(run.stdout, b"")
                self.assertRegex(run.stderr.decode(), r"^tumbler: LOCAL plays at this terminal")

    def test_short_options(self):
        for short, long in (("-h", "--help"), ("-V", "--version")):
            out = [subprocess.run([e2e.tumbler_bin(), a], capture_output=True, timeout=5)
                   for a in (short, long)]
            self.assertEqual(out[0].stdout, out[1].stdout)
            self.assertEqual(out[0].returncode, 0)
        self.assertRegex(out[0].stdout.decode(), r"^tumbler \d+\.\d+\n$")

    def test_a_missing_board_art_is_named(self):
        os.remove(self.door.file("tumbler.ans"))
        self.door.write_door_sys()
        caller = e2e.Caller([self.door.write_config(self.door.file("DOOR.SYS"))], self.door.path)
        self.addCleanup(caller.close)
        caller.wait_for("Quit before playing", timeout=15)
        caller.send("1")
        caller.wait_for("File not found!", timeout=10)
        err = stderr_of(self.door)
        self.assertRegex(err, r"^tumbler: tumbler.ans is missing from the door directory %s\n$"
                         % re.escape(os.path.realpath(self.door.path)))


class OnTheSysopsConsole(unittest.TestCase):
    @unittest.skipUnless(e2e.have_tmux(), "tmux is not installed")
    def test_a_missing_file_on_the_console_and_after_it(self):
        door = e2e.DoorDir()
        self.addCleanup(door.cleanup)
        os.remove(door.file("tbinstru.dat"))
        note = "tbinstru.dat is missing from the door directory " + os.path.realpath(door.path)
        con = e2e.SysopConsole(shlex.quote(e2e.tumbler_bin()) + " LOCAL; sleep 20", door.path)
        self.addCleanup(con.close)
        lines = con.wait_for(note, timeout=10)
        self.assertFalse(any(l.startswith("tumbler:") for l in lines),
                         con.dump("standard error drawn into the console"))
        con.wait_for("Quit before playing", timeout=10)
        con.type("4")
        # Once the console is gone, standard error's line follows on the terminal (and
        # may wrap there).
        con.wait_for("tumbler: tbinstru.dat is missing from the door directory", timeout=10)


if __name__ == "__main__":
    unittest.main(verbosity=2)
