#pragma once
#include <cstdint>

void ClearScreen(int16_t background);
void ClearToEol(int16_t row, int16_t column, int16_t background);
void MoveCursor(int16_t row, int16_t column, int16_t width);

// Makes room for a message of `rows` lines that starts on the next line: when those
// lines are not blank on the caller's screen (a board, a menu's frame) or would run
// past row 23, the screen is cleared first, so the message reads on its own.
void RoomForLines(int16_t rows);
