"""The score log edited by hand between two games through the real binary: the
scoreboard after the second game is the one the edited log makes, not the last board
with the new game put in."""

import os
import unittest

import tumbler_test as e2e
from test_faults_score_log import play_and_quit

LOG = (b"Ann Other\r\n 90000 \r\n01-02-1994\r\n"
       b"Bob Third\r\n 50000 \r\n01-02-1994\r\n"
       b"Jane Caller\r\n 120000 \r\n01-03-1994\r\n")


class HandEditedLog(unittest.TestCase):
    def test_board_agrees_with_the_log_edited_between_games(self):
        door = e2e.DoorDir()
        self.addCleanup(door.cleanup)
        door.write("tbscor.dat", LOG)
        cfg, _ = door.door_sys_setup()
        play_and_quit(door, cfg)
        # In place and the same length, as an editor may save it: Bob now leads.
        log = door.read_any_case("tbscor.dat")
        edited = log.replace(b" 50000 ", b" 950000")
        with open(os.path.join(door.path, "tbscor.dat"), "r+b") as f:
            f.write(edited)
        play_and_quit(door, cfg)
        board = door.read_any_case("tbtopscs.dat").split(b"\r\n")
        names = [l[:20].rstrip(b".") for l in board[1:-1]]
        self.assertEqual(names, [b"Bob Third", b"Jane Caller", b"Ann Other"], board)
        self.assertEqual(board[1][20:40], b" 950000" + b"." * 13)


if __name__ == "__main__":
    unittest.main(verbosity=2)
