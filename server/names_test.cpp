/*
 * Checks the cleaning of typed names through a table of inputs and results, then the joining and
 * splitting of board tags.
 */
#include "server/names.h"

#include <gtest/gtest.h>

// In the markup case only the escape and the bracket of the sequence go; its "2J" are name
// characters and stay. In the last case squeezing leaves 24 x, a blank and "yy"; the cut at 25
// ends on the blank, which the trim then takes.
TEST(CallerName, CleanedAsTheWrapperDidWithAccentedLettersKept) {
  struct Case {
    const char* label;
    std::string typed, want;
  } cases[] = {
      {"plain", "Tess Telnet", "Tess Telnet"},
      {"blanks squeezed and trimmed", "  Tess   Telnet  ", "Tess Telnet"},
      {"controls and markup dropped", "T\x1b[2Jess~^|\x07", "T2Jess"},
      {"code page 437 letters kept", "Jos\x82 M\x81ller", "Jos\x82 M\x81ller"},
      {"box drawing and symbols dropped", "\xc9\xcd" "Al\x9c", "Al"},
      {"brackets never, so no board's tag", "[ABC]Joe", "ABCJoe"},
      {"nothing left", " \x01\x02 ", "Guest"},
      {"empty", "", "Guest"},
      {"cut to the limit", std::string(40, 'x'), std::string(kCallerNameLimit, 'x')},
      {"no blank left at the cut", std::string(24, 'x') + "  yy", std::string(24, 'x')},
  };
  for (const Case& c : cases) EXPECT_EQ(CleanCallerName(c.typed), c.want) << c.label;
}

TEST(CallerName, BoardCallersCarryTheirTagWithinTheLimit) {
  EXPECT_EQ(BoardCallerName("ABC", "Joe Caller"), "[ABC]Joe Caller");
  const std::string long_name = BoardCallerName("LONGTAG8", std::string(30, 'n'));
  // The tag with its brackets is 10 long, so 15 of the 30 letters remain.
  EXPECT_EQ(long_name, "[LONGTAG8]" + std::string(kCallerNameLimit - 10, 'n'));
  EXPECT_EQ(BoardCallerName("ABC", "\x01"), "[ABC]Guest");

  std::string tag, rest;
  EXPECT_TRUE(SplitBoardTag("[ab1]Joe", tag, rest));
  EXPECT_EQ(tag, "ab1");
  EXPECT_EQ(rest, "Joe");
  // "TOOLONGTAG" has 10 letters where 8 are allowed, and a blank before the bracket means the name
  // has no tag.
  for (const char* bad : {"Joe", "[]Joe", "[ABC Joe", "[TOOLONGTAG]Joe", "[A-B]Joe", " [ABC]Joe"})
    EXPECT_FALSE(SplitBoardTag(bad, tag, rest)) << bad;
}
