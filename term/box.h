#pragma once
#include <cstdint>
#include <string>

void DrawBox(int16_t top, int16_t left, int16_t bottom, int16_t right, int16_t style, int16_t frameForeground,
             int16_t frameBackground, int16_t fillForeground, int16_t fillBackground, int16_t fillChar, int16_t shadow,
             const std::string& title, int16_t titleForeground, int16_t titleBackground);
