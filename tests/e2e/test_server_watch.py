"""The sysop watches the door server's calls: with server_watch = tmux each node's
console runs in the detached tmux session tumbler-nodeN; the sysop attaches to it, sees
the caller's board with the status lines, and chats with the caller."""

import os
import shutil
import signal
import subprocess
import tempfile
import unittest

import tumbler_test as e2e
from tumbler_test import inetd

TELNET = shutil.which("inetutils-telnet") or shutil.which("telnet")


@unittest.skipUnless(TELNET and e2e.have_tmux(), "inetutils-telnet and tmux are needed")
class SysopWatch(unittest.TestCase):
    def setUp(self):
        # The front end's tmux server, and the sysop's attach, in a directory of our own.
        self.tmux_dir = tempfile.mkdtemp(prefix="tumbler-watch-", dir=e2e.temp_root())
        self.addCleanup(shutil.rmtree, self.tmux_dir, True)
        # F5's shell: it leaves a job running that outlives the console, as a job of
        # a shell with job control does (on the shell's own standard input, not the
        # /dev/null a job of a shell without job control gets), and says where.
        self.job_file = os.path.join(self.tmux_dir, "job")
        shell = os.path.join(self.tmux_dir, "sysop-shell")
        with open(shell, "w") as f:
            f.write("#!/bin/sh\nexec 3<&0\n(trap \"\" HUP; exec sleep 60) <&3 3<&- &\nexec 3<&-\necho $! > %s\necho SHELL RUNNING\nread answer\n" % self.job_file)
        os.chmod(shell, 0o755)
        self.env = {"TMUX_TMPDIR": self.tmux_dir, "SHELL": shell}
        self.addCleanup(self.tmux, "kill-server")
        self.server = inetd.ServerDoor("telnet", ["server_watch = tmux", "server_nodes = 2",
                                                  "server_bbs_name = Watch Board"], env=self.env)
        self.addCleanup(self.server.close)

    def tmux(self, *args):
        env = dict(os.environ, **self.env)
        env.pop("TMUX", None)
        return subprocess.run(["tmux"] + list(args), env=env, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=10)

    def test_the_sysop_attaches_sees_the_board_and_chats(self):
        caller = e2e.LineEnd("stdio")
        self.addCleanup(caller.close)
        caller.start([TELNET, "-8", "-E", "127.0.0.1", str(self.server.port)],
                     self.server.door.path, {}, port=None)
        caller.wait_for("Your name:", timeout=15)
        caller.send("Wanda Watched\r")
        caller.wait_for("Quit before playing", timeout=15)
        caller.send("1")
        caller.wait_for("Switches correct =", timeout=10)

        sysop = e2e.SysopConsole("env -u TMUX tmux attach -t tumbler-node1",
                                 self.server.door.path, env=self.env)
        self.addCleanup(sysop.close)
        lines = sysop.wait_for("Switches correct =")
        self.assertIn("Wanda Watched", lines[23], sysop.dump("the status line names the caller"))
        self.assertIn("Tumbler", lines[23])
        self.assertRegex(lines[24], r"\d\d:\d\d\s*$", sysop.dump("the clock on row 25"))
        self.assertIn("Watch Board", "\n".join(lines), sysop.dump("the caller's board"))

        sysop.chat_with(caller, "Hello from the sysop", "Hi sysop", timeout=10)

        caller.hang_up()
        self.server.wait_idle(15)
        self.assertNotEqual(self.tmux("has-session", "-t", "=tumbler-node1").returncode, 0,
                            "the node's session ends with the call")
        self.server.log.wait_for("call of Wanda Watched ended")

    def test_the_sysop_shell_has_the_console_and_nothing_of_the_door(self):
        caller = e2e.LineEnd("stdio")
        self.addCleanup(caller.close)
        caller.start([TELNET, "-8", "-E", "127.0.0.1", str(self.server.port)],
                     self.server.door.path, {}, port=None)
        caller.wait_for("Your name:", timeout=15)
        caller.send("Sam Shell\r")
        caller.wait_for("Quit before playing", timeout=15)
        pane = self.tmux("display-message", "-p", "-t", "=tumbler-node1:", "#{pane_pid}")
        door = int(pane.stdout.decode().strip())
        console = os.readlink("/proc/%d/fd/0" % door)

        sysop = e2e.SysopConsole("env -u TMUX tmux attach -t tumbler-node1",
                                 self.server.door.path, env=self.env)
        self.addCleanup(sysop.close)
        sysop.wait_for("Quit before playing")
        sysop.send_keys("F5")
        sysop.wait_for("SHELL RUNNING", timeout=10)
        with open(self.job_file) as f:
            job = int(f.read())
        self.addCleanup(lambda: e2e.alive(job) and os.kill(job, signal.SIGKILL))
        # Once the job sleeps: neither the subshell still setting its descriptors up nor
        # sleep reading its locale at its start.
        e2e.wait_asleep_in(job, ("hrtimer_nanosleep", "do_nanosleep"), timeout=10, what="in its sleep")
        fds = {int(n): os.readlink("/proc/%d/fd/%s" % (job, n)) for n in os.listdir("/proc/%d/fd" % job)}
        self.assertEqual(fds, {0: console, 1: console, 2: console},
                         "the shell's job holds the console's terminal and nothing else")

        sysop.send_keys("Enter")
        sysop.wait_for("I'm back. Thanks for waiting!", timeout=10)
        caller.hang_up()
        # The job left running keeps nothing of the call.
        self.server.wait_idle(15)
        self.assertTrue(e2e.alive(job))
        self.server.log.wait_for("call of Sam Shell ended")

    def test_a_killed_door_in_its_session_frees_the_node(self):
        s = inetd.connect(self.server.port)
        self.addCleanup(s.close)
        inetd.read_until_closed(s, until=b"Your name: ")
        s.sendall(b"Kim\r")
        inetd.read_until_closed(s, until=b"\x1b[6n")
        pane = self.tmux("display-message", "-p", "-t", "=tumbler-node1:", "#{pane_pid}")
        door = int(pane.stdout.decode().strip())
        self.assertEqual(e2e.program_of(door), "tumbler")
        self.assertEqual(self.server.busy_nodes(), [1])
        os.kill(door, signal.SIGKILL)
        self.assertEqual(inetd.read_until_closed(s), b"", "the caller let go")
        self.server.wait_idle(15)
        self.server.log.wait_for("call of Kim ended")

    def test_the_watch_on_the_socket_it_is_given(self):
        # As the systemd units give it (TUMBLER_WATCH_SOCKET), outside the /tmp that
        # tmux would use: the session is there, and nothing on tmux's own socket.
        given = os.path.join(self.tmux_dir, "run", "tmux")
        os.mkdir(os.path.dirname(given))
        self.server.close()
        self.server = inetd.ServerDoor("telnet", ["server_watch = tmux"],
                                       env=dict(self.env, TUMBLER_WATCH_SOCKET=given))
        self.addCleanup(self.server.close)
        self.addCleanup(self.tmux, "-S", given, "kill-server")
        s = inetd.connect(self.server.port)
        self.addCleanup(s.close)
        inetd.read_until_closed(s, until=b"Your name: ")
        s.sendall(b"Sid\r")
        inetd.read_until_closed(s, until=b"\x1b[6n")
        self.assertEqual(self.tmux("-S", given, "has-session", "-t", "=tumbler-node1").returncode, 0)
        self.assertNotEqual(self.tmux("has-session", "-t", "=tumbler-node1").returncode, 0)
        s.close()
        self.server.wait_idle(15)
        self.assertNotEqual(self.tmux("-S", given, "has-session", "-t", "=tumbler-node1").returncode, 0,
                            "the node's session ends with the call")


if __name__ == "__main__":
    unittest.main(verbosity=2)
