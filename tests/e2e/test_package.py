"""The Debian package: made by CPack from this build as `make package` makes it,
checked by lintian, unpacked with `dpkg -x` into a scratch root, and the door installed
from it played by a caller on a pty; as root, installed, removed and purged by apt, and
the installed guide's set-up (the README and its pages) followed block by block, as a
sysop would, with callers through the shipped inetd lines and systemd units."""

import contextlib
import fcntl
import glob
import gzip
import os
import pwd
import re
import shlex
import shutil
import socket
import stat
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import tumbler_test as e2e
from tumbler_test import inetd


def run(argv, **kw):
    r = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=180, **kw)
    if r.returncode != 0:
        raise AssertionError("%s failed:\n%s" % (" ".join(argv), r.stdout.decode(errors="replace")))
    return r.stdout.decode()


@unittest.skipUnless(shutil.which("dpkg-deb") and shutil.which("cpack"), "needs dpkg and cpack")
class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="tumbler-package-", dir=e2e.temp_root())
        build = os.path.dirname(e2e.tumbler_bin())
        run(["cpack", "-G", "DEB", "--config", os.path.join(build, "CPackConfig.cmake"),
             "-B", cls.tmp])
        debs = sorted(n for n in os.listdir(cls.tmp) if n.endswith(".deb"))
        names = [n.split("_")[0] for n in debs]
        if names != ["libtumbler-door-dev", "libtumbler-door1", "tumbler"]:
            raise AssertionError("expected the game's and the kit's two packages, found %r" % debs)
        cls.debs = [os.path.join(cls.tmp, n) for n in debs]
        cls.deb = cls.debs[2]
        # All three in one private root, as a door author's machine has them.
        cls.root = os.path.join(cls.tmp, "root")
        for deb in cls.debs:
            run(["dpkg", "-x", deb, cls.root])

    @classmethod
    def tearDownClass(cls):
        if not e2e.keep_temp():
            shutil.rmtree(cls.tmp, ignore_errors=True)

    def field(self, name):
        return run(["dpkg-deb", "-f", self.deb, name]).strip()

    def installed(self, *parts):
        return os.path.join(self.root, "usr", *parts)

    def control(self, name):
        return run(["dpkg-deb", "--info", self.deb, name])

    @unittest.skipUnless(shutil.which("lintian"), "needs lintian")
    def test_lintian_finds_no_error_and_no_warning(self):
        r = subprocess.run(["lintian", "--fail-on", "error,warning", "--no-tag-display-limit",
                            "--display-info"] + self.debs, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, timeout=300)
        out = r.stdout.decode(errors="replace")
        # Errors, warnings, and the hardening of the build (info tags of their own),
        # unless this is a sanitizer's build, which is not what a sysop builds.
        with open(os.path.join(os.path.dirname(e2e.tumbler_bin()), "CMakeCache.txt")) as f:
            cache = f.read()
        hardened = "TUMBLER_HARDEN:BOOL=ON" in cache and "TUMBLER_SANITIZE:BOOL=ON" not in cache
        tags = [l for l in out.splitlines()
                if re.match(r"[EW]: ", l) or (hardened and "hardening-" in l)]
        self.assertEqual(tags, [], out)
        self.assertEqual(r.returncode, 0, out)

    def test_debian_layout(self):
        self.assertEqual(self.field("Section"), "games")
        self.assertRegex(self.field("Maintainer"), r"^[^<>]+ <[^@<>\s]+@[^@<>\s]+\.[a-z]+>$")
        for line in self.field("Description").splitlines():
            self.assertLessEqual(len(line), 80, line)
        # The game where Debian puts games, nothing left in /usr/bin.
        self.assertTrue(os.access(self.installed("games", "tumbler"), os.X_OK))
        self.assertFalse(os.path.exists(self.installed("bin")))
        with gzip.open(self.installed("share", "man", "man6", "tumbler.6.gz")) as f, \
             open(os.path.join(e2e.ROOT, "doc", "tumbler.6"), "rb") as g:
            self.assertEqual(f.read(), g.read())
        doc = self.installed("share", "doc", "tumbler")
        with open(os.path.join(doc, "copyright")) as f:
            self.assertTrue(f.readline().startswith(
                "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"))
        # The changelog's latest entry is this version: a new version needs its entry.
        with gzip.open(os.path.join(doc, "changelog.gz"), "rt") as f:
            self.assertEqual(f.readline().split()[:2], ["tumbler", "(%s)" % self.field("Version")])

    def test_every_file_under_etc_is_a_conffile(self):
        etc = [os.path.join(d, n)[len(self.root):] for d, _, names in
               os.walk(os.path.join(self.root, "etc")) for n in names]
        self.assertIn("/etc/logrotate.d/tumbler", etc)
        self.assertEqual(sorted(self.control("conffiles").split()), sorted(etc))
        with open(os.path.join(self.root, "etc", "logrotate.d", "tumbler"), "rb") as f, \
             open(os.path.join(e2e.ROOT, "examples", "logrotate", "tumbler"), "rb") as g:
            self.assertEqual(f.read(), g.read())

    def test_name_version_and_runtime_dependencies(self):
        version = run([e2e.tumbler_bin(), "--version"]).split()[1]
        self.assertEqual(os.path.basename(self.deb), "tumbler_%s_%s.deb" % (
            version, run(["dpkg", "--print-architecture"]).strip()))
        self.assertEqual(self.field("Package"), "tumbler")
        self.assertEqual(self.field("Version"), version)
        depends = [d.split()[0] for d in self.field("Depends").split(", ")]
        for library in ("libncursesw6", "libtinfo6", "libc6", "libstdc++6"):
            self.assertIn(library, depends)
        # The door server's watch needs tmux; nothing else does.
        self.assertEqual(self.field("Recommends"), "tmux")
        self.assertNotIn("tmux", depends)
        # Every one of them is a package this system has, so apt can satisfy them.
        for name in depends:
            run(["dpkg-query", "-W", name])

    def test_files_under_usr(self):
        for parts in (("games", "tumbler"), ("share", "tumbler", "tumbler.ans"),
                      ("share", "tumbler", "tbinstru.dat"),
                      ("share", "tumbler", "examples", "doorsys", "door.cfg"),
                      ("share", "tumbler", "examples", "server", "tumbler-telnet.socket"),
                      ("share", "tumbler", "examples", "logrotate", "tumbler"),
                      ("share", "doc", "tumbler", "README.md")):
            self.assertTrue(os.path.isfile(self.installed(*parts)), "/".join(parts))
        for name in ("tumbler.ans", "tbinstru.dat"):
            with open(self.installed("share", "tumbler", name), "rb") as f, \
                 open(os.path.join(e2e.data_dir(), name), "rb") as g:
                self.assertEqual(f.read(), g.read(), name)
        for program in (("games", "tumbler"),):
            mode = os.stat(self.installed(*program)).st_mode
            self.assertTrue(mode & stat.S_IXOTH, "/".join(program) + " not executable")
        self.assertEqual([l for l in run(["ldd", self.installed("games", "tumbler")]).splitlines()
                          if "not found" in l], [])

    def test_the_shipped_units_and_lines_name_the_installed_door(self):
        server = self.installed("share", "tumbler", "examples", "server")
        named = {}
        for name in ("inetd.conf", "xinetd.tumbler-telnet", "xinetd.tumbler-rlogin",
                     "tumbler-telnet@.service", "tumbler-rlogin@.service"):
            with open(os.path.join(server, name)) as f:
                text = f.read()
            named[name] = sorted(set(re.findall(r"(/\S*/tumbler)\s+serve\s", text)))
        self.assertEqual(named, {n: ["/usr/games/tumbler"] for n in named})
        # The guide's binkd line too: the league's import.
        guide = e2e.guide_text(self.installed("share", "doc", "tumbler"))
        self.assertEqual(re.findall(r"exec (/\S+) league import", guide), ["/usr/games/tumbler"])

    def test_the_guide_pages_and_pictures_are_shipped(self):
        doc = self.installed("share", "doc", "tumbler")
        self.assertEqual([os.path.relpath(p, doc) for p in e2e.guide_pages(doc)],
                         [os.path.relpath(p, e2e.ROOT) for p in e2e.guide_pages()])
        links = [t for _, t, _ in e2e.guide_links(doc)]
        self.assertGreaterEqual(len([t for t in links if t.endswith(".png")]), 3)
        for target in links:
            self.assertTrue(os.path.exists(target), os.path.relpath(target, doc))

    def test_logrotate_and_xinetd_cover_what_the_readme_sets_up(self):
        # Every door directory the quick starts make has its error log rotated.
        with open(self.installed("share", "doc", "tumbler", "README.md")) as f:
            quick = f.read().split("\n# The sysop's guide")[0]
        dirs = sorted(set(re.findall(r"^mkdir -p (\S+)", quick, re.M)))
        self.assertEqual(dirs, ["/bbs/doors/tumbler", "/var/games/tumbler"])
        with open(os.path.join(self.root, "etc", "logrotate.d", "tumbler")) as f:
            rotated = re.findall(r"^(\S+) \{", f.read(), re.M)
        self.assertEqual(sorted(rotated), [d + "/LINTEL.ERR" for d in dirs])
        # The rlogin file keeps unknown addresses away, as its comment says, and caps a
        # source as the telnet file does.
        server = self.installed("share", "tumbler", "examples", "server")
        with open(os.path.join(server, "xinetd.tumbler-rlogin")) as f:
            rlogin = f.read()
        self.assertRegex(rlogin, r"\n\s+only_from\s+=\s+\S")
        self.assertRegex(rlogin, r"\n\s+per_source\s+=\s+\d")

    def test_make_package_builds_through_a_newer_compilers_warnings(self):
        # make package's own configure line, in a scratch build directory, with a
        # warning our compiler does not give by default (-Wpadded) standing in for a
        # newer compiler's: the door's main builds, warning.
        build = os.path.join(self.tmp, "build-package")
        dry = run(["make", "-n", "-s", "package", "PKG_BUILD=" + build], cwd=e2e.ROOT)
        configure = [l for l in dry.replace("\\\n", " ").splitlines()
                     if l.lstrip().startswith("cmake -S . -B")]
        self.assertEqual(len(configure), 1, dry)
        env = dict(os.environ, CXXFLAGS="-Wpadded")
        run(["sh", "-ec", configure[0]], cwd=e2e.ROOT, env=env)
        out = run(["make", "-C", build, "app/main.cpp.o"], env=env)
        self.assertIn("[-Wpadded]", out)

    def test_the_installed_door_plays(self):
        binary = self.installed("games", "tumbler")
        self.assertRegex(run([binary, "--version"]), r"^tumbler \d+\.\d+\n$")
        door = e2e.DoorDir(copy_data=False)
        self.addCleanup(door.cleanup)
        for name in ("tumbler.ans", "tbinstru.dat"):
            shutil.copy(self.installed("share", "tumbler", name), door.path)
        cfg, _ = door.door_sys_setup()
        caller = e2e.Caller([cfg], door.path, program=binary)
        self.addCleanup(caller.close)
        caller.wait_for("Quit before playing", timeout=15)
        caller.send("1")
        caller.wait_for("Switches correct =", timeout=10)
        self.assertIn("Live from the switchboard of Test Board BBS", caller.text())
        caller.quit_game("Test Board BBS")
        self.assertEqual(caller.wait_exit(timeout=5), 0)
        self.assertRegex(door.read_any_case("tbscor.dat"), rb"^Jane Caller\r\n 0 \r\n")

    def test_the_kit_packages(self):
        lib, dev = self.debs[1], self.debs[0]
        field = lambda deb, name: run(["dpkg-deb", "-f", deb, name]).strip()
        self.assertEqual((field(lib, "Section"), field(dev, "Section")), ("libs", "libdevel"))
        self.assertIn("libtumbler-door1 (= %s)" % field(lib, "Version"), field(dev, "Depends"))
        # The game carries the kit inside: it needs neither package.
        self.assertNotIn("libtumbler-door", field(self.deb, "Depends"))
        # The symbols file lists what the library exports, every name of it.
        ctrl = os.path.join(self.tmp, "lib-control")
        run(["dpkg-deb", "-e", lib, ctrl])
        with open(os.path.join(ctrl, "symbols")) as f:
            listed = {l.split()[0] for l in f if l.startswith(" ")}
        so = glob.glob(os.path.join(self.root, "usr", "lib", "*", "libtumbler-door.so.1"))
        self.assertEqual(len(so), 1, "the shared library in the multiarch folder")
        nm = run(["nm", "-D", "--defined-only", so[0]])
        exported = {l.split()[2].replace("@@", "@") for l in nm.splitlines() if len(l.split()) == 3}
        self.assertEqual(listed, {n if "@" in n else n + "@" + n for n in exported})
        with open(os.path.join(ctrl, "triggers")) as f:
            self.assertEqual(f.read().split(), ["activate-noawait", "ldconfig"])

    def test_the_example_door_builds_from_the_packages_and_runs(self):
        from test_door_kit import RLOGIN, build_example, play_bulletins, rlogin_to_bulletins
        if not e2e.have_tmux():
            self.skipTest("tmux is not installed: the sysop's console is not tested")
        program = build_example(os.path.join(self.root, "usr"), os.path.join(self.tmp, "example"))
        play_bulletins(self, program)
        if RLOGIN:
            rlogin_to_bulletins(self, program, server_bin=self.installed("games", "tumbler"))


@contextlib.contextmanager
def machine_lock():
    """One package test at a time on this machine installs and removes the package,
    whatever worktree or TMPDIR it runs from."""
    os.makedirs("/run/lock", exist_ok=True)
    with open("/run/lock/tumbler-package-test.lock", "w") as f:
        fcntl.flock(f, fcntl.LOCK_EX)
        yield


def status():
    """dpkg's status of the installed package ("" when dpkg knows of none)."""
    r = subprocess.run(["dpkg-query", "-W", "-f", "${Status}", "tumbler"],
                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    return r.stdout.decode().strip() if r.returncode == 0 else ""


def apt(*args):
    return run(["apt-get", "-y", "-o", "DPkg::Lock::Timeout=300", "--no-install-recommends"]
               + list(args), env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))


@unittest.skipUnless(shutil.which("apt-get") and os.geteuid() == 0, "needs apt and root")
class InstallRemovePurge(unittest.TestCase):
    """apt on this machine, as Debian's policy has it: remove takes the program and
    leaves the sysop's settings under /etc (changed ones too); purge takes those."""

    def test_install_remove_purge(self):
        with machine_lock():
            if status() not in ("", "unknown ok not-installed"):
                self.skipTest("tumbler is installed on this machine: left as it is")
            tmp = tempfile.mkdtemp(prefix="tumbler-apt-", dir=e2e.temp_root())
            self.addCleanup(shutil.rmtree, tmp, True)
            build = os.path.dirname(e2e.tumbler_bin())
            run(["cpack", "-G", "DEB", "--config", os.path.join(build, "CPackConfig.cmake"),
                 "-B", tmp])
            deb = os.path.join(tmp, [n for n in os.listdir(tmp) if n.startswith("tumbler_")][0])
            try:
                self.check(deb)
            finally:
                if status():
                    apt("purge", "tumbler")

    def check(self, deb):
        conf = "/etc/logrotate.d/tumbler"
        apt("install", deb)
        self.assertEqual(status(), "install ok installed")
        self.assertRegex(run(["/usr/games/tumbler", "--version"]), r"^tumbler \d+\.\d+\n$")
        self.assertTrue(os.path.isfile("/usr/share/man/man6/tumbler.6.gz"))
        with open(conf, "a") as f:
            f.write("# the sysop's own line\n")

        apt("remove", "tumbler")
        self.assertEqual(status(), "deinstall ok config-files")
        for gone in ("/usr/games/tumbler", "/usr/share/tumbler", "/usr/share/doc/tumbler"):
            self.assertFalse(os.path.exists(gone), gone)
        with open(conf) as f:
            self.assertTrue(f.read().endswith("# the sysop's own line\n"), "the sysop's change")

        apt("purge", "tumbler")
        self.assertIn(status(), ("", "unknown ok not-installed"))
        self.assertFalse(os.path.exists(conf))


# PATHs without /usr/games: root's on Debian, and the one systemd (and so inetd) gives
# the services it starts.
ROOT_PATH = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"
SERVICE_PATH = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin"
TELNET = shutil.which("inetutils-telnet") or shutil.which("telnet")
RLOGIN = shutil.which("rsh-redone-rlogin")
INSTALLED_GUIDE = "/usr/share/doc/tumbler"


def readme_block(name):
    """The code block after <!-- guide: name --> in the installed guide: the README or
    one of its pages."""
    return e2e.guide_block(name, INSTALLED_GUIDE)


def spawn_as(user, argv, conn, stderr, env, cwd="/"):
    """A program as `user` (and the user's group) with the connection on its standard
    input and output, as a super-server starts one."""
    return subprocess.Popen(["setpriv", "--reuid", user, "--regid", user, "--init-groups", "--"] + argv,
                            stdin=conn, stdout=conn, stderr=stderr, env=env, cwd=cwd,
                            start_new_session=True)


class Listener:
    """A loopback port that hands each connection to `start(conn)`."""

    def __init__(self, start):
        self.started = []
        self._start = start
        self._sock = socket.socket()
        self._sock.bind(("127.0.0.1", 0))
        self._sock.listen(16)
        self.port = self._sock.getsockname()[1]
        self._thread = threading.Thread(target=self._accept, daemon=True)
        self._thread.start()

    def _accept(self):
        while True:
            try:
                conn, _ = self._sock.accept()
            except OSError:
                return
            with conn:
                self.started.append(self._start(conn))

    def close(self):
        self._sock.close()
        self._thread.join(2)
        for p in self.started:
            if p.poll() is None:
                p.kill()
            p.wait(5)


class Inetd(Listener):
    """inetd as far as the shipped line uses it: its user, its program and arguments,
    the connection on standard input, output and error; `log`, the system log's
    socket."""

    def __init__(self, line, log):
        fields = line.split()
        self.service, (user, server, args) = fields[0], (fields[4], fields[5], fields[7:])
        # nowait, or nowait.MAX: inetd's cap on starts a minute.
        self.assert_line = fields[1:3] == ["stream", "tcp"] and fields[3].split(".")[0] == "nowait"
        env = {"PATH": SERVICE_PATH, "TUMBLER_SYSLOG_SOCKET": log}
        super().__init__(lambda conn: spawn_as(user, [server] + args, conn, conn, env))


def unit_keys(path):
    """The keys of a unit file: name to the list of its values."""
    keys = {}
    with open(path) as f:
        for line in f:
            if "=" in line and not line.startswith(("#", "[")):
                k, v = line.rstrip("\n").split("=", 1)
                keys.setdefault(k, []).append(v)
    return keys


class SocketUnit(Listener):
    """systemd as far as the shipped socket unit (Accept=yes) and its service use it:
    each connection starts the service's ExecStart as its User in its WorkingDirectory,
    with its Environment and RuntimeDirectory under /run, and a /tmp of its own
    (PrivateTmp: a mount namespace with a tmpfs on /tmp). Standard error, the journal's,
    goes to `journal`."""

    def __init__(self, socket_unit, service_unit, journal, log):
        sock, svc = unit_keys(socket_unit), unit_keys(service_unit)
        assert sock["Accept"] == ["yes"], socket_unit
        user = svc["User"][0]
        assert svc["Group"] == [user]
        env = {"PATH": SERVICE_PATH, "LANG": "C.UTF-8", "USER": user, "LOGNAME": user,
               "HOME": pwd.getpwnam(user).pw_dir, "SHELL": pwd.getpwnam(user).pw_shell,
               "TUMBLER_SYSLOG_SOCKET": log}
        for assignments in svc.get("Environment", []):
            env.update(a.split("=", 1) for a in shlex.split(assignments))
        self.runtime = ["/run/" + d for d in svc.get("RuntimeDirectory", [])]
        for d in self.runtime:
            os.makedirs(d, exist_ok=True)
            shutil.chown(d, user, user)
        argv = shlex.split(svc["ExecStart"][0])
        if svc.get("PrivateTmp") == ["yes"]:
            argv = ["unshare", "-m", "--propagation", "private", "sh", "-c",
                    'mount -t tmpfs -o mode=1777 tmpfs /tmp && exec "$@"', "sh"] + \
                   ["setpriv", "--reuid", user, "--regid", user, "--init-groups", "--"] + argv
            start = lambda conn: subprocess.Popen(argv, stdin=conn, stdout=conn, stderr=journal,
                                                  env=env, cwd=svc["WorkingDirectory"][0],
                                                  start_new_session=True)
        else:
            start = lambda conn: spawn_as(user, argv, conn, journal, env, svc["WorkingDirectory"][0])
        super().__init__(start)


@unittest.skipUnless(shutil.which("apt-get") and os.geteuid() == 0 and shutil.which("setpriv")
                     and shutil.which("unshare"), "needs apt, root, setpriv and unshare")
class TheReadmeOnThePackage(unittest.TestCase):
    """The installed guide's set-up sections, block by block in their order, as root
    where it says so, in a scratch root standing in for /bbs, /var/games and /etc;
    systemctl only noted; then callers through the shipped inetd lines and units."""

    @classmethod
    def setUpClass(cls):
        cls.lock = machine_lock()
        cls.lock.__enter__()
        cls.ours = False
        try:
            if status() not in ("", "unknown ok not-installed"):
                raise unittest.SkipTest("tumbler is installed on this machine: left as it is")
            if os.path.exists("/run/tumbler"):
                raise unittest.SkipTest("/run/tumbler is in use on this machine")
            cls.tmp = tempfile.mkdtemp(prefix="tumbler-readme-", dir=e2e.temp_root())
            build = os.path.dirname(e2e.tumbler_bin())
            run(["cpack", "-G", "DEB", "--config", os.path.join(build, "CPackConfig.cmake"),
                 "-B", cls.tmp])
            cls.ours = True
            apt("install", os.path.join(cls.tmp, [n for n in os.listdir(cls.tmp)
                                                  if n.startswith("tumbler_")][0]))
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        try:
            if cls.ours:
                if status():
                    apt("purge", "tumbler")
                shutil.rmtree("/run/tumbler", ignore_errors=True)
            if getattr(cls, "tmp", None) and not e2e.keep_temp():
                shutil.rmtree(cls.tmp, ignore_errors=True)
        finally:
            cls.lock.__exit__(None, None, None)

    def setUp(self):
        # The games account must reach the door server's directory in the scratch root.
        self.root = tempfile.mkdtemp(prefix="root-", dir=self.tmp)
        os.chmod(self.root, 0o755)
        os.chmod(self.tmp, 0o755)
        for d in ("etc/systemd/system", "bbs/node1", "bin"):
            os.makedirs(os.path.join(self.root, d))
        self.noted = os.path.join(self.root, "systemctl.log")
        stub = os.path.join(self.root, "bin", "systemctl")
        with open(stub, "w") as f:
            f.write('#!/bin/sh\necho "$*" >>%s\n' % shlex.quote(self.noted))
        os.chmod(stub, 0o755)
        self.env = {"PATH": os.path.join(self.root, "bin") + ":" + ROOT_PATH, "LANG": "C.UTF-8",
                    "HOME": "/root", "TERM": "xterm"}
        self.server_dir = self.here("/var/games/tumbler")
        self.journal = open(os.path.join(self.root, "journal"), "w+")
        self.addCleanup(self.journal.close)
        # /dev/log, which the door server's user may write to.
        self.log = inetd.SystemLog()
        self.addCleanup(self.log.close)
        os.chmod(self.log.dir, 0o755)
        os.chmod(self.log.path, 0o666)
        # What the door server logged, for a failure's report.
        self.addCleanup(lambda: print("--- system log ---\n%s\n--- journal ---\n%s" % (
            "\n".join(self.log.read()), self.journal_text()), file=sys.stderr))
        self.addCleanup(subprocess.run, ["runuser", "-u", "games", "--", "tmux", "-S", "/run/tumbler/tmux",
                                         "kill-server"], stdout=subprocess.DEVNULL,
                        stderr=subprocess.DEVNULL, timeout=10)

    def here(self, path):
        """A path of the guide in the scratch root."""
        return self.localise(path)

    def localise(self, text):
        for old, new in (("/usr/local/bin/tumbler", "/usr/games/tumbler"),
                         ("/usr/local/share", "/usr/share"),
                         ("/bbs/", self.root + "/bbs/"),
                         ("/var/games/tumbler", self.root + "/var/games/tumbler"),
                         ("/etc/systemd/system/", self.root + "/etc/systemd/system/"),
                         ("/etc/inetd.conf", self.root + "/etc/inetd.conf"),
                         ("/etc/services", self.root + "/etc/services"),
                         ("/var/www/html", self.root + "/var/www/html"),
                         ("192.0.2.10", "127.0.0.1")):
            text = text.replace(old, new)
        return text

    def sysop(self, name):
        """Runs a block as root, in a fresh shell as a sysop pastes it."""
        r = subprocess.run(["sh", "-ec", self.localise(readme_block(name))], cwd=self.root,
                           env=self.env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           timeout=60)
        self.assertEqual(r.returncode, 0, "%s:\n%s" % (name, r.stdout.decode(errors="replace")))

    def settings_line(self, line):
        with open(os.path.join(self.server_dir, "tumbler.conf"), "a") as f:
            f.write(line.rstrip("\n") + "\n")

    def journal_text(self):
        if self.journal.closed:
            return ""
        self.journal.flush()
        with open(self.journal.name, errors="replace") as f:
            return f.read()

    def start_unit(self, mode):
        # The service with its paths in the scratch root.
        units = os.path.join(self.root, "etc", "systemd", "system")
        here = os.path.join(self.root, "tumbler-%s@.service" % mode)
        with open(os.path.join(units, "tumbler-%s@.service" % mode)) as f, open(here, "w") as g:
            g.write(self.localise(f.read()))
        unit = SocketUnit(os.path.join(units, "tumbler-%s.socket" % mode), here, self.journal,
                          self.log.path)
        self.addCleanup(unit.close)
        return unit

    def board_call(self, block, extra=""):
        command = self.localise(readme_block(block)).rstrip("\n") + extra
        for line in ("/dev/ttyS0", "/dev/pts/3"):
            command = command.replace(line, "{line}")
        c = e2e.ShellCaller(command, self.root, self.env)
        self.addCleanup(c.close)
        c.wait_for("Quit before playing")
        c.send("4")
        c.wait_for("Please wait while Test Board BBS reloads.")
        self.assertEqual(c.wait_exit(), 0, c.dump())

    def caller(self, argv, env=None):
        c = e2e.LineEnd("stdio")
        self.addCleanup(c.close)
        c.start(argv, self.root, env or {}, port=None)
        return c

    def telnet(self, port, name):
        c = self.caller([TELNET, "-8", "-E", "127.0.0.1", str(port)])
        c.wait_for("Your name:", timeout=20)
        c.send(name + "\r")
        return c

    def rlogin(self, port, name):
        return self.caller([RLOGIN, "-l", name, "-p", str(port), "127.0.0.1"], {"TERM": "xtrn=TUMBLER"})

    def play(self, c, name, bbs):
        board = c.to_board()
        self.assertIn(name, "\n".join(board), c.dump("the caller's name on the board"))
        c.quit_game(bbs)
        c.wait_exit(timeout=20)

    def assert_nothing_of_roots(self, top):
        games = pwd.getpwnam("games").pw_uid
        roots = [os.path.join(d, n) for d, dirs, names in os.walk(top) for n in dirs + names
                 if os.lstat(os.path.join(d, n)).st_uid != games]
        self.assertEqual(roots, [], "left to root in the door server's directory")

    @unittest.skipUnless(TELNET and RLOGIN and e2e.have_tmux(),
                         "needs inetutils-telnet, rsh-redone-client and tmux")
    def test_the_setup_sections_in_order(self):
        # Quick start: the board's door directory, and the board's two commands.
        self.sysop("quick start door directory")
        shutil.copy("/usr/share/tumbler/examples/doorsys/DOOR.SYS", self.here("/bbs/node1/"))
        shutil.copy("/usr/share/tumbler/examples/door32/DOOR32.SYS", self.here("/bbs/node1/"))
        self.board_call("quick start board command")
        # DOOR32.SYS: the example's names the socket handle 5, which the board keeps
        # open for the door (a pty stands in for the socket).
        self.board_call("quick start door32", " 5<>{line}")

        # Quick start: the door server for other boards, through its systemd units.
        self.sysop("quick start rlogin")
        rlogin = self.start_unit("rlogin")
        self.play(self.rlogin(rlogin.port, "[abc]Rita Remote"), "[ABC]Rita Remote", "Amiga Cafe BBS")
        self.sysop("quick start telnet")

        # Installing: a door directory, the examples tried.
        self.sysop("door directory")
        self.board_call("try the examples")

        # The scores: the bulletin and the web page from cron, by the guide's script.
        for d in ("/bbs/text", "/var/www/html"):
            os.makedirs(self.here(d))
        script = os.path.join(self.root, "bin", "tumbler-bulletin")
        with open(script, "w") as f:
            f.write(self.localise(readme_block("scores bulletin")))
        os.chmod(script, 0o755)
        run([script], env=self.env)
        with open(self.here("/var/www/html/tumbler.html"), "rb") as f:
            self.assertIn(b"</html>", f.read())
        self.assertGreater(os.path.getsize(self.here("/bbs/text/tumbler.ans")), 0)

        # The door server, with the boards listed as it says, then its inetd lines.
        self.sysop("server set up")
        self.settings_line(self.localise("rlogin_board = 192.0.2.10 ABC Amiga Cafe BBS"))
        self.sysop("server systemd")
        self.sysop("server inetd")
        # The web: the folder, the hook that makes the scores page after a game.
        self.sysop("web set up")
        self.settings_line(self.localise(readme_block("web end hook")))
        # The units as copied: systemd's own reading of them finds nothing to say.
        if shutil.which("systemd-analyze"):
            units = os.path.join(self.root, "etc", "systemd", "system")
            copied = sorted(os.path.join(units, n) for n in os.listdir(units))
            self.assertEqual([os.path.basename(u) for u in copied], [
                "tumbler-rlogin.socket", "tumbler-rlogin@.service", "tumbler-telnet.socket",
                "tumbler-telnet@.service", "tumbler-web.service"])
            r = subprocess.run(["systemd-analyze", "verify", "--man=no"] + copied,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
            self.assertEqual((r.returncode, r.stdout.decode()), (0, ""))
        with open(self.here("/etc/inetd.conf")) as f:
            lines = [l for l in f if l.strip() and not l.startswith("#")]
        daemons = {}
        for line in lines:
            d = Inetd(self.localise(line), self.log.path)
            self.addCleanup(d.close)
            self.assertTrue(d.assert_line, line)
            daemons[d.service] = d
        self.assertEqual(sorted(daemons), ["tumbler-rlogin", "tumbler-telnet"])
        with open(self.here("/etc/services")) as f:
            self.assertIn("tumbler-telnet 2323/tcp\ntumbler-rlogin 5130/tcp\n", f.read())

        self.play(self.telnet(daemons["tumbler-telnet"].port, "Tess Telnet"), "Tess Telnet", "Tumbler")
        web = os.path.join(self.server_dir, "web")

        def page():
            with open(os.path.join(web, "scores.html"), "rb") as f:
                return f.read()
        deadline = time.monotonic() + 20
        while b"Tess Telnet" not in page():
            self.assertLess(time.monotonic(), deadline, "the hook made no scores page: %s"
                            % sorted(os.listdir(self.server_dir)))
            time.sleep(0.1)
        self.play(self.rlogin(daemons["tumbler-rlogin"].port, "[abc]Rob Remote"), "[ABC]Rob Remote",
                  "Amiga Cafe BBS")
        deadline = time.monotonic() + 20
        while b"[ABC]Rob Remote" not in page():
            self.assertLess(time.monotonic(), deadline, "the second game is not on the page")
            time.sleep(0.1)
        self.assertFalse(os.path.exists(os.path.join(web, "scores.new")))
        self.assertEqual([n for n in os.listdir(self.server_dir) if n.upper() == "LINTEL.ERR"], [])
        self.log.wait_for("call of [ABC]Rob Remote ended")
        self.assertEqual([l for l in self.log.read() if "closed" in l or "given twice" in l], [])
        self.assert_nothing_of_roots(self.server_dir)

        # The sysop's watch under the units, two calls at once, each with a /tmp of its
        # own: the guide's attach as root shows node 1's caller.
        self.sysop("server watch on")
        telnet = self.start_unit("telnet")
        first = self.telnet(telnet.port, "Wanda Watched")
        first.to_board()
        second = self.telnet(telnet.port, "Otto Other")
        second.wait_for("Quit before playing", timeout=20)
        console = e2e.SysopConsole(self.localise(readme_block("server watch")).strip(), self.root)
        self.addCleanup(console.close)
        lines = console.wait_for("Switches correct =", timeout=15)
        self.assertIn("Wanda Watched", lines[23], console.dump("the status line names the caller"))
        first.quit_game("Tumbler")
        first.wait_exit(timeout=20)
        second.send("4")
        second.wait_exit(timeout=20)
        self.assert_nothing_of_roots(self.server_dir)


if __name__ == "__main__":
    unittest.main(verbosity=2)
