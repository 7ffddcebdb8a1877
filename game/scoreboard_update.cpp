// The scoreboard brought up to date with the games appended since it was made: the old
// board read once, the new players' lines merged in.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "game/board_lines.h"
#include "game/scores.h"

using namespace board_lines;

namespace {

// The new records' players, each once with its last counting record.
struct Entry {
  std::string line;
  float key = 0;
  float total = 0;
  size_t nameLength = 0;
  size_t order = 0;
};
// More players than this are made whole, so that what the update holds stays small
// however many games were appended since the last board.
constexpr size_t kMostPlayers = 64;

// The new records' players into `fresh` and the best total into `index`; false when
// there are more than kMostPlayers.
bool FreshEntries(std::string_view added, ByName<Entry>& fresh, std::vector<bool>& freshLength, BoardIndex& index) {
  size_t order = 0;
  bool few = true;
  ForEachRecordLines(OnePiece(added), [&](std::string_view(&lines)[3]) {
    std::string_view name, date;
    if (!few || !CountingRecord(lines, name, date)) return;
    const float total = TotalOf(lines[1]);
    if (total > index.bestTotal) {
      index.bestTotal = total;
      index.bestName.assign(name);
    }
    if (name.empty()) return;
    auto at = fresh.find(name);
    if (at == fresh.end()) {
      if (fresh.size() >= kMostPlayers) {
        few = false;
        return;
      }
      at = fresh.emplace(std::string(name), Entry{}).first;
    }
    Entry& e = at->second;
    e.key = KeyOf(total);
    e.total = total;
    e.nameLength = name.size();
    e.order = order++;
    e.line.clear();
    AppendLine(e.line, name, total, date);
    freshLength[name.size()] = true;
  });
  return few;
}

// The old board once through, highest first, each line split as its index entry says:
// each new line goes in before the first old line that ranks below it (ties are
// older), and the old line of a player with a new one is left out. Runs of old lines
// go out as they lie in the pieces read.
struct Merge {
  const std::vector<const Entry*>& entries;  // the new lines, highest first
  const ByName<Entry>& fresh;
  const std::vector<bool>& freshLength;  // most old lines are passed by their name's length
  const std::function<void(std::string_view)>& out;
  BoardIndex& index;
  std::string_view oldEntries;
  uint64_t oldLines = 0;
  bool banner = false;
  float lastKey = std::numeric_limits<float>::infinity();
  char lastField[kColumn] = {};  // the total field lastKey was read from; no line holds a line end
  size_t next = 0;
  const char* runBuffer = nullptr;  // lines [run, the line at hand) of this piece are kept, not yet written
  size_t run = 0;
};

void PlaceNew(Merge& m, float below) {
  for (; m.next < m.entries.size() && m.entries[m.next]->key > below; ++m.next) {
    m.out(m.entries[m.next]->line);
    AddIndexEntry(m.index, m.entries[m.next]->nameLength, m.entries[m.next]->total);
  }
}

void WriteRun(Merge& m, size_t upTo) {
  if (m.runBuffer != nullptr && upTo > m.run) m.out(std::string_view(m.runBuffer + m.run, upTo - m.run));
  m.run = upTo;
}

// Whether the old line stays; the new lines above it go out first. -1: not of the form.
int TakeOldLine(Merge& m, std::string_view line, size_t pos) {
  if (!m.banner)
    return (m.banner = line.size() == kScoreboardBanner.size() + 2 &&
                       line.substr(0, kScoreboardBanner.size()) == kScoreboardBanner)
               ? 1
               : -1;
  const std::string_view entryStart = m.oldEntries;
  size_t length = 0;
  bool hasTotal = false;
  float total = 0;
  if (!NextIndexEntry(m.oldEntries, length, hasTotal, total)) return -1;
  ++m.oldLines;
  const size_t field = std::max(length, kColumn);
  if (line.size() < field + kColumn + 3) return -1;
  // Once the new lines are all in, only the players' names are looked at.
  if (m.next < m.entries.size()) {
    // The rank is the shown total's, rounded or not; equal totals, which follow one
    // another, are read once.
    float key = m.lastKey;
    if (std::memcmp(m.lastField, line.data() + field, kColumn) != 0) {
      std::memcpy(m.lastField, line.data() + field, kColumn);
      std::string_view shown(m.lastField, kColumn);
      while (!shown.empty() && shown.back() == '.') shown.remove_suffix(1);
      if (!BeginsWithNumber(shown)) return -1;
      key = FieldValue(shown);
    }
    if (key > m.lastKey) return -1;
    m.lastKey = key;
    if (m.entries[m.next]->key > key) {
      WriteRun(m, pos);
      PlaceNew(m, key);
    }
  }
  if (m.freshLength[length] && m.fresh.count(line.substr(0, length)) != 0) return 0;
  m.index.entries += entryStart.substr(0, entryStart.size() - m.oldEntries.size());
  ++m.index.count;
  return 1;
}

}  // namespace

bool UpdateScoreboard(std::string_view added, const TextPieces& old, const BoardIndex& oldIndex,
                      const std::function<void(std::string_view)>& out, BoardIndex& index, bool& extendable) {
  ByName<Entry> fresh;
  index = {};
  index.bestTotal = oldIndex.bestTotal;
  index.bestName = oldIndex.bestName;
  std::vector<bool> freshLength(kMaxLogLine + 1);
  if (!FreshEntries(added, fresh, freshLength, index)) return false;
  std::vector<const Entry*> entries;
  for (const auto& e : fresh) entries.push_back(&e.second);
  std::sort(entries.begin(), entries.end(),
            [](const Entry* a, const Entry* b) { return a->key != b->key ? a->key > b->key : a->order < b->order; });

  Merge m{entries, fresh, freshLength, out, index, oldIndex.entries};
  std::memset(m.lastField, '\n', kColumn);
  const bool whole = ForEachPieceLine(
      old,
      [&](std::string_view line, const char* t, size_t pos) -> int {
        if (t == nullptr || t != m.runBuffer) {  // the piece's first line, or one put together from two
          m.runBuffer = t;
          m.run = pos;
        }
        const int keep = TakeOldLine(m, line, pos);
        if (keep < 0) return -1;
        if (t == nullptr) {
          if (keep == 1) out(line);
        } else if (keep == 0) {
          WriteRun(m, pos);
          m.run = pos + line.size();
        }
        return 1;
      },
      [&](const char* t, size_t pos) {
        if (t == m.runBuffer) WriteRun(m, pos);
        m.runBuffer = nullptr;
      });
  if (!whole || !m.banner || m.oldLines != oldIndex.count || !m.oldEntries.empty()) return false;
  PlaceNew(m, -std::numeric_limits<float>::infinity());
  extendable = !added.empty() ? added.back() == '\n' && std::count(added.begin(), added.end(), '\n') % 3 == 0 : true;
  return true;
}
