#include "door/time_watch.h"

#include <cstdlib>
#include <string>

#include "base/failures.h"
#include "door/end.h"
#include "door/errors.h"
#include "door/input.h"
#include "dropfile/caller_record.h"
#include "platform/console.h"
#include "platform/system.h"
#include "serial/serial.h"
#include "term/clear.h"
#include "term/put_text.h"

bool InReopenWindow(int32_t idleSeconds) {
  for (const IdleWindow& w : kReopenWindows)
    if (idleSeconds >= w.from && idleSeconds <= w.to) return true;
  return false;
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
