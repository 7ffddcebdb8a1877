// Not built yet.
#include "platform/console.h"
namespace platform {
Screen& LocalScreen() { static Screen s; return s; }
void PresentConsole() {}
void ConsoleBeep() {}
Display* OpenCursesDisplay(int) { return nullptr; }
static Display* display = nullptr;
void SetDisplay(Display* d) { display = d; }
Display* CurrentDisplay() { return display; }
char32_t Cp437ToUnicode(uint8_t ch) { return ch; }
}
