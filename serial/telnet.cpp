#include "serial/telnet.h"

namespace {
constexpr unsigned char kIac = 255, kSb = 250, kSe = 240, kWill = 251, kDont = 254;

void EndSub(TelnetFilter& f, std::vector<TelnetCommand>* commands) {
  if (commands != nullptr && !f.sub.empty() && f.sub.size() <= kTelnetSubKept + 1)
    commands->push_back({kSb, static_cast<uint8_t>(f.sub[0]), f.sub.substr(1)});
  f.sub.clear();
}

void KeepSub(TelnetFilter& f, char ch, const std::vector<TelnetCommand>* commands) {
  if (commands != nullptr && f.sub.size() <= kTelnetSubKept + 1) f.sub += ch;
}

}  // namespace

void TelnetStrip(TelnetFilter& f, std::string_view in, std::string& out, std::vector<TelnetCommand>* commands) {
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
          f.verb = b;
          f.state = S::Option;
        } else if (b == kSb) {
          f.state = S::Sub;
          f.subLength = 0;
          f.sub.clear();
        } else {
          f.state = S::Data;  // a two-byte command (NOP, AYT, GA ...)
        }
        break;
      case S::Option:
        if (commands != nullptr) commands->push_back({f.verb, b, {}});
        f.state = S::Data;
        break;
      // Every byte counts toward the limit, a doubled IAC too.
      case S::Sub:
        if (++f.subLength > kTelnetSubLimit) {
          f.sub.clear();
          f.state = S::Data;
        } else if (b == kIac) {
          f.state = S::SubIac;
        } else {
          KeepSub(f, ch, commands);
        }
        break;
      case S::SubIac:
        if (++f.subLength > kTelnetSubLimit) {
          f.sub.clear();
          f.state = S::Data;
        } else if (b == kSe) {
          EndSub(f, commands);
          f.state = S::Data;
        } else {
          KeepSub(f, ch, commands);
          f.state = S::Sub;
        }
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
