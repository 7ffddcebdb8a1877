#pragma once
#include <cstdint>

void ClearScreen(int16_t background);
void ClearToEol(int16_t row, int16_t column, int16_t background);
void MoveCursor(int16_t row, int16_t column, int16_t width);
