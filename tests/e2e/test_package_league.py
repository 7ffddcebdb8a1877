"""The installed league guide followed block by block, in its order, on one machine
standing in for three boards: each a scratch root with its door directory, its mail
spool and its /etc/binkd/binkd.cfg, Debian's binkd run as its service runs it (user
ftn, `binkd CFG -q -C`) on a port of 127.0.0.1, the cron line's `binkd -p` for the
calls, and the path unit stood in for by a watch on `received` that runs the unit's
import as games. A game on each board through the installed door reaches the league
boards of the other two, and the three agree byte for byte."""

import os
import pwd
import re
import shlex
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import unittest

import tumbler_test as e2e
from test_package import ROOT_PATH, SERVICE_PATH, apt, machine_lock, readme_block, run, status
from test_league import free_port, wait_until

DOOR = "/usr/games/tumbler"
BINKD = "/usr/sbin/binkd"
# Three boards, every one linked to the other two: no hub.
BOARDS = [(1, "Alpha BBS", "Ann Alpha"), (2, "Beta BBS", "Bob Beta"), (3, "Gamma BBS", "Cy Gamma")]
# A user's PATH, as the coordinator has it on a machine of their own.
USER_PATH = "/usr/local/bin:/usr/bin:/bin:/usr/games"


def address(node):
    return "21:1/%d@fsxtest" % (100 + node)


def as_user(user):
    return ["setpriv", "--reuid", user, "--regid", user, "--init-groups", "--"]


def listening(port):
    try:
        socket.create_connection(("127.0.0.1", port), timeout=1).close()
        return True
    except OSError:
        return False


def ini_files(block):
    """The unit files of a block that gives each after a `# /path` comment."""
    files, name = {}, None
    for line in block.splitlines(keepends=True):
        m = re.match(r"# (/\S+)\n", line)
        if m:
            name = m.group(1)
            files[name] = ""
        elif name and line.strip():
            files[name] += line
    return files


def unit_keys_of(text):
    keys = {}
    for line in text.splitlines():
        if "=" in line and not line.startswith(("#", "[")):
            k, v = line.split("=", 1)
            keys.setdefault(k, []).append(v)
    return keys


class PathUnit:
    """systemd's path unit as far as the guide's uses it: when the watched file changes,
    the service's ExecStart runs once as its User and Group in its WorkingDirectory."""

    def __init__(self, path_unit, service_unit, log):
        self.watched = unit_keys_of(path_unit)["PathChanged"][0]
        svc = unit_keys_of(service_unit)
        assert svc["Type"] == ["oneshot"] and svc["User"] == svc["Group"], svc
        self.argv = as_user(svc["User"][0]) + shlex.split(svc["ExecStart"][0])
        self.cwd = svc["WorkingDirectory"][0]
        self.log, self.runs = log, 0
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._watch, daemon=True)
        self._thread.start()

    def _stamp(self):
        try:
            st = os.stat(self.watched)
            return (st.st_mtime_ns, st.st_ino)
        except FileNotFoundError:
            return None

    def _watch(self):
        seen = self._stamp()
        while not self._stop.wait(0.1):
            now = self._stamp()
            if now != seen:
                seen = now
                subprocess.run(self.argv, cwd=self.cwd, stdout=self.log, stderr=self.log,
                               env={"PATH": SERVICE_PATH, "LANG": "C.UTF-8"}, timeout=60)
                self.runs += 1

    def close(self):
        self._stop.set()
        self._thread.join(70)


@unittest.skipUnless(os.geteuid() == 0 and shutil.which("apt-get") and os.access(BINKD, os.X_OK)
                     and shutil.which("setpriv") and shutil.which("runuser"),
                     "needs root, apt, Debian's binkd, setpriv and runuser")
class TheLeagueGuideOnThePackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        for user in ("ftn", "games"):
            try:
                pwd.getpwnam(user)
            except KeyError:
                raise unittest.SkipTest("no user %s (binkd's package makes ftn)" % user)
        cls.lock = machine_lock()
        cls.lock.__enter__()
        cls.ours = False
        try:
            if status() not in ("", "unknown ok not-installed"):
                raise unittest.SkipTest("tumbler is installed on this machine: left as it is")
            cls.tmp = tempfile.mkdtemp(prefix="tumbler-league-pkg-", dir=e2e.temp_root())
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
            if cls.ours and status():
                apt("purge", "tumbler")
            if getattr(cls, "tmp", None) and not e2e.keep_temp():
                shutil.rmtree(cls.tmp, ignore_errors=True)
        finally:
            cls.lock.__exit__(None, None, None)

    def setUp(self):
        self.roots = {}
        self.ports = {n: free_port() for n, _, _ in BOARDS}
        for n, _, _ in BOARDS:
            root = os.path.join(self.tmp, "board%d" % n)
            self.roots[n] = root
            for d in ("etc/binkd", "etc/systemd/system", "bin", "var/games"):
                os.makedirs(os.path.join(root, d))
            # What Debian's binkd package makes: the spool and the log's folder, ftn's.
            for d in ("var/spool/ftn/inb", "var/spool/ftn/outb", "var/log/binkd"):
                os.makedirs(os.path.join(root, d))
                for p in (os.path.join(root, d), os.path.dirname(os.path.join(root, d))):
                    shutil.chown(p, "ftn", "ftn")
            stub = os.path.join(root, "bin", "systemctl")
            with open(stub, "w") as f:
                f.write('#!/bin/sh\necho "$*" >>%s\n' % shlex.quote(os.path.join(root, "systemctl.log")))
            os.chmod(stub, 0o755)
        self.coord = os.path.join(self.tmp, "coord")
        os.makedirs(self.coord)
        self.log = open(os.path.join(self.tmp, "import.log"), "w+")
        self.addCleanup(self.log.close)
        self.daemons = []
        self.addCleanup(self.stop_daemons)

    def stop_daemons(self):
        for p in self.daemons:
            if p.poll() is None:
                os.killpg(p.pid, signal.SIGTERM)
                try:
                    p.wait(10)
                except subprocess.TimeoutExpired:
                    os.killpg(p.pid, signal.SIGKILL)
                    p.wait(5)

    def localise(self, text, n):
        """A block of the guide for board n in its scratch root."""
        root = self.roots[n]
        for old, new in (("/home/coord", self.coord),
                         ("/var/games/tumbler", root + "/var/games/tumbler"),
                         ("/var/spool/ftn", root + "/var/spool/ftn"),
                         ("/etc/binkd/", root + "/etc/binkd/"),
                         ("/etc/systemd/system/", root + "/etc/systemd/system/")):
            text = text.replace(old, new)
        return text

    def sh(self, text, n, cwd, path=ROOT_PATH):
        env = {"PATH": os.path.join(self.roots[n], "bin") + ":" + path, "LANG": "C.UTF-8", "HOME": "/root"}
        r = subprocess.run(["sh", "-ec", text], cwd=cwd, env=env, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, timeout=60)
        self.assertEqual(r.returncode, 0, "%s\n%s" % (text, r.stdout.decode(errors="replace")))
        return r.stdout.decode()

    def spool(self, n):
        return os.path.join(self.roots[n], "var/spool/ftn/tumbler")

    def door_dir(self, n):
        return os.path.join(self.roots[n], "var/games/tumbler")

    def links(self, n):
        return [o for o, _, _ in BOARDS if o != n]

    def password(self, a, b):
        return "s3cret%d%d" % tuple(sorted((a, b)))

    def settings(self, n, coordinator):
        """The guide's settings for node n, with a league_outbox line for each link."""
        out = []
        for line in self.localise(readme_block("league settings"), n).splitlines():
            key = line.split("=")[0].strip()
            if key == "league_coordinator":
                line = "league_coordinator = " + coordinator
            elif key == "league_node":
                line = line.replace("= 2 ", "= %d " % n)
            elif key == "league_outbox":
                out += [line.replace("= 1 ", "= %d " % o).replace("obox1", "obox%d" % o) for o in self.links(n)]
                continue
            out.append(line)
        self.assertEqual(sum(l.startswith("league_node = %d " % n) for l in out), 1, out)
        return "\n".join(out) + "\n"

    def binkd_cfg(self, n):
        """What the board's mail has in binkd.cfg already, then the guide's lines with a
        node line for each link, on 127.0.0.1."""
        root = self.roots[n]
        mail = ["domain fidonet %s/var/spool/ftn/outb 2" % root, 'sysname "%s"' % BOARDS[n - 1][1],
                'sysop "Sysop"', 'location "Here"', 'nodeinfo "binkp"', "iport %d" % self.ports[n],
                "listen 127.0.0.1", "bindaddr 127.0.0.1", "log %s/var/log/binkd/binkd.log" % root,
                "inbound %s/var/spool/ftn/inb" % root, "inbound-nonsecure %s/var/spool/ftn/inb" % root]
        out = []
        for line in self.localise(readme_block("league binkd"), n).splitlines():
            if line.startswith("address "):
                line = "address " + address(n)
            elif line.startswith("node "):
                f = line.split()
                self.assertEqual((f[1], f[2], f[4], f[5]), (address(1), "-md", "s3cretAB", "-"), line)
                for o in self.links(n):
                    out.append(" ".join(["node", address(o), "-md", "127.0.0.1:%d" % self.ports[o],
                                         self.password(n, o), "-", f[6].replace("obox1", "obox%d" % o), f[7]]))
                continue
            out.append(line)
        return "\n".join(mail + out) + "\n"

    def binkd_log(self, n):
        with open(os.path.join(self.roots[n], "var/log/binkd/binkd.log"), errors="replace") as f:
            return f.read()

    def league_board(self, n):
        path = os.path.join(self.door_dir(n), "TBLGTOPS.DAT")
        if not os.path.exists(path):
            return b""
        with open(path, "rb") as f:
            return f.read()

    def play(self, n, player):
        door = e2e.DoorDir.__new__(e2e.DoorDir)
        door.path = self.door_dir(n)
        cfg, _ = door.door_sys_setup(line10=player)
        for name in ("DOOR.SYS", os.path.basename(cfg)):
            shutil.chown(door.file(name), "games", "games")
        # The line on standard input and output: a pty slave of root's is not for games to open.
        caller = e2e.Caller(as_user("games") + [DOOR, cfg], door.path, line="stdio", program="setpriv")
        try:
            lines = caller.wait_for("Quit before playing", timeout=15)
            self.assertTrue(any("5. League scoreboard" in l for l in lines), caller.dump())
            caller.send("1")
            caller.wait_for("Switches correct =", timeout=15)
            caller.quit_game()
            self.assertEqual(caller.wait_exit(timeout=15), 0)
        finally:
            caller.close()

    def test_three_boards_by_the_guide(self):
        # The coordinator, on a machine of their own.
        coordinator = self.sh(readme_block("league coordinator key").replace("/home/coord", self.coord),
                              1, self.coord, USER_PATH).strip()
        self.assertRegex(coordinator, r"^[0-9a-f]{64}$")

        # Each sysop: the door directory of the package's guide, the board's key.
        publics = {}
        for n, _, _ in BOARDS:
            self.sh(self.localise(readme_block("server set up"), n), n, self.roots[n])
            self.sh(self.localise(readme_block("league board key"), n), n, self.roots[n])
            with open(os.path.join(self.door_dir(n), "board.key.pub")) as f:
                publics[n] = f.read().strip()
            self.assertEqual(os.stat(os.path.join(self.door_dir(n), "board.key")).st_uid,
                             pwd.getpwnam("games").pw_uid)

        # The league file: the guide's head, a member line for each board; signed, sent.
        head = [l for l in readme_block("league file").splitlines() if not l.startswith("member ")]
        members = ["member %d %s %s %s" % (n, address(n), publics[n], name) for n, name, _ in BOARDS]
        with open(os.path.join(self.coord, "league.txt"), "w") as f:
            f.write("\n".join(head + members) + "\n")
        self.sh(readme_block("league sign").replace("/home/coord", self.coord), 1, self.coord, USER_PATH)
        for n, _, _ in BOARDS:
            shutil.copy(os.path.join(self.coord, "league.txt"), self.door_dir(n))

        units = {}
        for n, _, _ in BOARDS:
            with open(os.path.join(self.door_dir(n), "tumbler.conf"), "a") as f:
                f.write(self.settings(n, coordinator))
            spool, obox = self.localise(readme_block("league spool"), n), self.spool(n) + "/obox%d"
            self.assertIn(obox % 1, spool)
            self.sh(spool.replace(obox % 1, " ".join(obox % o for o in self.links(n))), n, self.roots[n])
            with open(os.path.join(self.roots[n], "etc/binkd/binkd.cfg"), "w") as f:
                f.write(self.binkd_cfg(n))
            files = {self.localise(k, n): self.localise(v, n) for k, v in ini_files(readme_block("league units")).items()}
            for path, text in files.items():
                with open(path, "w") as f:
                    f.write(text)
            self.sh(readme_block("league enable"), n, self.roots[n])
            with open(os.path.join(self.roots[n], "systemctl.log")) as f:
                self.assertEqual(f.read(), "daemon-reload\nenable --now tumbler-league.path\n")
            unit = PathUnit(*[files[self.roots[n] + "/etc/systemd/system/tumbler-league.%s" % k]
                              for k in ("path", "service")], log=self.log)
            self.addCleanup(unit.close)
            units[n] = unit
            status = run(as_user("games") + [DOOR, "league", "status"], cwd=self.door_dir(n))
            self.assertNotIn("PROBLEM", status)

        # binkd as Debian's service starts it, as ftn.
        with open("/lib/systemd/system/binkd.service") as f:
            service = unit_keys_of(f.read())
        start = shlex.split(service["ExecStart"][0])
        self.assertEqual(start[:2], [BINKD, "/etc/binkd/binkd.cfg"], service)
        for n, _, _ in BOARDS:
            argv = as_user(service["User"][0]) + [start[0], self.localise(start[1], n)] + start[2:]
            self.daemons.append(subprocess.Popen(argv, cwd="/", stdout=self.log, stderr=self.log,
                                                 env={"PATH": SERVICE_PATH}, start_new_session=True))
        for n, _, _ in BOARDS:
            wait_until("binkd of board %d" % n, lambda: listening(self.ports[n]), timeout=20)

        # The cron line's call, as its user.
        cron = [l for l in readme_block("league cron").splitlines() if "/binkd " in l]
        self.assertEqual(len(cron), 1, cron)
        fields = cron[0].split()
        cron_user, cron_command = fields[5], fields[6:]

        def call(n, o):
            argv = [self.localise(a, n).replace(address(1), address(o)) for a in cron_command]
            r = subprocess.run(as_user(cron_user) + argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                               env={"PATH": SERVICE_PATH}, timeout=60)
            self.assertEqual(r.returncode, 0, r.stdout.decode(errors="replace") + self.binkd_log(n)[-2000:])

        for n, _, player in BOARDS:
            self.play(n, player)
            self.assertFalse(os.path.exists(os.path.join(self.door_dir(n), "LINTEL.ERR")),
                             "board %d's error log" % n)
            # binkd's own rescan may be quicker than the call: either sends the packet.
            for o in self.links(n):
                call(n, o)
            for o in self.links(n):
                try:
                    wait_until("%s on board %d" % (player, o), lambda: player.encode() in self.league_board(o), 60)
                except AssertionError:
                    self.log.seek(0)
                    self.fail("board %d lacks %s\n%s\n%s" % (o, player, self.log.read(), self.binkd_log(o)[-3000:]))

        boards = [self.league_board(n) for n, _, _ in BOARDS]
        self.assertEqual(boards[0], boards[1])
        self.assertEqual(boards[1], boards[2])
        for _, name, player in BOARDS:
            self.assertRegex(boards[0], rb"\r\n" + re.escape((player.ljust(20, ".") + name.ljust(20, ".")).encode()))
        for n, _, _ in BOARDS:
            self.assertGreater(units[n].runs, 0)
            spool = self.spool(n)
            self.assertEqual([f for f in os.listdir(os.path.join(spool, "in")) if f.startswith("tumbler-")], [])
            for o in self.links(n):
                self.assertEqual(os.listdir(os.path.join(spool, "obox%d" % o)), [], "sent and removed")
            self.assertFalse(os.path.exists(os.path.join(self.door_dir(n), "LINTEL.ERR")),
                             "board %d's error log" % n)


if __name__ == "__main__":
    unittest.main(verbosity=2)
