"""Files a hostile or broken board can hand the door, through the real binary.

- Names that are not files: a FIFO as DOOR.SYS or as the configuration, and a score
  log another node keeps locked for ever. The door ends within 2 s of the BBS's SIGTERM
  or SIGHUP; a FIFO as the score log is the log's read failure, not a hang.
- Files without end: /dev/zero as DOOR.SYS, a 2 GB sparse DOOR.SYS, a 2 GB sparse
  PCBOARD.SYS. The door stays under 64 MB; the PCBOARD.SYS is written back whole.
- Links: a DOOR.SYS that is a symbolic link or a hard link is written back into the
  file the name stands for; the link stays a link, every name shows the new text.
"""

import fcntl
import os
import signal
import stat
import sys
import time
import unittest

import tumbler_test as e2e
from tumbler_test import fault_lib

GIGABYTES_2 = 2 << 30
MEMORY_LIMIT_MB = 64


def peak_mb(pid):
    """The process's resident high-water mark so far, or None once it is gone."""
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) // 1024
    except OSError:
        return None
    return None


def logged(door, code, location):
    """Whether the error log is the one line of that failure."""
    return e2e.log_line(code, location).fullmatch(door.error_log().decode("cp437")) is not None


def fifo_door_sys(door):
    os.mkfifo(door.file("DOOR.SYS"))
    return door.write_config(door.file("DOOR.SYS"))


def fifo_config(door):
    door.write_door_sys()
    os.mkfifo(door.file("door.cfg"))
    return door.file("door.cfg")


class NotAFile(unittest.TestCase):
    def start(self, make):
        door = e2e.DoorDir()
        self.addCleanup(door.cleanup)
        caller = e2e.Caller([make(door)], door.path)
        self.addCleanup(caller.close)
        return door, caller

    def ends_on(self, caller, sig):
        t0 = time.monotonic()
        caller.proc.send_signal(sig)
        try:
            caller.proc.wait(5)
        except Exception:
            pass
        gone = time.monotonic() - t0
        sys.stderr.write("  %-52s exit %.2f s after %s\n" % (self.label, gone, sig.name))
        self.assertIsNotNone(caller.proc.poll(), caller.dump("still running 5 s after %s" % sig.name))
        self.assertLess(gone, 2.0, "the door lingered %.2f s after %s" % (gone, sig.name))
        return caller.wait_exit(timeout=1)

    def test_a_fifo_never_holds_the_door(self):
        # (label, what the FIFO stands for, signal, the failure logged)
        cases = [
            ("FIFO as DOOR.SYS, SIGTERM", fifo_door_sys, signal.SIGTERM, (53, 30)),
            ("FIFO as DOOR.SYS, SIGHUP", fifo_door_sys, signal.SIGHUP, (53, 30)),
            ("FIFO as the configuration, SIGTERM", fifo_config, signal.SIGTERM, (75, 10)),
        ]
        for label, make, sig, failure in cases:
            with self.subTest(label):
                self.label = label
                door, caller = self.start(make)
                # The failure's pause is under way: the door is not stuck in open().
                e2e.wait_asleep_in(caller.proc.pid, what="in the pause")
                self.assertIsNone(caller.proc.poll(), "ended before the signal")
                self.ends_on(caller, sig)
                self.assertTrue(logged(door, *failure), door.error_log())
                self.doCleanups()

    def test_a_score_log_locked_for_ever_does_not_hold_the_door(self):
        self.label = "score log locked by another node, SIGTERM"
        door, caller = self.start(lambda d: d.door_sys_setup()[0])
        log = door.write("tbscor.dat", b"Old Player          ,123\r\n05-06-1994\r\n")
        with open(log, "rb") as held:
            fcntl.flock(held, fcntl.LOCK_EX)
            caller.wait_for("Quit before playing", timeout=15)
            caller.send("1")  # the game reads the log first
            # The door waits for the lock with the log open, asleep between its tries.
            deadline = time.monotonic() + 10
            while not (os.path.realpath(log) in e2e.open_files(caller.proc.pid)
                       and e2e.wchan(caller.proc.pid)):
                self.assertLess(time.monotonic(), deadline, caller.dump("never waited for the lock"))
                self.assertIsNone(caller.proc.poll(), caller.dump("ended before the signal"))
                time.sleep(0.02)
            self.assertIsNone(caller.proc.poll(), caller.dump("ended before the signal"))
            self.assertEqual(self.ends_on(caller, signal.SIGTERM), 0, caller.dump("exit code"))
        self.assertEqual(door.error_log(), b"")
        self.assertEqual(fault_lib.door_sys_state(e2e.encode_lines(e2e.door_sys_lines()),
                                                       door.read("DOOR.SYS")), "new")

    def test_a_fifo_as_the_score_log_is_its_read_failure(self):
        door, caller = self.start(lambda d: d.door_sys_setup()[0])
        os.mkfifo(door.file("tbscor.dat"))
        caller.wait_for("Quit before playing", timeout=15)
        caller.send("1")
        caller.wait_exit(timeout=10)
        self.assertTrue(logged(door, 75, 1301), door.error_log())


def zero_door_sys(door):
    os.symlink("/dev/zero", door.file("DOOR.SYS"))
    return door.write_config(door.file("DOOR.SYS"))


def sparse_door_sys(door):
    with open(door.file("DOOR.SYS"), "wb") as f:
        f.truncate(GIGABYTES_2)
    return door.write_config(door.file("DOOR.SYS"))


class EndlessFiles(unittest.TestCase):
    def watch(self, caller, until_exit=10.0, menu=False):
        """Peak memory in MB while the door runs; at the menu the caller quits."""
        peak = 0
        deadline = time.monotonic() + until_exit
        while caller.proc.poll() is None and time.monotonic() < deadline:
            peak = max(peak, peak_mb(caller.proc.pid) or 0)
            if menu and "Quit before playing" in "\n".join(caller.display()):
                caller.send("4")
                menu = False
            time.sleep(0.02)
        return peak, caller.wait_exit(timeout=5)

    def test_a_drop_file_without_end_costs_no_memory(self):
        # (label, the drop file, the failure logged)
        cases = [
            ("/dev/zero as DOOR.SYS", zero_door_sys, (53, 30)),
            ("2 GB sparse DOOR.SYS", sparse_door_sys, (62, 30)),
        ]
        for label, make, failure in cases:
            with self.subTest(label):
                door = e2e.DoorDir()
                self.addCleanup(door.cleanup)
                caller = e2e.Caller([make(door)], door.path)
                self.addCleanup(caller.close)
                peak, rc = self.watch(caller)
                sys.stderr.write("  %-30s peak %d MB, exit %s\n" % (label, peak, rc))
                self.assertLess(peak, MEMORY_LIMIT_MB, label)
                self.assertTrue(logged(door, *failure), door.error_log())
                self.doCleanups()

    def test_a_sparse_pcboard_sys_is_written_back_without_reading_it_whole(self):
        door, cfg, data = fault_lib.pcboard_door(256)
        self.addCleanup(door.cleanup)
        with open(door.file("PCBOARD.SYS"), "r+b") as f:
            f.truncate(GIGABYTES_2)
            f.seek(GIGABYTES_2 - 3)
            f.write(b"END")
        caller = e2e.Caller([cfg], door.path)
        self.addCleanup(caller.close)
        peak, rc = self.watch(caller, until_exit=30, menu=True)
        sys.stderr.write("  %-30s peak %d MB, exit %s\n" % ("2 GB sparse PCBOARD.SYS", peak, rc))
        self.assertEqual(rc, 0, caller.dump("exit code"))
        self.assertEqual(door.error_log(), b"")
        self.assertLess(peak, MEMORY_LIMIT_MB)
        st = os.stat(door.file("PCBOARD.SYS"))
        self.assertEqual(st.st_size, GIGABYTES_2)
        self.assertLess(st.st_blocks * 512, 64 << 20, "the holes were written out")
        with open(door.file("PCBOARD.SYS"), "rb") as f:
            head = f.read(256)
            f.seek(GIGABYTES_2 - 3)
            end = f.read()
        self.assertEqual(fault_lib.pcboard_state(data, head), "new")
        self.assertEqual(end, b"END")


class LinkedDropFile(unittest.TestCase):
    def test_write_back_goes_to_the_file_the_name_stands_for(self):
        for kind in ("symbolic link", "hard link"):
            with self.subTest(kind):
                door = e2e.DoorDir()
                self.addCleanup(door.cleanup)
                os.mkdir(door.file("bbs"))
                data = door.write_door_sys(name="bbs/DOOR.SYS")
                if kind == "symbolic link":
                    os.symlink(os.path.join("bbs", "DOOR.SYS"), door.file("DOOR.SYS"))
                else:
                    os.link(door.file("bbs/DOOR.SYS"), door.file("DOOR.SYS"))
                cfg = door.write_config(door.file("DOOR.SYS"))
                caller = e2e.Caller([cfg], door.path)
                self.addCleanup(caller.close)
                caller.wait_for("Quit before playing", timeout=15)
                caller.send("4")
                self.assertEqual(caller.wait_exit(timeout=8), 0, caller.dump("exit code"))
                for name in ("bbs/DOOR.SYS", "DOOR.SYS"):
                    self.assertEqual(fault_lib.door_sys_state(data, door.read(name)), "new",
                                     "%s: %s" % (kind, name))
                st = os.lstat(door.file("DOOR.SYS"))
                if kind == "symbolic link":
                    self.assertTrue(stat.S_ISLNK(st.st_mode), "the link was replaced by a file")
                else:
                    self.assertEqual(st.st_ino, os.stat(door.file("bbs/DOOR.SYS")).st_ino,
                                     "the names no longer share the file")
                self.assertEqual(sorted(os.listdir(door.file("bbs"))), ["DOOR.SYS"])
                self.doCleanups()


if __name__ == "__main__":
    unittest.main(verbosity=2)
