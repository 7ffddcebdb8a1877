// Telnet commands on a raw socket a board handed over: stripped from what the caller
// sends, and 0xFF doubled in what we send (RFC 854).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct TelnetFilter {
  enum class State : uint8_t { Data, Iac, Option, Sub, SubIac } state = State::Data;
  uint32_t subLength = 0;
};

// Appends the data bytes of `in` to `out`, dropping commands, options and
// subnegotiations; a sequence split across calls is continued.
void TelnetStrip(TelnetFilter& filter, std::string_view in, std::string& out);

// `bytes` with every 0xFF sent as IAC IAC.
std::string TelnetEscape(std::string_view bytes);
