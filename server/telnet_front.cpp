#include "server/telnet_front.h"

#include "codepage/cp437.h"
#include "server/names.h"

namespace {

constexpr uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250, kSe = 240;
constexpr uint8_t kBinary = 0, kEcho = 1, kSga = 3, kTtype = 24;
constexpr uint8_t kTtypeIs = 0, kTtypeSend = 1;

bool WeOffer(uint8_t opt) { return opt == kEcho || opt == kSga || opt == kBinary; }
bool WeAsk(uint8_t opt) { return opt == kSga || opt == kBinary || opt == kTtype; }

std::string Command(uint8_t verb, uint8_t opt) {
  return {static_cast<char>(kIac), static_cast<char>(verb), static_cast<char>(opt)};
}

std::string AskTerminalType() {
  return {static_cast<char>(kIac),       static_cast<char>(kSb),  static_cast<char>(kTtype),
          static_cast<char>(kTtypeSend), static_cast<char>(kIac), static_cast<char>(kSe)};
}

// An answer to our own offer gets no answer back, so the two sides can't confirm each other for
// ever: after WILL ECHO the state is WantYes, and the DO that follows makes it Yes in silence. An
// unasked DO for something not offered gets WONT and stays No. Turning off is confirmed only from
// Yes.
void Negotiate(TelnetSide& s, uint8_t verb, uint8_t opt, std::string& reply) {
  using Q = TelnetSide::Q;
  const bool yes = verb == kDo || verb == kWill;
  const bool aboutUs = verb == kDo || verb == kDont;
  Q& q = aboutUs ? s.ours[opt] : s.theirs[opt];
  const bool supported = aboutUs ? WeOffer(opt) : WeAsk(opt);
  if (yes) {
    if (q == Q::Yes) return;
    if (q == Q::No) {
      if (!supported) {
        reply += Command(aboutUs ? kWont : kDont, opt);
        return;
      }
      reply += Command(aboutUs ? kWill : kDo, opt);
    }
    q = Q::Yes;
    if (!aboutUs && opt == kTtype) reply += AskTerminalType();
  } else {
    if (q == Q::Yes) reply += Command(aboutUs ? kWont : kDont, opt);
    q = Q::No;
  }
}

void EndSub(TelnetSide& s, const TelnetCommand& c) {
  if (c.option != kTtype || c.sub.empty() || static_cast<uint8_t>(c.sub[0]) != kTtypeIs) return;
  std::string type;
  for (char ch : c.sub.substr(1))
    if (ch > ' ' && ch < 127 && type.size() < 40) type += ch;
  s.terminalType = type;
}

// name and typed grow together, one entry per letter, so a backspace can pop both. The echo is
// raw, as sent, which may be several bytes for the one stored.
void Take(NameEntry& e, std::string raw, uint8_t ch, bool echo, std::string& out) {
  if (!NameCharacter(ch) || e.name.size() >= kCallerNameLimit) return;
  e.name += static_cast<char>(ch);
  if (echo) out += raw;
  e.typed.push_back(std::move(raw));
}

// A byte below 0x80, or a code page 437 byte as it is.
void Key(NameEntry& e, std::string raw, uint8_t b, bool echo, std::string& out) {
  if (b == '\r' || b == '\n') {
    e.done = true;
  } else if (b == 8 || b == 127) {
    if (!e.typed.empty()) {
      e.typed.pop_back();
      e.name.pop_back();
      if (echo) out += "\b \b";
    }
  } else {
    Take(e, std::move(raw), b, echo, out);
  }
}

}  // namespace

std::string TelnetOpen(TelnetSide& s) {
  std::string out;
  for (uint8_t opt : {kEcho, kSga, kBinary}) {
    s.ours[opt] = TelnetSide::Q::WantYes;
    out += Command(kWill, opt);
  }
  for (uint8_t opt : {kSga, kBinary, kTtype}) {
    s.theirs[opt] = TelnetSide::Q::WantYes;
    out += Command(kDo, opt);
  }
  return out;
}

// WantYes counts as echoing, so letters are echoed even before the caller's client has answered
// the offer.
bool TelnetEchoes(const TelnetSide& s) { return s.ours[kEcho] != TelnetSide::Q::No; }

void TelnetTake(TelnetSide& s, std::string_view in, std::string& data, std::string& reply) {
  std::vector<TelnetCommand> commands;
  TelnetStrip(s.reader, in, data, &commands);
  for (const TelnetCommand& c : commands) {
    if (c.verb == kSb)
      EndSub(s, c);
    else
      Negotiate(s, c.verb, c.option, reply);
  }
}

std::string NameTake(NameEntry& e, std::string_view data, LineCharset charset, bool echo) {
  std::string out;
  for (char c : data) {
    if (e.done) break;
    const auto b = static_cast<uint8_t>(c);
    if (charset == LineCharset::Cp437) {
      Key(e, std::string(1, c), b, echo, out);
      continue;
    }
    char32_t cp = 0;
    Utf8Step step = Utf8Feed(e.utf8, b, cp);
    if (step == Utf8Step::Broken) {
      // In Auto the bytes were code page 437 after all.
      if (charset == LineCharset::Auto)
        for (uint8_t k = 0; k < e.utf8.held; ++k)
          Take(e, std::string(1, e.utf8.bytes[k]), static_cast<uint8_t>(e.utf8.bytes[k]), echo, out);
      step = Utf8Feed(e.utf8, b, cp);
    }
    if (step == Utf8Step::Stray && charset == LineCharset::Auto) {
      Take(e, std::string(1, c), b, echo, out);
    } else if (step == Utf8Step::Char) {
      std::string raw(e.utf8.bytes, e.utf8.held);
      if (cp < 0x80)
        Key(e, std::move(raw), b, echo, out);
      else
        Take(e, std::move(raw), UnicodeToCp437(cp), echo, out);
    }
  }
  return out;
}
