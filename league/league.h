// A league across boards: each finished game goes as a signed packet into every link's
// outbox, the mailer (binkd) carries it, and the import on the far board adds it to
// its league log and league scoreboard. The files live in the door directory.
#pragma once

#include <string>
#include <vector>

#include "league/league_file.h"
#include "league/packet.h"

namespace league {

inline constexpr const char* kLeagueLogName = "TBLEAGUE.DAT";
inline constexpr const char* kLeagueBoardName = "TBLGTOPS.DAT";
inline constexpr const char* kSentMarksName = "TBLGSENT.DAT";
// Made from the league log, with the log as it was then, so that neither a game's end
// nor an import reads the log: the board's rows, the counts held, this board's count.
inline constexpr const char* kRowsName = "TBLGROWS.DAT";
inline constexpr const char* kIndexName = "TBLGINDX.DAT";
inline constexpr const char* kStateName = "TBLGSTAT.DAT";
// Games finished while the league's set-up was broken, sent once it is mended.
inline constexpr const char* kHeldName = "TBLGHOLD.DAT";
// Packets that wait for a later league file, each noted once.
inline constexpr const char* kNotedName = "TBLGNOTE.DAT";
// Every league file this board has worked under, to judge a game by its own.
inline constexpr const char* kFilesName = "TBLGFILE.DAT";

// Where the league's failures are logged (after " in Line" in LINTEL.ERR).
namespace loc {
constexpr int kSetup = 2501;   // the settings, the league file, the keys
constexpr int kSend = 2502;    // a packet into an outbox
constexpr int kImport = 2503;  // the inbox and the league log
constexpr int kPacket = 2504;  // a packet refused
}  // namespace loc

struct Link {
  long node = 0;
  std::string outbox;
};

struct Setup {
  LeagueFile file;
  std::string fileText;  // as signed
  long node = 0;
  std::string board;      // this board's name in the member list
  std::string secretKey;  // only when it is needed
  std::vector<Link> links;
  std::vector<Link> strayLinks;  // named in the settings, no member in the league file
  std::string inbox;
  bool forward = false;
};

// Whether the settings name a league file.
bool LeagueSet();
// The settings and the files they name, checked. 0 or an error code, with `why`.
int LoadSetup(Setup& setup, bool withKey, std::string& why);

// A failure that does not end the run: a line in LINTEL.ERR with its reason, and the
// same on standard error.
void Note(int code, int location, const std::string& detail);

// A finished game into the league: the league log, the board, the outboxes. Does
// nothing without a league; a failure is noted, never thrown.
void RecordGame(const std::string& name, float total, const std::string& date);

struct ImportCounts {
  int taken = 0, duplicates = 0, bad = 0, oldSeason = 0, waiting = 0, conflicts = 0;
};
// Takes the packets in the inbox. 0 or an error code (with the failure noted).
int Import(const Setup& setup, ImportCounts& counts);
// Members, the last packet from each, gaps, bad packets, what waits for a link.
std::string StatusText(const Setup& setup);

// The league scoreboard as its file holds it, made from the league log (settings
// loaded): `tumbler league board` and `tumbler scores --league`. The exit code.
int LeagueScores(std::string& out, std::string& err);

// The league board's file for the menu, made anew first when the league file changed;
// empty without a league.
std::string LeagueBoardFile();

// `tumbler league ...`: the exit code.
int LeagueCommand(int argc, char** argv);

}  // namespace league
