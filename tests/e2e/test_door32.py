"""DOOR32.SYS callers through the real binary, with no COMn set: the handle on line 2
decides the line. A socket the board hands over (the descriptor inherited under that
number), whose client may speak telnet, and a handle of -1, which leaves the door's
standard input and output as the line. DOOR32.SYS is never written back."""

import re
import time
import unittest

import tumbler_test as e2e

IAC, SB, SE, WILL, DO = 255, 250, 240, 251, 253
ECHO, TTYPE, NAWS = 1, 24, 31

def door32_sys(handle, comm_type="2"):
    return e2e.encode_lines([comm_type, str(handle), "38400", "Example BBS 1.0", "17",
                             "Jane Caller", "Janie", "100", "60", "1", "1"])


class Door32Caller(unittest.TestCase):
    def start_socket_call(self):
        self.door = e2e.DoorDir()
        self.addCleanup(self.door.cleanup)
        self.drop = None

        def make_drop(fd):
            self.drop = door32_sys(fd)
            self.door.write("DOOR32.SYS", self.drop)

        cfg = self.door.write_config(self.door.file("DOOR32.SYS"))
        caller = e2e.SocketCaller([cfg], self.door.path, make_drop)
        self.addCleanup(caller.close)
        return caller

    def first_board(self, caller):
        caller.wait_for("Quit before playing", timeout=15)
        caller.send("1")
        return caller.wait_until(
            lambda l: l[19][4:25] == "Switchboard # 1 of  5" and l[15][52:63] == "Jane Caller"
            and re.match(r"Switches correct = \d", l[12][27:47]) is not None
            and e2e.labels_complete(l), 10, "the first board with its switches")

    def score_shown(self, caller, score):
        caller.wait_until(lambda l: e2e.board_score(l) == str(score), 5,
                          "the score %d on row 17" % score)

    def finish_game(self, caller):
        caller.send("q\r")
        caller.wait_for("GAME OVER", timeout=5)
        caller.wait_for("Press <ENTER> to Continue", timeout=10)
        caller.send("\r")
        caller.wait_for("Press any key to return to Test Board BBS", timeout=5)
        caller.send(" ")
        self.assertEqual(caller.wait_exit(timeout=5), 0, caller.dump("exit code"))
        self.assertEqual(self.door.read("DOOR32.SYS"), self.drop, "DOOR32.SYS changed")
        self.assertEqual(self.door.error_log(), b"")

    def test_socket_caller_plays_to_game_over(self):
        caller = self.start_socket_call()
        self.first_board(caller)
        caller.send("5\r")
        caller.send("67\r")
        caller.send("8\r")
        self.score_shown(caller, 380000)  # the third move's flip, after two charges
        self.finish_game(caller)

    def test_telnet_negotiation_is_not_taken_for_keys(self):
        caller = self.start_socket_call()
        # A telnet client opens with its own offers and its window size (which holds
        # a NUL and printable bytes).
        caller.send(bytes([IAC, WILL, TTYPE, IAC, WILL, NAWS,
                           IAC, SB, NAWS, 0, 80, 0, 25, IAC, SE]))
        before = e2e.switches(self.first_board(caller))
        # Mid-entry negotiation, one piece at a time and a command split in two.
        for piece in (b"1", bytes([IAC]), bytes([DO, ECHO]), b"2",
                      bytes([IAC, SB, TTYPE, 0]) + b"ANSI" + bytes([IAC, SE]), b"3"):
            caller.send(piece)
            time.sleep(0.05)
        # The 3 came last: a stray character of what went before would show by now.
        caller.wait_until(lambda l: l[17][22:25] == "123", 5, "the entry 123 echoed")
        self.assertEqual(caller.row(18)[22:34], "123" + " " * 9,
                         caller.dump("the entry holds the three digits alone"))
        caller.send("\r")
        flipped = [not on if i < 3 else on for i, on in enumerate(before)]
        caller.wait_until(
            lambda l: (e2e.labels_complete(l) and e2e.switches(l) == flipped)
            or "Switchboard # 2" in l[19], 5, "switches 1, 2 and 3 flipped")
        # One move charged: the next move's first flip shows 390000.
        caller.send("9\r")
        self.score_shown(caller, 390000)
        self.finish_game(caller)

    def test_endless_subnegotiation_lets_later_keys_through(self):
        caller = self.start_socket_call()
        caller.wait_for("Quit before playing", timeout=15)
        # A subnegotiation that never ends, of doubled IACs (each pair one data byte
        # inside it), far past any real one; then the caller's key.
        caller.send(bytes([IAC, SB, TTYPE]) + bytes([IAC]) * 65536)
        caller.send("4")
        caller.wait_for("Please wait while Test Board BBS reloads.", timeout=10)
        self.assertEqual(caller.wait_exit(timeout=5), 0, caller.dump("exit code"))
        self.assertEqual(self.door.error_log(), b"")

    def test_handle_minus_one_is_standard_input_and_output(self):
        door = e2e.DoorDir()
        self.addCleanup(door.cleanup)
        self.drop = door32_sys(-1)
        door.write("DOOR32.SYS", self.drop)
        cfg = door.write_config(door.file("DOOR32.SYS"))
        # COM2 is what the library names; COM1, the port DOOR32.SYS gives, stays unset.
        caller = e2e.Caller([cfg], door.path, line="stdio", port=2)
        self.addCleanup(caller.close)
        caller.wait_for("Quit before playing", timeout=15)
        caller.send("4")
        caller.wait_for("Please wait while Test Board BBS reloads.", timeout=5)
        self.assertEqual(caller.wait_exit(timeout=5), 0, caller.dump("exit code"))
        self.assertNotIn(b"\x1b[?1049h", caller.raw_bytes(),
                         "the caller's line was taken for the sysop's terminal")
        self.assertEqual(door.read("DOOR32.SYS"), self.drop, "DOOR32.SYS changed")
        self.assertEqual(door.error_log(), b"")


if __name__ == "__main__":
    unittest.main(verbosity=2)
