#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "door/start.h"
#include "base/text.h"
#include "dropfile/caller_record.h"
#include "support/drop_test_support.h"
#include "game/game.h"
#include "platform/system.h"
#include "support/harness.h"
#include "term/put_text.h"
#include "term/screen_copy.h"

using testing_support::DoorHarness;
using testing_support::ExtKey;
using testing_support::StripAnsi;

namespace {

// A DOOR.SYS caller, JOHN Q PUBLIC on COM1 with an ANSI colour terminal.
using testing_support::kDoorSys;

void DoorSysCaller(DoorHarness& h, bool withArt = true) {
  h.SetTime(10, 0, 0);
  h.SetDate(1994, 12, 20);
  h.WriteFile("door.cfg", "DOOR.SYS\r\nTest BBS\r\nSYS\r\nOP\r\n");
  h.WriteFile("DOOR.SYS", kDoorSys);
  if (withArt) h.WriteFile("tumbler.ans", "The board\r\n");
  h.WriteFile("tbinstru.dat", "How to play\r\n");
  h.ConnectLine();
  SetCommandTail("door.cfg");
  h.CallerTypes("\x1b[24;80R", 0.5);  // the terminal answers the probe: ANSI
}

std::string At(int row, int column, int foreground, const std::string& text) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "f" +
         ColourCode(static_cast<int16_t>(foreground), 0, false) + text + "\x1b[0m";
}

size_t Count(const std::string& haystack, const std::string& needle) {
  size_t n = 0;
  for (size_t p = haystack.find(needle); p != std::string::npos; p = haystack.find(needle, p + 1))
    ++n;
  return n;
}

const std::string kMenuPrompt = At(14, 27, 9, "");
const std::string kLastItem = "Quit before playing";

TEST(Menu, OtherKeysAndTheTimeOutAskAgainInPlace) {
  DoorHarness h;
  DoorSysCaller(h);
  h.CallerTypes("5", 4);  // after the opening notice
  h.CallerTypes("0", 0.5);
  h.CallerTypes("x", 0.5);
  h.CallerTypes(" ", 0.5);
  h.CallerTypes("4", 40);  // a 30-second time-out in between

  EXPECT_EQ(h.Run([] { RunTumbler(); }), 0);
  const std::string sent = h.Sent();
  EXPECT_NE(sent.find(At(14, 24, 9, "Thank You for playing our games!")), std::string::npos);
  EXPECT_EQ(Count(sent, kLastItem), 1u);     // the box and items were drawn once
  EXPECT_EQ(Count(sent, kMenuPrompt), 6u);   // four keys, one time-out, then the 4
  EXPECT_NE(sent.find("Thank you for using"), std::string::npos);  // EndDoor's closing text
  EXPECT_EQ(h.ReadFile("TBSCOR.DAT"), "");
  EXPECT_EQ(caller.programName, "Tumbler");
  EXPECT_EQ(caller.programVersion, " 2.01");
}

// A caller whose board says no ANSI and whose terminal does not answer the probe
// reads the menu as lines: the choices in order and a prompt, no box around them.
TEST(Menu, APlainCallerReadsTheChoicesAndAPrompt) {
  DoorHarness h;
  h.SetTime(10, 0, 0);
  h.SetDate(1994, 12, 20);
  h.WriteFile("door.cfg", "DOOR.SYS\r\nTest BBS\r\nSYS\r\nOP\r\n");
  std::string plainDoorSys = kDoorSys;
  plainDoorSys.replace(plainDoorSys.find("\r\nGR\r\n"), 8, "\r\nNG\r\n");
  h.WriteFile("DOOR.SYS", plainDoorSys);
  h.WriteFile("tumbler.ans", "The board\r\n");
  h.WriteFile("tbinstru.dat", "How to play\r\n");
  h.ConnectLine();
  SetCommandTail("door.cfg");
  h.CallerTypes("7", 5);
  h.CallerTypes("4", 0.5);

  EXPECT_EQ(h.Run([] { RunTumbler(); }), 0);
  const std::string sent = h.Sent();
  EXPECT_NE(sent.find("\f1. Tumbler!\r\n2. Instructions\r\n3. Scoreboard\r\n4. Quit before playing\r\n"
                      "Your choice (1-4): 7\r\nYour choice (1-4): 4\r\n"),
            std::string::npos) << sent;
  EXPECT_EQ(sent.find('\xc9'), std::string::npos) << "the box's corner";
  EXPECT_EQ(Count(sent, "\x1b"), 1u) << "the probe's alone";
}

// The prompts ask again at their time-outs (every 31 s at the menu, every 61 s at
// the move prompt), but only a key restarts the idle time: five minutes after the
// last one the caller is handed back, DOOR.SYS written.
TEST(Menu, AnIdleCallerIsHandedBackAfterFiveMinutes) {
  struct Case {
    const char* label;
    std::string keys;
    std::string prompt;
    size_t prompts;
  } cases[] = {
      {"at the menu", "", kMenuPrompt, 10},
      {"at the move prompt", "1", At(18, 23, 15, ""), 5},
  };
  for (const Case& c : cases) {
    DoorHarness h;
    DoorSysCaller(h);
    if (!c.keys.empty()) h.CallerTypes(c.keys, 1);
    EXPECT_EQ(h.Run([] { RunTumbler(); }), 0) << c.label;
    const std::string sent = h.Sent();
    const size_t timeout = sent.find("Keyboard timeout after 5.0 minutes . . .");
    ASSERT_NE(timeout, std::string::npos) << c.label;
    EXPECT_EQ(Count(sent.substr(0, timeout), c.prompt), c.prompts) << c.label;
    EXPECT_NE(sent.find("Thank you for using", timeout), std::string::npos) << c.label;
    // The message is shown in the 301st idle second and stays two seconds.
    const double idle = h.sys.seconds - caller.lastActivity;
    EXPECT_GE(idle, 302.9) << c.label;
    EXPECT_LT(idle, 304) << c.label;
    EXPECT_NE(h.ReadFile("DOOR.SYS"), kDoorSys) << c.label << ": written back";
    EXPECT_EQ(h.ReadFile("TBSCOR.DAT"), "") << c.label;
  }
}

TEST(Menu, InstructionsAndScoreboardReturnToAFreshMenuThenAGame) {
  DoorHarness h;
  DoorSysCaller(h);
  h.CallerTypes("2", 4);
  h.CallerTypes("\r", 1);  // the pause after the instructions
  h.CallerTypes("3", 1);   // no scoreboard yet: made from the (missing) log
  h.CallerTypes("\r", 1);
  h.CallerTypes("1", 3);
  h.CallerTypes("q\r", 2);
  h.CallerTypes("\r", 2);
  h.CallerTypes("x", 1);

  EXPECT_EQ(h.Run([] { RunTumbler(); }), 0);
  const std::string sent = h.Sent();
  EXPECT_EQ(Count(sent, kLastItem), 3u);
  EXPECT_NE(sent.find("How to play"), std::string::npos);
  EXPECT_EQ(Count(sent, "TUMBLER SCORES"), 2u);  // from the menu, and after the game
  EXPECT_EQ(sent.find("Thank you for using"), std::string::npos);  // a game ends without it
  EXPECT_NE(sent.find(At(20, 24, 9, " 5")), std::string::npos);     // "of 5" boards
  EXPECT_EQ(h.ReadFile("TBSCOR.DAT"), "JOHN Q PUBLIC\r\n 0 \r\n12-20-1994\r\n");
  EXPECT_EQ(h.ReadFile("TBTOPSCS.DAT"),
            "************************TUMBLER SCORES***************************\r\n"
            "JOHN Q PUBLIC....... 0..................12-20-1994\r\n");
}

TEST(Menu, AMissingDoorFileIsNamedToTheSysopAndTheGameGoesOn) {
  DoorHarness h;
  DoorSysCaller(h, false);
  h.CallerTypes("1", 4);
  h.CallerTypes("q\r", 4);
  h.CallerTypes("\r", 2);
  h.CallerTypes("x", 1);
  EXPECT_EQ(h.Run([] { RunTumbler(); }), 0);
  const std::string note = "tumbler.ans is missing from the door directory " + platform::CurrentDirectory();
  EXPECT_EQ(h.sys.standardError, "tumbler: " + note + "\n");
  EXPECT_NE(h.Sent().find("File not found!"), std::string::npos);  // where the board would be
  EXPECT_EQ(h.ReadFile("TBSCOR.DAT"), "JOHN Q PUBLIC\r\n 0 \r\n12-20-1994\r\n");
}

// After GAME OVER and the last key the caller goes back as from the menu: the
// sysop's level and time, and the minutes spent, reach DOOR.SYS; no closing text.
TEST(Menu, AFinishedGameWritesTheDropFileBack) {
  DoorHarness h;
  DoorSysCaller(h);
  h.CallerTypes("1", 4);
  h.SysopPresses(ExtKey(0x4D), 3);  // Right: level up
  h.SysopPresses(ExtKey(0x48), 1);  // Up: five minutes more
  h.CallerTypes("q\r", 120);
  h.CallerTypes("\r", 2);
  h.CallerTypes("x", 1);

  EXPECT_EQ(h.Run([] { RunTumbler(); }), 0);
  const std::vector<std::string> lines = drop_test::CrLfLines(h.ReadFile("DOOR.SYS"));
  ASSERT_EQ(lines.size(), 52u);
  EXPECT_EQ(lines[14], "101");
  EXPECT_EQ(lines[18], "63");  // 60 + 5, less the two minutes in the door
  const std::string sent = h.Sent();
  const size_t prompt = sent.find("Press any key to return to Test BBS");
  ASSERT_NE(prompt, std::string::npos);
  EXPECT_EQ(sent.find("Thank you for using"), std::string::npos);
  EXPECT_EQ(StripAnsi(sent.substr(prompt)), "Press any key to return to Test BBS\ax\r\n");  // the key echoed unseen
}

// The menu's scoreboard on a door directory where no game has ended yet: made from
// the log (a board edited away, or a log put in by the sysop), never "File not found!".
TEST(Menu, TheFirstScoreboardIsMadeFromTheLog) {
  const std::string banner = "************************TUMBLER SCORES***************************\r\n";
  struct Case {
    const char* label;
    const char* log;  // nullptr: none
    std::string board;
  } cases[] = {
      {"no log", nullptr, banner},
      {"an empty log", "", banner},
      {"a log", "Ann\r\n 20000 \r\n12-01-1994\r\nBob\r\n 30000 \r\n12-02-1994\r\n",
       banner + "Bob................. 30000..............12-02-1994\r\n"
                "Ann................. 20000..............12-01-1994\r\n"},
  };
  for (const Case& c : cases) {
    DoorHarness h;
    DoorSysCaller(h);
    if (c.log != nullptr) h.WriteFile("TBSCOR.DAT", c.log);
    h.CallerTypes("3", 4);
    h.CallerTypes("\r", 1);
    h.CallerTypes("4", 1);
    EXPECT_EQ(h.Run([] { RunTumbler(); }), 0) << c.label;
    EXPECT_EQ(h.ReadFile("TBTOPSCS.DAT"), c.board) << c.label;
    const std::string sent = StripAnsi(h.Sent());
    EXPECT_EQ(sent.find("File not found!"), std::string::npos) << c.label;
    for (const std::string& line : drop_test::CrLfLines(c.board))
      EXPECT_NE(sent.find(line), std::string::npos) << c.label << ": " << line;
  }
}

TEST(Menu, AShownFileThatIsMissingStillSaysSo) {
  DoorHarness h;
  DoorSysCaller(h);
  std::remove("tbinstru.dat");
  h.CallerTypes("2", 4);
  h.CallerTypes("4", 3);
  EXPECT_EQ(h.Run([] { RunTumbler(); }), 0);
  EXPECT_NE(h.Sent().find("File not found!"), std::string::npos);
}

// The messages that end a call, or stand for the sysop's shell, come on rows of their
// own, also over the board, whose art fills every row (here a frame of #).
TEST(Menu, ClosingMessagesReadOnRowsOfTheirOwn) {
  const std::string closing[] = {"Thank you for using Tumbler", "Please wait while Test BBS reloads."};
  const std::string f5 = ExtKey(0x3F), f8 = ExtKey(0x42);
  struct Case {
    const char* label;
    const char* minutes;  // DOOR.SYS line 19
    std::vector<std::pair<std::string, bool>> keys;  // (key, the sysop's)
    std::vector<std::string> messages;
    bool inShell = false;  // looked at while the shell runs
  } cases[] = {
      {"F8 at the move prompt", "60", {{"1", false}, {f8, true}}, {closing[0], closing[1]}},
      {"idle at the move prompt", "60", {{"1", false}},
       {"Keyboard timeout after 5.0 minutes . . .", closing[0], closing[1]}},
      {"time up at the menu", "3", {}, {"Sorry, but your time has expired!", closing[0], closing[1]}},
      {"time up at the move prompt", "3", {{"1", false}},
       {"Sorry, but your time has expired!", closing[0], closing[1]}},
      {"shell at the menu", "60", {{f5, true}}, {"Sysop has exited to DOS ..."}, true},
      {"shell at the move prompt", "60", {{"1", false}, {f5, true}}, {"Sysop has exited to DOS ..."}, true},
  };
  for (const Case& c : cases) {
    DoorHarness h;
    DoorSysCaller(h);
    std::string art;
    for (int r = 1; r <= 22; ++r) art += "\x1b[" + std::to_string(r) + ";1f" + std::string(80, '#');
    h.WriteFile("tumbler.ans", art);
    std::string drop = kDoorSys;
    drop.replace(drop.find("\r\n60\r\nGR"), 8, std::string("\r\n") + c.minutes + "\r\nGR");
    h.WriteFile("DOOR.SYS", drop);
    for (const auto& [key, sysop] : c.keys) {
      if (sysop)
        h.SysopPresses(key, 4);
      else
        h.CallerTypes(key, 4);
    }
    std::vector<std::string> rows;
    auto look = [&] {
      rows.clear();
      for (int r = 1; r <= 23; ++r) rows.push_back(TrimBlanks(CallerScreen().RowText(r)));
    };
    if (c.inShell) {
      h.sys.shellSeconds = 10;
      h.Look(look, 5);
      h.SysopPresses(f8, 10);
    }
    EXPECT_EQ(h.Run([] { RunTumbler(); }), 0) << c.label;
    if (!c.inShell) look();
    for (const std::string& m : c.messages)
      EXPECT_NE(std::find(rows.begin(), rows.end(), m), rows.end()) << c.label << ": " << m;
    // The menu's frame is whole or gone, never cut by a message.
    auto corners = [&](char ch) {
      return std::count_if(rows.begin(), rows.end(), [&](const std::string& r) { return r.find(ch) != r.npos; });
    };
    EXPECT_EQ(corners('\xC9'), corners('\xC8')) << c.label;
  }
}

}  // namespace
