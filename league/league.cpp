#include "league/league.h"
#include "league/league_log.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <utility>

#include "base/failures.h"
#include "base/text.h"
#include "league/fields.h"
#include "league/keys.h"
#include "platform/file_ops.h"
#include "platform/files.h"
#include "platform/system.h"
#include "scoretext/score_text.h"
#include "serial/sysop_log.h"
#include "settings/settings.h"

namespace league {

namespace {

// "NODE DIRECTORY"
bool ParseLink(const std::string& text, Link& link) {
  size_t sp = text.find_first_of(" \t");
  if (sp == std::string::npos) return false;
  // The directory is the rest of the line and may hold blanks: "12 /mail/out box" gives node 12
  // and "/mail/out box". The node must start the line; a leading blank leaves an empty number,
  // which WholeNumber refuses.
  link.outbox = text.substr(text.find_first_not_of(" \t", sp));
  return WholeNumber(std::string_view(text).substr(0, sp), kMaxNode, link.node) && !link.outbox.empty();
}

// Splits a path into its parent and last name, ignoring slashes at the end: "/mail/out/" gives
// "/mail" and "out", "/out" gives "/", and a bare "out" gives ".".
std::string ParentOf(const std::string& path, std::string& base) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  size_t slash = p.rfind('/');
  base = slash == std::string::npos ? p : p.substr(slash + 1);
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : p.substr(0, slash);
}

// Microseconds since 2026 by the file clock: a new epoch is later than the ones before
// it, and two boards' lost files are never made anew in one microsecond.
long EpochNow() {
  const int64_t us = platform::FileClockNow() / 1000 - int64_t{1767225600} * 1000000;
  return us < 1 ? 1 : us > kMaxEpoch ? kMaxEpoch : static_cast<long>(us);
}

std::string StatePath() { return platform::ResolvePath(kStateName); }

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

int LogFailed(int rc) {
  Note(rc, loc::kImport, "league log " + Where(LogPath()) + ": " + Reason(rc));
  return rc;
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

void HoldGame(const std::string& name, const std::string& total, const std::string& date, const std::string& why) {
  const std::string path = platform::ResolvePath(kHeldName);
  int rc = platform::AppendLocked(path, name + "\r\n" + total + "\r\n" + date + "\r\n");
  if (rc != 0)
    Note(rc, loc::kSetup, why + "; the game cannot be kept either: " + Where(path) + ": " + Reason(rc));
  else
    Note(kBadFileMode, loc::kSetup, why + " (this game is kept in " + Where(path) + " and sent once that is mended)");
}

}  // namespace

std::string Where(const std::string& path) { return platform::AbsolutePath(path); }

std::string Reason(int code) { return ErrorMessage(code); }

// Records of other seasons stay in the log but count for nothing: not for the board, the
// numbering, the duplicate check or the links.
bool Current(const Setup& s, const LeagueRecord& r) { return r.league == s.file.league && r.season == s.file.season; }

// Built beside the outbox and renamed in, so the mailer never sees half a packet.
int PlacePacket(const std::string& outbox, const std::string& name, const std::string& bytes) {
  // The outbox is not created here: a mistyped or unmounted directory is reported and the packet
  // waits.
  if (!platform::IsDirectory(outbox)) return kPathNotFound;
  std::string base;
  // For the outbox "/mail/out" the temporary file is "/mail/.out.NAME.tmp". The outbox's own name
  // is part of it, so links whose outboxes share a parent do not use the same file.
  const std::string temp = ParentOf(outbox, base) + "/." + base + "." + name + ".tmp";
  platform::RemoveFile(temp);  // left by a run that was killed
  if (int rc = platform::WriteNewFile(temp, bytes, 0644); rc != 0) return rc;
  int rc = platform::RenameFile(temp, outbox + "/" + name);
  if (rc != 0) platform::RemoveFile(temp);
  return rc;
}

Held HeldOf(const LeagueRecord& r, int64_t start) {
  Held h{r.node, r.epoch, r.seq, 0, start};
  std::memcpy(&h.sig, r.signature.data(), std::min<size_t>(8, r.signature.size()));
  return h;
}

Key KeyOf(const Held& h) { return {h.node, h.epoch, h.seq}; }
Key KeyOf(const LeagueRecord& r) { return {r.node, r.epoch, r.seq}; }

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

std::string LogPath() { return platform::ResolvePath(kLeagueLogName); }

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
                  std::vector<int64_t>* starts) {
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
    Note(rc, loc::kImport,
         "league files beside " + Where(LogPath()) + ": " + Reason(rc) +
             " (they are made anew from the league log next time)");
  }
  return 0;
}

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
      Note(0, loc::kSend,
           "the sent mark of node " + std::to_string(link.node) +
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
          Note(rc, loc::kSend,
               "outbox of node " + std::to_string(link.node) + " " + Where(link.outbox) + ": " + Reason(rc) +
                   " (the packet waits for the next run)");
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

// Keeps the league file in force, once, for the games played under it.
void KeepFile(const Setup& s) {
  const std::string path = platform::ResolvePath(kFilesName);
  std::string all;
  platform::ReadWholeFile(path, all);
  if (all.find(s.fileText) != std::string::npos) return;
  platform::AppendLocked(path, s.fileText);
}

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

// league_file is the switch: while it is empty RecordGame does nothing and the commands report
// that no league is set.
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
      why =
          "league_key " + Where(keyPath) + " is not the key of node " + std::to_string(s.node) + " in the league file";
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

}  // namespace league
