/*
 * Checks the clearing calls from both ends: the exact bytes sent to the caller, and the cells,
 * colours and cursor left on the local screen. Most tests write some text first, then call
 * ClearSent so that only the clearing call's own output is compared. Plain callers and local mode
 * are covered too, where the output shrinks to a form feed or to nothing.
 */
#include "term/clear.h"

#include <gtest/gtest.h>

#include "dropfile/caller_record.h"
#include "support/harness.h"
#include "term/put_text.h"

using testing_support::DoorHarness;

namespace {

const std::string E = "\x1b";

TEST(ClearScreen, FoldsTheBackgroundAndClearsBothScreens) {
  struct Case {
    int16_t background;
    std::string sent;
    uint8_t attr;
  };
  // Backgrounds fold into 0 to 7: 12 - 8 = 4, 17 - 16 = 1, 30 - 24 = 6, and 40 is past 31, so 0.
  // ANSI numbers colours differently, which is why 4 is sent as 41 and 1 as 44. The attribute is
  // the folded value times 16 plus 15.
  for (const Case& c : {Case{0, E + "[1;37;40m" + E + "[2J" + E + "[H", 0x0F},
                        Case{12, E + "[1;37;41m" + E + "[2J" + E + "[H", 0x4F},
                        Case{17, E + "[1;37;44m" + E + "[2J" + E + "[H", 0x1F},
                        Case{30, E + "[1;37;43m" + E + "[2J" + E + "[H", 0x6F},
                        Case{40, E + "[1;37;40m" + E + "[2J" + E + "[H", 0x0F},
                        Case{-3, E + "[1;37;40m" + E + "[2J" + E + "[H", 0x0F}}) {
    SCOPED_TRACE(c.background);
    DoorHarness h;
    h.SetUpRemoteCaller();
    PutText("old text", 7, 0, 0, 0, 12, 30, 0, 0, 0);
    h.ClearSent();
    ClearScreen(c.background);
    EXPECT_EQ(h.Sent(), c.sent);
    EXPECT_EQ(h.Screen().RowText(12), std::string(80, ' '));
    EXPECT_EQ(h.Screen().At(12, 30).attr, c.attr);
    EXPECT_EQ(caller.cursorRow, 1);
    EXPECT_EQ(caller.cursorColumn, 1);
  }
}

TEST(ClearScreen, PlainRemoteGetsAFormFeedAndTheConsoleIsStillCleared) {
  DoorHarness h;
  h.SetUpRemoteCaller();
  caller.ansiRemote = 0;
  PutText("old text", 7, 0, 0, 0, 12, 30, 0, 0, 0);
  h.ClearSent();
  ClearScreen(4);
  EXPECT_EQ(h.Sent(), "\f");
  EXPECT_EQ(h.Screen().RowText(12), std::string(80, ' '));
  // The caller's lack of ANSI does not affect the console, which still gets background 4 under
  // foreground 15.
  EXPECT_EQ(h.Screen().At(12, 30).attr, 0x4F);
}

TEST(ClearScreen, RedrawsTheStatusLinesAndRestoresTheWindow) {
  DoorHarness h;
  h.SetUpLocalCaller();
  caller.nodeNumber = 7;
  platform::Screen& s = h.Screen();
  // A stray mark in a part of row 25 that the status lines leave blank; it disappears only if the
  // row is wiped before they are redrawn.
  s.Put(25, 55, platform::Cell{'#', 0x07});
  ClearScreen(0);
  EXPECT_EQ(s.RowText(24).substr(0, 9), "7 (LOCAL)");
  EXPECT_EQ(s.At(24, 1).attr, 0x4E);
  EXPECT_EQ(s.At(25, 55).ch, ' ');
  EXPECT_EQ(s.At(25, 55).attr, 0x70);
  EXPECT_EQ(s.WindowTop(), 1);
  // The window is opened to row 25 for the wipe and must be narrowed again, or scrolling text
  // would run over the status lines.
  EXPECT_EQ(s.WindowBottom(), 23);
  EXPECT_EQ(s.Colour(), 0x07);
  EXPECT_EQ(s.Row(), 1);
  EXPECT_EQ(s.Col(), 1);
}

TEST(ClearToEol, ErasesTheRestOfTheRowOnBothScreens) {
  DoorHarness h;
  h.SetUpRemoteCaller();
  PutText("keep", 7, 0, 0, 0, 1, 1, 0, 0, 0);
  // Row 23 is the last row of the window, where a line end after the erase would scroll everything
  // up and lose "keep".
  PutText("0123456789", 7, 0, 0, 0, 23, 1, 0, 0, 0);
  h.ClearSent();
  ClearToEol(23, 4, 1);
  // The empty PutText moves the cursor and brings its own colour and reset; the erase follows with
  // its own colour, 15 on 1.
  EXPECT_EQ(h.Sent(), E + "[23;4f" + E + "[0;30;40m" + E + "[0m" + E + "[1;37;44m" + E + "[0K");
  EXPECT_EQ(h.Screen().RowText(23).substr(0, 10), "012       ");
  // The erase paints up to column 80 in the new background, not merely blanking the characters.
  EXPECT_EQ(h.Screen().At(23, 80).attr, 0x1F);
  // Row 23 is erased in place: the window does not scroll.
  EXPECT_EQ(h.Screen().RowText(1).substr(0, 4), "keep");
  EXPECT_EQ(caller.cursorRow, 23);
  EXPECT_EQ(caller.cursorColumn, 4);
}

TEST(ClearToEol, PlainRemoteGetsNoEscapeSequence) {
  DoorHarness h;
  h.SetUpRemoteCaller();
  caller.ansiRemote = 0;
  PutText("0123456789", 7, 0, 0, 0, 23, 1, 0, 0, 0);
  h.ClearSent();
  ClearToEol(23, 4, 0);
  // Even the positioning is left out for a plain caller, though the console row is erased as
  // usual.
  EXPECT_EQ(h.Sent(), "");
  EXPECT_EQ(h.Screen().RowText(23).substr(0, 10), "012       ");
}

TEST(ClearToEol, OutsideItsRangeDoesNothing) {
  struct Case {
    int16_t row, column;
  };
  // One step outside each limit: rows 1 to 23 and columns 1 to 79 are accepted.
  for (const Case& c : {Case{24, 1}, Case{0, 1}, Case{5, 80}, Case{5, 0}}) {
    SCOPED_TRACE(testing::Message() << c.row << "," << c.column);
    DoorHarness h;
    h.SetUpRemoteCaller();
    PutText("text", 7, 0, 0, 0, 5, 1, 0, 0, 0);
    h.ClearSent();
    ClearToEol(c.row, c.column, 0);
    EXPECT_EQ(h.Sent(), "");
    EXPECT_EQ(caller.cursorRow, 5);
    // Four characters from column 1 left the cursor at 5, and a rejected call must not move it.
    EXPECT_EQ(caller.cursorColumn, 5);
    EXPECT_EQ(h.Screen().RowText(5).substr(0, 4), "text");
  }
}

TEST(MoveCursor, BlanksTheFieldThatEndsAtTheColumn) {
  struct Case {
    int16_t row, column, width;
    int firstBlank, endColumn;
    std::string sent;
  };
  const std::string W = E + "[1;37;40m", R = E + "[0m";
  // The first blank is column - width + 1, so 28 - 2 + 1 = 27. In the second case width 5 is cut
  // to the column, 2, which makes the field start at 1 instead of left of the screen.
  for (const Case& c :
       {Case{14, 28, 2, 27, 27, E + "[14;27f" + W + "  " + R + E + "[14;27f" + W + R},
        Case{3, 2, 5, 1, 1, E + "[3;1f" + W + "  " + R + E + "[3;1f" + W + R}}) {
    SCOPED_TRACE(testing::Message() << c.row << "," << c.column << "," << c.width);
    DoorHarness h;
    h.SetUpRemoteCaller();
    PutText(std::string(80, 'x'), 7, 0, 0, 0, c.row, 1, 0, 0, 0);
    h.ClearSent();
    MoveCursor(c.row, c.column, c.width);
    EXPECT_EQ(h.Sent(), c.sent);
    const std::string row = h.Screen().RowText(c.row);
    EXPECT_EQ(row.find(' '), static_cast<size_t>(c.firstBlank - 1));
    // Offsets count from 0, so finding the next x at offset `column` means the field's last blank
    // is in that very column.
    EXPECT_EQ(row.find('x', static_cast<size_t>(c.firstBlank - 1)), static_cast<size_t>(c.column));
    EXPECT_EQ(caller.cursorRow, c.row);
    EXPECT_EQ(caller.cursorColumn, c.endColumn);
  }
}

TEST(ClearRoutines, LocalModeSendsNothing) {
  DoorHarness h;
  h.SetUpLocalCaller();
  h.ConnectLine();
  // The port is opened first, so that zero sends is due to local mode and not to a closed line.
  ASSERT_EQ(SerialOpen(1, 0, 8, 0, 0, 3), 0);
  ClearScreen(0);
  ClearToEol(5, 1, 0);
  MoveCursor(5, 10, 3);
  EXPECT_EQ(h.line.sends, 0);
  // MoveCursor came last and leaves the cursor at the start of its field, 10 - 3 + 1 = 8.
  EXPECT_EQ(caller.cursorColumn, 8);
}

}  // namespace
