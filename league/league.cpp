#include "league/league.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <utility>

#include "base/failures.h"
#include "settings/settings.h"
#include "league/fields.h"
#include "league/keys.h"
#include "platform/file_ops.h"
#include "platform/files.h"
#include "platform/system.h"
#include "scoretext/score_text.h"
#include "serial/sysop_log.h"

namespace league {

namespace {

std::string Where(const std::string& path) { return platform::AbsolutePath(path); }

std::string Reason(int code) { return ErrorMessage(code); }

bool Current(const Setup& s, const LeagueRecord& r) { return r.league == s.file.league && r.season == s.file.season; }

// "NODE DIRECTORY"
bool ParseLink(const std::string& text, Link& link) {
  size_t sp = text.find_first_of(" \t");
  if (sp == std::string::npos) return false;
  link.outbox = text.substr(text.find_first_not_of(" \t", sp));
  return WholeNumber(std::string_view(text).substr(0, sp), kMaxNode, link.node) && !link.outbox.empty();
}

std::string ParentOf(const std::string& path, std::string& base) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  size_t slash = p.rfind('/');
  base = slash == std::string::npos ? p : p.substr(slash + 1);
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : p.substr(0, slash);
}

// Built beside the outbox and renamed in, so the mailer never sees half a packet.
int PlacePacket(const std::string& outbox, const std::string& name, const std::string& bytes) {
  if (!platform::IsDirectory(outbox)) return kPathNotFound;
  std::string base;
  const std::string temp = ParentOf(outbox, base) + "/." + base + "." + name + ".tmp";
  platform::RemoveFile(temp);  // left by a run that was killed
  if (int rc = platform::WriteNewFile(temp, bytes, 0644); rc != 0) return rc;
  int rc = platform::RenameFile(temp, outbox + "/" + name);
  if (rc != 0) platform::RemoveFile(temp);
  return rc;
}

std::vector<LeagueRecord> CurrentRecords(const Setup& s, std::string_view log) {
  std::vector<LeagueRecord> out;
  ForEachLeagueRecord(log, [&](const LeagueRecord& r, size_t) {
    if (Current(s, r)) out.push_back(r);
  });
  return out;
}

int RebuildBoard(const Setup& s, std::string_view log) {
  const std::string path = platform::ResolvePath(kLeagueBoardName);
  int rc = platform::ReplaceFile(path, BuildLeagueBoard(CurrentRecords(s, log)));
  if (rc != 0) Note(rc, loc::kImport, "league board " + Where(path) + ": " + Reason(rc));
  return rc;
}

std::map<long, size_t> ReadMarks() {
  std::map<long, size_t> marks;
  std::string text;
  if (platform::ReadWholeFile(platform::ResolvePath(kSentMarksName), text, platform::kTextFileLimit) != 0) return marks;
  long node = 0;
  unsigned long long offset = 0;
  for (size_t pos = 0; pos < text.size();) {
    size_t lf = text.find('\n', pos);
    std::string line = text.substr(pos, lf == std::string::npos ? std::string::npos : lf - pos);
    pos = lf == std::string::npos ? text.size() : lf + 1;
    if (std::sscanf(line.c_str(), "%ld %llu", &node, &offset) == 2) marks[node] = offset;
  }
  return marks;
}

// Every record a link should have, from where it was left: this board's own games,
// and the others' too when this board forwards; never a link's own games back to it.
// A packet that cannot be placed waits (the mark stays before it) for the next run.
void Flush(const Setup& s, const std::string& log) {
  std::map<long, size_t> marks = ReadMarks();
  const std::map<long, size_t> before = marks;
  for (const Link& link : s.links) {
    size_t& mark = marks[link.node];
    if (mark > log.size()) mark = 0;  // a log put back from a copy: the far end drops what it has
    const size_t from = mark;
    bool stopped = false;
    ForEachLeagueRecord(std::string_view(log).substr(from), [&](const LeagueRecord& r, size_t end) {
      if (stopped) return;
      if (Current(s, r) && r.node != link.node && (r.node == s.node || s.forward)) {
        if (int rc = PlacePacket(link.outbox, PacketName(r), PacketText(r)); rc != 0) {
          Note(rc, loc::kSend, "outbox of node " + std::to_string(link.node) + " " + Where(link.outbox) + ": " +
                                   Reason(rc) + " (the packet waits for the next run)");
          stopped = true;
          return;
        }
      }
      mark = from + end;
    });
  }
  if (marks == before) return;
  std::string text;
  for (auto [node, offset] : marks) text += std::to_string(node) + " " + std::to_string(offset) + "\n";
  const std::string path = platform::ResolvePath(kSentMarksName);
  if (int rc = platform::ReplaceFile(path, text); rc != 0) Note(rc, loc::kSend, Where(path) + ": " + Reason(rc));
}

int OpenLog(platform::LockedFile& file, std::string& log) {
  const std::string path = platform::ResolvePath(kLeagueLogName);
  int rc = platform::OpenLocked(path, file);
  if (rc == 0) rc = platform::ReadLocked(file, log);
  if (rc != 0) Note(rc, loc::kImport, "league log " + Where(path) + ": " + Reason(rc));
  return rc;
}

int AppendRecord(platform::LockedFile& file, std::string& log, const LeagueRecord& r) {
  const std::string bytes = LeagueLogRepair(log) + LeagueLogText(r);
  int rc = platform::AppendToLocked(file, bytes);
  if (rc != 0) {
    Note(rc, loc::kImport, "league log " + Where(platform::ResolvePath(kLeagueLogName)) + ": " + Reason(rc));
    return rc;
  }
  log += bytes;
  return 0;
}

void MoveToBad(const Setup& s, const std::string& name, const std::string& why) {
  const std::string bad = s.inbox + "/bad";
  const std::string from = s.inbox + "/" + name;
  Note(kPathFileAccessError, loc::kPacket, "packet " + Where(from) + " refused: " + why + "; moved to " + Where(bad));
  int rc = platform::MakeDirectory(bad);
  std::string to = bad + "/" + name;
  for (int k = 1; rc == 0 && platform::IsRegularFile(to); ++k) to = bad + "/" + name + "." + std::to_string(k);
  if (rc == 0) rc = platform::RenameFile(from, to);
  if (rc != 0) Note(rc, loc::kPacket, "cannot move " + Where(from) + " to " + Where(bad) + ": " + Reason(rc));
}

std::string Ranges(const std::vector<long>& numbers) {
  std::string out;
  for (size_t k = 0; k < numbers.size();) {
    size_t j = k;
    while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1) ++j;
    if (!out.empty()) out += ",";
    out += std::to_string(numbers[k]);
    if (j > k) out += "-" + std::to_string(numbers[j]);
    k = j + 1;
  }
  return out.empty() ? "-" : out;
}

}  // namespace

void Note(int code, int location, const std::string& detail) {
  // File names in the inbox come from the far end: no control byte of theirs reaches
  // the sysop's terminal or the log.
  std::string clean = detail;
  for (char& c : clean)
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
  const std::string line = ErrorLogLine(code, location) + " (league: " + clean + ")";
  const std::string logPath = platform::ResolvePath(kErrorLogName);
  int rc = platform::AppendLocked(logPath, line + "\r\n");
  TellSysop(line);
  if (rc != 0) TellSysop("cannot write " + platform::AbsolutePath(logPath) + ": " + ErrorMessage(rc));
}

bool LeagueSet() { return !SettingText("league_file").empty(); }

int LoadSetup(Setup& s, bool withKey, std::string& why) {
  s = Setup{};
  const std::string filePath = platform::ResolvePath(SettingText("league_file"));
  std::string coordinator;
  if (!FromHex(SettingText("league_coordinator"), kPublicKeyBytes, coordinator)) {
    why = "league_coordinator must be the coordinator's public key (64 hex digits)";
    return kBadFileMode;
  }
  std::string text;
  if (int rc = platform::ReadWholeFile(filePath, text, platform::kTextFileLimit); rc != 0) {
    why = "league file " + Where(filePath) + ": " + Reason(rc);
    return rc;
  }
  if (!ReadLeagueText(text, coordinator, s.file, why)) {
    why = "league file " + Where(filePath) + ": " + why;
    return kBadFileMode;
  }
  s.node = SettingNumber("league_node");
  const Member* self = s.file.Find(s.node);
  if (self == nullptr) {
    why = "league_node " + std::to_string(s.node) + " is not a member in " + Where(filePath);
    return kBadFileMode;
  }
  s.board = self->name;
  for (const std::string& line : SettingList("league_outbox")) {
    Link link;
    if (!ParseLink(line, link)) {
      why = "league_outbox \"" + line + "\" is not \"NODE DIRECTORY\"";
      return kBadFileMode;
    }
    if (s.file.Find(link.node) == nullptr || link.node == s.node) {
      why = "league_outbox names node " + std::to_string(link.node) + ", which is no other member";
      return kBadFileMode;
    }
    link.outbox = platform::ResolvePath(link.outbox);
    s.links.push_back(link);
  }
  s.inbox = SettingText("league_inbox");
  if (!s.inbox.empty()) s.inbox = platform::ResolvePath(s.inbox);
  s.forward = SettingText("league_forward") == "yes";
  if (withKey) {
    const std::string keyPath = platform::ResolvePath(SettingText("league_key"));
    if (int rc = ReadSecretKeyFile(keyPath, s.secretKey, why); rc != 0) {
      why = "league_key " + Where(keyPath) + ": " + why;
      return rc;
    }
    if (PublicKeyOf(s.secretKey) != self->publicKey) {
      why = "league_key " + Where(keyPath) + " is not the key of node " + std::to_string(s.node) + " in the league file";
      return kBadFileMode;
    }
  }
  return 0;
}

void RecordGame(const std::string& name, float total, const std::string& date) {
  if (!LeagueSet()) return;
  Setup s;
  std::string why;
  if (int rc = LoadSetup(s, true, why); rc != 0) return Note(rc, loc::kSetup, why + " (this game is not sent)");
  LeagueRecord r;
  if (!RecordFields(name, NumberText(total), date, r))
    return Note(kBadFileMode, loc::kSend, "the game's total or date cannot be sent");
  r.league = s.file.league;
  r.season = s.file.season;
  r.node = s.node;
  r.board = s.board;
  platform::LockedFile file;
  std::string log;
  if (OpenLog(file, log) != 0) return;
  ForEachLeagueRecord(log, [&](const LeagueRecord& o, size_t) {
    if (Current(s, o) && o.node == s.node && o.seq >= r.seq) r.seq = o.seq;
  });
  ++r.seq;
  r.signature = Sign(PacketSignedText(r), s.secretKey);
  if (AppendRecord(file, log, r) != 0) return;
  RebuildBoard(s, log);
  Flush(s, log);
}

int Import(const Setup& s, ImportCounts& counts) {
  if (s.inbox.empty()) {
    Note(kPathNotFound, loc::kImport, "league_inbox is not set");
    return kPathNotFound;
  }
  std::vector<std::string> names;
  if (int rc = platform::ListDirectory(s.inbox, names); rc != 0) {
    Note(rc, loc::kImport, "inbox " + Where(s.inbox) + ": " + Reason(rc));
    return rc;
  }
  platform::LockedFile file;
  std::string log;
  if (int rc = OpenLog(file, log); rc != 0) return rc;
  std::set<std::pair<long, long>> seen;
  ForEachLeagueRecord(log, [&](const LeagueRecord& r, size_t) {
    if (Current(s, r)) seen.insert({r.node, r.seq});
  });
  int failed = 0;
  for (const std::string& name : names) {
    const std::string path = s.inbox + "/" + name;
    if (!IsPacketName(name) || !platform::IsRegularFile(path)) continue;
    std::string bytes;
    if (int rc = platform::ReadWholeFile(path, bytes, kMaxPacket + 1); rc != 0) {
      Note(rc, loc::kImport, "packet " + Where(path) + ": " + Reason(rc));
      failed = rc;
      continue;
    }
    LeagueRecord r;
    std::string why;
    const Member* from = nullptr;
    if (!ParsePacket(bytes, r, why)) {
    } else if (r.league != s.file.league) {
      why = "of league " + std::to_string(r.league) + ", not this board's league " + std::to_string(s.file.league);
    } else if (r.season < s.file.season) {
      Note(0, loc::kPacket, "packet " + Where(path) + " is of the old season " + std::to_string(r.season) +
                                " (now " + std::to_string(s.file.season) + "): discarded");
      platform::RemoveFile(path);
      ++counts.oldSeason;
      continue;
    } else if (r.season > s.file.season) {
      // Its board has the new league file before this one: it waits for it here.
      Note(0, loc::kPacket, "packet " + Where(path) + " is of season " + std::to_string(r.season) +
                                ", after this board's " + std::to_string(s.file.season) +
                                ": it waits for the new league file");
      ++counts.waiting;
      continue;
    } else if ((from = s.file.Find(r.node)) == nullptr) {
      why = "node " + std::to_string(r.node) + " is no member of the league";
    } else if (!Verify(PacketSignedText(r), r.signature, from->publicKey)) {
      why = "its signature is not the key of node " + std::to_string(r.node);
    } else if (r.board != from->name) {
      why = "board \"" + r.board + "\" is not the name of node " + std::to_string(r.node) + " (" + from->name + ")";
    }
    if (!why.empty()) {
      MoveToBad(s, name, why);
      ++counts.bad;
      continue;
    }
    if (seen.count({r.node, r.seq}) != 0) {
      platform::RemoveFile(path);
      ++counts.duplicates;
      continue;
    }
    // In the log before it leaves the inbox: a run killed between the two finds it
    // again and drops it as a duplicate.
    if (int rc = AppendRecord(file, log, r); rc != 0) {
      failed = rc;
      break;
    }
    seen.insert({r.node, r.seq});
    platform::RemoveFile(path);
    ++counts.taken;
  }
  RebuildBoard(s, log);
  Flush(s, log);
  return failed;
}

std::string StatusText(const Setup& s) {
  std::string log;
  platform::ReadWholeFileShared(platform::ResolvePath(kLeagueLogName), log);
  std::map<long, std::vector<const LeagueRecord*>> byNode;
  const std::vector<LeagueRecord> records = CurrentRecords(s, log);
  for (const LeagueRecord& r : records) byNode[r.node].push_back(&r);
  char line[256];
  std::string out = "League " + std::to_string(s.file.league) + ", season " + std::to_string(s.file.season) +
                    "; this board: node " + std::to_string(s.node) + " (" + s.board + ")\n";
  std::snprintf(line, sizeof line, "%5s  %-24s %-22s %6s  %s\n", "node", "board", "address", "games",
                "last packet / missing in transit");
  out += line;
  for (const Member& m : s.file.members) {
    std::set<long> seqs;
    const LeagueRecord* last = nullptr;
    for (const LeagueRecord* r : byNode[m.node]) {
      seqs.insert(r->seq);
      if (last == nullptr || r->seq > last->seq) last = r;
    }
    std::vector<long> missing;
    if (last != nullptr)
      for (long q = 1; q < last->seq && missing.size() < 1000; ++q)
        if (seqs.count(q) == 0) missing.push_back(q);
    std::string lastText = last == nullptr ? "none" : "#" + std::to_string(last->seq) + " of " + last->date;
    std::snprintf(line, sizeof line, "%5ld  %-24.24s %-22.22s %6zu  %s / missing %s\n", m.node, m.name.c_str(),
                  m.address.c_str(), seqs.size(), lastText.c_str(), Ranges(missing).c_str());
    out += line;
  }
  std::map<long, size_t> marks = ReadMarks();
  for (const Link& link : s.links) {
    size_t waiting = 0;
    const size_t from = marks[link.node] > log.size() ? 0 : marks[link.node];
    ForEachLeagueRecord(std::string_view(log).substr(from), [&](const LeagueRecord& r, size_t) {
      if (Current(s, r) && r.node != link.node && (r.node == s.node || s.forward)) ++waiting;
    });
    out += "Link to node " + std::to_string(link.node) + ": outbox " + Where(link.outbox) + ", " +
           std::to_string(waiting) + " packet(s) not yet placed\n";
  }
  std::vector<std::string> inbox, bad;
  if (!s.inbox.empty()) {
    platform::ListDirectory(s.inbox, inbox);
    platform::ListDirectory(s.inbox + "/bad", bad);
    size_t waiting = 0;
    for (const std::string& n : inbox) waiting += IsPacketName(n) && platform::IsRegularFile(s.inbox + "/" + n);
    out += "Inbox " + Where(s.inbox) + ": " + std::to_string(waiting) + " packet(s) not yet taken\n";
    out += "Bad packets in " + Where(s.inbox + "/bad") + ": " + std::to_string(bad.size()) + "\n";
    for (const std::string& n : bad) out += "  " + n + "\n";
  }
  return out;
}

int LeagueScores(std::string& out, std::string& err) {
  if (!LeagueSet()) {
    err = "tumbler: league: no league is set: league_file is not in the settings\n";
    return 1;
  }
  Setup s;
  std::string why;
  if (int rc = LoadSetup(s, false, why); rc != 0) {
    Note(rc, loc::kSetup, why);
    return 1;
  }
  const std::string path = platform::ResolvePath(kLeagueLogName);
  std::string log;
  if (int rc = platform::ReadWholeFileShared(path, log); rc != 0 && rc != kFileNotFound) {
    Note(rc, loc::kImport, "league log " + Where(path) + ": " + Reason(rc));
    return 1;
  }
  out = BuildLeagueBoard(CurrentRecords(s, log));
  return 0;
}

namespace {

constexpr const char* kLeagueUsage =
    "Usage: tumbler league keygen SECRET-KEY-FILE   make a key pair (the public key in FILE.pub)\n"
    "       tumbler league sign LEAGUE-FILE SECRET-KEY-FILE   the coordinator signs the league file\n"
    "       tumbler league import    take the packets in the inbox (binkd's exec, cron)\n"
    "       tumbler league status    members, last packets, gaps, bad packets\n"
    "       tumbler league board     print the league scoreboard\n"
    "Run it in the door directory: the settings (tumbler.conf) name the league.\n";

int Fails(const std::string& text, int code = 1) {
  std::fputs(("tumbler: league: " + text + "\n").c_str(), stderr);
  return code;
}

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
  if ((what == "import" || what == "status" || what == "board") && argc == 1) {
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
    ImportCounts c;
    int rc = Import(s, c);
    std::printf("taken %d, duplicates %d, bad %d, old season %d, waiting %d\n", c.taken, c.duplicates, c.bad,
                c.oldSeason, c.waiting);
    return rc == 0 ? 0 : 1;
  }
  std::fputs(kLeagueUsage, argc == 0 || what == "-h" || what == "--help" ? stdout : stderr);
  return argc == 0 || what == "-h" || what == "--help" ? 0 : 2;
}

}  // namespace league
