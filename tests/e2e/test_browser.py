"""Callers in a web browser: websockify serves examples/web and carries its WebSocket to
the door server's telnet mode (or to a board's telnet port) on 127.0.0.1; headless
chromium opens the page, and the test types through it and reads the page's own
terminal buffer."""

import os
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
        page.wait_value("document.getElementById('status').textContent",
                        "The call has ended. Reload the page to call again.")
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


if __name__ == "__main__":
    unittest.main(verbosity=2)
