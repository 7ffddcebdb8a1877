// The PC attribute byte and the console's giant-letter banner, on the screen model.
#pragma once
#include <cstdint>
#include <string>

// Foreground 0-15, plus 16 for blinking; background 0-7.
uint8_t MakeAttribute(int foreground, int background);

// `text` in the 8 x 8 font from (row, column), each lit dot a cell of `fill`'s first
// character (a full block when empty); the dark dots are left as they were.
void BigBanner(const std::string& text, const std::string& fill, int row, int column, uint8_t attribute);
