"""SIGKILL at random moments of the drop file's write-back (the quick mode of
tests/faults/kill_writeback.py): the drop file is always the old file or the new one,
whole, and a copy a kill leaves beside it is gone after the next call."""

import io
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "faults"))

import kill_writeback  # noqa: E402


class KillDuringWriteBack(unittest.TestCase):
    def test_killed_write_back_leaves_old_or_new_file_whole(self):
        # (label, kills, PCBOARD.SYS megabytes or 0 for DOOR.SYS)
        for label, kills, size_mb in (("8 MB PCBOARD.SYS", 40, 8), ("DOOR.SYS", 30, 0)):
            with self.subTest(label):
                out = io.StringIO()
                figures = kill_writeback.run(kills=kills, size_mb=size_mb, jobs=4, out=out)
                sys.stderr.write(out.getvalue())
                self.assertEqual(figures["broken"], 0, out.getvalue())
                self.assertEqual(figures["old"] + figures["new"], kills)
                self.assertEqual(figures["leftover_after_next_call"], 0, out.getvalue())


if __name__ == "__main__":
    unittest.main(verbosity=2)
