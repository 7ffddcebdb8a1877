// USERS.SYS write-back of values that no longer fit its 16-bit fields.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "dropfile/caller_record.h"
#include "dropfile/kinds.h"
#include "support/harness.h"
#include "support/pcboard_files.h"

using namespace testing_support;

namespace {

// Before the fix the low 16 bits were stored: a level the sysop raised to 32768 went
// back to the BBS as -32768, and a day of 32767 + 10 minutes as -32759.
TEST(UsersSysLimits, LevelAndMinutesPastSixteenBitsAreStoredAtTheLimit) {
  struct Case {
    const char* label;
    int32_t level;
    int16_t adjust;
    int level145, minutes220;
  } cases[] = {
      {"ordinary", 111, -5, 111, 10 - 5},
      {"level raised past the field", 32768, 0, INT16_MAX, 10},
      {"level lowered past the field", -32769, 0, INT16_MIN, 10},
      {"most time taken", 100, INT16_MAX, 100, INT16_MAX},
  };
  for (const Case& c : cases) {
    DoorHarness h;
    h.WriteFile("PCBOARD.SYS", PcboardSysFixture());
    h.WriteFile("PCBOARD.DAT", PcboardDatFixture(90, "USERS", "CALLER"));
    h.WriteFile("USERS", UserFileFixture());
    h.WriteFile("USERS.SYS", UsersSysFixture());
    caller.dropFilePath = "USERS.SYS";
    ASSERT_EQ(h.Run([] { ReadUsersSys(); }), -1) << h.ReadFile("LINTEL.ERR");
    ASSERT_EQ(caller.elapsedTimeToday, 10);
    caller.securityLevel = c.level;
    caller.timeAdjust = c.adjust;
    ASSERT_EQ(h.Run([] { WriteUsersSys(); }), -1) << h.ReadFile("LINTEL.ERR");
    const std::string r = h.ReadFile("USERS.SYS");
    EXPECT_EQ(r.substr(145, 2), Le16(c.level145)) << c.label;
    EXPECT_EQ(r.substr(220, 2), Le16(c.minutes220)) << c.label;
  }
}

}  // namespace
