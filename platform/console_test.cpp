/*
 * Checks how the curses display turns keys into PC form and how it draws the screen model. The
 * first test calls the key tables directly; the others, but for the headless one, open a display
 * on the slave side of a pseudo-terminal and play the terminal from the master side. Type() sends
 * what a keyboard would and ReadKey() must give it back; Present() draws and Drain() collects the
 * bytes. Drain() also uses those bytes up, so a test drains before the step it wants to look at
 * alone.
 */
#include "platform/console.h"

// This has to stand before curses.h, which reads it to decide whether to declare the
// wide-character functions.
#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <set>
#include <string>

#include "platform/curses_display.h"
#include "support/cases.h"

namespace platform {
namespace {

// An extended key is a NUL and then the scan code. The NUL is built by count, since a string made
// from the literal "\0" would end at once and be empty.
std::string Ext(int scan) { return std::string(1, '\0') + static_cast<char>(scan); }

// `fn` tells a curses key number from a character code, as the number alone does not say which it
// is. An empty result means that the key has no PC form.
TEST(ConsoleKeys, CursesKeysInPcForm) {
  struct Case {
    const char* label;
    bool fn;
    uint32_t code;
    std::string pc;
  } cases[] = {
      {"letter", false, 'a', "a"},
      {"Enter", false, '\r', "\r"},
      {"LF is Enter", false, '\n', "\r"},
      {"DEL is Backspace", false, 127, "\b"},
      {"BS", false, 8, "\b"},
      {"Backspace key", true, KEY_BACKSPACE, "\b"},
      {"Tab", false, '\t', "\t"},
      {"ESC", false, 27, "\x1b"},
      {"Ctrl-Space would look extended", false, 0, ""},
      {"cp437 letter", false, U'é', "\x82"},
      {"no cp437 glyph", false, U'€', ""},
      {"Up", true, KEY_UP, Ext(0x48)},
      {"Down", true, KEY_DOWN, Ext(0x50)},
      {"Left", true, KEY_LEFT, Ext(0x4B)},
      {"Right", true, KEY_RIGHT, Ext(0x4D)},
      {"Home", true, KEY_HOME, Ext(0x47)},
      {"End", true, KEY_END, Ext(0x4F)},
      {"PgUp", true, KEY_PPAGE, Ext(0x49)},
      {"PgDn", true, KEY_NPAGE, Ext(0x51)},
      {"Ins", true, KEY_IC, Ext(0x52)},
      {"Del", true, KEY_DC, Ext(0x53)},
      {"F1", true, static_cast<uint32_t>(KEY_F(1)), Ext(0x3B)},
      {"F5", true, static_cast<uint32_t>(KEY_F(5)), Ext(0x3F)},
      {"F9", true, static_cast<uint32_t>(KEY_F(9)), Ext(0x43)},
      {"F10", true, static_cast<uint32_t>(KEY_F(10)), Ext(0x44)},
      {"keypad Enter", true, KEY_ENTER, "\r"},
      {"unknown key", true, KEY_MOUSE, ""},
      {"shifted F-key has no form", true, static_cast<uint32_t>(KEY_F(15)), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(PcKey(c.fn, c.code), c.pc) << c.label;

  // The letters stand in keyboard order, so each row is one run of scan codes: 10 from 0x10, 9
  // from 0x1E and 7 from 0x2C, 26 in all. 'A' is at index 10 and so pairs with 0x1E.
  const std::string alt = "QWERTYUIOPASDFGHJKLZXCVBNM";
  const int scan[] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1E, 0x1F, 0x20,
                      0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x2C, 0x2D, 0x2E, 0x2F, 0x30, 0x31, 0x32};
  for (size_t i = 0; i < alt.size(); ++i) {
    EXPECT_EQ(PcAltKey(false, static_cast<uint32_t>(alt[i])), Ext(scan[i])) << alt[i];
    EXPECT_EQ(PcAltKey(false, static_cast<uint32_t>(alt[i] - 'A' + 'a')), Ext(scan[i])) << alt[i];
  }
  // The two ends of the digit row: '0' comes after '9' on the keyboard, so its code is 0x78 + 9 =
  // 0x81.
  EXPECT_EQ(PcAltKey(false, '1'), Ext(0x78));
  EXPECT_EQ(PcAltKey(false, '0'), Ext(0x81));
  EXPECT_EQ(PcAltKey(false, 27), "") << "ESC ESC is two ESC keys";
  EXPECT_EQ(PcAltKey(false, '['), "");
  EXPECT_EQ(PcAltKey(true, KEY_UP), "");
}

// A curses display on a pty whose master side plays the sysop's terminal.
class PtyTerminal {
 public:
  // The locale's name is copied into a string before the display opens, because a later setlocale
  // may overwrite the buffer it returned.
  PtyTerminal(const char* term, int rows, int cols) : ctype_(std::setlocale(LC_CTYPE, nullptr)) {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    if (openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) return;
    // With a blocking master, Drain() would hang in read once the output was used up.
    fcntl(master_, F_SETFL, O_NONBLOCK);
    display = OpenCursesDisplayAs(slave_, term);
    // Drops what curses sends while starting, so that a test's first Drain() holds only its own
    // drawing.
    Drain();
  }
  ~PtyTerminal() {
    // The display must go while the slave side is still open, because it writes to the terminal as
    // it ends.
    display.reset();
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
    std::setlocale(LC_CTYPE, ctype_.c_str());  // the display switched it to UTF-8
  }

  void Type(const std::string& bytes) const {
    // A failed ASSERT_EQ leaves the function with a plain return, so Type() has to return void.
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    // The bytes are in the line discipline once poll sees them on the other side.
    pollfd p{display->KeyboardFd(), POLLIN, 0};
    // Waits a second at most. The result is not looked at: if nothing arrives, the ReadKey() check
    // that follows fails instead.
    poll(&p, 1, 1000);
  }

  // What the display sent to the terminal since the last call.
  std::string Drain() const {
    std::string out;
    char buf[4096];
    for (;;) {
      ssize_t n = read(master_, buf, sizeof buf);
      // An empty pty gives -1 here, and that is the usual way out of the loop.
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }

  // Stays null when the pty or the display could not be opened, so tests check it before use.
  std::unique_ptr<Display> display;

 private:
  std::string ctype_;
  int master_ = -1, slave_ = -1;
};

// The string terminfo gives for a key capability of the terminal now in use.
std::string Capability(const char* name) {
  const char* s = tigetstr(name);
  // tigetstr gives null for a capability the terminal lacks and -1 for a name that is no string
  // capability; neither can be read as text.
  if (s == nullptr || s == reinterpret_cast<const char*>(-1)) return {};
  return s;
}

// Each terminal type sends its own sequences; all of them arrive as PC keys.
TEST(ConsoleKeys, TerminfoSequencesOfEachTerminalType) {
  const struct {
    const char* cap;
    std::string pc;
  } keys[] = {
      {"kcuu1", Ext(0x48)}, {"kcud1", Ext(0x50)}, {"kcub1", Ext(0x4B)}, {"kcuf1", Ext(0x4D)},
      {"khome", Ext(0x47)}, {"kend", Ext(0x4F)},  {"kpp", Ext(0x49)},   {"knp", Ext(0x51)},
      {"kich1", Ext(0x52)}, {"kdch1", Ext(0x53)}, {"kf1", Ext(0x3B)},   {"kf2", Ext(0x3C)},
      {"kf3", Ext(0x3D)},   {"kf4", Ext(0x3E)},   {"kf5", Ext(0x3F)},   {"kf6", Ext(0x40)},
      {"kf7", Ext(0x41)},   {"kf8", Ext(0x42)},   {"kf9", Ext(0x43)},   {"kf10", Ext(0x44)},
      {"kbs", "\b"},
  };
  for (const char* term : {"xterm-256color", "screen", "tmux-256color", "linux"}) {
    // The display is opened before Capability() is called, since tigetstr answers for the terminal
    // curses has set up.
    PtyTerminal t(term, 25, 80);
    if (!t.display) {
      ADD_FAILURE() << "no curses display for " << term;
      continue;
    }
    int checked = 0;
    for (const auto& k : keys) {
      std::string seq = Capability(k.cap);
      if (seq.empty()) continue;  // e.g. linux has no kend in some versions
      ++checked;
      t.Type(seq);
      EXPECT_EQ(t.display->ReadKey(), k.pc) << term << " " << k.cap;
      EXPECT_EQ(t.display->ReadKey(), "") << term << " " << k.cap << " left something behind";
    }
    // At most three of the 21 keys may be missing from terminfo; without this a type with no
    // entries would pass with nothing checked.
    EXPECT_GE(checked, 18) << term;
  }
}

// tmux sends xterm's sequences whatever TERM is set inside it; the Linux console
// sends its own. Both arrive as PC keys with any terminal type.
TEST(ConsoleKeys, SequencesOfOtherTerminalsAndAltKeys) {
  // in: what the terminal sends, out: the PC key
  const testing_support::BytesCase cases[] = {
      {"xterm F1", "\x1bOP", Ext(0x3B)},
      {"xterm F4", "\x1bOS", Ext(0x3E)},
      {"linux F1", "\x1b[[A", Ext(0x3B)},
      {"linux F5", "\x1b[[E", Ext(0x3F)},
      {"vt220 F5", "\x1b[15~", Ext(0x3F)},
      {"F10", "\x1b[21~", Ext(0x44)},
      {"normal-mode Up", "\x1b[A", Ext(0x48)},
      {"application-mode Up", "\x1bOA", Ext(0x48)},
      {"Home as ESC [ 1 ~", "\x1b[1~", Ext(0x47)},
      {"Home as ESC [ H", "\x1b[H", Ext(0x47)},
      {"End as ESC [ 4 ~", "\x1b[4~", Ext(0x4F)},
      {"Del", "\x1b[3~", Ext(0x53)},
      {"Alt-X", "\x1bx", Ext(0x2D)},
      {"Alt-N", "\x1bn", Ext(0x31)},
      {"Alt-Shift-X", "\x1bX", Ext(0x2D)},
      {"Enter", "\r", "\r"},
      {"Backspace as DEL", "\x7f", "\b"},
      {"Tab", "\t", "\t"},
      {"UTF-8 e acute", "\xc3\xa9", "\x82"},
      {"UTF-8 without a cp437 glyph is dropped", "\xe2\x82\xac", ""},
  };
  for (const char* term : {"xterm-256color", "screen", "linux"}) {
    PtyTerminal t(term, 25, 80);
    ASSERT_TRUE(t.display) << term;
    // One display reads all the cases, so bytes left over from one would spoil the next; the
    // second ReadKey() of each case catches that at its source.
    for (const auto& c : cases) {
      t.Type(c.in);
      EXPECT_EQ(t.display->ReadKey(), c.out) << term << " " << c.label;
      EXPECT_EQ(t.display->ReadKey(), "") << term << " " << c.label;
    }
    // A lone ESC is still ESC (it ends the sysop's chat), and ESC before a key
    // that has no Alt form is two keys.
    t.Type("\x1b");
    EXPECT_EQ(t.display->ReadKey(), "\x1b") << term;
    EXPECT_EQ(t.display->ReadKey(), "") << term;
    t.Type("\x1b\x1b");
    EXPECT_EQ(t.display->ReadKey(), "\x1b") << term;
    EXPECT_EQ(t.display->ReadKey(), "\x1b") << term;
    t.Type("\x1b" "\x1b[A");
    // Four bytes make two keys: the first ESC stands alone, and the second opens ESC [ A, which is
    // Up.
    EXPECT_EQ(t.display->ReadKey(), "\x1b") << term;
    EXPECT_EQ(t.display->ReadKey(), Ext(0x48)) << term;
    t.Type("ab");
    EXPECT_EQ(t.display->ReadKey(), "a");
    EXPECT_EQ(t.display->ReadKey(), "b");
    EXPECT_EQ(t.display->ReadKey(), "");
  }
}

TEST(ConsoleDisplay, DrawsGlyphsAsUtf8AndOnlyWhatChanged) {
  PtyTerminal t("xterm-256color", 25, 80);
  ASSERT_TRUE(t.display);
  Screen s;
  s.Write("\x1b[1;31;40m\xc9\xcd\xbb");
  // The last column of the last row gets its own check because writing there can make a terminal
  // scroll.
  s.Put(25, 80, Cell{0xDB, 0x1E});
  t.display->Present(s);
  std::string first = t.Drain();
  EXPECT_NE(first.find("\u2554\u2550\u2557"), std::string::npos) << "╔═╗ in UTF-8";
  EXPECT_NE(first.find("\u2588"), std::string::npos) << "the bottom-right cell is drawn";

  t.display->Present(s);
  EXPECT_EQ(t.Drain(), "") << "nothing changed, nothing sent";

  s.Locate(10, 40);
  s.Print("\x01");
  t.display->Present(s);
  std::string second = t.Drain();
  EXPECT_NE(second.find("\u263A"), std::string::npos);
  EXPECT_EQ(second.find("\u2554"), std::string::npos) << "unchanged cells are not redrawn";
  EXPECT_LT(second.size(), 100u) << "a full redraw would be thousands of bytes";

  // A screen assigned anew is drawn even where its version number could collide.
  s = Screen();
  t.display->Present(s);
  EXPECT_NE(t.Drain(), "");
}

TEST(ConsoleDisplay, SmallTerminalShowsTheTopLeftPart) {
  PtyTerminal t("screen", 10, 40);
  ASSERT_TRUE(t.display);
  Screen s;
  s.Put(1, 1, Cell{'a', 7});
  s.Put(10, 40, Cell{'b', 7});
  s.Put(25, 80, Cell{'c', 7});
  // The cursor is also put outside the 10 by 40 terminal, so Present() meets a position it cannot
  // show.
  s.Locate(20, 70);
  t.display->Present(s);
  std::string out = t.Drain();
  EXPECT_NE(out.find('a'), std::string::npos);
  EXPECT_NE(out.find('b'), std::string::npos);
  EXPECT_EQ(out.find('c'), std::string::npos);
}

TEST(ConsoleDisplay, SuspendAndResumeRedrawEverything) {
  PtyTerminal t("xterm-256color", 25, 80);
  ASSERT_TRUE(t.display);
  // Resume() is handed no screen, so this test draws the shared one. It is blanked before use and
  // again at the end, because other tests use it too.
  Screen& s = LocalScreen();
  s = Screen();
  s.Print("\xc9 shell test");
  t.display->Present(s);
  // Emptied here so that the text found after Resume() can only come from its redraw.
  t.Drain();
  t.display->Suspend();
  std::string suspended = t.Drain();
  EXPECT_NE(suspended.find("\x1b[?1049l"), std::string::npos) << "the shell gets the normal screen";
  t.display->Present(s);  // nothing is drawn while the shell runs
  EXPECT_EQ(t.Drain(), "");
  t.display->Resume();
  EXPECT_NE(t.Drain().find("\u2554 shell test"), std::string::npos);
  s = Screen();
}

// The terminal's alternate screen goes at the end; the last screen is written to the
// normal one, where the sysop's shell goes on. A terminal without one keeps it anyway.
TEST(ConsoleDisplay, TheLastScreenStaysReadableAfterTheEnd) {
  for (const char* term : {"xterm-256color", "linux"}) {
    PtyTerminal t(term, 25, 80);
    ASSERT_TRUE(t.display) << term;
    Screen s;
    // Rows 1 to 23 are the window; the 'S' put on row 24 below lies outside it and must not be
    // among the last words.
    s.SetWindow(1, 23);
    s.Write("\x1b[3;1H\xc9\xcd\xbb game over\x1b[5;1HReturning you to DOS");
    s.Put(8, 20, Cell{' ', 0xCF});  // a banner cell: a blinking blank on red
    s.Put(24, 1, Cell{'S', 0x70});  // the status lines are not last words
    t.display->Present(s);
    t.Drain();
    t.display.reset();
    const std::string out = t.Drain();
    // This sequence leaves the alternate screen, so only what follows it is still to be seen in
    // the shell.
    const size_t normal = out.find("\x1b[?1049l");
    if (std::string(term) == "linux") {
      EXPECT_EQ(out.find("Returning you to DOS"), std::string::npos) << "drawn twice on " << term;
      continue;
    }
    ASSERT_NE(normal, std::string::npos) << term;
    const std::string after = out.substr(normal);
    const size_t words = after.find("Returning you to DOS");
    ASSERT_NE(words, std::string::npos) << term;
    EXPECT_NE(after.find("\u2554\u2550\u2557 game over"), std::string::npos) << term;
    // The words are on row 5, so four line ends come before them; the blank rows 1, 2 and 4 must
    // be written out too.
    EXPECT_EQ(std::count(after.begin(), after.begin() + static_cast<long>(words), '\n'), 4)
        << "rows 1 to 5 in their places";
    // In 0xCF the top bit is blinking and the next three give background 4, the PC's red, which
    // ANSI numbers 1, hence 41. The search starts at the words because row 8 comes after row 5.
    EXPECT_NE(after.find("\x1b[41m", words), std::string::npos) << "the banner's red";
    // The words are 20 characters long and end in an 'S' themselves, so the search starts just
    // past them.
    EXPECT_EQ(after.find('S', words + 20), std::string::npos) << "no status line";
  }
}

TEST(ConsoleDisplay, HeadlessConsoleStillKeepsTheScreen) {
  // With no display set, the calls below must do nothing and not crash, while Write() still
  // changes the model.
  SetDisplay(nullptr);
  LocalScreen() = Screen();
  PresentConsole();
  ConsoleBeep();
  LocalScreen().Write("x");
  EXPECT_EQ(LocalScreen().At(1, 1).ch, 'x');
  EXPECT_EQ(CurrentDisplay(), nullptr);
  LocalScreen() = Screen();
}

}  // namespace
}  // namespace platform
