// The sysop's 80 x 25 PC text screen as a pure model: cells of a code page 437 byte
// and a PC attribute, a cursor, an output window, and an ANSI interpreter with the
// semantics of the PC console driver. No I/O: bytes in, cells out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ansi_parser.h"

namespace platform {

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

class Screen {
 public:
  static constexpr int kRows = 25;
  static constexpr int kCols = 80;

  Screen();

  // Console output that interprets ANSI sequences (CUP H/f, SGR m, ED 2J, EL K,
  // s/u, A-D; unknown sequences are swallowed), CR, LF, BS, BEL, TAB. Text goes
  // in the ANSI attribute; LF at the window's last row scrolls the window.
  void Write(std::string_view bytes);

  // Direct output: text at the cursor in the direct-write colour, no interpretation
  // of escape sequences; wraps at column 80 and scrolls the window.
  void Print(std::string_view text);
  void NewLine();  // column 1 of the next row, scrolling the window at its bottom

  // 1-based; rows are kept inside the output window, columns inside 1-80.
  void Locate(int row, int col);
  int Row() const { return row_; }
  int Col() const { return col_; }
  // True after a character went into column 80: the wrap to the next row is made
  // when the next character comes, so filling the last row does not scroll it away.
  bool WrapPending() const { return wrapPending_; }

  void SetWindow(int top, int bottom);  // clamped to 1-25
  int WindowTop() const { return top_; }
  int WindowBottom() const { return bottom_; }

  void SetColour(uint8_t attr) { directAttr_ = attr; }  // direct-write colour
  uint8_t Colour() const { return directAttr_; }
  uint8_t AnsiAttr() const { return ansiAttr_; }

  void ShowCursor(bool on) {
    if (cursorVisible_ != on) Touch();
    cursorVisible_ = on;
  }
  bool CursorVisible() const { return cursorVisible_; }

  // Blanks the output window in the direct-write colour; cursor to its top-left.
  void Clear();

  Cell At(int row, int col) const;        // blank outside the screen
  void Put(int row, int col, Cell cell);  // ignored outside the screen
  std::string RowText(int row) const;     // the 80 bytes of a row

  // Grows on every change; unique across all screens, so a screen assigned anew
  // never repeats a version an observer has already seen.
  uint64_t Version() const { return version_; }
  int Bells() const { return bells_; }

 private:
  void PutChar(uint8_t ch, uint8_t attr);
  void LineFeed(uint8_t attr);
  void Scroll(uint8_t attr);
  void Sgr(const int* params, int count);
  void Control(uint8_t b);
  void Dispatch(uint8_t final);
  void ClearRange(int row, int fromCol, int toCol, uint8_t attr);
  void Touch();

  Cell cells_[kRows][kCols];
  int row_ = 1, col_ = 1;
  int top_ = 1, bottom_ = kRows;
  int savedRow_ = 1, savedCol_ = 1;
  uint8_t ansiAttr_ = 0x07;
  uint8_t directAttr_ = 0x07;
  bool cursorVisible_ = true;
  bool wrapPending_ = false;
  uint64_t version_ = 0;
  int bells_ = 0;

  // SGR state before reverse video is applied; ansiAttr_ is what gets drawn.
  uint8_t sgrAttr_ = 0x07;
  bool reverse_ = false;

  // The syntax of what Write is given; the cells' side of it is Control and Dispatch.
  AnsiParser parser_;
};

}  // namespace platform
