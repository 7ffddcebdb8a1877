#include "door/sysop.h"

#include <cstdio>
#include <limits>

#include "base/text.h"
#include "door/end.h"
#include "door/input.h"
#include "door/time_watch.h"
#include "dropfile/caller_record.h"
#include "dropfile/kinds.h"
#include "platform/console.h"
#include "platform/pc_keys.h"
#include "platform/system.h"
#include "term/clear.h"
#include "term/put_text.h"
#include "term/screen_copy.h"
#include "term/status.h"

namespace {

// The sysop's adjustments saturate instead of wrapping into a negative allowance.
void AdjustTime(int delta) {
  // The sum is made in int, so it cannot wrap before the limits are applied: 32765 + 5 becomes
  // 32767.
  int v = caller.timeAdjust + delta;
  if (v > std::numeric_limits<int16_t>::max()) v = std::numeric_limits<int16_t>::max();
  if (v < std::numeric_limits<int16_t>::min()) v = std::numeric_limits<int16_t>::min();
  caller.timeAdjust = static_cast<int16_t>(v);
}

void AdjustLevel(int delta) {
  // Widened to 64 bits because the level already fills an int32_t, and adding 1 to its maximum
  // would overflow before the check.
  int64_t v = static_cast<int64_t>(caller.securityLevel) + delta;
  if (v > std::numeric_limits<int32_t>::max()) v = std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) v = std::numeric_limits<int32_t>::min();
  caller.securityLevel = static_cast<int32_t>(v);
}

// Flags are -1 for on and 0 for off; any value other than -1 is switched to on. The help is marked
// as not shown first, so the toggle that follows starts from that state.
void Toggle(int16_t& flag) {
  flag = flag == -1 ? 0 : -1;
  caller.statusHelpShown = 0;
  ToggleStatusHelp();
}

void ToggleMark(const char* mark) {
  if (IsPcboardKind(caller.dropKind)) caller.afterCallMark = caller.afterCallMark == mark ? " " : mark;
  if (caller.localDisplay == -1) DrawStatusLines(1);
}

// Text and minute come from one reading of the clock, so they cannot fall on different sides of a
// minute change.
std::string HhMmNow(int& minuteOfDay) {
  platform::LocalTime t = platform::Sys().Now();
  minuteOfDay = MinuteOfDay(t);
  return ClockHhMm(t);
}

void FillRow(int row, uint8_t attr) {
  for (int c = 1; c <= platform::Screen::kCols; ++c) platform::LocalScreen().Put(row, c, platform::Cell{' ', attr});
}

// The caller's screen and cursor as they were before chat or the shell.
struct SavedScreen {
  // The members copy the screen and cursor when the object is made, so it must be created before
  // anything is drawn.
  platform::Screen cells = CallerScreen();
  int16_t row = caller.cursorRow, column = caller.cursorColumn;
};

// After the closing texts have been read, both screens as they were; the entry
// that was running goes on there.
void GiveScreenBack(const SavedScreen& saved) {
  // The pause lets the closing text be read. The redraw comes last because it needs the cells and
  // the cursor already put back.
  DelaySeconds(2);
  CallerScreen() = saved.cells;
  caller.cursorRow = saved.row;
  caller.cursorColumn = saved.column;
  RedrawCallerScreen();
}

void ChatUnlessActive() {
  // Chat reads its lines through GetInput, so a second F10 could otherwise start a chat inside the
  // chat.
  if (caller.chatActive == 0) SysopChat();
}

// Esc ends chat and does nothing elsewhere.
SysopKeyResult LeaveChat() {
  if (caller.chatActive != 1) return SysopKeyResult::None;
  // SysopChat's loop ends when it finds this character in lastInput. Ending the entry without a
  // new line brings control back to that loop.
  caller.lastInput = "\x1b";
  return SysopKeyResult::EndEntryWithoutNewLine;
}

SysopKeyResult ArrowWord(const char* word) {
  caller.lastInput = word;
  return SysopKeyResult::EndEntryWithNewLine;
}

// Minutes more or less, and the status line that shows the time.
template <int Minutes>
SysopKeyResult Time() {
  AdjustTime(Minutes);
  DrawStatusLines(2);
  return SysopKeyResult::None;
}

// One security level up or down, and the status line that shows it.
template <int Step>
SysopKeyResult Level() {
  AdjustLevel(Step);
  DrawStatusLines(1);
  return SysopKeyResult::None;
}

// Steps of five minutes and of one level, named so that the key table can use them in either mode.
constexpr auto LessTime = Time<-5>, MoreTime = Time<5>;
constexpr auto LevelDown = Level<-1>, LevelUp = Level<1>;

// Gives a plain void function the signature the key table needs. The entry goes on afterwards.
template <void (*Action)()>
SysopKeyResult Just() {
  Action();
  return SysopKeyResult::None;
}

template <int16_t CallerRecord::*Flag>
SysopKeyResult ToggleFlag() {
  Toggle(caller.*Flag);
  return SysopKeyResult::None;
}

template <char Mark>
SysopKeyResult ToggleMarkKey() {
  // ToggleMark takes a C string, so the template's character is given a terminating zero.
  static constexpr char mark[] = {Mark, '\0'};
  ToggleMark(mark);
  return SysopKeyResult::None;
}

using pc_key::Code;
using Action = SysopKeyResult (*)();

// Declared with a result so that it fits the table, though it never returns.
[[noreturn]] SysopKeyResult SendBack() { EndDoor("Y"); }

// One key with its action for each mode. While the arrows serve as words, Page Up, Page Down,
// Insert and Delete take over the time and level changes.
struct SysopKey {
  uint16_t code;
  Action plain;
  Action inArrowMode;  // while an entry takes the arrow keys as words
};

constexpr SysopKey Both(uint16_t code, Action action) { return {code, action, action}; }

// nullptr: the key does nothing in that mode.
constexpr SysopKey kSysopKeys[] = {
    {Code(pc_key::kUp), LessTime, [] { return ArrowWord("UP"); }},
    {Code(pc_key::kDown), MoreTime, [] { return ArrowWord("DOWN"); }},
    {Code(pc_key::kLeft), LevelDown, [] { return ArrowWord("LEFT"); }},
    {Code(pc_key::kRight), LevelUp, [] { return ArrowWord("RIGHT"); }},
    {Code(pc_key::kPageUp), nullptr, LessTime},
    {Code(pc_key::kPageDown), nullptr, MoreTime},
    {Code(pc_key::kInsert), nullptr, LevelUp},
    {Code(pc_key::kDelete), nullptr, LevelDown},
    Both(Code(pc_key::kHome), Just<ToggleStatusHelp>),
    Both(Code(pc_key::kF3), ToggleFlag<&CallerRecord::printOn>),
    Both(Code(pc_key::kF4), ToggleFlag<&CallerRecord::pageOn>),
    Both(Code(pc_key::kF5), Just<DosShell>),
    Both(Code(pc_key::kF7), ToggleFlag<&CallerRecord::alarmOn>),
    Both(Code(pc_key::kF8), SendBack),
    Both(Code(pc_key::kF9), Just<ToggleLocalDisplay>),
    Both(Code(pc_key::kF10), Just<ChatUnlessActive>),
    Both(Code(pc_key::Alt('X')), ToggleMarkKey<'X'>),
    Both(Code(pc_key::Alt('N')), ToggleMarkKey<'N'>),
    Both(pc_key::kEscape, LeaveChat),
};

}  // namespace

SysopKeyResult ServeSysopKey() {
  for (const SysopKey& key : kSysopKeys) {
    if (key.code != caller.keyCode) continue;
    // Page Up has no action in plain mode and takes five minutes off in arrow mode. Codes that are
    // not in the table also give None.
    Action act = caller.arrowMode == 1 ? key.inArrowMode : key.plain;
    return act != nullptr ? act() : SysopKeyResult::None;
  }
  return SysopKeyResult::None;
}

void DosShell() {
  platform::Screen& s = platform::LocalScreen();
  // Saved before the notice is written; otherwise the notice would be part of the screen given
  // back.
  const SavedScreen saved;
  RoomForLines(1);
  NewLines(1);
  PutText("Sysop has exited to DOS ...", 12, 0, 0, 0, 0, 0, 1, 0, 0);
  NewLines(1);
  // The window is opened to all 25 rows so that the clear takes in the two status rows as well. It
  // goes back to 23 rows after the shell, which keeps later scrolling off them.
  s.SetWindow(1, 25);
  s.SetColour(0x07);
  s.Clear();
  // Sends the notice out before the shell starts, so it is not left waiting while the sysop works
  // there.
  FlushOutput();
  platform::Sys().RunShell();
  s.Clear();
  // Restarts the idle clock, so the time spent in the shell is not held against the caller.
  caller.lastActivity = ClockSeconds();
  ClearScreen(0);
  s.SetWindow(1, 23);
  NewLines(2);
  PutText("I'm back. Thanks for waiting!", 11, 0, 0, 0, 0, 0, 1, 1, 0);
  NewLines(1);
  PutText("Press ENTER to continue", 11, 0, 0, 0, 0, 0, 1, 1, 0);
  GiveScreenBack(saved);
}

// Turning the display on restores the 23-row window and the two status rows and then shows the
// caller's present screen. Turning it off clears all 25 rows and hides the cursor.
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

// Runs a chat on both screens and then puts back the entry that was interrupted. Its length in
// minutes is taken off caller.timeAdjust.
void SysopChat() {
  const SavedScreen saved;
  // The screen given back shows the entry as it was, so the entry goes on as it was
  // (as after the shell): ENTER takes what the caller sees.
  const std::string entry = caller.lastInput;
  caller.lastActivity = ClockSeconds();
  const int16_t savedDisplay = caller.localDisplay;
  // Chat needs the local screen, so the display is forced on here and set back at the end.
  caller.localDisplay = -1;
  ClearScreen(0);
  int chatStart = 0;
  std::string t = HhMmNow(chatStart);
  PutText("Sysop CHAT active at " + t, 15, 0, 0, 0, caller.cursorRow, caller.cursorColumn, 1, 0, 0);
  // Set before the loop because Esc is ignored while it is not 1; without it the chat could not be
  // left by that key.
  caller.chatActive = 1;
  caller.cursorRow = 3;
  caller.cursorColumn = 1;
  for (;;) {
    platform::LocalScreen().Locate(caller.cursorRow, caller.cursorColumn);
    if (caller.lastInput == "\x1b") break;
    GetInput(0, 0, 10, 0);
  }
  // The Esc that ended the chat must not stay behind as input. The saved entry comes back at the
  // very end.
  caller.lastInput.clear();
  caller.lastActivity = ClockSeconds();
  int32_t mark = caller.lastActivity;
  CheckTime(mark);
  NewLines(2);
  int chatEnd = 0;
  t = HhMmNow(chatEnd);
  PutText("Sysop CHAT ended at " + t, 15, 0, 0, 0, caller.cursorRow, caller.cursorColumn, 1, 0, 0);
  int minutes = chatEnd - chatStart;
  // A chat over midnight gives a negative difference: from 23:55 (1435) to 00:05 (5) is -1430, and
  // adding 1440 makes it 10 minutes.
  if (minutes < 0) minutes += 1440;
  AdjustTime(-minutes);
  DrawStatusLines(2);
  caller.chatActive = 0;
  caller.localDisplay = savedDisplay;
  // The display was off before the chat, so the chat's text is cleared from all 25 local rows.
  if (savedDisplay == 0) {
    platform::Screen& s = platform::LocalScreen();
    s.SetColour(0x07);
    s.SetWindow(1, 25);
    s.Clear();
  }
  GiveScreenBack(saved);
  caller.lastInput = entry;
}
