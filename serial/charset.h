// The caller's character set. Inside, text is code page 437 everywhere; a caller on
// a UTF-8 terminal gets it converted at the line, in both directions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Auto: code page 437 until the terminal probe has measured the caller's terminal.
enum class LineCharset : uint8_t { Cp437, Utf8, Auto };

// TUMBLER_CHARSET's value, upper-cased: "UTF-8" (or "UTF8"), "AUTO"; anything else,
// "CP437" and empty included, is code page 437.
LineCharset ParseCharset(std::string_view upperCase);

// Code page 437 bytes as UTF-8. Bytes below 0x80 (controls, escape sequences, DEL)
// pass as they are: a code page 437 terminal takes them as controls too.
std::string Cp437ToUtf8(std::string_view bytes);

// What a character split across two reads has shown of itself so far.
struct Utf8Decoder {
  uint32_t code = 0;
  uint8_t need = 0;  // continuation bytes still to come
  uint8_t low = 0x80, high = 0xBF;  // range of the next one (excludes overlongs, surrogates)
};

// Decodes `buffer` from `from` on, in place, into code page 437. A character code
// page 437 lacks, and malformed UTF-8 (overlong forms, stray continuation bytes,
// surrogates, code points past U+10FFFF), give no byte; a byte that breaks off a
// sequence is taken as the start of the next character.
void DecodeUtf8(Utf8Decoder& decoder, std::string& buffer, size_t from);
