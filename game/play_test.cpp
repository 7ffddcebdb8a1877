#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dropfile/caller_record.h"
#include "dropfile/kinds.h"
#include "game/game.h"
#include "platform/system.h"
#include "serial/serial.h"
#include "support/drop_test_support.h"
#include "support/harness.h"
#include "term/put_text.h"

using testing_support::DoorHarness;

namespace {

// A caller on the line with an ANSI colour terminal, at 10:00:00 on 20 December 1994.
void RemoteCaller(DoorHarness& h) {
  // PlayGame seeds its generator from the clock, so this time fixes the boards: 10:00:00 is 36000
  // seconds after midnight, the seed the tests hand to Deal.
  h.SetTime(10, 0, 0);
  h.SetDate(1994, 12, 20);
  caller.localDisplay = -1;
  caller.ansiRemote = -1;
  caller.colourRemote = -1;
  caller.localMode = 0;
  caller.lineEnd = "\r\n";
  caller.userName = "Joe Caller";
  caller.bbsName = "Test BBS";
  caller.comPort = 1;
  caller.timeAllowed = 999;
  caller.timeLeft = 999;
  // Minute 600 is 10:00, in step with the clock set above.
  caller.doorStartMinute = 600;
  caller.logonMinute = 600;
  caller.inactivityLimitSeconds = 30;
  boardsPerGame = 5;
  h.ConnectLine();
  // A failed ASSERT leaves only this helper; the calling test would still go on.
  ASSERT_EQ(SerialOpen(1, 0, 8, 0, 0, 3), 0);
}

struct Board {
  // Indexed 1 to 9 like the game's switches; element 0 is never set.
  int on[10];
  int hidden[10];
  std::string solution;  // the switches that differ; empty when it comes solved
};

// The boards a game seeded at `seed` deals, drawn the way the game draws them.
std::vector<Board> Deal(double seed, int count) {
  // This uses up numbers from the game's own generator, which does no harm because PlayGame seeds
  // it again before the first board.
  SeedGameRandom(seed);
  std::vector<Board> boards(static_cast<size_t>(count));
  for (Board& b : boards) {
    // The order has to match StartBoard: nine switches, then nine hidden settings, board after
    // board. Testing for >= 1 gives the same 0 or 1 as its floor.
    for (int i = 1; i <= 9; ++i) b.on[i] = GameRandom() * 2 >= 1 ? 1 : 0;
    for (int i = 1; i <= 9; ++i) b.hidden[i] = GameRandom() * 2 >= 1 ? 1 : 0;
    // If only switches 2 and 5 differ, the solution is "25", a single move that solves the board.
    for (int i = 1; i <= 9; ++i)
      if (b.on[i] != b.hidden[i]) b.solution += static_cast<char>('0' + i);
  }
  return boards;
}

// PutText's bytes for `text` at (row, column) in `foreground` on black.
std::string At(int row, int column, int foreground, const std::string& text, bool blink = false) {
  // The closing reset makes a search match the whole field: " 5" is not found inside " 50".
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "f" +
         ColourCode(static_cast<int16_t>(foreground), 0, blink) + text + "\x1b[0m";
}

size_t Count(const std::string& haystack, const std::string& needle) {
  size_t n = 0;
  for (size_t p = haystack.find(needle); p != std::string::npos; p = haystack.find(needle, p + 1))
    ++n;
  return n;
}

const std::string kBanner = "************************TUMBLER SCORES***************************\r\n";

TEST(PlayGame, WonOverFiveBoards) {
  DoorHarness h;
  RemoteCaller(h);
  // The log holds no record of Joe Caller, so his total starts at 0 and ends equal to the game's
  // score.
  h.WriteFile("tbscor.dat", "Ann Other\r\n 2000000 \r\n12-01-1994\r\n");
  int charged = 0;
  for (const Board& b : Deal(36000.0, 5)) {
    if (b.solution.empty()) continue;  // dealt solved: the next board follows at once
    // ApplyMove charges once per move, however many switches it flips, so each unsolved board
    // costs 10000.
    h.CallerTypes(b.solution + "\r");
    ++charged;
  }
  ASSERT_GE(charged, 3);  // the seed deals real work
  h.CallerTypes("\r");  // the scoreboard's pause
  h.CallerTypes("x");   // the final key

  EXPECT_EQ(h.Run([] { PlayGame(); }), 0);
  // With all five boards charged this is 350000.
  const float score = 400000.0f - 10000.0f * static_cast<float>(charged);
  EXPECT_EQ(h.ReadFile("tbscor.dat"), "Ann Other\r\n 2000000 \r\n12-01-1994\r\n"
                                      "Joe Caller\r\n" + NumberText(score) + " \r\n12-20-1994\r\n");
  // Name and total each fill twenty columns, padded with dots: "Ann Other" gets eleven, " 2000000"
  // twelve.
  EXPECT_EQ(h.ReadFile("TBTOPSCS.DAT"),
            kBanner + "Ann Other........... 2000000............12-01-1994\r\n" +
                "Joe Caller.........." + (NumberText(score) + "...................").substr(0, 20) +
                "12-20-1994\r\n");

  const std::string sent = h.Sent();
  EXPECT_NE(sent.find(At(20, 18, 9, " 5")), std::string::npos);  // the fifth board was dealt
  EXPECT_EQ(sent.find(At(20, 18, 9, " 6")), std::string::npos);  // and no sixth
  EXPECT_NE(sent.find(At(19, 52, 9, " 2000000")), std::string::npos);
  EXPECT_NE(sent.find(At(20, 53, 9, "Ann Other")), std::string::npos);
  EXPECT_NE(sent.find(At(5, 43, 9, "Test BBS")), std::string::npos);
  EXPECT_NE(sent.find(At(4, 34, 14, "GAME OVER", true)), std::string::npos);
  EXPECT_NE(sent.find("Press any key to return to Test BBS\x1b[0m\x07"), std::string::npos);
  // ShowSwitches prints the count after every move, but a 9 ends the board at once, so it appears
  // once per board, dealt solved or not.
  EXPECT_EQ(Count(sent, At(13, 46, 9, " 9")), 5u);  // each board ended solved
}

TEST(PlayGame, ScoreRunsOutAtTheFortyFirstMove) {
  DoorHarness h;
  RemoteCaller(h);
  h.WriteFile("tbscor.dat", "Joe Caller\r\n 50000 \r\n12-01-1994\r\n");
  // The first board must need work, or the game would move on without waiting for the "11" moves.
  ASSERT_FALSE(Deal(36000.0, 1)[0].solution.empty());
  // Forty charges of 10000 use up the 400000, but ApplyMove looks at the score only while
  // flipping, so the game ends on the next move.
  for (int i = 0; i < 40; ++i) h.CallerTypes("11\r");  // flips nothing, costs 10000
  h.CallerTypes("23\r");
  h.CallerTypes("\r");
  h.CallerTypes("x");

  EXPECT_EQ(h.Run([] { PlayGame(); }), 0);
  const std::string sent = h.Sent();
  // Only the first flip of the last move happened, and it showed the empty score.
  EXPECT_EQ(Count(sent, At(17, 52, 14, " 0")), 1u);
  // The fortieth move starts with 10000 left and shows it at both of its flips, before the charge.
  EXPECT_EQ(Count(sent, At(17, 52, 14, " 10000")), 2u);
  // Running out is not quitting, so the score is still added; it is 0, and the total stays 50000.
  EXPECT_EQ(h.ReadFile("tbscor.dat"),
            "Joe Caller\r\n 50000 \r\n12-01-1994\r\nJoe Caller\r\n 50000 \r\n12-20-1994\r\n");
}

TEST(PlayGame, QuitKeepsTheTotalAndStillAppends) {
  for (const char* quit : {"q", "Q"}) {
    DoorHarness h;
    RemoteCaller(h);
    h.WriteFile("tbscor.dat", "Joe Caller\r\n 120000 \r\n12-01-1994\r\n");
    // Quitting sets quitRequested, so the untouched 400000 is not added and the old total of
    // 120000 is written again under the new date.
    h.CallerTypes(std::string(quit) + "\r");
    h.CallerTypes("\r");
    h.CallerTypes("x");
    EXPECT_EQ(h.Run([] { PlayGame(); }), 0) << quit;
    EXPECT_EQ(h.ReadFile("tbscor.dat"),
              "Joe Caller\r\n 120000 \r\n12-01-1994\r\nJoe Caller\r\n 120000 \r\n12-20-1994\r\n")
        << quit;
    EXPECT_NE(h.Sent().find(At(18, 52, 9, " 120000")), std::string::npos) << quit;
  }
}

TEST(PlayGame, HangUpMidGameAppendsNothing) {
  DoorHarness h;
  RemoteCaller(h);
  caller.dropKind = 0;
  // One move is on its way before the line drops, so the game is already running by then.
  h.CallerTypes("12\r");
  h.HangUp();
  EXPECT_EQ(h.Run([] { PlayGame(); }), 0);
  // The log could turn up under either spelling, so both are read.
  EXPECT_EQ(h.ReadFile("tbscor.dat"), "");
  EXPECT_EQ(h.ReadFile("TBSCOR.DAT"), "");
}

TEST(PlayGame, TheBoardsNameIsMarkUpCallersNamesAreNot) {
  DoorHarness h;
  RemoteCaller(h);
  // StartBoard sends this name through FramedField alone, while both callers' names go through
  // NameField, which sets literalNext first.
  caller.bbsName = "^Red^ Board";
  caller.userName = "~Joe~";
  h.WriteFile("tbscor.dat", "`Ann`\r\n 2000000 \r\n12-01-1994\r\n");
  h.CallerTypes("q\r");
  h.CallerTypes("\r");
  h.CallerTypes("x");
  EXPECT_EQ(h.Run([] { PlayGame(); }), 0);
  const std::string sent = h.Sent();
  EXPECT_EQ(sent.find("^Red^"), std::string::npos);
  EXPECT_NE(sent.find(ColourCode(12, 0, false) + "Red"), std::string::npos);  // the board
  EXPECT_NE(sent.find(ColourCode(12, 3, false) + "Red"), std::string::npos);  // "Press any key"
  // The search includes position and reset, so the tildes must arrive as plain characters with
  // nothing added or dropped.
  EXPECT_NE(sent.find(At(16, 53, 9, "~Joe~")), std::string::npos);
  EXPECT_NE(sent.find(At(20, 53, 9, "`Ann`")), std::string::npos);
}

TEST(PlayGame, AScoreThatCannotBeSavedIsToldAndTheDropFileGoesBack) {
  struct Case {
    const char* blocked;  // made a directory, so it cannot be written (also by root)
    const char* callerText;
    const char* sysopText;
  } cases[] = {
      {"TBSCOR.DAT", "Sorry, your score could not be saved!", "(score log "},
      {"TBTOPSCS.DAT", "Sorry, the scoreboard could not be updated!", "(scoreboard "},
  };
  for (const Case& c : cases) {
    DoorHarness h;
    RemoteCaller(h);
    caller.dropKind = kKindDoorSys;
    caller.dropFilePath = "DOOR.SYS";
    h.WriteFile("tbscor.dat", "");  // the scan reads this one; the append takes the exact name
    std::filesystem::create_directory(c.blocked);
    // Only the quit is queued: neither case gets keys for the scoreboard's pause or the final
    // prompt.
    h.CallerTypes("q\r");
    EXPECT_EQ(h.Run([] { PlayGame(); }), 0) << c.blocked;
    const std::string sent = h.Sent();
    EXPECT_NE(sent.find(c.callerText), std::string::npos) << c.blocked;
    EXPECT_NE(sent.find("Thank you for using"), std::string::npos) << c.blocked;
    // The test writes no DOOR.SYS of its own; the file has to come from the run, complete with its
    // 52 lines.
    EXPECT_EQ(drop_test::CrLfLines(h.ReadFile("DOOR.SYS")).size(), 52u) << c.blocked;
    // The sysop's text must name the full path, as in "(score log ", the directory, "/TBSCOR.DAT:
    // ".
    const std::string where = c.sysopText + platform::CurrentDirectory() + "/" + c.blocked + ": ";
    EXPECT_NE(h.sys.standardError.find(where), std::string::npos) << h.sys.standardError;
  }
}

// Names longer than their fields end before the frame in column 80 and never wrap
// onto the next row; the score log keeps them whole.
TEST(PlayGame, LongNamesStayInsideTheBoardsFrame) {
  DoorHarness h;
  RemoteCaller(h);
  const std::string longName = "Bartholomew Fitzgerald-Worthington III";  // 38
  const std::string bestName = "Maximiliana Anastasia Featherstonehaugh";  // 39
  caller.userName = longName;
  // The field at column 43 is 80 - 43 = 37 wide, and the carets take no room: the 37 characters
  // shown end at "Sy".
  caller.bbsName = "The ^Very^ Long Named Bulletin Board System of Springfield";
  h.WriteFile("tbscor.dat", bestName + "\r\n 2000000 \r\n12-01-1994\r\n");
  // Indexed by screen row, 1 to 23; element 0 stays empty.
  std::string rows[24];
  // The rows are copied while the board is up, since the run goes on to other screens before it
  // returns.
  h.Look([&] {
    for (int r = 1; r <= 23; ++r) rows[r] = h.Screen().RowText(r);
  }, 5);  // at the move prompt, after the missing art's pause
  h.CallerTypes("q\r");
  h.CallerTypes("\r");
  h.CallerTypes("x");
  EXPECT_EQ(h.Run([] { PlayGame(); }), 0);

  struct Case {
    int row, column;
    std::string shown;
  } cases[] = {
      {16, 53, longName.substr(0, 27)},
      {20, 53, bestName.substr(0, 27)},
      {5, 43, "The Very Long Named Bulletin Board Sy"},
  };
  for (const Case& c : cases) {
    // The substring runs to the end of the row, so the added blank checks that column 80 was left
    // alone.
    EXPECT_EQ(rows[c.row].substr(static_cast<size_t>(c.column - 1)), c.shown + " ") << c.row;
    EXPECT_EQ(rows[c.row + 1].substr(0, 1), " ") << "row " << c.row << " wrapped";
  }
  EXPECT_NE(h.Sent().find(ColourCode(12, 0, false) + "Very"), std::string::npos);  // mark-up kept
  // A quit without an earlier record leaves the total at 0.
  EXPECT_NE(h.ReadFile("tbscor.dat").find(longName + "\r\n 0 \r\n"), std::string::npos);
}

TEST(ReadMove, OnlyDigitsOneToNineMakeAMove) {
  DoorHarness h;
  RemoteCaller(h);
  // "10", "1 2" and "+1" pass the first check, since they read as 1 or more, and fail on a single
  // character: the 0, the blank and the plus.
  for (const char* ignored : {"0", "10", "1 2", "+1", "quit", "", "x", "-1"})
    h.CallerTypes(std::string(ignored) + "\r");
  // 61 is just past the 60 that ReadMove gives GetInput.
  h.CallerTypes("37\r", 61);  // after a time-out, which is ignored too
  GameState state;
  std::string move;
  bool moved = false;
  // Run gives -1 here and 0 in the PlayGame tests: ReadMove simply returns, while PlayGame
  // finishes through FinishGame.
  EXPECT_EQ(h.Run([&] { moved = ReadMove(state, move); }), -1);
  EXPECT_TRUE(moved);
  EXPECT_EQ(move, "37");
  // One prompt for each ignored entry, one after the time-out, one for the move.
  EXPECT_EQ(Count(h.Sent(), At(18, 23, 0, std::string(11, ' '))), 10u);
}

TEST(ReadMove, QuitIsTheLetterAlone) {
  for (const char* text : {"q", "Q"}) {
    DoorHarness h;
    RemoteCaller(h);
    h.CallerTypes(std::string(text) + "\r");
    GameState state;
    std::string move = "unchanged";
    bool moved = true;
    h.Run([&] { moved = ReadMove(state, move); });
    EXPECT_FALSE(moved) << text;
    // ReadMove writes to move only when it returns true.
    EXPECT_EQ(move, "unchanged") << text;
  }
}

TEST(ApplyMove, FlipsInOrderShowsScoreBeforeTheCharge) {
  DoorHarness h;
  RemoteCaller(h);
  GameState s;
  s.score = 400000;
  s.switchOn[1] = 1;
  s.switchOn[2] = 0;
  EXPECT_FALSE(ApplyMove(s, "11"));  // twice the same switch: nothing changes
  EXPECT_EQ(s.switchOn[1], 1);
  EXPECT_EQ(s.score, 390000);
  EXPECT_EQ(Count(h.Sent(), At(17, 52, 14, " 400000")), 2u);
  // Offset 51 is column 52, and the eight characters are those ApplyMove blanks before each score.
  EXPECT_EQ(h.Screen().RowText(17).substr(51, 8), " 400000 ");

  EXPECT_FALSE(ApplyMove(s, "2"));
  EXPECT_EQ(s.switchOn[2], 1);
  EXPECT_EQ(s.score, 380000);
  // The screen lags one charge behind: it shows 390000 while the score is already 380000.
  EXPECT_EQ(h.Screen().RowText(17).substr(51, 8), " 390000 ");

  s.score = 0;
  // At 0 the move ends after its first flip and before the charge, so the score cannot go below
  // zero.
  EXPECT_TRUE(ApplyMove(s, "12"));
  EXPECT_EQ(s.switchOn[1], 0);  // the first flip happened
  EXPECT_EQ(s.switchOn[2], 1);  // the second did not
  EXPECT_EQ(s.score, 0);
}

TEST(ShowSwitches, LabelsAndCount) {
  DoorHarness h;
  RemoteCaller(h);
  GameState s;
  for (int i = 1; i <= 9; ++i) {
    s.switchOn[i] = i % 2;
    s.hiddenSetting[i] = i <= 3 ? 1 : 0;
  }
  ShowSwitches(s);
  EXPECT_EQ(s.correctCount, 5);  // 1, 3 agree on; 4, 6, 8 agree off
  // Offset 10 is column 11, where switch 1 stands; the others follow every 7 columns, and switch 9
  // at column 67 ends at 69, hence 59 characters. ON goes on row 9, OFF on row 11.
  EXPECT_EQ(h.Screen().RowText(9).substr(10, 59),
            "ON            ON            ON            ON            ON ");
  EXPECT_EQ(h.Screen().RowText(11).substr(10, 59),
            "       OFF           OFF           OFF           OFF       ");
  // The label fills columns 28 to 45 and the number starts at 46 with its sign blank, which gives
  // the space before the 5.
  EXPECT_EQ(h.Screen().RowText(13).substr(27, 20), "Switches correct = 5");
}

// A caller without ANSI reads the line as it comes: the board reaches that caller as
// lines in reading order, with no position or colour sequence, while the sysop's
// console shows the board drawn as for any caller.
TEST(PlayGame, APlainCallerGetsTheBoardInReadingOrder) {
  DoorHarness h;
  RemoteCaller(h);
  caller.ansiRemote = 0;
  caller.colourRemote = 0;
  caller.bbsName = "The ^Test^ BBS";
  h.WriteFile("tbscor.dat", "Ann Other\r\n 2000000 \r\n12-01-1994\r\n");
  h.WriteFile("tumbler.ans", "\x1b[2J\x1b[1;1HThe board art\r\n");
  const Board first = Deal(36000.0, 1)[0];
  ASSERT_FALSE(first.solution.empty());
  std::string consoleRow13;
  h.Look([&] { consoleRow13 = h.Screen().RowText(13); }, 5);
  h.CallerTypes(first.solution.substr(0, 1) + "\r", 5);
  h.CallerTypes("q\r");
  h.CallerTypes("\r");
  h.CallerTypes("x");
  EXPECT_EQ(h.Run([] { PlayGame(); }), 0);

  const std::string sent = h.Sent();
  EXPECT_EQ(sent.find('\x1b'), std::string::npos) << sent;
  std::string switches = "Switches:";
  for (int i = 1; i <= 9; ++i)
    switches += std::string(i > 1 ? "," : "") + " " + std::to_string(i) + (first.on[i] ? " ON" : " OFF");
  int correct = 0;
  for (int i = 1; i <= 9; ++i) correct += first.on[i] == first.hidden[i];
  const std::string board = "Switchboard # 1 of 5.\r\n"
                            "Live from the switchboard of The Test BBS\r\n"
                            "Caller: Joe Caller\r\n"
                            "Your total: 0\r\n"
                            "Best total: 2000000\r\n"
                            "Best player: Ann Other\r\n"
                            "Score this game: 400000\r\n"
                            "Type switch numbers 1-9 (e.g. 159) and ENTER.  Q quits.  A move costs 10000.\r\n" +
                            switches + ".\r\nSwitches correct = " + std::to_string(correct) +
                            "\r\nYour move: ";
  EXPECT_NE(sent.find("\f" + board), std::string::npos) << sent;
  // The move: its echo, the score as the field shows it, the switches again.
  const size_t move = sent.find(board + first.solution.substr(0, 1) + "\r\nScore this game: 400000\r\nSwitches:");
  EXPECT_NE(move, std::string::npos) << sent;
  EXPECT_NE(sent.find("Switches correct = " + std::to_string(correct + 1) + "\r\nYour move: q\r\nGAME OVER\r\n"),
            std::string::npos) << sent;
  EXPECT_EQ(sent.find("The board art"), std::string::npos);
  EXPECT_EQ(sent.find("OFF   "), std::string::npos);
  EXPECT_EQ(consoleRow13.substr(27, 19), "Switches correct = ");
}

// A board file of plain text longer than a page stops at its more prompt: that prompt
// reaches the plain caller, who would otherwise wait for a board never shown.
TEST(PlayGame, APlainCallerIsAskedAtALongBoardFilesMorePrompt) {
  DoorHarness h;
  RemoteCaller(h);
  caller.ansiRemote = 0;
  std::string art;
  for (int k = 1; k <= 30; ++k) art += "Board line " + std::to_string(k) + "\r\n";
  h.WriteFile("tumbler.ans", art);
  h.CallerTypes("e", 5);  // at the more prompt
  h.CallerTypes("q\r", 1);
  h.CallerTypes("\r");
  h.CallerTypes("x");
  EXPECT_EQ(h.Run([] { PlayGame(); }), 0);
  const std::string sent = h.Sent();
  EXPECT_NE(sent.find("Press <ENTER> to Continue or <E> to Exit"), std::string::npos) << sent;
  EXPECT_EQ(sent.find("Board line"), std::string::npos);
  EXPECT_NE(sent.find("Your move: q\r\nGAME OVER"), std::string::npos) << sent;
}

}  // namespace
