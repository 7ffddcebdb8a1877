// The serial port a drop file names as "COM1" to "COM4".
#pragma once

#include <cstdint>
#include <string>

// 1 to 4 for "COM1" to "COM4", with or without a colon after it (boards write both),
// 0 for any other text.
int16_t ComPortNumber(const std::string& text);
