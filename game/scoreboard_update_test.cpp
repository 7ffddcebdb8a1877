// The scoreboard brought up to date from the board the last rebuild left: whatever
// happened to the log or the board between two rebuilds, the board is the one the
// whole log makes.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "bench/quadratic_scoreboard.h"
#include "game/scores.h"
#include "platform/files.h"

namespace {

struct Files {
  std::string dir;
  Files() {
    char name[] = "/tmp/tumbler-board-XXXXXX";
    dir = mkdtemp(name);
  }
  ~Files() {
    std::string cmd = "rm -rf '" + dir + "'";
    [[maybe_unused]] int rc = std::system(cmd.c_str());
  }
  std::string log() const { return dir + "/tbscor.dat"; }
  std::string board() const { return dir + "/tbtopscs.dat"; }
  std::string Read(const std::string& path) const {
    std::string text;
    return platform::ReadWholeFileShared(path, text) == 0 ? text : "(unreadable)";
  }
  bool Proved() const { return getxattr(board().c_str(), "user.tumbler.made-from", nullptr, 0) > 0; }
  void Rebuild() const {
    platform::IncrementalBuild make;
    make.build = [](const platform::PieceSource& text, const platform::PieceSink& out) {
      return BuildScoreboard(text, out);
    };
    make.update = UpdateScoreboard;
    bool readFailed = false;
    ASSERT_EQ(platform::RebuildFrom(log(), board(), make, readFailed), 0);
    // The next change must count as later than this board.
    struct stat b{};
    stat(board().c_str(), &b);
    timespec times[2] = {{0, UTIME_OMIT}, {b.st_mtim.tv_sec - 2, 0}};
    utimensat(AT_FDCWD, board().c_str(), times, 0);
  }
};

std::string Rec(const std::string& name, const std::string& total, const std::string& date = "01-02-1994") {
  return name + "\r\n" + total + "\r\n" + date + "\r\n";
}

const std::string kStart = Rec("Alice", " 300000") + Rec("Bob", " 200000") + Rec("Carol", " 200000") +
                           Rec("Dave", " 100000") + Rec("Bob", " 250000", "03-04-1994");

struct Case {
  const char* what;
  std::function<std::string(const std::string& log)> change;  // the log after it
  bool proved;  // whether the new board can be updated in turn
  std::function<void(const Files&)> also = nullptr;  // done to the files besides
};

TEST(ScoreboardUpdate, AgreesWithTheWholeLogWhateverChanged) {
  const Case cases[] = {
      {"a player moves up", [](const std::string& l) { return l + Rec("Dave", " 400000"); }, true},
      {"a player moves down", [](const std::string& l) { return l + Rec("Alice", " 50000"); }, true},
      {"ties go after the older records",
       [](const std::string& l) { return l + Rec("Eve", " 200000") + Rec("Dave", " 250000") + Rec("Fay", " 300000"); },
       true},
      {"a new player last and first",
       [](const std::string& l) { return l + Rec("Gus", " 0") + Rec("Hal", " 9999999") + Rec("Gus", " 1"); }, true},
      {"records that do not count",
       [](const std::string& l) { return l + Rec("Dave", "junk") + Rec("Alice", " 1", "") + Rec("   ", " 5"); }, true},
      {"other forms of totals and dates",
       [](const std::string& l) {
         return l + Rec("Ivy", " 12345678", "someday") + Rec("Bob", " 1.5") + Rec("Jo", "-3");
       },
       true},
      {"the same player several times", [](const std::string& l) { return l + Rec("Bob", " 1") + Rec("Bob", " 7"); },
       true},
      {"a name its line would not give back",
       [](const std::string& l) { return l + Rec("Al.", " 300000") + Rec("Alice", " 3"); }, false},
      {"a name longer than its column", [](const std::string& l) { return l + Rec("A player with a long name", " 9"); },
       false},
      {"a record cut short", [](const std::string& l) { return l + "Kim\r\n 7\r\n"; }, false},
      {"an edited total, the length kept",
       [](const std::string& l) {
         std::string e = l;
         e.replace(e.find("100000"), 6, "999999");
         return e + Rec("Eve", " 1");
       },
       true},
      {"an edited name", [](const std::string& l) {
         std::string e = l;
         e.replace(e.find("Carol"), 5, "Caryl");
         return e;
       }, true},
      {"a shrunk log", [](const std::string& l) { return l.substr(0, l.size() - Rec("Bob", " 250000", "03-04-1994").size()); },
       true},
      {"an emptied log", [](const std::string&) { return std::string(); }, true},
      {"no proof", [](const std::string& l) { return l + Rec("Dave", " 400000"); }, true,
       [](const Files& f) { removexattr(f.board().c_str(), "user.tumbler.made-from"); }},
      {"an edited board, its length kept", [](const std::string& l) { return l + Rec("Eve", " 1"); }, true,
       [](const Files& f) {
         std::string b = f.Read(f.board());
         b.replace(b.find("Alice"), 5, "Alibi");
         std::string proof(64, '\0');
         const ssize_t n = getxattr(f.board().c_str(), "user.tumbler.made-from", proof.data(), proof.size());
         ASSERT_GT(n, 0);
         ASSERT_EQ(platform::ReplaceFile(f.board(), b), 0);
         setxattr(f.board().c_str(), "user.tumbler.made-from", proof.data(), static_cast<size_t>(n), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Files f;
    ASSERT_EQ(platform::ReplaceFile(f.log(), kStart), 0);
    f.Rebuild();
    ASSERT_TRUE(f.Proved()) << "the whole build leaves its proof";
    const std::string log = c.change(kStart);
    ASSERT_EQ(platform::ReplaceFileStart(f.log(), log), 0);
    if (log.size() < kStart.size()) {
      ASSERT_EQ(truncate(f.log().c_str(), static_cast<off_t>(log.size())), 0);
    }
    if (c.also) c.also(f);
    f.Rebuild();
    EXPECT_EQ(f.Read(f.board()), QuadraticScoreboard(log));
    EXPECT_EQ(f.Proved(), c.proved);
    // And once more from there.
    const std::string more = log + Rec("Zed", " 250000");
    ASSERT_EQ(platform::ReplaceFileStart(f.log(), more), 0);
    f.Rebuild();
    EXPECT_EQ(f.Read(f.board()), QuadraticScoreboard(more));
  }
}

}  // namespace
