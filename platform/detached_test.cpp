#include "platform/detached.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Exists(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0;
}

// Waits for `path` to appear, for at most 20 seconds.
bool AwaitFile(const std::string& path) {
  for (int i = 0; i < 2000 && !Exists(path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return Exists(path);
}

// A mask line of /proc/PID/status ("SigBlk:\t0000000000000000").
unsigned long long Mask(const std::string& status, const std::string& name) {
  size_t at = status.find(name + ":");
  if (at == std::string::npos) return ~0ull;
  return std::strtoull(status.c_str() + at + name.size() + 1, nullptr, 16);
}

TEST(StartDetached, TheCommandLivesOnByItselfWithNothingOfTheDoors) {
  char tmpl[] = "/tmp/tumbler-detached-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  const std::string gate = dir + "/gate", out = dir + "/out", done = dir + "/done";
  ASSERT_EQ(mkfifo(gate.c_str(), 0600), 0);

  // What the door holds while a caller plays: a descriptor without close-on-exec (the
  // caller's line as a board passes it), signals blocked, SIGPIPE ignored.
  int line[2];
  ASSERT_EQ(pipe(line), 0);
  sigset_t blocked, old;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGTERM);
  sigprocmask(SIG_BLOCK, &blocked, &old);
  struct sigaction ignore{}, oldPipe{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &oldPipe);
  setenv("TUMBLER_SCORE_LOG", "/the/door's/own", 1);

  const std::string n = "'" + out + ".new'";
  const std::string command = "ls /proc/self/fd > " + n + "; echo \"pid $$ session $(cut -d' ' -f6 /proc/$$/stat)\" >> " +
                              n + "; echo \"log=$TUMBLER_SCORE_LOG player=$TUMBLER_PLAYER\" >> " + n + "; mv " + n + " '" +
                              out + "'; timeout 30 cat '" + gate + "' >/dev/null; touch '" + done + "'";
  std::string error;
  const bool started =
      platform::StartDetached(command, {{"TUMBLER_SCORE_LOG", "/door/TBSCOR.DAT"}, {"TUMBLER_PLAYER", "$(x) `y`"}}, error);
  // The masks as the command got them: read by the first process itself, as the shell
  // blocks signals for a moment around each command it forks.
  const std::string sig = dir + "/sig";
  const bool sigStarted = platform::StartDetached("exec grep '^Sig' /proc/self/status > '" + sig + "'", {}, error);

  sigprocmask(SIG_SETMASK, &old, nullptr);
  sigaction(SIGPIPE, &oldPipe, nullptr);
  unsetenv("TUMBLER_SCORE_LOG");
  close(line[0]);
  close(line[1]);
  ASSERT_TRUE(started && sigStarted) << error;

  // Not waited for: the command is still held at the gate. Nor left as a child.
  EXPECT_FALSE(Exists(done));
  errno = 0;
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);

  ASSERT_TRUE(AwaitFile(out));
  const std::string seen = Slurp(out);
  std::istringstream fds(seen);
  std::string fd;
  std::string listed;
  while (fds >> fd && fd != "pid") listed += fd + " ";
  EXPECT_EQ(listed, "0 1 2 3 ") << seen;  // 3: the directory ls reads
  std::string masks;
  for (int i = 0; i < 2000 && masks.find("SigCgt") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    masks = Slurp(sig);
  }
  EXPECT_EQ(Mask(masks, "SigBlk"), 0u) << masks;
  EXPECT_EQ(Mask(masks, "SigIgn") & (1ull << (SIGPIPE - 1)), 0u) << masks;
  const size_t session = seen.find(" session ");
  ASSERT_NE(session, std::string::npos);
  // Out of the door's session: the board's hang-up of the door's group does not reach it.
  EXPECT_NE(std::stol(seen.substr(session + 9)), static_cast<long>(getsid(0))) << seen;
  // Text in the environment stays text: nothing of it is run.
  EXPECT_NE(seen.find("log=/door/TBSCOR.DAT player=$(x) `y`"), std::string::npos) << seen;

  std::ofstream(gate) << "go\n";
  EXPECT_TRUE(AwaitFile(done));
  [[maybe_unused]] int rc = std::system(("rm -rf '" + dir + "'").c_str());
}

TEST(StartDetached, AFailureIsToldByAWatcherThatHoldsNothingOfTheDoors) {
  char tmpl[] = "/tmp/tumbler-detached-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  struct Case {
    std::string command, told;
  };
  const Case cases[] = {
      {"exit 3", "exit status 3"},
      {"kill -9 $$", "killed by signal 9"},
      {"/nonexistent/tumbler scores", "exit status 127"},
      {"touch '" + dir + "/ran'", ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const std::string told = dir + "/told" + std::to_string(n), gate = dir + "/gate" + std::to_string(n);
    ++n;
    // The caller's line as the door holds it: its write end open across exec.
    int line[2];
    ASSERT_EQ(pipe(line), 0);
    std::string error;
    const bool started = platform::StartDetached(
        "while [ ! -e '" + gate + "' ]; do sleep 0.05; done; " + c.command, {}, error,
        [told](const std::string& how) { std::ofstream(told + ".new") << how; rename((told + ".new").c_str(), told.c_str()); });
    ASSERT_TRUE(started) << error;
    // Once the door lets go of its line, nobody holds it: the far end reads its end
    // while the command still waits.
    close(line[1]);
    char byte;
    EXPECT_EQ(read(line[0], &byte, 1), 0);
    close(line[0]);
    std::ofstream(gate) << "";
    if (c.told.empty()) {
      ASSERT_TRUE(AwaitFile(dir + "/ran"));
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      EXPECT_FALSE(Exists(told));
    } else {
      ASSERT_TRUE(AwaitFile(told));
      EXPECT_EQ(Slurp(told), c.told);
    }
  }
  [[maybe_unused]] int rc = std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
