#include "dropfile/port_name.h"

int16_t ComPortNumber(const std::string& text, PortColon colon) {
  bool withColon = text.size() == 5 && text[4] == ':';
  if (text.size() != 4 && !withColon) return 0;
  if (withColon ? colon == PortColon::kNone : colon == PortColon::kRequired) return 0;
  if (text.compare(0, 3, "COM") != 0 || text[3] < '1' || text[3] > '4') return 0;
  return static_cast<int16_t>(text[3] - '0');
}
