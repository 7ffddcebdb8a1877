"""The end_hook setting through the real binary: after a game the sysop's command runs
once the scoreboard holds the game, on its own (the door does not wait for it), with
the game in its environment and none of the door's descriptors, the caller's line
least of all."""

import os
import re
import time
import unittest

import tumbler_test as e2e

HOOK = r"""#!/bin/sh
# What the hook saw: its environment, its descriptors, the scoreboard then.
out="$TUMBLER_DOOR_DIR/hook"
ls -l /proc/$$/fd > "$out.fds"
{
  echo "player=$TUMBLER_PLAYER"
  echo "total=$TUMBLER_TOTAL"
  echo "node=$TUMBLER_NODE"
  echo "log=$TUMBLER_SCORE_LOG"
  echo "board=$TUMBLER_SCOREBOARD"
} > "$out.new"
cp "$TUMBLER_SCOREBOARD" "$out.board"
mv "$out.new" "$out.seen"
# Held until the test lets it go: the door must have ended meanwhile.
while [ ! -e "$TUMBLER_DOOR_DIR/hook.go" ] && [ "$((n += 1))" -lt 300 ]; do sleep 0.1; done
touch "$out.done"
"""


def await_file(path, timeout=20.0):
    deadline = time.monotonic() + timeout
    while not os.path.exists(path):
        if time.monotonic() > deadline:
            raise AssertionError("%s did not appear" % path)
        time.sleep(0.05)


class EndHook(unittest.TestCase):
    def test_the_hook_runs_after_the_game_detached(self):
        door = e2e.DoorDir()
        self.addCleanup(door.cleanup)
        door.write("hook.sh", HOOK)
        # The caller's name is shell syntax: it must stay text in the environment.
        cfg, _ = door.door_sys_setup(line10="Jane $(touch pwned)")
        door.write("tumbler.conf", "end_hook = sh %s\n" % door.file("hook.sh"))
        c = e2e.Caller([cfg], door.path, line="pty")
        self.addCleanup(c.close)
        c.to_board()
        c.quit_game("Test Board BBS")
        # The door ends while the hook is still held: it was not waited for.
        self.assertEqual(c.wait_exit(timeout=15), 0)
        await_file(door.file("hook.seen"))
        self.assertFalse(door.exists("hook.done"))
        door.write("hook.go", b"")
        await_file(door.file("hook.done"))

        seen = door.read("hook.seen").decode("cp437")
        self.assertIn("player=Jane $(touch pwned)\n", seen)
        self.assertIn("total=0\n", seen)
        self.assertIn("node=1\n", seen)
        self.assertIn("log=%s\n" % door.file("TBSCOR.DAT"), seen)
        self.assertFalse(door.exists("pwned"))
        # Standard input, output and error on /dev/null; else only what the shell made
        # itself (the script, its listing's output and its copy of the output before).
        fds = door.read("hook.fds").decode()
        targets = dict(l.split(" -> ")[0].split()[-1:] + l.split(" -> ")[1:]
                       for l in fds.splitlines() if " -> " in l)
        self.assertEqual((targets["0"], targets["2"]), ("/dev/null", "/dev/null"), fds)
        self.assertNotIn(os.path.realpath(c.path), fds, "the caller's line reached the hook")
        own = ("/dev/null", door.file("hook.sh"), door.file("hook.fds"))
        self.assertTrue(all(t in own for t in targets.values()), fds)
        self.assertIn(b"Jane $(touch pwned)", door.read("hook.board"), "the board held the game")

    def test_a_failing_hook_is_logged_with_its_exit_status(self):
        # The web section's hook with the door where it is not: no half page is left,
        # the log says how it ended.
        with open(os.path.join(e2e.ROOT, "README.md")) as f:
            line = re.search(r"<!-- guide: web end hook -->\s*```\n(end_hook = .*)\n```", f.read()).group(1)
        self.assertIn("/usr/games/tumbler ", line)
        line = line.replace("/usr/games/tumbler ", "/nonexistent/tumbler ")
        hook = line.split(" = ", 1)[1]
        door = e2e.DoorDir()
        self.addCleanup(door.cleanup)
        os.mkdir(door.file("web"))
        cfg, _ = door.door_sys_setup()
        door.write("tumbler.conf", line + "\n")
        c = e2e.Caller([cfg], door.path, line="pty", env={"PATH": "/usr/bin:/bin"})
        self.addCleanup(c.close)
        c.to_board()
        c.quit_game("Test Board BBS")
        self.assertEqual(c.wait_exit(timeout=15), 0)
        await_file(door.file("LINTEL.ERR"))
        deadline = time.monotonic() + 10
        while not door.read("LINTEL.ERR").endswith(b"\r\n") and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertRegex(door.read("LINTEL.ERR").decode(), r"^Lintel: ERROR #  0  in Line 1501  ON "
                         r"\d\d-\d\d-\d{4} AT \d\d:\d\d:\d\d \(end_hook \"%s\": exit status 127\)\r\n$"
                         % re.escape(hook))
        self.assertEqual(os.listdir(door.file("web")), [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
