/*
 * Draws the two status rows and the key legend on the harness console and compares text, colours
 * and cursor with expected values worked out by column. Most cases start from Caller(), change
 * fields of the global `caller` or the harness clock, and then call DrawStatusLines or
 * ToggleStatusHelp, which read those fields afresh. The minute counters are checked in `caller`
 * too, since they are computed even while the local display is off. The two functions share the
 * help flag, so the order of the calls matters in the legend tests.
 */
#include "term/status.h"

#include <gtest/gtest.h>

#include "dropfile/caller_record.h"
#include "serial/serial.h"
#include "support/harness.h"
#include "term/put_text.h"
#include "dropfile/kinds.h"

using testing_support::DoorHarness;

namespace {

// An 80-column row with pieces placed at 1-based columns.
std::string Row(std::initializer_list<std::pair<int, std::string>> pieces) {
  std::string row(80, ' ');
  // A piece replaces as many blanks as it is long, so the row keeps its 80 columns as long as no
  // piece runs past the end.
  for (const auto& [col, text] : pieces) row.replace(static_cast<size_t>(col - 1), text.size(), text);
  return row;
}

// A remote DOOR.SYS-like caller, door started at 12:00, drawn at 12:05.
void Caller(DoorHarness& h) {
  h.SetTime(12, 0);
  h.SetUpRemoteCaller();
  caller.nodeNumber = 3;
  caller.errorCorrected = -1;
  caller.lastCallDate = "12-01-94";
  caller.securityLevel = 100;
  caller.timesOn = 5;
  caller.totalUploads = 3;
  caller.totalDownloads = 4;
  // The clock moves on only after the set-up, so minutes online and minutes in the door both come
  // to 5.
  h.SetTime(12, 5);
}

TEST(StatusLines, FullDrawingPlacesEveryField) {
  DoorHarness h;
  Caller(h);
  caller.cursorRow = 7;
  caller.cursorColumn = 9;
  h.ClearSent();
  DrawStatusLines(1);
  const platform::Screen& s = h.Screen();
  // The program name has 12 characters and starts at (79 - 12) / 2 = 33, well clear of the
  // caller's name, which ends in column 19. The minutes are right-aligned to column 73.
  EXPECT_EQ(s.RowText(24), Row({{1, "3 (19200E) JOHN DOE"}, {33, "Tumbler 2.01"}, {71, "  5"},
                                {75, "12:00"}}));
  // 55 is the allowance of 60 less 5 minutes in the door. A single-digit count is padded on both
  // sides, hence the three blanks before "Up".
  EXPECT_EQ(s.RowText(25), Row({{1, "G (12-01-94)  "}, {15, "Sec(0)=100"},
                                {27, "Times On= 5   Up:Dn=3:4"}, {60, "HOME=Help"},
                                {71, " 55"}, {75, "12:05"}}));
  // 0x4E is yellow (14) on red (4) and covers both node columns, the padding blank included; 0x70
  // is black on light grey.
  EXPECT_EQ(s.At(24, 1).attr, 0x4E);
  EXPECT_EQ(s.At(24, 2).attr, 0x4E);
  EXPECT_EQ(s.At(24, 3).attr, 0x70);
  EXPECT_EQ(s.At(25, 80).attr, 0x70);
  // Never sent to the caller; the console is left as it was found.
  EXPECT_EQ(h.Sent(), "");
  // With the window back at row 23, scrolling output cannot carry the status rows away.
  EXPECT_EQ(s.WindowBottom(), 23);
  EXPECT_EQ(s.Colour(), 0x07);
  EXPECT_EQ(s.Row(), 7);
  EXPECT_EQ(s.Col(), 9);
}

TEST(StatusLines, FieldVariants) {
  struct Case {
    const char* label;
    std::function<void()> set;
    // The text is compared from this 1-based column on, for its own length, so blanks in it also
    // check that neighbouring cells are empty.
    int row, column;
    std::string text;
  };
  // In the long name case the 30 letters fill columns 12 to 41. The next free column, 42, is past
  // 33, so the program name moves to 42 + 2 = 44.
  const std::vector<Case> cases = {
      {"no E in local mode", [] { caller.localMode = 1; }, 24, 3, "(19200) JOHN"},
      {"no E without correction", [] { caller.errorCorrected = 0; }, 24, 3, "(19200) JOHN"},
      {"node 12 takes two columns", [] { caller.nodeNumber = 12; }, 24, 1, "12(19200E)"},
      {"times on 42", [] { caller.timesOn = 42; }, 25, 27, "Times On=42  Up"},
      {"times on 1234", [] { caller.timesOn = 1234; }, 25, 27, "Times On=1,234  Up"},
      {"times on 12345", [] { caller.timesOn = 12345; }, 25, 27, "Times On=12,345  Up"},
      {"times on -3", [] { caller.timesOn = -3; }, 25, 27, "Times On=-3   Up"},
      {"non-ANSI caller", [] { caller.ansiRemote = 0; }, 25, 1, "A "},
      {"UTF-8 caller", [] { SerialSetCharset(LineCharset::Utf8); }, 25, 1, "GU("},
      {"UTF-8 caller without ANSI",
       [] {
         caller.ansiRemote = 0;
         SerialSetCharset(LineCharset::Utf8);
       },
       25, 1, "AU("},
      {"character set not yet measured", [] { SerialSetCharset(LineCharset::Auto); }, 25, 1,
       "G ("},
      {"time left 1000", [] { caller.timeAllowed = 1005; }, 25, 69, " 1000 "},
      {"time left 999", [] { caller.timeAllowed = 1004; }, 25, 69, "  999 "},
      {"time left 10000", [] { caller.timeAllowed = 10005; }, 25, 69, "10000 "},
      {"long name pushes the program name right",
       [] { caller.userName = std::string(30, 'N'); }, 24, 39, "NNN  Tumbler 2.01"},
      {"after-call mark for PCBOARD.SYS",
       [] {
         // The mark is drawn in column 74, between the minutes and the logon time, which otherwise
         // holds a blank.
         caller.dropKind = kKindPcboardSys;
         caller.afterCallMark = "X";
       },
       24, 73, "5X12:00"},
      {"no after-call mark for other kinds", [] { caller.afterCallMark = "X"; }, 24, 73, "5 12:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    DoorHarness h;
    Caller(h);
    // Runs after Caller(), which would otherwise overwrite the field under test.
    c.set();
    DrawStatusLines(1);
    EXPECT_EQ(h.Screen().RowText(c.row).substr(static_cast<size_t>(c.column - 1), c.text.size()),
              c.text);
  }
}

TEST(StatusLines, AfterCallMarkBlinks) {
  DoorHarness h;
  Caller(h);
  // The mark is expected for this kind too, not just for the one used in the table above.
  caller.dropKind = kKindUsersSys;
  caller.afterCallMark = "N";
  DrawStatusLines(1);
  // 0x70 for black on light grey plus 0x80 for blinking.
  EXPECT_EQ(h.Screen().At(24, 74).attr, 0xF0);
}

TEST(StatusLines, TimeRefreshFromFourDigitsToThreeLeavesNoOldDigit) {
  testing_support::DoorHarness h;
  h.SetUpLocalCaller();
  caller.timeAllowed = 1004;
  DrawStatusLines(1);
  // Offset 69 is column 70, where a four-digit value begins. No time has passed since the set-up,
  // so the field shows the whole allowance.
  EXPECT_EQ(h.Screen().RowText(25).substr(69, 4), "1004");
  caller.timeAllowed = 999;
  // Mode 2 does not blank the rows first, so the blank that MinuteField puts before three digits
  // has to cover the old "1".
  DrawStatusLines(2);
  EXPECT_EQ(h.Screen().RowText(25).substr(69, 4), " 999");
}

TEST(StatusLines, FullDrawingLeavesNothingOfALongerOldValue) {
  DoorHarness h;
  Caller(h);
  caller.userName = "A VERY LONG CALLER NAME";
  DrawStatusLines(1);
  caller.userName = "AL";
  caller.securityLevel = 99;
  DrawStatusLines(1);
  EXPECT_EQ(h.Screen().RowText(24).substr(0, 16), "3 (19200E) AL   ");
  // The third digit of the 100 drawn first must be gone; a full drawing blanks both rows before it
  // writes.
  EXPECT_EQ(h.Screen().RowText(25).substr(14, 12), "Sec(0)=99   ");
}

TEST(StatusLines, TimeRefreshTouchesOnlyTheTimeFields) {
  DoorHarness h;
  Caller(h);
  DrawStatusLines(1);
  caller.userName = "SOMEONE ELSE";
  h.SetTime(13, 17);
  DrawStatusLines(2);
  const platform::Screen& s = h.Screen();
  // The old name stays, because mode 2 rewrites just the two minute fields and the clock.
  EXPECT_EQ(s.RowText(24).substr(0, 19), "3 (19200E) JOHN DOE");
  EXPECT_EQ(s.RowText(24).substr(70, 3), " 77");
  // 77 minutes are more than the 60 allowed, so the time left stops at 0.
  EXPECT_EQ(s.RowText(25).substr(70, 10), "  0 13:17 ");
}

TEST(StatusLines, MinuteCountersAcrossMidnight) {
  struct Case {
    const char* label;
    int hour, minute;
    int16_t doorStart, logon, allowed, adjust;
    int16_t inDoor, online, left;
  };
  // In the first case 00:10 is before the door's start, so it counts as 10 + 1440 = 1450: 20
  // minutes in the door and 30 online. In the second the door started after midnight, and just the
  // online time, 10 - 1430, needs 1440 added to give 20.
  for (const Case& c : {Case{"past midnight", 0, 10, 1430, 1420, 60, 0, 20, 30, 40},
                        Case{"logged on yesterday", 0, 10, 5, 1430, 60, 0, 5, 20, 55},
                        Case{"sysop gave time", 12, 10, 720, 720, 30, -5, 10, 10, 25},
                        Case{"never below zero", 12, 40, 720, 720, 30, -5, 40, 40, 0},
                        Case{"taken past the allowance", 12, 1, 720, 720, 30, 40, 1, 1, 0}}) {
    SCOPED_TRACE(c.label);
    DoorHarness h;
    h.SetUpLocalCaller();
    caller.localDisplay = 0;  // counted also when nothing is drawn
    caller.doorStartMinute = c.doorStart;
    caller.logonMinute = c.logon;
    caller.timeAllowed = c.allowed;
    caller.timeAdjust = c.adjust;
    h.SetTime(c.hour, c.minute);
    // Taken after the set-up, to show that the call counts the minutes without touching the
    // console.
    const std::string row24 = h.Screen().RowText(24);
    DrawStatusLines(2);
    EXPECT_EQ(caller.minutesInDoor, c.inDoor);
    EXPECT_EQ(caller.minutesOnline, c.online);
    EXPECT_EQ(caller.timeLeft, c.left);
    EXPECT_EQ(h.Screen().RowText(24), row24);
  }
}

TEST(StatusHelp, LegendDependsOnTheDropFileKind) {
  struct Case {
    int16_t kind;
    std::string row24;
  };
  for (const Case& c :
       {Case{kKindDoorSys, "3  \x18 = Add Time     \x19 = Subtract Time     \x1A = Add Level     \x1B = "
                "Subtract Level  "},
        Case{kKindPcboardSys, "3 ALT-N = NEXT   ALT-X = DOS    \x18 = Time+   \x19 = Time-   \x1A = Level+   "
                "\x1B = Level- "}}) {
    SCOPED_TRACE(c.kind);
    DoorHarness h;
    Caller(h);
    caller.dropKind = c.kind;
    // Page alone is switched on, so its Y in column 24 would show up if the three flags were mixed
    // up.
    caller.pageOn = -1;
    // Below the window on purpose: the legend has to bring the row back to 23 before it returns
    // the cursor, while column 5 is kept.
    caller.cursorRow = 30;
    caller.cursorColumn = 5;
    h.ClearSent();
    ToggleStatusHelp();
    EXPECT_EQ(caller.statusHelpShown, 1);
    EXPECT_EQ(h.Screen().RowText(24), c.row24);
    EXPECT_EQ(h.Screen().RowText(25),
              "  F3=Print[N]  F4=Page[Y]  F5=Shell  F7=Alarm[N]  F8=Dump  F9=Display  F10=Chat ");
    EXPECT_EQ(h.Screen().At(24, 1).attr, 0x4E);
    EXPECT_EQ(h.Screen().At(25, 80).attr, 0x70);
    EXPECT_EQ(caller.cursorRow, 23);
    EXPECT_EQ(h.Screen().Row(), 23);
    EXPECT_EQ(h.Screen().Col(), 5);
    EXPECT_EQ(h.Screen().WindowBottom(), 23);
    EXPECT_EQ(h.Sent(), "");
  }
}

TEST(StatusHelp, SecondToggleOrNextOutputRestoresTheStatusLines) {
  DoorHarness h;
  Caller(h);
  DrawStatusLines(1);
  const std::string row24 = h.Screen().RowText(24);
  const std::string row25 = h.Screen().RowText(25);

  // The clock stands still during this test, so the restored rows can be compared whole, times
  // included.
  ToggleStatusHelp();
  ToggleStatusHelp();
  EXPECT_EQ(caller.statusHelpShown, 0);
  EXPECT_EQ(h.Screen().RowText(24), row24);
  EXPECT_EQ(h.Screen().RowText(25), row25);

  // With the legend up, even a mode 2 refresh draws everything, since the legend has overwritten
  // the fixed fields as well.
  ToggleStatusHelp();
  PutText("x", 7, 0, 0, 0, 1, 1, 0, 0, 0);  // refreshes the time fields, so replaces the legend
  EXPECT_EQ(caller.statusHelpShown, 0);
  EXPECT_EQ(h.Screen().RowText(24), row24);
  EXPECT_EQ(h.Screen().RowText(25), row25);
}

TEST(StatusHelp, WithTheDisplayOffOnlyTheFlagChanges) {
  DoorHarness h;
  Caller(h);
  DrawStatusLines(1);
  // Switched off after a first drawing, so that row 24 holds text which a wrongly drawn legend
  // would change.
  caller.localDisplay = 0;
  const std::string row24 = h.Screen().RowText(24);
  ToggleStatusHelp();
  EXPECT_EQ(caller.statusHelpShown, 1);
  EXPECT_EQ(h.Screen().RowText(24), row24);
}

}  // namespace
