"""A local game at the sysop's console (tumbler LOCAL), seen through tmux."""

import datetime
import os
import shlex
import unittest

import tumbler_test as e2e

BANNER = "************************TUMBLER SCORES***************************"


def setUpModule():
    if not e2e.have_tmux():
        raise unittest.SkipTest("tmux is not installed: the sysop's console is not tested")


class LocalGame(unittest.TestCase):
    def setUp(self):
        self.door = e2e.DoorDir()
        self.addCleanup(self.door.cleanup)
        self.before = datetime.datetime.now()
        self.con = e2e.SysopConsole(shlex.quote(e2e.tumbler_bin()) + " LOCAL", self.door.path)
        self.addCleanup(self.con.close)

    def at(self, lines, row, column, length):
        return lines[row - 1][column - 1:column - 1 + length]

    def check_menu(self, lines):
        box = [self.at(lines, r, 25, 31) for r in range(9, 16)]
        self.assertEqual(box[0], "╔" + "═" * 29 + "╗", self.con.dump("menu frame, top"))
        for r in range(1, 6):
            self.assertEqual((box[r][0], box[r][30]), ("║", "║"), self.con.dump("frame side"))
        self.assertEqual(box[6], "╚" + "═" * 29 + "╝", self.con.dump("menu frame, bottom"))
        items = [self.at(lines, r, 27, 22).rstrip() for r in range(10, 14)]
        self.assertEqual(items, ["1. Tumbler!", "2. Instructions", "3. Scoreboard",
                                 "4. Quit before playing"], self.con.dump())

    def test_menu_and_status_lines(self):
        con = self.con
        lines = con.wait_for("Quit before playing", timeout=10)
        self.check_menu(lines)
        # The sysop's rows 24-25 under the output window.
        row24, row25 = lines[23], lines[24]
        self.assertIn("(LOCAL) SysOp", row24, con.dump("status row 24"))
        self.assertIn("Tumbler 2.01", row24, con.dump("status row 24"))
        self.assertEqual(row25[59:68], "HOME=Help", con.dump("status row 25"))
        self.assertEqual(row25[0], "G", con.dump("local runs count as ANSI"))
        self.assertRegex(row25[74:79], r"\d\d:\d\d", con.dump("clock on row 25"))
        con.type("4")
        self.assertEqual(con.wait_exit(timeout=5), 0)
        self.assertEqual(sorted(os.listdir(self.door.path)), ["tbinstru.dat", "tumbler.ans"],
                         "a local run quit at the menu leaves no files")

    def test_colours_on_an_eight_colour_terminal(self):
        # tmux's "screen" has 8 colours: light colours must show through bold.
        self.con.wait_for("Quit before playing", timeout=10)
        cells = self.con.cells()
        status = cells.buffer[23][40]
        self.assertEqual((status.fg, status.bg), ("black", "white"), "status line colours")
        frame = cells.buffer[8][24]  # light red
        self.assertIn((frame.fg, frame.bold), [("red", True), ("brightred", False),
                                               ("brightred", True)], "menu frame: %r" % (frame,))
        node = cells.buffer[23][0]  # yellow on red
        self.assertEqual((node.fg, node.bold, node.bg), ("brown", True, "red"),
                         "node number: %r" % (node,))

    def test_files_and_a_quit_game(self):
        con = self.con
        self.check_menu(con.wait_for("Quit before playing", timeout=10))

        # 2: the instructions, then the ENTER prompt, then the menu again.
        instructions = self.door.read("tbinstru.dat").decode("cp437").splitlines()
        sample = next(l.strip() for l in instructions
                      if len(l.strip()) > 10 and all(32 <= ord(c) < 127 for c in l))
        con.type("2")
        con.wait_for(sample, timeout=5)
        lines = con.wait_for("Press <ENTER> to Continue", timeout=5)
        if "<E> to Exit" in "\n".join(lines):
            con.type("E")  # a long file: skip to the final pause prompt
            con.wait_until(lambda l: "Press <ENTER> to Continue" in "\n".join(l)
                           and "<E> to Exit" not in "\n".join(l), 5, "the pause prompt")
        con.send_keys("Enter")
        con.wait_gone("Press <ENTER> to Continue", timeout=5)
        self.check_menu(con.wait_for("Quit before playing", timeout=5))

        # 3 before any game was played: the scoreboard is made from the log, which
        # there is not yet: the banner alone.
        con.type("3")
        con.wait_for("TUMBLER SCORES", timeout=5)
        lines = con.wait_for("Press <ENTER> to Continue", timeout=5)
        self.assertNotIn("File not found!", "\n".join(lines), con.dump("scoreboard"))
        con.send_keys("Enter")
        con.wait_gone("TUMBLER SCORES", timeout=5)
        self.check_menu(con.wait_for("Quit before playing", timeout=5))

        # 1: a game; two moves, then q.
        con.type("1")
        # The board's fields, drawn one after another over the art.
        con.wait_until(lambda l: self.at(l, 20, 5, 21) == "Switchboard # 1 of  5"
                       and self.at(l, 16, 53, 5) == "SysOp" and self.at(l, 5, 43, 5) == "Local"
                       and self.at(l, 17, 52, 7) == " 400000", 10, "the first board's fields")
        con.wait_for("Switches correct =", timeout=5)
        con.type("1")
        con.send_keys("Enter")
        con.type("2")
        con.send_keys("Enter")
        # The second move's flip shows the score after the first move's charge.
        con.wait_for(" 390000", timeout=5, row=17)
        con.type("q")
        con.send_keys("Enter")
        con.wait_for("GAME OVER", timeout=5, row=4)
        con.wait_for("TUMBLER SCORES", timeout=10)
        lines = con.wait_for("Press <ENTER> to Continue", timeout=5)
        self.assertTrue(any(l.startswith("SysOp...............") for l in lines), con.dump())
        con.send_keys("Enter")
        con.wait_for("Press any key to return to Local", timeout=5)
        con.type("x")
        self.assertEqual(con.wait_exit(timeout=5), 0)

        after = datetime.datetime.now()
        dates = e2e.today_dates(self.before, after)
        log = self.door.read_any_case("tbscor.dat")
        self.assertIn(log, {b"SysOp\r\n 0 \r\n" + d.encode() + b"\r\n" for d in dates})
        board = self.door.read_any_case("tbtopscs.dat")
        self.assertIn(board, {(BANNER + "\r\n" + "SysOp" + "." * 15 + " 0" + "." * 18 + d
                               + "\r\n").encode() for d in dates})
        self.assertEqual(self.door.find("LINTEL.ERR"), [], "no failure was logged")


if __name__ == "__main__":
    unittest.main(verbosity=2)
