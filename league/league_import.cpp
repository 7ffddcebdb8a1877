// The import: the packets in the inbox checked, then taken into the league log in batches.
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/failures.h"
#include "base/text.h"
#include "league/fields.h"
#include "league/keys.h"
#include "league/league.h"
#include "league/league_log.h"
#include "platform/file_ops.h"
#include "platform/files.h"
#include "settings/settings.h"

namespace league {

namespace {

// A packet read and checked, waiting for its turn under the lock.
struct Candidate {
  std::string name;
  LeagueRecord r;
  bool done = false;
};

constexpr size_t kMostTaken = 100000;  // per run; the rest the next run
constexpr size_t kMostWaiting = 1000;  // packets for a later league file
constexpr size_t kBatch = 2000;        // records per hold of the lock, at most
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

// What the reading of the inbox keeps between its packets.
struct Sorting {
  std::map<long, LeagueFile> files;
  std::set<std::string> notedBefore, noted;
  size_t waiting = 0;
};

// Whether the packet read goes on to be taken or refused (`why`); false when it is
// dealt with here: of an old season, or waiting for a later league file.
bool JudgePacket(const Setup& s, const std::string& name, const std::string& path, const std::string& bytes,
                 LeagueRecord& r, std::string& why, ImportCounts& counts, Sorting& sort) {
  const Member* from = nullptr;
  if (!ParsePacket(bytes, r, why)) {
  } else if (r.league != s.file.league) {
    why = "of league " + std::to_string(r.league) + ", not this board's league " + std::to_string(s.file.league);
  } else if (r.season < s.file.season) {
    Note(0, loc::kPacket,
         "packet " + Where(path) + " is of the old season " + std::to_string(r.season) + " (now " +
             std::to_string(s.file.season) + "): discarded");
    platform::RemoveFile(path);
    ++counts.oldSeason;
    return false;
  } else if (r.season > s.file.season || (r.season == s.file.season && r.revision > s.file.revision)) {
    // Its board has a newer league file than this one: it waits for it here. What can
    // be told now is told now: a member's key signs for later files too.
    const Member* m = s.file.Find(r.node);
    if (m != nullptr && (!Verify(PacketSignedText(r), r.signature, m->publicKey) || r.board != m->name)) {
      why = "its signature is not the key of node " + std::to_string(r.node) + " (or its board name not the node's)";
    } else if (sort.waiting >= kMostWaiting) {
      why = "more than " + std::to_string(kMostWaiting) + " packets wait for a later league file";
    } else {
      ++sort.waiting;
      ++counts.waiting;
      sort.noted.insert(name);
      if (sort.notedBefore.count(name) == 0)
        Note(0, loc::kPacket,
             "packet " + Where(path) + " is of season " + std::to_string(r.season) + " revision " +
                 std::to_string(r.revision) + ", after this board's league file (season " +
                 std::to_string(s.file.season) + " revision " + std::to_string(s.file.revision) +
                 "): it waits for the new league file");
      return false;
    }
  } else {
    // Judged by the league file it was played under, so every board judges alike.
    const LeagueFile& under = FileOf(s, r.revision, sort.files);
    if ((from = under.Find(r.node)) == nullptr) {
      why = "node " + std::to_string(r.node) + " is no member of the league";
    } else if (!Verify(PacketSignedText(r), r.signature, from->publicKey)) {
      why = "its signature is not the key of node " + std::to_string(r.node);
    } else if (r.board != from->name) {
      why = "board \"" + r.board + "\" is not the name of node " + std::to_string(r.node) + " (" + from->name + ")";
    }
  }
  return true;
}

// Read and checked without the lock: a game that ends meanwhile does not wait. The
// packets refused are moved to bad/ here. 0, or the code of a packet not read.
int ReadCandidates(const Setup& s, const std::vector<std::string>& names, ImportCounts& counts,
                   std::vector<Candidate>& cands) {
  int failed = 0;
  Sorting sort;
  sort.notedBefore = ReadNoted();
  size_t left = 0;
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
    if (!JudgePacket(s, name, path, bytes, r, why, counts, sort)) continue;
    if (!why.empty()) {
      MoveToBad(s, name, why);
      ++counts.bad;
      continue;
    }
    cands.push_back({name, std::move(r)});
  }
  if (sort.noted != sort.notedBefore)
    platform::ReplaceFile(platform::ResolvePath(kNotedName), [&] {
      std::string t;
      for (const std::string& n : sort.noted) t += n + "\n";
      return t;
    }());
  if (left > 0)
    Note(0, loc::kImport,
         std::to_string(left) + " packets more than " + std::to_string(kMostTaken) +
             " are left in the inbox for the next import");
  return failed;
}

// The counts held for the keys of the packets, from the index as it grows.
struct Known {
  uint64_t sig;
  int64_t start;
};
struct IndexSeen {
  std::unordered_map<Key, size_t, KeyHash> wanted;
  std::unordered_map<Key, Known, KeyHash> known;
  uint64_t chain = 0;
  int64_t scanned = 0;
  std::string indexPath;
};

// What the index holds beyond what was read of it; all of it again after a rebuild.
void CatchUp(IndexSeen& seen, const State& st) {
  if (st.chain != seen.chain) {
    seen.chain = st.chain;
    seen.scanned = 0;
    seen.known.clear();
  }
  if (seen.scanned < st.indexBytes) {
    std::string more;
    platform::ReadFileRange(seen.indexPath, seen.scanned, static_cast<size_t>(st.indexBytes - seen.scanned), more);
    for (size_t k = 0; k + sizeof(Held) <= more.size(); k += sizeof(Held)) {
      Held h;
      std::memcpy(&h, more.data() + k, sizeof h);
      if (seen.wanted.count(KeyOf(h)) != 0) seen.known.emplace(KeyOf(h), Known{h.sig, h.start});
    }
    seen.scanned += static_cast<int64_t>(more.size() / sizeof(Held) * sizeof(Held));
  }
}

// The next candidates up to a batch: new ones into `batch` (`taken` their places),
// duplicates removed, conflicts refused.
void SortBatch(const Setup& s, platform::LockedFile& file, std::vector<Candidate>& cands, size_t& at, size_t batchSize,
               IndexSeen& seen, ImportCounts& counts, std::vector<LeagueRecord>& batch, std::vector<size_t>& taken) {
  for (; at < cands.size() && batch.size() < batchSize; ++at) {
    Candidate& c = cands[at];
    const Held h = HeldOf(c.r, 0);
    auto found = seen.known.find(KeyOf(h));
    const std::string path = s.inbox + "/" + c.name;
    if (found == seen.known.end()) {
      batch.push_back(c.r);
      taken.push_back(at);
      seen.known.emplace(KeyOf(h), Known{h.sig, -1});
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
}

// The candidates into the league log, a batch per hold of the lock. An error code when
// the log cannot be opened; `failed` gets the code of a batch that was not appended.
int TakeCandidates(const Setup& s, std::vector<Candidate>& cands, ImportCounts& counts, int& failed) {
  IndexSeen seen;
  for (size_t k = 0; k < cands.size(); ++k) seen.wanted.emplace(KeyOf(cands[k].r), k);
  seen.indexPath = platform::ResolvePath(kIndexName);
  size_t batchSize = kBatch;
  for (size_t at = 0; at < cands.size() || at == 0;) {
    const auto began = std::chrono::steady_clock::now();
    std::optional<platform::LockedFile> held;
    platform::LockedFile& file = held.emplace();
    State st;
    if (int rc = OpenCurrent(s, file, st); rc != 0) return rc;
    CatchUp(seen, st);
    std::vector<LeagueRecord> batch;
    std::vector<size_t> taken;
    SortBatch(s, file, cands, at, batchSize, seen, counts, batch, taken);
    std::vector<int64_t> starts;
    if (int rc = AppendRecords(file, st, batch, &starts); rc != 0) {
      failed = rc;
      break;
    }
    for (size_t k = 0; k < taken.size(); ++k) seen.known[KeyOf(cands[taken[k]].r)].start = starts[k];
    seen.scanned = st.indexBytes;  // what this run appended is in `known` already
    Flush(s, file, st.log.size);
    held.reset();
    if (std::chrono::steady_clock::now() - began > kLongHold && batchSize > 16) batchSize /= 2;
    // On the disk before the packets leave the inbox: a run cut short finds them
    // again and drops them as duplicates.
    for (size_t k : taken) platform::RemoveFile(s.inbox + "/" + cands[k].name);
    counts.taken += static_cast<int>(taken.size());
    if (cands.empty()) break;
  }
  return 0;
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
  std::vector<Candidate> cands;
  int failed = ReadCandidates(s, names, counts, cands);
  if (int rc = TakeCandidates(s, cands, counts, failed); rc != 0) return rc;
  // Games kept while the set-up was broken go now if it is mended.
  if (!ReadHeld().empty()) {
    Setup keyed;
    std::string why;
    if (LoadSetup(keyed, true, why) == 0) RecordGames(keyed, {});
  }
  return failed;
}

}  // namespace league
