#include "term/screen_copy.h"

#include <string>

#include "term/put_text.h"

namespace {

platform::Screen MakeCopy() {
  platform::Screen s;
  s.SetWindow(1, 23);
  return s;
}

// What an erase in bright white on black leaves: the redraw starts from it.
constexpr platform::Cell kErased{' ', 0x0F};

}  // namespace

platform::Screen& CallerScreen() {
  static platform::Screen copy = MakeCopy();
  return copy;
}

void ShowCallerScreenLocally() {
  platform::Screen& local = platform::LocalScreen();
  const platform::Screen& copy = CallerScreen();
  for (int r = 1; r <= 23; ++r)
    for (int c = 1; c <= platform::Screen::kCols; ++c) local.Put(r, c, copy.At(r, c));
  local.Locate(caller.cursorRow, caller.cursorColumn);
}

void RedrawCallerScreen() {
  if (caller.localMode == 0 && caller.ansiRemote == -1) {
    const platform::Screen& copy = CallerScreen();
    const bool colour = caller.colourRemote == -1;
    std::string out = ColourCode(15, 0, false) + "\x1b[2J";
    if (!colour) out += "\x1b[0m";
    for (int r = 1; r <= 23; ++r) {
      int last = platform::Screen::kCols;
      while (last >= 1 && copy.At(r, last) == kErased) --last;
      if (last == 0) continue;
      out += "\x1b[" + std::to_string(r) + ";1f";
      int attr = -1;
      for (int c = 1; c <= last; ++c) {
        const platform::Cell cell = copy.At(r, c);
        if (colour && cell.attr != attr) {
          attr = cell.attr;
          out +=
              ColourCode(static_cast<int16_t>(attr & 0x0F), static_cast<int16_t>((attr >> 4) & 7), (attr & 0x80) != 0);
        }
        // A control byte would act on the caller's terminal instead of showing.
        out += cell.ch < 32 ? ' ' : static_cast<char>(cell.ch);
      }
    }
    out += "\x1b[0m\x1b[" + std::to_string(caller.cursorRow) + ";" + std::to_string(caller.cursorColumn) + "f";
    SendToCaller(out);
  }
  if (caller.localDisplay == -1) ShowCallerScreenLocally();
}
