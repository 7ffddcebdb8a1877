// Score upkeep and the scores output on an arbitrary log.
// Input: the log text.
// Invariants: the compacted log gives the same scoreboard, every player's running total
// and the same best total and holder (the board screen's); compacting it again changes
// nothing; the players of the scores output make the scoreboard's lines, in its order.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "fuzz/fuzz_door.h"
#include "game/scores.h"
#include "game/scores_out.h"
#include "game/upkeep.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string log(reinterpret_cast<const char*>(data), size);
  const std::string compact = CompactLog(log);
  FUZZ_CHECK(BuildScoreboard(compact) == BuildScoreboard(log), "the compacted log's board differs");
  FUZZ_CHECK(CompactLog(compact) == compact, "compacting twice changes the log");
  std::set<std::string> names{""};
  ForEachScoreRecord(log, [&](const ScoreRecordView& r) { names.insert(std::string(r.name)); });
  for (const std::string& name : names) {
    const ScoreScan a = ScanScoreText(log, name), b = ScanScoreText(compact, name);
    FUZZ_CHECK(a.callerTotal == b.callerTotal, "a running total changed: " + name);
    FUZZ_CHECK(a.bestTotal == b.bestTotal && a.bestName == b.bestName, "the best total or its holder changed");
  }

  std::string board = std::string(kScoreboardBanner) + "\r\n";
  for (const RankedPlayer& p : RankedPlayers(log)) {
    std::string name = p.name, total = (p.totalText[0] == '-' ? "" : " ") + p.totalText;
    if (name.size() < 20) name.resize(20, '.');
    total.resize(20, '.');
    board += name + total + p.date + "\r\n";
  }
  FUZZ_CHECK(board == BuildScoreboard(log), "the scores output's players are not the board's");
  return 0;
}
