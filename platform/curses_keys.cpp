// Keys as curses delivers them, turned into what the PC keyboard (BIOS INT 16h)
// would have delivered: ASCII for characters, zero byte + scan code for the rest.
#define NCURSES_WIDECHAR 1
#include <curses.h>

#include "codepage/cp437.h"
#include "platform/curses_display.h"

namespace platform {
namespace {

std::string Extended(int scan) { return std::string(1, '\0') + static_cast<char>(scan); }

// PC scan codes of the letter keys A-Z, as Alt+letter reports them.
constexpr uint8_t kLetterScan[26] = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,
};

}  // namespace

std::string PcKey(bool functionKey, uint32_t code) {
  if (functionKey) {
    const int k = static_cast<int>(code);
    if (k >= KEY_F(1) && k <= KEY_F(10)) return Extended(0x3B + (k - KEY_F(1)));
    switch (k) {
      case KEY_F(11): return Extended(0x85);
      case KEY_F(12): return Extended(0x86);
      case KEY_UP: return Extended(0x48);
      case KEY_DOWN: return Extended(0x50);
      case KEY_LEFT: return Extended(0x4B);
      case KEY_RIGHT: return Extended(0x4D);
      case KEY_HOME:
      case KEY_A1: return Extended(0x47);
      case KEY_END:
      case KEY_C1: return Extended(0x4F);
      case KEY_PPAGE:
      case KEY_A3: return Extended(0x49);
      case KEY_NPAGE:
      case KEY_C3: return Extended(0x51);
      case KEY_B2: return Extended(0x4C);
      case KEY_IC: return Extended(0x52);
      case KEY_DC: return Extended(0x53);
      case KEY_BTAB: return Extended(0x0F);
      case KEY_BACKSPACE: return "\b";
      case KEY_ENTER: return "\r";
      default: return {};
    }
  }
  // Both DEL and BS are the backspace key; either line end is ENTER. A zero byte
  // would read as the start of an extended key, so Ctrl-Space is dropped.
  if (code == 127 || code == 8) return "\b";
  if (code == '\n' || code == '\r') return "\r";
  if (code == 0) return {};
  if (code < 0x80) return std::string(1, static_cast<char>(code));
  const uint8_t b = UnicodeToCp437(static_cast<char32_t>(code));
  return b != 0 ? std::string(1, static_cast<char>(b)) : std::string();
}

std::string PcAltKey(bool functionKey, uint32_t code) {
  if (functionKey) return {};
  if (code >= 'a' && code <= 'z') return Extended(kLetterScan[code - 'a']);
  if (code >= 'A' && code <= 'Z') return Extended(kLetterScan[code - 'A']);
  // Alt-1 ... Alt-9, Alt-0.
  if (code >= '1' && code <= '9') return Extended(0x78 + static_cast<int>(code - '1'));
  if (code == '0') return Extended(0x81);
  return {};
}

}  // namespace platform
