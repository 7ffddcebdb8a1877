/*
 * Checks chosen bytes against their glyphs, then walks the whole table to show that glyphs are
 * distinct and that the printable ones convert back to their bytes.
 */
#include "codepage/cp437.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(Cp437, GlyphsOfTheStandardTable) {
  struct Case {
    uint8_t byte;
    char32_t glyph;
  } cases[] = {
      {0x00, U' '},  {0x01, U'☺'},      {0x03, U'♥'}, {0x0D, U'♪'}, {0x18, U'↑'}, {0x1B, U'←'},
      {0x1F, U'▼'},  {0x20, U' '},      {'A', U'A'},  {0x7E, U'~'}, {0x7F, U'⌂'}, {0x80, U'Ç'},
      {0x9E, U'₧'},  {0xB0, U'░'},      {0xB3, U'│'}, {0xBA, U'║'}, {0xBB, U'╗'}, {0xBC, U'╝'},
      {0xC8, U'╚'},  {0xC9, U'╔'},      {0xCD, U'═'}, {0xDB, U'█'}, {0xE1, U'ß'}, {0xE6, U'µ'},
      {0xFE, U'■'},  {0xFF, U'\u00A0'},
  };
  for (const Case& c : cases) EXPECT_EQ(Cp437ToUnicode(c.byte), c.glyph) << int{c.byte};

  // Every byte but NUL has a glyph of its own, and typing that glyph gives the byte
  // back for the printable half.
  std::set<char32_t> glyphs;
  // Starts at 1 because 0x00 and 0x20 both show U+0020; with both counted the set would still hold
  // 255.
  for (int b = 1; b < 256; ++b) glyphs.insert(Cp437ToUnicode(static_cast<uint8_t>(b)));
  EXPECT_EQ(glyphs.size(), 255u);
  for (int b = 0x20; b < 256; ++b) {
    if (b == 0x7F) continue;
    EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode(static_cast<uint8_t>(b))), b) << b;
  }
  EXPECT_EQ(UnicodeToCp437(U'☺'), 0) << "control glyphs are not keys";
  EXPECT_EQ(UnicodeToCp437(U'⌂'), 0) << "DEL is a control here";
  EXPECT_EQ(UnicodeToCp437(U'€'), 0);
  // Lies above the largest glyph, so the search runs to the end of the table, whereas the euro
  // sign stops at a larger entry.
  EXPECT_EQ(UnicodeToCp437(U'\U0010FFFF'), 0);
}

}  // namespace
