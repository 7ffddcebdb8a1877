// The sysop's console on a real terminal through ncurses, and the mapping of the
// keys curses delivers to the PC keyboard's form. The mapping is pure so that it is
// tested without a terminal.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/console.h"

namespace platform {

// One key as curses' get_wch delivers it: a function-key code (KEY_UP, KEY_F(5), ...)
// or a character. Returns the PC form: one byte for a character, a zero byte and the
// scan code for an extended key, "" for a key the PC keyboard has no form for.
std::string PcKey(bool functionKey, uint32_t code);

// The key that arrived together with a preceding ESC, as the Alt key the terminal
// meant (Alt-X is "\0\x2D"); "" when ESC and that key are two keys of their own.
std::string PcAltKey(bool functionKey, uint32_t code);

// Opens the curses display on `ttyFd` as a terminal of type `termType` (nullptr:
// $TERM). nullptr when the terminal cannot be driven.
std::unique_ptr<Display> OpenCursesDisplayAs(int ttyFd, const char* termType);

}  // namespace platform
