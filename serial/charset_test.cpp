#include "serial/charset.h"

#include <gtest/gtest.h>

#include <string>

#include "support/cases.h"

namespace {

// Takes its own copy because decoding rewrites the string in place. The decoder is new for each
// call, so a sequence still unfinished at the end yields nothing.
std::string Decoded(std::string bytes) {
  Utf8Decoder d;
  DecodeUtf8(d, bytes, 0);
  return bytes;
}

TEST(Charset, SettingNames) {
  struct Case {
    const char* value;
    LineCharset charset;
  } cases[] = {
      {"", LineCharset::Cp437},     {"CP437", LineCharset::Cp437},  {"UTF-8", LineCharset::Utf8},
      {"UTF8", LineCharset::Utf8},  {"AUTO", LineCharset::Auto},    {"LATIN1", LineCharset::Cp437},
      {"UTF-16", LineCharset::Cp437},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseCharset(c.value), c.charset) << '"' << c.value << '"';
}

TEST(Charset, TextGoesOutAsUtf8ControlsAndSequencesAsTheyAre) {
  // in: cp437 text, out: its UTF-8
  const testing_support::BytesCase cases[] = {
      {"double-line corner and bar", "\xC9\xCD\xBB", "\u2554\u2550\u2557"},
      {"shades and blocks", "\xB0\xB1\xB2\xDB", "\u2591\u2592\u2593\u2588"},
      {"letters", "caf\x82 \x9C", "caf\u00E9 \u00A3"},
      {"colour and position around a glyph", "\x1b[1;33;44m\xBA\x1b[12;40f",
       "\x1b[1;33;44m\u2551\x1b[12;40f"},
      {"control bytes stay controls", std::string("\x01\x07\b\t\r\n\x0c\x1b\x7f\0", 10),
       std::string("\x01\x07\b\t\r\n\x0c\x1b\x7f\0", 10)},
      {"no-break space", "\xFF", "\u00A0"},
  };
  for (const auto& c : cases) EXPECT_EQ(Cp437ToUtf8(c.in), c.out) << c.label;
}

TEST(Charset, EveryTextByteComesBackFromItsUtf8) {
  for (int b = 0x20; b < 0x100; ++b) {
    // DEL is a control, not text.
    if (b == 0x7F) continue;
    const std::string one(1, static_cast<char>(b));
    EXPECT_EQ(Decoded(Cp437ToUtf8(one)), one) << b;
  }
}

// Some literals are split before "b" because a hex escape would otherwise swallow it as another
// digit. In the overlong E0 80 AF, E0 raises the lower bound to A0, so 80 breaks the sequence off,
// and neither 80 nor AF can start a new one.
TEST(Charset, InputDecodedIntoCp437) {
  // in: UTF-8 from the line, out: the cp437 keys
  const testing_support::BytesCase cases[] = {
      {"ASCII and a cursor report", "1q\x1b[12;40R\r", "1q\x1b[12;40R\r"},
      {"e acute and a box glyph", "\u00E9\u2550", "\x82\xCD"},
      {"no cp437 glyph: no key", "a\u20ACb\U0001F600c", "abc"},
      {"control glyph is no key", "a\u263Ab", "ab"},
      {"C1 control is no key", "a\u0085b", "ab"},
      {"overlong slash", "a\xC0\xAF" "b", "ab"},
      {"overlong three-byte", "a\xE0\x80\xAF" "b", "ab"},
      {"overlong four-byte", "a\xF0\x80\x80\xAF" "b", "ab"},
      {"surrogate", "a\xED\xA0\x80" "b", "ab"},
      {"past U+10FFFF", "a\xF4\x90\x80\x80\xF5\x80" "b", "ab"},
      {"stray continuation bytes", "\x80" "a\xBF\xBF" "b", "ab"},
      {"0xFE and 0xFF", "a\xFE\xFF" "b", "ab"},
      {"a sequence broken off costs only itself", "\xE2\x95" "a\xC3" "b\xC3\xA9", "ab\x82"},
      {"a lead byte breaks off the one before", "\xE2\xC3\xA9", "\x82"},
      {"ESC breaks off a sequence and is kept", "\xC3\x1b[A", "\x1b[A"},
  };
  for (const auto& c : cases) EXPECT_EQ(Decoded(c.in), c.out) << c.label;
}

// A character may arrive in pieces: whatever the split, the result is the same.
TEST(Charset, CharacterSplitAcrossReadsIsKeptUntilWhole) {
  // The surrogate and the emoji give no byte, and the final C3 stays pending in the decoder.
  const std::string utf8 = "x\u00E9\u2554\xED\xA0\x80\U0001F600\u2557\xC3";
  const std::string whole = Decoded(utf8);
  EXPECT_EQ(whole, "x\x82\xC9\xBB");
  for (size_t cut1 = 0; cut1 <= utf8.size(); ++cut1) {
    // Equal cuts make empty pieces, so a read that brings nothing is covered too.
    for (size_t cut2 = cut1; cut2 <= utf8.size(); ++cut2) {
      Utf8Decoder d;
      std::string buffer;
      for (auto [from, to] : {std::pair{size_t{0}, cut1}, {cut1, cut2}, {cut2, utf8.size()}}) {
        // Taken anew for each piece, since decoding shrinks the buffer.
        const size_t before = buffer.size();
        buffer += utf8.substr(from, to - from);
        DecodeUtf8(d, buffer, before);
      }
      EXPECT_EQ(buffer, whole) << cut1 << " " << cut2;
    }
  }
}

// A name or a settings line that may be either: what is not UTF-8 stays code page 437.
TEST(Charset, Utf8OrCp437) {
  const testing_support::BytesCase cases[] = {
      {"UTF-8 letters", "Jos\u00E9 M\u00FCller", "Jos\x82 M\x81ller"},
      {"code page 437 bytes", "Jos\x82 M\x81ller", "Jos\x82 M\x81ller"},
      {"both in one text", "Caf\xC3\xA9 \x81", "Caf\x82 \x81"},
      {"no glyph in code page 437", "a\u20ACb", "ab"},
      {"a lead byte broken off by ASCII", "\xC3" "b", "\xC3" "b"},
      {"overlong: its bytes as they are", "\xE0\x80\xAF", "\xE0\x80\xAF"},
      {"cut off at the end", "ab\xE2\x95", "ab\xE2\x95"},
      {"zero bytes and controls pass", std::string("a\0\x1b", 3), std::string("a\0\x1b", 3)},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8OrCp437(c.in), c.out) << c.label;
}

TEST(Charset, BytesBeforeTheNewOnesAreLeftAlone) {
  Utf8Decoder d;
  std::string buffer = "\xC9\x82";  // already decoded and not yet read
  buffer += "\xE2\x95\x97";
  // Starting at 0 would read C9 82 as U+0242, which code page 437 lacks, and lose both keys.
  DecodeUtf8(d, buffer, 2);
  EXPECT_EQ(buffer, "\xC9\x82\xBB");
}

}  // namespace
