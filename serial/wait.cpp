#include "serial/wait.h"

#include "base/failures.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/system.h"
#include "serial/serial.h"

void FlushOutput() {
  SerialFlush();
  ServeCarrierEvent();
  platform::PresentConsole();
}

void ServeCarrierEvent() {
  if (SerialTakeCarrierEvent()) RaiseCarrierLoss();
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
