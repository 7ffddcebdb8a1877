#include "base/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Holds a finished result, so one table can mix helpers with different parameters.
struct TextCase {
  const char* label;
  std::string got;
  std::string want;
};

TEST(TextHelpers, EachHelperOnItsEdges) {
  const std::vector<TextCase> cases = {
      {"upper: ASCII letters only", Upper("com1: abc\x82z"), "COM1: ABC\x82Z"},
      {"trim both ends", TrimBlanks("  a b  "), "a b"},
      {"trim: only blanks", TrimBlanks("   "), ""},
      {"trim: a tab is no blank", TrimBlanks("\ta "), "\ta"},
      {"trim leading", TrimLeadingBlanks("  a "), "a "},
      {"trim trailing", TrimTrailingBlanks(" a  "), " a"},
      {"trim leading: only blanks", TrimLeadingBlanks("  "), ""},
      {"mid counts from 1", Mid("941220", 3, 2), "12"},
      {"mid: first character", Mid("941220", 1, 2), "94"},
      {"mid: runs past the end", Mid("9412", 3, 5), "12"},
      {"mid: start beyond the end", Mid("94", 3, 2), ""},
      {"mid: start 0 is nothing", Mid("94", 0, 2), ""},
      {"two digits: zero", TwoDigits(0), "00"},
      {"two digits: one digit", TwoDigits(7), "07"},
      {"two digits: a year", TwoDigits(2026), "26"},
      {"two digits: a negative wraps", TwoDigits(-1), "99"},
      {"two digits: -105 wraps as -5", TwoDigits(-105), "95"},
      {"signed: zero", SignedText(0), " 0"},
      {"signed: positive", SignedText(45), " 45"},
      {"signed: negative", SignedText(-1), "-1"},
      {"signed: widest negative", SignedText(INT64_MIN), "-9223372036854775808"},
      {"escaped: a forged log line", EscapeControls("VT100\nJan  1 tumbler: x"), "VT100\\x0AJan  1 tumbler: x"},
      {"escaped: a terminal's escape", EscapeControls("\x1b[2J\x1b]0;t\x07"), "\\x1B[2J\\x1B]0;t\\x07"},
      {"escaped: CR, tab, NUL and DEL", EscapeControls(std::string("a\r\t\0\x7f", 5)), "a\\x0D\\x09\\x00\\x7F"},
      {"escaped: letters and blanks stay", EscapeControls("J\x81rgen \\ C:\\BBS ~"), "J\x81rgen \\ C:\\BBS ~"},
      {"escaped: nothing", EscapeControls(""), ""},
  };
  for (const TextCase& c : cases) EXPECT_EQ(c.got, c.want) << c.label;
}

// Holds the input instead of a result, so the tests of both splitters can share the row type.
struct LinesCase {
  const char* label;
  std::string text;
  std::vector<std::string> lines;
};

TEST(TextHelpers, SplitLinesAsDosReadsThem) {
  // The last literal is in two pieces because the hex escape would otherwise take the letter a as
  // another digit.
  const std::vector<LinesCase> cases = {
      {"empty", "", {}},
      {"CR LF and LF alone", "a\r\nb\nc\r\n", {"a", "b", "c"}},
      {"unended last line", "a\nb", {"a", "b"}},
      {"lone CR stays", "a\rb\r\nc\r", {"a\rb", "c\r"}},
      {"empty lines count", "\r\n\n", {"", ""}},
      {"Ctrl-Z ends the text", "a\r\nb\x1a\r\nc\r\n", {"a", "b"}},
      {"Ctrl-Z first", "\x1a" "a\r\n", {}},
  };
  for (const LinesCase& c : cases) EXPECT_EQ(SplitLines(c.text), c.lines) << c.label;
  // The limit stops the split with c unread, though it is a complete line.
  EXPECT_EQ(SplitLines("a\nb\nc\n", 2), (std::vector<std::string>{"a", "b"})) << "at most two";
}

TEST(TextHelpers, ConfigurationLinesKeepTheirOlderRule) {
  // Unlike the unended c above, which keeps its CR, Sysop loses it here; the Ctrl-Z becomes a line
  // and b is still read.
  const std::vector<LinesCase> cases = {
      {"CR LF and LF alone", "a\r\nb\nc\r\n", {"a", "b", "c"}},
      {"unended last line loses its CR", "a\r\nSysop\r", {"a", "Sysop"}},
      {"Ctrl-Z is data", "a\r\n\x1a\r\nb", {"a", "\x1a", "b"}},
  };
  for (const LinesCase& c : cases) EXPECT_EQ(SplitConfigLines(c.text), c.lines) << c.label;
}

}  // namespace
