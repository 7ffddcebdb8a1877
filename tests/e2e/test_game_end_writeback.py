"""A game played to its end writes the drop file back: the sysop raises the caller's
level and time on the console during the game, the caller quits the game, goes past
the scoreboard and presses the last key; the board's files carry the new level and
the time left, and no closing text follows the prompt."""

import datetime
import os
import shlex
import shutil
import struct
import time
import unittest

import tumbler_test as e2e


def setUpModule():
    if not e2e.have_tmux():
        raise unittest.SkipTest("tmux is not installed: the sysop's console is not tested")


def clear_of_the_minute_change():
    # The time left drops by one at a new minute: the +5 is checked where the minute
    # cannot change for a few seconds.
    while datetime.datetime.now().second >= 50:
        time.sleep(0.2)


def doorsys(door):
    cfg, _ = door.door_sys_setup()

    def written():
        lines = e2e.split_crlf(door.read("DOOR.SYS"))
        return int(lines[14]), int(lines[18])
    return cfg, written


def userssys(door):
    shutil.copytree(os.path.join(e2e.ROOT, "examples", "userssys"),
                    door.file(os.path.join("examples", "userssys")))

    def written():
        folder = os.path.join("examples", "userssys")
        users = door.read(os.path.join(folder, "USERS.SYS"))
        pcb = door.read(os.path.join(folder, "PCBOARD.SYS"))
        return struct.unpack_from("<h", users, 145)[0], struct.unpack_from("<h", pcb, 109)[0]
    return "examples/userssys/door.cfg", written


class AFinishedGameWritesBack(unittest.TestCase):
    def play(self, setup):
        door = e2e.DoorDir()
        self.addCleanup(door.cleanup)
        cfg, written = setup(door)
        caller = e2e.LineEnd()
        self.addCleanup(caller.close)
        con = e2e.SysopConsole("%s %s" % (shlex.quote(e2e.tumbler_bin()), shlex.quote(cfg)),
                               door.path, env={"COM1": caller.path})
        self.addCleanup(con.close)
        caller.proc = e2e.ConsoleDoor(con)
        self.addCleanup(caller.proc.kill)

        caller.wait_for("Quit before playing", timeout=15)
        caller.send("1")
        caller.wait_for("Switches correct =", timeout=15)
        con.wait_for("HOME=Help", timeout=5, row=25)
        clear_of_the_minute_change()
        left = e2e.time_left(con.display())
        con.send_keys("Right")
        con.wait_for("Sec(0)=101", timeout=5, row=25)
        con.send_keys("Up")
        con.wait_until(lambda l: e2e.time_left(l) == left + 5, 5, "the time left up by 5")

        caller.quit_game("Test Board BBS")
        self.assertEqual(con.wait_exit(timeout=10), 0, con.dump("exit code"))
        self.assertNotIn(b"Thank you for using", caller.raw_bytes())
        self.assertEqual(door.error_log(), b"")
        level, minutes = written()
        self.assertEqual(level, 101, "the sysop's level")
        self.assertIn(minutes, (left + 5, left + 4), "the time left, the sysop's 5 in it")

    def test_door_sys(self):
        self.play(doorsys)

    def test_users_sys_with_pcboard_sys(self):
        self.play(userssys)


if __name__ == "__main__":
    unittest.main(verbosity=2)
