#include "platform/system.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/console.h"

namespace {

// The door ignores SIGPIPE (a caller gone is a failed write) and a board may start
// it with more ignored or blocked; none of it may reach the sysop's shell, whose
// pipelines would then end with "Broken pipe" and whose Ctrl-C would do nothing.
TEST(RealSystem, TheShellStartsWithDefaultSignalsAndNoneBlocked) {
  char dir[] = "/tmp/tumbler-shell-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string out = std::string(dir) + "/status";
  const std::string script = std::string(dir) + "/shell";
  {
    std::ofstream s(script);
    s << "#!/bin/sh\nexec grep -E '^Sig(Ign|Blk):' /proc/self/status > " << out << "\n";
  }
  chmod(script.c_str(), 0755);

  struct sigaction ign{}, oldPipe{}, oldInt{};
  ign.sa_handler = SIG_IGN;
  sigemptyset(&ign.sa_mask);
  sigaction(SIGPIPE, &ign, &oldPipe);
  sigaction(SIGINT, &ign, &oldInt);
  sigset_t blocked, oldMask;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR1);
  sigaddset(&blocked, SIGCHLD);
  sigprocmask(SIG_BLOCK, &blocked, &oldMask);
  const char* oldShell = getenv("SHELL");
  const std::string keptShell = oldShell != nullptr ? oldShell : "";
  setenv("SHELL", script.c_str(), 1);

  platform::SetSystem(nullptr);
  platform::SetDisplay(nullptr);
  platform::Sys().RunShell();

  if (oldShell != nullptr)
    setenv("SHELL", keptShell.c_str(), 1);
  else
    unsetenv("SHELL");
  sigprocmask(SIG_SETMASK, &oldMask, nullptr);
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGPIPE, &oldPipe, nullptr);

  // Signals 32 and 33 are the C library's own: no program can set them, and every
  // program's C library takes them over at its start, whatever it inherited.
  const unsigned long long reserved = (1ULL << 31) | (1ULL << 32);
  std::ifstream in(out);
  std::string blockedMask, ignoredMask;
  std::string name;
  while (in >> name) {
    if (name == "SigBlk:") in >> blockedMask;
    if (name == "SigIgn:") in >> ignoredMask;
  }
  ASSERT_FALSE(blockedMask.empty() || ignoredMask.empty()) << "the shell did not run";
  EXPECT_EQ(std::stoull(blockedMask, nullptr, 16), 0u) << "blocked: " << blockedMask;
  EXPECT_EQ(std::stoull(ignoredMask, nullptr, 16) & ~reserved, 0u) << "ignored: " << ignoredMask;
  const std::string cleanup = std::string("rm -rf '") + dir + "'";
  EXPECT_EQ(std::system(cleanup.c_str()), 0);
}

}  // namespace
