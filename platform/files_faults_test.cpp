// The file routines under faults: a door killed while it writes, a write that does not
// fit (a full disk, here a file-size limit) where the directory cannot be written,
// names that are not files (a FIFO, a device), links, a sparse file of gigabytes, and
// a lock that another node never lets go of.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/file.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/failures.h"
#include "platform/files.h"
#include "platform/system.h"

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

TEST(Files, NamesThatAreNotRegularFilesAreNeitherReadNorWritten) {
  TempDir dir;
  ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0644), 0);
  ASSERT_EQ(mkdir(dir.File("dir").c_str(), 0755), 0);
  ASSERT_EQ(symlink("fifo", dir.File("to-fifo").c_str()), 0);
  // A FIFO nobody writes would block open() and read() for ever; /dev/zero never ends.
  for (const std::string& path : {dir.File("fifo"), dir.File("to-fifo"), std::string("/dev/zero"),
                                  dir.File("dir")}) {
    std::string out = "left over";
    EXPECT_FALSE(platform::FileReadable(path)) << path;
    EXPECT_EQ(platform::ReadWholeFile(path, out), kPathFileAccessError) << path;
    EXPECT_EQ(out, "") << path;
    EXPECT_EQ(platform::ReadWholeFileShared(path, out), kPathFileAccessError) << path;
    EXPECT_EQ(platform::ReadFileRange(path, 0, 128, out), kPathFileAccessError) << path;
    EXPECT_NE(platform::AppendLocked(path, "record\r\n"), 0) << path;
    EXPECT_NE(platform::AppendRecordsLocked(path, std::string(64, 'r'), 64), 0) << path;
    platform::FileReader reader;
    EXPECT_EQ(platform::OpenReader(path, reader, true), kPathFileAccessError) << path;
  }
  // Written back through a link, the FIFO stays what it is.
  EXPECT_EQ(platform::ReplaceFile(dir.File("to-fifo"), "text\r\n"), kPathFileAccessError);
  struct stat st{};
  ASSERT_EQ(lstat(dir.File("fifo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST(ReplaceFile, WhatTheNameStandsForIsWhatChanges) {
  struct Case {
    const char* label;
    void (*make)(const TempDir&);  // DOOR.SYS, and bbs/DOOR.SYS where it stands for that
    const char* otherName;         // a second name that must show the new text
  } cases[] = {
      {"symlink, relative", [](const TempDir& d) { ASSERT_EQ(symlink("bbs/DOOR.SYS", d.File("DOOR.SYS").c_str()), 0); },
       "bbs/DOOR.SYS"},
      {"symlink to a symlink, absolute",
       [](const TempDir& d) {
         ASSERT_EQ(symlink(d.File("bbs/DOOR.SYS").c_str(), d.File("bbs/LINK").c_str()), 0);
         ASSERT_EQ(symlink(d.File("bbs/LINK").c_str(), d.File("DOOR.SYS").c_str()), 0);
       },
       "bbs/DOOR.SYS"},
      {"hard link", [](const TempDir& d) { ASSERT_EQ(link(d.File("bbs/DOOR.SYS").c_str(), d.File("DOOR.SYS").c_str()), 0); },
       "bbs/DOOR.SYS"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    ASSERT_EQ(mkdir(dir.File("bbs").c_str(), 0755), 0);
    Write(dir.File("bbs/DOOR.SYS"), "old\r\n", 0640);
    c.make(dir);
    struct stat before{};
    ASSERT_EQ(lstat(dir.File("DOOR.SYS").c_str(), &before), 0);
    ASSERT_EQ(platform::ReplaceFile(dir.File("DOOR.SYS"), "new\r\n"), 0) << c.label;
    EXPECT_EQ(Read(dir.File("DOOR.SYS")), "new\r\n") << c.label;
    EXPECT_EQ(Read(dir.File(c.otherName)), "new\r\n") << c.label;
    struct stat after{};
    ASSERT_EQ(lstat(dir.File("DOOR.SYS").c_str(), &after), 0);
    EXPECT_EQ(S_ISLNK(after.st_mode), S_ISLNK(before.st_mode)) << c.label << ": the link is gone";
    ASSERT_EQ(stat(dir.File(c.otherName).c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 0640u) << c.label;
    EXPECT_EQ(dir.Names().size(), 2u) << c.label << ": a copy was left behind";
  }
  // A dangling link gets its target made; the link stays.
  TempDir dir;
  ASSERT_EQ(symlink("NEW.SYS", dir.File("DOOR.SYS").c_str()), 0);
  ASSERT_EQ(platform::ReplaceFile(dir.File("DOOR.SYS"), "made\r\n"), 0);
  EXPECT_EQ(Read(dir.File("NEW.SYS")), "made\r\n");
  struct stat st{};
  ASSERT_EQ(lstat(dir.File("DOOR.SYS").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST(ReplaceFileStart, KeepsTheRestOfTheFileWithoutReadingItWhole) {
  TempDir dir;
  const std::string path = dir.File("PCBOARD.SYS");
  // A damaged record file of 2 GB, nearly all hole, with a mark at its very end.
  Write(path, std::string(128, 'r') + "after the record", 0644);
  const off_t size = off_t{2} << 30;
  {
    int fd = open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, "END", 3, size - 3), 3);
    close(fd);
  }
  for (bool hardLinked : {false, true}) {
    if (hardLinked) {
      ASSERT_EQ(link(path.c_str(), dir.File("OTHER").c_str()), 0);
    }
    const std::string head(128, hardLinked ? 'h' : 'n');
    ASSERT_EQ(platform::ReplaceFileStart(path, head), 0);
    struct stat st{};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, size);
    EXPECT_LT(st.st_blocks * 512, off_t{64} << 20) << "the holes were filled";
    std::string got;
    ASSERT_EQ(platform::ReadFileRange(path, 0, 144, got), 0);
    EXPECT_EQ(got, head + "after the record");
    ASSERT_EQ(platform::ReadFileRange(path, size - 3, 3, got), 0);
    EXPECT_EQ(got, "END");
  }
  std::string other;
  ASSERT_EQ(platform::ReadFileRange(dir.File("OTHER"), 0, 128, other), 0);
  EXPECT_EQ(other, std::string(128, 'h')) << "the other name kept the old record";
  // Shorter or missing: the head alone.
  Write(path, "short", 0644);
  ASSERT_EQ(platform::ReplaceFileStart(path, "0123456789"), 0);
  EXPECT_EQ(Read(path), "0123456789");
  ASSERT_EQ(platform::ReplaceFileStart(dir.File("NEW"), "0123"), 0);
  EXPECT_EQ(Read(dir.File("NEW")), "0123");
}

namespace {
std::atomic<bool> runEnding{false};
bool RunEndingForTest() { return runEnding.load(); }
}  // namespace

TEST(Files, ALockNeverFreedIsGivenUpOnceTheRunEnds) {
  TempDir dir;
  const std::string path = dir.File("TBSCOR.DAT");
  Write(path, "record\r\n", 0644);
  // Another node takes the lock and never lets go (stopped, or stuck on a dead disk).
  int held[2];
  ASSERT_EQ(pipe(held), 0);
  pid_t holder = fork();
  if (holder == 0) {
    int fd = open(path.c_str(), O_RDONLY);
    flock(fd, LOCK_EX);
    [[maybe_unused]] ssize_t n = write(held[1], "x", 1);
    pause();
    _exit(0);
  }
  char x;
  ASSERT_EQ(read(held[0], &x, 1), 1);
  // The run goes on a while, then the BBS hangs up: the waits end and go on unlocked.
  runEnding = false;
  platform::SetRunEnding(-1, RunEndingForTest);
  std::thread hangUp([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    runEnding = true;
  });
  std::string out;
  EXPECT_EQ(platform::ReadWholeFileShared(path, out), 0);
  hangUp.join();
  EXPECT_EQ(out, "record\r\n");
  EXPECT_EQ(platform::AppendLocked(path, "more\r\n"), 0);
  platform::FileReader reader;
  ASSERT_EQ(platform::OpenReader(path, reader, false), 0);
  platform::LockFile(reader, platform::LockKind::kExclusive);  // given up, not waited for
  platform::SetRunEnding(-1, nullptr);
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  close(held[0]);
  close(held[1]);
}
