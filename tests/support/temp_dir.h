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

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/files.h"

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

}  // namespace testing_support
