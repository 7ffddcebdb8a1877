/*
 * Accepts an exact port name, checking its length before any character is indexed.
 */
#include "dropfile/port_name.h"

int16_t ComPortNumber(const std::string& text) {
  if (text.size() != 4 && !(text.size() == 5 && text[4] == ':')) return 0;
  if (text.compare(0, 3, "COM") != 0 || text[3] < '1' || text[3] > '4') return 0;
  return static_cast<int16_t>(text[3] - '0');
}
