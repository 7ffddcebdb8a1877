/*
 * Checks the glyphs from Font8x8Glyph for row and bit order, for visible codes that look alike,
 * and for codes that must be blank. Art draws a glyph as text, so a failed orientation check can
 * show the shape in its message.
 */
#include "platform/font8x8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <string>

namespace platform {
namespace {

std::string Art(uint8_t ch) {
  std::string s;
  const uint8_t* g = Font8x8Glyph(ch);
  for (int r = 0; r < 8; ++r) {
    // Bit 7 is drawn first, so a row of 0x81 comes out as "#......#".
    for (int bit = 7; bit >= 0; --bit) s += (g[r] >> bit) & 1 ? '#' : '.';
    s += '\n';
  }
  return s;
}

TEST(Font8x8, GlyphsAreTopRowFirstWithTheLeftmostColumnInTheHighBit) {
  const uint8_t* e = Font8x8Glyph('E');
  EXPECT_EQ(e[0] & 0x80, 0x80) << "E's top bar starts in the leftmost column\n" << Art('E');
  EXPECT_EQ(e[7], 0) << "the bottom row is the gap below the letter";
  for (int r = 0; r < 7; ++r) EXPECT_NE(e[r] & 0x80, 0) << "E's upright, row " << r;

  const uint8_t* slash = Font8x8Glyph('/');
  // Further left means a higher bit, so the row that starts further left is the larger number:
  // 0x40 is more than 0x02.
  EXPECT_LT(slash[0], slash[5]) << "'/' is right at the top, left below\n" << Art('/');

  const uint8_t* underscore = Font8x8Glyph('_');
  EXPECT_EQ(underscore[0], 0);
  EXPECT_NE(underscore[7], 0);
}

TEST(Font8x8, EveryVisibleCharacterHasItsOwnGlyph) {
  std::map<std::array<uint8_t, 8>, int> seen;
  for (int c = 1; c < 128; ++c) {
    if (c == ' ') continue;
    std::array<uint8_t, 8> g{};
    const uint8_t* p = Font8x8Glyph(static_cast<uint8_t>(c));
    std::copy(p, p + 8, g.begin());
    EXPECT_NE(g, (std::array<uint8_t, 8>{})) << "code " << c << " is blank";
    // emplace keeps the first entry, so on a clash `it` still names the earlier code.
    auto [it, fresh] = seen.emplace(g, c);
    EXPECT_TRUE(fresh) << "codes " << it->second << " and " << c << " look alike";
  }
}

TEST(Font8x8, SpaceNulAndCodesAbove127AreBlank) {
  for (int c : {0, 32, 128, 0xC9, 0xDB, 255}) {
    const uint8_t* g = Font8x8Glyph(static_cast<uint8_t>(c));
    for (int r = 0; r < 8; ++r) EXPECT_EQ(g[r], 0) << "code " << c << " row " << r;
  }
}

}  // namespace
}  // namespace platform
