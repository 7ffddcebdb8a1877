// Line entry: the door's only way of reading input, and the heartbeat of the run.
#pragma once
#include <cstdint>
#include <string>

void GetInput(int16_t maxLength, int32_t timeoutSeconds, int16_t foreground, int16_t background);
void KeyCode(const std::string& text);  // result in caller.keyCode
void LocalBackspace(int16_t& row, int16_t& column);

// Blocks until the line or the keyboard may have input, a signal came, or
// `seconds` passed; draws the console first. True when the line had input or a
// hang-up.
bool WaitForEvent(double seconds);
