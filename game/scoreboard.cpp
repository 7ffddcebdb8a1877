// The scoreboard "tbtopscs.dat": every named player's standing, highest first.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "door/end.h"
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
#include "door/show_file.h"

namespace {

// NumberText of a total, the short way for a whole number of up to seven digits.
std::string TotalText(float total) {
  if (total >= 1 && total < 1e7f && total == std::floor(total))
    return " " + std::to_string(static_cast<uint32_t>(total));
  return NumberText(total);
}

// The rank of a total: as the table shows it (seven digits), not as the log holds it;
// a whole number under ten million is shown exactly, so it is its own key.
float KeyOf(float total) {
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

void AppendLine(std::string& out, std::string_view name, float total, std::string_view date) {
  AppendPadded(out, name);
  AppendPadded(out, TotalText(total));
  out += date;
  out += "\r\n";
}

// Looked up by a view of the name, so that a record's visit makes no copy of it.
// Names of up to 24 bytes (most, and every board column) the short way: three words
// mixed by multiplying.
struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const {
    if (s.size() > 24) return std::hash<std::string_view>{}(s);
    uint64_t w[3] = {};
    std::memcpy(w, s.data(), s.size());
    uint64_t h = (w[0] * 0x9E3779B97F4A7C15ull) ^ (w[1] * 0xC2B2AE3D27D4EB4Full) ^ (w[2] * 0x165667B19E3779F9ull) ^ s.size();
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    return static_cast<size_t>(h ^ h >> 32);
  }
};
template <class T>
using ByName = std::unordered_map<std::string, T, NameHash, std::equal_to<>>;

// The name, total and date of a record that counts for the board, as the whole build
// and the update both take it (a total line without a number, an empty date or name
// passes the record over).
bool CountingRecord(std::string_view (&lines)[3], std::string_view& name, std::string_view& date) {
  if (!BeginsWithNumber(lines[1])) return false;
  date = SkipBlanks(lines[2]);
  name = SkipBlanks(lines[0]);
  return !date.empty() && !name.empty();
}

// Pieces of the scoreboard file go out in blocks of about this size.
constexpr size_t kOutBlock = 1 << 16;

// The key of a board line of a plain name: its total column, padding off.
inline bool LineKey(std::string_view line, float& key) {
  if (line.size() < 2 * kColumn) return false;
  std::string_view total = line.substr(kColumn, kColumn);
  // The usual total the short way: a whole number of up to seven digits, then padding.
  size_t i = 0;
  while (i < total.size() && total[i] == ' ') ++i;
  uint32_t v = 0;
  size_t digits = 0;
  for (; i < total.size() && digits < 8 && total[i] >= '0' && total[i] <= '9'; ++i, ++digits)
    v = v * 10 + static_cast<uint32_t>(total[i] - '0');
  if (digits > 0 && digits < 8 && i + 1 < total.size() && total[i] == '.' && total[i + 1] == '.') {
    key = static_cast<float>(v);
    return true;
  }
  while (!total.empty() && total.back() == '.') total.remove_suffix(1);
  if (!BeginsWithNumber(total)) return false;
  key = TotalOf(total);
  return true;
}

}  // namespace

bool BuildScoreboard(const TextPieces& log, const std::function<void(std::string_view)>& out) {
  // Only each player's last record counts: one entry per name, found through a table
  // of open slots that holds each entry's number and more bits of its name's hash, so
  // that a record's visit mostly costs one look at the slots and one at its player.
  struct Last {
    std::string name;
    float total = 0;
    uint32_t order = 0;  // which counting record of the log it is
    std::string date;
  };
  std::vector<Last> players;
  std::vector<uint64_t> slots(1024);  // hash << 32 | entry + 1; 0 is empty; at most half full
  uint32_t counted = 0;
  bool plain = true;
  auto find = [&](std::string_view name) -> Last& {
    const uint64_t hash = NameHash{}(name);
    const uint64_t tag = hash & ~uint64_t{0xffffffff};
    const size_t mask = slots.size() - 1;
    size_t i = hash & mask;
    for (; slots[i] != 0; i = (i + 1) & mask)
      if ((slots[i] & ~uint64_t{0xffffffff}) == tag && players[(slots[i] & 0xffffffff) - 1].name == name)
        return players[(slots[i] & 0xffffffff) - 1];
    players.push_back({std::string(name), 0, 0, {}});
    plain = plain && PlainName(name);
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
  };
  ForEachRecordLines(log, [&](std::string_view (&lines)[3]) {
    std::string_view name, date;
    if (!CountingRecord(lines, name, date)) return;
    Last& p = find(name);
    p.total = TotalOf(lines[1]);
    p.order = counted++;
    p.date.assign(date);
  });
  std::vector<uint64_t>().swap(slots);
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
  std::string block(kScoreboardBanner);
  block += "\r\n";
  for (const Place& place : board) {
    const Last& p = *place.player;
    AppendLine(block, p.name, p.total, p.date);
    if (block.size() >= kOutBlock) {
      out(block);
      block.clear();
    }
  }
  out(block);
  return plain;
}

namespace {

// The new records' players, each once with its last counting record, by the first
// column of their lines.
struct FreshEntry {
  std::string line;
  float key = 0;
  size_t order = 0;
};
// More players than this are made whole, so that what the update holds stays small
// however many games were appended since the last board.
constexpr size_t kMostPlayers = 64;

// False when a name is not plain or there are too many players.
bool FreshPlayers(std::string_view added, ByName<FreshEntry>& fresh) {
  size_t order = 0;
  bool plain = true;
  ForEachRecordLines(OnePiece(added), [&](std::string_view (&lines)[3]) {
    std::string_view name, date;
    if (!plain || !CountingRecord(lines, name, date)) return;
    std::string column;
    AppendPadded(column, name);
    plain = PlainName(name) && (fresh.size() < kMostPlayers || fresh.count(column) != 0);
    if (!plain) return;
    FreshEntry& e = fresh[column];
    const float total = TotalOf(lines[1]);
    e.key = KeyOf(total);
    e.order = order++;
    e.line.clear();
    AppendLine(e.line, name, total, date);
  });
  return plain;
}

// Each old line asks whether its player has a new one: open slots, a quarter full at
// most, so that most lines find an empty slot at the first look.
struct FreshColumns {
  explicit FreshColumns(const ByName<FreshEntry>& fresh) : columns(4 * kMostPlayers) {
    for (const auto& e : fresh) {
      size_t i = SlotOf(e.first.data());
      while (columns[i] != nullptr) i = (i + 1) & (columns.size() - 1);
      columns[i] = &e.first;
    }
  }
  size_t SlotOf(const char* column) const {  // the column's twenty bytes in three loads
    uint64_t a = 0, b = 0;
    uint32_t c = 0;
    std::memcpy(&a, column, 8);
    std::memcpy(&b, column + 8, 8);
    std::memcpy(&c, column + 16, 4);
    const uint64_t h = (a * 0x9E3779B97F4A7C15ull ^ b * 0xC2B2AE3D27D4EB4Full ^ c * 0x165667B19E3779F9ull);
    return static_cast<size_t>(h >> 40) & (columns.size() - 1);
  }
  bool Has(const char* column) const {
    for (size_t i = SlotOf(column); columns[i] != nullptr; i = (i + 1) & (columns.size() - 1))
      if (std::memcmp(columns[i]->data(), column, kColumn) == 0) return true;
    return false;
  }
  std::vector<const std::string*> columns;
};
static_assert(kColumn == 20);

}  // namespace

bool UpdateScoreboard(std::string_view added, const TextPieces& old, const std::function<void(std::string_view)>& out,
                      bool& extendable) {
  ByName<FreshEntry> fresh;
  if (!FreshPlayers(added, fresh)) return false;
  std::vector<const FreshEntry*> entries;
  for (const auto& e : fresh) entries.push_back(&e.second);
  std::sort(entries.begin(), entries.end(), [](const FreshEntry* a, const FreshEntry* b) {
    return a->key != b->key ? a->key > b->key : a->order < b->order;
  });
  const FreshColumns columns(fresh);

  // The old board once through, highest first: each new line goes in before the first
  // old line that ranks below it (ties are older), and the old line of a player with a
  // new one is left out. Runs of old lines go out as they lie in the pieces read.
  const std::string bannerLine = std::string(kScoreboardBanner) + "\r\n";
  bool banner = false;
  float lastKey = std::numeric_limits<float>::infinity();
  size_t next = 0;
  // The new lines above an old line go first (after `flush`, what is kept before it);
  // whether the line itself stays. False in `ok` for a line not of the board's form.
  auto take = [&](std::string_view line, const auto& flush, bool& ok) {
    ok = true;
    if (!banner) return ok = banner = line == bannerLine;
    if (line.size() < 2 * kColumn) return ok = false;
    // Once the new lines are all in, only the players' columns are looked at.
    if (next < entries.size()) {
      float key = 0;
      if (!LineKey(line, key) || key > lastKey) return ok = false;
      lastKey = key;
      if (entries[next]->key > key) {
        flush();
        for (; next < entries.size() && entries[next]->key > key; ++next) out(entries[next]->line);
      }
    }
    if (!columns.Has(line.data())) return true;
    flush();
    return false;
  };
  std::string split;  // a line begun at the end of the last piece
  std::string_view piece;
  bool ok = true;
  while (old(piece)) {
    const char* t = piece.data();
    size_t pos = 0;
    if (!split.empty()) {
      const void* lf = std::memchr(t, '\n', piece.size());
      if (lf == nullptr) {
        split.append(piece);
        if (split.size() > 2 * kMaxLogLine + 4 * kColumn) return false;  // not a board line
        continue;
      }
      pos = static_cast<size_t>(static_cast<const char*>(lf) - t) + 1;
      split.append(t, pos);
      if (take(split, [] {}, ok)) out(split);
      if (!ok) return false;
      split.clear();
    }
    size_t run = pos;  // lines [run, pos) are kept and not yet written
    auto flush = [&] {
      if (pos > run) out(std::string_view(t + run, pos - run));
      run = pos;
    };
    for (LineEnds ends(t, piece.size(), pos);;) {
      const size_t lf = ends.Next();
      if (lf == std::string_view::npos) break;
      const bool keep = take(std::string_view(t + pos, lf + 1 - pos), flush, ok);
      if (!ok) return false;
      pos = lf + 1;
      if (!keep) run = pos;
    }
    flush();  // the piece's buffer is good until the next
    split.assign(t + pos, piece.size() - pos);
  }
  if (!split.empty() || !banner) return false;  // the board ends inside a line
  for (; next < entries.size(); ++next) out(entries[next]->line);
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
  const std::string log = ScoreLogPath(ScoreLogStep::Rebuild);
  const std::string board = platform::ResolvePath(kScoreboardCreateName);
  TargetMaker make;
  make.build = [](const TextPieces& text, const platform::PieceSink& out) { return BuildScoreboard(text, out); };
  make.update = UpdateScoreboard;
  int rc = RebuildFrom(log, board, make, readFailed);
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
