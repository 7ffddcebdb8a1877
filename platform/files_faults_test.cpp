// ReplaceFile under faults: a door killed while it writes, and a write that does not
// fit (a full disk, here a file-size limit) where the directory cannot be written.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"

namespace {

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

void Write(const std::string& path, const std::string& bytes, mode_t mode) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  fchmod(fd, mode);
  close(fd);
}

std::string Read(const std::string& path) {
  std::string out;
  EXPECT_EQ(platform::ReadWholeFile(path, out), 0);
  return out;
}

// Runs `body` in a child as a user who cannot write `dir` (nobody, when we are root),
// with writes limited to `sizeLimit` bytes; the child's exit status, or -1 when the
// child could not drop root.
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

}  // namespace

TEST(ReplaceFile, KilledMidWriteLeavesNoStrayCopy) {
  TempDir dir;
  const std::string path = dir.File("DOOR.SYS");
  Write(path, "old contents\r\n", 0644);
  const std::string big(128u << 20, 'x');
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    [[maybe_unused]] ssize_t n = write(ready[1], "go", 2);
    _exit(platform::ReplaceFile(path, big));
  }
  close(ready[1]);
  char go[2];
  ASSERT_EQ(read(ready[0], go, 2), 2);
  close(ready[0]);
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFSIGNALED(status)) GTEST_SKIP() << "the write was over before the kill";
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"DOOR.SYS"}) << "a copy was left behind";
  EXPECT_EQ(Read(path), "old contents\r\n");
}

TEST(ReplaceFile, CopyLeftByAKilledDoorGoesAtTheNextWrite) {
  TempDir dir;
  const std::string path = dir.File("DOOR.SYS");
  Write(path, "old\r\n", 0644);
  pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  const std::string dead = ".DOOR.SYS." + std::to_string(gone) + "-0";
  const std::string alive = ".DOOR.SYS." + std::to_string(getpid()) + "-3";
  for (const std::string& name : {dead, alive, std::string(".DOOR.SYS.bak"), std::string(".TBSCOR.DAT.1-0")})
    Write(dir.File(name), "a copy\r\n", 0600);
  ASSERT_EQ(platform::ReplaceFile(path, "new\r\n"), 0);
  std::vector<std::string> names = dir.Names();
  std::sort(names.begin(), names.end());
  // Only the dead door's copy of this file goes; a live door may be about to rename its own.
  EXPECT_EQ(names, (std::vector<std::string>{alive, ".DOOR.SYS.bak", ".TBSCOR.DAT.1-0", "DOOR.SYS"}));
  EXPECT_EQ(Read(path), "new\r\n");
}

TEST(ReplaceFile, FullDiskInUnwritableDirectoryKeepsTheOldFile) {
  const std::string old = std::string(3000, 'o') + "\r\n";
  struct Case {
    const char* label;
    size_t newSize;
    int code;  // what ReplaceFile returns
    bool replaced;
  };
  const Case cases[] = {
      {"new file fits, shorter", 1000, 0, true},
      {"new file fits, longer", 3500, 0, true},
      {"new file does not fit", 6000, 61, false},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string path = dir.File("DOOR.SYS");
    Write(path, old, 0666);
    chmod(dir.path.c_str(), 0555);
    const std::string contents(c.newSize, 'n');
    int code = AsOtherUser(4096, [&] { return platform::ReplaceFile(path, contents); });
    if (code == -1) GTEST_SKIP() << "cannot run as another user";
    EXPECT_EQ(code, c.code) << c.label;
    const std::string now = Read(path);
    EXPECT_TRUE(now == (c.replaced ? contents : old))
        << c.label << ": " << now.size() << " bytes of '" << now.substr(0, 1) << "'";
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"DOOR.SYS"}) << c.label;
  }
}

// Another node's game appended while this node makes its table: the table put in place
// is made again with that game in; and a table newer than the log's last change is
// not made again at all.
TEST(RebuildFrom, AppendDuringTheBuildIsInTheTablePutInPlace) {
  TempDir dir;
  const std::string log = dir.File("log"), table = dir.File("table");
  Write(log, "one\n", 0644);
  int made = 0;
  auto copy = [&](const platform::PieceSource& source, const platform::PieceSink& sink) {
    ++made;
    std::string_view piece;
    std::string all;
    while (source(piece)) all += piece;
    if (made == 1) {
      EXPECT_EQ(platform::AppendLocked(log, "two\n"), 0);  // the other node
    }
    // File times move in clock ticks; a table of the same tick as the log's last change
    // proves nothing and is made again.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    sink("table of " + all);
  };
  bool readFailed = true;
  ASSERT_EQ(platform::RebuildFrom(log, table, copy, readFailed), 0);
  EXPECT_FALSE(readFailed);
  EXPECT_EQ(made, 2);
  EXPECT_EQ(Read(table), "table of one\ntwo\n");

  ASSERT_EQ(platform::RebuildFrom(log, table, copy, readFailed), 0);
  EXPECT_EQ(made, 2) << "made again though the table already holds the whole log";
  EXPECT_EQ(platform::AppendLocked(log, "three\n"), 0);
  ASSERT_EQ(platform::RebuildFrom(log, table, copy, readFailed), 0);
  EXPECT_EQ(made, 3);
  EXPECT_EQ(Read(table), "table of one\ntwo\nthree\n");
  std::vector<std::string> names = dir.Names();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"log", "table"}));
}

// A table dated in the future (the clock set back since it was written) is no proof
// that it holds the log.
TEST(RebuildFrom, TableFromTheFutureIsMadeAgain) {
  TempDir dir;
  const std::string log = dir.File("log"), table = dir.File("table");
  Write(log, "one\n", 0644);
  Write(table, "old\n", 0644);
  timespec future[2] = {{time(nullptr) + 3600, 0}, {time(nullptr) + 3600, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, table.c_str(), future, 0), 0);
  bool readFailed = false;
  ASSERT_EQ(platform::RebuildFrom(log, table, [](const platform::PieceSource&, const platform::PieceSink& sink) {
    sink("new\n");
  }, readFailed), 0);
  EXPECT_EQ(Read(table), "new\n");
}
