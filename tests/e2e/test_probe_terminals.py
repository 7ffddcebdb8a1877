"""The terminal probe and the caller's position reports through the real binary, on
terminals unlike pyte's defaults: a UTF-8 terminal that draws ambiguous-width glyphs
two columns wide (the CJK settings of xterm, VTE and PuTTY), one whose cursor starts
in the last column and reports a pending wrap there as xterm does, libvterm in UTF-8
mode and in 8-bit mode (bytes 0x80-0x9F are C1 controls there), and late reports
that come in pieces at the menu and at the move prompt. xterm.js is measured in
test_browser.py, through the web page."""

import time
import unicodedata
import unittest
from unittest import mock

import pyte.screens

import tumbler_test as e2e
from tumbler_test.line import CallerScreen, CallerStream
from tumbler_test.vterm import VTermScreen, VTermStream, have_vterm

FRAME_TOP = "╔" + "═" * 29 + "╗"

_narrow = pyte.screens.wcwidth


def ambiguous_wide(char):
    """wcwidth as a CJK terminal takes it: characters of ambiguous width are wide."""
    return 2 if unicodedata.east_asian_width(char) == "A" else _narrow(char)


class XtermLikeScreen(CallerScreen):
    """Reports the cursor of a pending wrap in the last column, as xterm does (pyte
    reports one column past it)."""

    def report_device_status(self, mode):
        if mode == 6:
            x = min(self.cursor.x + 1, self.columns)
            self.write_process_input("\x1b[%d;%dR" % (self.cursor.y + 1, x))
        else:
            super().report_device_status(mode)


class TerminalCaller(e2e.Caller):
    """A caller whose terminal is XtermLikeScreen, its cursor first placed by `before`."""

    def __init__(self, args, cwd, before="", **kw):
        self._before = before
        super().__init__(args, cwd, **kw)

    def dump(self, note=""):
        try:
            return super().dump(note)
        except IndexError:  # pyte cannot render a wide glyph cut at the last column
            return "%s\n--- last bytes sent ---\n%r" % (note, self.raw_bytes()[-600:])

    def before_start(self):
        with self._lock:
            self.screen = XtermLikeScreen(80, 25, self._answer)
            self.stream = CallerStream(self.screen)
            self.stream.feed(self._before)


class VTermCaller(e2e.Caller):
    """A caller whose terminal is libvterm, in UTF-8 or 8-bit mode, its cursor first
    placed by `before`."""

    def __init__(self, args, cwd, utf8, before="", **kw):
        self._utf8, self._before = utf8, before
        # The line hands the screen the bytes as they came (VTermStream).
        super().__init__(args, cwd, charset="latin-1", **kw)

    def before_start(self):
        with self._lock:
            self.screen = VTermScreen(80, 25, self._answer, self._utf8)
            self.stream = VTermStream(self.screen)
            self.stream.feed(self._before)

    def close(self):
        super().close()
        self.screen.close()


class Probe(unittest.TestCase):
    def call(self, before="", charset="utf-8"):
        door = e2e.DoorDir()
        self.addCleanup(door.cleanup)
        cfg, _ = door.door_sys_setup()
        caller = TerminalCaller([cfg], door.path, before=before, charset=charset,
                                env={"TUMBLER_CHARSET": "auto"})
        self.addCleanup(caller.close)
        return caller

    def assert_utf8_chosen(self, caller):
        # The bytes, not the screen: on a terminal that draws the frames wide they
        # do not fit in 80 columns.
        caller.wait_for_raw(b"Quit before playing", timeout=15)
        raw = caller.raw_bytes()
        if FRAME_TOP.encode("utf-8") not in raw:
            self.fail(caller.dump("the frame is not UTF-8"))
        caller.send("4")
        caller.wait_for_raw(b"Please wait while", timeout=5)
        self.assertEqual(caller.wait_exit(timeout=5), 0)

    def test_ambiguous_widths_drawn_wide_is_utf8(self):
        patch = mock.patch.object(pyte.screens, "wcwidth", ambiguous_wide)
        patch.start()
        self.addCleanup(patch.stop)
        self.assert_utf8_chosen(self.call())

    def test_a_cursor_in_the_last_column_is_measured_from_column_1(self):
        # The probe's space lands in column 79 (the cursor stays in 80) or in 80 (a
        # pending wrap): either way the glyph alone would not move the cursor one column.
        for column in (79, 80):
            with self.subTest(column=column):
                self.assert_utf8_chosen(self.call(before="\x1b[5;%dH" % column))
                self.doCleanups()

    @unittest.skipUnless(have_vterm(), "libvterm is needed (scripts/ensure-deps.sh test)")
    def test_libvterm_utf8_and_8_bit(self):
        # The 8-bit one swallows bytes 0x80-0x9F of a UTF-8 glyph as C1 controls: a
        # three-byte glyph with one of them would move it two columns, as a UTF-8
        # terminal drawing ambiguous widths wide moves.
        for utf8 in (True, False):
            for column in (40, 80):
                with self.subTest(utf8=utf8, column=column):
                    door = e2e.DoorDir()
                    self.addCleanup(door.cleanup)
                    cfg, _ = door.door_sys_setup()
                    caller = VTermCaller([cfg], door.path, utf8, before="\x1b[5;%dH" % column,
                                         env={"TUMBLER_CHARSET": "auto"})
                    self.addCleanup(caller.close)
                    lines = caller.wait_for("Quit before playing", timeout=15)
                    raw = caller.raw_bytes()
                    utf8_frame = FRAME_TOP.encode("utf-8") in raw
                    cp437_frame = FRAME_TOP.encode("cp437") in raw
                    self.assertEqual((utf8_frame, cp437_frame), (utf8, not utf8),
                                     caller.dump("the frame in the terminal's own form"))
                    if utf8:
                        self.assertIn(FRAME_TOP, "\n".join(lines), caller.dump("drawn whole"))
                    caller.send("4")
                    caller.wait_for("Please wait while", timeout=5)
                    self.assertEqual(caller.wait_exit(timeout=5), 0)
                    self.doCleanups()

    def test_code_page_437_still_measured_as_such(self):
        caller = self.call(before="\x1b[5;80H", charset="cp437")
        caller.wait_for("Quit before playing", timeout=15)
        self.assertIn(b"\xc9\xcd\xcd", caller.raw_bytes(), caller.dump("the frame in code page 437"))
        caller.send("4")
        self.assertEqual(caller.wait_exit(timeout=8), 0)


def send_in_pieces(caller, pieces, gap):
    for i, piece in enumerate(pieces):
        if i:
            time.sleep(gap)  # how the line delivers it, not a wait for the door
        caller.send(piece)


REPORT = b"\x1b[12;40R"
SPLITS = [
    ("a second apart", [b"\x1b[12;", b"40R"], 1.0),
    ("150 ms apart", [b"\x1b[12;", b"40R"], 0.15),
    ("a byte every 33 ms, as at 300 bps", [REPORT[i:i + 1] for i in range(len(REPORT))], 0.033),
]


class LateReportsInPieces(unittest.TestCase):
    def test_at_the_menu(self):
        # Row 12: its "1" would start a game were the report taken as keys.
        for label, pieces, gap in SPLITS:
            with self.subTest(label):
                _, _, caller = e2e.door_sys_call(self)
                caller.wait_for("Quit before playing", timeout=15)
                send_in_pieces(caller, pieces, gap)
                caller.send("4")
                caller.wait_for("Please wait while Test Board BBS reloads.", timeout=10)
                self.assertEqual(caller.wait_exit(timeout=10), 0)
                self.assertNotIn("Switchboard", caller.text(), caller.dump("a game began"))
                self.doCleanups()

    def test_at_the_move_prompt(self):
        _, _, caller = e2e.door_sys_call(self)
        caller.wait_for("Quit before playing", timeout=15)
        caller.send("1")
        lines = caller.wait_until(e2e.labels_complete, 15, "the board")
        for n, (label, pieces, gap) in enumerate(SPLITS):
            before = e2e.switches(lines)
            first, second = str(2 * n + 1), str(2 * n + 2)
            caller.send(first)
            caller.wait_until(lambda l: l[17][22] == first, 5, "the first key echoed")
            send_in_pieces(caller, pieces, gap)
            caller.send(second)
            caller.wait_until(lambda l: l[17][22:24] == first + second, 5,
                              "the entry %s%s, the report %s no part of it"
                              % (first, second, label))
            caller.send("\r")
            expected = [not on if i + 1 in (int(first), int(second)) else on
                        for i, on in enumerate(before)]
            lines = caller.wait_until(
                lambda l: (e2e.labels_complete(l) and e2e.switches(l) == expected)
                or "Switchboard # 2" in l[19], 5, "the move %s%s played" % (first, second))
            if "Switchboard # 2" in lines[19]:
                break  # solved by chance: the moves so far were taken whole
        caller.send("q\r")
        caller.wait_for("GAME OVER", timeout=5)


if __name__ == "__main__":
    unittest.main(verbosity=2)
