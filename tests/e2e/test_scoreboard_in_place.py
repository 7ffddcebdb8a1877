"""The scoreboard in a door directory the door may not write (the door run as another
user, the board and the log writable by it): the board is rewritten in place at each
game's end, agrees with the log, keeps its mark so that the next game brings it up to
date from it, and nothing but its index is left beside it."""

import os
import unittest
from unittest import mock

import tumbler_test as e2e
from test_faults_disk import AS_OTHER, NO_OTHER, WRAPPER
from test_scoreboard_hand_edit import MADE_FROM, board_rows

LOG = b"".join(b"Player %02d\r\n %d \r\n01-02-1994\r\n" % (k, 10000 * k) for k in range(1, 11))


class BoardInPlace(unittest.TestCase):
    @unittest.skipUnless(AS_OTHER, NO_OTHER)
    def test_board_rewritten_in_place_stays_whole_and_marked(self):
        door = e2e.DoorDir()
        self.addCleanup(door.cleanup)
        self.addCleanup(os.chmod, door.path, 0o755)
        cfg = door.node_for_others()
        for name, data in (("tbscor.dat", LOG), ("tbtopscs.dat", b"")):
            os.chmod(door.write(name, data), 0o666)
        wrapper = door.write(".wrapper", WRAPPER % (e2e.tumbler_bin(), e2e.tumbler_bin()))
        os.chmod(wrapper, 0o755)
        files = lambda: sorted(set(os.listdir(door.path)) - {".door-stderr"})  # noqa: E731
        before = files()
        board = door.file("tbtopscs.dat")

        def game(as_nobody):
            with mock.patch.dict(os.environ, {"TUMBLER_BIN": wrapper}):
                c = e2e.Caller([cfg], door.path, line="stdio", env={"FAULT_AS_NOBODY": "1" if as_nobody else ""})
            try:
                c.to_board()
                c.quit_game()
                self.assertEqual(c.wait_exit(timeout=15), 0)
            finally:
                c.close()

        game(False)  # made while the directory could be written
        os.chmod(door.path, 0o755 if os.geteuid() == 0 else 0o555)
        inode = os.stat(board).st_ino
        index = door.file("TBTOPSCS.IDX")
        for _ in range(2):
            index_before = os.stat(index).st_mtime_ns
            game(True)
            self.assertEqual(os.stat(board).st_ino, inode, "the board was not rewritten in place")
            self.assertGreater(len(os.getxattr(board, MADE_FROM)), 0, "the board lost its mark")
            # Made with the board's permissions, the index goes with it for the next update.
            self.assertNotEqual(os.stat(index).st_mtime_ns, index_before, "the board's index was not written")
        rows = board_rows(door)
        self.assertEqual(rows[0], (b"Player 10", b" 100000"))
        self.assertEqual(len(rows), 11, "every player once, the caller too")
        self.assertIn((b"Jane Caller", b" 0"), rows)
        self.assertEqual(door.error_log(), b"")
        self.assertEqual(files(), sorted(before + ["TBTOPSCS.IDX"]), "the board's index beside it, nothing else")


if __name__ == "__main__":
    unittest.main(verbosity=2)
