#include "base/text.h"

#include <algorithm>

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string TrimBlanks(std::string_view s) {
  size_t first = s.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return std::string(s.substr(first, s.find_last_not_of(' ') - first + 1));
}

std::string TrimLeadingBlanks(std::string_view s) {
  size_t first = s.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string() : std::string(s.substr(first));
}

std::string TrimTrailingBlanks(std::string_view s) {
  size_t last = s.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string() : std::string(s.substr(0, last + 1));
}

std::string Mid(const std::string& s, size_t start, size_t n) {
  // Tested before the subtraction, since start - 1 would wrap for an unsigned 0.
  if (start < 1 || start > s.size()) return {};
  return s.substr(start - 1, n);
}

std::string TwoDigits(int v) {
  // The remainder of a negative is negative, hence the added 100: -105 gives -5, then 95.
  int d = ((v % 100) + 100) % 100;
  return {static_cast<char>('0' + d / 10), static_cast<char>('0' + d % 10)};
}

std::string EscapeControls(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 32 || b == 127) {
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

std::string SignedText(int64_t v) { return (v < 0 ? "" : " ") + std::to_string(v); }

namespace {

std::vector<std::string> Split(std::string_view text, size_t most, size_t end, bool unendedCr) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (lines.size() < most && pos < end) {
    size_t lf = text.find('\n', pos);
    // Also true when no LF is left, as npos exceeds any end; an LF past a Ctrl-Z counts as none.
    if (lf >= end) {
      size_t stop = unendedCr && end > pos && text[end - 1] == '\r' ? end - 1 : end;
      lines.emplace_back(text.substr(pos, stop - pos));
      break;
    }
    // An LF at pos is an empty line; testing lf > pos first keeps the look back inside this line.
    size_t stop = lf > pos && text[lf - 1] == '\r' ? lf - 1 : lf;
    lines.emplace_back(text.substr(pos, stop - pos));
    pos = lf + 1;
  }
  return lines;
}

}  // namespace

std::vector<std::string> SplitLines(std::string_view text, size_t most) {
  return Split(text, most, std::min(text.find('\x1a'), text.size()), false);
}

std::vector<std::string> SplitConfigLines(std::string_view text) { return Split(text, SIZE_MAX, text.size(), true); }
