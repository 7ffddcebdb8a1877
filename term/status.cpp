#include "term/status.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "base/text.h"
#include "dropfile/caller_record.h"
#include "dropfile/kinds.h"
#include "platform/banner.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/system.h"
#include "serial/serial.h"

namespace {

const uint8_t kBar = MakeAttribute(0, 7);        // black on light grey
const uint8_t kNode = MakeAttribute(14, 4);      // yellow on red
const uint8_t kBlinkBar = MakeAttribute(16, 7);  // blinking black on light grey

platform::Screen& Console() { return platform::LocalScreen(); }

// A direct write at a fixed cell; cut at column 80 so a long value never wraps
// into the next row or scrolls the screen. Returns the column after the text.
int WriteAt(int row, int column, const std::string& text, uint8_t attr) {
  int col = column;
  for (char ch : text) {
    if (col > platform::Screen::kCols) break;
    if (col >= 1) Console().Put(row, col, platform::Cell{static_cast<uint8_t>(ch), attr});
    ++col;
  }
  return col;
}

void BlankRow(int row) { WriteAt(row, 1, std::string(platform::Screen::kCols, ' '), kBar); }

// Right-aligned so that the last digit stands in column 73.
void MinuteField(int row, int value) {
  std::string digits = std::to_string(value);
  int width = std::max(3, static_cast<int>(digits.size()));
  digits.insert(0, static_cast<size_t>(width) - digits.size(), ' ');
  // Going from four digits to three must not leave the old first digit behind.
  if (width == 3) digits.insert(0, 1, ' ');
  WriteAt(row, 74 - static_cast<int>(digits.size()), digits, kBar);
}

void Clock() { WriteAt(25, 75, ClockHhMm(platform::Sys().Now()), kBar); }

std::string NodeText() { return std::to_string(caller.nodeNumber) + (caller.nodeNumber < 10 ? " " : ""); }

std::string TimesOnText(int n) {
  std::string digits = std::to_string(n < 0 ? -n : n);
  if (n > 999) return digits.insert(digits.size() - 3, ",");
  if (n <= 9) return (n < 0 ? "-" : " ") + digits + " ";
  return digits;
}

void ReturnCursor() {
  Console().SetWindow(1, 23);
  Console().SetColour(MakeAttribute(7, 0));
  Console().Locate(caller.cursorRow, caller.cursorColumn);
}

// Kept in the 16-bit field at its limits: a wrapped value would turn a huge allowance
// into a negative one and throw the caller out.
int16_t Saturated16(int v) {
  return static_cast<int16_t>(std::clamp(v, static_cast<int>(INT16_MIN), static_cast<int>(INT16_MAX)));
}

void UpdateCounters() {
  int now = MinuteOfDay(platform::Sys().Now());
  if (now < caller.doorStartMinute) now += 1440;
  caller.minutesInDoor = Saturated16(now - caller.doorStartMinute);
  int online = now - caller.logonMinute;
  if (online < 0) online += 1440;
  caller.minutesOnline = Saturated16(online);
  // Computed wide: 32767 allowed with the sysop's -32768 is 65535, not -1.
  int left = caller.timeAllowed - caller.timeAdjust - caller.minutesInDoor;
  caller.timeLeft = Saturated16(left < 1 ? 0 : left);
}

void DrawEverything() {
  // Both rows are blanked first, so a value that got shorter leaves nothing behind.
  BlankRow(24);
  BlankRow(25);

  int col = WriteAt(24, 1, NodeText(), kNode);
  std::string speed = "(" + caller.connectSpeed;
  if (caller.localMode == 0 && caller.errorCorrected != 0) speed += "E";
  col = WriteAt(24, col, speed + ") " + caller.userName, kBar);
  const std::string program = caller.programName + caller.programVersion;
  int c = (79 - static_cast<int>(program.size())) / 2;
  if (col > c) c = col + 2;
  WriteAt(24, c, program, kBar);
  MinuteField(24, caller.minutesOnline);
  if (IsPcboardKind(caller.dropKind)) WriteAt(24, 74, caller.afterCallMark, kBlinkBar);
  WriteAt(24, 75, caller.logonTime, kBar);

  WriteAt(25, 1, caller.ansiRemote == -1 ? "G" : "A", kBar);
  // The emulation's second letter: the caller's terminal takes UTF-8.
  if (SerialCharset() == LineCharset::Utf8) WriteAt(25, 2, "U", kBar);
  WriteAt(25, 3, "(" + caller.lastCallDate + ")  ", kBar);
  WriteAt(25, 15, "Sec(0)=" + std::to_string(caller.securityLevel), kBar);
  WriteAt(25, 27,
          "Times On=" + TimesOnText(caller.timesOn) + "  Up:Dn=" + std::to_string(caller.totalUploads) + ":" +
              std::to_string(caller.totalDownloads),
          kBar);
  WriteAt(25, 60, "HOME=Help", kBar);
  MinuteField(25, caller.timeLeft);
  Clock();

  caller.cursorRow = std::max<int16_t>(caller.cursorRow, 1);
  caller.cursorColumn = std::max<int16_t>(caller.cursorColumn, 1);
}

}  // namespace

void DrawStatusLines(int16_t mode) {
  UpdateCounters();
  if (caller.localDisplay != -1) {
    Console().SetWindow(1, 23);
    Console().SetColour(MakeAttribute(7, 0));
    return;
  }
  Console().SetWindow(1, 25);
  bool full = mode != 2;
  if (caller.statusHelpShown != 0) {
    caller.statusHelpShown = 0;
    full = true;
  }
  if (full) {
    DrawEverything();
  } else {
    MinuteField(24, caller.minutesOnline);
    MinuteField(25, caller.timeLeft);
    Clock();
  }
  ReturnCursor();
}

void ToggleStatusHelp() {
  if (caller.statusHelpShown == 0) {
    caller.statusHelpShown = 1;
    if (caller.localDisplay != -1) return;
    Console().SetWindow(1, 25);
    BlankRow(24);
    BlankRow(25);
    int col = WriteAt(24, 1, NodeText(), kNode);
    const std::string up(1, '\x18'), down(1, '\x19'), right(1, '\x1A'), left(1, '\x1B');
    if (IsPcboardKind(caller.dropKind))
      WriteAt(24, col,
              "ALT-N = NEXT   ALT-X = DOS    " + up + " = Time+   " + down + " = Time-   " + right + " = Level+   " +
                  left + " = Level-",
              kBar);
    else
      WriteAt(24, col,
              " " + up + " = Add Time     " + down + " = Subtract Time     " + right + " = Add Level     " + left +
                  " = Subtract Level ",
              kBar);
    WriteAt(25, 1, "  F3=Print[ ]  F4=Page[ ]  F5=Shell  F7=Alarm[ ]  F8=Dump  F9=Display  F10=Chat", kBar);
    auto yesNo = [](int16_t flag) { return std::string(flag == -1 ? "Y" : "N"); };
    WriteAt(25, 12, yesNo(caller.printOn), kBar);
    WriteAt(25, 24, yesNo(caller.pageOn), kBar);
    WriteAt(25, 47, yesNo(caller.alarmOn), kBar);
    caller.cursorRow = std::min<int16_t>(caller.cursorRow, 23);
    ReturnCursor();
  } else {
    caller.statusHelpShown = 0;
    if (caller.localDisplay != -1) return;
    Console().SetWindow(1, 25);
    BlankRow(24);
    BlankRow(25);
    ReturnCursor();
    DrawStatusLines(1);
  }
}
