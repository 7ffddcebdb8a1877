// The scoreboard "tbtopscs.dat": every named player's standing, highest first.
#include <algorithm>
#include <cctype>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/failures.h"
#include "door/end.h"
#include "door/errors.h"
#include "door/input.h"
#include "door/show_file.h"
#include "dropfile/caller_record.h"
#include "game/board_lines.h"
#include "game/game.h"
#include "game/scores.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/system.h"
#include "serial/serial.h"
#include "term/clear.h"
#include "term/put_text.h"

using namespace board_lines;

namespace {

void AppendVarint(std::string& out, uint64_t v) {
  for (; v >= 0x80; v >>= 7) out += static_cast<char>(v | 0x80);
  out += static_cast<char>(v);
}

bool TakeVarint(std::string_view& in, uint64_t& v) {
  v = 0;
  for (int shift = 0; shift < 64 && !in.empty(); shift += 7) {
    const auto b = static_cast<unsigned char>(in.front());
    in.remove_prefix(1);
    v |= static_cast<uint64_t>(b & 0x7f) << shift;
    if (b < 0x80) return true;
  }
  return false;
}

constexpr std::string_view kIndexMagic = "TUMBLER BOARD INDEX 2\n";

}  // namespace

void AddIndexEntry(BoardIndex& index, size_t nameLength, float total) {
  // The total the line shows, read back as the board's readers read it.
  const bool shownExactly =
      (total >= 1 && total < 1e7f && total == std::floor(total)) || total == 0 || FieldValue(TotalText(total)) == total;
  AppendVarint(index.entries, uint64_t{nameLength} << 1 | (shownExactly ? 0 : 1));
  if (!shownExactly) index.entries.append(reinterpret_cast<const char*>(&total), sizeof total);
  ++index.count;
}

bool NextIndexEntry(std::string_view& entries, size_t& nameLength, bool& hasTotal, float& total) {
  uint64_t v = 0;
  if (!TakeVarint(entries, v) || (v >> 1) > kMaxLogLine) return false;
  nameLength = static_cast<size_t>(v >> 1);
  hasTotal = (v & 1) != 0;
  if (hasTotal) {
    if (entries.size() < sizeof total) return false;
    std::memcpy(&total, entries.data(), sizeof total);
    entries.remove_prefix(sizeof total);
  }
  return true;
}

uint64_t Digest(std::string_view bytes) {
  uint64_t h = 0xcbf29ce484222325ull;  // FNV-1a, eight bytes at a time
  size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    uint64_t w = 0;
    std::memcpy(&w, bytes.data() + i, 8);
    h = (h ^ w) * 0x100000001b3ull;
  }
  for (; i < bytes.size(); ++i) h = (h ^ static_cast<unsigned char>(bytes[i])) * 0x100000001b3ull;
  return h;
}

std::string BoardIndexFile(const BoardIndex& index, const platform::FileState& board) {
  std::string out;
  for (int64_t v : {static_cast<int64_t>(board.inode), board.size, board.modified, board.changed})
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
  out.append(reinterpret_cast<const char*>(&index.bestTotal), sizeof index.bestTotal);
  AppendVarint(out, index.bestName.size());
  out += index.bestName;
  AppendVarint(out, index.count);
  AppendVarint(out, index.entries.size());
  out += index.entries;
  const uint64_t digest = Digest(out);
  return std::string(kIndexMagic) + std::string(reinterpret_cast<const char*>(&digest), sizeof digest) + out;
}

bool ParseBoardIndex(std::string_view file, const platform::FileState& board, BoardIndex& index) {
  uint64_t digest = 0;
  if (file.size() < kIndexMagic.size() + sizeof digest || file.substr(0, kIndexMagic.size()) != kIndexMagic)
    return false;
  std::memcpy(&digest, file.data() + kIndexMagic.size(), sizeof digest);
  file.remove_prefix(kIndexMagic.size() + sizeof digest);
  if (Digest(file) != digest) return false;
  int64_t tied[4];
  if (file.size() < sizeof tied + sizeof index.bestTotal) return false;
  std::memcpy(tied, file.data(), sizeof tied);
  file.remove_prefix(sizeof tied);
  if (static_cast<uint64_t>(tied[0]) != board.inode || tied[1] != board.size || tied[2] != board.modified ||
      tied[3] != board.changed)
    return false;
  std::memcpy(&index.bestTotal, file.data(), sizeof index.bestTotal);
  file.remove_prefix(sizeof index.bestTotal);
  uint64_t n = 0;
  if (!TakeVarint(file, n) || n > file.size()) return false;
  index.bestName.assign(file.substr(0, n));
  file.remove_prefix(n);
  if (!TakeVarint(file, index.count) || !TakeVarint(file, n) || n != file.size()) return false;
  index.entries.assign(file);
  return true;
}

std::string BoardIndexPath(const std::string& board) {
  const size_t slash = board.rfind('/');
  const std::string base = board.substr(slash == std::string::npos ? 0 : slash + 1);
  std::string lower = base;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "tbtopscs.dat")
    return platform::ResolvePath(board.substr(0, board.size() - base.size()) + "TBTOPSCS.IDX");
  return board + ".idx";
}

bool SplitBoardLine(std::string_view line, size_t nameLength, bool hasTotal, float total, BoardLine& out) {
  const size_t field = std::max(nameLength, kColumn);
  if (line.size() < field + kColumn + 3 || line.substr(line.size() - 2) != "\r\n") return false;
  out.name = line.substr(0, nameLength);
  std::string_view t = line.substr(field, kColumn);
  while (!t.empty() && t.back() == '.') t.remove_suffix(1);
  out.totalField = t;
  out.total = hasTotal ? total : FieldValue(t);
  out.date = line.substr(field + kColumn, line.size() - 2 - field - kColumn);
  return true;
}

bool ForEachBoardLine(const TextPieces& board, const BoardIndex& index,
                      const std::function<bool(const BoardLine&)>& fn) {
  std::string_view entries = index.entries;
  bool banner = false;
  uint64_t seen = 0;
  bool stopped = false;
  const bool whole = ForEachPieceLine(board, [&](std::string_view line, const char*, size_t) -> int {
    if (!banner)
      return (banner = line.size() == kScoreboardBanner.size() + 2 &&
                       line.substr(0, kScoreboardBanner.size()) == kScoreboardBanner)
                 ? 1
                 : -1;
    size_t length = 0;
    bool hasTotal = false;
    float total = 0;
    BoardLine l;
    if (!NextIndexEntry(entries, length, hasTotal, total) || !SplitBoardLine(line, length, hasTotal, total, l))
      return -1;
    ++seen;
    if (!fn(l)) {
      stopped = true;
      return 0;
    }
    return 1;
  });
  return whole && banner && (stopped || (seen == index.count && entries.empty()));
}

bool ScanBoard(const TextPieces& board, const BoardIndex& index, std::string_view callerName, ScoreScan& scan) {
  scan = {};
  scan.bestTotal = index.bestTotal;
  scan.bestName = index.bestName;
  // Only the caller's line is split: the others are passed by their name's length.
  std::string_view entries = index.entries;
  bool banner = false;
  uint64_t seen = 0;
  bool found = false;
  const bool whole = ForEachPieceLine(board, [&](std::string_view line, const char*, size_t) -> int {
    if (!banner) return (banner = line.substr(0, kScoreboardBanner.size()) == kScoreboardBanner) ? 1 : -1;
    size_t length = 0;
    bool hasTotal = false;
    float total = 0;
    if (!NextIndexEntry(entries, length, hasTotal, total)) return -1;
    ++seen;
    if (length != callerName.size() || line.compare(0, length, callerName) != 0) return 1;
    BoardLine l;
    if (!SplitBoardLine(line, length, hasTotal, total, l)) return -1;
    scan.callerTotal = l.total;
    found = true;
    return 0;
  });
  return whole && banner && (found || (seen == index.count && entries.empty()));
}

namespace {

// Only each player's last record counts: one entry per name, found through a table
// of open slots that holds each entry's number and more bits of its name's hash, so
// that a record's visit mostly costs one look at the slots and one at its player.
struct Last {
  std::string name;
  float total = 0;
  uint32_t order = 0;  // which counting record of the log it is
  std::string date;
};
struct Players {
  std::vector<Last> players;
  // hash << 32 | entry + 1; 0 is empty; at most half full
  std::vector<uint64_t> slots = std::vector<uint64_t>(1024);
};

Last& FindPlayer(Players& table, std::string_view name) {
  std::vector<Last>& players = table.players;
  std::vector<uint64_t>& slots = table.slots;
  const uint64_t hash = NameHash{}(name);
  const uint64_t tag = hash & ~uint64_t{0xffffffff};
  const size_t mask = slots.size() - 1;
  size_t i = hash & mask;
  for (; slots[i] != 0; i = (i + 1) & mask)
    if ((slots[i] & ~uint64_t{0xffffffff}) == tag && players[(slots[i] & 0xffffffff) - 1].name == name)
      return players[(slots[i] & 0xffffffff) - 1];
  players.push_back({std::string(name), 0, 0, {}});
  slots[i] = tag | players.size();
  if (players.size() * 2 > slots.size()) {
    std::vector<uint64_t> grown(slots.size() * 2);
    for (uint64_t e : slots) {
      if (e == 0) continue;
      size_t k = NameHash{}(players[(e & 0xffffffff) - 1].name) & (grown.size() - 1);
      while (grown[k] != 0) k = (k + 1) & (grown.size() - 1);
      grown[k] = e;
    }
    slots.swap(grown);
  }
  return players.back();
}

}  // namespace

bool BuildScoreboard(const TextPieces& log, const std::function<void(std::string_view)>& out, BoardIndex* index) {
  Players table;
  const std::vector<Last>& players = table.players;
  uint32_t counted = 0;
  float bestTotal = 0;
  std::string bestName;
  ForEachRecordLines(log, [&](std::string_view(&lines)[3]) {
    std::string_view name, date;
    if (!CountingRecord(lines, name, date)) return;
    const float total = TotalOf(lines[1]);
    if (total > bestTotal) {  // the game's scan counts unnamed records too
      bestTotal = total;
      bestName.assign(name);
    }
    if (name.empty()) return;
    Last& p = FindPlayer(table, name);
    p.total = total;
    p.order = counted++;
    p.date.assign(date);
  });
  std::vector<uint64_t>().swap(table.slots);
  // Highest first; ties keep the order of the players' last records. The keys are
  // sorted beside their players, so that the sort does not visit them.
  struct Place {
    float key;
    uint32_t order;
    const Last* player;
  };
  std::vector<Place> board;
  board.reserve(players.size());
  for (const Last& p : players) board.push_back({KeyOf(p.total), p.order, &p});
  std::sort(board.begin(), board.end(),
            [](const Place& a, const Place& b) { return a.key != b.key ? a.key > b.key : a.order < b.order; });
  if (index != nullptr) {
    *index = {};
    index->bestTotal = bestTotal;
    index->bestName = bestName;
  }
  std::string block(kScoreboardBanner);
  block += "\r\n";
  for (const Place& place : board) {
    const Last& p = *place.player;
    AppendLine(block, p.name, p.total, p.date);
    if (index != nullptr) AddIndexEntry(*index, p.name.size(), p.total);
    if (block.size() >= kOutBlock) {
      out(block);
      block.clear();
    }
  }
  out(block);
  return true;
}

std::string BuildScoreboard(std::string_view log) {
  std::string board;
  BuildScoreboard(OnePiece(log), [&](std::string_view piece) { board += piece; });
  return board;
}

TargetMaker ScoreboardMaker(const std::string& board) {
  // The index the round at hand makes; the one put in place is the committed round's.
  auto made = std::make_shared<BoardIndex>();
  const std::string indexPath = BoardIndexPath(board);
  TargetMaker make;
  make.build = [made](const TextPieces& text, const platform::PieceSink& out) {
    return BuildScoreboard(text, out, made.get());
  };
  make.update = [made, board, indexPath](std::string_view added, const TextPieces& old, const platform::PieceSink& out,
                                         bool& extendable) {
    platform::FileState state;
    std::string file;
    BoardIndex oldIndex;
    if (!platform::StateOfName(board, state) || platform::ReadWholeFile(indexPath, file) != 0 ||
        !ParseBoardIndex(file, state, oldIndex))
      return false;
    return UpdateScoreboard(added, old, oldIndex, out, *made, extendable);
  };
  make.sealed = [made, indexPath, board](int fd, bool marked) {
    platform::FileState state;
    // Unflushed: a crash may leave it half written, which its digest tells, or stale,
    // which its tie to the board tells; then the next board is made whole.
    if (marked && platform::StateOf(fd, state) == 0)
      platform::OverwriteFile(indexPath, BoardIndexFile(*made, state), board);
  };
  return make;
}

bool ProvenScoreboard(const std::string& log, const std::string& board, platform::FileReader& reader,
                      platform::FileState& state, BoardIndex& index) {
  std::string file;
  return ProvenTarget(log, board, reader, state) && platform::ReadWholeFile(BoardIndexPath(board), file) == 0 &&
         ParseBoardIndex(file, state, index);
}

void RebuildScoreboard() {
  ClearScreen(0);
  // Written only from a log that did not change while it was read (see RebuildFrom):
  // with several nodes finishing at once, the last table written holds every game,
  // and a caller on another node sees the old table or the new one, never half of one.
  bool readFailed = false;
  const std::string log = ScoreLogPath(ScoreLogStep::Rebuild);
  const std::string board = platform::ResolvePath(kScoreboardCreateName);
  int rc = RebuildFrom(log, board, ScoreboardMaker(board), readFailed);
#ifdef __GLIBC__
  malloc_trim(0);  // a whole build's tables go back before the caller's next screen
#endif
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
  // The caller goes back as from the menu, the sysop's changes and the time spent
  // written back, but without the closing text: the prompt has said where to.
  EndDoor("N");
}
