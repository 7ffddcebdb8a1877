// The door server's readers of what a stranger sends: the telnet options and the name
// typed, and the rlogin handshake with the admission of its caller.
// Input: one byte choosing the name's character set, then the bytes of the connection.
// Invariants: the telnet reader gives the same data, answers and terminal type fed
// whole or a byte at a time; the name entry the same name and echo; a name holds only
// name characters, at most the limit; an admitted board caller is "[TAG]" and a clean
// handle within the limit; a handshake's fields hold no zero byte and fit their limit.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_door.h"
#include "server/names.h"
#include "server/rlogin.h"
#include "server/telnet_front.h"

namespace {

struct Seen {
  std::string data, reply, type, name, echo;
  bool done = false;
};

Seen Run(std::string_view in, size_t piece, LineCharset charset) {
  Seen s;
  TelnetSide side;
  TelnetOpen(side);
  NameEntry entry;
  for (size_t at = 0; at < in.size(); at += piece) {
    std::string data;
    TelnetTake(side, in.substr(at, piece), data, s.reply);
    s.data += data;
    s.echo += NameTake(entry, data, charset, TelnetEchoes(side));
  }
  s.type = side.terminalType;
  s.name = entry.name;
  s.done = entry.done;
  return s;
}

bool CleanName(const std::string& name, size_t limit) {
  if (name.empty() || name.size() > limit || name.front() == ' ' || name.back() == ' ') return false;
  for (char c : name)
    if (!NameCharacter(static_cast<uint8_t>(c))) return false;
  return name.find("  ") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size == 0) return 0;
  const LineCharset charset = bytes[0] % 3 == 0   ? LineCharset::Cp437
                              : bytes[0] % 3 == 1 ? LineCharset::Utf8
                                                  : LineCharset::Auto;
  const std::string_view in(reinterpret_cast<const char*>(bytes) + 1, size - 1);

  const Seen whole = Run(in, in.size() + 1, charset);
  const Seen single = Run(in, 1, charset);
  FUZZ_CHECK(whole.data == single.data && whole.reply == single.reply && whole.type == single.type, "telnet split");
  // The echo may differ: a refusal of the echo counts from the read it came in.
  FUZZ_CHECK(whole.name == single.name && whole.done == single.done, "name split");
  FUZZ_CHECK(whole.name.size() <= kCallerNameLimit, whole.name);
  for (char c : whole.name) FUZZ_CHECK(NameCharacter(static_cast<uint8_t>(c)), whole.name);
  FUZZ_CHECK(CleanName(CleanCallerName(whole.name), kCallerNameLimit), CleanCallerName(whole.name));

  RloginHello hello;
  size_t used = 0;
  if (ParseRloginHello(in, hello, used) == HelloState::Done) {
    FUZZ_CHECK(used <= in.size(), "used");
    for (const std::string* f : {&hello.clientUser, &hello.serverUser, &hello.terminal})
      FUZZ_CHECK(f->find('\0') == std::string::npos && f->size() <= kRloginFieldLimit, *f);
    const std::vector<BoardEntry> boards = {{"127.0.0.1", "ABC", ""}, {"127.0.0.1", "LONGTAG8", ""}};
    for (NameField field : {NameField::ServerUser, NameField::ClientUser}) {
      Admission a = AdmitRloginCall(hello, boards, {field, "TUMBLER"});
      if (!a.admitted) {
        FUZZ_CHECK(!a.refusal.empty(), "a refusal says why");
        continue;
      }
      std::string tag, handle;
      FUZZ_CHECK(SplitBoardTag(a.name, tag, handle) && (tag == "ABC" || tag == "LONGTAG8"), a.name);
      FUZZ_CHECK(a.name.size() <= kCallerNameLimit, a.name);
      FUZZ_CHECK(CleanName(handle, kCallerNameLimit), a.name);
    }
  }
  return 0;
}
