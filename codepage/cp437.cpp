/*
 * Converts both ways between code page 437 bytes and Unicode code points from one 256-entry table.
 * Byte to glyph is a plain index; glyph to byte passes ASCII straight through and binary-searches
 * a sorted copy of the printable entries for the rest. That copy is derived from the table at
 * compile time, so outside ASCII a changed entry changes both directions.
 */
#include "codepage/cp437.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

// Indexed by the byte itself, sixteen to a row. Entries 0x20 to 0x7E must stay equal to their own
// code points, because UnicodeToCp437 returns those without consulting a table.
constexpr char32_t kCp437[256] = {
    // 0x00
    U' ', U'☺', U'☻', U'♥', U'♦', U'♣', U'♠', U'•', U'◘', U'○', U'◙', U'♂', U'♀', U'♪', U'♫', U'☼',
    // 0x10
    U'►', U'◄', U'↕', U'‼', U'¶', U'§', U'▬', U'↨', U'↑', U'↓', U'→', U'←', U'∟', U'↔', U'▲', U'▼',
    // 0x20
    U' ', U'!', U'"', U'#', U'$', U'%', U'&', U'\'', U'(', U')', U'*', U'+', U',', U'-', U'.', U'/',
    // 0x30
    U'0', U'1', U'2', U'3', U'4', U'5', U'6', U'7', U'8', U'9', U':', U';', U'<', U'=', U'>', U'?',
    // 0x40
    U'@', U'A', U'B', U'C', U'D', U'E', U'F', U'G', U'H', U'I', U'J', U'K', U'L', U'M', U'N', U'O',
    // 0x50
    U'P', U'Q', U'R', U'S', U'T', U'U', U'V', U'W', U'X', U'Y', U'Z', U'[', U'\\', U']', U'^', U'_',
    // 0x60
    U'`', U'a', U'b', U'c', U'd', U'e', U'f', U'g', U'h', U'i', U'j', U'k', U'l', U'm', U'n', U'o',
    // 0x70
    U'p', U'q', U'r', U's', U't', U'u', U'v', U'w', U'x', U'y', U'z', U'{', U'|', U'}', U'~', U'⌂',
    // 0x80
    U'Ç', U'ü', U'é', U'â', U'ä', U'à', U'å', U'ç', U'ê', U'ë', U'è', U'ï', U'î', U'ì', U'Ä', U'Å',
    // 0x90
    U'É', U'æ', U'Æ', U'ô', U'ö', U'ò', U'û', U'ù', U'ÿ', U'Ö', U'Ü', U'¢', U'£', U'¥', U'₧', U'ƒ',
    // 0xA0
    U'á', U'í', U'ó', U'ú', U'ñ', U'Ñ', U'ª', U'º', U'¿', U'⌐', U'¬', U'½', U'¼', U'¡', U'«', U'»',
    // 0xB0
    U'░', U'▒', U'▓', U'│', U'┤', U'╡', U'╢', U'╖', U'╕', U'╣', U'║', U'╗', U'╝', U'╜', U'╛', U'┐',
    // 0xC0
    U'└', U'┴', U'┬', U'├', U'─', U'┼', U'╞', U'╟', U'╚', U'╔', U'╩', U'╦', U'╠', U'═', U'╬', U'╧',
    // 0xD0
    U'╨', U'╤', U'╥', U'╙', U'╘', U'╒', U'╓', U'╫', U'╪', U'┘', U'┌', U'█', U'▄', U'▌', U'▐', U'▀',
    // 0xE0
    U'α', U'ß', U'Γ', U'π', U'Σ', U'σ', U'µ', U'τ', U'Φ', U'Θ', U'Ω', U'δ', U'∞', U'φ', U'ε', U'∩',
    // 0xF0
    U'≡', U'±', U'≥', U'≤', U'⌠', U'⌡', U'÷', U'≈', U'°', U'∙', U'·', U'√', U'ⁿ', U'²', U'■',
    U'\u00A0',
};

struct Reverse {
  char32_t glyph;
  uint8_t byte;
};

// The printable half sorted by glyph, for a lookup that costs a handful of steps:
// a caller's line decodes every character it receives through it.
constexpr std::array<Reverse, 223> kByGlyph = [] {
  std::array<Reverse, 223> r{};
  size_t n = 0;
  // 0x20 to 0xFF is 224 bytes; leaving out 0x7F fills the 223 elements exactly. Too few would
  // leave zero entries that sort to the front.
  for (int b = 0x20; b < 0x100; ++b)
    if (b != 0x7F) r[n++] = {kCp437[b], static_cast<uint8_t>(b)};
  // The binary search needs this order, and byte order does not give it: 0x81 is U+00FC but 0x82
  // is U+00E9.
  std::sort(r.begin(), r.end(), [](const Reverse& a, const Reverse& z) { return a.glyph < z.glyph; });
  return r;
}();

}  // namespace

char32_t Cp437ToUnicode(uint8_t ch) { return kCp437[ch]; }

uint8_t UnicodeToCp437(char32_t wc) {
  if (wc >= 0x20 && wc < 0x7F) return static_cast<uint8_t>(wc);
  auto it = std::lower_bound(kByGlyph.begin(), kByGlyph.end(), wc,
                             [](const Reverse& r, char32_t g) { return r.glyph < g; });
  // lower_bound may stop at a larger glyph or at the end, so both are ruled out. U+20AC stops at
  // U+2219 and gives 0, a value no entry of kByGlyph holds.
  return it != kByGlyph.end() && it->glyph == wc ? it->byte : 0;
}
