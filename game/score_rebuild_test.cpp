// The rounds of the table's rebuild against other nodes and against the files: a
// game appended meanwhile, a table from the future, a board that must be rewritten in
// place, a log that is no regular file, a lock that another node never lets go of.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "game/scores.h"
#include "platform/files.h"
#include "platform/system.h"

namespace {

// A target made whole every time.
TargetMaker Whole(std::function<void(const platform::PieceSource&, const platform::PieceSink&)> build) {
  TargetMaker make;
  make.build = [build](const platform::PieceSource& source, const platform::PieceSink& sink) {
    build(source, sink);
    return false;
  };
  return make;
}

struct TempDir {
  std::string path;
  TempDir() {
    char name[] = "/tmp/tumbler-rebuild-XXXXXX";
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

// Runs `body` in a child as a user who cannot write the test's directory (nobody, when
// we are root); the child's exit status, or -1 when the child could not drop root.
template <class Body>
int AsOtherUser(Body body) {
  pid_t pid = fork();
  if (pid == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(255);
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 255) return -1;
  return WEXITSTATUS(status);
}

std::atomic<bool> runEnding{false};
bool RunEndingForTest() { return runEnding.load(); }

}  // namespace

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
  ASSERT_EQ(RebuildFrom(log, table, Whole(copy), readFailed), 0);
  EXPECT_FALSE(readFailed);
  EXPECT_EQ(made, 2);
  EXPECT_EQ(Read(table), "table of one\ntwo\n");

  ASSERT_EQ(RebuildFrom(log, table, Whole(copy), readFailed), 0);
  EXPECT_EQ(made, 2) << "made again though the table already holds the whole log";
  EXPECT_EQ(platform::AppendLocked(log, "three\n"), 0);
  ASSERT_EQ(RebuildFrom(log, table, Whole(copy), readFailed), 0);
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
  ASSERT_EQ(RebuildFrom(log, table, Whole([](const platform::PieceSource&, const platform::PieceSink& sink) {
    sink("new\n");
  }), readFailed), 0);
  EXPECT_EQ(Read(table), "new\n");
}

// Where the board must be rewritten in place (a directory the door may not write), its
// new contents are whole before anything is written: a round whose update gave up half
// way puts nothing in place, and one whose board another node rewrote meanwhile leaves
// that node's board as it is.
TEST(RebuildFrom, BoardRewrittenInPlaceIsNeverLeftHalfMade) {
  struct Case {
    const char* label;
    bool otherNode;        // another node rewrites the board while this one makes it
    const char* expected;  // the board at the end
  };
  const Case cases[] = {
      {"an update given up half way", false, "table of one\ntwo\n"},
      {"another node's board written meanwhile", true, "the other node's table\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string log = dir.File("log"), board = dir.File("board");
    Write(log, "", 0666);
    Write(board, "", 0666);
    auto append = [&](const std::string& line) {
      return platform::AppendLocked(log, line, [](const platform::PieceSource&) { return std::string(); });
    };
    int builds = 0, updates = 0;
    TargetMaker make;
    make.build = [&](const platform::PieceSource& source, const platform::PieceSink& sink) {
      if (c.otherNode && ++builds == 2) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a later tick than the log's
        platform::ReplaceFile(board, "the other node's table\n");
      }
      std::string all;
      for (std::string_view piece; source(piece);) all += piece;
      sink("table of " + all);
      return true;
    };
    make.update = [&](std::string_view, const platform::PieceSource&, const platform::PieceSink& sink, bool&) {
      ++updates;
      sink("half of a table");
      return false;
    };
    // The board made while the directory could be written, then a game after it could not.
    bool readFailed = false;
    ASSERT_EQ(append("one\n"), 0);
    ASSERT_EQ(RebuildFrom(log, board, make, readFailed), 0);
    chmod(dir.path.c_str(), 0555);
    const int code = AsOtherUser([&] {
      if (append("two\n") != 0) return 2;
      if (c.otherNode) make.update = nullptr;
      if (RebuildFrom(log, board, make, readFailed) != 0) return 3;
      return (c.otherNode ? builds >= 2 : updates == 1) ? 0 : 4;  // the round under test was had
    });
    if (code == -1) GTEST_SKIP() << "cannot run as another user";
    EXPECT_EQ(code, 0) << c.label;
    EXPECT_EQ(Read(board), c.expected) << c.label;
  }
}

TEST(RebuildFrom, ASourceThatIsNoRegularFileIsNotRead) {
  TempDir dir;
  ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0644), 0);
  ASSERT_EQ(mkdir(dir.File("dir").c_str(), 0755), 0);
  ASSERT_EQ(symlink("fifo", dir.File("to-fifo").c_str()), 0);
  for (const std::string& path : {dir.File("fifo"), dir.File("to-fifo"), std::string("/dev/zero"),
                                  dir.File("dir")}) {
    bool readFailed = false;
    EXPECT_NE(RebuildFrom(path, dir.File("board"),
                          Whole([](const platform::PieceSource&, const platform::PieceSink& sink) { sink("x"); }),
                          readFailed), 0) << path;
    EXPECT_TRUE(readFailed) << path;
  }
}

TEST(RebuildFrom, ALockNeverFreedIsGivenUpOnceTheRunEnds) {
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
  EXPECT_EQ(platform::AppendLocked(path, "more\r\n"), 0);
  hangUp.join();
  bool readFailed = true;
  EXPECT_EQ(RebuildFrom(path, dir.File("board"),
                        Whole([](const platform::PieceSource& log, const platform::PieceSink& sink) {
                          for (std::string_view piece; log(piece);) sink(piece);
                        }),
                        readFailed), 0);
  EXPECT_EQ(Read(dir.File("board")), "record\r\nmore\r\n");
  platform::SetRunEnding(-1, nullptr);
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  close(held[0]);
  close(held[1]);
}
