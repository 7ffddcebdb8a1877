#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/quadratic_scoreboard.h"
#include "game/game.h"
#include "game/scores.h"
#include "support/harness.h"

namespace {

std::string Rec(const std::string& name, const std::string& total, const std::string& date) {
  return name + "\r\n" + total + "\r\n" + date + "\r\n";
}

const std::string kBanner = std::string(kScoreboardBanner) + "\r\n";

TEST(ScoreLog, RecordBytes) {
  // A total of more than seven digits can go to exponent form: 12340000 is written 1.234E+07.
  // These totals have a blank ahead in the place of a sign and one behind.
  EXPECT_EQ(ScoreRecordText("Joe Caller", 400000, "12-20-1994"),
            "Joe Caller\r\n 400000 \r\n12-20-1994\r\n");
  EXPECT_EQ(ScoreRecordText("Rich", 12340000, "01-02-2003"), "Rich\r\n 1.234E+07 \r\n01-02-2003\r\n");
  EXPECT_EQ(ScoreRecordText("Nobody", 0, "01-02-2003"), "Nobody\r\n 0 \r\n01-02-2003\r\n");
}

TEST(ScoreLog, NameWithLineBreaksCannotForgeARecord) {
  // Written raw, this name would add a record "Mallory" with a total of ten billion.
  const std::string evil = "Eve\r\n 1E+10 \r\n01-01-1994\r\nMallory\x1b[2J";
  // CR, LF and ESC each become one blank. The three blanks before 1E+10 are the CR, the LF and the
  // blank that was there already.
  std::string log = ScoreRecordText(evil, 10000, "12-20-1994");
  EXPECT_EQ(log, "Eve   1E+10   01-01-1994  Mallory [2J\r\n 10000 \r\n12-20-1994\r\n");
  std::vector<std::string> names;
  ForEachScoreRecord(log, [&](const ScoreRecordView& r) { names.emplace_back(r.name); });
  ASSERT_EQ(names.size(), 1u);
  // The caller still finds the record under the name the BBS gave.
  EXPECT_EQ(ScanScoreText(log, evil).callerTotal, 10000);
  EXPECT_EQ(ScanScoreText(log, "Mallory").callerTotal, 0);
}

TEST(ScoreLog, ReadsWhatIsWhole) {
  struct Case {
    const char* label;
    std::string log;
    std::vector<std::string> names;
  };
  // A record needs three lines, a total that is a number and a date that is not blank. One that
  // fails on its total or date is passed over with its three lines, so the reader stays in step: A
  // and D are still found around B and C.
  const Case cases[] = {
      {"empty", "", {}},
      {"LF line ends", "A\n 10 \n01-01-1994\nB\n 20 \n01-01-1994\n", {"A", "B"}},
      {"last line unended", "A\r\n 10 \r\n01-01-1994", {"A"}},
      {"cut inside a record", Rec("A", " 10 ", "01-01-1994") + "B\r\n 20 \r\n", {"A"}},
      {"name only", Rec("A", " 10 ", "01-01-1994") + "B", {"A"}},
      {"trailing blank line", Rec("A", " 10 ", "01-01-1994") + "\r\n", {"A"}},
      {"total not a number, later records kept",
       Rec("A", " 10 ", "d") + Rec("B", "lots", "d") + Rec("C", "", "d") + Rec("D", " 40 ", "d"),
       {"A", "D"}},
      {"leading blanks skipped, trailing kept", Rec("   Ann  ", "    5", "  01-01-1994"), {"Ann  "}},
      {"empty date: a record completed after a cut, passed over",
       Rec("A", " 10 ", "d") + Rec("B", " 20 ", "") + Rec("C", " 30 ", "   ") + Rec("D", " 40 ", "d"),
       {"A", "D"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> names;
    ForEachScoreRecord(c.log, [&](const ScoreRecordView& r) { names.emplace_back(r.name); });
    EXPECT_EQ(names, c.names) << c.label;
  }
}

// The pieces a file is read in fall anywhere: inside a CR LF, a line, a record.
TEST(ScoreLog, RecordsReadTheSameWhateverThePieces) {
  const std::string longName(kMaxLogLine + 700, 'L');
  // Six records with mixed line ends and an unended last line. The two long names differ only
  // after the part that is kept. Cid's total is not a number, so five records are seen.
  const std::string log = Rec("Ann", " 10 ", "01-01-1994") + "Bob\n 20 \n01-02-1994\n" +
                          Rec(longName, " 30 ", "01-03-1994") + Rec("Cid", "junk", "d") +
                          Rec(longName + "x", " 40 ", "01-04-1994") + "Dee\r\n 50 \r\n01-05-1994";
  // Name, total and date go into one string, so a whole record compares at once. NumberText puts a
  // blank before a total that is not negative, hence "| 30|".
  auto read = [](const TextPieces& pieces) {
    std::vector<std::string> seen;
    ForEachScoreRecord(pieces, [&](const ScoreRecordView& r) {
      seen.push_back(std::string(r.name) + "|" + NumberText(r.total) + "|" + std::string(r.date));
    });
    return seen;
  };
  const std::vector<std::string> whole = read(OnePiece(log));
  ASSERT_EQ(whole.size(), 5u);
  // A line past the longest kept keeps its start, so two names alike there are one.
  EXPECT_EQ(whole[2], std::string(kMaxLogLine, 'L') + "| 30|01-03-1994");
  EXPECT_EQ(whole[3], std::string(kMaxLogLine, 'L') + "| 40|01-04-1994");
  EXPECT_EQ(whole[4], "Dee| 50|01-05-1994");
  for (size_t size : {1, 2, 3, 7, 64, 4095, 4096, 4097, 5000}) {
    size_t at = 0;
    // substr shortens the last piece, and false tells the reader that the text is used up. The
    // position is held outside by reference, so the pieces give the text once and then stay at its
    // end.
    const TextPieces pieces = [&](std::string_view& piece) {
      if (at >= log.size()) return false;
      piece = std::string_view(log).substr(at, size);
      at += piece.size();
      return true;
    };
    EXPECT_EQ(read(pieces), whole) << "pieces of " << size;
    // Rewinds the pieces; without it the scoreboard would be built from nothing.
    at = 0;
    std::string board;
    BuildScoreboard(pieces, [&](std::string_view part) { board += part; });
    EXPECT_EQ(board, BuildScoreboard(log)) << "pieces of " << size;
  }
}

// What is written ahead of the next record on a log whose end was damaged, and what the
// log then reads as: nothing before is removed, and the new record is read.
TEST(ScoreLog, DamagedEndIsMendedBeforeTheNextRecord) {
  const std::string whole = Rec("Ann", " 10 ", "01-01-1994");
  struct Case {
    const char* label;
    std::string log;
    std::string repair;
    std::vector<std::string> names;  // after the repair and Zed's record
  };
  // The repair ends the lines the cut record lacks. After "Bob\r\n 20" one CR LF ends the total
  // and the next makes an empty date, so Bob is passed over and Zed starts on a fresh line. With a
  // cut inside the date there is some date text, so Bob still counts.
  const Case cases[] = {
      {"empty", "", "", {"Zed"}},
      {"whole", whole, "", {"Ann", "Zed"}},
      {"last line end missing (an editor's save)", "Ann\r\n 10 \r\n01-01-1994", "\r\n", {"Ann", "Zed"}},
      {"cut between CR and LF", "Ann\r\n 10 \r\n01-01-1994\r", "\n", {"Ann", "Zed"}},
      {"LF line ends", "Ann\n 10 \n01-01-1994\n", "", {"Ann", "Zed"}},
      {"cut after the total", whole + "Bob\r\n 20 \r\n", "\r\n", {"Ann", "Zed"}},
      {"cut inside the total", whole + "Bob\r\n 20", "\r\n\r\n", {"Ann", "Zed"}},
      {"cut after the name", whole + "Bob\r\n", "\r\n\r\n", {"Ann", "Zed"}},
      {"cut inside the name", whole + "Bo", "\r\n\r\n\r\n", {"Ann", "Zed"}},
      {"cut inside the date: read with what it has", whole + "Bob\r\n 20 \r\n01-0", "\r\n",
       {"Ann", "Bob", "Zed"}},
  };
  for (const auto& c : cases) {
    LogEnd end;
    // Fed five bytes at a time, so what LogEnd has learnt must carry over from one piece to the
    // next.
    for (size_t at = 0; at < c.log.size(); at += 5) AddToLogEnd(end, std::string_view(c.log).substr(at, 5));
    EXPECT_EQ(LogRepair(end), c.repair) << c.label;
    const std::string after = c.log + LogRepair(end) + ScoreRecordText("Zed", 70000, "12-20-1994");
    std::vector<std::string> names;
    ForEachScoreRecord(after, [&](const ScoreRecordView& r) { names.emplace_back(r.name); });
    EXPECT_EQ(names, c.names) << c.label;
    EXPECT_EQ(ScanScoreText(after, "Zed").callerTotal, 70000) << c.label;
    // Zed has 17 dots to fill 20 columns. Had the repair been a line short, the new name, total
    // and date would be read out of step.
    EXPECT_NE(BuildScoreboard(after).find("Zed................. 70000"), std::string::npos) << c.label;
  }
}

TEST(ScoreLog, ScanFindsLastOwnRecordAndFirstBestHolder) {
  const std::string log = Rec("Ann", " 500000 ", "d") + Rec("bob", " 900000 ", "d") +
                          Rec("Bob", " 700000 ", "d") + Rec("Cid", " 900000 ", "d") +
                          Rec("Ann", " 20000 ", "d");
  ScoreScan ann = ScanScoreText(log, "Ann");
  EXPECT_EQ(ann.callerTotal, 20000);  // the latest record, though an earlier one was higher
  EXPECT_EQ(ann.bestTotal, 900000);
  EXPECT_EQ(ann.bestName, "bob");  // the earlier of two equal best totals
  EXPECT_EQ(ScanScoreText(log, "Bob").callerTotal, 700000);  // case matters
  EXPECT_EQ(ScanScoreText(log, "Dee").callerTotal, 0);

  // A total must be above 0 to have a best holder, so a log of zeros leaves the name empty.
  ScoreScan zeros = ScanScoreText(Rec("Ann", " 0 ", "d") + Rec("Bob", " 0 ", "d"), "Ann");
  EXPECT_EQ(zeros.bestTotal, 0);
  EXPECT_EQ(zeros.bestName, "");

  ScoreScan big = ScanScoreText(Rec("Ann", " 1E+07 ", "d"), "Ann");
  EXPECT_EQ(big.callerTotal, 1e7f);
  EXPECT_EQ(big.bestTotal, 1e7f);
}

// The short ways of reading a total are the full reading's value, to the bit.
TEST(ScoreLog, TotalsReadTheShortWayAsInFull) {
  std::vector<std::string> texts = {" 0", " 10000", " 9999999", " 1E+07", " 1.234568E+07", " 2.199E+07",
                                    " 9.999999E+37", " 3.402823E+38", " 1.5", "-3", " 12345678", " 1.2345678901E+20",
                                    " 5.E+07", " 1.5E+071", " 1.5E-03", " 1.0000001E+07", " 7.E", " 4.25e+09.."};
  std::mt19937 gen(31);
  for (int k = 0; k < 20000; ++k) {
    const float f = static_cast<float>(gen() % 100000000) * std::pow(10.0f, static_cast<float>(gen() % 30));
    texts.push_back(NumberText(f));
  }
  for (const std::string& t : texts) {
    float full = 0;
    ParseLeadingNumber(t, full);
    const float shortWay = TotalOf(t);
    EXPECT_EQ(std::memcmp(&full, &shortWay, sizeof full), 0) << t << ": " << full << " vs " << shortWay;
  }
}

TEST(Scoreboard, LinesArePaddedWithDots) {
  const std::string log = Rec("Ann", " 400000 ", "12-20-1994") +
                          Rec("Twenty Characters Ok", " 30000 ", "01-02-1995") +
                          Rec("Twenty-one characters", " 20000 ", "01-03-1995");
  // The total's 20 columns include its blank: " 400000" takes 7 and gets 13 dots. The 21-character
  // name is neither cut nor padded, and makes its line one column wider.
  EXPECT_EQ(BuildScoreboard(log),
            kBanner +
                "Ann................. 400000.............12-20-1994\r\n"
                "Twenty Characters Ok 30000..............01-02-1995\r\n"
                "Twenty-one characters 20000..............01-03-1995\r\n");
}

TEST(Scoreboard, LastRecordPerPlayerRankedByShownTotal) {
  const std::string log = Rec("Ann", " 100000 ", "01-01-1994") +
                          Rec("Bob", " 9990000 ", "01-02-1994") +
                          Rec("Ann", " 200000 ", "01-03-1994") +
                          Rec("", " 9000000 ", "01-04-1994") +    // no name: never listed
                          Rec("Cid", " 200000 ", "01-05-1994") +  // ties with Ann
                          Rec("Dee", " 1E+07 ", "01-06-1994") +
                          Rec("Eve", " 12345678 ", "01-07-1994") +
                          Rec("Fay", " 12345679 ", "01-08-1994") +  // same seven digits as Eve
                          Rec("Ann", " 300000 ", "01-09-1994") +
                          Rec("Ann", " 200000 ", "01-10-1994");
  // Eve and Fay differ by one as numbers but both show 1.234568E+07, so they tie and stay in log
  // order. Ann's earlier 300000 does not count; her last record comes after Cid's, so the tie at
  // 200000 puts Cid first.
  EXPECT_EQ(BuildScoreboard(log),
            kBanner +
                "Eve................. 1.234568E+07.......01-07-1994\r\n"
                "Fay................. 1.234568E+07.......01-08-1994\r\n"
                "Dee................. 1E+07..............01-06-1994\r\n"
                "Bob................. 9990000............01-02-1994\r\n"
                "Cid................. 200000.............01-05-1994\r\n"
                "Ann................. 200000.............01-10-1994\r\n");
}

TEST(Scoreboard, BannerOnlyWithoutNamedPlayers) {
  EXPECT_EQ(BuildScoreboard(""), kBanner);
  // Leading blanks are skipped, so a name of blanks is an empty one and is not listed.
  EXPECT_EQ(BuildScoreboard(Rec("", " 10000 ", "d") + Rec("   ", " 20000 ", "d")), kBanner);
}

// Few names and few distinct totals, so repeats and ties are everywhere.
TEST(Scoreboard, AgreesWithTheQuadraticRebuild) {
  const char* names[] = {"Ann", "ann", "Bob", "", "  Cid", "A name well over twenty chars", "Dee"};
  const char* totals[] = {" 0 ", " 10000 ", " 400000 ", " 1E+07 ", " 12345678 ",
                          " 12345679 ", "-20000", "junk", " 9999999 "};
  std::mt19937 gen(7);
  for (int round = 0; round < 50; ++round) {
    std::string log;
    for (int r = 0; r < 200; ++r)
      log += Rec(names[gen() % 7], totals[gen() % 9], "0" + std::to_string(gen() % 9 + 1) + "-01-1994");
    // Odd rounds end in a record without its date, which both builders must leave out: this 50000
    // may not replace Ann's last whole record.
    if (round % 2 == 1) log += "Ann\r\n 50000 \r\n";  // cut short
    ASSERT_EQ(BuildScoreboard(log), QuadraticScoreboard(log)) << "round " << round;
  }
}

// The files themselves: one file whatever the case of its name.
TEST(ScoreFiles, AppendScanAndRebuildUseOneFileWhateverItsCase) {
  // The harness comes first: the files are named without a directory and must land in its own.
  testing_support::DoorHarness h;
  GameState s;
  ScanScoreLog("Ann", s);  // no log yet: an empty one
  EXPECT_EQ(s.callerTotal, 0);
  EXPECT_EQ(s.bestName, "");

  AppendScoreRecord("Ann", 40000, "12-20-1994");
  EXPECT_EQ(h.ReadFile("TBSCOR.DAT"), "Ann\r\n 40000 \r\n12-20-1994\r\n");
  // With the name now in mixed case, the next append must find this file and not start a second
  // log in upper case.
  std::filesystem::rename("TBSCOR.DAT", "TbScor.Dat");
  AppendScoreRecord("Bob", 50000, "12-21-1994");
  EXPECT_FALSE(std::filesystem::exists("TBSCOR.DAT"));
  ScanScoreLog("Ann", s);
  EXPECT_EQ(s.callerTotal, 40000);
  EXPECT_EQ(s.bestTotal, 50000);
  EXPECT_EQ(s.bestName, "Bob");

  h.WriteFile("tbtopscs.dat", "old table\r\n");
  // Older than the log: a table written after it would be taken as holding it.
  std::filesystem::last_write_time("tbtopscs.dat",
                                   std::filesystem::last_write_time("TbScor.Dat") - std::chrono::seconds(60));
  // The old table is replaced under the lower-case name it has. Where the case of file names
  // counts, a new TBTOPSCS.DAT would leave two scoreboards side by side.
  RebuildScoreboard();
  EXPECT_FALSE(std::filesystem::exists("TBTOPSCS.DAT"));
  EXPECT_EQ(h.ReadFile("tbtopscs.dat"), kBanner +
                                            "Bob................. 50000..............12-21-1994\r\n"
                                            "Ann................. 40000..............12-20-1994\r\n");
}

TEST(ScoreFiles, AppendAfterACutRecordKeepsTheLogAndReadsTheNewGame) {
  testing_support::DoorHarness h;
  const std::string cut = Rec("Ann", " 10000 ", "01-01-1994") + "Bob\r\n 20000 \r\n";
  h.WriteFile("tbscor.dat", cut);
  AppendScoreRecord("Zed", 70000, "12-20-1994");
  // The cut record stays in the log. The added CR LF becomes its empty date line, which makes it
  // one to pass over, so Bob is missing from the scoreboard below.
  EXPECT_EQ(h.ReadFile("tbscor.dat"), cut + "\r\n" + "Zed\r\n 70000 \r\n12-20-1994\r\n");
  GameState s;
  ScanScoreLog("Zed", s);
  EXPECT_EQ(s.callerTotal, 70000);
  RebuildScoreboard();
  EXPECT_EQ(h.ReadFile("TBTOPSCS.DAT"), kBanner +
                                            "Zed................. 70000..............12-20-1994\r\n"
                                            "Ann................. 10000..............01-01-1994\r\n");
}

// A missing log counts as an empty one, and with no earlier scoreboard to match, the file is made
// under the upper-case name.
TEST(ScoreFiles, NewScoreboardGetsTheUpperCaseName) {
  testing_support::DoorHarness h;
  RebuildScoreboard();  // no log at all: banner only
  EXPECT_EQ(h.ReadFile("TBTOPSCS.DAT"), kBanner);
}

}  // namespace
