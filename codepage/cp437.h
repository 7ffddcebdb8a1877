// Code page 437, the one table of its glyphs: the sysop's console draws through it
// and the caller's line converts through it when the caller's terminal is UTF-8.
#pragma once

#include <cstdint>

// Code page 437 byte to the Unicode code point that shows its glyph, as the PC's
// character ROM draws it (the control codes show glyphs too; 0x00 is a blank).
char32_t Cp437ToUnicode(uint8_t ch);

// The code page 437 byte whose glyph is `wc`, or 0 when there is none. Only the
// printable half is mapped (32-126 and 128-255): control glyphs are not keys.
uint8_t UnicodeToCp437(char32_t wc);
