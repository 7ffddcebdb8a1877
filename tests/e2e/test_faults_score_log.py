"""A score log damaged at its end, then a game through the real binary: the log keeps
every byte it held, the game is read back (on the scoreboard with its player, total
and date) and so is every whole record before it.

Before the log was mended ahead of the append, the game's name line ended up as the
last line of the record before it, the game itself was read as a record cut short,
and every later game was read one line off."""

import datetime
import unittest

import tumbler_test as e2e

EARLIER = (b"Ann Other\r\n 90000 \r\n01-02-1994\r\n"
           b"Jane Caller\r\n 120000 \r\n01-03-1994\r\n")


def play_and_quit(door, cfg):
    """One game ended at once with q (its record repeats the caller's total); returns
    the scoreboard's first page as the caller saw it."""
    c = e2e.Caller([cfg], door.path, line="pty")
    try:
        c.to_board()
        shown = "\n".join(c.quit_game())
        assert c.wait_exit(timeout=15) == 0
        return shown
    finally:
        c.close()


class DamagedLogEnd(unittest.TestCase):
    def test_game_after_a_damaged_log_end_is_on_the_scoreboard(self):
        # (label, log as left by an editor or a crash, the earlier records read back)
        cases = [
            ("last line without its CR LF", EARLIER[:-2], [b"Ann Other", b"Jane Caller"]),
            ("cut after a total", EARLIER + b"Bob Cut\r\n 70000 \r\n", [b"Ann Other", b"Jane Caller"]),
        ]
        for label, log, earlier in cases:
            with self.subTest(label):
                door = e2e.DoorDir()
                self.addCleanup(door.cleanup)
                door.write("tbscor.dat", log)
                cfg, _ = door.door_sys_setup()
                before = datetime.datetime.now()
                shown = play_and_quit(door, cfg)
                dates = e2e.today_dates(before, datetime.datetime.now())
                now = door.read_any_case("tbscor.dat")
                self.assertEqual(now[:len(log)], log, "the log lost what it held")
                self.assertTrue(now.endswith(b"\r\n"))
                board = door.read_any_case("tbtopscs.dat").split(b"\r\n")
                game = [l for l in board if l.startswith(b"Jane Caller.........")]
                self.assertEqual(len(game), 1, board)
                self.assertEqual(game[0][20:40], b" 120000" + b"." * 13)
                self.assertIn(game[0][40:].decode(), dates, "the game's own record is not the one listed")
                self.assertIn("Jane Caller", shown)
                names = [l[:20].rstrip(b".") for l in board[1:-1]]
                self.assertEqual(sorted(names), sorted(earlier), board)
                for line in board[1:-1]:
                    self.assertRegex(line, rb"\d\d-\d\d-\d{4}$", "a record read one line off")


if __name__ == "__main__":
    unittest.main(verbosity=2)
