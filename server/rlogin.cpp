#include "server/rlogin.h"

#include <arpa/inet.h>

#include "base/text.h"
#include "serial/charset.h"
#include "server/names.h"

namespace {

bool SameText(std::string_view a, std::string_view b) { return Upper(a) == Upper(b); }

std::vector<std::string> Words(std::string_view line) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    size_t end = at;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
    if (end > at) out.emplace_back(line.substr(at, end - at));
    at = end;
  }
  return out;
}

}  // namespace

HelloState ParseRloginHello(std::string_view bytes, RloginHello& hello, size_t& used) {
  if (bytes.empty()) return HelloState::More;
  if (bytes[0] != '\0') return HelloState::Bad;
  std::string* field[] = {&hello.clientUser, &hello.serverUser, &hello.terminal};
  size_t at = 1;
  for (std::string* f : field) {
    const size_t end = bytes.find('\0', at);
    // An unfinished field is held to the limit too: 257 bytes without a zero are Bad, so a client
    // can't keep the buffer growing. The subtraction can't wrap, as at is never past the end.
    if (end == std::string_view::npos)
      return bytes.size() - at > kRloginFieldLimit ? HelloState::Bad : HelloState::More;
    if (end - at > kRloginFieldLimit) return HelloState::Bad;
    *f = std::string(bytes.substr(at, end - at));
    at = end + 1;
  }
  used = at;
  return HelloState::Done;
}

std::string NormalAddress(std::string_view address) {
  std::string a(address);
  for (char& c : a)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  // One spelling for each IPv6 address ("::1" and "0:0::1" are the same board), and an
  // IPv4 address as IPv6 shows it ("::ffff:192.0.2.1", however written) as IPv4.
  in6_addr six{};
  if (a.find(':') != std::string::npos && inet_pton(AF_INET6, a.c_str(), &six) == 1) {
    char text[INET6_ADDRSTRLEN];
    if (IN6_IS_ADDR_V4MAPPED(&six) ? inet_ntop(AF_INET, &six.s6_addr[12], text, sizeof text) != nullptr
                                   : inet_ntop(AF_INET6, &six, text, sizeof text) != nullptr)
      a = text;
  }
  return a;
}

bool ParseBoardLine(std::string_view line, BoardEntry& entry, std::string& why) {
  std::vector<std::string> w = Words(line);
  if (w.size() < 2) {
    why = "a board is its address and its tag, then its name if you like";
    return false;
  }
  in_addr four{};
  in6_addr six{};
  if (inet_pton(AF_INET, w[0].c_str(), &four) != 1 && inet_pton(AF_INET6, w[0].c_str(), &six) != 1) {
    why = "\"" + w[0] + "\" is not an IPv4 or IPv6 address";
    return false;
  }
  if (!ValidBoardTag(w[1])) {
    why = "\"" + w[1] + "\" is no tag: 1 to " + std::to_string(kBoardTagLimit) + " letters and digits";
    return false;
  }
  entry.address = NormalAddress(w[0]);
  entry.tag = w[1];
  entry.name.clear();
  for (size_t k = 2; k < w.size(); ++k) entry.name += (k > 2 ? " " : "") + w[k];
  entry.name = Utf8OrCp437(entry.name);
  return true;
}

Admission AdmitRloginCall(const RloginHello& hello, const std::vector<BoardEntry>& boards, const RloginRules& rules) {
  Admission a;
  std::string term = hello.terminal, speed;
  if (size_t slash = term.find('/'); slash != std::string::npos) {
    speed = term.substr(slash + 1);
    term.resize(slash);
  }
  a.speed = "38400";
  if (!speed.empty() && speed.size() <= 9 && speed.find_first_not_of("0123456789") == std::string::npos)
    a.speed = speed;
  if (term.size() >= 5 && SameText(term.substr(0, 5), "xtrn=") && !SameText(term.substr(5), rules.xtrn)) {
    const std::string code = term.substr(5);
    std::string codes = rules.xtrn;
    for (const std::string& d : rules.doors) {
      if (SameText(code, d)) a.door = d;
      codes += ", " + d;
    }
    if (a.door.empty()) {
      a.refusal = "There is no door \"" + code + "\" here: this server runs " + codes + ".";
      return a;
    }
  }
  // Boards send UTF-8 today, older ones code page 437.
  const std::string given = Utf8OrCp437(rules.nameField == NameField::ClientUser ? hello.clientUser : hello.serverUser);
  std::string tag, handle;
  const BoardEntry* board = &boards.front();
  if (SplitBoardTag(given, tag, handle)) {
    board = nullptr;
    for (const BoardEntry& b : boards)
      if (SameText(b.tag, tag)) board = &b;
    if (board == nullptr) {
      a.refusal = "Your board may not call as [" + tag + "].";
      return a;
    }
  } else {
    handle = given;
  }
  bool named = false;
  for (char c : handle) named = named || (c != ' ' && NameCharacter(static_cast<uint8_t>(c)));
  if (!named) {
    a.refusal = "No caller's name came with the call.";
    return a;
  }
  a.admitted = true;
  a.name = BoardCallerName(board->tag, handle);
  a.bbsName = board->name.empty() ? board->tag : board->name;
  return a;
}
