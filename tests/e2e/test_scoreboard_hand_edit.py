"""The score log edited by hand between two games through the real binary: the
scoreboard after the next game is the one the edited log makes, not the last board
with the new game put in; between games left alone, the board is brought up to date
from the last one and still agrees with the whole log."""

import os
import unittest

import tumbler_test as e2e
from test_faults_score_log import play_and_quit

LOG = (b"Ann Other\r\n 90000 \r\n01-02-1994\r\n"
       b"Bob Third\r\n 50000 \r\n01-02-1994\r\n"
       b"Jane Caller\r\n 120000 \r\n01-03-1994\r\n")
MADE_FROM = "user.tumbler.made-from"


def board_rows(door):
    board = door.read_any_case("tbtopscs.dat").split(b"\r\n")
    return [(l[:20].rstrip(b"."), l[20:40].rstrip(b".")) for l in board[1:-1]]


class HandEditedLog(unittest.TestCase):
    def test_board_agrees_with_the_log_edited_between_games(self):
        door = e2e.DoorDir()
        self.addCleanup(door.cleanup)
        door.write("tbscor.dat", LOG)
        cfg, _ = door.door_sys_setup()
        play_and_quit(door, cfg)  # the door's first append: the board is made whole
        play_and_quit(door, cfg)
        board = door.file(door.find("tbtopscs.dat")[0])
        self.assertGreater(len(os.getxattr(board, MADE_FROM)), 0, "the board says what it was made from")
        self.assertEqual(board_rows(door), [(b"Jane Caller", b" 120000"), (b"Ann Other", b" 90000"),
                                            (b"Bob Third", b" 50000")])
        # In place and the same length, as an editor may save it: Bob now leads.
        path = os.path.join(door.path, "tbscor.dat")
        log = door.read_any_case("tbscor.dat")
        edited = log.replace(b" 50000 ", b" 950000")
        with open(path, "r+b") as f:
            f.write(edited)
        play_and_quit(door, cfg)
        self.assertEqual(board_rows(door), [(b"Bob Third", b" 950000"), (b"Jane Caller", b" 120000"),
                                            (b"Ann Other", b" 90000")])


def edit_keeping_times(path, old, new):
    """An edit in place of the same length, the file's times put back after it (as
    touch -r or rsync --inplace -t leave it)."""
    was = os.stat(path)
    with open(path, "r+b") as f:
        text = f.read()
        assert old in text and len(old) == len(new)
        f.seek(0)
        f.write(text.replace(old, new, 1))
    os.utime(path, ns=(was.st_atime_ns, was.st_mtime_ns))


class EditsWithTheirTimesPutBack(unittest.TestCase):
    def test_board_agrees_with_log_and_board_edited_keeping_their_times(self):
        door = e2e.DoorDir()
        self.addCleanup(door.cleanup)
        # Enough earlier games that the edit lies before the log's last bytes.
        filler = b"".join(b"Filler %02d\r\n %d \r\n01-02-1994\r\n" % (k, k) for k in range(1, 11))
        door.write("tbscor.dat", LOG + filler)
        cfg, _ = door.door_sys_setup()
        play_and_quit(door, cfg)
        play_and_quit(door, cfg)
        rows = board_rows(door)
        self.assertEqual(rows[:3], [(b"Jane Caller", b" 120000"), (b"Ann Other", b" 90000"),
                                    (b"Bob Third", b" 50000")])
        edit_keeping_times(door.file("tbscor.dat"), b" 50000 ", b" 950000")
        play_and_quit(door, cfg)
        self.assertEqual(board_rows(door)[:2], [(b"Bob Third", b" 950000"), (b"Jane Caller", b" 120000")])
        # A board line likewise: the next game's board is the log's again.
        board = door.file(door.find("tbtopscs.dat")[0])
        edit_keeping_times(board, b"Ann Other", b"Ann Uther")
        play_and_quit(door, cfg)
        self.assertEqual(board_rows(door)[:3], [(b"Bob Third", b" 950000"), (b"Jane Caller", b" 120000"),
                                                (b"Ann Other", b" 90000")])


if __name__ == "__main__":
    unittest.main(verbosity=2)
