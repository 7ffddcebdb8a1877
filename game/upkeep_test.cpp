// Score upkeep: a compacted log gives the door the same boards and totals; compact and
// reset keep the old files beside the new ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "game/scores.h"
#include "game/upkeep.h"
#include "support/harness.h"

using testing_support::DoorHarness;

namespace {

// A record is its name, total and date, each ended by CR LF. Record("Ann", " 10000 ") is 5 + 9 +
// 12 = 26 bytes, the unit behind the sizes the compact command reports below.
std::string Record(const std::string& name, const std::string& total, const std::string& date = "12-01-1994") {
  return name + "\r\n" + total + "\r\n" + date + "\r\n";
}

// Everything the door takes from a log: the scoreboard, and for each name in it (and
// one that is not) the running total and the best total with its holder.
void ExpectSameForTheDoor(const std::string& log, const std::string& compact, const std::string& label) {
  EXPECT_EQ(BuildScoreboard(compact), BuildScoreboard(log)) << label;
  // "nobody" keeps the set from being empty, so the best total and its holder are compared even
  // for a log without records.
  std::set<std::string> names{"nobody"};
  // The names come from the full log, not the compacted one: a player lost in compaction is still
  // scanned and shows up as a differing total.
  ForEachScoreRecord(log, [&](const ScoreRecordView& r) { names.insert(std::string(r.name)); });
  for (const std::string& name : names) {
    const ScoreScan a = ScanScoreText(log, name), b = ScanScoreText(compact, name);
    EXPECT_EQ(b.callerTotal, a.callerTotal) << label << ": " << name;
    EXPECT_EQ(b.bestTotal, a.bestTotal) << label;
    EXPECT_EQ(b.bestName, a.bestName) << label;
  }
}

// Each expected text pins which records stay, and their order. Ann's 50000, Bob's 50000, Ann's
// 50000 must all stay: the first holds the best total, the other two are their players' last.
// Ann's 900000 followed by her 10000 keeps both for the same reason.
TEST(CompactLog, KeepsWhatTheDoorShows) {
  struct Case {
    const char* label;
    std::string log;
    std::string compact;
  } cases[] = {
      {"empty", "", ""},
      {"a player's earlier records go",
       Record("Ann", " 10000 ") + Record("Bob", " 20000 ") + Record("Ann", " 30000 ", "12-02-1994"),
       Record("Bob", " 20000 ") + Record("Ann", " 30000 ", "12-02-1994")},
      {"the first holder of the best total stays (a quit repeats a total)",
       Record("Ann", " 50000 ") + Record("Bob", " 50000 ") + Record("Ann", " 50000 "),
       Record("Ann", " 50000 ") + Record("Bob", " 50000 ") + Record("Ann", " 50000 ")},
      {"an edited log's higher earlier record stays as the best",
       Record("Ann", " 900000 ") + Record("Bob", " 20000 ") + Record("Ann", " 10000 "),
       Record("Ann", " 900000 ") + Record("Bob", " 20000 ") + Record("Ann", " 10000 ")},
      {"records the reader passes over go; lines stay as written",
       Record("Ann", "junk") + Record("Bob", " 1E+07 ", "") + Record("  Cy", "+30000") + "Ann\n 5 \n12-03-1994\n" +
           Record("Cy", " 40000", "12-04-1994"),
       Record("Ann", " 5 ", "12-03-1994") + Record("Cy", " 40000", "12-04-1994")},
      {"an empty name is a player too", Record("", " 70000 ") + Record("Ann", " 10000 ") + Record("", " 0 ") +
                                             Record("", " 70000 "),
       Record("", " 70000 ") + Record("Ann", " 10000 ") + Record("", " 70000 ")},
      {"an unended last line", Record("Ann", " 10000 ") + "Ann\r\n 20000 \r\n12-02-1994",
       Record("Ann", " 20000 ", "12-02-1994")},
  };
  for (const Case& c : cases) {
    const std::string compact = CompactLog(c.log);
    EXPECT_EQ(compact, c.compact) << c.label;
    ExpectSameForTheDoor(c.log, compact, c.label);
    // Compacting must reach its end in one pass. If a second pass still changed something, a
    // repeated command would find work to do on a log it had just compacted.
    EXPECT_EQ(CompactLog(compact), compact) << c.label << ": compact twice";
  }
}

// Random names and totals reach mixes the table above does not list. The fixed seed repeats the
// log from run to run; compilers may order the two gen() calls differently, but no check depends
// on the exact log.
TEST(CompactLog, ALongLogOfManyGames) {
  std::mt19937 gen(3);
  const char* totals[] = {" 0 ", " 10000 ", " 30000 ", " 400000 ", " 1E+07 ", " 12345678 ", "-5", "junk"};
  std::string log;
  for (int i = 0; i < 5000; ++i)
    log += Record("P" + std::to_string(gen() % 300), totals[gen() % 8], i % 97 == 0 ? "" : "12-01-1994");
  const std::string compact = CompactLog(log);
  // With at most 300 names, one last record each and one best record leave at most 301 of 5000,
  // about 6 percent, so a tenth leaves room for records of uneven length.
  EXPECT_LT(compact.size(), log.size() / 10);
  ExpectSameForTheDoor(log, compact, "5000 games");
}

std::vector<std::string> Files(const DoorHarness& h) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(h.Dir())) names.push_back(e.path().filename());
  // A directory iterator gives names in no set order; sorting lets tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(CompactCommand, ArchivesTheOldLogAndCompactsInPlace) {
  DoorHarness h;
  // The clock set here becomes the 094500 in the archive name.
  h.SetTime(9, 45, 0);
  const std::string log = Record("Ann", " 10000 ") + Record("Bob", " 20000 ") + Record("Ann", " 30000 ");
  // The lower-case name checks that the command works on the log under the name it has on disk,
  // and that archive and message keep that case.
  h.WriteFile("tbscor.dat", log);
  std::string out, err;
  EXPECT_EQ(RunCompactCommand({}, out, err), 0) << err;
  // Ann's 30000 is both her last record and the best total, so one record serves for both and only
  // two remain.
  EXPECT_EQ(h.ReadFile("tbscor.dat"), Record("Bob", " 20000 ") + Record("Ann", " 30000 "));
  EXPECT_EQ(h.ReadFile("tbscor.dat.19941220-094500"), log);
  // Three records of 26 bytes make 78, two make 52.
  EXPECT_EQ(out, "tumbler compact: tbscor.dat from 78 to 52 bytes; the old log is tbscor.dat.19941220-094500\n");

  // Nothing more to drop: no second archive.
  EXPECT_EQ(RunCompactCommand({}, out, err), 0);
  // `out` still holds the first run's message, so equality also shows that the command replaces
  // the text rather than adding to it.
  EXPECT_EQ(out, "tumbler compact: tbscor.dat holds only what counts already\n");
  EXPECT_EQ(Files(h), (std::vector<std::string>{"tbscor.dat", "tbscor.dat.19941220-094500"}));
}

// Two archives in the same second, or a file of the sysop's, can want one name; the taken file
// must keep its content and the new archive goes to ".1".
TEST(CompactCommand, AnArchiveNameTakenGetsANumber) {
  DoorHarness h;
  h.SetTime(9, 45, 0);
  h.WriteFile("TBSCOR.DAT", Record("Ann", " 1 ") + Record("Ann", " 2 "));
  h.WriteFile("TBSCOR.DAT.19941220-094500", "someone's own file");
  std::string out, err;
  EXPECT_EQ(RunCompactCommand({}, out, err), 0);
  EXPECT_EQ(h.ReadFile("TBSCOR.DAT.19941220-094500"), "someone's own file");
  EXPECT_EQ(h.ReadFile("TBSCOR.DAT.19941220-094500.1"), Record("Ann", " 1 ") + Record("Ann", " 2 "));
}

// Covers the three exit codes: 0 when there is nothing to compact, 2 for wrong arguments, 1 for a
// file fault.
TEST(CompactCommand, NoLogAndAFault) {
  DoorHarness h;
  std::string out, err;
  EXPECT_EQ(RunCompactCommand({}, out, err), 0);
  EXPECT_EQ(out, "tumbler compact: there is no score log (TBSCOR.DAT) yet\n");
  // Asking for a compaction must not create an empty log or an archive.
  EXPECT_TRUE(Files(h).empty());
  EXPECT_EQ(RunCompactCommand({"now"}, out, err), 2);
  EXPECT_EQ(err, "tumbler compact: it takes no arguments\nusage: tumbler compact\n");

  // A directory in the log's place cannot be read as a file whatever rights the test runs with, so
  // the fault is certain.
  std::filesystem::create_directory(h.Dir() + "/TBSCOR.DAT");
  EXPECT_EQ(RunCompactCommand({}, out, err), 1);
  EXPECT_NE(h.ReadFile("LINTEL.ERR").find(" in Line 1303 "), std::string::npos);
}

TEST(ResetCommand, ArchivesLogAndBoardAndStartsEmpty) {
  DoorHarness h;
  h.SetTime(23, 59, 59);
  const std::string log = Record("Ann", " 10000 ");
  // The old board is built from the log, so its archive can be compared byte for byte.
  const std::string board = BuildScoreboard(log);
  h.WriteFile("TBSCOR.DAT", log);
  h.WriteFile("TBTOPSCS.DAT", board);
  std::string out, err;
  EXPECT_EQ(RunResetCommand({}, out, err), 0) << err;
  EXPECT_EQ(h.ReadFile("TBSCOR.DAT"), "");
  // An empty season's board is the banner line alone, not an empty file.
  EXPECT_EQ(h.ReadFile("TBTOPSCS.DAT"), std::string(kScoreboardBanner) + "\r\n");
  EXPECT_EQ(h.ReadFile("TBSCOR.DAT.19941220-235959"), log);
  EXPECT_EQ(h.ReadFile("TBTOPSCS.DAT.19941220-235959"), board);
  EXPECT_EQ(out,
            "tumbler reset: a new season, the score log and the scoreboard are empty; the old ones are "
            "TBSCOR.DAT.19941220-235959 and TBTOPSCS.DAT.19941220-235959\n");
}

// Without old files there is nothing to archive: only the board is written, no empty log appears,
// and the message names no archives.
TEST(ResetCommand, ANewDoorDirectory) {
  DoorHarness h;
  std::string out, err;
  EXPECT_EQ(RunResetCommand({}, out, err), 0) << err;
  EXPECT_EQ(Files(h), std::vector<std::string>{"TBTOPSCS.DAT"});
  EXPECT_EQ(out, "tumbler reset: a new season, the score log and the scoreboard are empty\n");
}

}  // namespace
