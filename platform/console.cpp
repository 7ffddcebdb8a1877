/*
 * Holds the run's one screen and a plain pointer to the display that draws it; with no display
 * set, presenting and beeping do nothing.
 */
#include "platform/console.h"

#include "platform/curses_display.h"

namespace platform {
namespace {

Display* display = nullptr;

}  // namespace

Screen& LocalScreen() {
  static Screen screen;
  return screen;
}

void PresentConsole() {
  if (display != nullptr) display->Present(LocalScreen());
}

void ConsoleBeep() {
  if (display != nullptr) display->Beep();
}

// The previous display is not deleted here; that stays with its owner.
void SetDisplay(Display* d) { display = d; }
Display* CurrentDisplay() { return display; }

namespace {
bool consoleLost = false;
}
void MarkConsoleLost() { consoleLost = true; }
bool ConsoleLost() { return consoleLost; }
void ResetConsoleLost() { consoleLost = false; }

Display* OpenCursesDisplay(int ttyFd) { return OpenCursesDisplayAs(ttyFd, nullptr).release(); }

}  // namespace platform
