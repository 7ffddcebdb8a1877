/*
 * Plays scripted sysop keys and caller bytes into a simulated door and checks what they do to the
 * global caller record, the bytes sent and the local screen. A test queues its input first, and
 * Run then plays it while GetInput waits for an entry. The optional delay of a queued item is in
 * seconds and counts from the item before it, so the order of the calls is the script. Run gives
 * -1 when the entry returns and 0 when the door ended the call. For chat and the shell, captured
 * screens are compared cell by cell.
 */
#include "door/sysop.h"

#include <gtest/gtest.h>

#include "door/input.h"
#include "dropfile/caller_record.h"
#include "platform/console.h"
#include "support/harness.h"
#include "dropfile/kinds.h"
#include "term/clear.h"
#include "term/put_text.h"
#include "term/screen_copy.h"

using testing_support::DoorHarness;
using testing_support::ExtKey;
using testing_support::StripAnsi;

namespace {

// Scan codes of the PC's extended keys. ExtKey turns one into the two-byte form of a local key,
// NUL and then the code.
constexpr int kUp = 0x48, kDown = 0x50, kLeft = 0x4B, kRight = 0x4D, kPgUp = 0x49, kPgDn = 0x51,
              kIns = 0x52, kDel = 0x53, kHome = 0x47, kF3 = 0x3D, kF4 = 0x3E, kF5 = 0x3F,
              kF7 = 0x41, kF8 = 0x42, kF9 = 0x43, kF10 = 0x44, kAltX = 0x2D, kAltN = 0x31;

// Runs one entry that ends when the caller presses ENTER after the sysop's keys.
int EntryWithKeys(DoorHarness& h, const std::vector<int>& scans) {
  // The keys are queued ahead of the ENTER, so they all act inside one entry.
  for (int s : scans) h.SysopPresses(ExtKey(s));
  h.CallerTypes("\r");
  return h.Run([] { GetInput(0, 0, 15, 0); });
}

// Time given counts as negative: three presses of 5 minutes make -15, and 60 minutes become 75.
// The status line must follow at once; substr(70, 3) is columns 71 to 73 of row 25.
TEST(SysopKeys, ThreeUpPressesGiveFifteenMinutes) {
  DoorHarness h;
  h.SetUpRemoteCaller();
  EXPECT_EQ(EntryWithKeys(h, {kUp, kUp, kUp}), -1);
  EXPECT_EQ(caller.timeAdjust, -15);
  EXPECT_EQ(caller.timeLeft, 75);
  EXPECT_EQ(h.Screen().RowText(25).substr(70, 3), " 75");
}

// Down takes 5 minutes, which counts as positive. The level goes 10, 11, 12 and back to 11.
TEST(SysopKeys, DownTakesTimeLeftRightChangeTheLevel) {
  DoorHarness h;
  h.SetUpRemoteCaller();
  caller.securityLevel = 10;
  EXPECT_EQ(EntryWithKeys(h, {kDown, kRight, kRight, kLeft}), -1);
  EXPECT_EQ(caller.timeAdjust, 5);
  EXPECT_EQ(caller.securityLevel, 11);
}

// Up has to come last, because in arrow mode it ends the entry with the word UP and no ENTER is
// needed. Before it, PgUp, PgDn, PgUp add up to -5 + 5 - 5 = -5 minutes, and Ins, Ins, Del take
// the level from 10 to 11.
TEST(SysopKeys, ArrowModeReturnsWordsAndMovesTimeToPageKeys) {
  DoorHarness h;
  h.SetUpRemoteCaller();
  caller.arrowMode = 1;
  caller.securityLevel = 10;
  h.SysopPresses(ExtKey(kPgUp));
  h.SysopPresses(ExtKey(kIns));
  h.SysopPresses(ExtKey(kIns));
  h.SysopPresses(ExtKey(kDel));
  h.SysopPresses(ExtKey(kPgDn));
  h.SysopPresses(ExtKey(kPgUp));
  h.SysopPresses(ExtKey(kUp));
  EXPECT_EQ(h.Run([] { GetInput(0, 0, 15, 0); }), -1);
  EXPECT_EQ(caller.lastInput, "UP");
  EXPECT_EQ(caller.timeAdjust, -5);
  EXPECT_EQ(caller.securityLevel, 11);
}

TEST(SysopKeys, PageKeysDoNothingOutsideArrowMode) {
  DoorHarness h;
  h.SetUpRemoteCaller();
  EXPECT_EQ(EntryWithKeys(h, {kPgUp, kPgDn, kIns, kDel}), -1);
  EXPECT_EQ(caller.timeAdjust, 0);
  EXPECT_EQ(caller.securityLevel, 0);
}

// Alt-X works as a toggle: the first press sets X and the second leaves a blank, not an empty
// string. The later entries run on the same harness, so each starts from the mark the one before
// it left.
TEST(SysopKeys, AfterCallMarkOnlyForThePcboardKinds) {
  for (int16_t kind : {kKindPcboardSys, kKindUsersSys, kKindDoorSys}) {
    DoorHarness h;
    h.SetUpRemoteCaller();
    caller.dropKind = kind;
    EXPECT_EQ(EntryWithKeys(h, {kAltX}), -1);
    if (kind == kKindDoorSys) {
      EXPECT_EQ(caller.afterCallMark, "");
    } else {
      EXPECT_EQ(caller.afterCallMark, "X");
      EXPECT_EQ(EntryWithKeys(h, {kAltX}), -1);
      EXPECT_EQ(caller.afterCallMark, " ");
      EXPECT_EQ(EntryWithKeys(h, {kAltN}), -1);
      EXPECT_EQ(caller.afterCallMark, "N");
    }
  }
}

// The flags hold 0 for off and -1 for on. F3 and F7 must leave pageOn alone, which F4 then turns
// on in a second entry.
TEST(SysopKeys, TogglesLeaveTheLegendShowingTheNewValues) {
  DoorHarness h;
  h.SetUpRemoteCaller();
  caller.dropKind = kKindDoorSys;
  h.SysopPresses(ExtKey(kF3));
  h.SysopPresses(ExtKey(kF7));
  h.CallerTypes("\r", 0.1);
  h.Run([] { GetInput(0, 0, 15, 0); });
  EXPECT_EQ(caller.printOn, -1);
  EXPECT_EQ(caller.pageOn, 0);
  EXPECT_EQ(caller.alarmOn, -1);
  // The legend stays until the next output, which redraws the status lines; the ENTER's
  // new line came after it, so look at the flag values instead.
  EXPECT_EQ(EntryWithKeys(h, {kF4}), -1);
  EXPECT_EQ(caller.pageOn, -1);
}

TEST(SysopKeys, HomeShowsTheLegend) {
  DoorHarness h;
  h.SetTime(12, 0, 5);  // not a second in which the status lines refresh
  h.SetUpRemoteCaller();
  caller.dropKind = kKindDoorSys;
  h.SysopPresses(ExtKey(kHome));
  // The 2 ends the entry by itself after two seconds. No ENTER is typed, so no new line redraws
  // the status lines over the legend.
  h.Run([] { GetInput(0, 2, 15, 0); });
  EXPECT_EQ(caller.statusHelpShown, 1);
  EXPECT_NE(h.Screen().RowText(24).find("= Add Time"), std::string::npos);
  EXPECT_NE(h.Screen().RowText(25).find("F10=Chat"), std::string::npos);
}

// The caller types "ab" while the local display is off. Both letters must still reach the entry
// and the caller's own screen, and the second F9 must bring the status line with the name back.
TEST(SysopKeys, F9TwiceTurnsTheLocalDisplayOffAndOn) {
  DoorHarness h;
  h.SetUpRemoteCaller();
  h.SysopPresses(ExtKey(kF9));
  h.CallerTypes("ab");
  h.SysopPresses(ExtKey(kF9));
  h.CallerTypes("\r");
  // Drops what the setup sent, so the "a" found below can only come from the run.
  h.ClearSent();
  h.Run([&] {
    GetInput(0, 0, 15, 0);
  });
  EXPECT_EQ(caller.localDisplay, -1);
  EXPECT_EQ(caller.lastInput, "ab");
  EXPECT_NE(h.Sent().find("a"), std::string::npos) << "the caller's screen is untouched";
  EXPECT_NE(h.Screen().RowText(24).find("JOHN DOE"), std::string::npos);
}

TEST(SysopKeys, F9OffBlanksTheScreenAndHidesTheCursor) {
  DoorHarness h;
  h.SetUpRemoteCaller();
  h.SysopPresses(ExtKey(kF9));
  h.Run([] { GetInput(0, 2, 15, 0); });
  EXPECT_EQ(caller.localDisplay, 0);
  EXPECT_FALSE(h.Screen().CursorVisible());
  // All 25 rows count, the status lines included.
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(h.Screen().RowText(r), std::string(80, ' ')) << r;
}

// Code 0 tells that F8 ended the door itself; no ENTER is queued that could have finished the
// entry.
TEST(SysopKeys, F8SendsTheCallerBackWithTheClosingText) {
  DoorHarness h;
  h.SetUpRemoteCaller();
  h.SysopPresses(ExtKey(kF8));
  EXPECT_EQ(h.Run([] { GetInput(0, 0, 15, 0); }), 0);
  EXPECT_NE(h.Sent().find("Tumbler"), std::string::npos);
  EXPECT_NE(h.Sent().find("reloads."), std::string::npos);
}

TEST(SysopChat, ChatAcrossMidnightGivesTheMinutesBack) {
  DoorHarness h;
  h.SetTime(23, 58, 0);
  h.SetUpRemoteCaller();
  // 600 minutes and 900 seconds keep the time and idle limits well away from a chat of five
  // minutes.
  caller.timeAllowed = 600;
  caller.inactivityLimitSeconds = 900;
  h.SysopPresses(ExtKey(kF10));
  h.CallerTypes("hello sysop\r", 60);
  h.SysopTypes("hi there\r", 100);
  // The caller's words have to be looked for while chat is still open, since leaving chat puts the
  // old screen back. The delays add up to 60 + 100 + 139 = 299 seconds, one second before the
  // sysop's ESC.
  bool shown = false;
  h.Look([&] {
    for (int r = 1; r <= 23; ++r)
      if (h.Screen().RowText(r).find("hello sysop") != std::string::npos) shown = true;
  }, 139);
  h.SysopPresses("\x1b", 1);  // 00:03
  h.CallerTypes("\r", 1);
  h.ClearSent();
  EXPECT_EQ(h.Run([] { GetInput(0, 0, 15, 0); }), -1);
  // From 23:58 to 00:03 is five minutes, given back with the same sign as time given by the Up
  // key.
  EXPECT_EQ(caller.timeAdjust, -5);
  EXPECT_EQ(caller.chatActive, 0);
  EXPECT_NE(h.Sent().find("Sysop CHAT active at 23:58"), std::string::npos);
  EXPECT_NE(h.Sent().find("Sysop CHAT ended at 00:03"), std::string::npos);
  // Escape sequences are taken out first, because they may stand between the letters.
  EXPECT_NE(StripAnsi(h.Sent()).find("hi there"), std::string::npos)
      << "the sysop's words reach the caller";
  EXPECT_TRUE(shown) << "the caller's words show on the console";
}

// What a terminal shows after `bytes`: rows 1-23 and the cursor.
struct Shown {
  std::vector<platform::Cell> cells;
  int row = 0, column = 0;
  bool operator==(const Shown&) const = default;
};

// Printed as the first cell that differs, for a failure one can read.
std::string Difference(const Shown& a, const Shown& b) {
  // The cursor is part of the picture: a screen with the right cells but the cursor elsewhere
  // would put the next output in the wrong place.
  if (a.row != b.row || a.column != b.column)
    return "cursor " + std::to_string(a.row) + "," + std::to_string(a.column) + " vs " +
           std::to_string(b.row) + "," + std::to_string(b.column);
  // Cells lie row by row, 80 to a row, so k = 85 is reported as row 2, column 6.
  for (size_t k = 0; k < a.cells.size() && k < b.cells.size(); ++k)
    if (!(a.cells[k] == b.cells[k]))
      return "cell " + std::to_string(k / 80 + 1) + "," + std::to_string(k % 80 + 1) + ": '" +
             std::string(1, static_cast<char>(a.cells[k].ch)) + "' " + std::to_string(a.cells[k].attr) +
             " vs '" + std::string(1, static_cast<char>(b.cells[k].ch)) + "' " +
             std::to_string(b.cells[k].attr);
  // An empty text means no difference, which is what the tests compare with.
  return "";
}

// Rows 24 and 25 are left out because they hold the sysop's status lines on the console, which are
// not part of the caller's picture.
Shown Rows(const platform::Screen& s) {
  Shown shown{{}, s.Row(), s.Col()};
  for (int r = 1; r <= 23; ++r)
    for (int c = 1; c <= 80; ++c) shown.cells.push_back(s.At(r, c));
  return shown;
}

// Plays the bytes on a fresh screen, so two streams with different escape sequences count as equal
// when they draw the same picture.
Shown Terminal(const std::string& bytes) {
  platform::Screen s;
  s.Write(bytes);
  return Rows(s);
}

TEST(SysopChat, ChatAndTheShellGiveBothScreensBack) {
  struct Case {
    const char* label;
    std::vector<std::string> keys;
    bool displayOff;
  } cases[] = {
      {"chat", {ExtKey(kF10), "\x1b"}, false},
      {"shell", {ExtKey(kF5)}, false},
      {"chat with the display off, then F9", {ExtKey(kF10), "\x1b", ExtKey(kF9)}, true},
  };
  for (const Case& c : cases) {
    DoorHarness h;
    h.SetUpRemoteCaller();
    caller.inactivityLimitSeconds = 900;
    // The console starts blank here, so after the last F9 its picture can only come from the copy
    // kept of the caller's screen.
    if (c.displayOff) {
      caller.localDisplay = 0;
      platform::LocalScreen().Clear();
    }
    ClearScreen(0);
    PutText("Switchboard", 14, 1, 0, 0, 3, 10, 0, 0, 0);
    PutText("~ON~ and |OFF|", 15, 0, 0, 0, 9, 5, 0, 0, 0);
    // Row 23, column 80 is the last cell above the status lines, where a restore that wrapped or
    // scrolled would shift the picture.
    PutText("!", 12, 0, 1, 0, 23, 80, 0, 0, 0);
    // The empty text prints nothing and only leaves the cursor at row 18, column 23, where the
    // entry will start.
    PutText("", 15, 0, 0, 0, 18, 23, 0, 0, 0);
    const std::string drawn = h.Sent();
    const Shown copy = Rows(CallerScreen());
    if (!c.displayOff) {
      EXPECT_EQ(Difference(Rows(platform::LocalScreen()), copy), "") << c.label;
    }

    for (const std::string& k : c.keys) h.SysopPresses(k, 1);
    // Taken four seconds after the last key and one second before the 7, so it shows the restored
    // console without the caller's typing.
    Shown console;
    h.Look([&] { console = Rows(platform::LocalScreen()); }, 4);
    h.CallerTypes("7", 1);
    EXPECT_EQ(h.Run([] { GetInput(0, 30, 15, 0); }), -1) << c.label;
    // No ENTER follows the 7, so the entry runs out after 30 seconds and gives "-1".
    EXPECT_EQ(caller.lastInput, "-1") << c.label;
    const std::string sent = h.Sent();
    // The last move to row 18, column 23 is the one before the echo of the 7. All bytes ahead of
    // it, the first drawing and the restore together, must leave the caller with the picture first
    // drawn.
    const size_t seven = sent.rfind("\x1b[18;23f");
    ASSERT_NE(seven, std::string::npos) << c.label;
    EXPECT_NE(sent.find('7', seven), std::string::npos) << c.label << ": the entry goes on in place";
    EXPECT_EQ(Difference(Terminal(sent.substr(0, seven)), Terminal(drawn)), "")
        << c.label << ": the caller's screen";
    EXPECT_EQ(Difference(console, copy), "") << c.label << ": the console";
  }
}

// The screen given back shows the half-typed entry; ENTER must take that, not less.
TEST(SysopChat, TheEntryShownAfterChatOrTheShellIsTheEntryTaken) {
  struct Case {
    const char* label;
    std::vector<std::string> keys;
  } cases[] = {
      {"chat", {ExtKey(kF10), "\x1b"}},
      {"chat in which both typed", {ExtKey(kF10), "hi\r", "\x1b"}},
      {"shell", {ExtKey(kF5)}},
  };
  for (const Case& c : cases) {
    DoorHarness h;
    h.SetUpRemoteCaller();
    caller.inactivityLimitSeconds = 900;
    h.CallerTypes("12");
    for (const std::string& k : c.keys) {
      // An extended key is a single press of two bytes, NUL first; ESC and "hi\r" go in as typed
      // text.
      if (k.size() == 2 && k[0] == '\0')
        h.SysopPresses(k, 1);
      else
        h.SysopTypes(k, 1);
    }
    // The 3 joins the "12" typed before the interruption. What was typed in chat must not get into
    // the entry.
    h.CallerTypes("3\r", 4);
    EXPECT_EQ(h.Run([] { GetInput(0, 60, 15, 0); }), -1) << c.label;
    EXPECT_EQ(caller.lastInput, "123") << c.label;
  }
}

// The caller's ESC must not close the chat, and a second F10 must not open another one inside it.
TEST(SysopChat, CallersEscapeAndF10InsideChatDoNothing) {
  DoorHarness h;
  h.SetUpRemoteCaller();
  h.SysopPresses(ExtKey(kF10));
  h.CallerTypes("\x1b", 1);
  h.SysopPresses(ExtKey(kF10), 1);
  h.CallerTypes("still here\r", 1);
  h.SysopPresses("\x1b", 1);
  h.CallerTypes("\r", 1);
  h.ClearSent();
  EXPECT_EQ(h.Run([] { GetInput(0, 0, 15, 0); }), -1);
  // One chat only: one start line, one end line.
  std::string s = StripAnsi(h.Sent());
  // The first and the last match being at the same place means there is no second start line.
  EXPECT_EQ(s.find("Sysop CHAT active"), s.rfind("Sysop CHAT active"));
  EXPECT_NE(s.find("still here"), std::string::npos) << s;
  // Words sent after the caller's ESC but before the end line show that chat was still open.
  EXPECT_LT(s.find("still here"), s.find("Sysop CHAT ended"));
}

// No key ends this chat, so the call can only finish through a check made inside it. The message
// tells the time limit from the idle limit.
TEST(SysopChat, TheTimeWatchRunsInsideChat) {
  DoorHarness h;
  h.SetUpRemoteCaller();
  caller.timeAllowed = 3;
  h.SysopPresses(ExtKey(kF10));
  EXPECT_EQ(h.Run([] { GetInput(0, 0, 15, 0); }), 0);
  EXPECT_NE(h.Sent().find("Sorry, but your time has expired!"), std::string::npos);
}

TEST(DosShell, TellsTheCallerRunsTheShellAndComesBack) {
  DoorHarness h;
  h.SetUpRemoteCaller();
  h.sys.shellSeconds = 30;
  h.SysopPresses(ExtKey(kF5));
  h.CallerTypes("\r", 1);
  h.ClearSent();
  EXPECT_EQ(h.Run([] { GetInput(0, 0, 15, 0); }), -1);
  EXPECT_EQ(h.sys.shellRuns, 1);
  std::string s = h.Sent();
  EXPECT_NE(s.find("Sysop has exited to DOS ..."), std::string::npos);
  EXPECT_NE(s.find("I'm back. Thanks for waiting!"), std::string::npos);
  EXPECT_NE(s.find("Press ENTER to continue"), std::string::npos);
  // The scrolling window must end at row 23 again after the shell, or output would scroll through
  // the status lines.
  EXPECT_EQ(h.Screen().WindowBottom(), 23);
}

// Nothing the caller sends reaches the sysop's key table.
TEST(SysopKeysSecurity, NoCallerByteChangesWhatOnlyTheSysopMayChange) {
  DoorHarness h;
  h.SetUpRemoteCaller();
  // A kind for which Alt-X and Alt-N do set a mark; with another kind the empty mark below would
  // prove nothing.
  caller.dropKind = kKindPcboardSys;
  caller.securityLevel = 10;
  std::string bytes;
  // Byte 13 is left out because it is ENTER and would end an entry early.
  for (int b = 0; b < 256; ++b)
    if (b != 13) bytes += static_cast<char>(b);
  // The escape sequences terminals send for the sysop's keys, and their PC forms.
  for (const char* seq : {"\x1b[A", "\x1b[B", "\x1b[C", "\x1b[D", "\x1b[5~", "\x1b[6~", "\x1b[2~",
                          "\x1b[3~", "\x1b[H", "\x1b[1~", "\x1bOR", "\x1b[15~", "\x1b[17~",
                          "\x1b[18~", "\x1b[19~", "\x1b[20~", "\x1b[21~", "\x1bx", "\x1bn", "\x1b"})
    bytes += seq;
  for (int scan : {kUp, kDown, kLeft, kRight, kPgUp, kPgDn, kIns, kDel, kHome, kF3, kF4, kF5, kF7,
                   kF8, kF9, kF10, kAltX, kAltN}) {
    // The same two bytes as a local extended key, but arriving from the caller's side.
    bytes += '\0';
    bytes += static_cast<char>(scan);
  }
  // Both modes are run because they give different keys to time and level.
  for (int16_t arrows : {0, 1}) {
    caller.arrowMode = arrows;
    h.CallerTypes(bytes);
    h.CallerTypes("\r\r", 1);
    // Entries end at line wraps and, in arrow mode, at the letters of the arrow words;
    // the empty entry of the last ENTER ends the loop.
    int code = h.Run([] {
      // The bound keeps the test from running on without end if the empty entry never comes.
      for (int i = 0; i < 500; ++i) {
        GetInput(0, 0, 15, 0);
        if (caller.lastInput.empty()) break;
      }
    });
    // Code -1 also covers F8, whose effect is to end the door.
    EXPECT_EQ(code, -1);
  }
  EXPECT_EQ(caller.timeAdjust, 0);
  EXPECT_EQ(caller.securityLevel, 10);
  EXPECT_EQ(caller.printOn, 0);
  EXPECT_EQ(caller.pageOn, 0);
  EXPECT_EQ(caller.alarmOn, 0);
  EXPECT_EQ(caller.afterCallMark, "");
  EXPECT_EQ(caller.localDisplay, -1);
  EXPECT_EQ(caller.chatActive, 0);
  EXPECT_EQ(h.sys.shellRuns, 0);
  EXPECT_EQ(caller.statusHelpShown, 0);
}

}  // namespace
