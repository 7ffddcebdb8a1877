"""The caller's line at the pace a caller feels: a screen in one write, a key taken at
once during the time watch's reopen, and a headless door asleep while it waits."""

import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

import tumbler_test as e2e


def writes_to(log, pts):
    """Write calls to the line in a log of `strace -f` (each line led by a pid)."""
    with open(log) as f:
        return sum(1 for l in f if re.match(r"\d+ +writev?\(", l) and "<%s>" % pts in l)


def context_switches(pid):
    total = 0
    with open("/proc/%d/status" % pid) as f:
        for l in f:
            if "ctxt_switches" in l:
                total += int(l.split()[1])
    return total


LONG_TEXT = b"".join(b"Instruction line %03d\r\n" % i for i in range(90))


class LinePace(unittest.TestCase):
    def start(self, env=None, instructions=None):
        door = e2e.DoorDir()
        self.addCleanup(door.cleanup)
        if instructions is not None:
            door.write("tbinstru.dat", instructions)
        cfg, _ = door.door_sys_setup()
        caller = e2e.Caller([cfg], door.path, line="pty", env=env)
        self.addCleanup(caller.close)
        caller.wait_for("Quit before playing", timeout=15)
        return door, caller

    @unittest.skipUnless(shutil.which("strace"), "needs strace")
    def test_screens_go_out_in_one_write_each(self):
        # The door runs under strace, which counts its writes to the caller's line.
        log = tempfile.mktemp(prefix="tumbler-writes-")
        self.addCleanup(lambda: os.path.exists(log) and os.unlink(log))
        door = e2e.DoorDir()
        self.addCleanup(door.cleanup)
        door.write("tbinstru.dat", LONG_TEXT)
        cfg, _ = door.door_sys_setup()
        wrapper = door.write("strace-door", "#!/bin/sh\nexec strace -f -qq -y -s 0 -e trace=write,"
                             "writev -e signal=none -o %s %s \"$@\"\n" % (log, e2e.tumbler_bin()))
        os.chmod(wrapper, 0o755)
        caller = e2e.Caller([cfg], door.path, line="pty", program=wrapper)
        self.addCleanup(caller.close)
        pts = caller.path
        caller.wait_for("Quit before playing", timeout=30)

        def door_waits():
            # Asleep for the next key: its writes are done, and strace has logged them.
            doors = [p for p in e2e.descendants(caller.proc.pid)
                     if e2e.program_of(p) == "tumbler"]
            self.assertEqual(len(doors), 1, doors)
            e2e.wait_asleep_in(doors[0], what="for a key")

        door_waits()

        def writes_for(key, pattern):
            before = writes_to(log, pts)
            mark = caller.raw_mark()
            caller.send(key)
            caller.wait_until(lambda l: any(pattern in x for x in l), 15, pattern)
            door_waits()
            self.assertGreater(len(caller.raw_since(mark)), 500)
            return writes_to(log, pts) - before

        self.assertEqual(writes_for("2", "<E> to Exit"), 1, "a page of the instructions")
        self.assertEqual(writes_for("\r", "<E> to Exit"), 1, "the next page")
        caller.send("e")
        caller.wait_until(lambda l: any("to Continue" in x and "<E>" not in x for x in l), 10,
                          "the last pause")
        caller.send("\r")
        caller.wait_for("Quit before playing", timeout=10)
        caller.send("1")
        caller.wait_for("Switches correct =", timeout=15)
        door_waits()
        # A switch flipped twice leaves the board as it was: a move that solved it would
        # also pause before the next board, which is a second send of its own.
        self.assertEqual(writes_for("55\r", "Switches correct ="), 1, "a move")
        caller.send("q\r")

    def test_key_during_the_reopen_is_echoed_once_and_at_once(self):
        # At the More prompt (no time-out) the idle time runs on into the time watch's
        # first reopen window, 50-55 seconds after the prompt.
        door, caller = self.start(instructions=LONG_TEXT)
        caller.send("2")
        caller.wait_for("<E> to Exit", timeout=10)
        prompt = time.monotonic()
        time.sleep(0.3)
        time.sleep(max(0, prompt + 51.3 - time.monotonic()))
        mark = caller.raw_mark()
        sent = time.monotonic()
        caller.send("k")
        caller.wait_for_raw(b"k\x1b[0m", since=mark, timeout=5)
        took = time.monotonic() - sent
        got = caller.raw_since(mark)
        self.assertFalse(got.startswith(b"k"), "the kernel echoed the key: %r" % got[:20])
        self.assertEqual(got.count(b"k\x1b[0m"), 1)
        self.assertLess(took, 0.5, "the key waited out the reopen's pause")
        # The key went on as an answer to the prompt: the next page comes.
        caller.wait_for("<E> to Exit", timeout=10)
        caller.send("e\r")

    def test_headless_door_at_the_menu_sleeps(self):
        door, caller = self.start()
        e2e.wait_asleep_in(caller.proc.pid, what="at the menu")
        before = context_switches(caller.proc.pid)
        time.sleep(20)
        woke = context_switches(caller.proc.pid) - before
        # A time-out re-asks the menu and the status refreshes twice a minute; a door
        # waking every second would show about 20 here.
        self.assertLessEqual(woke, 8, "woke %d times in 20 s" % woke)
        caller.send("4")
        self.assertEqual(caller.wait_exit(timeout=8), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
