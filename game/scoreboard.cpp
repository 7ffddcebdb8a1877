// The scoreboard "tbtopscs.dat": every named player's standing, highest first.
#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "door/errors.h"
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

constexpr int16_t kLocationRead = 1401;
constexpr int16_t kLocationWrite = 1402;

struct Standing {
  float total = 0;
  std::string_view date;
  size_t lastRecord = 0;  // position of the player's last record in the log
};

// Names are kept in the table itself (most fit the string's own buffer), so a lookup
// touches one node and not the far-away log text.
struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

struct Entry {
  std::string line;
  float key = 0;
};

std::string PadWithDots(std::string text, size_t width) {
  if (text.size() < width) text.append(width - text.size(), '.');
  return text;
}

}  // namespace

std::string BuildScoreboard(std::string_view log) {
  // Only each player's last record counts, so keep one standing per name.
  std::unordered_map<std::string, Standing, NameHash, std::equal_to<>> byName;
  size_t record = 0;
  ForEachScoreRecord(log, [&](const ScoreRecordView& rec) {
    ++record;
    if (rec.name.empty()) return;
    auto it = byName.find(rec.name);
    if (it == byName.end()) it = byName.emplace(std::string(rec.name), Standing{}).first;
    it->second = {rec.total, rec.date, record};
  });
  std::vector<std::pair<const std::string*, const Standing*>> players;
  players.reserve(byName.size());
  for (const auto& [name, standing] : byName) players.emplace_back(&name, &standing);
  std::sort(players.begin(), players.end(), [](const auto& a, const auto& b) {
    return a.second->lastRecord < b.second->lastRecord;
  });

  std::vector<Entry> entries;
  entries.reserve(players.size());
  for (const auto& [name, standing] : players) {
    std::string totalField = PadWithDots(NumberText(standing->total), 20);
    Entry e;
    // Ranked by the total as the table shows it (seven digits), not as the log holds it.
    e.key = LeadingValue(totalField);
    e.line = PadWithDots(*name, 20);
    e.line += totalField;
    e.line += standing->date;
    entries.push_back(std::move(e));
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.key > b.key; });

  std::string out(kScoreboardBanner);
  out += "\r\n";
  for (const Entry& e : entries) {
    out += e.line;
    out += "\r\n";
  }
  return out;
}

void RebuildScoreboard() {
  std::string log;
  int rc = platform::ReadWholeFileShared(platform::ResolvePath("TBSCOR.dat"), log);
  if (rc == 53) log.clear();
  else if (rc != 0) ReportError(static_cast<int16_t>(rc), kLocationRead);
  std::string board = BuildScoreboard(log);
  ClearScreen(0);
  // One atomic replacement: a caller on another node shows the old table or the new
  // one, never a half-written one.
  rc = platform::ReplaceFile(platform::ResolvePath("TBTOPSCS.DAT"), board);
  if (rc != 0) ReportError(static_cast<int16_t>(rc), kLocationWrite);
}

void FinishGame() {
  ShowFile("tbtopscs.dat", 1, 1);
  caller.literalNext = -1;  // the BBS name is shown as it is, not read as colour mark-up
  PutText("Press any key to return to " + caller.bbsName, 9, 3, 0, 1, 22, 1, 0, 0, 0);
  GetInput(1, 60, 0, 0);
  SerialClose();
  platform::PresentConsole();
  platform::ExitProgram(0);
}
