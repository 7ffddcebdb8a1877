"""Callers in a web browser: websockify serves examples/web and carries its WebSocket to
the door server's telnet mode (or to a board's telnet port) on 127.0.0.1; headless
chromium opens the page, and the test types through it and reads the page's own
terminal buffer."""

import os
import re
import shutil
import socket
import subprocess
import threading
import time
import unittest

import tumbler_test as e2e
from tumbler_test import browser, fault_lib, inetd
from tumbler_test.paths import tumbler_bin

SETTINGS = ["server_bbs_name = Web Test", "charset = auto", "server_nodes = 2"]
ARTEFACTS = os.path.join(os.path.dirname(tumbler_bin()), "test-artefacts")
# The telnet bytes that must never reach the screen: IAC and the verbs as broken UTF-8,
# or as code page 437 or Latin-1 show them (0xFE is the board's square, so not that).
OPTION_MARKS = ("\ufffd", "√", "ⁿ", "²", "\u00a0", "ÿ", "û", "ý")
IAC, DONT, DO, WONT, WILL, SB, SE, NOP = 255, 254, 253, 252, 251, 250, 240, 241
ECHO, TTYPE, NAWS, ODD = 1, 24, 31, 200


class ScriptedTelnet:
    """One connection on 127.0.0.1 that the test writes to, keeping what comes back."""

    def __init__(self):
        self._listener = socket.socket()
        self._listener.bind(("127.0.0.1", 0))
        self._listener.listen(1)
        self.port = self._listener.getsockname()[1]
        self.conn = None
        self.got = b""
        self._ready = threading.Event()
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        self._listener.settimeout(30)
        try:
            self.conn, _ = self._listener.accept()
        except OSError:
            return
        self._ready.set()
        while True:
            try:
                data = self.conn.recv(4096)
            except OSError:
                return
            if not data:
                return
            self.got += data

    def send(self, *parts):
        assert self._ready.wait(30), "the page never connected"
        self.conn.sendall(b"".join(p if isinstance(p, bytes) else bytes(p) for p in parts))

    def wait_for(self, reply, timeout=10):
        deadline = time.monotonic() + timeout
        while reply not in self.got:
            if time.monotonic() > deadline:
                raise AssertionError("no %r from the page; it sent %r" % (reply, self.got))
            time.sleep(0.02)

    def close(self):
        for s in (self.conn, self._listener):
            if s is not None:
                s.close()

# The viewports of phones upright and on their side, and of a desktop, in CSS pixels.
DEVICES = [(360, 640), (390, 844), (412, 915), (844, 390), (1280, 900)]

# Where the page's 80 x 25 cells lie (from the terminal's screen and rows as drawn),
# against the visible viewport, and whether the page scrolls sideways.
LAYOUT = """(() => {
  const r = document.querySelector('#screen .xterm-screen').getBoundingClientRect();
  const rows = [...document.querySelectorAll('#screen .xterm-rows > div')].map(e => e.getBoundingClientRect());
  const v = window.visualViewport, cw = r.width / 80, ch = r.height / 25, outside = [];
  for (let y = 0; y < 25; y++) for (let x = 0; x < 80; x++) {
    const left = r.left + x * cw, top = r.top + y * ch;
    if (left < 0 || top < 0 || left + cw > v.width + 0.5 || top + ch > v.height + 0.5) outside.push([y, x]);
  }
  const rowsOut = rows.filter(b => b.left < 0 || b.right > v.width + 0.5 || b.bottom > v.height + 0.5).length;
  const root = document.documentElement;
  return {outside: outside.length, first: outside[0] || null, rows: rows.length, rowsOut,
          sideways: root.scrollWidth > root.clientWidth, cell: [cw, ch], font: term.options.fontSize,
          viewport: [v.width, v.height]};
})()"""

# Whether an element can be brought into view and then lies inside the viewport.
REACHABLE = """((selector) => { const e = document.querySelector(selector); e.scrollIntoView();
  const b = e.getBoundingClientRect(), v = window.visualViewport;
  const ok = b.width > 0 && b.left >= 0 && b.right <= v.width + 0.5 && b.top >= 0 && b.bottom <= v.height + 0.5;
  window.scrollTo(0, 0); return ok; })(%r)"""

STATUS = "document.getElementById('status').textContent"
AGAIN_SHOWN = "!document.getElementById('again').hidden"


def switch_states(lines):
    """The board's nine switches as drawn (ON on row 9, OFF on row 11); None while a
    switch shows neither."""
    states = []
    for i in range(9):
        column = 10 + 7 * i
        on, off = lines[8][column:column + 2] == "ON", lines[10][column:column + 3] == "OFF"
        if on == off:
            return None
        states.append(on)
    return states


def texts(order):
    return [name.strip() for role, name in order if role == "text" and name.strip()]


def index_of(lines, wanted, start=0):
    """The index of the first line from `start` that begins with `wanted`."""
    for i in range(start, len(lines)):
        if lines[i].startswith(wanted):
            return i
    raise AssertionError("no %r after line %d in:\n%s" % (wanted, start, "\n".join(lines)))


def scores_page(door_dir):
    r = subprocess.run([tumbler_bin(), "scores", "--format", "html"], cwd=door_dir,
                       capture_output=True, timeout=30)
    return r.stdout if r.returncode == 0 else b""


@unittest.skipUnless(browser.have_browser(), "chromium and websockify are needed "
                                              "(scripts/ensure-deps.sh test)")
class BrowserCaller(unittest.TestCase):
    def web(self, target_port, door_dir=None):
        folder = browser.web_folder(scores_page(door_dir) if door_dir else b"")
        self.addCleanup(shutil.rmtree, folder, True)
        proxy = browser.Websockify(folder, target_port)
        self.addCleanup(proxy.close)
        page = browser.Browser()
        self.addCleanup(page.close)
        return folder, proxy, page

    def door_server(self):
        server = inetd.ServerDoor("telnet", SETTINGS)
        self.addCleanup(server.close)
        return server

    def test_a_game_to_game_over_and_the_scoreboard_through_the_page(self):
        server = self.door_server()
        folder, proxy, page = self.web(server.port, server.door.path)
        # The README's hook: the scores page made anew after each game.
        server.configure(SETTINGS + [
            "end_hook = '%s' scores --format html >'%s/scores.new' && mv '%s/scores.new' '%s/scores.html'"
            % (tumbler_bin(), folder, folder, folder)])
        page.open(proxy.url)
        page.wait_for("Your name:", timeout=20)
        page.type("Wendy Web\r")
        menu = page.wait_for("Quit before playing", timeout=20)
        # The box as the page's terminal holds it: UTF-8 reached it (auto), so the
        # double lines are whole characters in their columns.
        self.assertEqual(menu[8][24:55], "╔" + "═" * 29 + "╗", "\n".join(menu))
        page.type("1")
        board = page.wait_for("Switches correct =", timeout=15)
        self.assertTrue(e2e.labels_complete(board), "\n".join(board))
        self.assertIn("Wendy Web", "\n".join(board))
        page.type("1\r")
        page.wait_until(lambda lines: lines != board, 10, "the first move")
        page.wait_for("Switches correct =", timeout=10)
        page.wait_drawn("Switches correct =")
        os.makedirs(ARTEFACTS, exist_ok=True)
        page.screenshot(os.path.join(ARTEFACTS, "browser-board.png"))
        page.type("q\r")
        over = page.wait_for("GAME OVER", timeout=10)
        row, col = next((r, l.index("GAME OVER")) for r, l in enumerate(over) if "GAME OVER" in l)
        # Blink reaches xterm.js as the underline the page draws blinking.
        self.assertEqual(page.cell_style(row, col), [True, False])
        # The page draws it on the next frame.
        blinking, style = page.wait_value(
            "(() => { const s = [...document.querySelectorAll('.xterm-rows span.xterm-underline-1')];"
            " if (!s.length) return ['', []]; const c = getComputedStyle(s[0]);"
            " return [s.map(e => e.textContent).join('').replace(/\\u00a0/g, ' '),"
            " [c.animationName, c.textDecorationLine]]; })()",
            lambda got: "GAME OVER" in got[0])
        self.assertEqual(style, ["tumbler-blink", "none"])
        scores = page.wait_for("Press <ENTER> to Continue", timeout=15)
        self.assertTrue(any(l.strip().startswith("Wendy Web.....") for l in scores), "\n".join(scores))
        page.type("\r")
        page.wait_for("Press any key to return to Web Test", timeout=10)
        page.type(" ")
        server.wait_idle(15)
        page.wait_value("document.getElementById('status').textContent", "The call has ended.")
        shown = "\n".join(page.lines())
        for mark in OPTION_MARKS:
            self.assertNotIn(mark, shown, "a telnet byte on the screen")
        # The terminal type went through the page's answer to the door server.
        server.log.wait_for("terminal of 127.0.0.1: XTERM")
        self.assertRegex(server.door.read_any_case("tbscor.dat"), rb"^Wendy Web\r\n 0 \r\n")
        self.assertEqual(server.door.error_log(), b"")
        # The scores page beside the door's page, made anew by the hook.
        page.open(proxy.url + "scores.html")
        deadline = time.monotonic() + 15
        while "Wendy Web" not in page.text():
            self.assertLess(time.monotonic(), deadline, "no Wendy Web on the scores page")
            time.sleep(0.2)
            page.call("Page.reload")
        self.assertEqual(page.evaluate("document.characterSet"), "UTF-8")

    def test_options_the_page_takes_or_refuses_never_reach_the_screen(self):
        far = ScriptedTelnet()
        self.addCleanup(far.close)
        _, proxy, page = self.web(far.port)
        page.open(proxy.url)
        far.send([IAC, WILL, ECHO, IAC, DO, NAWS, IAC, WILL, ODD], b"Hello", [IAC, NOP], b" there",
                 [IAC, SB, ODD], b"junk", [IAC, SE], [IAC])
        far.wait_for(bytes([IAC, DO, ECHO, IAC, WONT, NAWS, IAC, DONT, ODD]))
        # The command begun in the last message goes on in the next.
        far.send([DO, TTYPE], b"\r\nworld", [IAC, SB, TTYPE, 1, IAC, SE])
        far.wait_for(bytes([IAC, WILL, TTYPE, IAC, SB, TTYPE, 0]) + b"XTERM" + bytes([IAC, SE]))
        # Said again, an option in force gets no answer: two ends never loop.
        far.send([IAC, WILL, ECHO, IAC, DO, ODD])
        far.wait_for(bytes([IAC, WONT, ODD]))
        self.assertEqual(far.got.count(bytes([IAC, DO, ECHO])), 1, far.got)
        lines = page.wait_for("world")
        self.assertEqual([l.rstrip() for l in lines[:2]], ["Hello there", "world"])
        for mark in OPTION_MARKS:
            self.assertNotIn(mark, "\n".join(lines))
        page.type("é\r")
        far.wait_for("é\r".encode("utf-8"))

    def test_closing_the_tab_mid_game_ends_the_call_as_a_hang_up(self):
        with self.subTest("the door server: the node is freed"):
            server = self.door_server()
            _, proxy, page = self.web(server.port, server.door.path)
            page.open(proxy.url)
            page.wait_for("Your name:", timeout=20)
            page.type("Tabitha\r")
            page.wait_for("Quit before playing", timeout=20)
            page.type("1")
            page.wait_for("Switches correct =", timeout=15)
            self.assertEqual(server.busy_nodes(), [1])
            page.close_page()
            server.wait_idle(15)
            server.log.wait_for("call of Tabitha ended")
            self.assertEqual(server.door.find("tbscor.dat"), [], "a lost call has no record")

        with self.subTest("a board's telnet port: the drop file is written back"):
            door = e2e.DoorDir()
            self.addCleanup(door.cleanup)
            cfg, drop = door.door_sys_setup()
            env = e2e.without_com_ports(dict(os.environ))
            # The board hands the door the connection, read as telnet.
            env.update(COM1="fd:0", TUMBLER_CHARSET="auto")
            port = inetd.SmallInetd([tumbler_bin(), cfg], door.path, env)
            self.addCleanup(port.close)
            _, proxy, page = self.web(port.port, door.path)
            page.open(proxy.url)
            page.wait_for("Quit before playing", timeout=20)
            page.type("1")
            page.wait_for("Switches correct =", timeout=15)
            page.close_page()
            (door_proc,) = port.wait_started(1)
            self.assertEqual(door_proc.wait(15), 0)
            self.assertEqual(fault_lib.door_sys_state(drop, door.read("DOOR.SYS")), "new")
            self.assertEqual(door.error_log(), b"")

    def board_port(self):
        """A board's telnet port: the door straight after connect, no name to type."""
        door = e2e.DoorDir()
        self.addCleanup(door.cleanup)
        cfg, _ = door.door_sys_setup()
        env = e2e.without_com_ports(dict(os.environ))
        env.update(COM1="fd:0", TUMBLER_CHARSET="auto")
        port = inetd.SmallInetd([tumbler_bin(), cfg], door.path, env)
        self.addCleanup(port.close)
        return door, port

    def test_every_screen_holds_the_whole_board_and_a_game_is_played_on_the_keypad(self):
        door, port = self.board_port()
        _, proxy, page = self.web(port.port, door.path)
        os.makedirs(ARTEFACTS, exist_ok=True)
        for width, height in DEVICES:
            with self.subTest(viewport="%dx%d" % (width, height)):
                page.open(proxy.url, device=(width, height))
                page.wait_for("Quit before playing", timeout=25)
                page.tap_button("1")
                page.wait_for("Switches correct =", timeout=15)
                page.wait_drawn("Switches correct =")
                layout = page.evaluate(LAYOUT)
                self.assertEqual((layout["outside"], layout["rowsOut"], layout["sideways"]), (0, 0, False), layout)
                self.assertEqual(layout["rows"], 25, layout)
                self.assertEqual(layout["viewport"], [width, height], layout)
                for selector in ("#status", "a[href='scores.html']", "#reader-switch"):
                    self.assertTrue(page.evaluate(REACHABLE % selector), selector)
                # Keys for a thumb.
                sizes = page.evaluate("[...document.querySelectorAll('#keypad button')].filter(b => !b.hidden)"
                                      ".map(b => { const r = b.getBoundingClientRect(); return [r.width, r.height]; })")
                self.assertGreaterEqual(min(min(w, h) for w, h in sizes), 44, sizes)
                page.screenshot(os.path.join(ARTEFACTS, "browser-%dx%d.png" % (width, height)))

                before = switch_states(page.lines())
                page.tap_button("2")
                page.tap_button("Rub out")
                page.tap_button("3")
                page.tap_button("Enter")
                first_board = page.lines()[19]
                moved = page.wait_until(lambda lines: switch_states(lines) not in (None, before), 10, "the move")
                # The 2 was rubbed out: only switch 3 flipped (unless that solved the board
                # and the next one came).
                if moved[19] == first_board:
                    self.assertEqual([a != b for a, b in zip(before, switch_states(moved))],
                                     [k == 2 for k in range(9)])
                page.tap_button("Q, quit")
                page.tap_button("Enter")
                page.wait_for("GAME OVER", timeout=10)
                page.wait_for("Press <ENTER> to Continue", timeout=15)
                page.wait_value("document.querySelector('#keypad [data-key=enter]').className", "small wanted")
                page.tap_button("Enter")
                page.wait_for("Press any key to return", timeout=10)
                page.tap_button("5")
                page.wait_value(STATUS, "The call has ended.", timeout=15)
                self.assertTrue(page.evaluate(AGAIN_SHOWN))
                page.close_page()
        self.assertEqual(door.read_any_case("tbscor.dat").count(b"\r\n 0 \r\n"), len(DEVICES))
        self.assertEqual(door.error_log(), b"")

    def test_turning_the_phone_redraws_the_screen_at_once(self):
        door, port = self.board_port()
        _, proxy, page = self.web(port.port, door.path)
        page.open(proxy.url, device=(390, 844))
        page.wait_for("Quit before playing", timeout=25)
        upright = page.evaluate(LAYOUT)
        page.emulate(844, 390)
        # At once: within a second, with no key or redraw from the door.
        turned = page.wait_value(LAYOUT, lambda got: got["viewport"] == [844, 390]
                                 and got["font"] > upright["font"], timeout=1)
        self.assertEqual((turned["outside"], turned["sideways"]), (0, False), turned)
        self.assertTrue(page.evaluate("document.getElementById('stage').classList.contains('side')"))
        page.emulate(390, 844)
        back = page.wait_value(LAYOUT, lambda got: got["viewport"] == [390, 844]
                               and got["font"] == upright["font"], timeout=1)
        self.assertEqual((back["outside"], back["sideways"], back["font"]), (0, False, upright["font"]), back)

    def test_the_keypad_offers_the_keys_a_screen_asks_for(self):
        door, port = self.board_port()
        _, proxy, page = self.web(port.port, door.path)
        page.open(proxy.url, device=(412, 915))
        page.wait_for("Quit before playing", timeout=25)
        shown = "[...document.querySelectorAll('#keypad [data-when]')].filter(b => !b.hidden).map(b => b.textContent)"
        self.assertEqual(page.evaluate(shown), [])
        page.tap_button("2")  # the instructions, longer than a page
        page.wait_for("<E> to Exit", timeout=10)
        self.assertEqual(page.wait_value(shown, ["E"]), ["E"])
        page.tap_button("E, exit")
        page.wait_until(lambda lines: not any("<E> to Exit" in l for l in lines), 10, "the instructions left")
        page.wait_for("Press <ENTER> to Continue", timeout=10)
        self.assertEqual(page.wait_value(shown, []), [])
        page.tap_button("Enter")
        page.wait_for("Quit before playing", timeout=10)
        page.tap_button("4")
        page.wait_value(STATUS, "The call has ended.", timeout=15)

    def test_by_ear_the_door_writes_lines_that_read_in_order(self):
        server = self.door_server()
        _, proxy, page = self.web(server.port, server.door.path)
        server.door.write("tbscor.dat", b"Ann Other\r\n 2000000 \r\n12-01-1994\r\n")
        page.open(proxy.url + "?reader=1", device=(390, 844))
        page.wait_value("document.getElementById('reader').textContent", lambda t: "Your name:" in (t or ""),
                        timeout=20)
        page.type("Ren\u00e9e Reader\r", into="reader-keys")
        page.wait_value("document.getElementById('reader').textContent",
                        lambda t: "Your choice (1-4):" in (t or ""), timeout=25)
        menu = texts(page.reading_order())
        at = index_of(menu, "1. Tumbler!")
        self.assertEqual(menu[at:at + 5], ["1. Tumbler!", "2. Instructions", "3. Scoreboard",
                                          "4. Quit before playing", "Your choice (1-4):"], menu)
        self.assertFalse(any("\u2550" in t or "\u2554" in t for t in menu), "the box is read out")
        # The door took the page for a plain terminal: no position report answered.
        server.log.wait_for("terminal of 127.0.0.1: DUMB")

        page.tap_button("1")
        page.wait_value("document.getElementById('reader').textContent",
                        lambda t: "Your move:" in (t or ""), timeout=20)
        board = texts(page.reading_order())
        at = index_of(board, "Switchboard # 1 of 5.")
        wanted = ["Switchboard # 1 of 5.", "Live from the switchboard of Web Test", "Caller: Ren\u00e9e Reader",
                  "Your total: 0", "Best total: 2000000", "Best player: Ann Other", "Score this game: 400000",
                  "Type switch numbers 1-9"]
        for k, line in enumerate(wanted):
            self.assertTrue(board[at + k].startswith(line), (line, board[at:]))
        switches = board[at + len(wanted)]
        self.assertRegex(switches, r"^Switches: 1 (ON|OFF), 2 (ON|OFF), 3 (ON|OFF), 4 (ON|OFF), 5 (ON|OFF), "
                                   r"6 (ON|OFF), 7 (ON|OFF), 8 (ON|OFF), 9 (ON|OFF)\.$")
        self.assertRegex(board[at + len(wanted) + 1], r"^Switches correct = \d$")
        if board[at + len(wanted) + 1] == "Switches correct = 9":
            # Set right before a move, by chance: the next board follows, and the move is made there.
            self.assertTrue(board[at + len(wanted) + 2].startswith("Switchboard # 2 of 5."), board[at:])
            switches = next(t for t in board[at + len(wanted) + 2:] if t.startswith("Switches: "))
            self.assertEqual(board[-1], "Your move:", board[at:])
        else:
            self.assertEqual(board[at + len(wanted) + 2], "Your move:")
        self.assertNotIn("Switches correct =", " ".join(board[:at]))

        for key in ("4", "Enter"):
            page.tap_button(key)
        page.wait_value("document.getElementById('reader').textContent",
                        lambda t: (t or "").count("Your move:") == 2, timeout=15)
        after = texts(page.reading_order())
        moved = index_of(after, "Your move: 4")
        self.assertTrue(after[moved + 1].startswith("Score this game:"), after[moved:])
        flipped = after[moved + 2]
        was = re.search(r"4 (ON|OFF)", switches).group(1)
        self.assertIn("4 " + ("OFF" if was == "ON" else "ON"), flipped)

        for key in ("Q, quit", "Enter"):
            page.tap_button(key)
        page.wait_value("document.getElementById('reader').textContent",
                        lambda t: "Press <ENTER> to Continue" in (t or ""), timeout=20)
        end = texts(page.reading_order())
        over = index_of(end, "GAME OVER", moved)
        scores = index_of(end, "TUMBLER SCORES", over)
        self.assertEqual(end[scores + 1], "Ann Other 2000000 12-01-1994", end[scores:])
        self.assertRegex(end[scores + 2], r"^Ren\u00e9e Reader 0 \d\d-\d\d-\d{4}$")
        self.assertEqual(end[scores + 3], "Press <ENTER> to Continue")
        page.tap_button("Enter")
        page.wait_value("document.getElementById('reader').textContent",
                        lambda t: "Press any key to return to Web Test" in (t or ""), timeout=10)
        page.tap_button("9")
        server.wait_idle(15)
        page.wait_value(STATUS, "The call has ended.", timeout=15)
        self.assertRegex(server.door.read_any_case("tbscor.dat"), rb"Ren\x82e Reader\r\n 0 \r\n")
        self.assertEqual(server.door.error_log(), b"")

        with self.subTest("the switch is remembered, and the address overrides it"):
            page.close_page()
            page.open(proxy.url, device=(390, 844))
            page.wait_for("Your name:", timeout=20)
            page.tap_button("Screen reader", role="checkbox")
            page.wait_value(STATUS, "The door keeps its way of writing until the next call.")
            page.close_page()
            page.open(proxy.url)
            page.wait_value("document.getElementById('reader').textContent",
                            lambda t: "Your name:" in (t or ""), timeout=20)
            self.assertTrue(page.evaluate("document.getElementById('reader-switch').checked"))
            page.close_page()
            page.open(proxy.url + "?reader=0")
            page.wait_for("Your name:", timeout=20)
            self.assertFalse(page.evaluate("document.getElementById('reader-switch').checked"))

    def test_the_caller_is_told_whether_a_call_began_and_can_call_again(self):
        # A port of our own where nothing listens yet: websockify is up, the door is not.
        door_socket = socket.socket()
        door_socket.bind(("127.0.0.1", 0))
        self.addCleanup(door_socket.close)
        _, proxy, page = self.web(door_socket.getsockname()[1])
        page.open(proxy.url, device=(390, 844))
        page.wait_value(STATUS, "No connection to the door. Try again later.", timeout=15)
        self.assertTrue(page.evaluate(AGAIN_SHOWN))

        door_socket.listen(1)
        page.evaluate("document.getElementById('again').click()")
        door_socket.settimeout(15)
        conn, _ = door_socket.accept()
        self.addCleanup(conn.close)
        conn.sendall(b"Hello from the door\r\n")
        page.wait_for("Hello from the door")
        self.assertFalse(page.evaluate(AGAIN_SHOWN))
        self.assertEqual(page.evaluate(STATUS), "")
        # Each key once: typed, given by a phone keyboard's input method, tapped; a
        # tapped key leaves the focus on the terminal. "Keyboard" gives the terminal
        # the focus, which opens a phone's own keyboard.
        page.evaluate("document.activeElement.blur()")
        page.tap_button("Keyboard")
        self.assertTrue(page.evaluate("document.activeElement.classList.contains('xterm-helper-textarea')"))
        page.type("12\r", into=None)
        page.call("Input.insertText", {"text": "3"})
        page.tap_button("7")
        page.type("8", into=None)
        page.tap_button("Rub out")
        got = b""
        conn.settimeout(0.5)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            try:
                chunk = conn.recv(100)
            except socket.timeout:
                if len(got) >= 7:
                    break
                continue
            if not chunk:
                break
            got += chunk
        self.assertEqual(got, b"12\r378\x7f")
        conn.close()
        page.wait_value(STATUS, "The call has ended.", timeout=15)
        self.assertTrue(page.evaluate(AGAIN_SHOWN))


if __name__ == "__main__":
    unittest.main(verbosity=2)
