// The scoreboard brought up to date from the board the last rebuild left: whatever
// happened to the log or the board between two rebuilds, the board is the one the
// whole log makes, and only appends made by the door let the last board stand in for
// the records before them.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "bench/quadratic_scoreboard.h"
#include "game/game.h"
#include "game/scores.h"
#include "platform/files.h"

namespace {

// The mark on the board. Proved asks for it by this spelling, so it has to match the one the
// rebuild writes.
constexpr const char* kMadeFrom = "user.tumbler.made-from";
// The mark on the log. The case that puts back an old log saves it beforehand and sets it again.
constexpr const char* kAppended = "user.tumbler.appended";

struct Files {
  std::string dir;
  int updates = 0;  // rebuilds made from the last board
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
  static std::string Read(const std::string& path) {
    std::string text;
    return platform::ReadWholeFileShared(path, text) == 0 ? text : "(unreadable)";
  }
  bool Proved() const { return getxattr(board().c_str(), kMadeFrom, nullptr, 0) > 0; }
  // As the game appends its record: a damaged end is mended first.
  void Append(const std::string& records) const {
    ASSERT_EQ(platform::AppendLocked(log(), records, [](const platform::PieceSource& text) {
                LogEnd end;
                std::string_view piece;
                while (text(piece)) AddToLogEnd(end, piece);
                return LogRepair(end);
              }),
              0);
  }
  void Rebuild() {
    TargetMaker make = ScoreboardMaker(board());
    make.update = [this, update = make.update](std::string_view added, const platform::PieceSource& old,
                                               const platform::PieceSink& out, bool& extendable) {
      const bool done = update(added, old, out, extendable);
      updates += done ? 1 : 0;
      return done;
    };
    bool readFailed = false;
    ASSERT_EQ(RebuildFrom(log(), board(), make, readFailed), 0);
  }
  // A change by hand comes later than the door's last write: one stamped within the
  // marks' slack could not be told from none. The file system's stamps can trail the
  // clock under load, so the wait is for them, not for the clock.
  static void Later(const std::string& fileInDir) {
    const std::string dir = fileInDir.substr(0, fileInDir.rfind('/'));
    auto stamp = [](const std::string& path) {
      struct stat st{};
      return stat(path.c_str(), &st) == 0 ? st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec : 0LL;
    };
    const long long last = std::max(stamp(dir + "/tbscor.dat"), stamp(dir + "/tbtopscs.dat"));
    for (int tries = 0; tries < 1000; ++tries) {
      ASSERT_EQ(platform::ReplaceFile(dir + "/stamp", "x"), 0);
      if (stamp(dir + "/stamp") > last + platform::kMarkSlack) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    FAIL() << "the file system's stamps did not move on";
  }
  static void EditInPlace(const std::string& path, const std::string& from, const std::string& to) {
    Later(path);
    std::string text = Read(path);
    ASSERT_NE(text.find(from), std::string::npos) << from;
    text.replace(text.find(from), from.size(), to);
    const int fd = open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(text.size())), 0);
    close(fd);
  }
  // The same with the file's times put back after it (touch -r, rsync --inplace -t).
  static void EditKeepingTimes(const std::string& path, const std::string& from, const std::string& to) {
    struct stat was{};
    ASSERT_EQ(stat(path.c_str(), &was), 0);
    EditInPlace(path, from, to);
    const timespec times[2] = {was.st_atim, was.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
  // An editor's save as a new file that keeps the old one's extended attributes.
  static void ReplaceKeepingMarks(const std::string& path, const std::string& text) {
    Later(path);
    std::string marks[2] = {std::string(256, '\0'), std::string(256, '\0')};
    const char* names[2] = {kMadeFrom, kAppended};
    ssize_t sizes[2];
    for (int k = 0; k < 2; ++k) sizes[k] = getxattr(path.c_str(), names[k], marks[k].data(), marks[k].size());
    ASSERT_EQ(platform::ReplaceFile(path, text), 0);
    for (int k = 0; k < 2; ++k)
      if (sizes[k] > 0) setxattr(path.c_str(), names[k], marks[k].data(), static_cast<size_t>(sizes[k]), 0);
  }
};

// One record as the log holds it. The caller gives the total with its leading blank; an empty date
// makes a record the reader passes over.
std::string Rec(const std::string& name, const std::string& total, const std::string& date = "01-02-1994") {
  return name + "\r\n" + total + "\r\n" + date + "\r\n";
}

const std::string kStart = Rec("Alice", " 300000") + Rec("Bob", " 200000") + Rec("Carol", " 200000") +
                           Rec("Dave", " 100000") + Rec("Bob", " 250000", "03-04-1994") +
                           Rec("J.R. Smith", " 150000") + Rec("Jr.", " 150000") + Rec("Jr", " 150000") +
                           Rec("[TAG]A player with a long name", " 100000");

std::string Players(int n) {
  std::string records;
  for (int k = 0; k < n; ++k) records += Rec("Newcomer " + std::to_string(k), " " + std::to_string(k * 1000));
  return records;
}

// Not updated but proved means the board was made whole and got a fresh mark; neither means that
// the rebuild after it has to be whole as well.
struct Case {
  const char* what;
  std::function<void(Files&)> change;  // what happens to the files after the first board
  bool updated;  // whether the next board is made from the last one
  bool proved;   // whether that board can be updated in turn
};

TEST(ScoreboardUpdate, AgreesWithTheWholeLogWhateverChanged) {
  auto append = [](std::string records) { return [records](Files& f) { f.Append(records); }; };
  const Case cases[] = {
      {"a player moves up", append(Rec("Dave", " 400000")), true, true},
      {"a player moves down", append(Rec("Alice", " 50000")), true, true},
      {"ties go after the older records",
       append(Rec("Eve", " 200000") + Rec("Dave", " 250000") + Rec("Fay", " 300000")), true, true},
      {"a new player last and first", append(Rec("Gus", " 0") + Rec("Hal", " 9999999") + Rec("Gus", " 1")), true,
       true},
      {"records that do not count", append(Rec("Dave", "junk") + Rec("Alice", " 1", "") + Rec("   ", " 5")), true,
       true},
      {"other forms of totals and dates",
       append(Rec("Ivy", " 12345678", "someday") + Rec("Bob", " 1.5") + Rec("Jo", "-3")), true, true},
      {"the same player several times", append(Rec("Bob", " 1") + Rec("Bob", " 7")), true, true},
      {"a dotted name", append(Rec("J.R. Smith", " 350000") + Rec("A.B", " 2")), true, true},
      // Names whose line does not tell where they end: only the index beside the board does.
      {"names ending in dots beside the same name without",
       append(Rec("Jr.", " 300000") + Rec("Alice", " 3") + Rec("Jr", " 300000") + Rec("Jr..", " 5")), true, true},
      {"a name of twenty bytes ending in a dot", append(Rec("Nineteen bytes name.", " 7") + Rec("Bob", " 8")), true,
       true},
      {"names longer than their column",
       append(Rec("[TAG]A player with a long name", " 9") + Rec("John Smith Jr. of Somewhere.", " 400000") +
              Rec("Dave", " 1")),
       true, true},
      {"a long name that holds what looks like a total and a date",
       append(Rec("Bob................. 250000..............03-04-1994", " 260000") + Rec("Bob", " 260000")), true,
       true},
      {"a total the board shows rounded", append(Rec("Ivy", " 12345678") + Rec("Alice", " 3.25")), true, true},
      {"a board with the index of the board before it",
       [](Files& f) {
         const std::string stale = Files::Read(BoardIndexPath(f.board()));
         f.Append(Rec("Dave", " 400000"));
         f.Rebuild();
         ASSERT_EQ(platform::ReplaceFile(BoardIndexPath(f.board()), stale), 0);
         f.Append(Rec("Jr.", " 5"));
       },
       false, true},
      {"a board without its index",
       [](Files& f) {
         ASSERT_EQ(unlink(BoardIndexPath(f.board()).c_str()), 0);
         f.Append(Rec("Dave", " 400000"));
       },
       false, true},
      {"more new players than are placed one by one", append(Players(65)), false, true},
      {"a log edited in place, its length kept, then a game",
       [](Files& f) {
         Files::EditInPlace(f.log(), " 100000", " 999999");
         f.Append(Rec("Eve", " 1"));
       },
       false, true},
      {"a name in mid-log edited in place, its time put back, then a game",
       [](Files& f) {
         f.Append(Players(20));  // the edit then lies before the log's last bytes, which are checked
         f.Rebuild();
         Files::EditKeepingTimes(f.log(), "Carol", "Caryl");
         f.Append(Rec("Eve", " 1"));
       },
       false, true},
      {"a total in mid-log edited in place, its time put back, then a game",
       [](Files& f) {
         f.Append(Players(20));  // the edit then lies before the log's last bytes, which are checked
         f.Rebuild();
         Files::EditKeepingTimes(f.log(), " 100000", " 999999");
         f.Append(Rec("Eve", " 1"));
       },
       false, true},
      {"a log edited in place and no game since",
       [](Files& f) { Files::EditInPlace(f.log(), "Carol", "Caryl"); }, false, false},
      {"a log saved as a new file with its marks, then a game",
       [](Files& f) {
         std::string text = Files::Read(f.log());
         text.replace(text.find(" 300000"), 7, " 000001");
         Files::ReplaceKeepingMarks(f.log(), text);
         f.Append(Rec("Eve", " 1"));
       },
       false, true},
      {"a log cut short, then a game",
       [](Files& f) {
         Files::Later(f.log());
         const size_t last = Rec("[TAG]A player with a long name", " 100000").size();
         ASSERT_EQ(truncate(f.log().c_str(), static_cast<off_t>(kStart.size() - last)), 0);
         f.Append(Rec("Eve", " 1"));
       },
       false, true},
      {"a record added by another program without its last line end, then a game",
       [](Files& f) {
         Files::Later(f.log());
         const int fd = open(f.log().c_str(), O_WRONLY | O_APPEND);
         ASSERT_GE(fd, 0);
         const std::string partial = "Mallory\r\n 9999999\r\n01-01-1994";
         ASSERT_EQ(write(fd, partial.data(), partial.size()), static_cast<ssize_t>(partial.size()));
         close(fd);
         f.Append(Rec("Eve", " 1"));
       },
       false, true},
      {"a log put back from a copy of its past, its time and mark kept, then a longer game",
       [](Files& f) {
         const std::string copy = Files::Read(f.log());
         struct stat was{};
         ASSERT_EQ(stat(f.log().c_str(), &was), 0);
         std::string mark(256, '\0');
         const ssize_t n = getxattr(f.log().c_str(), kAppended, mark.data(), mark.size());
         ASSERT_GT(n, 0);
         f.Append(Rec("Eve", " 1"));
         f.Rebuild();  // from the last board: it now holds Eve's game
         const int fd = open(f.log().c_str(), O_WRONLY | O_TRUNC);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(write(fd, copy.data(), copy.size()), static_cast<ssize_t>(copy.size()));
         close(fd);
         const timespec times[2] = {was.st_atim, was.st_mtim};
         ASSERT_EQ(utimensat(AT_FDCWD, f.log().c_str(), times, 0), 0);
         ASSERT_EQ(setxattr(f.log().c_str(), kAppended, mark.data(), static_cast<size_t>(n), 0), 0);
         f.Append(Rec("Frederick", " 2"));
       },
       false, true},
      {"a board edited in place, its length kept",
       [](Files& f) {
         Files::EditInPlace(f.board(), "Alice", "Alibi");
         f.Append(Rec("Eve", " 1"));
       },
       false, true},
      {"a board line edited in place, its time put back",
       [](Files& f) {
         Files::EditKeepingTimes(f.board(), "Alice", "Alibi");
         f.Append(Rec("Eve", " 1"));
       },
       false, true},
      {"a board saved as a new file with its mark",
       [](Files& f) {
         std::string text = Files::Read(f.board());
         text.replace(text.find("Alice"), 5, "Alibi");
         Files::ReplaceKeepingMarks(f.board(), text);
         f.Append(Rec("Eve", " 1"));
       },
       false, true},
      {"a board without its mark",
       [](Files& f) {
         removexattr(f.board().c_str(), kMadeFrom);
         f.Append(Rec("Dave", " 400000"));
       },
       false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Files f;
    f.Append(kStart);
    f.Rebuild();
    ASSERT_TRUE(f.Proved()) << "the whole build leaves its mark";
    c.change(f);
    f.updates = 0;
    f.Rebuild();
    EXPECT_EQ(Files::Read(f.board()), QuadraticScoreboard(Files::Read(f.log())));
    EXPECT_EQ(f.updates, c.updated ? 1 : 0);
    EXPECT_EQ(f.Proved(), c.proved);
    // And the next game from there.
    f.Append(Rec("Zed", " 250000"));
    f.updates = 0;
    f.Rebuild();
    EXPECT_EQ(Files::Read(f.board()), QuadraticScoreboard(Files::Read(f.log())));
    EXPECT_EQ(f.updates, c.proved ? 1 : 0);
  }
}

TEST(ScoreboardUpdate, TheGameStartTakesTheStandingFromTheBoardWhileItIsProven) {
  Files f;
  const std::string home = std::filesystem::current_path();
  std::filesystem::current_path(f.dir);
  struct Back {
    std::string dir;
    ~Back() { std::filesystem::current_path(dir); }
  } back{home};
  f.Append(kStart + Rec("Ivy", " 12345678") + Rec("", " 99999999"));
  f.Rebuild();
  f.Append(Rec("Jr.", " 160000"));
  f.Rebuild();
  // (caller, total, best total, best holder): the last record of each name exactly, the
  // best of every record (an unnamed one too), whatever the board's column shows.
  auto standing = [](const std::string& caller) {
    GameState s;
    ScanScoreLog(caller, s);
    return std::make_tuple(s.callerTotal, s.bestTotal, s.bestName);
  };
  const auto kBest = std::make_tuple(99999999.0f, std::string());
  for (const auto& [caller, total] : std::vector<std::pair<std::string, float>>{
           {"Bob", 250000}, {"Jr.", 160000}, {"Jr", 150000}, {"Ivy", 12345678}, {"Newcomer", 0},
           {"[TAG]A player with a long name", 100000}}) {
    const auto want = std::make_tuple(total, std::get<0>(kBest), std::get<1>(kBest));
    EXPECT_EQ(standing(caller), want) << caller;
    EXPECT_EQ(standing(caller), std::make_tuple(ScanScoreText(Files::Read(f.log()), caller).callerTotal,
                                                std::get<0>(kBest), std::get<1>(kBest)));
  }
  // Edited by hand, the log alone tells.
  Files::EditInPlace(f.log(), " 250000", " 990000");
  EXPECT_EQ(standing("Bob"), std::make_tuple(990000.0f, 99999999.0f, std::string()));
}

// ReplaceFile stands for a log that did not grow through AppendLocked. Its first board is right
// but unproved; the append of Eve's game lets the next whole build leave a mark, and Fay's game is
// the first to be added by update.
TEST(ScoreboardUpdate, ALogWrittenBeforeAnyMarkIsMadeWholeUntilTheDoorAppends) {
  Files f;
  ASSERT_EQ(platform::ReplaceFile(f.log(), kStart), 0);
  f.Rebuild();
  EXPECT_FALSE(f.Proved()) << "nothing tells that the log is as any append left it";
  f.Append(Rec("Eve", " 1"));
  f.Rebuild();
  EXPECT_TRUE(f.Proved());
  f.Append(Rec("Fay", " 2"));
  f.Rebuild();
  // The count was not reset, so one update in three rebuilds also shows that the first two were
  // made whole.
  EXPECT_EQ(f.updates, 1);
  EXPECT_EQ(Files::Read(f.board()), QuadraticScoreboard(Files::Read(f.log())));
}

}  // namespace
