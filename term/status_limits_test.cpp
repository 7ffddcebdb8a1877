// The minute counters at the limits of their 16-bit fields.
#include <gtest/gtest.h>

#include <cstdint>

#include "door/input.h"
#include "dropfile/caller_record.h"
#include "support/harness.h"
#include "term/status.h"

using testing_support::DoorHarness;
using testing_support::ExtKey;

namespace {

// Before the fix 32767 allowed with the sysop's -32768 came out as 65535 cast to
// -1, so the time watch threw the caller out.
TEST(StatusLimits, TimeLeftSaturatesInsteadOfWrappingNegative) {
  struct Case {
    const char* label;
    int16_t allowed, adjust, logonMinute;
    int16_t timeLeft, minutesOnline;
  } cases[] = {
      {"ordinary", 30, -5, 715, 35, 5},
      {"largest allowance, most time given", INT16_MAX, INT16_MIN, 715, INT16_MAX, 5},
      {"largest allowance, five given", INT16_MAX, -5, 715, INT16_MAX, 5},
      {"most time taken", 30, INT16_MAX, 715, 0, 5},
      {"logon minute far below the day", 30, 0, INT16_MIN, 30, INT16_MAX},
  };
  for (const Case& c : cases) {
    DoorHarness h;
    h.SetTime(12, 0);
    h.SetUpLocalCaller();
    caller.timeAllowed = c.allowed;
    caller.timeAdjust = c.adjust;
    caller.logonMinute = c.logonMinute;
    DrawStatusLines(2);
    EXPECT_EQ(caller.timeLeft, c.timeLeft) << c.label;
    EXPECT_EQ(caller.minutesOnline, c.minutesOnline) << c.label;
  }
}

TEST(StatusLimits, SysopAddingTimeAtTheLimitDoesNotEndTheCall) {
  DoorHarness h;
  h.SetUpRemoteCaller();
  caller.timeAllowed = INT16_MAX;
  caller.timeAdjust = -32765;
  h.SysopPresses(ExtKey(0x48));  // up arrow: five minutes more, saturating at -32768
  h.CallerTypes("1\r");
  EXPECT_EQ(h.Run([] { GetInput(0, 0, 15, 0); }), -1) << testing_support::StripAnsi(h.Sent());
  EXPECT_EQ(caller.lastInput, "1");
  EXPECT_EQ(caller.timeAdjust, INT16_MIN);
  EXPECT_EQ(caller.timeLeft, INT16_MAX);
}

}  // namespace
