/*
 * Draws boxes on a harness screen and reads the characters and attributes back cell by cell, with
 * one check on the bytes sent to a remote caller. The cases cover the frame pieces, title
 * placement, fill, and the shadow with its colour and its clipping at the screen edge. Each test
 * or case builds its own harness, so nothing drawn earlier shows through. Attributes are read as
 * background times 16 plus foreground.
 */
#include "term/box.h"

#include <gtest/gtest.h>

#include "door/errors.h"
#include "dropfile/caller_record.h"
#include "platform/banner.h"
#include "support/harness.h"
#include "term/put_text.h"

using testing_support::DoorHarness;

namespace {

// Columns count from 1 and both ends are included: 25 to 55 skips 24 characters and takes 31.
std::string Cells(const platform::Screen& s, int row, int from, int to) {
  return s.RowText(row).substr(static_cast<size_t>(from - 1), static_cast<size_t>(to - from + 1));
}

std::string Rep(int n, char c) { return std::string(static_cast<size_t>(n), c); }

TEST(DrawBox, TheGameMenuFrameWithItsShadow) {
  DoorHarness h;
  h.SetUpRemoteCaller();
  h.ClearSent();
  // The shadow argument is a flag: -1 here and 1 in other tests both switch it on.
  DrawBox(9, 25, 15, 55, 2, 12, 0, 0, 0, 0, -1, "", 0, 0);
  const platform::Screen& s = h.Screen();

  EXPECT_EQ(Cells(s, 9, 25, 55), "\xC9" + Rep(29, '\xCD') + "\xBB");
  for (int r = 10; r <= 14; ++r) {
    SCOPED_TRACE(r);
    EXPECT_EQ(s.At(r, 25).ch, 0xBA);
    EXPECT_EQ(s.At(r, 55).ch, 0xBA);
    EXPECT_EQ(s.At(r, 25).attr, 0x0C);
  }
  EXPECT_EQ(Cells(s, 15, 25, 55), "\xC8" + Rep(29, '\xCD') + "\xBC");
  // The top edge reaches the caller as one positioned, coloured piece.
  const std::string top = "\x1b[9;25f\x1b[1;31;40m\xC9" + Rep(29, '\xCD') + "\xBB\x1b[0m";
  // Compares a prefix, because the rest of the box follows in the same output.
  EXPECT_EQ(h.Sent().substr(0, top.size()), top);

  // The shadow dims what lies right of and below the box: blanks become dark grey.
  for (int r = 10; r <= 15; ++r) {
    SCOPED_TRACE(r);
    EXPECT_EQ(s.At(r, 56).attr, 0x08);
    EXPECT_EQ(s.At(r, 57).attr, 0x08);
    EXPECT_EQ(s.At(r, 58).attr, 0x07);
  }
  // The shadow is two columns wide and starts one row below the top edge, so this cell keeps its
  // colour.
  EXPECT_EQ(s.At(9, 56).attr, 0x07);
  // Below the box the shadow runs from left + 2 = 27 to right + 2 = 57, leaving column 26 alone.
  for (int c = 27; c <= 57; ++c) EXPECT_EQ(s.At(16, c).attr, 0x08) << c;
  EXPECT_EQ(s.At(16, 26).attr, 0x07);
  EXPECT_EQ(s.At(16, 58).attr, 0x07);
}

TEST(DrawBox, ShadowColourComesFromTheLastCellRead) {
  struct Case {
    uint8_t attr;
    uint8_t shadow;
  };
  // The low four bits less 8 give the shadow: 0x0B becomes 3 and 0x09 becomes 1, while 0x07 and
  // 0x08 fall below 1 and become 8. For 0x1F the background is ignored and the result is 7.
  for (const Case& c : {Case{0x0B, 0x03}, Case{0x07, 0x08}, Case{0x08, 0x08}, Case{0x1F, 0x07},
                        Case{0x09, 0x01}}) {
    // The cast to int makes the trace print a number; a uint8_t would be streamed as a character.
    SCOPED_TRACE(testing::Message() << std::hex << int(c.attr));
    DoorHarness h;
    h.SetUpLocalCaller();
    h.Screen().Put(5, 21, platform::Cell{'{', 0x0E});  // first cell: its colour is not used
    h.Screen().Put(5, 22, platform::Cell{'{', c.attr});
    // With the right edge at column 20 the shadow covers columns 21 and 22, the two cells prepared
    // above.
    DrawBox(4, 10, 6, 20, 1, 7, 0, 0, 0, 0, 1, "", 0, 0);
    // What was there is redrawn unchanged, never read as mark-up.
    EXPECT_EQ(Cells(h.Screen(), 5, 21, 22), "{{");
    EXPECT_EQ(h.Screen().At(5, 21).attr, c.shadow);
    EXPECT_EQ(h.Screen().At(5, 22).attr, c.shadow);
  }
}

TEST(DrawBox, TitleIsSetIntoTheTopEdge) {
  struct Case {
    const char* label;
    std::string title;
    std::string top;
  };
  // Style 1, inner width 20.
  for (const Case& c : {
           Case{"two characters", "AB", "\xDA" + Rep(7, '\xC4') + "\xB4 AB \xC3" + Rep(7, '\xC4') + "\xBF"},
           Case{"odd remainder goes right", "ABC",
                "\xDA" + Rep(6, '\xC4') + "\xB4 ABC \xC3" + Rep(7, '\xC4') + "\xBF"},
           Case{"exactly fits", Rep(16, 'T'), "\xDA\xB4 " + Rep(16, 'T') + " \xC3\xBF"},
           Case{"one too long is dropped", Rep(17, 'T'), "\xDA" + Rep(20, '\xC4') + "\xBF"},
       }) {
    SCOPED_TRACE(c.label);
    DoorHarness h;
    h.SetUpLocalCaller();
    DrawBox(2, 1, 5, 22, 1, 7, 0, 0, 0, 0, 0, c.title, 14, 1);
    // Reads one column past the right corner at 22, which must still be blank.
    EXPECT_EQ(Cells(h.Screen(), 2, 1, 23), c.top + " ");
    // The 17-character title is dropped, leaving no blank in the edge to search for. For the
    // others, the first blank is the one before the title, and it already carries the title's
    // colours, 14 on 1.
    if (c.title.size() <= 16) {
      EXPECT_EQ(h.Screen().At(2, 1 + static_cast<int>(c.top.find(' '))).attr, 0x1E);
    }
  }
}

TEST(DrawBox, StylesSelectTheirPieces) {
  struct Case {
    int16_t style;
    std::string top, middle, bottom;
  };
  // Columns 5 to 8 leave an inner width of 2. Styles 0 and 5 fall outside the known range and draw
  // a blank frame, yet still in the frame colours.
  for (const Case& c : {Case{1, "\xDA\xC4\xC4\xBF", "\xB3  \xB3", "\xC0\xC4\xC4\xD9"},
                        Case{2, "\xC9\xCD\xCD\xBB", "\xBA  \xBA", "\xC8\xCD\xCD\xBC"},
                        Case{3, "\xD6\xC4\xC4\xB7", "\xBA  \xBA", "\xD3\xC4\xC4\xBD"},
                        Case{4, "\xD5\xCD\xCD\xB8", "\xB3  \xB3", "\xD4\xCD\xCD\xBE"},
                        Case{0, "    ", "    ", "    "}, Case{5, "    ", "    ", "    "}}) {
    SCOPED_TRACE(c.style);
    DoorHarness h;
    h.SetUpLocalCaller();
    DrawBox(3, 5, 5, 8, c.style, 14, 2, 0, 0, 0, 0, "", 0, 0);
    EXPECT_EQ(Cells(h.Screen(), 3, 5, 8), c.top);
    EXPECT_EQ(Cells(h.Screen(), 4, 5, 8), c.middle);
    EXPECT_EQ(Cells(h.Screen(), 5, 5, 8), c.bottom);
    EXPECT_EQ(h.Screen().At(3, 5).attr, 0x2E);
    EXPECT_EQ(h.Screen().At(4, 8).attr, 0x2E);
  }
}

TEST(DrawBox, FillOnlyWhenAFillColourIsGiven) {
  DoorHarness h;
  h.SetUpLocalCaller();
  PutText("inside", 7, 0, 0, 0, 4, 6, 0, 0, 0);
  // Both fill colours are 0, so the 'x' is not used and the text inside survives.
  DrawBox(3, 5, 5, 20, 1, 7, 0, 0, 0, 'x', 0, "", 0, 0);
  EXPECT_EQ(Cells(h.Screen(), 4, 6, 11), "inside");

  DrawBox(3, 5, 5, 20, 1, 7, 0, 1, 2, '.', 0, "", 0, 0);
  EXPECT_EQ(Cells(h.Screen(), 4, 5, 20), "\xB3" + Rep(14, '.') + "\xB3");
  EXPECT_EQ(h.Screen().At(4, 6).attr, 0x21);
  // The right side and bottom edge are drawn after the fill in other colours, so this holds
  // because DrawBox sets the fill colour again at the end.
  EXPECT_EQ(h.Screen().Colour(), MakeAttribute(1, 2));
}

TEST(DrawBox, AtTheRightEdgeNoCellBeyondIsRead) {
  DoorHarness h;
  h.SetUpRemoteCaller();
  // The shadow would need columns 81 and 82, which are skipped; the row beneath is cut off at
  // column 80.
  DrawBox(2, 60, 5, 80, 2, 7, 0, 0, 0, 0, 1, "", 0, 0);
  const platform::Screen& s = h.Screen();
  for (int r = 3; r <= 5; ++r) EXPECT_EQ(s.At(r, 80).ch, r == 5 ? 0xBC : 0xBA) << r;
  EXPECT_EQ(s.At(3, 80).attr, 0x07);
  for (int c = 62; c <= 80; ++c) EXPECT_EQ(s.At(6, c).attr, 0x08) << c;
  EXPECT_EQ(s.At(6, 61).attr, 0x07);
  EXPECT_EQ(s.At(6, 60).attr, 0x07);
}

}  // namespace
