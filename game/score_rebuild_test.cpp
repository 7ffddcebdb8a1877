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
#include "support/temp_dir.h"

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

using testing_support::AsOtherUser;
using testing_support::Read;
using testing_support::TempDir;
using testing_support::Write;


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
  for (const std::string& path : dir.NotRegularFiles()) {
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
  testing_support::LockHeldForever otherNode(path);
  // The run goes on a while, then the BBS hangs up: the waits end and go on unlocked.
  testing_support::HangUpSoon hangUp;
  EXPECT_EQ(platform::AppendLocked(path, "more\r\n"), 0);
  hangUp.Join();
  bool readFailed = true;
  EXPECT_EQ(RebuildFrom(path, dir.File("board"),
                        Whole([](const platform::PieceSource& log, const platform::PieceSink& sink) {
                          for (std::string_view piece; log(piece);) sink(piece);
                        }),
                        readFailed), 0);
  EXPECT_EQ(Read(dir.File("board")), "record\r\nmore\r\n");
}
