#include "door/probe.h"

#include <algorithm>
#include <string>

#include "door/errors.h"
#include "door/input.h"
#include "door/time_watch.h"
#include "dropfile/caller_record.h"
#include "platform/system.h"
#include "serial/serial.h"
#include "term/put_text.h"

namespace {

constexpr double kAnswerSeconds = 2.0;

// Watches for a complete cursor position report: ESC [ digits ; digits R, and
// keeps the row and column of the last one.
struct ReportWatch {
  enum class State { Idle, Esc, Row, RowDigits, Column, ColumnDigits } state = State::Idle;
  bool complete = false;
  int row = 0, column = 0;
  int rowDigits = 0, columnDigits = 0;

  // Kept within a screen's size, whatever the digits say.
  static int Grow(int value, int ch) { return std::min(value * 10 + (ch - '0'), 9999); }

  void Feed(int ch) {
    const bool digit = ch >= '0' && ch <= '9';
    switch (state) {
      case State::Idle: break;
      case State::Esc: state = ch == '[' ? State::Row : State::Idle; break;
      case State::Row:
        state = digit ? State::RowDigits : State::Idle;
        rowDigits = digit ? ch - '0' : 0;
        break;
      case State::RowDigits:
        if (digit)
          rowDigits = Grow(rowDigits, ch);
        else
          state = ch == ';' ? State::Column : State::Idle;
        break;
      case State::Column:
        state = digit ? State::ColumnDigits : State::Idle;
        columnDigits = digit ? ch - '0' : 0;
        break;
      case State::ColumnDigits:
        if (digit) {
          columnDigits = Grow(columnDigits, ch);
        } else {
          if (ch == 'R') {
            complete = true;
            row = rowDigits;
            column = columnDigits;
          }
          state = State::Idle;
        }
        break;
    }
    if (ch == 27) state = State::Esc;
  }
};

// The probe reads the report that line entry drops.
struct ReportsReadHere {
  ReportsReadHere() { SerialDropPositionReports(false); }
  ~ReportsReadHere() { SerialDropPositionReports(true); }
};

bool ByteWaiting() {
  int16_t waiting = SerialDataWaiting();
  ServeCarrierEvent();
  return waiting != 0;
}

// Takes the caller's bytes until `watch` has a whole report or two seconds have
// passed. Every byte taken meanwhile is one the plain two-second wait would have
// examined at its end.
void AwaitReport(ReportWatch& watch, bool& sawBracket) {
  const double start = DayFraction();
  for (;;) {
    while (ByteWaiting()) {
      int ch = SerialReadByte();
      if (ch == '[') sawBracket = true;
      watch.Feed(ch);
    }
    if (watch.complete) return;
    double remaining = kAnswerSeconds - SecondsSince(start);
    if (remaining <= 0) return;
    WaitForEvent(remaining);
    // A wait that ends at once with nothing for us (a local key nobody reads yet)
    // must not turn this into a spin.
    if (!ByteWaiting()) {
      double left = kAnswerSeconds - SecondsSince(start);
      if (left > 0 && left > remaining - 0.001) platform::Sys().Sleep(std::min(left, 0.05));
    }
  }
}

// One letter sent as UTF-8: a UTF-8 terminal draws one character, one column wide (its
// width is not ambiguous, so also where ambiguous widths are taken wide, as the CJK
// settings of xterm, VTE and PuTTY do; a terminal that draws it wide all the same
// moves two); an 8-bit one, code page 437 or Latin-1, draws a character for each of its
// three bytes. None of them is in 0x80-0x9F, which a terminal that takes C1 controls
// would swallow as controls (and 0x90 would open a device control string).
constexpr char kWidthGlyph[] = "\xE1\xB8\xBF";  // U+1E3F, LATIN SMALL LETTER M WITH ACUTE

LineCharset MeasureCharset(const ReportWatch& before) {
  // From column 1: in the last column the glyph would leave the cursor where it was
  // (a pending wrap) or wrap it to the next row.
  SendToCaller(std::string("\r") + kWidthGlyph + "\x1b[6n");
  ReportWatch after;
  bool ignored = false;
  AwaitReport(after, ignored);
  const std::string rowStart = "\x1b[" + std::to_string(before.row) + ";1f";
  const std::string back = "\x1b[" + std::to_string(before.row) + ";" + std::to_string(before.column) + "f";
  SendToCaller(rowStart + "   " + back);  // as many cells as either kind of terminal drew
  SerialFlushInput();
  const int moved = after.column - 1;
  const bool utf8 = after.complete && after.row == before.row && (moved == 1 || moved == 2);
  return utf8 ? LineCharset::Utf8 : LineCharset::Cp437;
}

}  // namespace

void ProbeTerminal() {
  if (caller.localMode == 1) {
    caller.ansiRemote = -1;
    return;
  }
  ReportsReadHere raw;
  SerialFlushInput();
  SendToCaller(" \x1b[6n");

  bool sawBracket = false;
  ReportWatch watch;
  AwaitReport(watch, sawBracket);

  // The bytes still waiting now are examined as they come, up to the first "[".
  while (!sawBracket && ByteWaiting()) {
    if (SerialReadByte() == '[') sawBracket = true;
  }
  if (sawBracket) {
    caller.ansiRemote = -1;
    SerialFlushInput();
  }
  // Measured only on a terminal that answered; one that did not gets code page 437.
  if (SerialCharset() == LineCharset::Auto)
    SerialSetCharset(watch.complete ? MeasureCharset(watch) : LineCharset::Cp437);
}
