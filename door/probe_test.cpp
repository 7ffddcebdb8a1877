#include "door/probe.h"

#include <gtest/gtest.h>

#include "dropfile/caller_record.h"
#include "serial/serial.h"
#include "support/harness.h"

using testing_support::DoorHarness;

namespace {

struct Outcome {
  int16_t ansiRemote;
  double seconds;  // how long the probe took
  bool inputLeft;  // a byte still waiting afterwards
};

Outcome Probe(DoorHarness& h) {
  const double start = h.sys.seconds;
  EXPECT_EQ(h.Run([] { ProbeTerminal(); }), -1);
  Outcome o{caller.ansiRemote, h.sys.seconds - start, false};
  o.inputLeft = SerialDataWaiting() != 0;
  return o;
}

DoorHarness& Remote(DoorHarness& h) {
  h.SetUpRemoteCaller();
  caller.ansiRemote = 0;
  h.ClearSent();
  return h;
}

TEST(ProbeTerminal, AskedForTheCursorPosition) {
  DoorHarness h;
  Remote(h);
  Probe(h);
  EXPECT_EQ(h.Sent(), " \x1b[6n");
}

TEST(ProbeTerminal, AnswerInTimeSwitchesAnsiOnAndEndsEarly) {
  DoorHarness h;
  Remote(h);
  h.CallerTypes("\x1b[12;40R", 0.3);
  Outcome o = Probe(h);
  EXPECT_EQ(o.ansiRemote, -1);
  EXPECT_LT(o.seconds, 0.5);
  EXPECT_FALSE(o.inputLeft);
}

TEST(ProbeTerminal, AnswerInPiecesAfterNoiseStillEndsEarly) {
  DoorHarness h;
  Remote(h);
  h.CallerTypes("zz\x1b[1", 0.2);
  h.CallerTypes("2;4", 0.2);
  h.CallerTypes("0R", 0.2);
  Outcome o = Probe(h);
  EXPECT_EQ(o.ansiRemote, -1);
  EXPECT_NEAR(o.seconds, 0.6, 0.01);
}

TEST(ProbeTerminal, OutcomeAfterTheFullTwoSeconds) {
  struct Case {
    const char* label;
    std::string bytes;
    double after;
    int16_t ansiRemote;
    bool inputLeft;
  };
  for (const Case& c : {
           Case{"nothing", "", 0, 0, false},
           Case{"noise only is consumed", "abc\r", 0.5, 0, false},
           Case{"a bracket without a whole report still counts", "x[9", 0.5, -1, false},
           Case{"a broken report still counts", "\x1b[12;R", 0.5, -1, false},
           Case{"a bracket arriving as the wait ends still counts", "[", 2.0, -1, false},
           Case{"a bracket after the wait does not count", "[", 2.5, 0, false},
       }) {
    SCOPED_TRACE(c.label);
    DoorHarness h;
    Remote(h);
    if (!c.bytes.empty()) h.CallerTypes(c.bytes, c.after);
    Outcome o = Probe(h);
    EXPECT_EQ(o.ansiRemote, c.ansiRemote);
    EXPECT_NEAR(o.seconds, 2.0, 0.01);
    EXPECT_EQ(o.inputLeft, c.inputLeft);
  }
}

TEST(ProbeTerminal, NeverClearsAnAnsiFlagTheDropFileSet) {
  DoorHarness h;
  Remote(h);
  caller.ansiRemote = -1;
  h.CallerTypes("abc", 0.5);
  EXPECT_EQ(Probe(h).ansiRemote, -1);
}

TEST(ProbeTerminal, InputFromBeforeTheProbeIsDiscarded) {
  DoorHarness h;
  Remote(h);
  h.line.incoming = "\x1b[5;5R";
  Outcome o = Probe(h);
  EXPECT_EQ(o.ansiRemote, 0);
  EXPECT_NEAR(o.seconds, 2.0, 0.01);
}

TEST(ProbeTerminal, ALocalKeyNeitherSpinsNorIsTaken) {
  DoorHarness h;
  Remote(h);
  h.SysopPresses("x", 0.2);
  Outcome o = Probe(h);
  EXPECT_NEAR(o.seconds, 2.0, 0.06);
  ASSERT_EQ(h.sys.keys.size(), 1u);
  EXPECT_EQ(h.sys.keys.front(), "x");
}

TEST(ProbeTerminal, CarrierLostDuringTheWaitEndsTheRun) {
  DoorHarness h;
  Remote(h);
  h.HangUp(0.5);
  EXPECT_NE(h.Run([] { ProbeTerminal(); }), -1);
}

TEST(ProbeTerminal, LocalModeSendsNothingAndSwitchesAnsiOn) {
  DoorHarness h;
  h.SetUpLocalCaller();
  h.ConnectLine();
  ASSERT_EQ(SerialOpen(1, 0, 8, 0, 0, 3), 0);
  caller.ansiRemote = 0;
  const double start = h.sys.seconds;
  ProbeTerminal();
  EXPECT_EQ(caller.ansiRemote, -1);
  EXPECT_EQ(h.line.sends, 0);
  EXPECT_EQ(h.sys.seconds, start);
}

// With the character set left to the probe, a terminal that answered is asked how
// far one letter sent as UTF-8 from column 1 moved its cursor, and the glyph is
// wiped again.
TEST(ProbeTerminal, AutoCharsetMeasuredOnATerminalThatAnswered) {
  const std::string measure = "\r\xE1\xB8\xBF\x1b[6n";
  const std::string wipe = "\x1b[1;1f   \x1b[1;2f";
  struct Case {
    const char* label;
    LineCharset setting;
    std::string first, second;  // the answers, a tenth of a second apart
    LineCharset result;
    std::string sentAfterProbe;
    double seconds;
  };
  for (const Case& c : {
           Case{"one column is UTF-8", LineCharset::Auto, "\x1b[1;2R", "\x1b[1;2R",
                LineCharset::Utf8, measure + wipe, 0.2},
           Case{"two columns (the letter drawn wide) is UTF-8", LineCharset::Auto, "\x1b[1;2R",
                "\x1b[1;3R", LineCharset::Utf8, measure + wipe, 0.2},
           Case{"three columns is code page 437", LineCharset::Auto, "\x1b[1;2R", "\x1b[1;4R",
                LineCharset::Cp437, measure + wipe, 0.2},
           Case{"no move is code page 437", LineCharset::Auto, "\x1b[1;2R", "\x1b[1;1R",
                LineCharset::Cp437, measure + wipe, 0.2},
           Case{"four columns is code page 437", LineCharset::Auto, "\x1b[1;2R", "\x1b[1;5R",
                LineCharset::Cp437, measure + wipe, 0.2},
           Case{"one column on another row is code page 437", LineCharset::Auto, "\x1b[1;2R",
                "\x1b[2;2R", LineCharset::Cp437, measure + wipe, 0.2},
           Case{"from the last column, one column is UTF-8", LineCharset::Auto, "\x1b[7;80R",
                "\x1b[7;2R", LineCharset::Utf8, measure + "\x1b[7;1f   \x1b[7;80f", 0.2},
           Case{"no second answer is code page 437", LineCharset::Auto, "\x1b[1;2R", "",
                LineCharset::Cp437, measure + wipe, 2.1},
           Case{"no answer: nothing more sent", LineCharset::Auto, "", "", LineCharset::Cp437,
                "", 2.0},
           Case{"a bracket without a whole report: not measured", LineCharset::Auto, "x[9", "",
                LineCharset::Cp437, "", 2.0},
           Case{"code page 437 set: not measured", LineCharset::Cp437, "\x1b[1;2R", "\x1b[1;2R",
                LineCharset::Cp437, "", 0.1},
           Case{"UTF-8 set: not measured", LineCharset::Utf8, "\x1b[1;2R", "\x1b[1;4R",
                LineCharset::Utf8, "", 0.1},
       }) {
    SCOPED_TRACE(c.label);
    DoorHarness h;
    Remote(h);
    SerialSetCharset(c.setting);
    if (!c.first.empty()) h.CallerTypes(c.first, 0.1);
    if (!c.second.empty()) h.CallerTypes(c.second, 0.1);
    Outcome o = Probe(h);
    EXPECT_EQ(SerialCharset(), c.result);
    EXPECT_EQ(h.Sent(), " \x1b[6n" + c.sentAfterProbe);
    EXPECT_NEAR(o.seconds, c.seconds, 0.01);
    EXPECT_FALSE(o.inputLeft);
  }
}

}  // namespace

