// The league file: the coordinator's list of member boards, signed with the
// coordinator's key, which every member has pinned in its settings.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace league {

constexpr long kMaxNode = 32767;
constexpr long kMaxNumber = 999999999;
constexpr long kMaxEpoch = 999999999999999;
constexpr size_t kMaxBoardName = 60;

struct Member {
  long node = 0;
  std::string address;    // the board's mailer address, for the sysops' binkd.conf
  std::string publicKey;  // raw bytes
  std::string name;       // the board's name as its records carry it
};

struct LeagueFile {
  long league = 0;
  long season = 0;
  // Raised by the coordinator with each change of the members in a season ("revision N"
  // after the season line; 1 without): a game is judged by the file it was played under.
  long revision = 1;
  std::vector<Member> members;
  const Member* Find(long node) const;
};

// The text without its signature line, and the signature line's signature, of a
// league file as written: false with `why` when it is not of that form or its members
// are not well formed (two with one node or one name).
bool ParseLeagueFile(std::string_view text, LeagueFile& file, std::string& signedPart, std::string& signature,
                     std::string& why);
// Parses and checks the signature against the pinned coordinator key.
bool ReadLeagueText(std::string_view text, const std::string& coordinatorKey, LeagueFile& file, std::string& why);
// The file signed anew: any old signature line replaced. False with `why` when the
// text is not a well-formed league file.
bool SignLeagueText(std::string_view text, const std::string& secretKey, std::string& out, std::string& why);

}  // namespace league
