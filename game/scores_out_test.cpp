// The scores for bulletins and web pages: the door's own scoreboard order, each format's
// promises (80 columns, no markup from names, no outside resources), and the command.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/quadratic_scoreboard.h"
#include "game/scores.h"
#include "game/scores_out.h"
#include "support/harness.h"

using testing_support::DoorHarness;
using testing_support::StripAnsi;

namespace {

std::string Record(const std::string& name, const std::string& total, const std::string& date = "12-01-1994") {
  return name + "\r\n" + total + "\r\n" + date + "\r\n";
}

// The board the players make, in the scoreboard file's own form.
std::string BoardOf(const std::vector<RankedPlayer>& players) {
  // Builds the text back from the parsed players, so a wrong order, name, total or date shows as a
  // difference from BuildScoreboard. The rank is not part of it and has its own test.
  std::string board = std::string(kScoreboardBanner) + "\r\n";
  for (const RankedPlayer& p : players) {
    // totalText comes without its sign blank, so one is put back unless the total is negative:
    // "500000" becomes " 500000", while "-1201" stays. Without it the dots that fill the column
    // would be one too many.
    std::string name = p.name, total = (p.totalText[0] == '-' ? "" : " ") + p.totalText;
    if (name.size() < 20) name.resize(20, '.');
    total.resize(20, '.');
    board += name + total + p.date + "\r\n";
  }
  return board;
}

TEST(RankedPlayers, ListThePlayersAsTheScoreboardDoes) {
  struct Case {
    const char* label;
    std::string log;
  } cases[] = {
      {"empty", ""},
      {"last record wins, lower or not",
       Record("Ann", " 500000 ") + Record("Bob", " 20000 ") + Record("Ann", " 10000 ")},
      {"ties keep the order of the last records",
       Record("Cy", " 30000 ") + Record("Di", " 30000 ") + Record("Cy", " 30000 ") + Record("Ed", " 30000 ")},
      {"exponent totals, equal as the board shows them",
       Record("Big", " 12345678 ") + Record("Bigger", " 12345679 ") + Record("Top", " 1E+08 ")},
      {"names the board pads or not, empty names, passed-over records",
       Record("Dotted...", " 1 ") + Record(std::string(20, 'x'), " 2 ") + Record(std::string(31, 'y'), " 3 ") +
           Record("", " 9999 ") + Record("  Lead", " 4 ") + Record("NoTotal", "junk") + Record("NoDate", " 5 ", "")},
      {"an unended last line", Record("Ann", " 10000 ") + "Bob\r\n 20000 \r\n12-02-1994"},
      {"a negative total", Record("Neg", "-1201") + Record("Pos", " 1 ")},
  };
  for (const Case& c : cases) {
    const std::vector<RankedPlayer> players = RankedPlayers(c.log);
    EXPECT_EQ(BoardOf(players), BuildScoreboard(c.log)) << c.label;
    // The quadratic rebuild is a second opinion: RankedPlayers and BuildScoreboard could agree
    // with each other and both be wrong.
    EXPECT_EQ(BoardOf(players), QuadraticScoreboard(c.log)) << c.label;
  }
}

TEST(RankedPlayers, ManyPlayersAgreeWithTheScoreboard) {
  std::mt19937 gen(5);
  const char* totals[] = {" 0 ", " 10000 ", " 30000 ", " 400000 ", " 1E+07 ", " 12345678 ", " 12345679 ", "x"};
  std::string log;
  // With 3000 records over at most 700 names and eight totals, repeats and ties are plentiful. The
  // "x" total is not a number, so such a record must not replace its player's earlier one.
  for (int i = 0; i < 3000; ++i)
    log += Record("P" + std::to_string(gen() % 700), totals[gen() % 8], "01-0" + std::to_string(i % 9 + 1) + "-1994");
  EXPECT_EQ(BoardOf(RankedPlayers(log)), BuildScoreboard(log));
}

TEST(RankedPlayers, EqualTotalsShareARank) {
  const auto players =
      RankedPlayers(Record("A", " 30000 ") + Record("B", " 20000 ") + Record("C", " 30000 ") + Record("D", " 10000 "));
  std::vector<int> ranks;
  for (const RankedPlayer& p : players) ranks.push_back(p.rank);
  // The order is A, C, B, D. B gets 3, not 2, because two players stand ahead of it.
  EXPECT_EQ(ranks, (std::vector<int>{1, 1, 3, 4}));
}

// A name no board should pass on as it is: markup, quotes, a control byte, code page
// 437 letters (0x81 is u-umlaut, 0xE1 the sharp s).
const std::string kNasty = "<b>\"Jo\\\" & 'Al'\x1b[2J\x81\xE1";

// The two fixed records are there whatever n is, so n is the number of players only from 2 up. For
// n = 12 the others run from Player 2 at 20000 to Player 11 at 110000, below 400000, which leaves
// the L name at rank 1 and kNasty at rank 2.
std::vector<RankedPlayer> Players(size_t n) {
  std::string log = Record(kNasty, " 400000 ") + Record(std::string(50, 'L'), " 1E+07 ");
  for (size_t i = 2; i < n; ++i) log += Record("Player " + std::to_string(i), " " + std::to_string(i * 10000) + " ");
  return RankedPlayers(log);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  for (size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
    lines.push_back(text.substr(at, end - at));
  // After the last CR LF is found, at stands just past it. Text left over there is an unended
  // line, which the loop does not put in the result.
  EXPECT_EQ(at, text.size()) << "the last line has no CR LF";
  return lines;
}

TEST(ScoresDocument, TheAsciiBulletinFoldsCodePage437Letters) {
  const struct {
    const char* cp437;
    const char* ascii;
  } cases[] = {
      {"Ren\x82", "Rene"},           // e acute
      {"M\x81ller", "Mueller"},      // u umlaut
      {"Stra\xE1" "e", "Strasse"},   // sharp s
      {"\x8F" "ke \x99" "st", "Ake Oest"},
      {"\xA5" "u\xA4" "ez", "Nunez"},
      {"\xDB\xB0 \xAB", "?? 1/2"},   // no letter: a sign, or a question mark
  };
  for (const auto& c : cases) {
    const std::string log = Record(c.cp437, " 10000 ");
    const std::string doc = ScoresDocument(RankedPlayers(log), ScoresFormat::Ascii, "12-21-2026", 0);
    EXPECT_NE(doc.find(std::string("| ") + c.ascii + " "), std::string::npos) << c.ascii;
  }
}

TEST(ScoresDocument, BulletinsFitEightyColumnsAndShowEveryPlayer) {
  const auto players = Players(12);
  for (ScoresFormat f : {ScoresFormat::Ansi, ScoresFormat::Ascii}) {
    const std::string doc = ScoresDocument(players, f, "12-21-2026", 0);
    const std::vector<std::string> lines = Lines(doc);
    ASSERT_EQ(lines.size(), 7u + 12u);
    for (const std::string& l : lines) EXPECT_EQ(StripAnsi(l).size(), 79u) << l;
    const std::string shown = StripAnsi(doc);
    EXPECT_NE(shown.find("12-21-2026"), std::string::npos);
    EXPECT_NE(shown.find("   1 "), std::string::npos);
    EXPECT_NE(shown.find(std::string(34, 'L') + " "), std::string::npos);  // cut to its column
    EXPECT_NE(shown.find("1E+07"), std::string::npos);
    // The name's ESC is a blank: it cannot clear the reader's screen.
    EXPECT_EQ(shown.find('\x1b'), std::string::npos);
    if (f == ScoresFormat::Ansi) {
      EXPECT_NE(shown.find("'Al' [2J\x81\xE1"), std::string::npos);
    } else {
      EXPECT_EQ(doc.find('\x1b'), std::string::npos);
      // 7-bit throughout: the frame plain, the letters without their accents.
      EXPECT_TRUE(std::all_of(doc.begin(), doc.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
      EXPECT_NE(shown.find("'Al' [2Juess"), std::string::npos);
    }
  }
  EXPECT_EQ(Lines(ScoresDocument(players, ScoresFormat::Ascii, "12-21-2026", 3)).size(), 7u + 3u);
  EXPECT_NE(StripAnsi(ScoresDocument({}, ScoresFormat::Ansi, "12-21-2026", 0)).find("No game has been played yet."),
            std::string::npos);
}

TEST(ScoresDocument, TheWebPageAndJsonCarryNamesAsText) {
  const auto players = Players(3);
  const std::string html = ScoresDocument(players, ScoresFormat::Html, "12-21-2026", 0);
  EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_NE(html.find("name=\"viewport\""), std::string::npos);
  for (const char* outside : {"<script", "src=", "href=", "url(", "@import", "<b>"})
    EXPECT_EQ(html.find(outside), std::string::npos) << outside;
  // On the web page the letters are UTF-8: 0x81 becomes C3 BC and 0xE1 becomes C3 9F.
  EXPECT_NE(html.find("&lt;b&gt;&quot;Jo\\&quot; &amp; &#39;Al&#39; [2J\xC3\xBC\xC3\x9F"), std::string::npos);
  EXPECT_NE(html.find(">1E+07<"), std::string::npos);

  const std::string json = ScoresDocument(players, ScoresFormat::Json, "12-21-2026", 2);
  // The total is written as a plain number, so 1E+07 reads 10000000, and the long name keeps its
  // 50 letters, unlike in the bulletins. Quotes and the backslash are escaped; < and & are not, as
  // JSON gives them no meaning.
  EXPECT_EQ(json,
            "{\"date\": \"12-21-2026\", \"players\": [\n"
            "  {\"rank\": 1, \"name\": \"" + std::string(50, 'L') + "\", \"total\": 10000000, \"date\": \"12-01-1994\"},\n"
            "  {\"rank\": 2, \"name\": \"<b>\\\"Jo\\\\\\\" & 'Al' [2J\xC3\xBC\xC3\x9F\", \"total\": 400000, "
            "\"date\": \"12-01-1994\"}\n]}\n");
  EXPECT_EQ(ScoresDocument({}, ScoresFormat::Json, "12-21-2026", 0), "{\"date\": \"12-21-2026\", \"players\": []}\n");
}

TEST(ScoresCommand, ReadsTheLogAndWritesNothing) {
  DoorHarness h;
  h.WriteFile("tbscor.dat", Record("Ann", " 20000 ") + Record("Bob", " 30000 "));
  std::string out, err;
  EXPECT_EQ(RunScoresCommand({"--format", "json", "--top", "1"}, out, err), 0) << err;
  // Bob leads with 30000 and --top 1 drops Ann. The document's own date is the harness's day, not
  // that of a record.
  EXPECT_EQ(out, "{\"date\": \"12-20-1994\", \"players\": [\n"
                 "  {\"rank\": 1, \"name\": \"Bob\", \"total\": 30000, \"date\": \"12-01-1994\"}\n]}\n");
  EXPECT_EQ(err, "");
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(h.Dir())) files.push_back(e.path().filename());
  // The listing would also show a scoreboard, an error log or a leftover lock file.
  EXPECT_EQ(files, std::vector<std::string>{"tbscor.dat"});
}

TEST(ScoresCommand, NoLogIsNoGameYetAndAFaultIsReported) {
  DoorHarness h;
  std::string out, err;
  EXPECT_EQ(RunScoresCommand({"--format", "ascii"}, out, err), 0);
  EXPECT_NE(out.find("No game has been played yet."), std::string::npos);

  // A directory under the log's name is there but cannot be read as a file, so this is a fault,
  // unlike the missing log above.
  std::filesystem::create_directory(h.Dir() + "/TBSCOR.DAT");
  out.clear();
  EXPECT_EQ(RunScoresCommand({}, out, err), 1);
  // out stays empty on a fault, so a script does not publish half a document.
  EXPECT_EQ(out, "");
  EXPECT_NE(h.ReadFile("LINTEL.ERR").find(" in Line 1403 "), std::string::npos);
  EXPECT_NE(h.sys.standardError.find("(score log " + h.Dir() + "/TBSCOR.DAT: "), std::string::npos)
      << h.sys.standardError;
}

TEST(ScoresCommand, BadArgumentsSayHowAndReadNothing) {
  DoorHarness h;
  // Exit code 2 sets misuse apart from the 1 of a fault. "--top 0" is refused although
  // ScoresDocument itself takes 0 as no limit, and a lone "--top" has no value to read.
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {"--format", "pdf"}, {"--top", "0"}, {"--top", "ten"}, {"--top"}, {"--colour"}}) {
    std::string out, err;
    EXPECT_EQ(RunScoresCommand(args, out, err), 2) << args[0];
    EXPECT_NE(err.find("usage: tumbler scores [--format ansi|ascii|html|json] [--top N]"), std::string::npos);
    EXPECT_EQ(out, "");
  }
}

}  // namespace
