// Not built yet.
#include "platform/screen.h"
namespace platform {
Screen::Screen() {}
void Screen::Write(std::string_view) {}
void Screen::Print(std::string_view) {}
void Screen::NewLine() {}
void Screen::Locate(int, int) {}
void Screen::SetWindow(int, int) {}
void Screen::Clear() {}
Cell Screen::At(int, int) const { return {}; }
void Screen::Put(int, int, Cell) {}
std::string Screen::RowText(int) const { return std::string(80, ' '); }
}
