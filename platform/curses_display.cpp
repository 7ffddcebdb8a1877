// Draws the screen model on the sysop's terminal through ncurses (wide-character
// build) and reads the sysop's keys from it.
#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <unistd.h>

#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <deque>
#include <string>

#include "codepage/cp437.h"
#include "platform/curses_display.h"

namespace platform {
namespace {

// PC colour number (blue = 1, red = 4) to the curses colour (red = 1, blue = 4).
constexpr short kPcToCurses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                  COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// Key sequences that terminals send although their terminfo entry may name others
// (tmux sends xterm's keys whatever TERM says inside it, the Linux console sends
// ESC [ [ A for F1). Bound in addition to what terminfo gives.
struct ExtraKey {
  const char* sequence;
  int code;
};
const ExtraKey kExtraKeys[] = {
    {"\033OA", KEY_UP},      {"\033OB", KEY_DOWN},   {"\033OC", KEY_RIGHT},   {"\033OD", KEY_LEFT},
    {"\033[A", KEY_UP},      {"\033[B", KEY_DOWN},   {"\033[C", KEY_RIGHT},   {"\033[D", KEY_LEFT},
    {"\033[H", KEY_HOME},    {"\033[F", KEY_END},    {"\033OH", KEY_HOME},    {"\033OF", KEY_END},
    {"\033[1~", KEY_HOME},   {"\033[4~", KEY_END},   {"\033[7~", KEY_HOME},   {"\033[8~", KEY_END},
    {"\033[2~", KEY_IC},     {"\033[3~", KEY_DC},    {"\033[5~", KEY_PPAGE},  {"\033[6~", KEY_NPAGE},
    {"\033OP", KEY_F(1)},    {"\033OQ", KEY_F(2)},   {"\033OR", KEY_F(3)},    {"\033OS", KEY_F(4)},
    {"\033[11~", KEY_F(1)},  {"\033[12~", KEY_F(2)}, {"\033[13~", KEY_F(3)},  {"\033[14~", KEY_F(4)},
    {"\033[15~", KEY_F(5)},  {"\033[[A", KEY_F(1)},  {"\033[[B", KEY_F(2)},   {"\033[[C", KEY_F(3)},
    {"\033[[D", KEY_F(4)},   {"\033[[E", KEY_F(5)},  {"\033[17~", KEY_F(6)},  {"\033[18~", KEY_F(7)},
    {"\033[19~", KEY_F(8)},  {"\033[20~", KEY_F(9)}, {"\033[21~", KEY_F(10)}, {"\033[23~", KEY_F(11)},
    {"\033[24~", KEY_F(12)}, {"\033[Z", KEY_BTAB},
};

// The curses screen now open, for the exit hook.
SCREEN* openScreen = nullptr;

void RestoreTerminalAtExit() {
  if (openScreen != nullptr) {
    set_term(openScreen);
    if (!isendwin()) endwin();
  }
}

// Drawing cp437 glyphs needs a UTF-8 character type; the rest of the door only
// cares that bytes stay bytes, which holds in every locale for ctype's 0-127.
void UseUtf8Ctype() {
  std::setlocale(LC_CTYPE, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0) return;
  for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"})
    if (std::setlocale(LC_CTYPE, name) != nullptr) return;
}

class CursesDisplay final : public Display {
 public:
  ~CursesDisplay() override {
    if (screen_ != nullptr) {
      set_term(screen_);
      const bool drawing = !isendwin() && !suspended_;
      // Without an alternate screen the last screen simply stays where it is.
      const bool alternate = !Capability("rmcup").empty();
      if (!isendwin()) endwin();
      if (drawing && alternate && out_ != nullptr) LeaveLastWords();
      delscreen(screen_);
      if (openScreen == screen_) openScreen = nullptr;
    }
    if (out_ != nullptr) std::fclose(out_);
    if (in_ != nullptr) std::fclose(in_);
  }

  bool Open(int ttyFd, const char* termType) {
    int inFd = -1;
    if ((fcntl(ttyFd, F_GETFL) & O_ACCMODE) == O_RDWR) {
      inFd = dup(ttyFd);
    } else if (const char* name = ttyname(ttyFd)) {
      // A serial terminal without carrier would hold open() for good.
      inFd = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
      if (inFd >= 0) fcntl(inFd, F_SETFL, fcntl(inFd, F_GETFL) & ~O_NONBLOCK);
    }
    const int outFd = dup(ttyFd);
    if (inFd < 0 || outFd < 0) {
      if (inFd >= 0) close(inFd);
      if (outFd >= 0) close(outFd);
      return false;
    }
    fcntl(inFd, F_SETFD, FD_CLOEXEC);
    fcntl(outFd, F_SETFD, FD_CLOEXEC);
    in_ = fdopen(inFd, "r");
    out_ = fdopen(outFd, "w");
    if (in_ == nullptr || out_ == nullptr) {
      if (in_ == nullptr) close(inFd);
      if (out_ == nullptr) close(outFd);
      return false;
    }
    UseUtf8Ctype();
    screen_ = newterm(termType, out_, in_);
    if (screen_ == nullptr) return false;
    set_term(screen_);
    openScreen = screen_;
    static bool hooked = false;
    if (!hooked) {
      std::atexit(RestoreTerminalAtExit);
      hooked = true;
    }

    raw();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    meta(stdscr, TRUE);
    scrollok(stdscr, FALSE);
    // Long enough for a key sequence to arrive whole, short enough that a lone
    // ESC (it ends the sysop's chat) is not noticeably late.
    set_escdelay(50);
    for (const ExtraKey& k : kExtraKeys)
      if (key_defined(k.sequence) == 0) define_key(k.sequence, k.code);
    SetUpColours();
    return true;
  }

  int KeyboardFd() const override { return in_ != nullptr ? fileno(in_) : -1; }

  void Present(const Screen& screen) override {
    set_term(screen_);
    if (suspended_) return;
    const bool cursorSame =
        screen.Row() == cursorRow_ && screen.Col() == cursorCol_ && screen.CursorVisible() == cursorShown_;
    if (!full_ && screen.Version() == version_ && cursorSame) return;
    if (screen.Bells() > bells_) beep();
    bells_ = screen.Bells();

    const int rows = LINES < Screen::kRows ? LINES : Screen::kRows;
    const int cols = COLS < Screen::kCols ? COLS : Screen::kCols;
    for (int r = 1; r <= rows; ++r) {
      for (int c = 1; c <= cols; ++c) {
        const Cell cell = screen.At(r, c);
        Cell& last = drawn_[r - 1][c - 1];
        if (!full_ && cell == last) continue;
        DrawCell(r, c, cell);
        last = cell;
      }
    }
    full_ = false;
    version_ = screen.Version();
    cursorRow_ = screen.Row();
    cursorCol_ = screen.Col();
    cursorShown_ = screen.CursorVisible();
    const bool inView = cursorRow_ <= rows && cursorCol_ <= cols;
    if (inView) move(cursorRow_ - 1, cursorCol_ - 1);
    curs_set(cursorShown_ && inView ? 1 : 0);
    refresh();
  }

  void Beep() override {
    set_term(screen_);
    beep();
  }

  void Suspend() override {
    set_term(screen_);
    def_prog_mode();
    endwin();
    suspended_ = true;
  }

  void Resume() override {
    set_term(screen_);
    reset_prog_mode();
    suspended_ = false;
    clearok(curscr, TRUE);
    full_ = true;
    Present(LocalScreen());
  }

  std::string ReadKey() override {
    set_term(screen_);
    if (!pending_.empty()) {
      std::string k = pending_.front();
      pending_.pop_front();
      return k;
    }
    for (;;) {
      wint_t wc = 0;
      int kind = get_wch(&wc);
      if (kind == ERR) return {};
      if (kind == KEY_CODE_YES && wc == KEY_RESIZE) {
        Resized();
        continue;
      }
      std::string key;
      if (kind == OK && wc == 27) {
        // ESC and a key behind it in the same burst is how terminals send Alt.
        wint_t next = 0;
        int nextKind = get_wch(&next);
        if (nextKind == ERR) return "\x1b";
        const bool fn = nextKind == KEY_CODE_YES;
        key = PcAltKey(fn, static_cast<uint32_t>(next));
        if (key.empty()) {
          std::string other = PcKey(fn, static_cast<uint32_t>(next));
          if (!other.empty()) pending_.push_back(other);
          return "\x1b";
        }
        return key;
      }
      key = PcKey(kind == KEY_CODE_YES, static_cast<uint32_t>(wc));
      if (!key.empty()) return key;
    }
  }

 private:
  void SetUpColours() {
    if (!has_colors() || start_color() == ERR) return;
    if (COLORS >= 16 && COLOR_PAIRS > 128) {
      bright_ = true;
      for (int bg = 0; bg < 8; ++bg)
        for (int fg = 0; fg < 16; ++fg)
          init_pair(static_cast<short>(1 + bg * 16 + fg), static_cast<short>(kPcToCurses[fg & 7] + (fg & 8)),
                    kPcToCurses[bg]);
    } else {
      // 64 pairs, of which pair 0 is fixed: make it light grey on black, the
      // commonest PC colour, and give the other 63 combinations pairs 1-63.
      assume_default_colors(COLOR_WHITE, COLOR_BLACK);
      for (int bg = 0; bg < 8; ++bg)
        for (int fg = 0; fg < 8; ++fg) {
          const int pair = PairFor(fg, bg);
          if (pair > 0 && pair < COLOR_PAIRS) init_pair(static_cast<short>(pair), kPcToCurses[fg], kPcToCurses[bg]);
        }
    }
    colours_ = true;
  }

  static int PairFor(int fg, int bg) {
    const int i = bg * 8 + fg;
    return i == 7 ? 0 : (i < 7 ? i + 1 : i);
  }

  void DrawCell(int row, int col, Cell cell) {
    const int fg = cell.attr & 0x0F;
    const int bg = (cell.attr >> 4) & 0x07;
    attr_t attrs = A_NORMAL;
    short pair = 0;
    if (cell.attr & 0x80) attrs |= A_BLINK;
    if (colours_ && bright_) {
      pair = static_cast<short>(1 + bg * 16 + fg);
    } else {
      if (fg & 0x08) attrs |= A_BOLD;
      if (colours_) {
        const int p = PairFor(fg & 7, bg);
        pair = static_cast<short>(p < COLOR_PAIRS ? p : 0);
      } else if (bg != 0) {
        attrs |= A_REVERSE;
      }
    }
    wchar_t text[2] = {static_cast<wchar_t>(Cp437ToUnicode(cell.ch)), L'\0'};
    cchar_t cc;
    setcchar(&cc, text, attrs, pair, nullptr);
    mvadd_wch(row - 1, col - 1, &cc);
  }

  // The terminal's own screen comes back at the end, and with it the sysop's shell:
  // what the door last showed ("Returning you to DOS", a failure banner) is written
  // there too, so it stays readable.
  void LeaveLastWords() {
    int last = 0;
    for (int r = 1; r <= 23; ++r)
      for (int c = 1; c <= Screen::kCols; ++c)
        if (!Blank(drawn_[r - 1][c - 1])) last = r;
    std::string out;
    for (int r = 1; r <= last; ++r) {
      int end = Screen::kCols;
      while (end > 0 && Blank(drawn_[r - 1][end - 1])) --end;
      int attr = -1;
      for (int c = 1; c <= end; ++c) {
        const Cell cell = drawn_[r - 1][c - 1];
        if (colours_ && cell.attr != attr) {
          attr = cell.attr;
          out += Sgr(cell.attr);
        }
        AppendChar(out, Cp437ToUnicode(cell.ch));
      }
      if (colours_ && attr != -1) out += Capability("sgr0");
      out += '\n';
    }
    std::fputs(out.c_str(), out_);
    std::fflush(out_);
  }

  // Nothing shows in a cell: a blank on black that does not blink.
  static bool Blank(Cell cell) { return (cell.ch == ' ' || cell.ch == 0 || cell.ch == 255) && (cell.attr & 0xF0) == 0; }

  static std::string Capability(const char* name) {
    const char* s = tigetstr(name);
    return s != nullptr && s != reinterpret_cast<const char*>(-1) ? s : "";
  }

  // The terminal's own sequences for a PC attribute, as the drawing shows it.
  std::string Sgr(uint8_t attr) const {
    const int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
    std::string s = Capability("sgr0");
    if (attr & 0x80) s += Capability("blink");
    const char* setaf = tigetstr("setaf");
    const char* setab = tigetstr("setab");
    if (setaf == nullptr || setaf == reinterpret_cast<const char*>(-1) || setab == nullptr ||
        setab == reinterpret_cast<const char*>(-1))
      return s;
    int foreground = kPcToCurses[fg & 7];
    if (bright_)
      foreground += fg & 8;
    else if (fg & 8)
      s += Capability("bold");
    if (const char* f = tiparm(setaf, foreground)) s += f;
    if (const char* b = tiparm(setab, kPcToCurses[bg])) s += b;
    return s;
  }

  // In the character set the drawing uses (UTF-8, see UseUtf8Ctype).
  static void AppendChar(std::string& out, char32_t cp) {
    char buf[MB_LEN_MAX];
    std::mbstate_t state{};
    const size_t n = std::wcrtomb(buf, static_cast<wchar_t>(cp), &state);
    if (n != static_cast<size_t>(-1)) out.append(buf, n);
  }

  void Resized() {
    clear();
    full_ = true;
    Present(LocalScreen());
  }

  SCREEN* screen_ = nullptr;
  FILE* in_ = nullptr;
  FILE* out_ = nullptr;
  bool colours_ = false;
  bool bright_ = false;
  bool full_ = true;
  bool suspended_ = false;
  uint64_t version_ = 0;
  int cursorRow_ = 0, cursorCol_ = 0;
  bool cursorShown_ = false;
  int bells_ = 0;
  Cell drawn_[Screen::kRows][Screen::kCols];
  std::deque<std::string> pending_;
};

}  // namespace

std::unique_ptr<Display> OpenCursesDisplayAs(int ttyFd, const char* termType) {
  auto d = std::make_unique<CursesDisplay>();
  if (!d->Open(ttyFd, termType)) return nullptr;
  return d;
}

}  // namespace platform
