// The score log "tbscor.dat": one record of three lines per finished game, oldest first.
#include <cstdio>
#include <string>
#include <string_view>

#include "door/errors.h"
#include "door/failures.h"
#include "game/game.h"
#include "game/scores.h"
#include "platform/files.h"
#include "platform/system.h"

namespace {

// Where a failure in the game's own file handling is reported (the error log's
// " in Line" number); the framework's numbers are all below 1000 or above 4000.

}  // namespace

std::string LogName(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    auto b = static_cast<unsigned char>(c);
    if (b < 32 || b == 127) c = ' ';
  }
  size_t first = out.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : out.substr(first);
}

std::string ScoreRecordText(std::string_view name, float total, std::string_view date) {
  std::string rec = LogName(name);
  rec += "\r\n";
  rec += NumberText(total);
  rec += " \r\n";
  rec += date;
  rec += "\r\n";
  return rec;
}

ScoreScan ScanScoreText(std::string_view log, std::string_view callerName) {
  ScoreScan scan;
  const std::string name = LogName(callerName);
  ForEachScoreRecord(log, [&](const ScoreRecordView& rec) {
    if (rec.name == name) scan.callerTotal = rec.total;
    if (rec.total > scan.bestTotal) {
      scan.bestTotal = rec.total;
      scan.bestName = rec.name;
    }
  });
  return scan;
}

std::string TodayText() {
  platform::LocalTime t = platform::Sys().Now();
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d-%02d-%04d", t.month % 100, t.day % 100, t.year % 10000);
  return buf;
}

void ScanScoreLog(const std::string& name, GameState& state) {
  std::string log;
  int rc = platform::ReadWholeFileShared(platform::ResolvePath(kScoreLogScanName), log);
  // No log yet is the first game ever played here; any other failure must not pass
  // for an empty log, or the next record would reset the caller's standing.
  if (rc == kFileNotFound) log.clear();
  else if (rc != 0) ReportError(static_cast<int16_t>(rc), loc::kScoreLogScan);
  ScoreScan scan = ScanScoreText(log, name);
  state.callerTotal = scan.callerTotal;
  state.bestTotal = scan.bestTotal;
  state.bestName = scan.bestName;
}

void AppendScoreRecord(const std::string& name, float total, const std::string& date) {
  // One write under the lock, so records of games ending on other nodes never interleave.
  int rc = platform::AppendLocked(platform::ResolvePath(kScoreLogAppendName),
                                  ScoreRecordText(name, total, date));
  if (rc != 0) ReportError(static_cast<int16_t>(rc), loc::kScoreLogAppend);
}
