"""An idle caller is handed back to the board: at the menu, which asks again every 30
seconds, and at the move prompt, which gives up every 60 seconds, only a key
restarts the idle time. Both calls run at once.

The door's idle limit is five minutes; the suite shortens it to 65 seconds through
TUMBLER_INACTIVITY_SECONDS, still longer than both prompts' time-outs. Set
TUMBLER_E2E_IDLE_SECONDS=300 to wait the real five minutes."""

import os
import threading
import time
import unittest

import tumbler_test as e2e

LIMIT = int(os.environ.get("TUMBLER_E2E_IDLE_SECONDS", "65"))


def minutes_text(limit):
    return "Keyboard timeout after %d.%d minutes . . ." % (limit // 60, limit % 60 * 100 // 60)


class IdleCaller(unittest.TestCase):
    def idle_call(self, keys, prompt_shown, result):
        env = {} if LIMIT == 300 else {"TUMBLER_INACTIVITY_SECONDS": str(LIMIT)}
        door, drop, caller = e2e.door_sys_call(self, env=env)
        caller.wait_for("Quit before playing", timeout=15)
        if keys:
            caller.send(keys)
        caller.wait_until(prompt_shown, 15, "the prompt")
        idle_from = time.monotonic()
        prompts = caller.raw_mark()
        caller.wait_for(minutes_text(LIMIT), timeout=LIMIT + 30)
        result["idle"] = time.monotonic() - idle_from
        result["asked again"] = caller.raw_since(prompts)
        caller.wait_for("Please wait while Test Board BBS reloads.", timeout=10)
        result["exit"] = caller.wait_exit(timeout=10)
        result["drop"] = (drop, door.read("DOOR.SYS"))

    def test_idle_at_the_menu_and_at_the_move_prompt(self):
        cases = {
            "menu": ("", lambda l: "Quit before playing" in l[12], b"\x1b[14;27f"),
            "move prompt": ("1", lambda l: "Switches correct =" in l[12], b"\x1b[18;23f"),
        }
        results = {name: {} for name in cases}
        errors = {}

        def run(name):
            try:
                keys, shown, _ = cases[name]
                self.idle_call(keys, shown, results[name])
            except Exception as e:  # reported by the main thread
                errors[name] = e

        threads = [threading.Thread(target=run, args=(n,)) for n in cases]
        for t in threads:
            t.start()
        for t in threads:
            t.join(LIMIT + 90)
        for name, (_, _, prompt) in cases.items():
            with self.subTest(name):
                if name in errors:
                    raise errors[name]
                r = results[name]
                print("%s: handed back after %.1f s idle" % (name, r["idle"]))
                # The message comes in the second after the limit.
                self.assertGreater(r["idle"], LIMIT - 2)
                self.assertLess(r["idle"], LIMIT + 2)
                self.assertEqual(r["exit"], 0)
                # Asked again at every time-out before that.
                timeouts = (LIMIT + 1) // (31 if name == "menu" else 61)
                self.assertGreaterEqual(r["asked again"].count(prompt), timeouts, name)
                original, written = r["drop"]
                lines = e2e.split_crlf(written)
                self.assertEqual(len(lines), 52)
                self.assertEqual(lines[16], "12-20-93", "written back in the door's form")
                self.assertNotEqual(written, original)


if __name__ == "__main__":
    unittest.main(verbosity=2)
