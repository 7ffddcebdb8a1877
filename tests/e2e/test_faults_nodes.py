"""Eight nodes finishing games at the same moment against one score log (the quick
mode of tests/faults/many_nodes.py): every record whole, the scoreboard agrees with
the log, no reader sees half a scoreboard, every caller's scoreboard lists the caller's
own game."""

import sys
import unittest

from tumbler_test import fault_lib


class ManyNodes(unittest.TestCase):
    def test_simultaneous_games_keep_log_and_scoreboard_whole_and_agreeing(self):
        figures, out = fault_lib.run_fault_script("many_nodes.py", "--nodes", 8, "--rounds", 2,
                                                  "--background", 20000)
        sys.stderr.write(out)
        self.assertEqual(figures["half_reads"], 0, out)
        self.assertEqual(figures["records"], 20000 + 8 * 2 * 2, out)
        self.assertEqual(figures["inconsistent_rounds"], 0, out)
        self.assertEqual(figures["own_missing"], 0, out)
        self.assertEqual(figures["faults"], [], out)


if __name__ == "__main__":
    unittest.main(verbosity=2)
