"""The Debian package: made by CPack from this build as `make package` makes it,
unpacked with `dpkg -x` into a scratch root, and the door installed from it played by
a caller on a pty."""

import os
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
        for parts in (("bin", "tumbler"), ("share", "tumbler", "tumbler.ans"),
                      ("share", "tumbler", "tbinstru.dat"),
                      ("share", "tumbler", "examples", "doorsys", "door.cfg"),
                      ("share", "tumbler", "examples", "server", "tumbler-telnet.socket"),
                      ("share", "man", "man6", "tumbler.6"),
                      ("share", "doc", "tumbler", "README.md")):
            self.assertTrue(os.path.isfile(self.installed(*parts)), "/".join(parts))
        for name in ("tumbler.ans", "tbinstru.dat"):
            with open(self.installed("share", "tumbler", name), "rb") as f, \
                 open(os.path.join(e2e.data_dir(), name), "rb") as g:
                self.assertEqual(f.read(), g.read(), name)
        for program in (("bin", "tumbler"),):
            mode = os.stat(self.installed(*program)).st_mode
            self.assertTrue(mode & stat.S_IXOTH, "/".join(program) + " not executable")
        self.assertEqual([l for l in run(["ldd", self.installed("bin", "tumbler")]).splitlines()
                          if "not found" in l], [])

    def test_the_installed_door_plays(self):
        binary = self.installed("bin", "tumbler")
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


if __name__ == "__main__":
    unittest.main(verbosity=2)
