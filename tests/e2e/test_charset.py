"""Callers on UTF-8 terminals: TUMBLER_CHARSET through the real binary on a pty, the
caller's screen kept by pyte decoding what its terminal would (UTF-8 or code page 437)."""

import unittest

import tumbler_test as e2e

FRAME_TOP = "╔" + "═" * 29 + "╗"
FRAME_BOTTOM = "╚" + "═" * 29 + "╝"
# The probe's measuring letter (U+1E3F) as UTF-8.
MEASURE = b"\xe1\xb8\xbf"
# Where the cursor waits for the key at the menu and at a move.
MENU_PROMPT, MOVE_PROMPT = (14, 27), (18, 23)


class CallerCharset(unittest.TestCase):
    def start(self, setting, charset, line="pty"):
        door = e2e.DoorDir()
        self.addCleanup(door.cleanup)
        cfg, _ = door.door_sys_setup()
        env = {"TUMBLER_CHARSET": setting} if setting is not None else {}
        caller = e2e.Caller([cfg], door.path, line=line, env=env, charset=charset)
        self.addCleanup(caller.close)
        caller.door = door
        return caller

    def settled(self, caller, prompt):
        """The screen once the door has drawn it all and waits at `prompt`: the cursor
        where it puts it for the key there."""
        return caller.wait_cursor(*prompt, timeout=10)

    def menu(self, caller):
        caller.wait_for("Quit before playing", timeout=15)
        lines = self.settled(caller, MENU_PROMPT)
        self.assertEqual(lines[8][24:55], FRAME_TOP, caller.dump("menu frame"))
        self.assertEqual(lines[14][24:55], FRAME_BOTTOM, caller.dump("menu frame"))
        return lines

    def test_utf8_caller_sees_what_a_cp437_terminal_shows(self):
        cp437 = self.start(None, "cp437")
        utf8 = self.start("utf-8", "utf-8")
        menus = [self.menu(c) for c in (cp437, utf8)]
        self.assertEqual(menus[1], menus[0], utf8.dump("the menu differs"))
        # Byte for byte the code page 437 stream in its UTF-8 form, and nothing that is
        # not UTF-8.
        self.assertEqual(utf8.raw_bytes(), cp437.raw_bytes().decode("cp437").encode("utf-8"))
        self.assertIn(b"\xc9\xcd\xcd", cp437.raw_bytes())

        for c in (cp437, utf8):
            c.send("1")
            c.wait_for("Switches correct =", timeout=10)
        # Each door hides its own setting: the switch rows and the count differ, their
        # frame does not.
        boards = [self.settled(c, MOVE_PROMPT) for c in (cp437, utf8)]
        for n in (8, 10, 12):
            for b in boards:
                b[n] = b[n][:7] + b[n][-7:]
        self.assertEqual(boards[1], boards[0], utf8.dump("the board differs"))
        art = "".join(boards[1])
        for glyph in "░╟┌│╚":
            self.assertIn(glyph, art, utf8.dump("the art's %s" % glyph))

        # A key typed on the UTF-8 terminal, malformed bytes and a character code page
        # 437 lacks before it: only the key counts.
        scores = []
        for c in (cp437, utf8):
            c.send(b"\xc0\xaf\xe2\x82\xac")
            scores.append(c.quit_game("Test Board BBS"))
        self.assertEqual(scores[1], scores[0])
        for c in (cp437, utf8):
            self.assertEqual(c.wait_exit(timeout=5), 0)
            self.assertRegex(c.door.read_any_case("tbscor.dat"),
                             rb"^Jane Caller\r\n 0 \r\n\d\d-\d\d-\d{4}\r\n$")

    def test_files_stay_cp437(self):
        door = e2e.DoorDir()
        self.addCleanup(door.cleanup)
        cfg, _ = door.door_sys_setup(line10="Jürgen Müller")  # written in code page 437
        caller = e2e.Caller([cfg], door.path, env={"TUMBLER_CHARSET": "utf-8"}, charset="utf-8")
        self.addCleanup(caller.close)
        self.menu(caller)
        caller.send("1")
        caller.wait_for("Caller:  Jürgen Müller", timeout=10)
        scores = caller.quit_game("Test Board BBS")
        self.assertTrue(scores[1].startswith("Jürgen Müller...."), caller.dump())
        self.assertEqual(caller.wait_exit(timeout=5), 0)
        self.assertTrue(door.read_any_case("tbscor.dat").startswith(b"J\x81rgen M\x81ller\r\n"))
        self.assertIn(b"J\x81rgen M\x81ller....", door.read_any_case("tbtopscs.dat"))

    def test_auto_measures_each_terminal(self):
        for charset in ("utf-8", "cp437"):
            with self.subTest(terminal=charset):
                caller = self.start("auto", charset)
                self.menu(caller)
                raw = caller.raw_bytes()
                frame = FRAME_TOP.encode(charset)
                self.assertIn(frame, raw, "the frame in the terminal's own form")
                # The measuring glyph from column 1, then nothing but the terminal's own form.
                glyph = raw.index(MEASURE)
                self.assertEqual(raw[:glyph], b"\x0c \x1b[6n\r")
                caller.send("4")
                caller.wait_for("Please wait while Test Board BBS reloads.", timeout=5)
                self.assertEqual(caller.wait_exit(timeout=5), 0)
                self.assertEqual(caller.door.error_log(), b"")
                self.doCleanups()

    def test_no_answer_to_the_probe_is_cp437(self):
        door = e2e.DoorDir()
        self.addCleanup(door.cleanup)
        cfg, _ = door.door_sys_setup()
        # A caller without ANSI gets no frame: an accented name on the scoreboard shows
        # the line's character set.
        door.write("tbscor.dat", b"Ren\x82e\r\n 5 \r\n01-01-2020\r\n")
        caller = e2e.Caller([cfg], door.path, env={"TUMBLER_CHARSET": "auto"},
                            answer_probe=False, charset="utf-8")
        self.addCleanup(caller.close)
        caller.wait_for("Quit before playing", timeout=15)
        raw = caller.raw_bytes()
        self.assertNotIn(MEASURE, raw, "measured a terminal that did not answer")
        caller.send("3")
        caller.wait_for("Press <ENTER> to Continue", timeout=10)
        raw = caller.raw_bytes()
        self.assertIn(b"Ren\x82e.", raw, "the name in code page 437")
        self.assertNotIn("é".encode("utf-8"), raw)
        caller.send("\r")
        caller.send("4")
        self.assertEqual(caller.wait_exit(timeout=8), 0)

    def test_utf8_on_each_kind_of_line(self):
        for line in ("stdio", "fd"):
            with self.subTest(line=line):
                caller = self.start("utf-8", "utf-8", line=line)
                self.menu(caller)
                caller.send("4")
                caller.wait_for("Please wait while Test Board BBS reloads.", timeout=5)
                self.assertEqual(caller.wait_exit(timeout=5), 0)
                self.doCleanups()


if __name__ == "__main__":
    unittest.main(verbosity=2)
