#include "door/time_watch.h"

#include <cstdlib>
#include <string>

#include "base/failures.h"
#include "base/text.h"
#include "door/end.h"
#include "door/errors.h"
#include "door/input.h"
#include "dropfile/caller_record.h"
#include "platform/console.h"
#include "platform/system.h"
#include "serial/serial.h"
#include "term/clear.h"
#include "term/put_text.h"

double DayFraction() {
  platform::LocalTime t = platform::Sys().Now();
  return t.hour * 3600.0 + t.minute * 60.0 + t.second + t.micros / 1e6;
}

double SecondsSince(double start) {
  double d = DayFraction() - start;
  return d < 0 ? d + 86400.0 : d;
}

int32_t ClockSeconds() { return SecondOfDay(platform::Sys().Now()); }

std::string ClockHhMm(const platform::LocalTime& t) { return TwoDigits(t.hour) + ":" + TwoDigits(t.minute); }

std::string ClockMmDdYy(const platform::LocalTime& t, const std::string& separator) {
  return TwoDigits(t.month) + separator + TwoDigits(t.day) + separator + TwoDigits(t.year);
}

int MinuteOfDay(const platform::LocalTime& t) { return t.hour * 60 + t.minute; }

int SecondOfDay(const platform::LocalTime& t) { return MinuteOfDay(t) * 60 + t.second; }

bool InReopenWindow(int32_t idleSeconds) {
  for (const IdleWindow& w : kReopenWindows)
    if (idleSeconds >= w.from && idleSeconds <= w.to) return true;
  return false;
}

void DelaySeconds(int16_t n) {
  if (n <= 0) return;
  FlushOutput();
  // A caller who hangs up during the wait is not waited for: the BBS is waiting for the
  // door, and the running routine's next step takes the carrier loss. Looked at every
  // quarter second, and only while the carrier-loss event is armed (the log-off's DTR
  // drop must last its full time).
  constexpr double kLook = 0.25;
  const double total = n * 18 / 18.2;
  const double start = DayFraction();
  for (;;) {
    const double left = total - SecondsSince(start);
    if (left <= 0) return;
    if (SerialCarrierEventEnabled() && SerialCarrierLost() != 0) return;
    if (SerialHangupSignalled()) return;  // the BBS wants the door gone: no pause is worth it
    platform::Sys().Sleep(left < kLook ? left : kLook);
  }
}

void DelaySecondsOrKey(int16_t n) {
  if (n <= 0) return;
  double total = n * 18 / 18.2;
  double start = DayFraction();
  for (;;) {
    if (!platform::Sys().ReadKey().empty()) return;
    double left = total - SecondsSince(start);
    if (left <= 0) return;
    if (SerialHangupSignalled()) return;
    FlushOutput();
    const int signalFd[] = {SerialSignalFd()};
    platform::Sys().Wait(left, signalFd);
  }
}

void CheckTime(int32_t& mark) {
  if (mark < 1) mark = ClockSeconds();
  int32_t idle = ClockSeconds() - mark;
  if (idle < 0) idle += 86400;
  if (caller.inactivityLimitSeconds < 60) caller.inactivityLimitSeconds = 300;
  int limit = caller.inactivityLimitSeconds;
  if (idle > limit) {
    RoomForLines(2 + kClosingTextRows);
    NewLines(1);
    std::string a = " " + std::to_string(limit / 60);
    std::string b = std::to_string((limit % 60) * 100 / 60);
    PutText("Keyboard timeout after" + a + "." + b + " minutes . . .", 12, 0, 0, 1, 0, 0, 1, 1, 0);
    DelaySeconds(2);
    EndDoor("Y");
  }
  if (caller.timeLeft < 2) {
    RoomForLines(2 + kClosingTextRows);
    NewLines(1);
    PutText("Sorry, but your time has expired!", 12, 0, 0, 1, 0, 0, 1, 1, 0);
    EndDoor("Y");
  }
  platform::LocalScreen().Locate(caller.cursorRow, caller.cursorColumn);
  if (InReopenWindow(idle) && (caller.localMode == 0 || caller.connectSpeed != "LOCAL")) {
    // Closing and reopening the line keeps the caller connected; only DTR hangs up.
    // The line stays in the door's mode and keeps what the caller sends, and the
    // reopen's pause ends at the caller's first byte: a key is never held up.
    SerialEnableCarrierEvent(false);
    SerialCloseForReopen();
    int err = SerialOpen(caller.comPort, caller.irqLine, 8, 0, 0, 3);
    if (err != 0) ReportLineError(static_cast<int16_t>(err), loc::kCheckTime);
    if (SerialDataWaiting() == 0 && !SerialHangupSignalled()) WaitForEvent(2 * 18 / 18.2);
    if (SerialCarrierLost() != 0) CarrierLost();
    SerialEnableCarrierEvent(true);
    caller.localMode = 0;
  }
}
