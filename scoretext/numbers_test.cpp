#include <gtest/gtest.h>

#include <cfloat>
#include <string>

#include "dropfile/frame.h"
#include "game/game.h"

namespace {

struct TextCase {
  const char* label;
  float value;
  const char* text;
};

TEST(NumberText, SinglePrecisionAsBasicPrintsIt) {
  const TextCase cases[] = {
      {"zero", 0.0f, " 0"},
      {"negative zero", -0.0f, " 0"},
      {"start score", 400000.0f, " 400000"},
      {"largest plain", 9999999.0f, " 9999999"},
      {"ten million", 10000000.0f, " 1E+07"},
      {"2^24 rounds to 7 digits", 16777216.0f, " 1.677722E+07"},
      {"nine digits", 123456789.0f, " 1.234568E+08"},
      {"half rounds up", 12345665.0f, " 1.234567E+07"},
      {"below half rounds down", 12345664.0f, " 1.234566E+07"},
      {"carry through nines", 12349995.0f, " 1.235E+07"},
      {"negative", -10000.0f, "-10000"},
      {"negative exponent form", -20000000.0f, "-2E+07"},
      {"fraction", 0.5f, " .5"},
      {"mixed", 12.25f, " 12.25"},
      {"third", 1.0f / 3.0f, " .3333333"},
      {"small still fixed", 0.001f, " .001"},
      {"small exponent form", 1.0f / 300.0f, " 3.333333E-03"},
      {"largest float", FLT_MAX, " 3.402823E+38"},
  };
  for (const auto& c : cases) EXPECT_EQ(NumberText(c.value), c.text) << c.label;
}

struct ValueCase {
  const char* label;
  const char* text;
  float value;
};

TEST(LeadingValue, TakesTheLongestNumberPrefix) {
  const ValueCase cases[] = {
      {"empty", "", 0},
      {"letter", "x", 0},
      {"digit", "3", 3},
      {"time-out text", "-1", -1},
      {"plus sign", "+7", 7},
      {"sign alone", "-", 0},
      {"dot alone", ".", 0},
      {"leading blanks", "   42", 42},
      {"exponent with trailing blank", "1E+07 ", 1e7f},
      {"lower-case exponent", "2.5e3", 2500},
      {"exponent without digits ends", "5E+", 5},
      {"second dot ends", "  12.5.", 12.5f},
      {"score field with dots", " 400000.............", 400000},
      {"exponent field with dots", " 1.234568E+08.......", 1.234568e8f},
      {"blank inside ends", "1 2", 1},
      {"fraction without whole part", "-.5", -0.5f},
      {"overflow saturates", "1E+99", FLT_MAX},
      {"negative overflow saturates", "-1E+99", -FLT_MAX},
      {"underflow", "1E-99", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(LeadingValue(c.text), c.value) << c.label;
}

// The drop files read numbers as BASIC reads a double, where D is an exponent too;
// the game's single-precision rule stops at a D.
TEST(LeadingValue, DExponentBelongsToTheDropFileRuleOnly) {
  // text, the drop files' value, the game's value
  const struct { const char* text; double dropFile; float game; } cases[] = {
      {"1E2", 100, 100}, {"1D2", 100, 1}, {" 2.5d1", 25, 2.5f}, {"7D", 7, 7}};
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(NumericValue(c.text), c.dropFile) << c.text;
    EXPECT_EQ(LeadingValue(c.text), c.game) << c.text;
  }
}

TEST(NumberText, ReadsBackThroughLeadingValue) {
  for (float v : {0.0f, 10000.0f, 400000.0f, 9990000.0f, 10000000.0f, 250000000.0f, -30000.0f})
    EXPECT_EQ(LeadingValue(NumberText(v)), v) << v;
}

}  // namespace
