// Not built yet.
#include "platform/font8x8.h"
namespace platform {
const uint8_t* Font8x8Glyph(uint8_t) { static const uint8_t blank[8] = {}; return blank; }
}
