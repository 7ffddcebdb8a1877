// The scoreboard "tbtopscs.dat": every named player's standing, highest first.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "door/errors.h"
#include "base/failures.h"
#include "door/input.h"
#include "dropfile/caller_record.h"
#include "game/game.h"
#include "game/scores.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/system.h"
#include "serial/serial.h"
#include "term/clear.h"
#include "term/put_text.h"
#include "term/show_file.h"

namespace {

// NumberText of a total, the short way for a whole number of up to seven digits.
std::string TotalText(float total) {
  if (total >= 1 && total < 1e7f && total == std::floor(total))
    return " " + std::to_string(static_cast<uint32_t>(total));
  return NumberText(total);
}

// Blocks that never move once filled, so the table grows without a copy of itself
// (which would double its peak) and with at most one block to spare.
template <class T, size_t kBlock>
struct BlockList {
  std::vector<std::unique_ptr<T[]>> blocks;
  size_t size = 0;
  T& operator[](size_t k) { return blocks[k / kBlock][k % kBlock]; }
  const T& operator[](size_t k) const { return blocks[k / kBlock][k % kBlock]; }
  T& Add() {
    if (size % kBlock == 0) blocks.push_back(std::make_unique<T[]>(kBlock));
    return (*this)[size++];
  }
};

// One player's last counting record, with its name when the name is short (most are),
// so that a record's visit to its player is one fetch. About 35 bytes a player in all
// with the index slot, so the memory follows the players, never the records.
struct Player {
  static constexpr size_t kInline = 12;
  char name[kInline] = {};  // the name, or where it starts in the name blocks
  uint16_t nameLength = 0;
  uint32_t last = 0;        // which counting record of the log it is
  float total = 0;
  uint32_t date = 0;        // mm-dd-yyyy as eight decimal digits, or kOddDate | index
};
static_assert(sizeof(Player) == 28);
constexpr uint32_t kOddDate = 0xF0000000u;  // no digit of a packed date is above 9
constexpr uint32_t kNoDate = 0x0fffffffu;
static_assert(kMaxLogLine < 1 << 16);

// mm-dd-yyyy packed four bits a digit; false for any other form.
bool PackDate(std::string_view d, uint32_t& packed) {
  if (d.size() != 10 || d[2] != '-' || d[5] != '-') return false;
  uint32_t v = 0;
  for (size_t k : {0, 1, 3, 4, 6, 7, 8, 9}) {
    const auto digit = static_cast<uint32_t>(static_cast<unsigned char>(d[k]) - '0');
    if (digit > 9) return false;
    v = v << 4 | digit;
  }
  packed = v;
  return true;
}

void AppendPackedDate(std::string& out, uint32_t v) {
  char d[10];
  size_t shift = 28;
  for (size_t k : {0, 1, 3, 4, 6, 7, 8, 9}) {
    d[k] = static_cast<char>('0' + (v >> shift & 0xf));
    shift -= 4;
  }
  d[2] = d[5] = '-';
  out.append(d, sizeof d);
}

// The rank of a total: as the table shows it (seven digits), not as the log holds it;
// a whole number under ten million is shown exactly, so it is its own key.
inline float KeyOf(float total) {
  if (std::fabs(total) < 1e7f && static_cast<float>(static_cast<int32_t>(total)) == total) return total;
  return LeadingValue(TotalText(total));
}

// The columns a name and a total take on the board.
constexpr size_t kColumn = 20;

// A name that its board line's first column gives back: one no longer than the column
// and not ending in a dot, which the padding would take in ("Jr." and "Jr" fill it
// alike). When every name on a board is of this kind, no two lines start alike.
bool PlainName(std::string_view name) { return name.size() <= kColumn && (name.empty() || name.back() != '.'); }

void AppendPadded(std::string& out, std::string_view text) {
  out += text;
  if (text.size() < kColumn) out.append(kColumn - text.size(), '.');
}

struct PlayerTable {
  static constexpr size_t kBlock = 4096;
  BlockList<Player, kBlock> players;
  // Names one after another in blocks that a name never straddles.
  static constexpr size_t kNameBlock = 1 << 16;
  std::vector<std::unique_ptr<char[]>> nameBlocks;
  size_t nameFree = 0;
  std::vector<std::string> oddDates;  // one per player whose date is of another form
  std::vector<uint32_t> freeOddDates;
  // Open addressing: player number + 1, 0 for an empty slot, at most 4/5 full; while
  // there are fewer than 2^24 players, the top byte holds 8 more bits of the name's
  // hash, so most slots of other names are passed without looking at their names.
  std::vector<uint32_t> index = std::vector<uint32_t>(1024);
  bool tagged = true;
  static constexpr uint32_t kTagged = 1u << 24;
  bool plainNames = true;

  // Names of up to sixteen bytes (most) the short way: two words mixed by multiplying.
  static uint64_t Hash(std::string_view name) {
    if (name.size() > 16) return std::hash<std::string_view>{}(name);
    uint64_t a = 0, b = 0;
    std::memcpy(&a, name.data(), std::min<size_t>(name.size(), 8));
    if (name.size() > 8) std::memcpy(&b, name.data() + 8, name.size() - 8);
    uint64_t h = a * 0x9E3779B97F4A7C15ull ^ ((b * 0xD6E8FEB86659FD93ull) << 31 | (b * 0xD6E8FEB86659FD93ull) >> 33);
    h ^= name.size() ^ h >> 32;
    h *= 0xBF58476D1CE4E5B9ull;
    return h ^ h >> 29;
  }
  uint32_t Entry(size_t player, uint64_t hash) const {
    const auto n = static_cast<uint32_t>(player + 1);
    return tagged ? n | static_cast<uint32_t>(hash >> 56) << 24 : n;
  }

  std::string_view NameOf(const Player& p) const {
    if (p.nameLength <= Player::kInline) return {p.name, p.nameLength};
    uint32_t at = 0;
    std::memcpy(&at, p.name, sizeof at);
    return {nameBlocks[at / kNameBlock].get() + at % kNameBlock, p.nameLength};
  }

  void Prefetch(uint64_t hash) const { __builtin_prefetch(&index[hash & (index.size() - 1)]); }

  // The player a name's first slot holds, fetched ahead of its record's visit.
  void PrefetchPlayer(uint64_t hash) const {
    const uint32_t e = index[hash & (index.size() - 1)];
    if (e != 0) __builtin_prefetch(&players[(tagged ? e & (kTagged - 1) : e) - 1]);
  }

  uint32_t StoreName(std::string_view name) {
    if (nameBlocks.empty() || nameFree + name.size() > kNameBlock) {
      nameBlocks.push_back(std::make_unique<char[]>(kNameBlock));
      nameFree = 0;
    }
    std::memcpy(nameBlocks.back().get() + nameFree, name.data(), name.size());
    const size_t at = (nameBlocks.size() - 1) * kNameBlock + nameFree;
    nameFree += name.size();
    return static_cast<uint32_t>(at);
  }

  Player& Find(std::string_view name, uint64_t hash) {
    const size_t mask = index.size() - 1;
    const uint32_t tag = Entry(0, hash) & ~(kTagged - 1);
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      const uint32_t e = index[i];
      if (e == 0) return Add(name, hash, i);
      if (tagged && (e & ~(kTagged - 1)) != tag) continue;
      Player& p = players[(tagged ? e & (kTagged - 1) : e) - 1];
      if (p.nameLength == name.size() && NameOf(p) == name) return p;
    }
  }

  Player& Add(std::string_view name, uint64_t hash, size_t slot) {
    index[slot] = Entry(players.size, hash);
    plainNames = plainNames && PlainName(name);
    Player& p = players.Add();
    p.nameLength = static_cast<uint16_t>(name.size());
    if (name.size() <= Player::kInline) {
      std::memcpy(p.name, name.data(), name.size());
    } else {
      const uint32_t at = StoreName(name);
      std::memcpy(p.name, &at, sizeof at);
    }
    p.date = kOddDate | kNoDate;
    if (players.size * 5 > index.size() * 4 || (tagged && players.size + 1 >= kTagged))
      Grow(players.size * 5 > index.size() * 4 ? index.size() * 2 : index.size());
    return p;
  }

  void Grow(size_t size) {
    if (players.size + 1 >= kTagged) tagged = false;
    std::vector<uint32_t>().swap(index);
    index.resize(size);
    const size_t mask = size - 1;
    for (size_t k = 0; k < players.size; ++k) {
      const uint64_t hash = Hash(NameOf(players[k]));
      size_t i = hash & mask;
      while (index[i] != 0) i = (i + 1) & mask;
      index[i] = Entry(k, hash);
    }
  }

  static bool HasOddDate(const Player& p) {
    return (p.date & kOddDate) == kOddDate && (p.date & ~kOddDate) != kNoDate;
  }

  void SetPacked(Player& p, uint32_t packed) {
    if (HasOddDate(p)) freeOddDates.push_back(p.date & ~kOddDate);
    p.date = packed;
  }

  // A date of another form than mm-dd-yyyy.
  void SetDate(Player& p, std::string_view date) {
    if (HasOddDate(p)) {
      oddDates[p.date & ~kOddDate].assign(date);
    } else if (!freeOddDates.empty()) {
      p.date = kOddDate | freeOddDates.back();
      freeOddDates.pop_back();
      oddDates[p.date & ~kOddDate].assign(date);
    } else {
      p.date = kOddDate | static_cast<uint32_t>(oddDates.size());
      oddDates.emplace_back(date);
    }
  }
};

// Pieces of the scoreboard file go out in blocks of this size.
constexpr size_t kOutBlock = 1 << 16;

}  // namespace

bool BuildScoreboard(const TextPieces& log, const std::function<void(std::string_view)>& out) {
  // Only each player's last record counts, so keep one entry per name. The records are
  // read as ForEachScoreRecord reads them (a total line without a number, or an empty
  // date, passes the record over).
  PlayerTable table;
  uint32_t counted = 0;
  // A record's index slot is fetched kAhead records before its visit and its player
  // half way: the table is larger than the cache, and the records come faster than
  // one fetch after another.
  struct Pending {
    std::string name;
    uint64_t hash = 0;
    float total = 0;
    uint32_t date = 0;
    std::string oddDate;  // when the date is of another form
  };
  constexpr size_t kAhead = 8;
  Pending ring[kAhead];
  size_t taken = 0;
  auto visit = [&](Pending& q) {
    Player& p = table.Find(q.name, q.hash);
    p.last = counted++;
    p.total = q.total;
    if (q.oddDate.empty())
      table.SetPacked(p, q.date);
    else
      table.SetDate(p, q.oddDate);
  };
  ForEachRecordLines(log, [&](std::string_view (&lines)[3]) {
    if (!BeginsWithNumber(lines[1])) return;
    const std::string_view date = SkipBlanks(lines[2]);
    if (date.empty()) return;
    const std::string_view name = SkipBlanks(lines[0]);
    if (name.empty()) return;
    Pending& q = ring[taken % kAhead];
    if (taken >= kAhead) visit(q);
    q.name.assign(name);
    q.hash = PlayerTable::Hash(name);
    q.total = TotalOf(lines[1]);
    q.oddDate.clear();
    if (!PackDate(date, q.date)) q.oddDate.assign(date);
    table.Prefetch(q.hash);
    if (taken >= kAhead / 2) table.PrefetchPlayer(ring[(taken - kAhead / 2) % kAhead].hash);
    ++taken;
  });
  for (size_t k = taken > kAhead ? taken - kAhead : 0; k < taken; ++k) visit(ring[k % kAhead]);
  std::vector<uint32_t>().swap(table.index);

  // Highest first; ties keep the order of the players' last records. Each block of
  // players is sorted where it lies and the blocks are merged, so no second table.
  auto before = [](const Player& a, const Player& b) {
    const float ka = KeyOf(a.total), kb = KeyOf(b.total);
    return ka != kb ? ka > kb : a.last < b.last;
  };
  const size_t count = table.players.size;
  struct Run {
    Player* at;
    Player* end;
  };
  std::vector<Run> runs;
  for (size_t first = 0; first < count; first += PlayerTable::kBlock) {
    Player* block = &table.players[first];
    Player* end = block + std::min(PlayerTable::kBlock, count - first);
    std::sort(block, end, before);
    runs.push_back({block, end});
  }
  auto later = [&](const Run& a, const Run& b) { return before(*b.at, *a.at); };
  std::make_heap(runs.begin(), runs.end(), later);

  std::string block(kScoreboardBanner);
  block += "\r\n";
  block.reserve(kOutBlock + 2 * kMaxLogLine + 64);
  while (!runs.empty()) {
    std::pop_heap(runs.begin(), runs.end(), later);
    Run& run = runs.back();
    const Player& p = *run.at;
    AppendPadded(block, table.NameOf(p));
    AppendPadded(block, TotalText(p.total));
    if ((p.date & kOddDate) == kOddDate)
      block += table.oddDates[p.date & ~kOddDate];
    else
      AppendPackedDate(block, p.date);
    block += "\r\n";
    if (block.size() >= kOutBlock) {
      out(block);
      block.clear();
    }
    if (++run.at == run.end)
      runs.pop_back();
    else
      std::push_heap(runs.begin(), runs.end(), later);
  }
  out(block);
  return table.plainNames;
}

namespace {

// The key of a board line of a plain name: its total column, padding off.
bool LineKey(std::string_view line, float& key) {
  if (line.size() < 2 * kColumn) return false;
  std::string_view total = line.substr(kColumn, kColumn);
  while (!total.empty() && total.back() == '.') total.remove_suffix(1);
  return ParseLeadingNumber(total, key);
}

struct BoardProbe {
  const platform::ReadAt& read;
  off_t size;
  std::string buffer = std::string(2 * kMaxLogLine + 4 * kColumn + 16, '\0');

  // The line starting at `at`, LF included.
  bool LineAt(off_t at, std::string_view& line) {
    const size_t got = read(at, buffer.data(), buffer.size());
    const void* lf = std::memchr(buffer.data(), '\n', got);
    if (lf == nullptr) return false;
    line = std::string_view(buffer.data(), static_cast<size_t>(static_cast<const char*>(lf) - buffer.data()) + 1);
    return true;
  }
  // The first line start at or after `from` (which is inside a line or at its start).
  bool LineStartFrom(off_t from, off_t& start) {
    std::string_view line;
    if (!LineAt(from - 1, line)) return false;
    start = from - 1 + static_cast<off_t>(line.size());
    return true;
  }
  // Where a line of `key` goes among the lines from `lo` on: after all of at least its
  // key (they are older). False on a line not of the board's form.
  bool Place(float key, off_t lo, off_t& at) {
    off_t hi = size;
    constexpr off_t kNear = 64 << 10;  // over twice the longest line
    std::string_view line;
    float k = 0;
    while (hi - lo > kNear) {
      off_t p = 0;
      if (!LineStartFrom(lo + (hi - lo) / 2, p) || p >= hi || !LineAt(p, line) || !LineKey(line, k)) return false;
      if (k >= key)
        lo = p + static_cast<off_t>(line.size());
      else
        hi = p;
    }
    // The few lines left, in one read: lo and hi are where lines start.
    std::string near(static_cast<size_t>(hi - lo), '\0');
    if (read(lo, near.data(), near.size()) != near.size()) return false;
    for (size_t p = 0; p < near.size();) {
      const void* lf = std::memchr(near.data() + p, '\n', near.size() - p);
      if (lf == nullptr) return false;
      const size_t end = static_cast<size_t>(static_cast<const char*>(lf) - near.data()) + 1;
      if (!LineKey(std::string_view(near.data() + p, end - p), k)) return false;
      if (k < key) {
        at = lo + static_cast<off_t>(p);
        return true;
      }
      p = end;
    }
    at = hi;
    return true;
  }
};

}  // namespace

bool UpdateScoreboard(std::string_view added, const TextPieces& old, const platform::ReadAt& probe, off_t oldSize,
                      const std::function<void(std::string_view)>& out, bool& extendable) {
  // The new records' players, each once with its last counting record, read as the
  // whole build reads them.
  struct Entry {
    std::string name;
    float total = 0;
    std::string date;
    size_t order = 0;
    float key = 0;
    off_t at = 0;
    std::string line;
  };
  constexpr size_t kMostPlayers = 64;  // more are made whole
  std::vector<Entry> entries;
  bool plain = true;
  size_t order = 0;
  ForEachRecordLines(OnePiece(added), [&](std::string_view (&lines)[3]) {
    if (!plain) return;  // given up: the rest is not looked at (the search below is per player)
    if (!BeginsWithNumber(lines[1])) return;
    const std::string_view date = SkipBlanks(lines[2]);
    if (date.empty()) return;
    const std::string_view name = SkipBlanks(lines[0]);
    if (name.empty()) return;
    if (!PlainName(name)) plain = false;
    auto same = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.name == name; });
    if (same == entries.end()) {
      if (entries.size() == kMostPlayers) {
        plain = false;
        return;
      }
      entries.emplace_back();
      same = entries.end() - 1;
      same->name.assign(name);
    }
    same->total = TotalOf(lines[1]);
    same->date.assign(date);
    same->order = order++;
  });
  if (!plain) return false;

  const std::string bannerLine = std::string(kScoreboardBanner) + "\r\n";
  const auto bannerEnd = static_cast<off_t>(bannerLine.size());
  BoardProbe board{probe, oldSize};
  std::string head(bannerLine.size(), '\0');
  if (probe(0, head.data(), head.size()) != head.size() || head != bannerLine) return false;
  for (Entry& e : entries) {
    e.key = KeyOf(e.total);
    if (!board.Place(e.key, bannerEnd, e.at)) return false;
    AppendPadded(e.line, e.name);
    AppendPadded(e.line, TotalText(e.total));
    e.line += e.date;
    e.line += "\r\n";
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return a.at != b.at ? a.at < b.at : a.key != b.key ? a.key > b.key : a.order < b.order;
  });
  // The first column of each new record's player, so that its old line is found; most
  // lines are passed after one look at their first eight bytes.
  std::vector<std::string> heads;
  std::vector<uint64_t> prefixes;
  for (const Entry& e : entries) {
    heads.emplace_back();
    AppendPadded(heads.back(), e.name);
    uint64_t v = 0;
    std::memcpy(&v, heads.back().data(), sizeof v);
    prefixes.push_back(v);
  }
  std::sort(prefixes.begin(), prefixes.end());
  // For a line longer than the column.
  auto isNewPlayer = [&](const char* line) {
    uint64_t v = 0;
    std::memcpy(&v, line, sizeof v);
    const bool near = prefixes.size() <= 4 ? std::find(prefixes.begin(), prefixes.end(), v) != prefixes.end()
                                            : std::binary_search(prefixes.begin(), prefixes.end(), v);
    if (!near) return false;
    for (const std::string& h : heads)
      if (std::memcmp(line, h.data(), kColumn) == 0) return true;
    return false;
  };

  // The old board once through: each new record's line goes in at its place, and its
  // player's old line, if any, comes out. Runs of lines kept go out as they lie in the
  // pieces read; only a line split between two pieces is put together.
  out(bannerLine);
  size_t next = 0;  // the next entry to put in
  constexpr off_t kNone = std::numeric_limits<off_t>::max();
  auto nextAt = [&]() { return next < entries.size() ? entries[next].at : kNone; };
  std::string split;  // a line begun at the end of the last piece
  std::string_view piece;
  off_t seen = 0;  // where the piece starts in the old board
  while (old(piece)) {
    const off_t from = seen;
    seen += static_cast<off_t>(piece.size());
    size_t pos = 0;
    if (from < bannerEnd) {
      if (seen <= bannerEnd) continue;
      pos = static_cast<size_t>(bannerEnd - from);
    }
    const char* t = piece.data();
    LineEnds ends(t, piece.size(), pos);
    size_t lf = ends.Next();
    if (!split.empty()) {
      if (lf == std::string_view::npos) {
        split.append(t, piece.size());
        if (split.size() > 2 * kMaxLogLine + 4 * kColumn) return false;  // not a board line
        continue;
      }
      split.append(t, lf + 1);
      const off_t at = from - static_cast<off_t>(split.size() - lf - 1);
      for (; nextAt() <= at; ++next) out(entries[next].line);
      if (!(split.size() > kColumn && isNewPlayer(split.data()))) out(split);
      split.clear();
      pos = lf + 1;
      lf = ends.Next();
    }
    // Lines [run, pos) are kept and not yet written.
    size_t run = pos;
    off_t due = nextAt();
    for (; lf != std::string_view::npos; lf = ends.Next()) {
      const off_t at = from + static_cast<off_t>(pos);
      if (at >= due) {
        out(std::string_view(t + run, pos - run));
        for (; nextAt() <= at; ++next) out(entries[next].line);
        due = nextAt();
        run = pos;
      }
      if (lf - pos > kColumn && isNewPlayer(t + pos)) {
        out(std::string_view(t + run, pos - run));
        run = lf + 1;
      }
      pos = lf + 1;
    }
    if (pos > run) out(std::string_view(t + run, pos - run));  // the piece's buffer is good until the next
    split.assign(t + pos, piece.size() - pos);
  }
  if (!split.empty()) return false;  // the board ends inside a line
  for (; next < entries.size(); ++next) out(entries[next].line);
  extendable = !added.empty() ? added.back() == '\n' && std::count(added.begin(), added.end(), '\n') % 3 == 0 : true;
  return true;
}

std::string BuildScoreboard(std::string_view log) {
  std::string board;
  BuildScoreboard(OnePiece(log), [&](std::string_view piece) { board += piece; });
  return board;
}

void RebuildScoreboard() {
  ClearScreen(0);
  // Written only from a log that did not change while it was read (see RebuildFrom):
  // with several nodes finishing at once, the last table written holds every game,
  // and a caller on another node sees the old table or the new one, never half of one.
  bool readFailed = false;
  const std::string log = platform::ResolvePath(kScoreLogRebuildName);
  const std::string board = platform::ResolvePath(kScoreboardCreateName);
  platform::TargetMaker make;
  make.build = [](const platform::PieceSource& text, const platform::PieceSink& out) {
    return BuildScoreboard(text, out);
  };
  make.update = UpdateScoreboard;
  int rc = platform::RebuildFrom(log, board, make, readFailed);
  if (rc != 0) {
    SetErrorFile(readFailed ? log : board, readFailed ? "score log" : "scoreboard");
    ReportErrorAndReturn(static_cast<int16_t>(rc), readFailed ? loc::kScoreboardRead : loc::kScoreboardWrite,
                         "Sorry, the scoreboard could not be updated!");
  }
}

void FinishGame() {
  ShowFile(kScoreboardShowName, 1, 1);
  PutText("Press any key to return to " + caller.bbsName, 9, 3, 0, 1, 22, 1, 0, 0, 0);
  GetInput(1, 60, 0, 0);
  SerialClose();
  platform::PresentConsole();
  platform::ExitProgram(0);
}
