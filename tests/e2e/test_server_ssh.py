"""Callers and boards over SSH: a private OpenSSH sshd on 127.0.0.1 runs `tumbler serve
ssh` by ForceCommand, and the real ssh client calls on a pty: a guest gives a name and
plays to GAME OVER; a board's key names its tag in its authorized_keys line, and the
board's caller keeps their handle; a refused key gets one line."""

import os
import shutil
import socket
import subprocess
import tempfile
import time
import unittest

import tumbler_test as e2e
from tumbler_test import fail2ban, inetd
from tumbler_test.files import DoorDir

SSHD = "/usr/sbin/sshd" if os.access("/usr/sbin/sshd", os.X_OK) else None
SSH = shutil.which("ssh")
KEYGEN = shutil.which("ssh-keygen")
NEEDED = "openssh-server and openssh-client are needed (scripts/ensure-deps.sh test)"


def user():
    import pwd
    return pwd.getpwuid(os.getuid()).pw_name


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


@unittest.skipUnless(SSHD and SSH and KEYGEN, NEEDED)
class SshFrontEnd(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="tumbler-ssh-", dir=e2e.temp_root())
        self.addCleanup(shutil.rmtree, self.work, True)
        self.door = DoorDir()
        self.addCleanup(self.door.cleanup)
        self.log = inetd.SystemLog()
        self.addCleanup(self.log.close)
        self.calls = os.path.join(self.work, "calls")
        os.mkdir(self.calls, 0o700)
        settings = ["server_bbs_name = SSH Test", "server_nodes = 2", "telnet_name_limit = 20",
                    "charset = cp437", "syslog_socket = " + self.log.path]
        os.chmod(self.door.write("tumbler.conf", "\n".join(settings) + "\n"), 0o644)
        keys = {}
        for name in ("host", "guest", "board", "gone", "stranger"):
            path = os.path.join(self.work, name)
            subprocess.run([KEYGEN, "-q", "-t", "ed25519", "-N", "", "-f", path], check=True)
            keys[name] = path
        self.keys = keys
        # As the README has it: sshd forces the door on every session, and a board's key
        # names its board in its line's options.
        authorized = os.path.join(self.work, "authorized_keys")
        command = "env -C %s TMPDIR=%s %s serve ssh" % (self.door.path, self.calls, e2e.tumbler_bin())
        lines = []
        for name, extra in (("guest", None), ("board", " --board ABC"), ("gone", " --board GONE")):
            with open(keys[name] + ".pub") as f:
                key = f.read().strip()
            lines.append("restrict,pty " + key if extra is None else
                         'restrict,pty,command="%s%s" %s' % (command, extra, key))
        with open(authorized, "w") as f:
            f.write("\n".join(lines) + "\n")
        config = os.path.join(self.work, "sshd_config")
        with open(config, "w") as f:
            f.write("\n".join([
                "HostKey " + keys["host"], "ListenAddress 127.0.0.1", "AuthorizedKeysFile " + authorized,
                "StrictModes no", "UsePAM no", "PasswordAuthentication no",
                "KbdInteractiveAuthentication no", "PermitRootLogin prohibit-password",
                "PidFile none", "PrintMotd no", "PrintLastLog no", "LogLevel VERBOSE",
                "ExposeAuthInfo yes", "DisableForwarding yes",
                "ForceCommand %s --keys %s" % (command, authorized)]) + "\n")
        if os.getuid() == 0:
            os.makedirs("/run/sshd", mode=0o755, exist_ok=True)  # sshd's privilege separation
        self.port = free_port()
        self.sshd_log = os.path.join(self.work, "sshd.log")
        with open(self.sshd_log, "wb") as log:
            self.sshd = subprocess.Popen([SSHD, "-D", "-e", "-f", config, "-p", str(self.port)],
                                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                         stderr=log, start_new_session=True)
        self.addCleanup(self.stop_sshd)
        deadline = time.monotonic() + 15
        while "Server listening on 127.0.0.1" not in self.sshd_text():
            if self.sshd.poll() is not None or time.monotonic() > deadline:
                raise AssertionError("sshd did not start: " + self.sshd_text())
            time.sleep(0.05)

    def sshd_text(self):
        with open(self.sshd_log, errors="replace") as f:
            return f.read()

    def stop_sshd(self):
        if self.sshd.poll() is None:
            self.sshd.terminate()
        self.sshd.wait(10)

    def ssh(self, key, *command, terminal="-tt"):
        caller = e2e.LineEnd("stdio")
        self.addCleanup(caller.close)
        caller.start([SSH, terminal, "-F", "/dev/null", "-i", self.keys[key], "-p", str(self.port),
                      "-o", "IdentitiesOnly=yes", "-o", "BatchMode=yes", "-o", "StrictHostKeyChecking=no",
                      "-o", "UserKnownHostsFile=/dev/null", "-o", "LogLevel=ERROR",
                      "%s@127.0.0.1" % user()] + list(command), self.work, {"TERM": "ansi"}, port=None)
        return caller

    def board(self, *args):
        r = subprocess.run([e2e.tumbler_bin(), "server", "board"] + list(args), cwd=self.door.path,
                           capture_output=True, text=True, timeout=30)
        self.assertEqual(r.returncode, 0, r.stderr)
        return r.stdout

    def wait_idle(self, timeout=20):
        deadline = time.monotonic() + timeout
        while os.listdir(self.calls) or self.busy():
            if time.monotonic() > deadline:
                raise AssertionError("calls %r, nodes held %r" % (os.listdir(self.calls), self.busy()))
            time.sleep(0.05)

    def busy(self):
        import fcntl
        held = []
        for name in os.listdir(self.door.path):
            if name.startswith("TBNODE"):
                with open(os.path.join(self.door.path, name), "rb") as f:
                    try:
                        fcntl.flock(f, fcntl.LOCK_EX | fcntl.LOCK_NB)
                    except BlockingIOError:
                        held.append(name)
        return held

    def test_a_guest_gives_a_name_and_plays_to_game_over(self):
        caller = self.ssh("guest")
        caller.wait_for("Your name:", timeout=20)
        caller.send("Sam  Secure\x7fe\r")
        caller.wait_for("Quit before playing", timeout=20)
        caller.send("1")
        board = caller.wait_for("Switches correct =", timeout=15)
        self.assertIn("Sam Secure", "\n".join(board), caller.dump())
        caller.send("1\r")
        caller.wait_until(lambda lines: lines != board, 5, "the first move")
        scores = caller.quit_game("SSH Test")
        self.assertTrue(scores[1].startswith("Sam Secure"), caller.dump())
        caller.wait_exit(timeout=15)
        self.wait_idle()
        self.assertRegex(self.door.read_any_case("tbscor.dat"),
                         rb"^Sam Secure\r\n 0 \r\n\d\d-\d\d-\d{4}\r\n$")
        self.log.wait_for("Sam Secure from 127.0.0.1 on node 1")
        self.assertEqual(self.door.error_log(), b"")

    def test_a_boards_key_is_tagged_and_its_caller_keeps_the_handle(self):
        self.board("add", "ABC", "127.0.0.1", "Amiga Cafe")
        caller = self.ssh("board", "xtrn=TUMBLER", "[abc]Rita", "Remote")
        board = caller.to_board()
        self.assertIn("[ABC]Rita Remote", "\n".join(board), caller.dump())
        self.assertIn("Amiga Cafe", "\n".join(board))
        self.log.wait_for("[ABC]Rita Remote from 127.0.0.1 on node 1")
        self.assertRegex(self.board("list"), r"(?m)^ABC  active  calls 1 of 10")
        # The caller's terminal window closes: ssh gets its SIGHUP, the session ends.
        caller.hang_up("sighup")
        caller.wait_exit(timeout=15)
        self.wait_idle()
        self.log.wait_for("call of [ABC]Rita Remote ended")
        self.assertEqual(self.door.find("tbscor.dat"), [], "a lost call has no record")

    def test_a_refused_key_gets_one_line(self):
        self.board("add", "ABC", "Amiga Cafe")
        # (label, step first, key, command, the one line, the log's reason or None for sshd's)
        cases = [
            ("a key of no board", None, "gone", ["Rita"], "This door server has no board GONE.",
             "no board GONE for this key"),
            ("another board's tag", None, "board", ["xtrn=TUMBLER", "[XY]Rita"],
             "Your board may not call as [XY].", "board ABC calling as [XY]"),
            ("a suspended board", ("suspend", "ABC"), "board", ["xtrn=TUMBLER", "Rita"],
             "Your board's calls to this door server are suspended.", "board ABC is suspended"),
            ("a board's call without a terminal", None, "board", ["xtrn=TUMBLER", "Rita"],
             "This door needs a terminal: call with ssh -t.", None),
            ("a key sshd does not know", None, "stranger", [], "%s@127.0.0.1: Permission denied (publickey)."
             % user(), None),
        ]
        for label, step, key, command, line, reason in cases:
            with self.subTest(label):
                if step:
                    self.board(*step)
                caller = self.ssh(key, *command, terminal="-T" if "terminal" in label else "-tt")
                caller.wait_exit(timeout=20)
                # ssh's own lines go to its standard error, the terminal of a caller.
                with open(os.path.join(self.work, ".door-stderr"), errors="replace") as f:
                    said = f.read().splitlines()
                shown = [l.strip() for l in caller.display() + said if l.strip()]
                self.assertEqual(shown, [line], caller.dump())
                if reason:
                    self.log.wait_for("login refused from 127.0.0.1 (ssh): " + reason)
        self.wait_idle()
        self.assertEqual(self.busy(), [])
        if fail2ban.available():
            log = self.log.read()
            read, hits = fail2ban.matched(log)
            self.assertEqual(len(hits), len([l for l in log if "login refused from" in l]), hits)
            self.assertEqual(len(hits), 3)


if __name__ == "__main__":
    unittest.main(verbosity=2)
