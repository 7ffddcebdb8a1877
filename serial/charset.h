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

// The one UTF-8 decoder: what a character split across reads has shown of itself.
struct Utf8Decoder {
  uint32_t code = 0;
  uint8_t need = 0;                 // continuation bytes still to come
  uint8_t low = 0x80, high = 0xBF;  // range of the next one (excludes overlongs, surrogates)
  uint8_t held = 0;                 // bytes of the last character, or of the one begun, in `bytes`
  char bytes[4] = {};
};

// What one byte did. Char: `cp` is a whole character (a byte below 0x80 is one), its
// bytes in decoder.bytes.
// More: a character goes on. Broken: the character begun (decoder.bytes, decoder.held
// of them) is no UTF-8, and this byte, which broke it off, is to be fed again. Stray:
// this byte begins nothing (0x80-0xC1, 0xF5-0xFF).
enum class Utf8Step : uint8_t { Char, More, Broken, Stray };
Utf8Step Utf8Feed(Utf8Decoder& decoder, uint8_t byte, char32_t& cp);

// Decodes `buffer` from `from` on, in place, into code page 437. A character code
// page 437 lacks, and malformed UTF-8 (overlong forms, stray continuation bytes,
// surrogates, code points past U+10FFFF), give no byte; a byte that breaks off a
// sequence is taken as the start of the next character.
void DecodeUtf8(Utf8Decoder& decoder, std::string& buffer, size_t from);

// Text that may be UTF-8 or code page 437 (a name from far away, a line of a file a
// sysop wrote), as code page 437: well-formed UTF-8 as its characters (none where code
// page 437 has no glyph), every other byte as the code page 437 byte it is.
std::string Utf8OrCp437(std::string_view text);
