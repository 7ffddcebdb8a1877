// The program's entry sequence and the main menu.
#include <cstdlib>
#include <string>
#include <vector>

#include "door/end.h"
#include "door/errors.h"
#include "door/input.h"
#include "door/probe.h"
#include "door/show_file.h"
#include "door/start.h"
#include "door/time_watch.h"
#include "dropfile/caller_record.h"
#include "game/game.h"
#include "game/hooks.h"
#include "platform/banner.h"
#include "platform/console.h"
#include "platform/system.h"
#include "term/box.h"
#include "term/clear.h"
#include "term/put_text.h"

namespace {

// The league scoreboard's file when a league is set: a fifth item, one row more.
std::string LeagueBoard() { return gameHooks.leagueBoard != nullptr ? gameHooks.leagueBoard() : std::string(); }

void DrawMenu(bool league) {
  ClearScreen(0);
  const char* const items[] = {"{1.{ Tumbler!", "{2.{ Instructions", "{3.{ Scoreboard", "{4.{ Quit before playing",
                               "{5.{ League scoreboard"};
  const int count = league ? 5 : 4;
  {
    PlainCallerHold drawn;
    DrawBox(9, 25, league ? 16 : 15, 55, 2, 12, 0, 0, 0, 0, 1, "", 15, 4);
    for (int k = 0; k < count; ++k) PutText(items[k], 9, 0, 0, 0, static_cast<int16_t>(10 + k), 27, 0, 0, 0);
  }
  for (int k = 0; k < count; ++k) SayToPlainCaller(items[k]);
}

// One key from 1 to 4 (5 with a league); anything else, and the time-out, asks again in place.
int MenuChoice(bool league) {
  const int16_t row = league ? 15 : 14;
  for (;;) {
    {
      PlainCallerHold drawn;
      MoveCursor(row, 28, 2);
      PutText("", 9, 0, 0, 0, row, 27, 0, 0, 0);
    }
    SayToPlainCaller(league ? "Your choice (1-5): " : "Your choice (1-4): ", false);
    GetInput(1, 30, 12, 0);
    float value = LeadingValue(caller.lastInput);
    if (value >= 1 && value <= (league ? 5 : 4)) return static_cast<int>(value);
  }
}

// A door directory without its art or instructions still plays ("File not found!"
// where they would show), but the sysop is told at once what is missing and where.
void CheckDoorDirectory() {
  std::vector<std::string> missing;
  for (const char* name : {kBoardArtName, kInstructionsName})
    if (FileExists(name) == 0) missing.push_back(name);
  if (missing.empty()) return;
  const std::string dir = platform::CurrentDirectory();
  platform::Screen& s = platform::LocalScreen();
  int row = 20;
  for (const std::string& name : missing) {
    const std::string note = name + " is missing from the door directory " + dir;
    TellSysop(note);
    if (caller.localDisplay == -1) {
      s.Locate(row++, 1);
      s.SetColour(MakeAttribute(12, 0));
      s.Print(note.substr(0, 79));
    }
  }
  if (caller.localDisplay == -1) DelaySeconds(2);
}

}  // namespace

void RunTumbler() {
  caller.programName = "Tumbler";
  caller.programVersion = " " TUMBLER_VERSION;
  StartDoor();
  // Here the configuration file would be closed; StartDoor leaves nothing open.
  boardsPerGame = 5;
  ProbeTerminal();
  CheckDoorDirectory();
  ClearScreen(0);
  PutText("Thank You for playing our games!", 9, 0, 0, 0, 14, 27, 0, 1, 0);
  CountedPause(15000);
  ClearScreen(0);

  const std::string leagueBoard = LeagueBoard();
  for (;;) {
    DrawMenu(!leagueBoard.empty());
    int choice = MenuChoice(!leagueBoard.empty());
    if (choice == 1) PlayGame();
    if (choice == 4) EndDoor("y");
    if (choice == 2) ShowFile(kInstructionsName, 1, 1);
    if (choice == 3) {
      // A new door directory has a log, or none, but no board yet.
      if (FileExists(kScoreboardShowName) == 0) RebuildScoreboard();
      ShowFile(kScoreboardShowName, 1, 1);
    }
    if (choice == 5) ShowFile(leagueBoard, 1, 1);
  }
}
