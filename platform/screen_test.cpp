/*
 * Pins down how a Screen answers bytes and direct calls by reading back its cells, cursor,
 * attributes and version. The ScreenAnsi tests mostly feed sequences through Write, ScreenDirect
 * covers direct output and placement, and ScreenCells covers cell access and the version counter.
 * The tables give each case a fresh screen, so no colour or cursor carries over, and print its
 * label on a failure. Expected attributes are PC bytes: blink is 0x80, the background 0x70, bold
 * 0x08 and the foreground 0x07.
 */
#include "platform/screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace platform {
namespace {

// A std::string rather than a literal, so that E + "[..." joins text; two literals cannot be
// added.
const std::string E = "\x1b";

// The screen as the door uses it: output window 1-23 above the status lines.
Screen DoorScreen() {
  Screen s;
  s.SetWindow(1, 23);
  return s;
}

// RowText gives all 80 bytes of a row, so expected text is filled with blanks to that width before
// comparing. Longer text would be cut.
std::string Padded(const std::string& text) {
  std::string s = text;
  s.resize(Screen::kCols, ' ');
  return s;
}

// The invariant that cell writes rest on: a cursor outside these bounds would index beyond the
// window or the array.
void ExpectCursorInWindow(const Screen& s) {
  EXPECT_GE(s.Row(), s.WindowTop());
  EXPECT_LE(s.Row(), s.WindowBottom());
  EXPECT_GE(s.Col(), 1);
  EXPECT_LE(s.Col(), Screen::kCols);
}

TEST(ScreenAnsi, CursorPositioningAndClamping) {
  struct Case {
    const char* label;
    std::string bytes;
    int row, col;
  } cases[] = {
      {"row and column", E + "[5;10H", 5, 10},
      {"f form", E + "[7;3f", 7, 3},
      {"no parameters is home", E + "[8;8H" + E + "[H", 1, 1},
      {"missing row is 1", E + "[;7f", 1, 7},
      {"missing column is 1", E + "[4H", 4, 1},
      {"zero means 1", E + "[0;0H", 1, 1},
      {"row below the window clamps to its bottom", E + "[30;100H", 23, 80},
      {"row 24 is outside the door's window", E + "[24;1H", 23, 1},
      {"up", E + "[10;10H" + E + "[3A", 7, 10},
      {"up without count is one", E + "[10;10H" + E + "[A", 9, 10},
      {"up stops at the window top", E + "[10;10H" + E + "[99A", 1, 10},
      {"down stops at the window bottom", E + "[10;10H" + E + "[99B", 23, 10},
      {"right", E + "[10;10H" + E + "[5C", 10, 15},
      {"right stops at column 80", E + "[10;10H" + E + "[99C", 10, 80},
      {"left stops at column 1", E + "[10;10H" + E + "[99D", 10, 1},
      {"left by one", E + "[10;10H" + E + "[D", 10, 9},
      {"save and restore", E + "[5;6H" + E + "[s" + E + "[12;40H" + E + "[u", 5, 6},
  };
  for (const Case& c : cases) {
    Screen s = DoorScreen();
    // The x shows where the cursor really stood: it must land in the expected cell, not merely
    // agree with what Row and Col report.
    s.Write(c.bytes + "x");
    EXPECT_EQ(s.At(c.row, c.col).ch, 'x') << c.label;
    EXPECT_EQ(s.Row(), c.row) << c.label;
    // Printing moves the cursor on by one, except from column 80, where it stays with the wrap
    // pending.
    EXPECT_EQ(s.Col(), std::min(c.col + 1, 80)) << c.label;
  }
}

// ANSI and PC number the colours differently: 33 is PC 6 and 44 is PC 1, so 1;33;44 gives 0x08 +
// 0x06 + 0x10 = 0x1E. Sequences without a 0 build on what came before, which is why 5;33;44 after
// it gives 0x9E and not 0x96.
TEST(ScreenAnsi, SgrMapsAnsiColoursToPcAttributes) {
  struct Case {
    const char* label;
    std::string bytes;
    uint8_t attr;
  } cases[] = {
      {"yellow on blue", E + "[1;33;44m", 0x1E},
      {"blinking brown on blue", E + "[5;33;44m", 0x96},
      {"bold and blink forms together keep bold", E + "[1;33;44m" + E + "[5;33;44m", 0x9E},
      {"red on black", E + "[0;31;40m", 0x04},
      {"bright white on black", E + "[1;37;40m", 0x0F},
      {"blue on light grey", E + "[0;34;47m", 0x71},
      {"green, cyan, magenta", E + "[32;46m" + E + "[35m", 0x35},
      {"empty SGR resets", E + "[1;31;44m" + E + "[m", 0x07},
      {"22 ends bold", E + "[1;33;44m" + E + "[22m", 0x16},
      {"25 ends blink", E + "[5;33m" + E + "[25m", 0x06},
      {"reverse", E + "[7m", 0x70},
      {"reverse keeps bold in place", E + "[1;31;44m" + E + "[7m", 0x49},
      {"colour set while reversed", E + "[7m" + E + "[31m", 0x40},
      {"27 ends reverse", E + "[7m" + E + "[27m", 0x07},
      {"39 and 49 restore the defaults", E + "[1;31;44m" + E + "[39;49m", 0x0F},
      {"concealed is ignored", E + "[8m", 0x07},
      {"unknown values are ignored", E + "[31;99;100m", 0x04},
  };
  for (const Case& c : cases) {
    Screen s;
    s.Write(c.bytes + "x");
    // Both are checked: the attribute the screen reports and the one that a character drawn
    // afterwards really carries.
    EXPECT_EQ(s.AnsiAttr(), c.attr) << c.label;
    EXPECT_EQ(s.At(1, 1), (Cell{'x', c.attr})) << c.label;
  }
}

TEST(ScreenAnsi, EraseDisplayClearsOnlyTheOutputWindow) {
  Screen s;
  // Put ignores the window, so the marks also reach rows 24 and 25, where the erase must leave
  // them alone.
  for (int r = 1; r <= 25; ++r) s.Put(r, 1, Cell{'#', 0x70});
  s.SetWindow(1, 23);
  // The cursor is first moved away from the top left, so that ending at row 1, column 1 proves the
  // erase took it there.
  s.Write(E + "[12;40H" + E + "[0;37;44m" + E + "[2J");
  for (int r = 1; r <= 23; ++r) EXPECT_EQ(s.At(r, 1), (Cell{' ', 0x17})) << "row " << r;
  EXPECT_EQ(s.At(24, 1), (Cell{'#', 0x70}));
  EXPECT_EQ(s.At(25, 1), (Cell{'#', 0x70}));
  EXPECT_EQ(s.Row(), 1);
  EXPECT_EQ(s.Col(), 1);

  s.SetWindow(5, 10);
  s.Write(E + "[2J");
  EXPECT_EQ(s.Row(), 5) << "home is the window's top-left";
  EXPECT_EQ(s.Col(), 1);
}

TEST(ScreenAnsi, EraseLineFromTheCursorInTheAnsiColour) {
  for (const std::string& el : {E + "[K", E + "[0K"}) {
    Screen s;
    // The cursor goes back onto the d, so a, b and c stay with their old attribute, while column 4
    // to column 80 turn blank in 0x4E: bold yellow, PC 14, on red, PC 4.
    s.Write("abcdefgh" + E + "[1;4H" + E + "[1;33;41m" + el);
    EXPECT_EQ(s.RowText(1), Padded("abc"));
    EXPECT_EQ(s.At(1, 3).attr, 0x07);
    EXPECT_EQ(s.At(1, 4).attr, 0x4E);
    EXPECT_EQ(s.At(1, 80).attr, 0x4E);
    EXPECT_EQ(s.Col(), 4) << "erasing does not move the cursor";
  }
}

// Tabs and line feeds move the cursor without writing: in "a\tb" the tab goes from column 2 to 9,
// b is drawn there and the cursor ends at 10. The NUL case gives its length, because a string
// built from the bare literal would end at the NUL.
TEST(ScreenAnsi, ControlBytes) {
  struct Case {
    const char* label;
    std::string bytes;
    std::string row1;
    int row, col;
  } cases[] = {
      {"CR returns to column 1", "abc\rX", "Xbc", 1, 2},
      {"LF keeps the column", "ab\nc", "ab", 2, 4},
      {"BS moves left", "abc\b\bX", "aXc", 1, 3},
      {"BS stops at column 1", "\b\b\bX", "X", 1, 2},
      {"BEL is not shown", "a\ab", "ab", 1, 3},
      {"TAB to the next multiple of 8", "a\tb", "a       b", 1, 10},
      {"TAB from a tab stop", "12345678\tb", "12345678        b", 1, 18},
      {"TAB stops at column 80", E + "[1;79H\t\tZ", std::string(79, ' ') + "Z", 1, 80},
      {"NUL is ignored", std::string("a\0b", 3), "ab", 1, 3},
      {"other controls show their glyph", "\x01\x03\x1a", "\x01\x03\x1a", 1, 4},
      {"DEL shows its glyph", "\x7f", "\x7f", 1, 2},
  };
  for (const Case& c : cases) {
    Screen s;
    s.Write(c.bytes);
    EXPECT_EQ(s.RowText(1), Padded(c.row1)) << c.label;
    EXPECT_EQ(s.Row(), c.row) << c.label;
    EXPECT_EQ(s.Col(), c.col) << c.label;
  }
  Screen s;
  // A bell leaves no mark in the cells; the counter is how it can be noticed.
  s.Write("\a\a");
  EXPECT_EQ(s.Bells(), 2);
}

TEST(ScreenAnsi, TextWrapsAtColumn80) {
  Screen s = DoorScreen();
  // The 80th a leaves the wrap pending; b makes the wrap and lands in row 2, column 1, and c
  // follows, which leaves the cursor at column 3.
  s.Write(std::string(80, 'a') + "bc");
  EXPECT_EQ(s.RowText(1), std::string(80, 'a'));
  EXPECT_EQ(s.RowText(2), Padded("bc"));
  EXPECT_EQ(s.Row(), 2);
  EXPECT_EQ(s.Col(), 3);
}

// Writing the last cell of the window must not scroll the screen away: the wrap
// waits for the next character.
TEST(ScreenAnsi, FillingTheLastRowDoesNotScroll) {
  Screen s;
  s.Write("top");
  s.SetWindow(1, 25);
  s.Locate(25, 1);
  s.Print(std::string(80, '='));
  EXPECT_EQ(s.RowText(1), Padded("top"));
  EXPECT_EQ(s.RowText(25), std::string(80, '='));
  EXPECT_EQ(s.Row(), 25);
  EXPECT_EQ(s.Col(), 80);
  EXPECT_TRUE(s.WrapPending());

  s.Locate(25, 1);  // placing the cursor cancels the pending wrap
  EXPECT_FALSE(s.WrapPending());
  s.Print("-");
  EXPECT_EQ(s.RowText(1), Padded("top"));

  // Row 25 now holds a dash and 79 equal signs. The ! replaces the last of them, and the + moves
  // the row up to 24 before it is drawn.
  s.Locate(25, 80);
  s.Print("!+");  // the second character wraps and scrolls
  EXPECT_EQ(s.RowText(24).substr(0, 2), "-=");
  EXPECT_EQ(s.RowText(25), Padded("+"));
}

TEST(ScreenAnsi, ScrollingStaysInsideTheWindow) {
  Screen s;
  s.Put(24, 1, Cell{'S', 0x70});
  s.Put(25, 1, Cell{'T', 0x70});
  s.SetWindow(1, 23);
  for (int i = 1; i <= 23; ++i) s.Write("line" + std::to_string(i) + "\r\n");
  // 23 line ends from row 1 scroll once: line1 is gone, row 23 is the new blank row.
  EXPECT_EQ(s.RowText(1), Padded("line2"));
  EXPECT_EQ(s.RowText(22), Padded("line23"));
  EXPECT_EQ(s.RowText(23), Padded(""));
  EXPECT_EQ(s.At(24, 1), (Cell{'S', 0x70}));
  EXPECT_EQ(s.At(25, 1), (Cell{'T', 0x70}));
  EXPECT_EQ(s.Row(), 23);

  // The cursor stands on row 23, so this line feed scrolls. 44 changes the background alone, and
  // the default foreground 7 makes the new row's attribute 0x17.
  s.Write(E + "[44m\n");
  EXPECT_EQ(s.At(23, 1).attr, 0x17) << "the new row is blank in the current attribute";
  EXPECT_EQ(s.At(24, 1), (Cell{'S', 0x70}));

  // A window of three rows with a mark just above and just below it: the fourth line scrolls once,
  // so one is lost, two is on row 5 and neither mark moves.
  Screen w;
  w.SetWindow(5, 7);
  w.Put(4, 1, Cell{'a', 7});
  w.Put(8, 1, Cell{'b', 7});
  w.Locate(5, 1);
  w.Write("one\r\ntwo\r\nthree\r\nfour");
  EXPECT_EQ(w.RowText(4), Padded("a"));
  EXPECT_EQ(w.RowText(5), Padded("two"));
  EXPECT_EQ(w.RowText(7), Padded("four"));
  EXPECT_EQ(w.RowText(8), Padded("b"));
}

TEST(ScreenAnsi, SequenceSplitAcrossWritesIsContinued) {
  Screen s;
  // The cuts fall after the ESC, inside a parameter and before the final byte, so each of these
  // parser states has to outlast a call.
  s.Write(E);
  s.Write("[1;3");
  s.Write("3;44");
  s.Write("mX");
  EXPECT_EQ(s.At(1, 1), (Cell{'X', 0x1E}));

  // A whole screen fed byte by byte draws exactly what it draws in one piece.
  std::string art = E + "[2J" + E + "[1;33;44m Title " + E + "[0m\r\n" + E + "[5;10f" +
                    E + "[0;31;40mred" + E + "[s" + E + "[20;1Hbottom" + E + "[u" + E +
                    "[K!" + E + "[3A^" + E + "[5;33;44mblink\tx";
  // The same bytes go in as one piece and one at a time. Comparing all the cells, attributes
  // included, catches state lost between calls wherever the cut falls.
  Screen whole, bytes;
  whole.Write(art);
  for (char c : art) bytes.Write(std::string(1, c));
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) ASSERT_EQ(whole.At(r, c), bytes.At(r, c)) << r << "," << c;
  EXPECT_EQ(whole.Row(), bytes.Row());
  EXPECT_EQ(whole.Col(), bytes.Col());
}

TEST(ScreenAnsi, CursorVisibility) {
  Screen s;
  s.Write(E + "[?25l");
  EXPECT_FALSE(s.CursorVisible());
  s.Write(E + "[?25h");
  EXPECT_TRUE(s.CursorVisible());
  s.Write(E + "[25l");  // without "?" it is another sequence
  EXPECT_TRUE(s.CursorVisible());
  EXPECT_EQ(s.RowText(1), Padded(""));
}

// Malformed input is swallowed; the parser recovers and ordinary text prints.
TEST(ScreenAnsi, MalformedSequencesAreSwallowed) {
  // Far more parameters than a real sequence has, ending in an ordinary SGR final, so the flood
  // must neither print nor push the cursor out of its window.
  std::string manyParams = E + "[";
  for (int i = 0; i < 600; ++i) manyParams += "1;";
  manyParams += "31m";
  // Where the text after "\xc4" starts with b, the literal is split in two: b is a hex digit and
  // would otherwise be read as part of the escape.
  struct Case {
    const char* label;
    std::string bytes;
    std::string row1;  // what the garbage leaves visible on row 1
  } cases[] = {
      {"huge parameters", E + "[99999999999999999999999;77777777777777777777H", ""},
      {"huge count", E + "[999999999999999C" + E + "[99999999999999A", ""},
      {"hundreds of parameters", manyParams, ""},
      {"endless digits", E + "[" + std::string(5000, '9') + "X", ""},
      {"unknown final", E + "[5z" + E + "[3;4~", ""},
      {"private mode", E + "[?1049h" + E + "[>c" + E + "[=3h", ""},
      {"intermediate byte", E + "[1 q" + E + "[!p", ""},
      {"ESC ESC", E + E + "[1mA", "A"},
      {"two-byte escapes", E + "(B" + E + "7" + E + "c" + E + "#8", ""},
      {"8-bit byte cuts a sequence", E + "[3\xc4" + "b", "\xc4" "b"},
      {"control byte cuts a sequence", E + "[3\x01", "\x01"},
      {"sequence restarted inside a sequence", E + "[12" + E + "[5;5H", ""},
      {"colon sub-parameters", E + "[38:2:1:2:3m", ""},
  };
  for (const Case& c : cases) {
    Screen s = DoorScreen();
    s.Write(c.bytes);
    EXPECT_EQ(s.RowText(1), Padded(c.row1)) << c.label;
    ExpectCursorInWindow(s);
    // The proof of recovery: a parser still inside a sequence would swallow part of this. The text
    // is looked for on the cursor's own row, since some cases leave the cursor at the bottom and
    // the line feed scrolls.
    s.Write("\r\nOK");
    EXPECT_EQ(s.RowText(s.Row()).substr(0, 2), "OK") << c.label;
    // An ESC byte in a cell would mean that the start of a sequence was drawn as text.
    for (int r = 1; r <= 25; ++r)
      EXPECT_EQ(s.RowText(r).find('\x1b'), std::string::npos) << c.label << " row " << r;
  }
}

TEST(ScreenAnsi, RandomBytesKeepTheModelConsistent) {
  // A fixed seed makes the same bytes on each run, so a failing round can be repeated.
  std::mt19937 rng(4711);
  // ESC, [ and ; are listed several times so that random picks often form sequences, complete or
  // broken, instead of plain text.
  const char alphabet[] = "\x1b\x1b\x1b[[[;;0123456789?HfABCDsuJKmhl\r\n\b\t\a\x01\x80\xff ";
  for (int round = 0; round < 200; ++round) {
    Screen s = DoorScreen();
    std::string bytes;
    // The 1 taken off leaves out the literal's closing NUL.
    for (int i = 0; i < 500; ++i) bytes += alphabet[rng() % (sizeof alphabet - 1)];
    s.Write(bytes);
    ExpectCursorInWindow(s);
    // The ESC ends whatever sequence the random bytes left open, and CR and LF put OK at the start
    // of a row.
    s.Write("\x1b[0m\r\nOK");
    ASSERT_EQ(s.RowText(s.Row()).substr(0, 2), "OK") << "round " << round;
  }
}

TEST(ScreenDirect, PrintShowsBytesAsGlyphsInTheDirectColour) {
  Screen s;
  s.SetColour(0x1F);
  // ESC, TAB and BS take a cell each here, though Write would act on them.
  s.Print(E + "[1mX\tY\bZ");
  EXPECT_EQ(s.RowText(1), Padded("\x1b[1mX\tY\bZ")) << "no interpretation but CR, LF, BEL";
  EXPECT_EQ(s.At(1, 1), (Cell{0x1b, 0x1F}));
  EXPECT_EQ(s.AnsiAttr(), 0x07) << "the ANSI colour is untouched";

  s.Print("\r\nab\a");
  EXPECT_EQ(s.RowText(2), Padded("ab"));
  EXPECT_EQ(s.Bells(), 1);

  // Two characters fill columns 79 and 80, and the third wraps, so it must be found at the start
  // of row 3 in the direct colour.
  s.Locate(2, 79);
  s.Print("123");
  EXPECT_EQ(s.RowText(3), Padded("3"));
  EXPECT_EQ(s.At(3, 1).attr, 0x1F);
}

TEST(ScreenDirect, NewLineAndPrintScrollInTheDirectColour) {
  Screen s = DoorScreen();
  s.SetColour(0x4F);
  // On the window's last row, NewLine has to scroll: the x moves up to row 22 and the row that
  // comes in takes the direct colour.
  s.Locate(23, 10);
  s.Print("x");
  s.NewLine();
  EXPECT_EQ(s.Row(), 23);
  EXPECT_EQ(s.Col(), 1);
  EXPECT_EQ(s.RowText(22), Padded("         x"));
  EXPECT_EQ(s.At(23, 5), (Cell{' ', 0x4F}));
}

TEST(ScreenDirect, ClearBlanksTheWindowInTheDirectColour) {
  Screen s;
  // Marks on all 25 rows let the checks on both sides of each window edge, 2 and 3 above, 23 and
  // 24 below, show an erase that is one row off.
  for (int r = 1; r <= 25; ++r) s.Put(r, 3, Cell{'#', 0x07});
  s.SetWindow(3, 23);
  s.SetColour(0x1E);
  s.Locate(10, 10);
  s.Clear();
  EXPECT_EQ(s.At(2, 3), (Cell{'#', 0x07}));
  EXPECT_EQ(s.At(3, 3), (Cell{' ', 0x1E}));
  EXPECT_EQ(s.At(23, 80), (Cell{' ', 0x1E}));
  EXPECT_EQ(s.At(24, 3), (Cell{'#', 0x07}));
  EXPECT_EQ(s.Row(), 3);
  EXPECT_EQ(s.Col(), 1);
}

TEST(ScreenDirect, LocateAndWindowAreClamped) {
  Screen s;
  s.SetWindow(0, 99);
  EXPECT_EQ(s.WindowTop(), 1);
  EXPECT_EQ(s.WindowBottom(), 25);
  s.Locate(25, 5);
  s.SetWindow(1, 23);
  EXPECT_EQ(s.Row(), 23) << "the cursor is kept inside the new window";
  // A bottom above the top does not swap the two; it is raised to the top and leaves one row.
  s.SetWindow(20, 10);
  EXPECT_EQ(s.WindowTop(), 20);
  EXPECT_EQ(s.WindowBottom(), 20);
  s.SetWindow(1, 23);
  s.Locate(-5, 200);
  EXPECT_EQ(s.Row(), 1);
  EXPECT_EQ(s.Col(), 80);
  s.Locate(24, 0);
  EXPECT_EQ(s.Row(), 23);
  EXPECT_EQ(s.Col(), 1);
}

TEST(ScreenCells, ReadBackIsBoundsChecked) {
  Screen s;
  s.Put(25, 80, Cell{'z', 0x4E});
  EXPECT_EQ(s.At(25, 80), (Cell{'z', 0x4E}));
  // One step outside each edge, and far outside. Column 81 of row 1 matters most: in an array
  // stored row by row it would fall on row 2, column 1, which the last loop would find.
  for (auto [r, c] : {std::pair{0, 1}, {26, 1}, {1, 0}, {1, 81}, {-3, -3}}) {
    s.Put(r, c, Cell{'!', 0x4E});  // ignored
    EXPECT_EQ(s.At(r, c), Cell{}) << r << "," << c;
  }
  EXPECT_EQ(s.RowText(0), std::string(80, ' '));
  EXPECT_EQ(s.RowText(26), std::string(80, ' '));
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(s.RowText(r).find('!'), std::string::npos);
}

TEST(ScreenCells, EveryChangeBumpsTheVersion) {
  Screen s;
  // The changes run in this order on one screen. ShowCursor counts because the cursor starts
  // visible; setting the state it already has would leave the version as it is.
  const std::vector<std::pair<const char*, std::function<void()>>> changes = {
      {"Write", [&] { s.Write("a"); }},
      {"Write of a sequence", [&] { s.Write(E + "[5;5H"); }},
      {"Print", [&] { s.Print("b"); }},
      {"NewLine", [&] { s.NewLine(); }},
      {"Locate", [&] { s.Locate(3, 3); }},
      {"Put", [&] { s.Put(1, 1, Cell{'c', 7}); }},
      {"Clear", [&] { s.Clear(); }},
      {"SetWindow", [&] { s.SetWindow(1, 23); }},
      {"ShowCursor", [&] { s.ShowCursor(false); }},
  };
  for (const auto& [label, change] : changes) {
    uint64_t before = s.Version();
    change();
    EXPECT_GT(s.Version(), before) << label;
  }
  // A screen assigned anew never goes back to a version seen before.
  uint64_t seen = s.Version();
  // Assignment copies the new screen's version, which came from the counter all screens share and
  // is therefore higher than the one seen.
  s = Screen();
  EXPECT_GT(s.Version(), seen);
}

}  // namespace
}  // namespace platform
