"""Names the board's column cannot tell apart ("Jr" and "Jr.", a name of twenty bytes
ending in a dot, door-server names longer than the column) through the real binary:
each game's end brings the board up to date and keeps its mark, the board is the one
the whole log makes, the board screen takes the caller's total and the best player from
it, and `tumbler scores` reads it as the log would give it."""

import json
import os
import subprocess
import unittest

import tumbler_test as e2e
from test_faults_score_log import play_and_quit
from test_scoreboard_hand_edit import MADE_FROM

CALLER = "John Smith Jr."
NAMES = [b"Jr", b"Jr.", b"Jr..", b"Nineteen bytes name.", b"[TAG]A player with a long name",
         b"John Smith Jr. of Somewhere.", b"Bob................. 250000..............03-04-1994", b"John Smith Jr"]


def records(pairs):
    return b"".join(b"%s\r\n %d \r\n01-02-1994\r\n" % (n, t) for n, t in pairs)


LOG = records([(n, 10000 * (k % 4 + 1)) for k, n in enumerate(NAMES)] +
              [(CALLER.encode(), 120000), (b"Best Holder", 950000), (b"Jr", 20000)])


def whole_board(log):
    """The scoreboard as its rule makes it: each named player's last record, highest
    shown total first, ties in the order of those records."""
    last = {}
    lines = log.split(b"\r\n")
    for k in range(0, len(lines) - 2, 3):
        name, total, date = lines[k].lstrip(b" "), int(lines[k + 1]), lines[k + 2]
        last.pop(name, None)
        last[name] = (total, date)
    ranked = sorted(last.items(), key=lambda p: -p[1][0])
    pad = lambda t: t + b"." * max(0, 20 - len(t))  # noqa: E731
    return b"".join([b"************************TUMBLER SCORES***************************\r\n"] +
                    [pad(n) + pad(b" %d" % t) + d + b"\r\n" for n, (t, d) in ranked])


def scores(door, *args):
    return subprocess.run([e2e.tumbler_bin(), "scores"] + list(args), cwd=door.path, capture_output=True,
                          check=True).stdout


class AnyName(unittest.TestCase):
    def test_board_kept_up_to_date_for_names_its_column_cannot_tell(self):
        door = e2e.DoorDir()
        self.addCleanup(door.cleanup)
        door.write("tbscor.dat", LOG)
        cfg, _ = door.door_sys_setup(line10=CALLER)
        play_and_quit(door, cfg)  # the door's first append: the board made whole
        board = door.file(door.find("tbtopscs.dat")[0])
        for game in range(2):
            c = e2e.Caller([cfg], door.path, line="pty")
            try:
                screen = "\n".join(c.to_board())
                # The caller's total and the best, as the board and its index hold them.
                self.assertIn("120000", screen)
                self.assertIn("950000", screen)
                self.assertIn("Best Holder", screen)
                c.quit_game()
                self.assertEqual(c.wait_exit(timeout=15), 0)
            finally:
                c.close()
            log = door.read_any_case("tbscor.dat")
            self.assertEqual(door.read_any_case("tbtopscs.dat"), whole_board(log), "game %d" % game)
            self.assertGreater(len(os.getxattr(board, MADE_FROM)), 0, "the board lost its mark after game %d" % game)
        self.assertEqual(door.error_log(), b"")

        # The scores from the proven board, and from the log once the board's index is
        # gone: the same players, names whole.
        from_board = json.loads(scores(door, "--format", "json"))
        os.unlink(door.file(door.find("TBTOPSCS.IDX")[0]))
        from_log = json.loads(scores(door, "--format", "json"))
        self.assertEqual(from_board, from_log)
        names = [p["name"] for p in from_board["players"]]
        self.assertEqual(sorted(names), sorted({n.decode("cp437") for n in NAMES} | {CALLER, "Best Holder"}))
        self.assertEqual(from_board["players"][0], {"rank": 1, "name": "Best Holder", "total": 950000,
                                                    "date": "01-02-1994"})
        top = json.loads(scores(door, "--format", "json", "--top", "2"))["players"]
        self.assertEqual(top, from_board["players"][:2])


if __name__ == "__main__":
    unittest.main(verbosity=2)
