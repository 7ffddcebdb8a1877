#include "term/clear.h"

#include <cstdint>
#include <string>

#include "dropfile/caller_record.h"
#include "platform/banner.h"
#include "platform/console.h"
#include "term/put_text.h"
#include "term/screen_copy.h"
#include "term/status.h"

namespace {

int16_t FoldBackground(int16_t background) {
  if (background >= 8 && background <= 15) return static_cast<int16_t>(background - 8);
  if (background >= 16 && background <= 23) return static_cast<int16_t>(background - 16);
  if (background >= 24 && background <= 31) return static_cast<int16_t>(background - 24);
  if (background > 31) return 0;
  return background;
}

}  // namespace

void ClearScreen(int16_t background) {
  caller.cursorRow = 1;
  caller.cursorColumn = 1;
  const std::string clear = ColourCode(15, FoldBackground(background), false) + "\x1b[2J";

  // The PC console driver homes the cursor on ESC[2J; today's terminals (xterm and
  // its kin) do not, and text that follows without a position (a file shown line by
  // line) would start wherever the cursor was. Home it explicitly.
  if (caller.localMode == 0) SendToCaller(caller.ansiRemote == -1 ? clear + "\x1b[H" : std::string("\f"));

  DrawOutput([&](platform::Screen& s) {
    s.Locate(1, 1);
    s.Write(clear + "\r\n");
  });
  CallerScreen().Locate(1, 1);
  if (caller.localDisplay == -1) {
    platform::Screen& screen = platform::LocalScreen();
    screen.SetWindow(1, 25);
    for (int row = 24; row <= 25; ++row)
      for (int col = 1; col <= 80; ++col) screen.Put(row, col, platform::Cell{' ', MakeAttribute(0, 7)});
    screen.SetColour(MakeAttribute(7, 0));
    screen.SetWindow(1, 23);
    screen.Locate(1, 1);
    DrawStatusLines(1);
  }
}

void ClearToEol(int16_t row, int16_t column, int16_t background) {
  if (row < 1 || row > 23 || column < 1 || column > 79) return;
  caller.cursorRow = row;
  caller.cursorColumn = column;
  const std::string erase = ColourCode(15, background, false) + "\x1b[0K";

  // No line end after the erase: on row 23 it would scroll the local window,
  // which the caller's screen does not do.
  DrawOutput([&](platform::Screen& s) {
    s.Locate(row, column);
    s.Write(erase);
  });
  if (caller.localMode == 0) {
    PutText("", 0, 0, 0, 0, caller.cursorRow, caller.cursorColumn, 0, 0, 0);
    // A terminal without ANSI would print the sequence as text.
    if (caller.ansiRemote == -1) SendToCaller(erase);
  }
}

void MoveCursor(int16_t row, int16_t column, int16_t width) {
  if (width > column) width = column;
  if (width < 0) width = 0;
  const int16_t first = static_cast<int16_t>(column - width + 1);
  PutText(std::string(static_cast<size_t>(width), ' '), 15, 0, 0, 0, row, first, 0, 0, 0);
  PutText("", 15, 0, 0, 0, row, first, 0, 0, 0);
}

void RoomForLines(int16_t rows) {
  const platform::Screen& copy = CallerScreen();
  bool blank = caller.cursorRow + rows <= 23;
  for (int r = caller.cursorRow + 1; blank && r <= caller.cursorRow + rows; ++r)
    for (int c = 1; blank && c <= platform::Screen::kCols; ++c) {
      const uint8_t ch = copy.At(r, c).ch;
      blank = ch == ' ' || ch == 0;
    }
  if (!blank) ClearScreen(0);
}
