// The score log "tbscor.dat": one record of three lines per finished game, oldest first.
#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "base/failures.h"
#include "door/errors.h"
#include "game/game.h"
#include "game/scores.h"
#include "platform/files.h"
#include "platform/system.h"

namespace {

constexpr const char* kScoreNotSavedText = "Sorry, your score could not be saved!";

}  // namespace

TextPieces OnePiece(std::string_view text) {
  return [text, given = false](std::string_view& piece) mutable {
    if (given || text.empty()) return false;
    piece = text;
    given = true;
    return true;
  };
}

void AddToLogEnd(LogEnd& end, std::string_view piece) {
  if (piece.empty()) return;
  end.lineEnds += static_cast<uint64_t>(std::count(piece.begin(), piece.end(), '\n'));
  end.last = piece.back();
}

std::string LogRepair(const LogEnd& end) {
  std::string fix;
  uint64_t lines = end.lineEnds;
  if (end.last != '\n') {
    fix = end.last == '\r' ? "\n" : "\r\n";  // a lone CR would stay in the line
    ++lines;
  }
  if (lines % 3 == 1) fix += "\r\n\r\n";
  if (lines % 3 == 2) fix += "\r\n";
  return fix;
}

ScoreScan ScanScoreText(const TextPieces& log, std::string_view callerName) {
  // The records as ForEachScoreRecord reads them, the usual total the short way.
  ScoreScan scan;
  const std::string name = LogName(callerName);
  ForEachRecordLines(log, [&](std::string_view(&lines)[3]) {
    if (!BeginsWithNumber(lines[1]) || SkipBlanks(lines[2]).empty()) return;
    const std::string_view recName = SkipBlanks(lines[0]);
    const bool own = recName == name;
    const float total = TotalOf(lines[1]);
    if (own) scan.callerTotal = total;
    if (total > scan.bestTotal) {
      scan.bestTotal = total;
      scan.bestName = recName;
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
  // The scoreboard proven to be the log's holds each player's last total in order, and
  // its index the best: read instead of the log, which grows with every game. A caller
  // without a name is on no board.
  if (const std::string caller = LogName(name); !caller.empty()) {
    platform::FileReader board;
    platform::FileState at;
    BoardIndex index;
    ScoreScan scan;
    int err = 0;
    if (ProvenScoreboard(ScoreLogPath(ScoreLogStep::Rebuild), platform::ResolvePath(kScoreboardCreateName), board, at,
                         index) &&
        ScanBoard(platform::ReadPieces(board, at.size, err), index, caller, scan) && err == 0) {
      state.callerTotal = scan.callerTotal;
      state.bestTotal = scan.bestTotal;
      state.bestName = scan.bestName;
      return;
    }
  }
  platform::FileReader file;
  const std::string path = ScoreLogPath(ScoreLogStep::Scan);
  int rc = platform::OpenReader(path, file, true);
  // No log yet is the first game ever played here; any other failure must not pass
  // for an empty log, or the next record would reset the caller's standing.
  if (rc != 0 && rc != kFileNotFound) ReportFileError(static_cast<int16_t>(rc), loc::kScoreLogScan, path, "score log");
  std::string buffer(1 << 16, '\0');
  int readError = 0;
  const TextPieces pieces = [&](std::string_view& piece) {
    size_t got = 0;
    if (rc == kFileNotFound || readError != 0) return false;
    readError = platform::ReadPiece(file, buffer.data(), buffer.size(), got);
    piece = std::string_view(buffer.data(), got);
    return readError == 0 && got > 0;
  };
  ScoreScan scan = ScanScoreText(pieces, name);
  if (readError != 0) ReportFileError(static_cast<int16_t>(readError), loc::kScoreLogScan, path, "score log");
  state.callerTotal = scan.callerTotal;
  state.bestTotal = scan.bestTotal;
  state.bestName = scan.bestName;
}

void AppendScoreRecord(const std::string& name, float total, const std::string& date) {
  // One write under the lock, so records of games ending on other nodes never interleave;
  // a log whose end was damaged (an editor's save without the last line end, a record
  // cut short) is first brought back to where a record starts.
  const std::string path = ScoreLogPath(ScoreLogStep::Append);
  int rc = platform::AppendLocked(path, ScoreRecordText(name, total, date), [](const platform::PieceSource& log) {
    LogEnd end;
    std::string_view piece;
    while (log(piece)) AddToLogEnd(end, piece);
    return LogRepair(end);
  });
  if (rc != 0) {
    // The game is lost for the log, but the caller hears of it and the board gets its
    // drop file back.
    SetErrorFile(path, "score log");
    ReportErrorAndReturn(static_cast<int16_t>(rc), loc::kScoreLogAppend, kScoreNotSavedText);
  }
}
