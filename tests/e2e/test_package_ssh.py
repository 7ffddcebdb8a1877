"""The installed guide's door server over SSH, as root on this machine: the package
installed by apt, the guide's SSH block run as written (the account tumbler made and
its password cleared, the shipped sshd snippet copied), a private sshd that includes
the copied snippet as Debian's sshd_config includes sshd_config.d, and the real ssh
client: a guest with no password plays to GAME OVER through /usr/games/tumbler, and a
key of no board is refused in the form the shipped fail2ban filter, copied by the
guide's fail2ban block, matches."""

import os
import pwd
import shlex
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

import tumbler_test as e2e
from tumbler_test import fail2ban, inetd
from test_package import ROOT_PATH, apt, machine_lock, readme_block, run, status

SSHD = "/usr/sbin/sshd"
SSH = shutil.which("ssh")
KEYGEN = shutil.which("ssh-keygen")
DOOR_DIR = "/var/games/tumbler"
F2B_CLIENT = shutil.which("fail2ban-client")


@unittest.skipUnless(shutil.which("apt-get") and os.geteuid() == 0 and os.access(SSHD, os.X_OK)
                     and SSH and KEYGEN and shutil.which("adduser") and shutil.which("deluser"),
                     "needs apt, root, openssh-server and -client, adduser")
class TheGuideOverSsh(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.lock = machine_lock()
        cls.lock.__enter__()
        cls.ours = False
        cls.tmp = None
        try:
            if status() not in ("", "unknown ok not-installed"):
                raise unittest.SkipTest("tumbler is installed on this machine: left as it is")
            for taken in (DOOR_DIR, "/run/tumbler"):
                if os.path.exists(taken):
                    raise unittest.SkipTest(taken + " is in use on this machine")
            try:
                pwd.getpwnam("tumbler")
                raise unittest.SkipTest("the account tumbler is in use on this machine")
            except KeyError:
                pass
            cls.tmp = tempfile.mkdtemp(prefix="tumbler-pkgssh-", dir=e2e.temp_root())
            os.chmod(cls.tmp, 0o755)
            build = os.path.dirname(e2e.tumbler_bin())
            run(["cpack", "-G", "DEB", "--config", os.path.join(build, "CPackConfig.cmake"), "-B", cls.tmp])
            cls.ours = True
            apt("install", os.path.join(cls.tmp, [n for n in os.listdir(cls.tmp) if n.startswith("tumbler_")][0]))
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        try:
            if cls.ours:
                if status():
                    apt("purge", "tumbler")
                shutil.rmtree(DOOR_DIR, ignore_errors=True)
            if cls.tmp and not e2e.keep_temp():
                shutil.rmtree(cls.tmp, ignore_errors=True)
        finally:
            cls.lock.__exit__(None, None, None)

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="root-", dir=self.tmp)
        os.chmod(self.root, 0o755)
        for d in ("bin", "etc/ssh/sshd_config.d"):
            os.makedirs(os.path.join(self.root, d))
        self.noted = os.path.join(self.root, "noted.log")
        for stub in ("systemctl", "fail2ban-client"):
            path = os.path.join(self.root, "bin", stub)
            with open(path, "w") as f:
                f.write('#!/bin/sh\necho "%s $*" >>%s\n' % (stub, shlex.quote(self.noted)))
            os.chmod(path, 0o755)
        self.env = {"PATH": os.path.join(self.root, "bin") + ":" + ROOT_PATH, "LANG": "C.UTF-8",
                    "HOME": "/root", "TERM": "xterm"}
        self.log = inetd.SystemLog()
        self.addCleanup(self.log.close)
        os.chmod(self.log.dir, 0o755)
        os.chmod(self.log.path, 0o666)
        self.addCleanup(lambda: print("--- system log ---\n" + "\n".join(self.log.read()), file=sys.stderr))

    def localise(self, text):
        # The system's sshd and fail2ban are not this test's: their directories in the
        # scratch root; the door directory and the account are the guide's own.
        for old, new in (("/etc/ssh/", self.root + "/etc/ssh/"),
                         ("/etc/fail2ban/", self.root + "/etc/fail2ban/")):
            text = text.replace(old, new)
        return text

    def sysop(self, name):
        r = subprocess.run(["sh", "-ec", self.localise(readme_block(name))], cwd="/", env=self.env,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
        self.assertEqual(r.returncode, 0, "%s:\n%s" % (name, r.stdout.decode(errors="replace")))

    def noted_lines(self):
        with open(self.noted) as f:
            return f.read().splitlines()

    def drop_account(self):
        try:
            pwd.getpwnam("tumbler")
        except KeyError:
            return
        subprocess.run(["deluser", "--remove-home", "tumbler"], stdout=subprocess.DEVNULL,
                       stderr=subprocess.STDOUT, timeout=60)
        subprocess.run(["delgroup", "--only-if-empty", "tumbler"], stdout=subprocess.DEVNULL,
                       stderr=subprocess.STDOUT, timeout=60)
        shutil.rmtree(DOOR_DIR, ignore_errors=True)

    def start_sshd(self):
        host = os.path.join(self.root, "host_key")
        subprocess.run([KEYGEN, "-q", "-t", "ed25519", "-N", "", "-f", host], check=True, timeout=30)
        config = os.path.join(self.root, "sshd_config")
        with open(config, "w") as f:
            # Debian's sshd_config in short: sshd_config.d first, PAM on.
            f.write("\n".join([
                "Include %s/etc/ssh/sshd_config.d/*.conf" % self.root,
                "HostKey " + host, "ListenAddress 127.0.0.1", "UsePAM yes",
                "KbdInteractiveAuthentication no", "PidFile none", "PrintMotd no", "LogLevel VERBOSE"]) + "\n")
        os.makedirs("/run/sshd", mode=0o755, exist_ok=True)
        port = free_port()
        self.sshd_log = os.path.join(self.root, "sshd.log")
        with open(self.sshd_log, "wb") as log:
            sshd = subprocess.Popen([SSHD, "-D", "-e", "-f", config, "-p", str(port)], stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=log, start_new_session=True)

        def stop():
            if sshd.poll() is None:
                sshd.terminate()
            sshd.wait(10)
        self.addCleanup(stop)
        self.addCleanup(lambda: print("--- sshd ---\n" + self.sshd_text(), file=sys.stderr))
        deadline = time.monotonic() + 15
        while "Server listening on 127.0.0.1" not in self.sshd_text():
            if sshd.poll() is not None or time.monotonic() > deadline:
                raise AssertionError("sshd did not start: " + self.sshd_text())
            time.sleep(0.05)
        return port

    def sshd_text(self):
        with open(self.sshd_log, errors="replace") as f:
            return f.read()

    def ssh(self, port, *options, batch=True):
        caller = e2e.LineEnd("stdio")
        self.addCleanup(caller.close)
        # A guest's ssh asks whatever PAM asks on its controlling terminal: the line.
        prefix = [] if batch else ["setsid", "-w", "-c"]
        caller.start(prefix + [SSH, "-tt", "-F", "/dev/null", "-p", str(port),
                               "-o", "BatchMode=" + ("yes" if batch else "no"),
                               "-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null",
                               "-o", "LogLevel=ERROR"] + list(options) + ["tumbler@127.0.0.1"],
                     self.root, {"TERM": "ansi"}, port=None)
        return caller

    def test_a_guest_plays_and_a_key_of_no_board_is_refused(self):
        self.addCleanup(self.drop_account)
        self.sysop("server set up")
        with open(os.path.join(DOOR_DIR, "tumbler.conf"), "a") as f:
            f.write("syslog_socket = %s\n" % self.log.path)
        self.sysop("server ssh")

        # The account as the guide makes it: its home the door directory, no password,
        # the door directory its own; sshd told to read the snippet.
        account = pwd.getpwnam("tumbler")
        self.assertEqual((account.pw_dir, account.pw_shell), (DOOR_DIR, "/bin/sh"))
        with open("/etc/shadow") as f:
            self.assertEqual([l.split(":")[1] for l in f if l.startswith("tumbler:")], [""])
        self.assertEqual(os.stat(DOOR_DIR).st_uid, account.pw_uid)
        self.assertIn("systemctl reload ssh", self.noted_lines())
        snippet = self.localise("/etc/ssh/sshd_config.d/tumbler.conf")
        with open(snippet) as f:
            self.assertIn("ForceCommand env -C %s /usr/games/tumbler serve ssh" % DOOR_DIR, f.read())

        port = self.start_sshd()
        guest = self.ssh(port, "-o", "PubkeyAuthentication=no", batch=False)
        guest.wait_for("Your name:", timeout=30)
        guest.send("Gus Guest\r")
        board = guest.to_board()
        self.assertIn("Gus Guest", "\n".join(board), guest.dump())
        scores = guest.quit_game("Tumbler")
        self.assertTrue(scores[1].startswith("Gus Guest"), guest.dump())
        guest.wait_exit(timeout=20)
        self.log.wait_for("Gus Guest from 127.0.0.1 on node 1")
        self.assertRegex(read_any_case(DOOR_DIR, "tbscor.dat"), rb"^Gus Guest\r\n 0 \r\n")

        # A board's key line as the guide gives it, naming a board the book lacks.
        key = os.path.join(self.root, "gone_key")
        subprocess.run([KEYGEN, "-q", "-t", "ed25519", "-N", "", "-f", key], check=True, timeout=30)
        dot_ssh = os.path.join(DOOR_DIR, ".ssh")
        os.mkdir(dot_ssh, 0o700)
        with open(key + ".pub") as f, open(os.path.join(dot_ssh, "authorized_keys"), "w") as g:
            g.write('restrict,pty,command="tumbler serve ssh --board GONE" %s' % f.read())
        for path in (dot_ssh, os.path.join(dot_ssh, "authorized_keys")):
            os.chown(path, account.pw_uid, account.pw_gid)
        board_call = self.ssh(port, "-i", key, "-o", "IdentitiesOnly=yes")
        board_call.wait_exit(timeout=30)
        self.assertEqual([l.strip() for l in board_call.display() if l.strip()],
                         ["This door server has no board GONE."], board_call.dump())
        self.log.wait_for("login refused from 127.0.0.1 (ssh): no board GONE for this key")

        # The guide's fail2ban block, on a copy of this machine's fail2ban settings.
        if not (fail2ban.available() and F2B_CLIENT):
            self.skipTest("fail2ban is not installed: its block is not run")
        conf = self.localise("/etc/fail2ban/")
        shutil.copytree("/etc/fail2ban", conf, symlinks=True)
        for name in os.listdir(os.path.join(conf, "jail.d")):
            os.unlink(os.path.join(conf, "jail.d", name))
        self.sysop("server fail2ban")
        self.assertIn("fail2ban-client reload", self.noted_lines())
        r = subprocess.run([F2B_CLIENT, "-c", conf, "-t"], capture_output=True, text=True, timeout=120)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        logged = os.path.join(self.root, "syslog")
        lines = self.log.read()
        with open(logged, "w") as f:
            f.write("".join(fail2ban.as_syslog_file(d) + "\n" for d in lines))
        r = subprocess.run(["fail2ban-regex", "--print-all-matched", logged,
                            os.path.join(conf, "filter.d", "tumbler.conf")],
                           capture_output=True, text=True, timeout=120)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        refused = [l for l in lines if "login refused from" in l]
        self.assertEqual(len(refused), 1, lines)
        self.assertRegex(r.stdout, r"Lines: %d lines, \d+ ignored, 1 matched" % len(lines))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def read_any_case(directory, name):
    found = [n for n in os.listdir(directory) if n.lower() == name]
    assert len(found) == 1, os.listdir(directory)
    with open(os.path.join(directory, found[0]), "rb") as f:
        return f.read()


if __name__ == "__main__":
    unittest.main(verbosity=2)
