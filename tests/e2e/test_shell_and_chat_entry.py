"""The sysop's shell and chat through the real binary, the console under tmux: the
shell behaves as a login shell does (default signals), and the move half-typed before
chat or the shell is the one ENTER takes, as the caller's screen shows it."""

import re
import shlex
import unittest

import tumbler_test as e2e


RESERVED = (1 << 31) | (1 << 32)  # signals 32 and 33, as bits of /proc's masks


def setUpModule():
    if not e2e.have_tmux():
        raise unittest.SkipTest("tmux is not installed: the sysop's console is not tested")


class SysopShell(unittest.TestCase):
    def test_the_shell_has_default_signals(self):
        door = e2e.DoorDir()
        self.addCleanup(door.cleanup)
        con = e2e.SysopConsole(shlex.quote(e2e.tumbler_bin()) + " LOCAL", door.path,
                               env={"SHELL": "/bin/sh", "PS1": "sysop-shell$ "})
        self.addCleanup(con.close)
        con.wait_for("Quit before playing", timeout=10)
        con.send_keys("F5")
        con.wait_for("sysop-shell$", timeout=5)
        # The marker is worked out by the shell, so the typed line does not match it.
        con.type("yes | head -1; grep -E '^Sig(Ign|Blk)' /proc/self/status; echo ran-$((6*7))")
        con.send_keys("Enter")
        lines = con.wait_for("ran-42", timeout=5)
        screen = "\n".join(lines)
        self.assertNotIn("Broken pipe", screen, con.dump("SIGPIPE reached the shell ignored"))
        masks = dict(re.findall(r"(SigIgn|SigBlk):\s+([0-9a-f]{16})", screen))
        self.assertEqual(sorted(masks), ["SigBlk", "SigIgn"], con.dump("the masks"))
        self.assertEqual(int(masks["SigBlk"], 16), 0, con.dump("signals blocked in the shell"))
        # Signals 32 and 33 are the C library's own, which no program can set.
        self.assertEqual(int(masks["SigIgn"], 16) & ~RESERVED, 0,
                         con.dump("signals ignored in the shell"))
        con.type("exit")
        con.send_keys("Enter")
        con.wait_for("I'm back. Thanks for waiting!", timeout=5)
        con.wait_for("HOME=Help", timeout=5, row=25)
        con.send_keys("Enter")
        con.type("4")
        self.assertEqual(con.wait_exit(timeout=10), 0, con.dump("quit after the shell"))


class EntryAcrossChatAndShell(unittest.TestCase):
    def start(self):
        _, _, caller, con = e2e.door_sys_console_call(self)
        return caller, con

    def half_a_move_then(self, caller, typed, interrupt, rest):
        """Types `typed` at the move prompt, lets the sysop `interrupt`, then the caller
        types `rest` and ENTER: the switches of both flip, for one move."""
        before = e2e.switches(caller.wait_until(e2e.labels_complete, 10, "the board"))
        caller.send(typed)
        caller.wait_until(lambda l: l[17][22:22 + len(typed)] == typed, 5, typed + " echoed")
        interrupt()
        caller.wait_until(lambda l: l[17][22:22 + len(typed)] == typed and e2e.labels_complete(l)
                          and "Switches correct =" in l[12], 10, "the board given back")
        caller.send(rest)
        entry = typed + rest
        caller.wait_until(lambda l: l[17][22:22 + len(entry)] == entry, 5, "the entry shown whole")
        caller.send("\r")
        expected = [not on if str(i + 1) in entry else on for i, on in enumerate(before)]
        lines = caller.wait_until(
            lambda l: e2e.labels_complete(l) and e2e.switches(l) != before
            and l[17][22:30].strip() == "", 5, "the move played")
        if "Switchboard # 1 " not in lines[19]:
            return False  # solved by chance: the next board shows nothing of the move
        self.assertEqual(e2e.switches(lines), expected,
                         caller.dump("the move taken is not the entry shown (%s)" % entry))
        return True

    def test_the_entry_shown_after_chat_and_the_shell_is_the_entry_taken(self):
        caller, con = self.start()
        caller.to_board()

        def chat():
            con.chat_with(caller, "one moment")

        def shell():
            con.send_keys("F5")
            con.wait_for("sysop-shell$", timeout=5)
            con.type("exit")
            con.send_keys("Enter")
            caller.wait_for("I'm back. Thanks for waiting!", timeout=5)

        if self.half_a_move_then(caller, "12", chat, "3"):
            caller.wait_until(lambda l: e2e.board_score(l) == "400000", 5, "one move")
            if self.half_a_move_then(caller, "45", shell, "6"):
                lines = caller.wait_until(lambda l: e2e.board_score(l) == "390000", 5, "two moves")
                self.assertTrue(re.search(r"Switches correct = +\d", lines[12]), caller.dump())
        con.send_keys("F8")
        self.assertEqual(con.wait_exit(timeout=10), 0, con.dump("exit code"))


if __name__ == "__main__":
    unittest.main(verbosity=2)
