#include "door/input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "dropfile/caller_record.h"
#include "platform/console.h"
#include "support/harness.h"

using testing_support::DoorHarness;
using testing_support::ExtKey;
using testing_support::StripAnsi;

namespace {

std::string Entry(DoorHarness& h, int16_t maxLength, int32_t timeout) {
  int code = h.Run([&] { GetInput(maxLength, timeout, 12, 0); });
  EXPECT_EQ(code, -1) << "the entry ended the program";
  return caller.lastInput;
}

TEST(GetInput, OneKeyEndsAOneKeyEntryWithANewLine) {
  DoorHarness h;
  h.SetUpRemoteCaller();
  h.CallerTypes("3");
  h.ClearSent();
  EXPECT_EQ(Entry(h, 1, 30), "3");
  EXPECT_NE(h.Sent().find("3"), std::string::npos);
  EXPECT_NE(h.Sent().find("\r\n"), std::string::npos);
}

// The sysop's Enter and the caller's next key in the same moment (chat): neither is lost.
TEST(GetInput, ASysopKeyAndACallerKeyTogetherAreBothTaken) {
  DoorHarness h;
  h.SetUpRemoteCaller();
  h.SysopTypes("x");
  h.CallerTypes("a", 0);
  h.CallerTypes("\r");
  EXPECT_EQ(Entry(h, 0, 60), "xa");
  h.SysopPresses("\r");
  h.CallerTypes("b", 0);
  h.CallerTypes("\r");
  EXPECT_EQ(Entry(h, 0, 60), "");
  EXPECT_EQ(Entry(h, 0, 60), "b");
}

TEST(GetInput, EnterAloneGivesTheEmptyText) {
  DoorHarness h;
  h.SetUpRemoteCaller();
  h.CallerTypes("\r");
  EXPECT_EQ(Entry(h, 0, 60), "");
}

TEST(GetInput, TimeOutReturnsMinusOneWithoutANewLine) {
  DoorHarness h;
  h.SetTime(10, 0, 0);
  h.SetUpRemoteCaller();
  h.ClearSent();
  EXPECT_EQ(Entry(h, 1, 30), "-1");
  EXPECT_EQ(h.Sent().find("\r\n"), std::string::npos);
  // More than 30 seconds, and no more than one second late.
  EXPECT_GT(h.sys.seconds, 10 * 3600 + 30.0);
  EXPECT_LE(h.sys.seconds, 10 * 3600 + 32.0);
}

TEST(GetInput, TimeOutIsCountedAcrossMidnight) {
  DoorHarness h;
  h.SetTime(23, 59, 50);
  h.SetUpRemoteCaller();
  EXPECT_EQ(Entry(h, 1, 30), "-1");
  double t = h.sys.seconds - 86400.0;  // seconds after the next midnight
  EXPECT_GE(t, 21.0);
  EXPECT_LT(t, 22.0);
}

TEST(GetInput, BackspaceAndDelRemoveTheLastCharacterOnBothScreens) {
  for (const char* key : {"\b", "\x7f"}) {
    DoorHarness h;
    h.SetUpRemoteCaller();
    caller.cursorRow = 18;
    caller.cursorColumn = 23;
    h.CallerTypes("12");
    h.CallerTypes(key);
    h.CallerTypes("\r");
    h.ClearSent();
    EXPECT_EQ(Entry(h, 0, 0), "1") << int(key[0]);
    EXPECT_NE(h.Sent().find("\b \b"), std::string::npos) << int(key[0]);
    EXPECT_EQ(h.Screen().RowText(18).substr(22, 3), "1  ") << int(key[0]);
  }
}

TEST(GetInput, BackspaceWithTheLocalDisplayOffLeavesTheColumn) {
  DoorHarness h;
  h.SetUpRemoteCaller();
  caller.localDisplay = 0;
  caller.cursorColumn = 10;
  h.CallerTypes("ab");
  h.CallerTypes("\b");
  EXPECT_EQ(Entry(h, 0, 2), "-1");
  EXPECT_NE(h.Sent().find("\b \b"), std::string::npos);
  EXPECT_EQ(caller.cursorColumn, 12);
}

TEST(GetInput, CharactersAbove127AreRefused) {
  DoorHarness h;
  h.SetUpRemoteCaller();
  h.CallerTypes(std::string("a\xC8", 2) + "\r");
  EXPECT_EQ(Entry(h, 0, 0), "a");
}

TEST(GetInput, ControlBytesFromTheCallerAreIgnored) {
  DoorHarness h;
  h.SetUpRemoteCaller();
  h.CallerTypes(std::string("\x01\x1b\x07x\x00", 5) + "\r");
  EXPECT_EQ(Entry(h, 0, 0), "x");
}

TEST(GetInput, ALocalKeyWinsOverACallerByteOfTheSamePass) {
  DoorHarness h;
  h.SetUpRemoteCaller();
  h.CallerTypes("c");
  h.SysopPresses("s", 0);
  EXPECT_EQ(Entry(h, 1, 0), "s");
}

TEST(GetInput, ArrowWordsOnlyInArrowMode) {
  struct Case {
    int16_t arrowMode;
    bool local;
    std::string key;
    std::string expected;
  } cases[] = {
      {1, false, "H", "UP"},   {1, false, "P", "DOWN"}, {1, false, "K", "LEFT"},
      {1, false, "M", "RIGHT"}, {0, false, "H", "H"},   {1, true, ExtKey(0x48), "UP"},
      {1, true, ExtKey(0x50), "DOWN"},
  };
  for (const Case& c : cases) {
    DoorHarness h;
    h.SetUpRemoteCaller();
    caller.arrowMode = c.arrowMode;
    if (c.local)
      h.SysopPresses(c.key);
    else
      h.CallerTypes(c.key);
    EXPECT_EQ(Entry(h, 1, 0), c.expected) << c.key << " arrowMode " << c.arrowMode;
  }
}

TEST(GetInput, TypingPastTheLastColumnWrapsTheLastWord) {
  DoorHarness h;
  h.SetUpRemoteCaller();
  caller.cursorRow = 5;
  caller.cursorColumn = 1;
  std::string text(70, 'a');
  text += " hello12";  // reaches column 79; the next key reaches 80
  h.CallerTypes(text + "3");
  EXPECT_EQ(Entry(h, 0, 0), text + "3");
  EXPECT_EQ(caller.cursorRow, 6);
  EXPECT_EQ(caller.cursorColumn, 9);  // after "hello123" on the new line
  EXPECT_EQ(h.Screen().RowText(6).substr(0, 8), "hello123");
}

TEST(GetInput, WithoutABlankTheTextKeepsGoing) {
  DoorHarness h;
  h.SetUpRemoteCaller();
  caller.cursorColumn = 1;
  h.CallerTypes(std::string(85, 'x') + "\r");
  EXPECT_EQ(Entry(h, 0, 0), std::string(85, 'x'));
}

TEST(GetInput, AnEntryAfterATimeOutGoesOnCountingTheIdleTime) {
  DoorHarness h;
  h.SetTime(10, 0, 0);
  h.SetUpRemoteCaller();
  const int32_t first = 10 * 3600;
  EXPECT_EQ(Entry(h, 1, 30), "-1");
  EXPECT_EQ(Entry(h, 1, 30), "-1");
  EXPECT_EQ(caller.lastActivity, first) << "the second entry kept the first one's mark";
  // A control byte is no key; a character is.
  h.CallerTypes("\x01", 1);
  h.CallerTypes("ab", 1);
  EXPECT_EQ(Entry(h, 0, 30), "-1");
  EXPECT_GT(caller.lastActivity, first + 60);
  const int32_t typed = caller.lastActivity;
  EXPECT_EQ(Entry(h, 1, 30), "-1");
  EXPECT_EQ(caller.lastActivity, typed);
  // ENTER ends an entry: the next one starts the idle time afresh.
  h.CallerTypes("\r", 1);
  EXPECT_EQ(Entry(h, 0, 30), "");
  EXPECT_EQ(Entry(h, 1, 30), "-1");
  EXPECT_GT(caller.lastActivity, typed + 30);
}

TEST(GetInput, APositionReportIsNeverAKey) {
  struct Case {
    const char* label;
    std::vector<std::pair<std::string, double>> bytes;  // and the seconds before each
    std::string entry;
  } cases[] = {
      {"whole report", {{"\x1b[24;80R", 0.1}, {"4", 0.1}}, "4"},
      {"report split over three reads", {{"\x1b[2", 0.1}, {"4;8", 0.3}, {"0R", 0.3}, {"4", 0.1}}, "4"},
      {"two reports and a key in one read", {{"\x1b[1;1R\x1b[25;132R4", 0.1}}, "4"},
      {"a cursor key is handled as before", {{"\x1b[A", 0.1}}, "["},
      {"five digits are no report", {{"\x1b[12345;1R", 0.1}}, "["},
      {"a start with nothing after it is let through", {{"\x1b[24", 0.1}, {"4", 3}}, "["},
      {"pieces a second apart", {{"\x1b[12;", 0.1}, {"40R", 1.0}, {"4", 0.1}}, "4"},
      {"pieces 150 ms apart", {{"\x1b[12;", 0.1}, {"40R", 0.15}, {"4", 0.1}}, "4"},
      {"a byte every 33 ms, as at 300 bps",
       {{"\x1b", 0.1}, {"[", 0.033}, {"1", 0.033}, {"2", 0.033}, {";", 0.033}, {"4", 0.033},
        {"0", 0.033}, {"R", 0.033}, {"4", 0.1}},
       "4"},
  };
  for (const Case& c : cases) {
    DoorHarness h;
    h.SetUpRemoteCaller();
    for (const auto& [bytes, after] : c.bytes) h.CallerTypes(bytes, after);
    EXPECT_EQ(Entry(h, 1, 30), c.entry) << c.label;
  }
}

// The move prompt: a report that comes in pieces between the caller's keys is no
// part of the entry, and the key after it is not lost.
TEST(GetInput, AReportInPiecesLeavesALongerEntryAlone) {
  for (double gap : {0.05, 0.15, 0.6, 1.0, 1.9}) {
    DoorHarness h;
    h.SetUpRemoteCaller();
    h.CallerTypes("1");
    h.CallerTypes("\x1b[12;");
    h.CallerTypes("40R", gap);
    h.CallerTypes("2\r");
    EXPECT_EQ(Entry(h, 0, 60), "12") << "pieces " << gap << " s apart";
  }
}

TEST(GetInput, AnEndlessEntryKeepsWhatALineCanUse) {
  DoorHarness h;
  h.SetUpRemoteCaller();
  caller.cursorColumn = 23;
  h.CallerTypes(std::string(100000, 'x') + "\r");
  h.ClearSent();
  const std::string entry = Entry(h, 0, 0);
  EXPECT_EQ(entry, std::string(255, 'x'));
  const std::string shown = StripAnsi(h.Sent());
  EXPECT_EQ(std::count(shown.begin(), shown.end(), 'x'), 255) << "nothing echoed past the limit";
  // Backspace and ENTER still work at the limit.
  h.CallerTypes(std::string(300, 'y') + "\b\bz\r");
  EXPECT_EQ(Entry(h, 0, 0), std::string(253, 'y') + "z");
}

TEST(KeyCode, CodesOfKeyTexts) {
  KeyCode("");
  EXPECT_EQ(caller.keyCode, 0);
  KeyCode("A");
  EXPECT_EQ(caller.keyCode, 65);
  KeyCode(ExtKey(0x48));
  EXPECT_EQ(caller.keyCode, 0x4800);
  KeyCode("\xFF");
  EXPECT_EQ(caller.keyCode, 255);
}

TEST(GetInput, IdleAtAPromptDoesNotSpin) {
  DoorHarness h;
  h.SetUpRemoteCaller();
  h.CallerTypes("1", 25);
  EXPECT_EQ(Entry(h, 1, 30), "1");
  // 25 seconds of waiting took about one wait a second, not thousands.
  EXPECT_GE(h.sys.waited, 24.0);
  EXPECT_LT(h.sys.waits, 60);
}

// The wait's poll says whether the line has input or hung up: after it a key costs
// one read, and the carrier needs no look of its own.
TEST(GetInput, AKeyCostsTheWaitAndOneLookAtTheLine) {
  DoorHarness h;
  h.SetUpRemoteCaller();
  for (int i = 0; i < 10; ++i) h.CallerTypes("5", 0.3);
  h.CallerTypes("\r", 0.3);
  const int receives = h.line.receives, carrierLooks = h.line.carrierLooks;
  EXPECT_EQ(Entry(h, 0, 60), std::string(10, '5'));
  EXPECT_EQ(h.line.receives - receives, 1 + 11) << "the entry's first look, then one a key";
  EXPECT_LE(h.line.carrierLooks - carrierLooks, 2) << "the entry's first pass only";
  // A hang-up shows in the wait just as well, and ends the run at once.
  h.CallerTypes("5", 0.3);
  h.HangUp(0.3);
  const double start = h.sys.seconds;
  EXPECT_EQ(h.Run([] { GetInput(0, 60, 12, 0); }), 0);
  EXPECT_LT(h.sys.seconds - start, 0.6 + 0.1);
}

// With no console nothing needs the door each second: it wakes for the status
// refresh, the idle watch's reopens and the time-outs, and still meets each on time.
TEST(GetInput, HeadlessEntrySleepsUntilSomethingIsDue) {
  struct NoDrawing final : platform::Display {
    void Present(const platform::Screen&) override { ++presents; }
    int presents = 0;
  };
  for (bool console : {false, true}) {
    DoorHarness h;
    NoDrawing display;
    if (console) platform::SetDisplay(&display);
    h.SetUpRemoteCaller();
    double start = h.sys.seconds;
    // The menu's 30-second time-out, then a 200-second entry that times out too.
    EXPECT_EQ(Entry(h, 1, 30), "-1");
    EXPECT_GE(h.sys.seconds - start, 31.0);
    EXPECT_LT(h.sys.seconds - start, 32.0);
    const int menuWaits = h.sys.waits;
    start = h.sys.seconds;
    EXPECT_EQ(Entry(h, 1, 200), "-1");
    EXPECT_GE(h.sys.seconds - start, 201.0);
    EXPECT_LT(h.sys.seconds - start, 202.0);
    EXPECT_GE(h.line.parks, 4) << "the reopens around 50 and 110 seconds";
    if (console) {
      EXPECT_GE(h.sys.waits, 200) << "the console's clock is drawn every second";
    } else {
      EXPECT_LE(menuWaits, 3);
      EXPECT_LE(h.sys.waits - menuWaits, 24);
    }
    platform::SetDisplay(nullptr);
  }
}

}  // namespace
