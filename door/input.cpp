#include "door/input.h"

#include <algorithm>
#include <cstdlib>

#include "door/end.h"
#include "door/errors.h"
#include "door/sysop.h"
#include "door/time_watch.h"
#include "dropfile/caller_record.h"
#include "platform/console.h"
#include "platform/pc_keys.h"
#include "platform/system.h"
#include "serial/serial.h"
#include "term/put_text.h"
#include "term/screen_copy.h"
#include "term/status.h"

namespace {

enum class Ending { None, WithNewLine, WithoutNewLine };

void EndWithNewLine() {
  if (caller.noNewLineOnce == 1) {
    caller.noNewLineOnce = 0;
    return;
  }
  NewLines(1);
}

bool Printable(const std::string& key) { return key.size() == 1 && static_cast<unsigned char>(key[0]) > 31; }

bool Above127(const std::string& key) { return key.size() == 1 && static_cast<unsigned char>(key[0]) > 127; }

// Longer than any entry the door reads (a row shows 80 characters); what a caller
// streams past it is not taken, so an endless entry costs neither time nor memory.
constexpr size_t kLongestEntry = 255;

// Seconds to the next whole second of the clock, so every second is seen once.
double ToNextSecond() {
  platform::LocalTime t = platform::Sys().Now();
  double left = 1.0 - t.micros / 1e6;
  return left < 0.001 ? 0.001 : left + 0.0005;
}

// Seconds of the clock from now to `at`, across midnight: 0 to 86399.
int32_t Ahead(int32_t at, int32_t now) {
  int32_t d = (at - now) % 86400;
  return d < 0 ? d + 86400 : d;
}

// How long an entry may sleep. The console's clock is redrawn every second; with
// no console the door wakes only when something can fall due: the turn of the
// minute (the status refresh then counts the time left down), the idle watch's
// reopen windows and time-out, and the entry's own time-out. Input and hang-ups
// wake it in any case.
double DueIn(int32_t start, int64_t limit, int32_t timeoutSeconds) {
  if (platform::CurrentDisplay() != nullptr) return ToNextSecond();
  const int32_t now = ClockSeconds();
  int64_t due = 60 - now % 60;
  const int32_t mark = caller.lastActivity;
  if (mark >= 1) {
    const int32_t idle = Ahead(now, mark);
    // A second early too: the window's first second must not be slept through.
    for (const IdleWindow& window : kReopenWindows) {
      if (idle < window.from) due = std::min(due, int64_t{window.from} - idle);
      if (idle >= window.from - 1 && idle <= window.to) due = 1;
    }
    const int64_t timeOut = int64_t{caller.inactivityLimitSeconds} + 1;
    if (idle < timeOut) due = std::min(due, timeOut - idle);
  }
  if (timeoutSeconds != 0) {
    const int64_t elapsed = Ahead(now, start);
    due = std::min(due, elapsed <= limit ? limit + 1 - elapsed : int64_t{1});
  }
  return static_cast<double>(due - 1) + ToNextSecond();
}

double UntilDue(int32_t start, int64_t limit, int32_t timeoutSeconds) {
  const double held = SerialHoldSeconds();
  double due = DueIn(start, limit, timeoutSeconds);
  // A held start of a report is let through once its time is up.
  return held >= 0 && held + 0.001 < due ? held + 0.001 : due;
}

}  // namespace

void KeyCode(const std::string& text) {
  unsigned lo = text.size() > 0 ? static_cast<unsigned char>(text[0]) : 0;
  unsigned hi = text.size() > 1 ? static_cast<unsigned char>(text[1]) : 0;
  caller.keyCode = static_cast<uint16_t>(lo | (hi << 8));
}

namespace {

// One cell back from the screen's cursor, blanked; the cursor ends one cell on.
void BackspaceOn(platform::Screen& s, int16_t& row, int16_t& column) {
  int r = s.Row(), c = s.Col();
  if (c > 1) {
    --c;
  } else if (r > 1) {
    --r;
    c = platform::Screen::kCols;
  }
  platform::Cell cell = s.At(r, c);
  cell.ch = ' ';
  s.Put(r, c, cell);
  // The teletype write moves the cursor on by one again.
  int nr = r, nc = c + 1;
  if (nc > platform::Screen::kCols) {
    nc = 1;
    if (nr < s.WindowBottom()) ++nr;
  }
  s.Locate(nr, nc);
  row = static_cast<int16_t>(r);
  column = static_cast<int16_t>(c);
}

}  // namespace

void LocalBackspace(int16_t& row, int16_t& column) { BackspaceOn(platform::LocalScreen(), row, column); }

bool WaitForEvent(double seconds) {
  FlushOutput();
  int fds[2] = {SerialPollFd(), SerialSignalFd()};
  return (platform::Sys().WaitReady(seconds, fds) & 1) != 0;
}

namespace {

// What a pass does with the one key it took; deciding it has no effects.
enum class KeyUse {
  None,       // no key
  ArrowWord,  // a caller's arrow letter in arrow mode: the entry ends with its word
  RubOut,     // backspace (or DEL from the caller)
  Enter,
  Character,  // goes into the entry
  Refused,    // a character the entry does not take: above 127, or the entry full
  Other,      // control bytes, the sysop's extended keys
};

KeyUse Classify(const std::string& key, bool local, size_t entryLength) {
  if (key.empty()) return KeyUse::None;
  const auto c = static_cast<uint8_t>(key[0]);
  // The scan codes of the cursor keys, as a terminal sends them after a zero byte.
  if (!local && caller.arrowMode == 1 &&
      (c == pc_key::kUp || c == pc_key::kDown || c == pc_key::kLeft || c == pc_key::kRight))
    return KeyUse::ArrowWord;
  // Most terminals send DEL for their backspace key.
  if (key == "\b" || (!local && key == "\x7f")) return KeyUse::RubOut;
  if (key == "\r") return KeyUse::Enter;
  if (!Printable(key)) return KeyUse::Other;
  if (Above127(key) || entryLength >= kLongestEntry) return KeyUse::Refused;
  return KeyUse::Character;
}

const char* ArrowWord(char key) {
  const auto c = static_cast<uint8_t>(key);
  return c == pc_key::kUp ? "UP" : c == pc_key::kDown ? "DOWN" : c == pc_key::kLeft ? "LEFT" : "RIGHT";
}

void RubOut() {
  if (caller.lastInput.empty()) return;
  // The copy follows the caller's terminal, which "\b \b" leaves on the blank.
  int16_t copyRow = 0, copyColumn = 0;
  BackspaceOn(CallerScreen(), copyRow, copyColumn);
  CallerScreen().Locate(copyRow, copyColumn);
  if (caller.localDisplay == -1) LocalBackspace(caller.cursorRow, caller.cursorColumn);
  if (caller.localMode == 0) SendToCaller("\b \b");
  caller.lastInput.pop_back();
  platform::Screen& screen = platform::LocalScreen();
  screen.Locate(caller.cursorRow, caller.cursorColumn);
  screen.ShowCursor(true);
}

// Echoes `ch` into the entry; past the last column the last word moves to the next
// row and ends the entry.
Ending TakeCharacter(const std::string& ch, int16_t maxLength, int16_t foreground, int16_t background) {
  caller.lastActivity = ClockSeconds();
  caller.literalNext = -1;
  PutText(ch, foreground, background, 0, 0, 0, 0, 0, 0, 0);
  caller.lastInput += ch;
  if (caller.cursorColumn >= 80) {
    size_t blank = caller.lastInput.rfind(' ');
    if (blank != std::string::npos) {
      int n = static_cast<int>(caller.lastInput.size());
      int i = static_cast<int>(blank) + 1;
      caller.cursorColumn = static_cast<int16_t>(caller.cursorColumn - n + i);
      caller.literalNext = -1;
      PutText(std::string(static_cast<size_t>(n - i), ' '), foreground, background, 0, 0, caller.cursorRow,
              caller.cursorColumn, 0, 0, 0);
      NewLines(1);
      caller.literalNext = -1;
      PutText(caller.lastInput.substr(static_cast<size_t>(i)), foreground, background, 0, 0, caller.cursorRow,
              caller.cursorColumn, 0, 0, 0);
      return Ending::WithoutNewLine;
    }
  }
  if (maxLength > 0 && static_cast<int>(caller.lastInput.size()) >= maxLength) return Ending::WithNewLine;
  return Ending::None;
}

Ending ServeLocalKey(const std::string& k) {
  caller.lastActivity = ClockSeconds();
  KeyCode(k);
  const SysopKeyResult result = ServeSysopKey();
  // The key may have run chat or the shell: what the last wait saw is old now.
  SerialForgetWake();
  switch (result) {
    case SysopKeyResult::EndEntryWithNewLine: return Ending::WithNewLine;
    case SysopKeyResult::EndEntryWithoutNewLine: return Ending::WithoutNewLine;
    case SysopKeyResult::None: break;
  }
  return Ending::None;
}

// Whatever ends the entry, and however (the run may end inside it), later reads
// look at the line again.
struct ForgetWakeOnExit {
  ForgetWakeOnExit() { SerialForgetWake(); }
  ~ForgetWakeOnExit() { SerialForgetWake(); }
};

// The heartbeat of every pass: the status lines, the carrier, the time watch.
void Heartbeat() {
  const int32_t now = ClockSeconds();
  if (now % 30 == 0) {
    DrawStatusLines(2);
  } else if (now % 181 == 0) {
    DrawStatusLines(1);
  }
  if (caller.localMode == 0 && SerialCarrierLost() != 0) CarrierLost();
  ServeCarrierEvent();
  // A local run has no carrier: a hang-up signal or the loss of the sysop's
  // terminal ends it instead.
  if (caller.localMode == 1 && (SerialHangupSignalled() || platform::ConsoleLost())) EndDoor("N");
  int32_t mark = caller.lastActivity;
  CheckTime(mark);
}

}  // namespace

void GetInput(int16_t maxLength, int32_t timeoutSeconds, int16_t foreground, int16_t background) {
  platform::LocalScreen().ShowCursor(true);
  caller.lastInput.clear();
  // An entry that follows one that timed out goes on counting the idle time, so
  // that a prompt that asks again and again still hands an idle caller back.
  if (caller.entryTimedOut != -1) caller.lastActivity = ClockSeconds();
  caller.entryTimedOut = 0;
  const int32_t start = ClockSeconds();
  const int64_t limit = std::llabs(static_cast<int64_t>(timeoutSeconds));
  const ForgetWakeOnExit forget;

  for (;;) {
    Heartbeat();

    // One key a pass: a sysop's key first, and the caller's byte stays in the line's
    // buffer until the next pass (taken in the same pass, one of the two was lost).
    const std::string k = platform::Sys().ReadKey();
    std::string r;
    if (caller.localMode == 0 && k.empty()) {
      int16_t b = SerialReadByte();
      if (b != 0) r.assign(1, static_cast<char>(b));
      ServeCarrierEvent();
    }
    KeyCode(r);
    const bool local = !k.empty();
    const std::string& key = local ? k : r;

    Ending ending = Ending::None;
    const KeyUse use = Classify(key, local, caller.lastInput.size());
    switch (use) {
      case KeyUse::ArrowWord:
        caller.lastInput = ArrowWord(key[0]);
        ending = Ending::WithNewLine;
        break;
      case KeyUse::RubOut: RubOut(); break;
      case KeyUse::Enter: ending = Ending::WithNewLine; break;
      case KeyUse::Character: ending = TakeCharacter(key, maxLength, foreground, background); break;
      case KeyUse::None:
      case KeyUse::Refused:
      case KeyUse::Other: break;
    }
    // A sysop's key the entry did not take is looked up in the sysop's key table.
    if (local && (use == KeyUse::RubOut || use == KeyUse::Refused || use == KeyUse::Other)) ending = ServeLocalKey(k);

    if (ending == Ending::None && timeoutSeconds != 0) {
      int32_t elapsed = ClockSeconds() - start;
      if (elapsed < 0) elapsed += 86400;
      if (elapsed > limit) {
        caller.lastInput = "-1";
        caller.entryTimedOut = -1;
        ending = Ending::WithoutNewLine;
      }
    }

    if (ending == Ending::WithNewLine) {
      EndWithNewLine();
      return;
    }
    if (ending == Ending::WithoutNewLine) return;
    if (use != KeyUse::None) continue;
    // The read may have found the caller gone, which no wait would show again.
    if (caller.localMode == 0 && SerialCarrierLost() != 0) CarrierLost();
    SerialNoteWake(WaitForEvent(UntilDue(start, limit, timeoutSeconds)));
  }
}
