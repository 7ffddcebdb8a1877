// The local console's ANSI interpreter fed arbitrary bytes in arbitrary pieces.
// Input: a byte choosing the output window's bottom row, a byte giving the piece
// size, then the bytes.
// Invariants: after every piece the cursor is inside the window and the window inside
// the screen; after the garbage, ESC "[0m" ESC "[1;1H" and "OK" show OK at row 1,
// column 1 in light grey on black.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_door.h"
#include "platform/screen.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  platform::Screen s;
  const int bottom = 1 + data[0] % platform::Screen::kRows;
  s.SetWindow(1, bottom);
  const size_t piece = 1 + data[1];
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 2, size - 2);

  for (size_t at = 0; at < bytes.size(); at += piece) {
    s.Write(bytes.substr(at, piece));
    fuzz_support::CheckScreen(s);
    FUZZ_CHECK(s.WindowTop() == 1 && s.WindowBottom() == bottom, "the window moved");
  }

  s.Write("\x1b[0m\x1b[1;1HOK");
  const platform::Cell o = s.At(1, 1), k = s.At(1, 2);
  FUZZ_CHECK(o.ch == 'O' && k.ch == 'K', "OK not shown at 1,1: " + s.RowText(1).substr(0, 10));
  FUZZ_CHECK(o.attr == 0x07 && k.attr == 0x07, "OK not in light grey on black");
  FUZZ_CHECK(s.Row() == 1 && s.Col() == 3, "cursor not after OK");
  return 0;
}
