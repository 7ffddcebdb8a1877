// The telnet side of the door server: the options that put a plain telnet client in
// character mode with 8-bit data (RFC 857 echo, 858 suppress go-ahead, 856 binary),
// the terminal type (RFC 1091) where the client offers it, and the caller's name.
// A client that refuses or ignores every option still gets its name asked and echoed,
// and no option byte ever counts as typed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "serial/charset.h"
#include "serial/telnet.h"

struct TelnetSide {
  // RFC 1143's states, without the queue: we never change our mind.
  enum class Q : uint8_t { No, WantYes, Yes };
  Q ours[256] = {};    // WILL/WONT: what this end does
  Q theirs[256] = {};  // DO/DONT: what the client does
  TelnetFilter reader;
  std::string terminalType;
};

// What goes out first: WILL ECHO, WILL SGA, DO SGA, WILL BINARY, DO BINARY, DO TTYPE.
std::string TelnetOpen(TelnetSide& side);

// Takes what the client sent: its data bytes are appended to `data`, the answers to
// send to `reply`. A sequence split across calls is continued.
void TelnetTake(TelnetSide& side, std::string_view in, std::string& data, std::string& reply);

// Whether this end echoes: until the client refuses it.
bool TelnetEchoes(const TelnetSide& side);

// The caller typing a name: printable name characters up to the limit, BS and DEL rub
// out, CR or LF ends it. UTF-8 is taken as such, a character becoming its code page
// 437 form (none: dropped); code page 437 bytes come as they are; Auto takes a byte
// that does not begin well-formed UTF-8 as code page 437.
struct NameEntry {
  std::vector<std::string> typed;  // the bytes of each character taken, for the rub-out
  std::string name;                // code page 437, one byte each
  Utf8Decoder utf8;                // a UTF-8 character still coming
  bool done = false;
};

// Takes data bytes; returns what to echo (nothing when `echo` is false).
std::string NameTake(NameEntry& entry, std::string_view data, LineCharset charset, bool echo);
