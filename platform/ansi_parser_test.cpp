/*
 * Feeds byte strings to a parser and compares its actions, written as one compact string, with a
 * table of expected strings. Actions() makes a new parser for each string, so no case depends on
 * the one before it. A row holding two sequences also shows whether parameters of the first leak
 * into the second.
 */
#include "platform/ansi_parser.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The actions of `bytes` in a short notation: "A" for a shown byte, "^M" for a
// control, "H(12,40)" for a control sequence, with "?" after a private marker and
// "+" after an intermediate.
std::string Actions(const std::string& bytes) {
  platform::AnsiParser parser;
  std::string out;
  for (char c : bytes) {
    const platform::AnsiAction a = parser.Feed(static_cast<uint8_t>(c));
    switch (a.kind) {
      case platform::AnsiAction::Kind::None: break;
      case platform::AnsiAction::Kind::Print: out += static_cast<char>(a.byte); break;
      case platform::AnsiAction::Kind::Control:
        out += "^";
        // Adding '@' (64) turns a control byte into its caret letter: CR is 13, and 13 + 64 = 77,
        // which is 'M'.
        out += static_cast<char>(a.byte + '@');
        break;
      case platform::AnsiAction::Kind::Csi: {
        out += "[";
        out += static_cast<char>(a.byte);
        if (parser.PrivateMarker()) out += "?";
        if (parser.Intermediate()) out += "+";
        out += "(";
        // ParamCount() stops at 16 even when the parser's own count has gone on to 17, so the
        // index stays inside the array.
        for (int i = 0; i < parser.ParamCount(); ++i)
          out += (i ? "," : "") + std::to_string(parser.Params()[i]);
        out += ")]";
        break;
      }
    }
  }
  return out;
}

TEST(AnsiParser, ActionsOfBytes) {
  // ESC is joined on with + because a hex escape takes in every hex digit after it: "\x1b7" would
  // be one oversized character, not ESC and '7'.
  const std::string E = "\x1b";
  struct Case {
    const char* label;
    std::string bytes;
    std::string actions;
  } cases[] = {
      {"text and the console's controls", "ab\r\n\b\t\a", "ab^M^J^H^I^G"},
      {"other control bytes are glyphs", std::string("\x01\x7f\xdb", 3), "\x01\x7f\xdb"},
      {"cursor position", E + "[12;40H", "[H(12,40)]"},
      {"left-out parameters are 0", E + "[;5f" + E + "[m", "[f(0,5)][m()]"},
      {"parameters are capped", E + "[123456;7J", "[J(9999,7)]"},
      {"parameters past the sixteenth are dropped",
       E + "[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18m",
       "[m(1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16)]"},
      {"private marker", E + "[?25l", "[l?(25)]"},
      {"intermediate", E + "[1 q", "[q+(1)]"},
      {"a two-byte escape is swallowed", E + "7x" + E + "(Bx", "xx"},
      {"ESC ESC starts the sequence again", E + E + "[2J", "[J(2)]"},
      {"a control cuts a sequence short and is itself", E + "[12\rA", "^MA"},
      {"an 8-bit byte cuts it short and shows", E + "[1\xba" + "A", "\xba" "A"},
      {"ESC inside a sequence starts another", E + "[12" + E + "[3A", "[A(3)]"},
  };
  for (const Case& c : cases) EXPECT_EQ(Actions(c.bytes), c.actions) << c.label;
}

}  // namespace
