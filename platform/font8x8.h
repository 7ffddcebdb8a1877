// An 8 x 8 bitmap font of the character codes 0-127: 8 bytes a character, top row
// first, most significant bit leftmost.
#pragma once
#include <cstdint>

namespace platform {
const uint8_t* Font8x8Glyph(uint8_t ch);  // codes above 127 give a blank glyph
}
