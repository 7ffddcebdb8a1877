// The sysop's time and level keys at the limits of their fields.
#include <gtest/gtest.h>

#include <cstdint>

#include "door/input.h"
#include "dropfile/caller_record.h"
#include "support/harness.h"

using testing_support::DoorHarness;
using testing_support::ExtKey;

namespace {

// An up or down key moves the time by 5 minutes, so the first row would go from -32766 to -32771
// and must stop at -32768 instead of wrapping; the second stops at 32767 in the same way. Each row
// presses one key, and the field that key leaves alone is checked too.
TEST(SysopKeyLimits, TimeAndLevelStopAtTheirLimits) {
  constexpr int kUp = 0x48, kDown = 0x50, kLeft = 0x4B, kRight = 0x4D;
  struct Case {
    const char* label;
    int scan;
    int16_t adjust;
    int32_t level;
    int16_t adjustAfter;
    int32_t levelAfter;
  } cases[] = {
      {"time given at the limit", kUp, INT16_MIN + 2, 10, INT16_MIN, 10},
      {"time taken at the limit", kDown, INT16_MAX - 2, 10, INT16_MAX, 10},
      {"level raised at the limit", kRight, 0, INT32_MAX, 0, INT32_MAX},
      {"level lowered at the limit", kLeft, 0, INT32_MIN, 0, INT32_MIN},
  };
  for (const Case& c : cases) {
    DoorHarness h;
    h.SetUpLocalCaller();
    // With 32767 minutes allowed, the adjustment of 32767 after Down leaves nothing, and CheckTime
    // ends a call with under 2 minutes left.
    caller.timeAllowed = INT16_MAX;
    caller.timeAdjust = c.adjust;
    caller.securityLevel = c.level;
    h.SysopPresses(ExtKey(c.scan));
    h.SysopPresses("\r");
    int code = h.Run([] { GetInput(0, 0, 15, 0); });
    EXPECT_EQ(caller.timeAdjust, c.adjustAfter) << c.label;
    EXPECT_EQ(caller.securityLevel, c.levelAfter) << c.label;
    // Taking all the time ends the call; anything else leaves it running.
    EXPECT_EQ(code, c.scan == kDown ? 0 : -1) << c.label;
  }
}

}  // namespace
