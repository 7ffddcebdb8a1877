/*
 * Lets GetInput wait on a simulated clock so that CheckTime meets its idle limit, its time limit
 * and its reopening windows, and calls the clock helpers directly for their values. The clock
 * moves only as the door waits, so minutes of idling can be measured exactly. Its seconds run on
 * past 86400 at midnight, while ClockSeconds starts again at 0. The line's counters show whether a
 * reopening kept the caller connected.
 */
#include "door/time_watch.h"

#include <gtest/gtest.h>

#include "door/input.h"
#include "dropfile/caller_record.h"
#include "support/harness.h"

using testing_support::DoorHarness;

namespace {

TEST(CheckTime, LimitsUnderAMinuteCountAsFiveMinutes) {
  // The second field is the limit the record holds afterwards: CheckTime writes 300 back over a
  // limit under 60, while 60 itself stays. The decimals are hundredths of a minute, so 90 seconds
  // give 30 * 100 / 60 = 50 and the text 1.50.
  struct Case {
    int16_t limit;
    int16_t after;
    const char* message;
  } cases[] = {{30, 300, "Keyboard timeout after 5.0 minutes . . ."},
               {60, 60, "Keyboard timeout after 1.0 minutes . . ."},
               {90, 90, "Keyboard timeout after 1.50 minutes . . ."},
               {65, 65, "Keyboard timeout after 1.8 minutes . . ."}};
  for (const Case& c : cases) {
    DoorHarness h;
    h.SetTime(10, 0, 0);
    h.SetUpRemoteCaller();
    caller.inactivityLimitSeconds = c.limit;
    double start = h.sys.seconds;
    EXPECT_EQ(h.Run([] { GetInput(0, 0, 15, 0); }), 0);
    EXPECT_NE(h.Sent().find(c.message), std::string::npos) << c.message;
    EXPECT_EQ(caller.inactivityLimitSeconds, c.after);
    // Timed out after more than the limit, within a second (plus the 2-second notice and
    // the port reopenings on the way).
    EXPECT_GT(h.sys.seconds - start, c.after);
  }
}

// At 00:04:31 the difference is 271 - 86370 = -86099, and adding 86400 gives 301, the first value
// over the limit of 300. The end therefore comes no sooner than 4 * 60 + 31 seconds after
// midnight.
TEST(CheckTime, IdleTimeIsCountedAcrossMidnight) {
  DoorHarness h;
  h.SetTime(23, 59, 30);
  h.SetUpRemoteCaller();
  h.ClearSent();
  // The door notices in the second after 00:04:30 and then waits 2 seconds for the notice.
  EXPECT_EQ(h.Run([] { GetInput(0, 0, 15, 0); }), 0);
  double t = h.sys.seconds - 86400.0;
  EXPECT_GE(t, 4 * 60 + 31.0);
  EXPECT_LT(t, 4 * 60 + 35.0);
  EXPECT_NE(h.Sent().find("Keyboard timeout after 5.0 minutes"), std::string::npos);
}

TEST(CheckTime, TwoMinutesLeftGoesOnOneEndsTheCall) {
  for (int left : {2, 1}) {
    DoorHarness h;
    h.SetUpRemoteCaller();
    caller.timeAllowed = static_cast<int16_t>(left);
    h.CallerTypes("x");
    h.ClearSent();
    // With 1 as the first argument a single character completes the entry, so no ENTER is queued.
    int code = h.Run([] { GetInput(1, 0, 15, 0); });
    if (left == 2) {
      EXPECT_EQ(code, -1);
      EXPECT_EQ(caller.lastInput, "x");
    } else {
      EXPECT_EQ(code, 0);
      EXPECT_NE(h.Sent().find("Sorry, but your time has expired!"), std::string::npos);
    }
  }
}

TEST(CheckTime, IdleCallerHasTheLineReopenedAroundFiftyAndHundredTenSeconds) {
  DoorHarness h;
  h.SetUpRemoteCaller();
  // The key comes at 130 seconds, after both windows have passed.
  h.CallerTypes("x", 130);
  EXPECT_EQ(h.Run([] { GetInput(1, 0, 15, 0); }), -1);
  // A reopening pauses for up to 2 * 18 / 18.2 = 1.98 seconds. From second 50 the next ones fall
  // near 51.98, 53.96 and 55.93, so a window holds at most four and the two together eight.
  EXPECT_GE(h.line.parks, 4);
  EXPECT_LE(h.line.parks, 8);
  EXPECT_EQ(h.line.closes, 0) << "the line keeps the door's settings through a reopen";
  EXPECT_TRUE(h.line.dtr.empty()) << "reopening never hangs up";
  EXPECT_EQ(caller.lastInput, "x");
}

TEST(CheckTime, KeyDuringTheReopenPauseIsTakenAtOnce) {
  // Both moments fall inside a pause that began at 50 or 110 seconds and would last about two
  // seconds.
  for (double at : {50.5, 111.2}) {
    DoorHarness h;
    h.SetUpRemoteCaller();
    h.CallerTypes("x", at);
    double start = h.sys.seconds;
    EXPECT_EQ(h.Run([] { GetInput(1, 0, 15, 0); }), -1);
    EXPECT_EQ(caller.lastInput, "x") << at;
    EXPECT_LT(h.sys.seconds - start, at + 0.01) << "the key waited out the pause";
    EXPECT_NE(h.Sent().find("x"), std::string::npos);
  }
}

// The wait crosses both windows, but CheckTime leaves the line alone when localMode is set and the
// speed is "LOCAL".
TEST(CheckTime, LocalRunNeverReopensTheLine) {
  DoorHarness h;
  h.SetUpLocalCaller();
  h.SysopPresses("x", 130);
  EXPECT_EQ(h.Run([] { GetInput(1, 0, 15, 0); }), -1);
  EXPECT_EQ(h.line.closes, 0);
}

TEST(Clock, SecondsAfterMidnightAndDelay) {
  DoorHarness h;
  h.SetTime(1, 2, 3);
  EXPECT_EQ(ClockSeconds(), 3723);
  double before = h.sys.seconds;
  DelaySeconds(2);
  // The delay sleeps in quarter seconds with a shorter last step, so it adds up to 36 / 18.2 =
  // 1.978 seconds and not to a full quarter.
  EXPECT_NEAR(h.sys.seconds - before, 2 * 18 / 18.2, 1e-6);
  before = h.sys.seconds;
  DelaySeconds(0);
  // Zero returns before any waiting, so the clock must be exactly equal.
  EXPECT_EQ(h.sys.seconds, before);
}

TEST(CheckTime, ReopenWindowsOnBothSidesOfEachEdge) {
  const std::pair<int32_t, bool> cases[] = {{49, false}, {50, true},  {55, true},  {56, false},
                                            {109, false}, {110, true}, {115, true}, {116, false}};
  for (const auto& [idle, inside] : cases) EXPECT_EQ(InReopenWindow(idle), inside) << idle;
}

// 9 * 60 + 5 = 545 minutes, and 545 * 60 + 30 = 32730 seconds. The last moment of the day gives
// the highest second, 86399.
TEST(Clock, TextsOfAMoment) {
  platform::LocalTime t;
  t.year = 2026, t.month = 3, t.day = 7, t.hour = 9, t.minute = 5, t.second = 30;
  EXPECT_EQ(ClockHhMm(t), "09:05");
  EXPECT_EQ(ClockMmDdYy(t), "03-07-26");
  EXPECT_EQ(ClockMmDdYy(t, ""), "030726");
  EXPECT_EQ(MinuteOfDay(t), 545);
  EXPECT_EQ(SecondOfDay(t), 32730);
  t.hour = 23, t.minute = 59, t.second = 59;
  EXPECT_EQ(ClockHhMm(t), "23:59");
  EXPECT_EQ(SecondOfDay(t), 86399);
}

TEST(Clock, DelayOrKeyEndsAtAKey) {
  DoorHarness h;
  h.SysopPresses("k", 1.0);
  double before = h.sys.seconds;
  // Without the key this would last 5 * 18 / 18.2 = 4.95 seconds.
  DelaySecondsOrKey(5);
  EXPECT_NEAR(h.sys.seconds - before, 1.0, 0.01);
}

}  // namespace
