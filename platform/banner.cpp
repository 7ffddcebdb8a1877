#include "platform/banner.h"

#include "platform/console.h"
#include "platform/font8x8.h"
#include "platform/screen.h"

uint8_t MakeAttribute(int foreground, int background) {
  return static_cast<uint8_t>(((foreground & 16) * 8) | ((background & 15) * 16) | (foreground & 15));
}

void BigBanner(const std::string& text, const std::string& fill, int row, int column, uint8_t attribute) {
  platform::Screen& s = platform::LocalScreen();
  uint8_t ch = fill.empty() ? 219 : static_cast<uint8_t>(fill[0]);
  for (size_t k = 0; k < text.size(); ++k) {
    const uint8_t* glyph = platform::Font8x8Glyph(static_cast<uint8_t>(text[k]));
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 8; ++c)
        if (glyph[r] & (0x80 >> c)) s.Put(row + r, column + static_cast<int>(k) * 8 + c, platform::Cell{ch, attribute});
  }
}
