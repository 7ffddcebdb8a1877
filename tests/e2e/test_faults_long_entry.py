"""A caller who streams characters with no blank and no line end at the move prompt:
the door takes them at a constant cost each, keeps its memory, and still answers."""

import os
import threading
import time
import unittest

import tumbler_test as e2e

STREAM_BYTES = int(os.environ.get("TUMBLER_E2E_STREAM_BYTES", 1 << 20))


def memory_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


class LongEntry(unittest.TestCase):
    def test_a_megabyte_without_a_blank_at_the_move_prompt(self):
        _, _, caller = e2e.door_sys_call(self)
        caller.wait_for("Quit before playing", timeout=15)
        caller.send("1")
        caller.wait_for("Switches correct =", timeout=15)
        caller.wait_cursor(18, 23)  # the board drawn, the door at the move prompt
        cpu = caller.cpu_seconds()
        started = time.monotonic()

        # Written from a thread: the pty holds only a few kilobytes, so the writes
        # wait for the door to take them.
        sender = threading.Thread(target=caller.send, args=(b"x" * STREAM_BYTES,), daemon=True)
        sender.start()
        sender.join(60)
        self.assertFalse(sender.is_alive(), caller.dump("the door stopped taking input"))
        # The stream is over; an ENTER ends the entry (no move), then two moves: the
        # second one's flip shows the first one's charge.
        caller.send("\r1\r2\r")
        caller.wait_until(lambda l: e2e.board_score(l) == "390000", 20,
                          "the score after one move")
        used = caller.cpu_seconds() - cpu
        took = time.monotonic() - started
        sys_note = "%d bytes: %.2f s of CPU, %.2f s in all, peak memory %d kB" % (
            STREAM_BYTES, used, took, memory_kb(caller.proc.pid))
        print(sys_note)
        self.assertLess(used, 2.0, sys_note)
        self.assertLess(memory_kb(caller.proc.pid), 64 * 1024, sys_note)

        caller.send("q\r")
        caller.wait_for("Press <ENTER> to Continue", timeout=15)


if __name__ == "__main__":
    unittest.main(verbosity=2)
