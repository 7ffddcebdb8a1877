"""SIGKILL at random moments of the drop file's write-back (the quick mode of
tests/faults/kill_writeback.py): PCBOARD.SYS is always the old file or the new one,
whole, and no copy of it is left beside it."""

import io
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "faults"))

import kill_writeback  # noqa: E402


class KillDuringWriteBack(unittest.TestCase):
    def test_killed_write_back_leaves_old_or_new_file_whole(self):
        out = io.StringIO()
        figures = kill_writeback.run(kills=40, size_mb=8, jobs=4, out=out)
        sys.stderr.write(out.getvalue())
        self.assertEqual(figures["broken"], 0, out.getvalue())
        self.assertEqual(figures["old"] + figures["new"], 40)
        self.assertEqual(figures["leftover_files"], 0, out.getvalue())


if __name__ == "__main__":
    unittest.main(verbosity=2)
