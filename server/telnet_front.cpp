/*
 * Separates telnet commands from what a caller types and builds a name from the rest. TelnetOpen
 * sends the first offers and requests; TelnetTake then runs each chunk through a state machine in
 * TelnetSide, putting typed bytes in data and answers in reply. NameTake turns data into code page
 * 437 letters in a NameEntry until a line end, and returns the echo. Both structures carry over
 * from chunk to chunk, so a command or a UTF-8 character may be split between two reads.
 */
#include "server/telnet_front.h"

#include "codepage/cp437.h"
#include "server/names.h"

namespace {

constexpr uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250, kSe = 240;
constexpr uint8_t kBinary = 0, kEcho = 1, kSga = 3, kTtype = 24;
constexpr uint8_t kTtypeIs = 0, kTtypeSend = 1;
constexpr size_t kSubLimit = 256;

bool WeOffer(uint8_t opt) { return opt == kEcho || opt == kSga || opt == kBinary; }
bool WeAsk(uint8_t opt) { return opt == kSga || opt == kBinary || opt == kTtype; }

std::string Command(uint8_t verb, uint8_t opt) {
  return {static_cast<char>(kIac), static_cast<char>(verb), static_cast<char>(opt)};
}

std::string AskTerminalType() {
  return {static_cast<char>(kIac), static_cast<char>(kSb), static_cast<char>(kTtype),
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

void EndSub(TelnetSide& s) {
  if (!s.subTooLong && s.sub.size() >= 2 && static_cast<uint8_t>(s.sub[0]) == kTtype &&
      static_cast<uint8_t>(s.sub[1]) == kTtypeIs) {
    std::string type;
    for (char c : s.sub.substr(2))
      if (c > ' ' && c < 127 && type.size() < 40) type += c;
    s.terminalType = type;
  }
  // Cleared whatever was in it, because the next subnegotiation starts to append without clearing.
  s.sub.clear();
  s.subTooLong = false;
}

// C0 and C1 could only begin overlong ASCII, and leads above F4 pass U+10FFFF.
bool ValidUtf8Lead(uint8_t b) { return b >= 0xC2 && b <= 0xF4; }

// The length of the UTF-8 character `lead` begins.
size_t Utf8Length(uint8_t lead) { return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2; }

// The code point of a complete sequence, or -1 when malformed.
long Utf8Value(std::string_view seq) {
  const auto b0 = static_cast<uint8_t>(seq[0]);
  long v = seq.size() == 2 ? (b0 & 0x1F) : seq.size() == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (size_t k = 1; k < seq.size(); ++k) {
    const auto b = static_cast<uint8_t>(seq[k]);
    if ((b & 0xC0) != 0x80) return -1;
    v = (v << 6) | (b & 0x3F);
  }
  // Indexed by length, this rejects overlong forms: E0 80 AF comes to 0x2F, below the 0x800 a
  // three-byte sequence must reach.
  static constexpr long kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (v < kLeast[seq.size()] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return -1;
  return v;
}

// name and typed grow together, one entry per letter, so a backspace can pop both. The echo is
// raw, as sent, which may be several bytes for the one stored.
void Take(NameEntry& e, std::string raw, uint8_t ch, bool echo, std::string& out) {
  if (!NameCharacter(ch) || e.name.size() >= kCallerNameLimit) return;
  e.name += static_cast<char>(ch);
  if (echo) out += raw;
  e.typed.push_back(std::move(raw));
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
  using P = TelnetSide::Parse;
  for (char c : in) {
    const auto b = static_cast<uint8_t>(c);
    switch (s.parse) {
      case P::Data:
        if (b == kIac) s.parse = P::Iac;
        else data += c;
        break;
      case P::Iac:
        if (b == kIac) {
          data += c;
          s.parse = P::Data;
        } else if (b >= kWill && b <= kDont) {
          // Kept in s because the option byte may come only with the next chunk.
          s.verb = b;
          s.parse = P::Verb;
        } else if (b == kSb) {
          s.parse = P::Sub;
        } else {
          s.parse = P::Data;  // NOP, GA, AYT and the like: nothing to the caller
        }
        break;
      case P::Verb:
        Negotiate(s, s.verb, b, reply);
        s.parse = P::Data;
        break;
      case P::Sub:
        // Past the limit bytes are dropped but the state stays, so the rest does not spill into
        // data.
        if (b == kIac) s.parse = P::SubIac;
        else if (s.sub.size() < kSubLimit) s.sub += c;
        else s.subTooLong = true;
        break;
      case P::SubIac:
        if (b == kSe) {
          EndSub(s);
          s.parse = P::Data;
        } else {
          if (s.sub.size() < kSubLimit) s.sub += c;
          s.parse = P::Sub;
        }
        break;
    }
  }
}

std::string NameTake(NameEntry& e, std::string_view data, LineCharset charset, bool echo) {
  std::string out;
  for (char c : data) {
    if (e.done) break;
    const auto b = static_cast<uint8_t>(c);
    if (!e.pending.empty()) {
      e.pending += c;
      if ((b & 0xC0) != 0x80) {
        // Broken off: in Auto the bytes were code page 437 after all.
        std::string bytes = e.pending;
        // Emptied before the recursive call, which would otherwise append the same byte to it
        // again.
        e.pending.clear();
        if (charset == LineCharset::Auto)
          for (char p : bytes.substr(0, bytes.size() - 1))
            Take(e, std::string(1, p), static_cast<uint8_t>(p), echo, out);
        out += NameTake(e, std::string_view(&c, 1), charset, echo);
        continue;
      }
      if (e.pending.size() < Utf8Length(static_cast<uint8_t>(e.pending[0]))) continue;
      std::string seq = e.pending;
      e.pending.clear();
      const long v = Utf8Value(seq);
      if (v >= 0) {
        Take(e, seq, UnicodeToCp437(static_cast<char32_t>(v)), echo, out);
      } else if (charset == LineCharset::Auto) {
        for (char p : seq) Take(e, std::string(1, p), static_cast<uint8_t>(p), echo, out);
      }
      continue;
    }
    if (b == '\r' || b == '\n') {
      e.done = true;
    } else if (b == 8 || b == 127) {
      // With nothing typed no echo goes out, so the prompt is not rubbed away.
      if (!e.typed.empty()) {
        e.typed.pop_back();
        e.name.pop_back();
        if (echo) out += "\b \b";
      }
    } else if (b < 0x80 || charset == LineCharset::Cp437) {
      Take(e, std::string(1, c), b, echo, out);
    } else if (ValidUtf8Lead(b)) {
      // Held back without an echo until the bytes its lead calls for have come.
      e.pending = std::string(1, c);
    } else if (charset == LineCharset::Auto) {
      Take(e, std::string(1, c), b, echo, out);
    }
  }
  return out;
}
