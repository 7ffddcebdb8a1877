#include "serial/charset.h"

#include "codepage/cp437.h"

namespace {

void AppendUtf8(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    // The table's glyphs all lie in the basic plane.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

LineCharset ParseCharset(std::string_view upperCase) {
  if (upperCase == "UTF-8" || upperCase == "UTF8") return LineCharset::Utf8;
  if (upperCase == "AUTO") return LineCharset::Auto;
  return LineCharset::Cp437;
}

std::string Cp437ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 3);
  for (char ch : bytes) {
    const auto b = static_cast<uint8_t>(ch);
    if (b < 0x80)
      out += ch;
    else
      AppendUtf8(Cp437ToUnicode(b), out);
  }
  return out;
}

// The ranges of the second byte follow the table of well-formed sequences in the
// Unicode standard (chapter 3, table 3-7).
void DecodeUtf8(Utf8Decoder& d, std::string& buffer, size_t from) {
  size_t out = from;
  for (size_t i = from; i < buffer.size(); ++i) {
    const auto b = static_cast<uint8_t>(buffer[i]);
    if (d.need > 0) {
      if (b >= d.low && b <= d.high) {
        d.code = (d.code << 6) | (b & 0x3Fu);
        d.low = 0x80;
        d.high = 0xBF;
        if (--d.need == 0) {
          if (uint8_t c = UnicodeToCp437(d.code)) buffer[out++] = static_cast<char>(c);
        }
        continue;
      }
      d.need = 0;  // broken off: this byte starts afresh
    }
    d.low = 0x80;
    d.high = 0xBF;
    if (b < 0x80) {
      buffer[out++] = static_cast<char>(b);
    } else if (b >= 0xC2 && b <= 0xDF) {
      d.code = b & 0x1Fu;
      d.need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      d.code = b & 0x0Fu;
      d.need = 2;
      if (b == 0xE0) d.low = 0xA0;   // overlong
      if (b == 0xED) d.high = 0x9F;  // surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
      d.code = b & 0x07u;
      d.need = 3;
      if (b == 0xF0) d.low = 0x90;   // overlong
      if (b == 0xF4) d.high = 0x8F;  // past U+10FFFF
    }
    // 0x80-0xC1 and 0xF5-0xFF start nothing.
  }
  buffer.resize(out);
}
