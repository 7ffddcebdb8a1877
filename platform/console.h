// The sysop's console: the one screen model of the run, drawn on the sysop's
// terminal when there is one (ncurses), headless otherwise.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/screen.h"

namespace platform {

Screen& LocalScreen();

// Draws what changed on the sysop's terminal; does nothing when headless.
void PresentConsole();

// Sounds the console's bell.
void ConsoleBeep();

// The drawing side, chosen at start: ncurses on the sysop's terminal, or none.
class Display {
 public:
  virtual ~Display() = default;
  virtual void Present(const Screen& screen) = 0;
  virtual void Beep() {}
  virtual void Suspend() {}  // hand the terminal to a shell
  virtual void Resume() {}   // take it back and redraw everything
  virtual int KeyboardFd() const { return -1; }
  virtual std::string ReadKey() { return {}; }  // PC key form, "" when none
};

// Starts drawing on `ttyFd` (the sysop's terminal) through ncurses; returns
// nullptr when that is not possible. The caller owns the result.
Display* OpenCursesDisplay(int ttyFd);

void SetDisplay(Display* display);  // nullptr: headless

// The sysop's terminal hung up; the console is headless from then on.
void MarkConsoleLost();
bool ConsoleLost();
void ResetConsoleLost();  // for tests
Display* CurrentDisplay();

}  // namespace platform
