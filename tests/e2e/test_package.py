"""The Debian package: made by CPack from this build as `make package` makes it,
checked by lintian, unpacked with `dpkg -x` into a scratch root, and the door installed
from it played by a caller on a pty; as root, installed, removed and purged by apt."""

import contextlib
import fcntl
import gzip
import os
import re
import shutil
import stat
import subprocess
import tempfile
import unittest

import tumbler_test as e2e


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
        debs = [n for n in os.listdir(cls.tmp) if n.endswith(".deb")]
        if len(debs) != 1:
            raise AssertionError("expected one package, found %r" % debs)
        cls.deb = os.path.join(cls.tmp, debs[0])
        cls.root = os.path.join(cls.tmp, "root")
        run(["dpkg", "-x", cls.deb, cls.root])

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
                            self.deb], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           timeout=300)
        out = r.stdout.decode(errors="replace")
        tags = [l for l in out.splitlines() if re.match(r"[EW]: ", l)]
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


@contextlib.contextmanager
def machine_lock():
    """One package test at a time on this machine installs and removes the package."""
    with open(os.path.join(tempfile.gettempdir(), "tumbler-package-test.lock"), "w") as f:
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
            deb = os.path.join(tmp, [n for n in os.listdir(tmp) if n.endswith(".deb")][0])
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


if __name__ == "__main__":
    unittest.main(verbosity=2)
