"""The door server's telnet mode (tumbler serve telnet), started for each connection by
the test's own small inetd on 127.0.0.1: the real telnet client plays on a UTF-8 screen
and on a code page 437 one; raw clients that ignore or refuse the options."""

import ctypes
import os
import re
import shutil
import socket
import subprocess
import time
import unittest

import tumbler_test as e2e
from tumbler_test import inetd

TELNET = shutil.which("inetutils-telnet") or shutil.which("telnet")
SETTINGS = ["server_bbs_name = Telnet Test", "telnet_name_limit = 3", "server_nodes = 2"]
IAC = b"\xff"


class TelnetMode(unittest.TestCase):
    def serve(self, *extra):
        self.server = inetd.ServerDoor("telnet", SETTINGS + list(extra))
        self.addCleanup(self.server.close)

    def telnet(self, charset):
        env = {"LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"} if charset == "utf-8" else {}
        caller = e2e.LineEnd("stdio", charset=charset)
        self.addCleanup(caller.close)
        caller.start([TELNET, "-8", "-E", "127.0.0.1", str(self.server.port)],
                     self.server.door.path, env, port=None)
        caller.wait_for("Your name:", timeout=15)
        return caller

    @unittest.skipUnless(TELNET, "inetutils-telnet is needed (scripts/ensure-deps.sh test)")
    def test_telnet_plays_to_game_over_on_both_kinds_of_screen(self):
        for charset in ("utf-8", "cp437"):
            with self.subTest(charset):
                self.serve("charset = " + charset)
                caller = self.telnet(charset)
                # DEL and BS both rub out; blanks are squeezed.
                caller.send("José  Müller\x7fx\br\r")
                lines = caller.wait_for("Quit before playing", timeout=15)
                self.assertEqual(lines[8][24:55], "╔" + "═" * 29 + "╗", caller.dump("menu frame"))
                framed = "╔═".encode("utf-8") if charset == "utf-8" else b"\xc9\xcd"
                self.assertIn(framed, caller.raw_bytes(), "the frame as the screen takes it")
                caller.send("1")
                board = caller.wait_for("Switches correct =", timeout=10)
                self.assertIn("José Müller", "\n".join(board), caller.dump())
                caller.send("1\r")
                caller.wait_until(lambda lines: lines != board, 5, "the first move")
                scores = caller.quit_game("Telnet Test")
                self.assertTrue(scores[1].startswith("José Müller....."), caller.dump())
                caller.wait_exit(timeout=10)
                self.server.wait_idle(10)
                self.assertRegex(self.server.door.read_any_case("tbscor.dat"),
                                 rb"^Jos\x82 M\x81ller\r\n 0 \r\n\d\d-\d\d-\d{4}\r\n$")
                self.assertEqual(self.server.door.error_log(), b"")
                self.server.log.wait_for("José Müller from 127.0.0.1 on node 1")
                self.server.close()

    @unittest.skipUnless(TELNET, "inetutils-telnet is needed (scripts/ensure-deps.sh test)")
    def test_the_door_goes_when_the_client_leaves(self):
        self.serve()
        caller = self.telnet("cp437")
        caller.send("Tess Telnet\r")
        caller.wait_for("Quit before playing", timeout=15)
        self.assertEqual(self.server.busy_nodes(), [1])
        self.assertEqual(len(self.server.call_dirs()), 1)
        caller.hang_up()
        self.server.wait_idle(10)
        self.assertEqual(self.server.door.find("tbscor.dat"), [], "a lost call has no record")

    def test_clients_that_ignore_or_refuse_the_options(self):
        self.serve()
        refuse_all = b"".join(IAC + verb + opt for verb, opt in (
            (b"\xfe", b"\x01"), (b"\xfe", b"\x03"), (b"\xfe", b"\x00"),
            (b"\xfc", b"\x03"), (b"\xfc", b"\x00"), (b"\xfc", b"\x18")))
        # (label, bytes before the name, the echo expected)
        for label, first, echo in (("ignores them", b"", b"Raw Ray"),
                                   ("refuses them", refuse_all, b"")):
            with self.subTest(label):
                s = inetd.connect(self.server.port)
                self.addCleanup(s.close)
                s.sendall(first)
                offers = inetd.read_until_closed(s, until=b"Your name: ")
                s.sendall(b"Raw R\x08Ray\r\n")
                after = inetd.read_until_closed(s, until=b"\x1b[6n")
                self.assertNotIn(IAC, after, "no option bytes once the offers are made")
                self.assertTrue(after.startswith(echo.replace(b"Raw Ray", b"Raw R\x08 \x08Ray")
                                                 + b"\r\n"), after[:40])
                self.assertTrue(offers.startswith(IAC + b"\xfb\x01"), offers[:20])
                s.close()
                self.server.log.wait_for("Raw Ray from 127.0.0.1")
                self.server.wait_idle(10)

    def test_the_callers_socket_sends_each_write_at_once(self):
        # Without TCP_NODELAY the echo, the CR LF and the door's first screen wait on
        # each other's acknowledgement. The option is read off the front end's own
        # descriptor of the connection, taken with pidfd_getfd.
        self.serve()
        s = inetd.connect(self.server.port)
        self.addCleanup(s.close)
        inetd.read_until_closed(s, until=b"Your name: ")
        s.sendall(b"Sam\r")
        inetd.read_until_closed(s, until=b"\x1b[6n")
        front = self.server.inetd.started()[0]
        try:
            pidfd = os.pidfd_open(front.pid)
        except (AttributeError, OSError) as e:
            self.skipTest("no pidfd here: %s" % e)
        self.addCleanup(os.close, pidfd)
        libc = ctypes.CDLL(None, use_errno=True)
        fd = libc.syscall(438, pidfd, 0, 0)  # pidfd_getfd
        if fd < 0:
            self.skipTest("pidfd_getfd: %s" % os.strerror(ctypes.get_errno()))
        conn = socket.socket(fileno=fd)
        self.addCleanup(conn.close)
        self.assertNotEqual(conn.getsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY), 0)
        s.close()
        self.server.wait_idle(10)

    def test_no_name_within_the_limit(self):
        self.serve()
        s = inetd.connect(self.server.port)
        self.addCleanup(s.close)
        start = time.monotonic()
        got = inetd.read_until_closed(s, timeout=8)
        self.assertIn(b"No name came within 3 seconds. Goodbye.\r\n", got)
        self.assertGreater(time.monotonic() - start, 2.5)
        self.server.wait_idle(5)
        self.assertEqual(self.server.busy_nodes(), [])

    def test_a_caller_who_never_reads_is_let_go_within_the_limit(self):
        # Typing and rubbing out for ever fills the echo's way back when nothing reads it.
        self.serve()
        s = socket.socket()
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        self.addCleanup(s.close)
        s.connect(("127.0.0.1", self.server.port))
        s.setblocking(False)
        front = self.server.inetd.wait_started(1)[0]
        start = time.monotonic()
        chunk = b"a\x08" * 4096
        while front.poll() is None and time.monotonic() - start < 10:
            try:
                s.send(chunk)
            except BlockingIOError:
                time.sleep(0.01)
            except OSError:
                break
        # The connection can close a moment before the process is gone.
        try:
            front.wait(timeout=max(0.1, 10 - (time.monotonic() - start)))
        except subprocess.TimeoutExpired:
            pass
        self.assertIsNotNone(front.poll(), "the front end still runs after 10 s")
        self.assertLess(time.monotonic() - start, 8)
        self.server.wait_idle(5)


class ServerSettings(unittest.TestCase):
    def setUp(self):
        self.server = inetd.ServerDoor("telnet", SETTINGS)
        self.addCleanup(self.server.close)

    def answer(self, until=None):
        s = inetd.connect(self.server.port)
        self.addCleanup(s.close)
        return s, inetd.read_until_closed(s, until=until)

    def test_settings_others_may_write_or_with_faults_close_the_door(self):
        for label, mode, settings, file_mode, logged in (
                ("written by others", "telnet", SETTINGS, 0o666, "may be written by others"),
                ("an unknown key", "telnet", ["no_such_key = 1"], 0o644,
                 "the settings file has faults"),
                ("a bad board line", "rlogin", ["rlogin_board = nowhere ABC"], 0o644,
                 "is not an IPv4 or IPv6 address"),
                ("a value that cannot work", "telnet", ["server_minutes = 1"], 0o644,
                 "server_minutes: 1 is out of range (3 to 1440): the door ends a call when fewer than 2")):
            with self.subTest(label):
                server = inetd.ServerDoor(mode, settings)
                self.addCleanup(server.close)
                os.chmod(server.door.file("tumbler.conf"), file_mode)
                s = inetd.connect(server.port)
                self.addCleanup(s.close)
                if mode == "rlogin":
                    # The board's handshake and its NUL first, or its client shows nothing.
                    s.sendall(b"\0bob\0[ABC]Bob\0xtrn=TUMBLER/38400\0")
                    self.assertEqual(inetd.read_until_closed(s), b"\0The door is closed today.\r\n")
                else:
                    self.assertEqual(inetd.read_until_closed(s), b"The door is closed today.\r\n")
                server.log.wait_for(logged)
                server.wait_idle(5)

    def test_the_boards_name_in_utf8_or_code_page_437(self):
        # (the name's bytes in tumbler.conf, the caller's charset, the welcome's bytes)
        for written, charset, shown in ((b"Caf\xc3\xa9 Z\xc3\xbcrich", "utf-8", b"Caf\xc3\xa9 Z\xc3\xbcrich"),
                                        (b"Caf\xc3\xa9", "cp437", b"Caf\x82"),
                                        (b"Caf\x82", "utf-8", b"Caf\xc3\xa9")):
            with self.subTest(written=written, charset=charset):
                path = self.server.door.write("tumbler.conf", b"server_bbs_name = " + written +
                                              b"\ncharset = " + charset.encode() + b"\n")
                os.chmod(path, 0o644)
                _, got = self.answer(until=b"Your name: ")
                self.assertIn(b"Welcome to " + shown + b".\r\nYour name: ", got)

    def test_the_example_settings_serve(self):
        with open(os.path.join(e2e.ROOT, "examples", "server", "tumbler.conf")) as f:
            self.server.configure(f.read().splitlines())
        _, got = self.answer(until=b"Your name: ")
        self.assertIn(b"Welcome to Tumbler.\r\nYour name: ", got)

    def test_what_the_door_says_on_standard_error_reaches_the_log_with_its_node(self):
        os.unlink(self.server.door.file("tumbler.ans"))
        s, _ = self.answer(until=b"Your name: ")
        s.sendall(b"Art Lover\r")
        inetd.read_until_closed(s, until=b"\x1b[6n")
        line = self.server.log.wait_for("tumbler.ans is missing")
        self.assertIn("tumbler-node1[", line)


class NoSystemLog(unittest.TestCase):
    """No system log to be had (a container): inetd gives the connection as standard error
    too, so the door server's lines go to TBSERVER.LOG in the door directory."""

    def test_the_log_falls_back_to_a_file_in_the_door_directory(self):
        nowhere = os.path.join(e2e.temp_root(), "tumbler-no-such-dir", "log")
        for label, settings, logged in (
                ("a call", SETTINGS, ["Nora Nolog from 127.0.0.1 on node 1", "call of Nora Nolog ended"]),
                ("the door closed", ["no_such_key = 1"], ["the settings file has faults"])):
            with self.subTest(label):
                server = inetd.ServerDoor("telnet", settings, env={"TUMBLER_SYSLOG_SOCKET": nowhere})
                self.addCleanup(server.close)
                s = inetd.connect(server.port)
                self.addCleanup(s.close)
                if settings is SETTINGS:
                    inetd.read_until_closed(s, until=b"Your name: ")
                    s.sendall(b"Nora Nolog\r")
                    inetd.read_until_closed(s, until=b"\x1b[6n")
                    s.close()
                else:
                    self.assertEqual(inetd.read_until_closed(s), b"The door is closed today.\r\n")
                server.wait_idle(15)
                text = server.door.read("TBSERVER.LOG").decode("utf-8")
                for line in logged:
                    self.assertRegex(text, r"(?m)^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d tumbler(-node1)?\[\d+\]: .*"
                                     + re.escape(line), text)
                self.assertEqual(server.log.read(), [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
