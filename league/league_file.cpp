#include "league/league_file.h"

#include "league/fields.h"
#include "league/keys.h"

namespace league {

namespace {

constexpr std::string_view kHeader = "tumbler league 1\n";

// "NODE ADDRESS PUBLICKEY BOARD NAME"
bool ParseMember(std::string_view v, Member& m) {
  // The first three spaces are the cuts. The name comes last and may hold spaces itself: a line
  // ending in "Alpha BBS" gives that whole text as the name.
  size_t a = v.find(' ');
  if (a == std::string_view::npos || !WholeNumber(v.substr(0, a), kMaxNode, m.node)) return false;
  v.remove_prefix(a + 1);
  size_t b = v.find(' ');
  if (b == 0 || b == std::string_view::npos) return false;
  m.address = v.substr(0, b);
  v.remove_prefix(b + 1);
  size_t c = v.find(' ');
  if (c == std::string_view::npos || !FromHex(v.substr(0, c), kPublicKeyBytes, m.publicKey)) return false;
  m.name = v.substr(c + 1);
  return !m.name.empty() && m.name.front() != ' ' && m.name.size() <= kMaxBoardName;
}

}  // namespace

const Member* LeagueFile::Find(long node) const {
  for (const Member& m : members)
    if (m.node == node) return &m;
  return nullptr;
}

bool ParseLeagueFile(std::string_view text, LeagueFile& file, std::string& signedPart, std::string& signature,
                     std::string& why) {
  file = LeagueFile{};
  signature.clear();
  // What an editor or a copy makes of the file, named as such.
  if (text.find('\r') != std::string_view::npos)
    return Fail(why, "it has CR LF line ends (a DOS editor or transfer?): write it with LF alone");
  if (!text.empty() && text.back() != '\n') return Fail(why, "its last line has no line end (add a newline)");
  if (text.find("\n\n") != std::string_view::npos || text.substr(0, 1) == "\n")
    return Fail(why, "it has a blank line (remove it: every line is \"key value\")");
  std::string_view rest = text;
  if (rest.substr(0, kHeader.size()) != kHeader) return Fail(why, "it does not begin with \"tumbler league 1\"");
  rest.remove_prefix(kHeader.size());
  std::string_view v;
  if (!TakeField(rest, "league", v) || !WholeNumber(v, kMaxNumber, file.league))
    return Fail(why, "its league line is missing or not a number from 1");
  if (!TakeField(rest, "season", v) || !WholeNumber(v, kMaxNumber, file.season))
    return Fail(why, "its season line is missing or not a number from 1");
  file.revision = 1;
  if (rest.substr(0, 9) == "revision " &&
      (!TakeField(rest, "revision", v) || !WholeNumber(v, kMaxNumber, file.revision)))
    return Fail(why, "its revision line is not a number from 1");
  while (TakeField(rest, "member", v)) {
    Member m;
    if (!ParseMember(v, m))
      return Fail(why, "member " + std::to_string(file.members.size() + 1) +
                           " is not \"member NODE ADDRESS PUBLIC-KEY BOARD NAME\"");
    for (const Member& o : file.members)
      if (o.node == m.node || o.name == m.name)
        return Fail(why, "two members share node " + std::to_string(m.node) + " or the name " + m.name);
    file.members.push_back(std::move(m));
  }
  if (file.members.empty()) return Fail(why, "it lists no member");
  signedPart = std::string(text.substr(0, text.size() - rest.size()));
  if (rest.empty()) return true;
  if (!TakeField(rest, "signature", v) || !rest.empty() || !FromHex(v, kSignatureBytes, signature))
    return Fail(why, "a line after the members is not its signature");
  return true;
}

bool ReadLeagueText(std::string_view text, const std::string& coordinatorKey, LeagueFile& file, std::string& why) {
  std::string signedPart, signature;
  if (!ParseLeagueFile(text, file, signedPart, signature, why)) return false;
  if (signature.empty()) return Fail(why, "it is not signed (tumbler league sign)");
  if (!Verify(signedPart, signature, coordinatorKey))
    return Fail(why, "its signature is not the coordinator's (the key pinned in league_coordinator)");
  return true;
}

bool SignLeagueText(std::string_view text, const std::string& secretKey, std::string& out, std::string& why) {
  LeagueFile file;
  std::string signedPart, signature;
  if (!ParseLeagueFile(text, file, signedPart, signature, why)) return false;
  // Built from signedPart, which never holds a signature line, so signing again cannot pile up
  // signatures.
  out = signedPart + FieldLine("signature", Hex(Sign(signedPart, secretKey)));
  return true;
}

}  // namespace league
