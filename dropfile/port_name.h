// The serial port a drop file names as "COM1" to "COM4".
#pragma once

#include <cstdint>
#include <string>

// Whether the kind writes the name with a colon ("COM1:"), without, or either way.
enum class PortColon { kRequired, kNone, kOptional };

// 1 to 4 for a port name written as the kind writes it, 0 for any other text.
int16_t ComPortNumber(const std::string& text, PortColon colon);
