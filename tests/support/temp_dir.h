// A scratch directory on disk for the tests that need real files (modes, links, other
// users), and the few file and process helpers that go with it.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/file.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/system.h"

namespace testing_support {

struct TempDir {
  std::string path;
  TempDir() {
    char name[] = "/tmp/tumbler-files-XXXXXX";
    path = mkdtemp(name);
    chmod(path.c_str(), 0755);  // a child that drops root must get in
  }
  ~TempDir() {
    chmod(path.c_str(), 0755);
    std::string cmd = "rm -rf '" + path + "'";
    [[maybe_unused]] int rc = std::system(cmd.c_str());
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string File(const std::string& name) const { return path + "/" + name; }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    DIR* d = opendir(path.c_str());
    while (dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    closedir(d);
    return names;
  }
  // Names that are no regular file: a FIFO, a link to it, a device and a directory.
  std::vector<std::string> NotRegularFiles() const {
    EXPECT_EQ(mkfifo(File("fifo").c_str(), 0644), 0);
    EXPECT_EQ(mkdir(File("dir").c_str(), 0755), 0);
    EXPECT_EQ(symlink("fifo", File("to-fifo").c_str()), 0);
    return {File("fifo"), File("to-fifo"), "/dev/zero", File("dir")};
  }
};

inline void Write(const std::string& path, const std::string& bytes, mode_t mode) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  fchmod(fd, mode);
  close(fd);
}

inline std::string Read(const std::string& path) {
  std::string out;
  EXPECT_EQ(platform::ReadWholeFile(path, out), 0);
  return out;
}

// Runs `body` in a child as a user who cannot write the test's directory (nobody, when
// we are root), with writes limited to `sizeLimit` bytes; the child's exit status, or
// -1 when the child could not drop root.
template <class Body>
int AsOtherUser(rlim_t sizeLimit, Body body) {
  pid_t pid = fork();
  if (pid == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(255);
    signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
    rlimit limit{sizeLimit, sizeLimit};
    setrlimit(RLIMIT_FSIZE, &limit);
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 255) return -1;
  return WEXITSTATUS(status);
}

template <class Body>
int AsOtherUser(Body body) {
  return AsOtherUser(RLIM_INFINITY, body);
}

// Another node that takes the lock of `path` and never lets go (stopped, or stuck on a
// dead disk), until this is gone.
struct LockHeldForever {
  int held[2] = {-1, -1};
  pid_t holder = -1;
  explicit LockHeldForever(const std::string& path) {
    EXPECT_EQ(pipe(held), 0);
    holder = fork();
    if (holder == 0) {
      int fd = open(path.c_str(), O_RDONLY);
      flock(fd, LOCK_EX);
      [[maybe_unused]] ssize_t n = write(held[1], "x", 1);
      pause();
      _exit(0);
    }
    char x;
    EXPECT_EQ(read(held[0], &x, 1), 1);
  }
  ~LockHeldForever() {
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    close(held[0]);
    close(held[1]);
  }
  LockHeldForever(const LockHeldForever&) = delete;
  LockHeldForever& operator=(const LockHeldForever&) = delete;
};

// The run goes on a while, then the BBS hangs up: the platform's waits end from then on
// until this is gone.
struct HangUpSoon {
  static inline std::atomic<bool> hungUp{false};
  std::thread hangUp;
  HangUpSoon() {
    hungUp = false;
    platform::SetRunEnding(-1, [] { return hungUp.load(); });
    hangUp = std::thread([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      hungUp = true;
    });
  }
  void Join() {
    if (hangUp.joinable()) hangUp.join();
  }
  ~HangUpSoon() {
    Join();
    platform::SetRunEnding(-1, nullptr);
  }
  HangUpSoon(const HangUpSoon&) = delete;
  HangUpSoon& operator=(const HangUpSoon&) = delete;
};

}  // namespace testing_support
