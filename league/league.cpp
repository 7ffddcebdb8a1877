#include "league/league.h"

#include <cstdio>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <unordered_map>
#include <algorithm>
#include <set>
#include <utility>

#include "base/failures.h"
#include "base/text.h"
#include "platform/archive.h"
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

// Microseconds since 2026 by the file clock: a new epoch is later than the ones before
// it, and two boards' lost files are never made anew in one microsecond.
long EpochNow() {
  const int64_t us = platform::FileClockNow() / 1000 - int64_t{1767225600} * 1000000;
  return us < 1 ? 1 : us > kMaxEpoch ? kMaxEpoch : static_cast<long>(us);
}

// One count held in the index file: 40 bytes each, in the log's order.
struct Held {
  int64_t node = 0, epoch = 0, seq = 0;
  uint64_t sig = 0;    // the signature's first eight bytes: the same count, the same game?
  int64_t start = 0;  // where its record starts in the log
};
static_assert(sizeof(Held) == 40);

Held HeldOf(const LeagueRecord& r, int64_t start) {
  Held h{r.node, r.epoch, r.seq, 0, start};
  std::memcpy(&h.sig, r.signature.data(), std::min<size_t>(8, r.signature.size()));
  return h;
}

struct Key {
  int64_t node, epoch, seq;
  bool operator==(const Key&) const = default;
};
struct KeyHash {
  size_t operator()(const Key& k) const {
    return std::hash<int64_t>{}(k.node * 0x9E3779B97F4A7C15ll ^ k.epoch * 0xC2B2AE3D27D4EB4Fll ^ k.seq);
  }
};
Key KeyOf(const Held& h) { return {h.node, h.epoch, h.seq}; }
Key KeyOf(const LeagueRecord& r) { return {r.node, r.epoch, r.seq}; }

// The state file: what the index, the rows and the board were made for, the log as
// it was left, and this board's count.
struct State {
  long league = 0, season = 0;
  long epoch = 0, seq = 0;
  platform::FileState log;
  int64_t indexBytes = 0;
  uint64_t chain = 0;  // a new number with each rebuild of the index
};

std::string StatePath() { return platform::ResolvePath(kStateName); }

bool ReadState(State& st) {
  std::string text;
  if (platform::ReadWholeFile(StatePath(), text, 4096) != 0) return false;
  unsigned long long inode = 0, chain = 0;
  long long size = 0, changed = 0, index = 0;
  if (std::sscanf(text.c_str(), "tumbler league state 1\n%ld %ld\n%ld %ld\n%llu %lld %lld\n%lld %llu\n", &st.league,
                  &st.season, &st.epoch, &st.seq, &inode, &size, &changed, &index, &chain) != 9)
    return false;
  st.log.inode = inode, st.log.size = size, st.log.changed = changed, st.indexBytes = index, st.chain = chain;
  return true;
}

int WriteState(platform::LockedFile& file, State& st) {
  if (int rc = platform::StateOfLocked(file, st.log); rc != 0) return rc;
  char text[256];
  std::snprintf(text, sizeof text, "tumbler league state 1\n%ld %ld\n%ld %ld\n%llu %lld %lld\n%lld %llu\n", st.league,
                st.season, st.epoch, st.seq, static_cast<unsigned long long>(st.log.inode),
                static_cast<long long>(st.log.size), static_cast<long long>(st.log.changed),
                static_cast<long long>(st.indexBytes), static_cast<unsigned long long>(st.chain));
  // In place and not flushed: a state file lost or torn makes the files anew from the
  // log (and a new epoch), never a wrong count.
  return platform::WriteFileAt(StatePath(), 0, text);
}

// The files made from the log still describe it: nothing but this code has written
// the log since (a copy put back, a lost file or a hand edit all change its inode,
// size or change time), and they are of this league and season.
bool Trusted(const Setup& s, platform::LockedFile& file, State& st) {
  if (!ReadState(st) || st.league != s.file.league || st.season != s.file.season) return false;
  platform::FileState now, index;
  if (platform::StateOfLocked(file, now) != 0 || now.inode != st.log.inode || now.size != st.log.size ||
      now.changed != st.log.changed)
    return false;
  if (!platform::StateOfName(platform::ResolvePath(kIndexName), index) || index.size != st.indexBytes) return false;
  return platform::IsRegularFile(platform::ResolvePath(kRowsName)) &&
         platform::IsRegularFile(platform::ResolvePath(kLeagueBoardName));
}

int WriteBoardTexts(const std::string& rowsText, const std::string& boardText) {
  const std::string rowsPath = platform::ResolvePath(kRowsName), board = platform::ResolvePath(kLeagueBoardName);
  int rc = platform::WriteFileAt(rowsPath, 0, rowsText);  // the state proves it, as the index
  if (rc != 0) {
    Note(rc, loc::kImport, "league board rows " + Where(rowsPath) + ": " + Reason(rc));
    return rc;
  }
  rc = platform::ReplaceFile(board, boardText);
  if (rc != 0) Note(rc, loc::kImport, "league board " + Where(board) + ": " + Reason(rc));
  return rc;
}

int WriteBoard(const std::vector<BoardRow>& rows) { return WriteBoardTexts(RowsText(rows), BoardText(rows)); }

std::string LogPath() { return platform::ResolvePath(kLeagueLogName); }

int LogFailed(int rc) {
  Note(rc, loc::kImport, "league log " + Where(LogPath()) + ": " + Reason(rc));
  return rc;
}

// The index, the rows and the board made anew from the whole log, and a new epoch for
// this board's count: its own log may have lost games that were sent.
int Rebuild(const Setup& s, platform::LockedFile& file, State& st) {
  State old;
  const bool hadState = ReadState(old);
  std::string log;
  if (int rc = platform::ReadLocked(file, log); rc != 0) return LogFailed(rc);
  std::string index;
  std::vector<LeagueRecord> current;
  long ownEpoch = hadState ? old.epoch : 0;
  ForEachLeagueRecordAt(log, [&](const LeagueRecord& r, size_t start, size_t) {
    if (r.node == s.node) ownEpoch = std::max(ownEpoch, r.epoch);
    if (!Current(s, r)) return;
    const Held h = HeldOf(r, static_cast<int64_t>(start));
    index.append(reinterpret_cast<const char*>(&h), sizeof h);
    current.push_back(r);
  });
  const std::string fix = LeagueLogRepair(log);
  std::string().swap(log);
  if (!fix.empty())
    if (int rc = platform::AppendToLocked(file, fix); rc != 0) return LogFailed(rc);
  std::vector<BoardRow> rows;
  MergeRows(rows, current);
  const std::string indexPath = platform::ResolvePath(kIndexName);
  if (int rc = platform::WriteFileAt(indexPath, 0, index); rc != 0) {
    Note(rc, loc::kImport, "league index " + Where(indexPath) + ": " + Reason(rc));
    return rc;
  }
  if (int rc = WriteBoard(rows); rc != 0) return rc;
  st = State{};
  st.league = s.file.league;
  st.season = s.file.season;
  st.epoch = std::max(EpochNow(), ownEpoch + 1);
  st.seq = 0;
  st.indexBytes = static_cast<int64_t>(index.size());
  st.chain = platform::NewMarkChain();
  if (int rc = WriteState(file, st); rc != 0) {
    Note(rc, loc::kImport, "league state " + Where(StatePath()) + ": " + Reason(rc));
    return rc;
  }
  return 0;
}

// The league log locked, with the files made from it describing it.
int OpenCurrent(const Setup& s, platform::LockedFile& file, State& st) {
  if (int rc = platform::OpenLocked(LogPath(), file); rc != 0) return LogFailed(rc);
  if (Trusted(s, file, st)) return 0;
  return Rebuild(s, file, st);
}

// Records at the log's end, on the disk before anything else goes, and into the index,
// the rows and the board. `starts` gets where each begins.
int AppendRecords(platform::LockedFile& file, State& st, const std::vector<LeagueRecord>& records,
                  std::vector<int64_t>* starts = nullptr) {
  if (records.empty()) return 0;
  std::string bytes, index;
  for (const LeagueRecord& r : records) {
    const Held h = HeldOf(r, st.log.size + static_cast<int64_t>(bytes.size()));
    if (starts != nullptr) starts->push_back(h.start);
    index.append(reinterpret_cast<const char*>(&h), sizeof h);
    bytes += LeagueLogText(r);
  }
  if (int rc = platform::AppendToLocked(file, bytes); rc != 0) return LogFailed(rc);
  if (int rc = platform::SyncLocked(file); rc != 0) return LogFailed(rc);
  const std::string indexPath = platform::ResolvePath(kIndexName);
  int rc = platform::WriteFileAt(indexPath, st.indexBytes, index);
  if (rc == 0) st.indexBytes += static_cast<int64_t>(index.size());
  std::string rowsText, boardText, newRows, newBoard;
  std::vector<BoardRow> rows;
  if (rc == 0) rc = platform::ReadWholeFile(platform::ResolvePath(kRowsName), rowsText);
  if (rc == 0 && records.size() == 1 &&
      platform::ReadWholeFile(platform::ResolvePath(kLeagueBoardName), boardText) == 0 &&
      SpliceRow(rowsText, boardText, records[0], newRows, newBoard)) {
    rc = WriteBoardTexts(newRows, newBoard);
  } else if (rc == 0) {
    if (!ReadRows(rowsText, rows)) rc = kBadFileMode;
    if (rc == 0) {
      MergeRows(rows, records);
      rc = WriteBoard(rows);
    }
  }
  if (rc == 0) rc = WriteState(file, st);
  if (rc != 0) {
    // The log has the records: the next run makes the rest anew from it.
    platform::RemoveFile(StatePath());
    Note(rc, loc::kImport, "league files beside " + Where(LogPath()) + ": " + Reason(rc) +
                               " (they are made anew from the league log next time)");
  }
  return 0;
}

// The sent marks: for each link, the offset into the log up to which its records are
// placed, and the signature of the record that ends there, which proves the offset.
struct Mark {
  size_t offset = 0;
  std::string sig;
};

std::map<long, Mark> ReadMarks() {
  std::map<long, Mark> marks;
  std::string text;
  if (platform::ReadWholeFile(platform::ResolvePath(kSentMarksName), text, platform::kTextFileLimit) != 0) return marks;
  for (size_t pos = 0; pos < text.size();) {
    size_t lf = text.find('\n', pos);
    std::string line = text.substr(pos, lf == std::string::npos ? std::string::npos : lf - pos);
    pos = lf == std::string::npos ? text.size() : lf + 1;
    long node = 0;
    unsigned long long offset = 0;
    char sig[40] = {};
    const int got = std::sscanf(line.c_str(), "%ld %llu %32s", &node, &offset, sig);
    if (got >= 2) marks[node] = Mark{static_cast<size_t>(offset), got == 3 ? sig : ""};
  }
  return marks;
}

// Whether the mark stands just after a record of the log whose signature it names.
bool MarkHolds(platform::LockedFile& file, int64_t logSize, const Mark& m) {
  if (m.offset == 0) return true;
  if (m.sig.size() != 32 || static_cast<int64_t>(m.offset) > logSize) return false;
  const size_t back = std::min<size_t>(m.offset, 400);
  std::string tail;
  if (platform::ReadLockedRange(file, static_cast<int64_t>(m.offset - back), back, tail) != 0 || tail.size() != back)
    return false;
  if (tail.size() < 2 || tail.compare(tail.size() - 2, 2, "\r\n") != 0) return false;
  const size_t lineStart = tail.rfind('\n', tail.size() - 3);
  const std::string line = tail.substr(lineStart == std::string::npos ? 0 : lineStart + 1);
  return line.find(" " + m.sig) != std::string::npos;
}

bool ForLink(const Setup& s, const Link& link, const LeagueRecord& r) {
  return Current(s, r) && r.node != link.node && (r.node == s.node || s.forward);
}

// Every record a link should have, from where it was left: this board's own games,
// and the others' too when this board forwards; never a link's own games back to it.
// A packet that cannot be placed waits (the mark stays before it) for the next run.
void Flush(const Setup& s, platform::LockedFile& file, int64_t logSize) {
  std::map<long, Mark> marks = ReadMarks();
  bool changed = false;
  for (const Link& link : s.links) {
    Mark& mark = marks[link.node];
    if (!MarkHolds(file, logSize, mark)) {
      Note(0, loc::kSend, "the sent mark of node " + std::to_string(link.node) +
                              " is not at a record of the league log (a log put back from a copy?): its records are "
                              "offered again from the start, and the far end drops what it has");
      mark = Mark{};
      changed = true;
    }
    if (static_cast<int64_t>(mark.offset) >= logSize) continue;
    std::string tail;
    if (int rc = platform::ReadLockedRange(file, static_cast<int64_t>(mark.offset),
                                           static_cast<size_t>(logSize) - mark.offset, tail);
        rc != 0) {
      LogFailed(rc);
      continue;
    }
    const size_t from = mark.offset;
    bool stopped = false;
    ForEachLeagueRecord(tail, [&](const LeagueRecord& r, size_t end) {
      if (stopped) return;
      if (ForLink(s, link, r)) {
        if (int rc = PlacePacket(link.outbox, PacketName(r), PacketText(r)); rc != 0) {
          Note(rc, loc::kSend, "outbox of node " + std::to_string(link.node) + " " + Where(link.outbox) + ": " +
                                   Reason(rc) + " (the packet waits for the next run)");
          stopped = true;
          return;
        }
      }
      mark = Mark{from + end, Hex(r.signature).substr(0, 32)};
      changed = true;
    });
  }
  if (!changed) return;
  std::string text;
  for (auto& [node, m] : marks) text += std::to_string(node) + " " + std::to_string(m.offset) + " " + m.sig + "\n";
  // A mark torn or lost is offered again from the start: duplicates, never a loss.
  const std::string path = platform::ResolvePath(kSentMarksName);
  if (int rc = platform::WriteFileAt(path, 0, text); rc != 0) Note(rc, loc::kSend, Where(path) + ": " + Reason(rc));
}

void MoveToBad(const Setup& s, const std::string& name, const std::string& why) {
  const std::string bad = s.inbox + "/bad";
  const std::string from = s.inbox + "/" + name;
  Note(kPathFileAccessError, loc::kPacket, "packet " + Where(from) + " refused: " + why + "; moved to " + Where(bad));
  int rc = platform::MakeDirectory(bad);
  std::string to = bad + "/" + name;
  for (int k = 1; rc == 0 && platform::IsRegularFile(to); ++k) to = bad + "/" + name + "." + std::to_string(k);
  if (rc == 0) rc = platform::RenameFile(from, to);
  if (rc == 0) {
    // The reason beside it, for `league status`.
    platform::RemoveFile(to + ".why");
    platform::WriteNewFile(to + ".why", why + "\n", 0644);
  }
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

// Games kept while the set-up was broken: name, total and date, each CR LF ended.
struct HeldGame {
  std::string name, total, date;
};

std::vector<HeldGame> ReadHeld() {
  std::vector<HeldGame> games;
  std::string text;
  if (platform::ReadWholeFile(platform::ResolvePath(kHeldName), text) != 0) return games;
  size_t pos = 0;
  std::string_view lines[3];
  int have = 0;
  std::string_view line;
  while (NextLogLine(text, pos, line)) {
    lines[have++] = line;
    if (have < 3) continue;
    have = 0;
    games.push_back({std::string(lines[0]), std::string(lines[1]), std::string(lines[2])});
  }
  return games;
}

void HoldGame(const std::string& name, const std::string& total, const std::string& date, const std::string& why) {
  const std::string path = platform::ResolvePath(kHeldName);
  int rc = platform::AppendLocked(path, name + "\r\n" + total + "\r\n" + date + "\r\n");
  if (rc != 0)
    Note(rc, loc::kSetup, why + "; the game cannot be kept either: " + Where(path) + ": " + Reason(rc));
  else
    Note(kBadFileMode, loc::kSetup, why + " (this game is kept in " + Where(path) + " and sent once that is mended)");
}

// Signs the games with this board's next counts and appends them; the held ones first.
int RecordGames(const Setup& s, std::vector<LeagueRecord> games) {
  platform::LockedFile file;
  State st;
  if (int rc = OpenCurrent(s, file, st); rc != 0) return rc;
  const std::vector<HeldGame> held = ReadHeld();
  std::vector<LeagueRecord> records;
  for (const HeldGame& g : held) {
    LeagueRecord r;
    if (RecordFields(g.name, g.total, g.date, r)) records.push_back(r);
  }
  for (LeagueRecord& g : games) records.push_back(std::move(g));
  for (LeagueRecord& r : records) {
    r.league = s.file.league;
    r.season = s.file.season;
    r.revision = s.file.revision;
    r.node = s.node;
    r.board = s.board;
    r.epoch = st.epoch;
    r.seq = ++st.seq;
    r.signature = Sign(PacketSignedText(r), s.secretKey);
  }
  if (int rc = AppendRecords(file, st, records); rc != 0) return rc;
  if (!held.empty()) platform::RemoveFile(platform::ResolvePath(kHeldName));
  Flush(s, file, st.log.size);
  return 0;
}

// The member list of the league file of that revision (this season), as this board
// kept it; the current one when it was never here. Found once per run (`kept`).
const LeagueFile& FileOf(const Setup& s, long revision, std::map<long, LeagueFile>& kept) {
  if (revision == 0 || revision == s.file.revision) return s.file;
  if (auto it = kept.find(revision); it != kept.end()) return it->second;
  LeagueFile& found = kept[revision];
  found = s.file;
  std::string all;
  if (platform::ReadWholeFile(platform::ResolvePath(kFilesName), all) != 0) return s.file;
  std::string coordinator;
  FromHex(SettingText("league_coordinator"), kPublicKeyBytes, coordinator);
  for (size_t pos = 0; pos < all.size();) {
    size_t next = all.find("tumbler league 1\n", pos + 1);
    if (next == std::string::npos) next = all.size();
    std::string why;
    LeagueFile f;
    if (ReadLeagueText(std::string_view(all).substr(pos, next - pos), coordinator, f, why) &&
        f.league == s.file.league && f.season == s.file.season && f.revision == revision) {
      found = f;
      break;
    }
    pos = next;
  }
  return found;
}

// Keeps the league file in force, once, for the games played under it.
void KeepFile(const Setup& s) {
  const std::string path = platform::ResolvePath(kFilesName);
  std::string all;
  platform::ReadWholeFile(path, all);
  if (all.find(s.fileText) != std::string::npos) return;
  platform::AppendLocked(path, s.fileText);
}

}  // namespace

void Note(int code, int location, const std::string& detail) {
  // File names in the inbox come from the far end: no control byte of theirs reaches
  // the sysop's terminal or the log.
  const std::string clean = EscapeControls(detail);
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
  s.fileText = text;
  for (const std::string& line : SettingList("league_outbox")) {
    Link link;
    if (!ParseLink(line, link)) {
      why = "league_outbox \"" + line + "\" is not \"NODE DIRECTORY\"";
      return kBadFileMode;
    }
    if (link.node == s.node) {
      why = "league_outbox names node " + std::to_string(link.node) + ", which is this board";
      return kBadFileMode;
    }
    link.outbox = platform::ResolvePath(link.outbox);
    // A board dropped from the league: the others go on (status names it).
    (s.file.Find(link.node) == nullptr ? s.strayLinks : s.links).push_back(link);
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
  LeagueRecord r;
  if (!RecordFields(name, NumberText(total), date, r))
    return Note(kBadFileMode, loc::kSend, "the game's total or date cannot be sent");
  Setup s;
  std::string why;
  if (int rc = LoadSetup(s, true, why); rc != 0) return HoldGame(r.name, r.total, r.date, why);
  KeepFile(s);
  if (RecordGames(s, {r}) != 0)
    HoldGame(r.name, r.total, r.date, "the league log " + Where(LogPath()) + " could not take the game");
}

namespace {

// A packet read and checked, waiting for its turn under the lock.
struct Candidate {
  std::string name;
  LeagueRecord r;
  bool done = false;
};

constexpr size_t kMostTaken = 100000;   // per run; the rest the next run
constexpr size_t kMostWaiting = 1000;   // packets for a later league file
constexpr size_t kBatch = 2000;         // records per hold of the lock, at most
// A hold of the lock longer than this makes the next batch half as large (a hub places
// each record in its outboxes while it holds the lock); a game's end waits one batch.
constexpr auto kLongHold = std::chrono::milliseconds(150);

// Packets that wait for a later league file, noted once each: the names noted.
std::set<std::string> ReadNoted() {
  std::set<std::string> noted;
  std::string text;
  platform::ReadWholeFile(platform::ResolvePath(kNotedName), text, platform::kTextFileLimit);
  for (size_t pos = 0; pos < text.size();) {
    size_t lf = text.find('\n', pos);
    if (lf == std::string::npos) break;
    noted.insert(text.substr(pos, lf - pos));
    pos = lf + 1;
  }
  return noted;
}

// The held record a conflicting packet's board gets back, so that it sees the clash too.
void SendBack(const Setup& s, platform::LockedFile& file, int64_t start, long node) {
  for (const Link& link : s.links) {
    if (link.node != node) continue;
    std::string bytes;
    if (platform::ReadLockedRange(file, start, 8192, bytes) != 0) return;
    bool first = true;
    ForEachLeagueRecord(bytes, [&](const LeagueRecord& r, size_t) {
      if (!first) return;
      first = false;
      if (int rc = PlacePacket(link.outbox, PacketName(r), PacketText(r)); rc != 0)
        Note(rc, loc::kSend, "outbox of node " + std::to_string(node) + " " + Where(link.outbox) + ": " + Reason(rc));
    });
  }
}

}  // namespace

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
  KeepFile(s);
  int failed = 0;
  // Read and checked without the lock: a game that ends meanwhile does not wait.
  std::vector<Candidate> cands;
  std::map<long, LeagueFile> files;
  const std::set<std::string> notedBefore = ReadNoted();
  std::set<std::string> noted;
  size_t waiting = 0, left = 0;
  for (const std::string& name : names) {
    const std::string path = s.inbox + "/" + name;
    if (!IsPacketName(name) || !platform::IsRegularFile(path)) continue;
    if (cands.size() >= kMostTaken) {
      ++left;
      continue;
    }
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
    } else if (r.season > s.file.season || (r.season == s.file.season && r.revision > s.file.revision)) {
      // Its board has a newer league file than this one: it waits for it here. What can
      // be told now is told now: a member's key signs for later files too.
      const Member* m = s.file.Find(r.node);
      if (m != nullptr && (!Verify(PacketSignedText(r), r.signature, m->publicKey) || r.board != m->name)) {
        why = "its signature is not the key of node " + std::to_string(r.node) + " (or its board name not the node's)";
      } else if (waiting >= kMostWaiting) {
        why = "more than " + std::to_string(kMostWaiting) + " packets wait for a later league file";
      } else {
        ++waiting;
        ++counts.waiting;
        noted.insert(name);
        if (notedBefore.count(name) == 0)
          Note(0, loc::kPacket, "packet " + Where(path) + " is of season " + std::to_string(r.season) + " revision " +
                                    std::to_string(r.revision) + ", after this board's league file (season " +
                                    std::to_string(s.file.season) + " revision " + std::to_string(s.file.revision) +
                                    "): it waits for the new league file");
        continue;
      }
    } else {
      // Judged by the league file it was played under, so every board judges alike.
      const LeagueFile& under = FileOf(s, r.revision, files);
      if ((from = under.Find(r.node)) == nullptr) {
        why = "node " + std::to_string(r.node) + " is no member of the league";
      } else if (!Verify(PacketSignedText(r), r.signature, from->publicKey)) {
        why = "its signature is not the key of node " + std::to_string(r.node);
      } else if (r.board != from->name) {
        why = "board \"" + r.board + "\" is not the name of node " + std::to_string(r.node) + " (" + from->name + ")";
      }
    }
    if (!why.empty()) {
      MoveToBad(s, name, why);
      ++counts.bad;
      continue;
    }
    cands.push_back({name, std::move(r)});
  }
  if (noted != notedBefore) platform::ReplaceFile(platform::ResolvePath(kNotedName), [&] {
      std::string t;
      for (const std::string& n : noted) t += n + "\n";
      return t;
    }());
  if (left > 0)
    Note(0, loc::kImport, std::to_string(left) + " packets more than " + std::to_string(kMostTaken) +
                              " are left in the inbox for the next import");

  // The counts held for the keys of the packets, from the index as it grows.
  struct Known {
    uint64_t sig;
    int64_t start;
  };
  std::unordered_map<Key, size_t, KeyHash> wanted;
  for (size_t k = 0; k < cands.size(); ++k) wanted.emplace(KeyOf(cands[k].r), k);
  std::unordered_map<Key, Known, KeyHash> known;
  uint64_t chain = 0;
  int64_t scanned = 0;
  const std::string indexPath = platform::ResolvePath(kIndexName);
  size_t batchSize = kBatch;
  for (size_t at = 0; at < cands.size() || at == 0;) {
    const auto began = std::chrono::steady_clock::now();
    std::optional<platform::LockedFile> held;
    platform::LockedFile& file = held.emplace();
    State st;
    if (int rc = OpenCurrent(s, file, st); rc != 0) return rc;
    if (st.chain != chain) {
      chain = st.chain;
      scanned = 0;
      known.clear();
    }
    if (scanned < st.indexBytes) {
      std::string more;
      platform::ReadFileRange(indexPath, scanned, static_cast<size_t>(st.indexBytes - scanned), more);
      for (size_t k = 0; k + sizeof(Held) <= more.size(); k += sizeof(Held)) {
        Held h;
        std::memcpy(&h, more.data() + k, sizeof h);
        if (wanted.count(KeyOf(h)) != 0) known.emplace(KeyOf(h), Known{h.sig, h.start});
      }
      scanned += static_cast<int64_t>(more.size() / sizeof(Held) * sizeof(Held));
    }
    std::vector<LeagueRecord> batch;
    std::vector<size_t> taken;
    for (; at < cands.size() && batch.size() < batchSize; ++at) {
      Candidate& c = cands[at];
      const Held h = HeldOf(c.r, 0);
      auto found = known.find(KeyOf(h));
      const std::string path = s.inbox + "/" + c.name;
      if (found == known.end()) {
        batch.push_back(c.r);
        taken.push_back(at);
        known.emplace(KeyOf(h), Known{h.sig, -1});
        continue;
      }
      if (found->second.sig == h.sig) {
        platform::RemoveFile(path);  // the same game again
        ++counts.duplicates;
        continue;
      }
      // Another game under a count this board holds: the sender's count was used
      // twice (its league files lost or put back).
      MoveToBad(s, c.name,
                "a different game under count " + std::to_string(c.r.seq) + " (epoch " + std::to_string(c.r.epoch) +
                    ") of node " + std::to_string(c.r.node) +
                    ", which this board holds already: a conflict (were that board's league files lost or put back?)");
      ++counts.bad;
      ++counts.conflicts;
      if (found->second.start >= 0) SendBack(s, file, found->second.start, c.r.node);
    }
    std::vector<int64_t> starts;
    if (int rc = AppendRecords(file, st, batch, &starts); rc != 0) {
      failed = rc;
      break;
    }
    for (size_t k = 0; k < taken.size(); ++k) known[KeyOf(cands[taken[k]].r)].start = starts[k];
    scanned = st.indexBytes;  // what this run appended is in `known` already
    Flush(s, file, st.log.size);
    held.reset();
    if (std::chrono::steady_clock::now() - began > kLongHold && batchSize > 16) batchSize /= 2;
    // On the disk before the packets leave the inbox: a run cut short finds them
    // again and drops them as duplicates.
    for (size_t k : taken) platform::RemoveFile(s.inbox + "/" + cands[k].name);
    counts.taken += static_cast<int>(taken.size());
    if (cands.empty()) break;
  }
  // Games kept while the set-up was broken go now if it is mended.
  if (!ReadHeld().empty()) {
    Setup keyed;
    std::string why;
    if (LoadSetup(keyed, true, why) == 0) RecordGames(keyed, {});
  }
  return failed;
}
namespace {
int Fails(const std::string& text, int code = 1) {
  std::fputs(("tumbler: league: " + text + "\n").c_str(), stderr);
  return code;
}
}  // namespace

std::string StatusText(const Setup& s) {
  char line[512];
  std::string out = "League " + std::to_string(s.file.league) + ", season " + std::to_string(s.file.season) +
                    " (revision " + std::to_string(s.file.revision) + "); this board: node " + std::to_string(s.node) +
                    " (" + EscapeControls(s.board) + ")\n";
  // The key as a game's end reads it: without it every game is held back.
  {
    Setup keyed;
    std::string why;
    if (LoadSetup(keyed, true, why) != 0)
      out += "PROBLEM: " + why + ": games are kept, not sent, until it is mended\n";
  }
  {
    // The made files up to date first (a new league file, a log put back).
    platform::LockedFile file;
    State st;
    OpenCurrent(s, file, st);
  }
  const size_t held = ReadHeld().size();
  if (held > 0) out += std::to_string(held) + " game(s) kept while the set-up was broken, sent with the next game or import\n";
  // Counts held, by node and epoch, from the index; the last record's date from the log.
  std::map<long, std::map<long, std::set<long>>> counts;
  std::map<long, Held> last;
  std::string index;
  State st;
  const bool current = ReadState(st) && st.league == s.file.league && st.season == s.file.season;
  if (current) platform::ReadFileRange(platform::ResolvePath(kIndexName), 0, static_cast<size_t>(st.indexBytes), index);
  for (size_t k = 0; k + sizeof(Held) <= index.size(); k += sizeof(Held)) {
    Held h;
    std::memcpy(&h, index.data() + k, sizeof h);
    counts[h.node][h.epoch].insert(h.seq);
    auto [it, fresh] = last.emplace(h.node, h);
    if (!fresh && std::pair(it->second.epoch, it->second.seq) < std::pair(h.epoch, h.seq)) it->second = h;
  }
  std::snprintf(line, sizeof line, "%5s  %-24s %-22s %6s  %s\n", "node", "board", "address", "games",
                "last packet / missing in transit");
  out += line;
  for (const Member& m : s.file.members) {
    size_t games = 0;
    for (auto& [epoch, seqs] : counts[m.node]) games += seqs.size();
    std::string lastText = "none", missingText = "-";
    if (auto it = last.find(m.node); it != last.end()) {
      std::string date = "?", bytes;
      if (platform::ReadFileRange(LogPath(), it->second.start, 8192, bytes) == 0)
        ForEachLeagueRecord(bytes, [&](const LeagueRecord& r, size_t) {
          if (date == "?") date = r.date;
        });
      lastText = "#" + std::to_string(it->second.seq) + " of " + EscapeControls(date);
      const std::set<long>& seqs = counts[m.node][static_cast<long>(it->second.epoch)];
      std::vector<long> missing;
      for (long q = 1; q < it->second.seq && missing.size() < 1000; ++q)
        if (seqs.count(q) == 0) missing.push_back(q);
      missingText = Ranges(missing);
      if (counts[m.node].size() > 1) missingText += " (count begun anew " + std::to_string(counts[m.node].size() - 1) + " time(s))";
    }
    std::snprintf(line, sizeof line, "%5ld  %-24.24s %-22.22s %6zu  %s / missing %s\n", m.node,
                  EscapeControls(m.name).c_str(), EscapeControls(m.address).c_str(), games, lastText.c_str(), missingText.c_str());
    out += line;
  }
  {
    platform::LockedFile file;
    std::map<long, Mark> marks = ReadMarks();
    platform::FileState logState;
    const int64_t size = platform::StateOfName(LogPath(), logState) ? logState.size : 0;
    for (const Link& link : s.links) {
      size_t waiting = 0;
      Mark m = marks[link.node];
      std::string tail;
      platform::ReadFileRange(LogPath(), static_cast<int64_t>(m.offset), static_cast<size_t>(std::max<int64_t>(0, size - static_cast<int64_t>(m.offset))), tail);
      ForEachLeagueRecord(tail, [&](const LeagueRecord& r, size_t) { waiting += ForLink(s, link, r); });
      out += "Link to node " + std::to_string(link.node) + ": outbox " + Where(link.outbox) + ", " +
             std::to_string(waiting) + " packet(s) not yet placed\n";
    }
  }
  for (const Link& link : s.strayLinks)
    out += "PROBLEM: league_outbox names node " + std::to_string(link.node) +
           ", which is no member in the league file: nothing goes to " + Where(link.outbox) +
           " (remove the line, or wait for the league file that adds it)\n";
  std::vector<std::string> inbox, bad;
  if (!s.inbox.empty()) {
    platform::ListDirectory(s.inbox, inbox);
    platform::ListDirectory(s.inbox + "/bad", bad);
    size_t waiting = 0;
    for (const std::string& n : inbox) waiting += IsPacketName(n) && platform::IsRegularFile(s.inbox + "/" + n);
    out += "Inbox " + Where(s.inbox) + ": " + std::to_string(waiting) + " packet(s) not yet taken\n";
    std::vector<std::string> packets;
    size_t conflicts = 0;
    std::string listed;
    for (const std::string& n : bad) {
      if (n.size() > 4 && n.compare(n.size() - 4, 4, ".why") == 0) continue;
      packets.push_back(n);
      std::string why;
      platform::ReadWholeFile(s.inbox + "/bad/" + n + ".why", why, 4096);
      while (!why.empty() && why.back() == '\n') why.pop_back();
      conflicts += why.find("a conflict") != std::string::npos;
      listed += "  " + EscapeControls(n) + (why.empty() ? "" : ": " + EscapeControls(why)) + "\n";
    }
    out += "Bad packets in " + Where(s.inbox + "/bad") + ": " + std::to_string(packets.size()) + "\n" + listed;
    if (conflicts > 0)
      out += "PROBLEM: " + std::to_string(conflicts) +
             " conflict(s): a board used a count twice; its games under those counts are not on the league board\n";
  }
  return out;
}

namespace {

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
