#include "serial/telnet.h"

namespace {
constexpr unsigned char kIac = 255, kSb = 250, kSe = 240, kWill = 251, kDont = 254;
// A subnegotiation longer than this is not a real one; give up on it.
constexpr uint32_t kMaxSub = 4096;
}  // namespace

void TelnetStrip(TelnetFilter& f, std::string_view in, std::string& out) {
  using S = TelnetFilter::State;
  for (char ch : in) {
    unsigned char b = static_cast<unsigned char>(ch);
    switch (f.state) {
      case S::Data:
        if (b == kIac)
          f.state = S::Iac;
        else
          out += ch;
        break;
      case S::Iac:
        if (b == kIac) {
          out += ch;
          f.state = S::Data;
        } else if (b >= kWill && b <= kDont) {
          f.state = S::Option;
        } else if (b == kSb) {
          f.state = S::Sub;
          f.subLength = 0;
        } else {
          f.state = S::Data;  // a two-byte command (NOP, AYT, GA ...)
        }
        break;
      case S::Option: f.state = S::Data; break;
      // Every byte counts toward the limit, a doubled IAC too, or a caller could keep
      // the filter swallowing keys for ever.
      case S::Sub:
        if (++f.subLength > kMaxSub)
          f.state = S::Data;
        else if (b == kIac)
          f.state = S::SubIac;
        break;
      case S::SubIac:
        if (++f.subLength > kMaxSub)
          f.state = S::Data;
        else
          f.state = b == kSe ? S::Data : S::Sub;
        break;
    }
  }
}

std::string TelnetEscape(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char ch : bytes) {
    out += ch;
    if (static_cast<unsigned char>(ch) == kIac) out += ch;
  }
  return out;
}
