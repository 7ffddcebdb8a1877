#include "term/box.h"

#include "dropfile/caller_record.h"
#include "platform/banner.h"
#include "platform/console.h"
#include "term/put_text.h"

namespace {

// Code page 437 box pieces.
struct BoxPieces {
  char topLeft, topRight, bottomLeft, bottomRight, vertical, horizontal, beforeTitle, afterTitle;
};

// Any style outside 1 to 4 gives blanks, which still overwrite the cells of the frame.
BoxPieces Pieces(int16_t style) {
  switch (style) {
    case 1: return {'\xDA', '\xBF', '\xC0', '\xD9', '\xB3', '\xC4', '\xB4', '\xC3'};
    case 2: return {'\xC9', '\xBB', '\xC8', '\xBC', '\xBA', '\xCD', '\xB5', '\xC6'};
    case 3: return {'\xD6', '\xB7', '\xD3', '\xBD', '\xBA', '\xC4', '\xB4', '\xC3'};
    case 4: return {'\xD5', '\xB8', '\xD4', '\xBE', '\xB3', '\xCD', '\xB5', '\xC6'};
    default: return {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  }
}

// A negative count gives an empty run; converted to size_t unclamped it would become a huge
// length. A box with left equal to right has an inner width of -1.
std::string Run(int count, char ch) { return std::string(count > 0 ? static_cast<size_t>(count) : 0, ch); }

void Put(const std::string& text, int16_t fg, int16_t bg, int row = 0, int column = 0) {
  PutText(text, fg, bg, 0, 0, static_cast<int16_t>(row), static_cast<int16_t>(column), 0, 0, 0);
}

// Redraws whatever the local console shows in the cells dimmed: a bright colour
// becomes its normal twin, anything else dark grey.
void Shadow(int row, int fromColumn, int toColumn) {
  const platform::Screen& screen = platform::LocalScreen();
  std::string text;
  int colour = 8;
  for (int col = fromColumn; col <= toColumn; ++col) {
    if (col > 80 || row > 25) continue;
    platform::Cell cell = screen.At(row, col);
    text += static_cast<char>(cell.ch);
    int dimmed = (cell.attr & 0x0F) - 8;
    // The background bits are masked off: 0x1F gives 15 - 8 = 7, and 0x07 gives -1, hence 8. Each
    // cell overwrites the last result, so the final cell read colours the whole run.
    colour = dimmed >= 1 ? dimmed : 8;
  }
  // The cells are shown as they are, never read as mark-up.
  caller.literalNext = -1;
  Put(text, static_cast<int16_t>(colour), 0, row, fromColumn);
}

}  // namespace

void DrawBox(int16_t top, int16_t left, int16_t bottom, int16_t right, int16_t style, int16_t frameForeground,
             int16_t frameBackground, int16_t fillForeground, int16_t fillBackground, int16_t fillChar, int16_t shadow,
             const std::string& title, int16_t titleForeground, int16_t titleBackground) {
  const BoxPieces p = Pieces(style);
  const int inner = right - left - 1;
  const bool filled = fillForeground != 0 || fillBackground != 0;
  const int16_t fg = frameForeground, bg = frameBackground;

  if (title.empty() || static_cast<int>(title.size()) > inner - 4) {
    Put(p.topLeft + Run(inner, p.horizontal) + p.topRight, fg, bg, top, left);
  } else {
    const std::string padded = " " + title + " ";
    const int length = static_cast<int>(padded.size());
    const int m = (inner - length) / 2 - 1;
    const int rightRun = (inner - length) % 2 != 0 ? m + 1 : m;
    Put(p.topLeft + Run(m, p.horizontal) + p.beforeTitle, fg, bg, top, left);
    Put(padded, titleForeground, titleBackground, top);
    Put(p.afterTitle + Run(rightRun, p.horizontal) + p.topRight, fg, bg);
  }

  for (int row = top + 1; row <= bottom - 1; ++row) {
    Put(std::string(1, p.vertical), fg, bg, row, left);
    if (filled) Put(Run(inner, static_cast<char>(fillChar)), fillForeground, fillBackground);
    Put(std::string(1, p.vertical), fg, bg, row, right);
    if (shadow != 0) Shadow(row, right + 1, right + 2);
  }

  Put(p.bottomLeft + Run(inner, p.horizontal) + p.bottomRight, fg, bg, bottom, left);

  if (shadow != 0) {
    Shadow(bottom, right + 1, right + 2);
    Shadow(bottom + 1, left + 2, right + 2);
  }
  if (filled) platform::LocalScreen().SetColour(MakeAttribute(fillForeground, fillBackground));
}
