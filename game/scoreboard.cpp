// The scoreboard "tbtopscs.dat": every named player's standing, highest first.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "door/errors.h"
#include "door/failures.h"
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

void BuildScoreboard(const TextPieces& log, const std::function<void(std::string_view)>& out) {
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
    const std::string_view name = table.NameOf(p);
    block += name;
    if (name.size() < 20) block.append(20 - name.size(), '.');
    const std::string totalText = TotalText(p.total);
    block += totalText;
    block.append(totalText.size() < 20 ? 20 - totalText.size() : 0, '.');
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
  int rc = platform::RebuildFrom(
      log, board,
      [](const platform::PieceSource& text, const platform::PieceSink& out) { BuildScoreboard(text, out); },
      readFailed);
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
