"""The browser tests: websockify on a loopback socket of the test's own, serving a web
folder and carrying WebSockets to a TCP port; headless chromium driven over the
DevTools protocol on a pipe (--remote-debugging-pipe: JSON messages ending in NUL on
descriptors 3 and 4), so no driver and no network are needed."""

import base64
import fcntl
import json
import os
import select
import shutil
import signal
import socket
import subprocess
import tempfile
import time

from .paths import ROOT, temp_root

WEB_EXAMPLE = os.path.join(ROOT, "examples", "web")


def chromium():
    return shutil.which("chromium") or shutil.which("chromium-browser")


def have_browser():
    return bool(chromium() and shutil.which("websockify"))


def web_folder(scores_html=b""):
    """A copy of examples/web with a scores page beside it, as the README sets it up."""
    d = tempfile.mkdtemp(prefix="tumbler-web-", dir=temp_root())
    shutil.copytree(WEB_EXAMPLE, d, dirs_exist_ok=True,
                    ignore=shutil.ignore_patterns("*.service", "*.socket"))
    with open(os.path.join(d, "scores.html"), "wb") as f:
        f.write(scores_html)
    return d


class Websockify:
    """websockify --web DIR on 127.0.0.1 in front of 127.0.0.1:target_port. The
    listening socket is the test's, handed over on standard input (--inetd): its port
    is known before websockify runs and nothing races for it."""

    def __init__(self, web_dir, target_port):
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(16)
        self.port = listener.getsockname()[1]
        self.log = tempfile.TemporaryFile()
        self.proc = subprocess.Popen(
            ["websockify", "--inetd", "--web", web_dir, "127.0.0.1:%d" % target_port],
            stdin=listener, stdout=self.log, stderr=subprocess.STDOUT, start_new_session=True)
        listener.close()
        self.url = "http://127.0.0.1:%d/" % self.port

    def output(self):
        self.log.seek(0)
        return self.log.read().decode("utf-8", "replace")

    def close(self):
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGTERM)
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait(5)
        self.log.close()


class Browser:
    """Headless chromium with one page at a time, at a window of `width` x `height`."""

    def __init__(self, width=1100, height=760):
        self.profile = tempfile.mkdtemp(prefix="tumbler-chromium-", dir=temp_root())
        to_browser_r, self._to_browser = os.pipe()
        self._from_browser, from_browser_w = os.pipe()
        flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--user-data-dir=" + self.profile,
                 "--window-size=%d,%d" % (width, height), "--remote-debugging-pipe",
                 "--hide-scrollbars", "--font-render-hinting=none"]
        if os.geteuid() == 0:
            flags.append("--no-sandbox")

        # Above 4 first, so that placing one end cannot close the other. The child's
        # 3 and 4 are made in the child alone (dup2 leaves them open across exec); a
        # pass_fds of 3 and 4 fails whenever the test holds neither open itself.
        ends = [fcntl.fcntl(fd, fcntl.F_DUPFD_CLOEXEC, 10) for fd in (to_browser_r, from_browser_w)]
        os.close(to_browser_r)
        os.close(from_browser_w)

        def descriptors():
            os.dup2(ends[0], 3)
            os.dup2(ends[1], 4)
        self.proc = subprocess.Popen([chromium()] + flags + ["about:blank"], preexec_fn=descriptors,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                     start_new_session=True, close_fds=False)
        for fd in ends:
            os.close(fd)
        self._next = 0
        self._buffer = b""
        self.session = None
        self.target = None

    # --- the protocol ---------------------------------------------------------------

    def call(self, method, params=None, session=True, timeout=20):
        self._next += 1
        msg = {"id": self._next, "method": method, "params": params or {}}
        if session and self.session:
            msg["sessionId"] = self.session
        os.write(self._to_browser, json.dumps(msg).encode() + b"\0")
        deadline = time.monotonic() + timeout
        while True:
            reply = self._message(deadline, method)
            if reply.get("id") == self._next:
                if "error" in reply:
                    raise AssertionError("%s: %s" % (method, reply["error"]))
                return reply.get("result", {})

    def _message(self, deadline, what):
        while b"\0" not in self._buffer:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError("chromium did not answer %s" % what)
            ready, _, _ = select.select([self._from_browser], [], [], left)
            if ready:
                chunk = os.read(self._from_browser, 1 << 20)
                if not chunk:
                    raise AssertionError("chromium ended (while waiting for %s)" % what)
                self._buffer += chunk
        raw, self._buffer = self._buffer.split(b"\0", 1)
        return json.loads(raw)

    # --- a page ---------------------------------------------------------------------

    def open(self, url, device=None):
        """Opens `url` in a new tab; `device` (width, height) emulates a phone or tablet
        of that viewport, touch screen and all."""
        self.target = self.call("Target.createTarget", {"url": "about:blank"}, session=False)["targetId"]
        self.session = self.call("Target.attachToTarget", {"targetId": self.target, "flatten": True},
                                 session=False)["sessionId"]
        self.call("Page.enable")
        if device:
            self.emulate(*device)
        self.call("Page.navigate", {"url": url})

    def emulate(self, width, height):
        """A touch screen of width x height CSS pixels; called again, it turns the device."""
        self.call("Emulation.setDeviceMetricsOverride",
                  {"width": width, "height": height, "deviceScaleFactor": 2, "mobile": True,
                   "screenOrientation": {"type": "portraitPrimary" if height >= width else "landscapePrimary",
                                         "angle": 0 if height >= width else 90}})
        self.call("Emulation.setTouchEmulationEnabled", {"enabled": True, "maxTouchPoints": 5})

    # --- touch and the accessibility tree -------------------------------------------

    def tap(self, x, y):
        self.call("Input.dispatchTouchEvent", {"type": "touchStart", "touchPoints": [{"x": x, "y": y}]})
        self.call("Input.dispatchTouchEvent", {"type": "touchEnd", "touchPoints": []})

    def button(self, name, role="button"):
        """The centre of the one visible control of `role` whose accessible name is `name`."""
        self.call("Accessibility.enable")
        nodes = self.call("Accessibility.queryAXTree", {"backendNodeId": self._document_node(),
                                                        "accessibleName": name, "role": role})["nodes"]
        shown = [n for n in nodes if not n.get("ignored") and n.get("backendDOMNodeId")]
        assert len(shown) == 1, "%d of role %s named %r" % (len(shown), role, name)
        quad = self.call("DOM.getBoxModel", {"backendNodeId": shown[0]["backendDOMNodeId"]})["model"]["border"]
        return sum(quad[0::2]) / 4, sum(quad[1::2]) / 4

    def tap_button(self, name, role="button"):
        self.tap(*self.button(name, role))

    def _document_node(self):
        self.call("DOM.enable")
        return self.call("DOM.getDocument", {"depth": 0})["root"]["backendNodeId"]

    def reading_order(self):
        """The page as a screen reader reads it: the accessibility tree walked in order,
        each (role, name) of a node that is not ignored and has a name, text runs as
        role "text"."""
        self.call("Accessibility.enable")
        nodes = self.call("Accessibility.getFullAXTree")["nodes"]
        by_id = {n["nodeId"]: n for n in nodes}
        out = []

        def walk(node):
            role = node.get("role", {}).get("value", "")
            name = node.get("name", {}).get("value", "")
            if not node.get("ignored") and name and role not in ("InlineTextBox", "RootWebArea"):
                if role == "StaticText":
                    out.append(("text", name))
                elif role not in ("paragraph", "generic", "log", "group", "main"):
                    out.append((role, name))
            for child in node.get("childIds", []):
                if child in by_id:
                    walk(by_id[child])
        roots = [n for n in nodes if "parentId" not in n]
        for r in roots:
            walk(r)
        return out

    def evaluate(self, expression, timeout=20):
        """The value of `expression` on the page; None while a page is being loaded."""
        try:
            r = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                               "awaitPromise": True}, timeout=timeout)
        except AssertionError as e:
            if "context" in str(e):  # the old document went, the new one is not there yet
                return None
            raise
        if "exceptionDetails" in r:
            raise AssertionError("%s: %s" % (expression, r["exceptionDetails"]))
        return r["result"].get("value")

    def wait_value(self, expression, expected, timeout=10):
        """Waits until `expression` on the page gives `expected` (or a value the
        callable `expected` takes); returns the value."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                got = self.evaluate(expression)
            except AssertionError as e:
                # The page may not have loaded yet: its elements are not there.
                got = e
            if not isinstance(got, AssertionError) and (expected(got) if callable(expected) else got == expected):
                return got
            if time.monotonic() > deadline:
                raise AssertionError("%s is %r after %ss" % (expression, got, timeout))
            time.sleep(0.05)

    def close_page(self):
        """Closes the tab, as a caller does."""
        self.call("Target.closeTarget", {"targetId": self.target}, session=False)
        self.session = self.target = None

    def screenshot(self, path):
        data = self.call("Page.captureScreenshot", {"format": "png"})["data"]
        with open(path, "wb") as f:
            f.write(base64.b64decode(data))

    # --- the page's terminal --------------------------------------------------------

    def text(self):
        return self.evaluate("document.body ? document.body.innerText : ''") or ""

    def lines(self):
        """The rows of the page's xterm.js buffer, as its own text."""
        return self.evaluate(
            "(() => { if (!window.term) return []; const b = term.buffer.active, out = [];"
            " for (let y = 0; y < term.rows; y++) { const l = b.getLine(b.viewportY + y);"
            " out.push(l ? l.translateToString(false) : ''); } return out; })()")

    def wait_until(self, predicate, timeout, what):
        deadline = time.monotonic() + timeout
        while True:
            lines = self.lines() or []
            if predicate(lines):
                return lines
            if time.monotonic() > deadline:
                raise AssertionError("no %s on the page within %ss:\n%s" % (what, timeout, "\n".join(lines)))
            time.sleep(0.05)

    def wait_for(self, text, timeout=10):
        return self.wait_until(lambda lines: any(text in l for l in lines), timeout, repr(text))

    def wait_drawn(self, text, timeout=10):
        """Waits until the terminal's rows on the page, as drawn, show `text`."""
        return self.wait_value(
            "(() => { const r = document.querySelector('.xterm-rows');"
            " return r ? r.textContent.replace(/\\u00a0/g, ' ') : ''; })()",
            lambda got: text in (got or ""), timeout)

    def cell_style(self, row, col):
        """(underline, blink) of a cell of the buffer, rows and columns from 0."""
        return self.evaluate(
            "(() => { const c = term.buffer.active.getLine(term.buffer.active.viewportY + %d)"
            ".getCell(%d); return [!!c.isUnderline(), !!c.isBlink()]; })()" % (row, col))

    def type(self, text, into="term"):
        """Keys as the keyboard gives them to the page, typed into `into` (the
        terminal, the element of that id, or None: wherever the focus is)."""
        if into is not None:
            self.evaluate("term.focus()" if into == "term"
                          else "document.getElementById(%s).focus()" % json.dumps(into))
        for ch in text:
            if ch == "\r":
                key = {"key": "Enter", "code": "Enter", "windowsVirtualKeyCode": 13,
                       "nativeVirtualKeyCode": 13, "text": "\r", "unmodifiedText": "\r"}
            elif ch == "\x7f":
                key = {"key": "Backspace", "code": "Backspace", "windowsVirtualKeyCode": 8,
                       "nativeVirtualKeyCode": 8}
            else:
                key = {"key": ch, "text": ch, "unmodifiedText": ch}
                if ch.isascii() and ch.isalnum():
                    key["windowsVirtualKeyCode"] = ord(ch.upper())
            self.call("Input.dispatchKeyEvent", dict(key, type="keyDown"))
            self.call("Input.dispatchKeyEvent", dict(key, type="keyUp"))

    def close(self):
        if self.proc.poll() is None:
            try:
                self.call("Browser.close", session=False, timeout=5)
            except (AssertionError, OSError):
                pass
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait(5)
        for fd in (self._to_browser, self._from_browser):
            try:
                os.close(fd)
            except OSError:
                pass
        shutil.rmtree(self.profile, ignore_errors=True)
