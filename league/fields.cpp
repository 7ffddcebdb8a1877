#include "league/fields.h"

namespace league {

bool PlainText(std::string_view text) {
  for (char c : text) {
    // Unsigned, so bytes from 128 up pass where char is signed.
    auto b = static_cast<unsigned char>(c);
    if (b < 32 || b == 127) return false;
  }
  return true;
}

bool TakeField(std::string_view& text, std::string_view key, std::string_view& value) {
  const size_t lf = text.find('\n');
  if (lf == std::string_view::npos) return false;
  std::string_view line = text.substr(0, lf);
  if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != ' ') return false;
  line.remove_prefix(key.size() + 1);
  if (!PlainText(line)) return false;
  // A view into the caller's text, which must outlive it.
  value = line;
  text.remove_prefix(lf + 1);
  return true;
}

bool WholeNumber(std::string_view text, long max, long& value) {
  if (text.empty() || text.size() > 18 || text[0] == '0') return false;
  long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v > max) return false;
  value = v;
  return true;
}

std::string FieldLine(std::string_view key, std::string_view value) {
  std::string line(key);
  line += ' ';
  line += value;
  line += '\n';
  return line;
}

}  // namespace league
