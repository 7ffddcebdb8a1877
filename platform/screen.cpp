#include "platform/screen.h"

#include <algorithm>

namespace platform {
namespace {

// Shared by every screen, so that a screen assigned anew starts above any version
// an observer has already drawn.
uint64_t versionClock = 0;

// ANSI colour order (black red green yellow blue magenta cyan white) to PC order.
constexpr uint8_t kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// A missing or zero count or position means 1 (ECMA-48).
int AtLeastOne(int v) { return v < 1 ? 1 : v; }

}  // namespace

Screen::Screen() { Touch(); }

// The shared counter is raised before it is taken, so the first screen starts at 1 and a
// constructed screen never shows version 0.
void Screen::Touch() { version_ = ++versionClock; }

// The parser keeps its state between calls, so a sequence may be cut anywhere across two writes.
void Screen::Write(std::string_view bytes) {
  for (char c : bytes) {
    const AnsiAction a = parser_.Feed(static_cast<uint8_t>(c));
    switch (a.kind) {
      case AnsiAction::Kind::None: break;
      case AnsiAction::Kind::Print: PutChar(a.byte, ansiAttr_); break;
      case AnsiAction::Kind::Control: Control(a.byte); break;
      case AnsiAction::Kind::Csi: Dispatch(a.byte); break;
    }
  }
}

// The PC console driver's handling of control bytes.
void Screen::Control(uint8_t b) {
  switch (b) {
    case 7:
      ++bells_;
      Touch();
      break;
    case 8:
      if (col_ > 1) --col_;
      wrapPending_ = false;
      Touch();
      break;
    case 9:
      col_ = std::min(((col_ - 1) / 8 + 1) * 8 + 1, kCols);
      wrapPending_ = false;
      Touch();
      break;
    case 10: LineFeed(ansiAttr_); break;
    case 13:
      col_ = 1;
      wrapPending_ = false;
      Touch();
      break;
    default: break;  // NUL
  }
}

void Screen::Dispatch(uint8_t final) {
  if (parser_.Intermediate()) return;
  const int* p = parser_.Params();
  const int count = parser_.ParamCount();
  if (parser_.PrivateMarker()) {
    // DEC private mode 25: cursor visibility.
    if ((final == 'h' || final == 'l') && count >= 1 && p[0] == 25) ShowCursor(final == 'h');
    return;
  }
  switch (final) {
    case 'H':
    case 'f': Locate(AtLeastOne(p[0]), AtLeastOne(p[1])); break;
    case 'A': Locate(std::max(row_ - AtLeastOne(p[0]), top_), col_); break;
    case 'B': Locate(std::min(row_ + AtLeastOne(p[0]), bottom_), col_); break;
    case 'C': Locate(row_, std::min(col_ + AtLeastOne(p[0]), kCols)); break;
    case 'D': Locate(row_, std::max(col_ - AtLeastOne(p[0]), 1)); break;
    case 's':
      savedRow_ = row_;
      savedCol_ = col_;
      break;
    case 'u': Locate(savedRow_, savedCol_); break;
    case 'J':
      if (p[0] == 2) {
        for (int r = top_; r <= bottom_; ++r) ClearRange(r, 1, kCols, ansiAttr_);
        Locate(top_, 1);
      }
      break;
    case 'K':
      if (p[0] == 0) ClearRange(row_, col_, kCols, ansiAttr_);
      break;
    case 'm': Sgr(p, count); break;
    default: break;  // unknown finals are swallowed
  }
}

// Colours build up in sgrAttr_ as if nothing were reversed, and ansiAttr_ is worked out anew at
// the end. After 1;31;44 sgrAttr_ is 0x1C; a later 7 draws 0x49, and 27 can bring 0x1C back.
void Screen::Sgr(const int* params, int count) {
  if (count == 0) {  // ESC[m is ESC[0m
    static const int reset = 0;
    params = &reset;
    count = 1;
  }
  for (int i = 0; i < count; ++i) {
    const int v = params[i];
    if (v == 0) {
      sgrAttr_ = 0x07;
      reverse_ = false;
    } else if (v == 1) {
      sgrAttr_ |= 0x08;
    } else if (v == 5) {
      sgrAttr_ |= 0x80;
    } else if (v == 7) {
      reverse_ = true;
    } else if (v == 22) {
      sgrAttr_ &= static_cast<uint8_t>(~0x08);
    } else if (v == 25) {
      sgrAttr_ &= static_cast<uint8_t>(~0x80);
    } else if (v == 27) {
      reverse_ = false;
    } else if (v >= 30 && v <= 37) {
      sgrAttr_ = static_cast<uint8_t>((sgrAttr_ & 0xF8) | kAnsiToPc[v - 30]);
    } else if (v == 39) {
      sgrAttr_ = static_cast<uint8_t>((sgrAttr_ & 0xF8) | 0x07);
    } else if (v >= 40 && v <= 47) {
      sgrAttr_ = static_cast<uint8_t>((sgrAttr_ & 0x8F) | (kAnsiToPc[v - 40] << 4));
    } else if (v == 49) {
      sgrAttr_ = static_cast<uint8_t>(sgrAttr_ & 0x8F);
    }
    // 8 (concealed) and everything else: ignored.
  }
  uint8_t a = sgrAttr_;
  if (reverse_) {
    // Swap the two colours; intensity and blink stay where they are.
    a = static_cast<uint8_t>((a & 0x88) | ((a & 0x07) << 4) | ((a >> 4) & 0x07));
  }
  ansiAttr_ = a;
  Touch();
}

void Screen::Print(std::string_view text) {
  for (char c : text) {
    const uint8_t b = static_cast<uint8_t>(c);
    if (b == 13) {
      col_ = 1;
      wrapPending_ = false;
      Touch();
    } else if (b == 10) {
      LineFeed(directAttr_);
    } else if (b == 7) {
      ++bells_;
      Touch();
    } else {
      PutChar(b, directAttr_);
    }
  }
}

void Screen::NewLine() {
  col_ = 1;
  wrapPending_ = false;
  LineFeed(directAttr_);
}

void Screen::PutChar(uint8_t ch, uint8_t attr) {
  // The wrap left over from column 80 is made first, or the new character would overwrite the last
  // cell. A row scrolled in here is blank in this character's attribute.
  if (wrapPending_) {
    wrapPending_ = false;
    col_ = 1;
    LineFeed(attr);
  }
  cells_[row_ - 1][col_ - 1] = Cell{ch, attr};
  if (col_ < kCols) {
    ++col_;
  } else {
    wrapPending_ = true;
  }
  Touch();
}

void Screen::LineFeed(uint8_t attr) {
  wrapPending_ = false;
  if (row_ >= bottom_) {
    row_ = bottom_;
    Scroll(attr);
  } else {
    ++row_;
  }
  Touch();
}

void Screen::Scroll(uint8_t attr) {
  for (int r = top_; r < bottom_; ++r) std::copy(std::begin(cells_[r]), std::end(cells_[r]), std::begin(cells_[r - 1]));
  ClearRange(bottom_, 1, kCols, attr);
}

void Screen::ClearRange(int row, int fromCol, int toCol, uint8_t attr) {
  if (row < 1 || row > kRows) return;
  fromCol = Clamp(fromCol, 1, kCols);
  toCol = Clamp(toCol, 1, kCols);
  for (int c = fromCol; c <= toCol; ++c) cells_[row - 1][c - 1] = Cell{' ', attr};
  Touch();
}

void Screen::Locate(int row, int col) {
  row_ = Clamp(row, top_, bottom_);
  col_ = Clamp(col, 1, kCols);
  wrapPending_ = false;
  Touch();
}

void Screen::SetWindow(int top, int bottom) {
  top_ = Clamp(top, 1, kRows);
  // The bottom is limited by the top just set, so 20 and 10 give the one-row window 20 to 20, and
  // later clamps to the window have a valid range.
  bottom_ = Clamp(bottom, top_, kRows);
  // The cursor stays inside the window, as every later write assumes.
  row_ = Clamp(row_, top_, bottom_);
  wrapPending_ = false;
  Touch();
}

void Screen::Clear() {
  for (int r = top_; r <= bottom_; ++r) ClearRange(r, 1, kCols, directAttr_);
  Locate(top_, 1);
}

Cell Screen::At(int row, int col) const {
  if (row < 1 || row > kRows || col < 1 || col > kCols) return Cell{};
  return cells_[row - 1][col - 1];
}

void Screen::Put(int row, int col, Cell cell) {
  if (row < 1 || row > kRows || col < 1 || col > kCols) return;
  cells_[row - 1][col - 1] = cell;
  Touch();
}

std::string Screen::RowText(int row) const {
  std::string s(kCols, ' ');
  if (row < 1 || row > kRows) return s;
  for (int c = 0; c < kCols; ++c) s[static_cast<size_t>(c)] = static_cast<char>(cells_[row - 1][c].ch);
  return s;
}

}  // namespace platform
