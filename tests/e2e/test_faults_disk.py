"""Write-back onto a full disk, a read-only file system and a directory the door may
not write: the failure goes to the error log with its code and location, the BBS's
DOOR.SYS stays as it was (or is rewritten whole in place), nothing is left beside it.

A full disk is a 64 KB tmpfs (mounting needs root; without it those cases are
skipped) or, everywhere, a file-size limit set for the door (writes past it fail as
on a full disk)."""

import contextlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from unittest import mock

import tumbler_test as e2e

# Starts the door with a file-size limit and, when asked and run as root, as nobody.
WRAPPER = """#!/usr/bin/python3
import os, resource, signal, sys
limit = int(os.environ.get("FAULT_FSIZE") or 0)
if limit:
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)  # a write past the limit fails instead
    resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
if os.environ.get("FAULT_AS_NOBODY") and os.geteuid() == 0:
    os.setgroups([])
    os.setgid(65534)
    os.setuid(65534)
os.execv(%r, [%r] + sys.argv[1:])
"""


def mountable():
    if os.geteuid() != 0 or not shutil.which("mount"):
        return False
    d = tempfile.mkdtemp(prefix="tumbler-mnt-")
    try:
        ok = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", d],
                            stderr=subprocess.DEVNULL).returncode == 0
        if ok:
            subprocess.run(["umount", d])
        return ok
    finally:
        os.rmdir(d)


def other_user_can_run():
    """Whether the door can be started as nobody (needed, when we are root, for a
    directory the door may not write): the binary must be reachable for that user."""
    if os.geteuid() != 0:
        return True
    probe = subprocess.run(
        [sys.executable, "-c", "import os, sys; os.setgid(65534); os.setuid(65534); "
         "os.execv(sys.argv[1], [sys.argv[1], '--version'])", e2e.tumbler_bin()],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return probe.returncode == 0


MOUNTABLE = mountable()
NO_MOUNT = "cannot mount a tmpfs here (needs root and mount rights): full-disk case skipped"
AS_OTHER = other_user_can_run()
NO_OTHER = "the binary is out of reach for the user nobody: unwritable-directory case skipped"

# A DOOR.SYS with LF line ends that fills one 4 KB page all but a little: rewritten with
# CR LF it needs a second page, which a full disk does not have.
LONG_COMMENT = "x" * (4080 - len(e2e.encode_lines(e2e.door_sys_lines(line50=""), b"\n")))


class WriteBackFaults(unittest.TestCase):
    def setUp(self):
        self.door = e2e.DoorDir()
        self.addCleanup(self.door.cleanup)
        os.chmod(self.door.path, 0o777)  # the error log, also for a door run as nobody
        self.disk = self.door.file("disk")
        os.mkdir(self.disk)

    def mount(self):
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k,mode=0755", "tmpfs", self.disk],
                       check=True)
        self.addCleanup(lambda: subprocess.run(["umount", "-l", self.disk]))

    def fill(self):
        with contextlib.suppress(OSError), open(os.path.join(self.disk, "filler"), "wb", 0) as f:
            while True:
                f.write(b"\0" * 1024)

    def run_door(self, fsize=0, as_nobody=False):
        wrapper = self.door.write(".wrapper", WRAPPER % (e2e.tumbler_bin(), e2e.tumbler_bin()))
        os.chmod(wrapper, 0o755)
        cfg = self.door.write_config(os.path.join(self.disk, "DOOR.SYS"))
        env = {"FAULT_FSIZE": str(fsize), "FAULT_AS_NOBODY": "1" if as_nobody else ""}
        with mock.patch.dict(os.environ, {"TUMBLER_BIN": wrapper}):
            caller = e2e.Caller([cfg], self.door.path, line="stdio", env=env)
        self.addCleanup(caller.close)
        caller.wait_for("Quit before playing", timeout=15)
        caller.send("4")
        return caller.wait_exit(timeout=10)

    def check_failed(self, rc, old, code):
        self.assertEqual(rc, 0)
        self.assertRegex(self.door.error_log().decode("cp437"), e2e.log_line(code, 9919))
        self.assertEqual(self.door.read(os.path.join("disk", "DOOR.SYS")), old,
                         "the BBS's DOOR.SYS was changed")
        self.assertEqual(sorted(set(os.listdir(self.disk)) - {"filler"}), ["DOOR.SYS"])

    def write_door_sys(self, mode=0o644, **kw):
        data = e2e.encode_lines(e2e.door_sys_lines(**kw), b"\n")
        path = os.path.join(self.disk, "DOOR.SYS")
        with open(path, "wb") as f:
            f.write(data)
        os.chmod(path, mode)
        return data

    @unittest.skipUnless(MOUNTABLE, NO_MOUNT)
    def test_full_disk(self):
        self.mount()
        old = self.write_door_sys()
        self.fill()
        self.check_failed(self.run_door(), old, 61)

    @unittest.skipUnless(MOUNTABLE, NO_MOUNT)
    def test_read_only_file_system(self):
        self.mount()
        old = self.write_door_sys()
        subprocess.run(["mount", "-o", "remount,ro", self.disk], check=True)
        self.check_failed(self.run_door(), old, 70)

    @unittest.skipUnless(MOUNTABLE, NO_MOUNT)
    @unittest.skipUnless(AS_OTHER, NO_OTHER)
    def test_full_disk_in_unwritable_directory_keeps_the_old_file(self):
        self.mount()
        old = self.write_door_sys(mode=0o666, line50=LONG_COMMENT)
        self.assertEqual(len(old), 4080)
        self.fill()
        self.check_failed(self.run_door(as_nobody=True), old, 61)

    def test_write_limit_keeps_the_old_file(self):
        # No mount needed: writes past 4096 bytes fail as they do on a full disk.
        for label, nobody in (("writable directory", False), ("unwritable directory", True)):
            with self.subTest(label):
                if nobody and not AS_OTHER:
                    self.skipTest(NO_OTHER)
                if nobody:
                    os.chmod(self.disk, 0o755 if os.geteuid() == 0 else 0o555)
                old = self.write_door_sys(mode=0o666, line50=LONG_COMMENT)
                self.check_failed(self.run_door(fsize=4096, as_nobody=nobody), old, 61)
                os.chmod(self.disk, 0o777)
                os.remove(self.door.file("LINTEL.ERR"))

    @unittest.skipUnless(AS_OTHER, NO_OTHER)
    def test_unwritable_directory_rewrites_in_place(self):
        os.chmod(self.disk, 0o755 if os.geteuid() == 0 else 0o555)
        self.addCleanup(os.chmod, self.disk, 0o777)
        old = self.write_door_sys(mode=0o666)
        self.assertEqual(self.run_door(as_nobody=True), 0)
        self.assertEqual(self.door.error_log(), b"")
        lines = e2e.split_crlf(self.door.read(os.path.join("disk", "DOOR.SYS")))
        self.assertEqual(len(lines), 52)
        self.assertEqual(lines[9], "Jane Caller")
        self.assertEqual(os.listdir(self.disk), ["DOOR.SYS"])


def score_log(players, size=None):
    """`players` records, and one more of a long name that brings the log to `size`."""
    log = b"".join(b"Player %03d\r\n %d \r\n01-02-1994\r\n" % (k, 10000 * k)
                   for k in range(players))
    if size:
        tail = b"\r\n 0 \r\n01-02-1994\r\n"
        log += b"P" * (size - len(log) - len(tail)) + tail
    return log


class GameOverOnFullDisk(unittest.TestCase):
    """The score files at game over on a full disk (a file-size limit of 4096 bytes):
    the failure is logged, the log keeps whole records only, the old scoreboard stays;
    the caller hears of it and DOOR.SYS is written back."""

    def test_score_files_on_full_disk(self):
        banner = b"************************TUMBLER SCORES***************************\r\n"
        # (label, the log, the location logged, records the game adds): a log a few bytes
        # short of the limit takes no record; a small one does, but its board is too big.
        cases = [("score log append", score_log(100, 4080), 1302, 0,
                  "Sorry, your score could not be saved!", "score log"),
                 ("scoreboard rebuild", score_log(80), 1402, 1,
                  "Sorry, the scoreboard could not be updated!", "scoreboard")]
        for label, log, location, added, told, what in cases:
            with self.subTest(label):
                door = e2e.DoorDir()
                self.addCleanup(door.cleanup)
                door.write("tbscor.dat", log)
                door.write("tbtopscs.dat", banner)
                wrapper = door.write(".wrapper", WRAPPER % (e2e.tumbler_bin(), e2e.tumbler_bin()))
                os.chmod(wrapper, 0o755)
                cfg, drop = door.door_sys_setup()
                with mock.patch.dict(os.environ, {"TUMBLER_BIN": wrapper}):
                    caller = e2e.Caller([cfg], door.path, line="stdio",
                                        env={"FAULT_FSIZE": "4096"})
                self.addCleanup(caller.close)
                caller.to_board()
                caller.send("q\r")
                self.assertEqual(caller.wait_exit(timeout=15), 0)
                self.assertRegex(door.error_log().decode("cp437"), e2e.log_line(61, location))
                now = door.read("tbscor.dat")
                self.assertEqual(now[:len(log)], log)
                self.assertEqual(now.count(b"\r\n"), log.count(b"\r\n") + 3 * added,
                                 "the log holds part of a record")
                self.assertEqual(door.read("tbtopscs.dat"), banner)
                # The caller is told, and the board gets its drop file back.
                self.assertIn(told, "\n".join(caller.display()))
                back = e2e.split_crlf(door.read("DOOR.SYS"))
                self.assertEqual(len(back), 52)
                self.assertEqual(back[9], "Jane Caller")
                self.assertIn("(%s " % what, door.read(".door-stderr").decode("cp437"))
                self.doCleanups()



class ReadOnlyDoorDirectory(unittest.TestCase):
    """A door directory the door may not write (the door run as nobody): the game's
    record and the error log are both lost, so standard error must say so; the caller
    is told, and DOOR.SYS, in a directory the door may write, goes back."""

    @unittest.skipUnless(AS_OTHER, NO_OTHER)
    def test_game_over_in_a_read_only_door_directory(self):
        door = e2e.DoorDir()
        self.addCleanup(door.cleanup)
        cfg = door.node_for_others()
        os.chmod(door.path, 0o755 if os.geteuid() == 0 else 0o555)
        self.addCleanup(os.chmod, door.path, 0o755)
        wrapper = door.write(".wrapper", WRAPPER % (e2e.tumbler_bin(), e2e.tumbler_bin()))
        os.chmod(wrapper, 0o755)
        with mock.patch.dict(os.environ, {"TUMBLER_BIN": wrapper}):
            caller = e2e.Caller([cfg], door.path, line="stdio", env={"FAULT_AS_NOBODY": "1"})
        self.addCleanup(caller.close)
        caller.to_board()
        caller.send("q\r")
        caller.wait_for("Sorry, your score could not be saved!", timeout=15)
        self.assertEqual(caller.wait_exit(timeout=15), 0)
        err = door.read(".door-stderr").decode("cp437").splitlines()
        real = os.path.realpath(door.path)
        self.assertRegex(err[0], r"^tumbler: Lintel: ERROR #  70  in Line 1302  ON .* \(score log "
                         + re.escape(real) + r"/TBSCOR.DAT: Permission denied\)$")
        self.assertEqual(err[1], "tumbler: cannot write %s/LINTEL.ERR: Permission denied" % real)
        self.assertEqual(door.find("TBSCOR.DAT"), [])
        self.assertEqual(door.find("LINTEL.ERR"), [])
        back = e2e.split_crlf(door.read("node1/DOOR.SYS"))
        self.assertEqual(len(back), 52)
        self.assertEqual(back[16], "12-20-93")  # written back: the date as mm-dd-yy


if __name__ == "__main__":
    unittest.main(verbosity=2)
