#include "server/names.h"

bool NameCharacter(uint8_t ch) {
  if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9')) return true;
  switch (ch) {
    case ' ':
    case '.':
    case ',':
    case '_':
    case '-': return true;
    default: break;
  }
  // Ç ü é ... Ü, á í ó ú ñ Ñ, ß.
  return (ch >= 0x80 && ch <= 0x9A) || (ch >= 0xA0 && ch <= 0xA5) || ch == 0xE1;
}

std::string CleanCallerName(std::string_view typed, size_t limit) {
  std::string out;
  for (char c : typed) {
    const auto ch = static_cast<uint8_t>(c);
    if (!NameCharacter(ch)) continue;
    // Looks at what was kept, not at what was typed, so blanks on both sides of a dropped
    // character merge too.
    if (ch == ' ' && (out.empty() || out.back() == ' ')) continue;
    out += c;
  }
  // Cut before the trim, since the cut itself can leave a blank at the end.
  if (out.size() > limit) out.resize(limit);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out.empty() ? std::string("Guest") : out;
}

bool ValidBoardTag(std::string_view tag) {
  if (tag.empty() || tag.size() > kBoardTagLimit) return false;
  for (char c : tag)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

std::string BoardCallerName(std::string_view tag, std::string_view handle) {
  const std::string prefix = "[" + std::string(tag) + "]";
  // "[ABC]" takes 5 of the 25, which leaves the handle 20.
  return prefix + CleanCallerName(handle, kCallerNameLimit - prefix.size());
}

bool SplitBoardTag(std::string_view name, std::string& tag, std::string& rest) {
  if (name.empty() || name[0] != '[') return false;
  const size_t close = name.find(']');
  // For "[]Joe" `close` is 1, so the tag is empty and refused.
  if (close == std::string_view::npos || !ValidBoardTag(name.substr(1, close - 1))) return false;
  tag = std::string(name.substr(1, close - 1));
  rest = std::string(name.substr(close + 1));
  return true;
}
