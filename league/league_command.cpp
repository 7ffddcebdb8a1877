// `tumbler league ...` and the league board for the menu and `tumbler scores --league`.
#include <cstdio>
#include <map>
#include <string>

#include "base/failures.h"
#include "base/text.h"
#include "league/fields.h"
#include "league/keys.h"
#include "league/league.h"
#include "league/league_log.h"
#include "platform/archive.h"
#include "platform/file_ops.h"
#include "platform/files.h"
#include "serial/sysop_log.h"
#include "settings/settings.h"

namespace league {

namespace {

int Fails(const std::string& text, int code = 1) {
  std::fputs(("tumbler: league: " + text + "\n").c_str(), stderr);
  return code;
}

// The setup, with the league log's made files brought up to date (a new league file
// makes them anew). 0, or 1 with the failure noted.
int BringUp(Setup& s, bool quiet = false) {
  std::string why;
  if (int rc = LoadSetup(s, false, why); rc != 0) {
    if (!quiet) Note(rc, loc::kSetup, why);
    return 1;
  }
  platform::LockedFile file;
  State st;
  return OpenCurrent(s, file, st) == 0 ? 0 : 1;
}

}  // namespace

int LeagueScores(std::string& out, std::string& err) {
  if (!LeagueSet()) {
    err = "tumbler: league: no league is set: league_file is not in the settings\n";
    return 1;
  }
  Setup s;
  if (BringUp(s) != 0) return 1;
  const std::string path = platform::ResolvePath(kLeagueBoardName);
  if (int rc = platform::ReadWholeFileShared(path, out); rc != 0) {
    Note(rc, loc::kImport, "league board " + Where(path) + ": " + Reason(rc));
    return 1;
  }
  return 0;
}

std::string LeagueBoardFile() {
  if (!LeagueSet()) return "";
  Setup s;
  // A broken set-up is told by the game's end and `league status`, not at every menu.
  BringUp(s, true);
  return kLeagueBoardName;
}

namespace {

// The records of other seasons and leagues go to an archive beside the log; this
// season's stay whole (its counts are what duplicates are told by), so the league
// board is as it was.
int Compact(const Setup& s) {
  platform::LockedFile file;
  State st;
  if (int rc = OpenCurrent(s, file, st); rc != 0) return Fails("league log " + Where(LogPath()) + ": " + Reason(rc));
  std::string log;
  if (int rc = platform::ReadLocked(file, log); rc != 0) return Fails(Where(LogPath()) + ": " + Reason(rc));
  std::string kept, gone;
  size_t records = 0;
  ForEachLeagueRecordAt(log, [&](const LeagueRecord& r, size_t start, size_t end) {
    (Current(s, r) ? kept : gone).append(log, start, end - start);
    records += !Current(s, r);
  });
  if (kept.size() == log.size()) {
    std::printf("tumbler league compact: %s holds this season's games alone already\n", kLeagueLogName);
    return 0;
  }
  std::string archived;
  if (int rc = platform::WriteArchiveFile(platform::ArchiveName(LogPath()), log, LogPath(), archived); rc != 0)
    return Fails("archive of " + Where(LogPath()) + ": " + Reason(rc));
  if (int rc = platform::RewriteLocked(file, kept); rc != 0) return Fails(Where(LogPath()) + ": " + Reason(rc));
  // The marks point into the old log: each at its end goes to the new end; any other is
  // offered again from the start (the far ends drop what they have).
  std::map<long, Mark> marks = ReadMarks();
  std::string text;
  const std::string lastSig = [&] {
    std::string sig;
    ForEachLeagueRecord(kept, [&](const LeagueRecord& r, size_t) { sig = Hex(r.signature).substr(0, 32); });
    return sig;
  }();
  for (auto& [node, m] : marks) {
    const bool atEnd = m.offset == log.size() && !lastSig.empty();
    text += std::to_string(node) + " " + std::to_string(atEnd ? kept.size() : 0) + " " + (atEnd ? lastSig : "") + "\n";
  }
  platform::ReplaceFile(platform::ResolvePath(kSentMarksName), text);
  const long epoch = st.epoch, seq = st.seq;
  if (Rebuild(s, file, st) != 0) return 1;
  st.epoch = epoch, st.seq = seq;  // nothing of this board's count was lost
  WriteState(file, st);
  std::printf("tumbler league compact: %zu record(s) of other seasons moved to %s; %s from %zu to %zu bytes\n", records,
              archived.c_str(), kLeagueLogName, log.size(), kept.size());
  return 0;
}

}  // namespace

namespace {

constexpr const char* kLeagueUsage =
    "Usage: tumbler league keygen SECRET-KEY-FILE   make a key pair (the public key in FILE.pub)\n"
    "       tumbler league sign LEAGUE-FILE SECRET-KEY-FILE   the coordinator signs the league file\n"
    "       tumbler league import    take the packets in the inbox (binkd's exec, cron)\n"
    "       tumbler league status    members, last packets, gaps, bad packets\n"
    "       tumbler league board     print the league scoreboard\n"
    "       tumbler league compact   other seasons' records of the league log into an archive\n"
    "Run it in the door directory: the settings (tumbler.conf) name the league.\n";

int Keygen(const std::string& path) {
  KeyPair keys = MakeKeyPair();
  int rc = WriteKeyFiles(path, keys);
  if (rc == kFileAlreadyExists) return Fails(path + " or " + path + ".pub exists already: it is never overwritten");
  if (rc != 0) return Fails(path + ": " + Reason(rc));
  std::printf("%s\n", Hex(keys.publicKey).c_str());
  return 0;
}

int SignFile(const std::string& filePath, const std::string& keyPath) {
  std::string secret, why, text, out;
  if (int rc = ReadSecretKeyFile(keyPath, secret, why); rc != 0) return Fails(keyPath + ": " + why);
  if (int rc = platform::ReadWholeFile(filePath, text, platform::kTextFileLimit); rc != 0)
    return Fails(filePath + ": " + Reason(rc));
  if (!SignLeagueText(text, secret, out, why)) return Fails(filePath + ": " + why);
  if (int rc = platform::ReplaceFile(filePath, out); rc != 0) return Fails(filePath + ": " + Reason(rc));
  std::printf("%s\n", Hex(PublicKeyOf(secret)).c_str());
  return 0;
}

int WithSetup(bool withKey, Setup& s) {
  // Not LoadSettings: its report is the door's banner and pause, for a caller's screen.
  if (!ReadSettings()) {
    std::string all;
    for (const std::string& p : SettingsProblems()) all += (all.empty() ? "" : "; ") + p;
    Note(kSyntaxError, loc::kSetup, "settings file " + all);
    return 1;
  }
  if (!LeagueSet()) return Fails("no league is set: league_file is not in the settings");
  std::string why;
  if (int rc = LoadSetup(s, withKey, why); rc != 0) {
    Note(rc, loc::kSetup, why);
    return 1;
  }
  return 0;
}

}  // namespace

int LeagueCommand(int argc, char** argv) {
  const std::string what = argc > 0 ? argv[0] : "";
  if (what == "keygen" && argc == 2) return Keygen(argv[1]);
  if (what == "sign" && argc == 3) return SignFile(argv[1], argv[2]);
  Setup s;
  if ((what == "import" || what == "status" || what == "board" || what == "compact") && argc == 1) {
    if (int rc = WithSetup(false, s); rc != 0) return rc;
    if (what == "status") {
      std::fputs(StatusText(s).c_str(), stdout);
      return 0;
    }
    if (what == "board") {
      std::string out, err;
      const int rc = LeagueScores(out, err);
      std::fputs(out.c_str(), stdout);
      std::fputs(err.c_str(), stderr);
      return rc;
    }
    if (what == "compact") return Compact(s);
    ImportCounts c;
    int rc = Import(s, c);
    std::printf("taken %d, duplicates %d, bad %d (conflicts %d), old season %d, waiting %d\n", c.taken, c.duplicates,
                c.bad, c.conflicts, c.oldSeason, c.waiting);
    return rc == 0 ? 0 : 1;
  }
  std::fputs(kLeagueUsage, argc == 0 || what == "-h" || what == "--help" ? stdout : stderr);
  return argc == 0 || what == "-h" || what == "--help" ? 0 : 2;
}

}  // namespace league
