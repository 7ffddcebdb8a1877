// The one telnet reader (RFC 854): what the caller sends, split into data and
// commands, for the door on a raw socket a board handed over and for the door
// server's telnet front end; and 0xFF doubled in what we send.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A subnegotiation longer than this is no real one: it is given up and what follows
// is data again, so a caller cannot keep the reader swallowing keys for ever.
constexpr uint32_t kTelnetSubLimit = 4096;
// A subnegotiation is handed on only up to this length; a longer one is none we read.
constexpr size_t kTelnetSubKept = 256;

struct TelnetCommand {
  uint8_t verb = 0;    // WILL, WONT, DO, DONT; SB for a subnegotiation
  uint8_t option = 0;  // the option (a subnegotiation's first byte)
  std::string sub;     // a subnegotiation's bytes after its option, IAC IAC as one 0xFF
};

struct TelnetFilter {
  enum class State : uint8_t { Data, Iac, Option, Sub, SubIac } state = State::Data;
  uint8_t verb = 0;
  uint32_t subLength = 0;
  std::string sub;
};

// Appends the data bytes of `in` to `out`; the commands, in their order, to
// `commands` when it is given (else they are dropped). NOP, GA and the other
// two-byte commands mean nothing here. A sequence split across calls is continued.
void TelnetStrip(TelnetFilter& filter, std::string_view in, std::string& out,
                 std::vector<TelnetCommand>* commands = nullptr);

// `bytes` with every 0xFF sent as IAC IAC.
std::string TelnetEscape(std::string_view bytes);
