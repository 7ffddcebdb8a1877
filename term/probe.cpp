#include "term/probe.h"

#include <algorithm>

#include "door/errors.h"
#include "door/input.h"
#include "door/time_watch.h"
#include "dropfile/caller_record.h"
#include "platform/system.h"
#include "serial/serial.h"
#include "term/put_text.h"

namespace {

constexpr double kAnswerSeconds = 2.0;

// Watches for a complete cursor position report: ESC [ digits ; digits R.
struct ReportWatch {
  enum class State { Idle, Esc, Row, RowDigits, Column, ColumnDigits } state = State::Idle;
  bool complete = false;

  void Feed(int ch) {
    const bool digit = ch >= '0' && ch <= '9';
    switch (state) {
      case State::Idle: break;
      case State::Esc: state = ch == '[' ? State::Row : State::Idle; break;
      case State::Row: state = digit ? State::RowDigits : State::Idle; break;
      case State::RowDigits:
        if (!digit) state = ch == ';' ? State::Column : State::Idle;
        break;
      case State::Column: state = digit ? State::ColumnDigits : State::Idle; break;
      case State::ColumnDigits:
        if (!digit) {
          if (ch == 'R') complete = true;
          state = State::Idle;
        }
        break;
    }
    if (ch == 27) state = State::Esc;
  }
};

bool ByteWaiting() {
  int16_t waiting = SerialDataWaiting();
  ServeCarrierEvent();
  return waiting != 0;
}

}  // namespace

void ProbeTerminal() {
  if (caller.localMode == 1) {
    caller.ansiRemote = -1;
    return;
  }
  SerialFlushInput();
  SendToCaller(" \x1b[6n");

  // Wait up to two seconds, but stop as soon as the whole report is in. Every byte
  // taken meanwhile is one the plain two-second wait would have examined at its end.
  bool sawBracket = false;
  ReportWatch watch;
  const double start = DayFraction();
  for (;;) {
    while (ByteWaiting()) {
      int ch = SerialReadByte();
      if (ch == '[') sawBracket = true;
      watch.Feed(ch);
    }
    if (watch.complete) break;
    double remaining = kAnswerSeconds - SecondsSince(start);
    if (remaining <= 0) break;
    WaitForEvent(remaining);
    // A wait that ends at once with nothing for us (a local key nobody reads yet)
    // must not turn this into a spin.
    if (!ByteWaiting()) {
      double left = kAnswerSeconds - SecondsSince(start);
      if (left > 0 && left > remaining - 0.001) platform::Sys().Sleep(std::min(left, 0.05));
    }
  }

  // The bytes still waiting now are examined as they come, up to the first "[".
  while (!sawBracket && ByteWaiting()) {
    if (SerialReadByte() == '[') sawBracket = true;
  }
  if (sawBracket) {
    caller.ansiRemote = -1;
    SerialFlushInput();
  }
}
