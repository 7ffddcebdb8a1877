"""Eight nodes finishing games at the same moment against one score log (the quick
mode of tests/faults/many_nodes.py): every record whole, the scoreboard agrees with
the log, no reader sees half a scoreboard."""

import io
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "faults"))

import many_nodes  # noqa: E402


class ManyNodes(unittest.TestCase):
    def test_simultaneous_games_keep_log_and_scoreboard_whole_and_agreeing(self):
        out = io.StringIO()
        figures = many_nodes.run(nodes=8, rounds=2, background=20000, out=out)
        sys.stderr.write(out.getvalue())
        self.assertEqual(figures["half_reads"], 0, out.getvalue())
        self.assertEqual(figures["records"], 20000 + 8 * 2 * 2, out.getvalue())
        self.assertEqual(figures["inconsistent_rounds"], 0, out.getvalue())
        self.assertEqual(figures["faults"], [], out.getvalue())


if __name__ == "__main__":
    unittest.main(verbosity=2)
