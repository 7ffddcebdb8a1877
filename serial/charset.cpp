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
Utf8Step Utf8Feed(Utf8Decoder& d, uint8_t b, char32_t& cp) {
  if (d.need > 0) {
    if (b >= d.low && b <= d.high) {
      d.code = (d.code << 6) | (b & 0x3Fu);
      d.bytes[d.held++] = static_cast<char>(b);
      d.low = 0x80;
      d.high = 0xBF;
      if (--d.need > 0) return Utf8Step::More;
      cp = d.code;
      return Utf8Step::Char;
    }
    d.need = 0;  // broken off: the caller feeds this byte again
    d.low = 0x80;
    d.high = 0xBF;
    return Utf8Step::Broken;
  }
  d.bytes[0] = static_cast<char>(b);
  d.held = 1;
  if (b < 0x80) {
    cp = b;
    return Utf8Step::Char;
  }
  if (b >= 0xC2 && b <= 0xDF) {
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
  } else {
    return Utf8Step::Stray;
  }
  return Utf8Step::More;
}

namespace {

// The code page 437 byte of a whole character; 0 when it has none.
uint8_t Cp437Of(char32_t cp) { return cp < 0x80 ? static_cast<uint8_t>(cp) : UnicodeToCp437(cp); }

}  // namespace

void DecodeUtf8(Utf8Decoder& d, std::string& buffer, size_t from) {
  size_t out = from;
  for (size_t i = from; i < buffer.size(); ++i) {
    const auto b = static_cast<uint8_t>(buffer[i]);
    char32_t cp = 0;
    Utf8Step step = Utf8Feed(d, b, cp);
    if (step == Utf8Step::Broken) step = Utf8Feed(d, b, cp);
    if (step != Utf8Step::Char) continue;
    const uint8_t c = Cp437Of(cp);
    if (c != 0 || cp == 0) buffer[out++] = static_cast<char>(c);
  }
  buffer.resize(out);
}

std::string Utf8OrCp437(std::string_view text) {
  std::string out;
  Utf8Decoder d;
  for (char ch : text) {
    const auto b = static_cast<uint8_t>(ch);
    char32_t cp = 0;
    Utf8Step step = Utf8Feed(d, b, cp);
    if (step == Utf8Step::Broken) {
      out.append(d.bytes, d.held);
      step = Utf8Feed(d, b, cp);
    }
    if (step == Utf8Step::Stray) {
      out += ch;
    } else if (step == Utf8Step::Char) {
      if (const uint8_t c = Cp437Of(cp); c != 0 || cp == 0) out += static_cast<char>(c);
    }
  }
  out.append(d.bytes, d.need > 0 ? d.held : 0);  // cut off at the end
  return out;
}
