"""SIGKILL at random moments of the drop file's write-back (the quick mode of
tests/faults/kill_writeback.py): the drop file is always the old file or the new one,
whole, and a copy a kill leaves beside it is gone after the next call."""

import sys
import unittest

from tumbler_test import fault_lib


class KillDuringWriteBack(unittest.TestCase):
    def test_killed_write_back_leaves_old_or_new_file_whole(self):
        # (label, kills, PCBOARD.SYS megabytes or 0 for DOOR.SYS)
        for label, kills, size_mb in (("8 MB PCBOARD.SYS", 40, 8), ("DOOR.SYS", 30, 0)):
            with self.subTest(label):
                figures, out = fault_lib.run_fault_script(
                    "kill_writeback.py", "--kills", kills, "--size-mb", size_mb, "--jobs", 4)
                sys.stderr.write(out)
                self.assertEqual(figures["broken"], 0, out)
                self.assertEqual(figures["old"] + figures["new"], kills)
                self.assertEqual(figures["leftover_after_next_call"], 0, out)


if __name__ == "__main__":
    unittest.main(verbosity=2)
