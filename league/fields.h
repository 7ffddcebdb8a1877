// The line-by-line form shared by the league file and the packets: "key value" lines
// ended by LF, in a fixed order, values without control bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace league {

// Takes the line "key value\n" from the front of `text`. False, `text` untouched, when
// the next line is not that key or is not whole or holds a control byte.
bool TakeField(std::string_view& text, std::string_view key, std::string_view& value);
// A decimal number from 1 to `max` (at most 18 digits), without signs, blanks or leading zeros.
bool WholeNumber(std::string_view text, long max, long& value);
bool PlainText(std::string_view text);  // no control bytes
std::string FieldLine(std::string_view key, std::string_view value);

// A reading that failed: why it did in `why`, and false to return.
inline bool Fail(std::string& why, std::string text) {
  why = std::move(text);
  return false;
}

}  // namespace league
