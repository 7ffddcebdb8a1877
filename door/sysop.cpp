#include "door/sysop.h"

#include <cstdio>
#include <limits>

#include "door/end.h"
#include "door/input.h"
#include "door/text.h"
#include "door/time_watch.h"
#include "dropfile/caller_record.h"
#include "dropfile/kinds.h"
#include "platform/console.h"
#include "platform/system.h"
#include "term/clear.h"
#include "term/put_text.h"
#include "term/screen_copy.h"
#include "term/status.h"

namespace {

// The sysop's adjustments saturate instead of wrapping into a negative allowance.
void AdjustTime(int delta) {
  int v = caller.timeAdjust + delta;
  if (v > std::numeric_limits<int16_t>::max()) v = std::numeric_limits<int16_t>::max();
  if (v < std::numeric_limits<int16_t>::min()) v = std::numeric_limits<int16_t>::min();
  caller.timeAdjust = static_cast<int16_t>(v);
}

void AdjustLevel(int delta) {
  int64_t v = static_cast<int64_t>(caller.securityLevel) + delta;
  if (v > std::numeric_limits<int32_t>::max()) v = std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) v = std::numeric_limits<int32_t>::min();
  caller.securityLevel = static_cast<int32_t>(v);
}

void Toggle(int16_t& flag) {
  flag = flag == -1 ? 0 : -1;
  caller.statusHelpShown = 0;
  ToggleStatusHelp();
}

void ToggleMark(const char* mark) {
  if (IsPcboardKind(caller.dropKind))
    caller.afterCallMark = caller.afterCallMark == mark ? " " : mark;
  if (caller.localDisplay == -1) DrawStatusLines(1);
}

std::string HhMmNow(int& minuteOfDay) {
  platform::LocalTime t = platform::Sys().Now();
  minuteOfDay = t.hour * 60 + t.minute;
  return TwoDigits(t.hour) + ":" + TwoDigits(t.minute);
}

void FillRow(int row, uint8_t attr) {
  for (int c = 1; c <= platform::Screen::kCols; ++c)
    platform::LocalScreen().Put(row, c, platform::Cell{' ', attr});
}

// The caller's screen and cursor as they were before chat or the shell.
struct SavedScreen {
  platform::Screen cells = CallerScreen();
  int16_t row = caller.cursorRow, column = caller.cursorColumn;
};

// After the closing texts have been read, both screens as they were; the entry
// that was running goes on there.
void GiveScreenBack(const SavedScreen& saved) {
  DelaySeconds(2);
  CallerScreen() = saved.cells;
  caller.cursorRow = saved.row;
  caller.cursorColumn = saved.column;
  RedrawCallerScreen();
}

SysopKeyResult ArrowWord(const char* word) {
  caller.lastInput = word;
  return SysopKeyResult::EndEntryWithNewLine;
}

}  // namespace

SysopKeyResult ServeSysopKey() {
  const bool arrows = caller.arrowMode == 1;
  switch (caller.keyCode) {
    case 0x4800:
      if (arrows) return ArrowWord("UP");
      AdjustTime(-5);
      DrawStatusLines(2);
      break;
    case 0x5000:
      if (arrows) return ArrowWord("DOWN");
      AdjustTime(5);
      DrawStatusLines(2);
      break;
    case 0x4B00:
      if (arrows) return ArrowWord("LEFT");
      AdjustLevel(-1);
      DrawStatusLines(1);
      break;
    case 0x4D00:
      if (arrows) return ArrowWord("RIGHT");
      AdjustLevel(1);
      DrawStatusLines(1);
      break;
    case 0x4900:
      if (arrows) {
        AdjustTime(-5);
        DrawStatusLines(2);
      }
      break;
    case 0x5100:
      if (arrows) {
        AdjustTime(5);
        DrawStatusLines(2);
      }
      break;
    case 0x5200:
      if (arrows) {
        AdjustLevel(1);
        DrawStatusLines(1);
      }
      break;
    case 0x5300:
      if (arrows) {
        AdjustLevel(-1);
        DrawStatusLines(1);
      }
      break;
    case 27:
      if (caller.chatActive == 1) {
        caller.lastInput = "\x1b";
        return SysopKeyResult::EndEntryWithoutNewLine;
      }
      break;
    case 0x4700: ToggleStatusHelp(); break;
    case 0x3D00: Toggle(caller.printOn); break;
    case 0x3E00: Toggle(caller.pageOn); break;
    case 0x4100: Toggle(caller.alarmOn); break;
    case 0x3F00: DosShell(); break;
    case 0x4200: EndDoor("Y");
    case 0x4300: ToggleLocalDisplay(); break;
    case 0x4400:
      if (caller.chatActive == 0) SysopChat();
      break;
    case 0x2D00: ToggleMark("X"); break;
    case 0x3100: ToggleMark("N"); break;
    default: break;
  }
  return SysopKeyResult::None;
}

void DosShell() {
  platform::Screen& s = platform::LocalScreen();
  const SavedScreen saved;
  RoomForLines(1);
  NewLines(1);
  PutText("Sysop has exited to DOS ...", 12, 0, 0, 0, 0, 0, 1, 0, 0);
  NewLines(1);
  s.SetWindow(1, 25);
  s.SetColour(0x07);
  s.Clear();
  FlushOutput();
  platform::Sys().RunShell();
  s.Clear();
  caller.lastActivity = ClockSeconds();
  ClearScreen(0);
  s.SetWindow(1, 23);
  NewLines(2);
  PutText("I'm back. Thanks for waiting!", 11, 0, 0, 0, 0, 0, 1, 1, 0);
  NewLines(1);
  PutText("Press ENTER to continue", 11, 0, 0, 0, 0, 0, 1, 1, 0);
  GiveScreenBack(saved);
}

void ToggleLocalDisplay() {
  platform::Screen& s = platform::LocalScreen();
  if (caller.localDisplay == 0) {
    caller.localDisplay = -1;
    s.SetWindow(1, 25);
    s.ShowCursor(true);
    FillRow(24, 0x70);
    FillRow(25, 0x70);
    s.SetColour(0x07);
    s.SetWindow(1, 23);
    s.Locate(1, 1);
    s.ShowCursor(true);
    // What the caller sees, not only what is drawn from now on.
    ShowCallerScreenLocally();
    DrawStatusLines(1);
  } else {
    caller.localDisplay = 0;
    s.SetWindow(1, 25);
    s.SetColour(0x07);
    s.Locate(1, 1);
    s.ShowCursor(false);
    s.Clear();
  }
}

void SysopChat() {
  const SavedScreen saved;
  caller.lastActivity = ClockSeconds();
  const int16_t savedDisplay = caller.localDisplay;
  caller.localDisplay = -1;
  ClearScreen(0);
  int chatStart = 0;
  std::string t = HhMmNow(chatStart);
  PutText("Sysop CHAT active at " + t, 15, 0, 0, 0, caller.cursorRow, caller.cursorColumn, 1, 0, 0);
  caller.chatActive = 1;
  caller.cursorRow = 3;
  caller.cursorColumn = 1;
  for (;;) {
    platform::LocalScreen().Locate(caller.cursorRow, caller.cursorColumn);
    if (caller.lastInput == "\x1b") break;
    GetInput(0, 0, 10, 0);
  }
  caller.lastInput.clear();
  caller.lastActivity = ClockSeconds();
  int32_t mark = caller.lastActivity;
  CheckTime(mark);
  NewLines(2);
  int chatEnd = 0;
  t = HhMmNow(chatEnd);
  PutText("Sysop CHAT ended at " + t, 15, 0, 0, 0, caller.cursorRow, caller.cursorColumn, 1, 0, 0);
  int minutes = chatEnd - chatStart;
  if (minutes < 0) minutes += 1440;
  AdjustTime(-minutes);
  DrawStatusLines(2);
  caller.chatActive = 0;
  caller.localDisplay = savedDisplay;
  if (savedDisplay == 0) {
    platform::Screen& s = platform::LocalScreen();
    s.SetColour(0x07);
    s.SetWindow(1, 25);
    s.Clear();
  }
  GiveScreenBack(saved);
}
