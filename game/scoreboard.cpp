// The scoreboard "tbtopscs.dat": every named player's standing, highest first.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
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


// The players seen so far, by name: open addressing over a flat array, one slot per
// player holding where the player's last record starts in the log, 32 bits of the
// name's hash and, for names that fit, the name itself. A record then costs one slot
// visit (one cache line), not a walk through nodes and far-away strings, and the slots
// of the next records are fetched while the current ones are looked at: the rebuild
// keeps pace with reading the file even when the players no longer fit the cache.
struct PlayerSlot {
  uint64_t recordStart = 0;  // offset of the last record's first line, plus 1; 0: empty
  uint32_t tag = 0;
  uint8_t nameLength = 0;    // kLongName: the name is only in the log
  char name[19] = {};
};
static_assert(sizeof(PlayerSlot) == 32);
constexpr uint8_t kLongName = 0xff;

struct PlayerTable {
  std::vector<PlayerSlot> slots = std::vector<PlayerSlot>(1024);
  size_t used = 0;

  static uint64_t Hash(std::string_view name) { return std::hash<std::string_view>{}(name); }

  void Prefetch(uint64_t hash) const { __builtin_prefetch(&slots[hash & (slots.size() - 1)]); }

  // `name` lies in `log` and its record starts at `recordStart`.
  void Record(std::string_view log, std::string_view name, uint64_t hash, uint64_t recordStart) {
    const auto tag = static_cast<uint32_t>(hash >> 32);
    const size_t mask = slots.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      PlayerSlot& s = slots[i];
      if (s.recordStart == 0) {
        s.recordStart = recordStart + 1;
        s.tag = tag;
        if (name.size() <= sizeof s.name) {
          s.nameLength = static_cast<uint8_t>(name.size());
          std::memcpy(s.name, name.data(), name.size());
        } else {
          s.nameLength = kLongName;
        }
        if (++used * 2 > slots.size()) Grow(log);
        return;
      }
      if (s.tag == tag && SameName(log, s, name)) {
        s.recordStart = recordStart + 1;
        return;
      }
    }
  }

  static std::string_view NameOf(std::string_view log, const PlayerSlot& s) {
    if (s.nameLength != kLongName) return {s.name, s.nameLength};
    size_t pos = s.recordStart - 1;
    std::string_view line;
    NextLogLine(log, pos, line);
    return line.substr(line.find_first_not_of(' '));
  }

  static bool SameName(std::string_view log, const PlayerSlot& s, std::string_view name) {
    if (s.nameLength != kLongName)
      return s.nameLength == name.size() && std::memcmp(s.name, name.data(), name.size()) == 0;
    return name.size() > sizeof s.name && NameOf(log, s) == name;
  }

  void Grow(std::string_view log) {
    std::vector<PlayerSlot> old(slots.size() * 2);
    old.swap(slots);
    const size_t mask = slots.size() - 1;
    for (const PlayerSlot& s : old) {
      if (s.recordStart == 0) continue;
      size_t i = Hash(NameOf(log, s)) & mask;
      while (slots[i].recordStart != 0) i = (i + 1) & mask;
      slots[i] = s;
    }
  }
};

// Whether the reading rule takes a number from this total line (ParseLeadingNumber
// says yes), without converting it: only each player's last total is converted.
bool BeginsWithNumber(std::string_view s) {
  size_t i = 0;
  const size_t n = s.size();
  while (i < n && s[i] == ' ') ++i;
  if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
  if (i < n && s[i] >= '0' && s[i] <= '9') return true;
  return i + 1 < n && s[i] == '.' && s[i + 1] >= '0' && s[i + 1] <= '9';
}

// The total of a log line as ParseLeadingNumber reads it, and its NumberText, taking
// the short way for the usual total: a whole number of up to seven digits, which a
// float holds exactly and NumberText writes digit for digit.
float TotalOf(std::string_view line) {
  size_t i = 0;
  const size_t n = line.size();
  while (i < n && line[i] == ' ') ++i;
  uint32_t v = 0;
  size_t digits = 0;
  while (i < n && digits < 8 && line[i] >= '0' && line[i] <= '9') {
    v = v * 10 + static_cast<uint32_t>(line[i++] - '0');
    ++digits;
  }
  const bool ended = i == n || !(line[i] == '.' || line[i] == 'E' || line[i] == 'e' ||
                                 (line[i] >= '0' && line[i] <= '9'));
  if (digits > 0 && digits < 8 && ended) return static_cast<float>(v);
  float total = 0;
  ParseLeadingNumber(line, total);
  return total;
}

std::string TotalText(float total) {
  if (total >= 1 && total < 1e7f && total == std::floor(total))
    return " " + std::to_string(static_cast<uint32_t>(total));
  return NumberText(total);
}

struct Entry {
  float key = 0;
  std::string_view name, date;
  std::string totalText;  // NumberText of the total, the dots added on output
};

}  // namespace

std::string BuildScoreboard(std::string_view log) {
  // Only each player's last record counts, so keep one slot per name. The records are
  // read as ForEachScoreRecord reads them (three lines; a total line without a number
  // passes the record over), but a total is converted only for the record that counts.
  PlayerTable table;
  // A record's slot is fetched kAhead records before it is looked at.
  struct Pending {
    std::string_view name;
    uint64_t hash = 0;
    size_t recordStart = 0;
  };
  constexpr size_t kAhead = 16;
  Pending ring[kAhead];
  size_t taken = 0;  // records put in the ring so far
  size_t pos = 0;
  std::string_view nameLine, totalLine, dateLine;
  for (;;) {
    const size_t recordStart = pos;
    if (!NextLogLine(log, pos, nameLine) || !NextLogLine(log, pos, totalLine) ||
        !NextLogLine(log, pos, dateLine))
      break;
    if (!BeginsWithNumber(totalLine)) continue;
    std::string_view name = SkipBlanks(nameLine);
    if (name.empty()) continue;
    Pending& slot = ring[taken % kAhead];
    if (taken >= kAhead) table.Record(log, slot.name, slot.hash, slot.recordStart);
    slot = {name, PlayerTable::Hash(name), recordStart};
    table.Prefetch(slot.hash);
    ++taken;
  }
  for (size_t k = taken > kAhead ? taken - kAhead : 0; k < taken; ++k) {
    const Pending& p = ring[k % kAhead];
    table.Record(log, p.name, p.hash, p.recordStart);
  }

  // The counting records, in log order: read front to back, not at random.
  std::vector<uint64_t> starts;
  starts.reserve(table.used);
  for (const PlayerSlot& s : table.slots)
    if (s.recordStart != 0) starts.push_back(s.recordStart - 1);
  std::vector<PlayerSlot>().swap(table.slots);
  std::sort(starts.begin(), starts.end());

  std::vector<Entry> entries;
  entries.reserve(starts.size());
  for (uint64_t start : starts) {
    pos = start;
    NextLogLine(log, pos, nameLine);
    NextLogLine(log, pos, totalLine);
    NextLogLine(log, pos, dateLine);
    const float total = TotalOf(totalLine);
    Entry e;
    e.name = SkipBlanks(nameLine);
    e.date = SkipBlanks(dateLine);
    e.totalText = TotalText(total);
    // Ranked by the total as the table shows it (seven digits), not as the log holds
    // it; a whole number under ten million is shown exactly, so it is its own key.
    e.key = total == std::floor(total) && std::fabs(total) < 1e7f ? total
                                                                  : LeadingValue(e.totalText);
    entries.push_back(std::move(e));
  }
  // Highest first; ties keep the order of the players' last records, which is the
  // order the entries are in.
  std::vector<std::pair<float, uint32_t>> order;
  order.reserve(entries.size());
  for (size_t k = 0; k < entries.size(); ++k)
    order.emplace_back(entries[k].key, static_cast<uint32_t>(k));
  std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  });

  std::string out(kScoreboardBanner);
  out.reserve(out.size() + 2 + entries.size() * 54);
  out += "\r\n";
  for (const auto& [key, k] : order) {
    const Entry& e = entries[k];
    out += e.name;
    if (e.name.size() < 20) out.append(20 - e.name.size(), '.');
    out += e.totalText;
    out.append(e.totalText.size() < 20 ? 20 - e.totalText.size() : 0, '.');
    out += e.date;
    out += "\r\n";
  }
  return out;
}

void RebuildScoreboard() {
  ClearScreen(0);
  // The log stays locked from its read to the table's atomic replacement: with
  // several nodes finishing at once, the last table written holds every game, and a
  // caller on another node sees the old table or the new one, never half of one.
  bool readFailed = false;
  int rc = platform::RebuildFromLocked(
      platform::ResolvePath(kScoreLogRebuildName), platform::ResolvePath(kScoreboardCreateName),
      [](const std::string& log) { return BuildScoreboard(log); }, readFailed);
  if (rc != 0) ReportError(static_cast<int16_t>(rc), readFailed ? loc::kScoreboardRead : loc::kScoreboardWrite);
}

void FinishGame() {
  ShowFile(kScoreboardShowName, 1, 1);
  caller.literalNext = -1;  // the BBS name is shown as it is, not read as colour mark-up
  PutText("Press any key to return to " + caller.bbsName, 9, 3, 0, 1, 22, 1, 0, 0, 0);
  GetInput(1, 60, 0, 0);
  SerialClose();
  platform::PresentConsole();
  platform::ExitProgram(0);
}
