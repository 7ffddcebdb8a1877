// Keys as curses delivers them, turned into what the PC keyboard (BIOS INT 16h)
// would have delivered: ASCII for characters, zero byte + scan code for the rest.
#define NCURSES_WIDECHAR 1
#include <curses.h>

#include "codepage/cp437.h"
#include "platform/curses_display.h"
#include "platform/pc_keys.h"

namespace platform {
namespace {

using namespace pc_key;

std::string Extended(int scan) { return std::string(1, '\0') + static_cast<char>(scan); }

}  // namespace

std::string PcKey(bool functionKey, uint32_t code) {
  if (functionKey) {
    const int k = static_cast<int>(code);
    if (k >= KEY_F(1) && k <= KEY_F(10)) return Extended(kF1 + (k - KEY_F(1)));
    switch (k) {
      case KEY_F(11): return Extended(kF11);
      case KEY_F(12): return Extended(kF12);
      case KEY_UP: return Extended(kUp);
      case KEY_DOWN: return Extended(kDown);
      case KEY_LEFT: return Extended(kLeft);
      case KEY_RIGHT: return Extended(kRight);
      case KEY_HOME:
      case KEY_A1: return Extended(kHome);
      case KEY_END:
      case KEY_C1: return Extended(kEnd);
      case KEY_PPAGE:
      case KEY_A3: return Extended(kPageUp);
      case KEY_NPAGE:
      case KEY_C3: return Extended(kPageDown);
      case KEY_B2: return Extended(kCentre);
      case KEY_IC: return Extended(kInsert);
      case KEY_DC: return Extended(kDelete);
      case KEY_BTAB: return Extended(kBackTab);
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
  if (code >= 'a' && code <= 'z') return Extended(kAltLetter[code - 'a']);
  if (code >= 'A' && code <= 'Z') return Extended(kAltLetter[code - 'A']);
  // Alt-1 ... Alt-9, Alt-0.
  if (code >= '1' && code <= '9') return Extended(kAlt1 + static_cast<int>(code - '1'));
  if (code == '0') return Extended(kAlt0);
  return {};
}

}  // namespace platform
