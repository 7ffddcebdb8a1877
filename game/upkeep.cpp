#include "game/upkeep.h"

#include <cstdio>
#include <unordered_map>

#include "base/failures.h"
#include "door/errors.h"
#include "door/start.h"
#include "game/game.h"
#include "game/scores.h"
#include "platform/archive.h"
#include "platform/files.h"
#include "platform/system.h"
#include "settings/settings.h"

namespace {

struct Kept {
  std::string lines[3];
  std::string name;
  float total = 0;
};

// The records the reader takes, with their lines as the log holds them.
std::vector<Kept> Records(std::string_view log) {
  std::vector<Kept> records;
  ForEachRecordLines(OnePiece(log), [&](std::string_view(&lines)[3]) {
    Kept k;
    if (!ParseLeadingNumber(lines[1], k.total)) return;
    if (SkipBlanks(lines[2]).empty()) return;
    for (int i = 0; i < 3; ++i) k.lines[i] = std::string(lines[i]);
    k.name = std::string(SkipBlanks(lines[0]));
    records.push_back(std::move(k));
  });
  return records;
}

// True lets the command go on. Otherwise code is the exit code to return: 0 with the usage in out
// for a lone -h or --help, 2 with a message in err.
bool NoArguments(const char* command, const std::vector<std::string>& args, std::string& out, std::string& err,
                 int& code) {
  if (args.empty()) return true;
  const std::string usage = std::string("usage: tumbler ") + command + "\n";
  const bool help = args.size() == 1 && (args[0] == "-h" || args[0] == "--help");
  if (help)
    out = usage;
  else
    err = std::string("tumbler ") + command + ": it takes no arguments\n" + usage;
  code = help ? 0 : 2;
  return false;
}

std::string FileName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void Failed(int code, int16_t location, const std::string& path, const std::string& what) {
  SetErrorFile(path, what);
  LogError(static_cast<int16_t>(code), location);
}

}  // namespace

// Keeps each name's last record and the first one with the highest total, in log order, so the
// caller scan and the scoreboard find what they did before. Of Ann 500000, Ann 30000, Bob 20000,
// Ann 10000 only Ann's 30000 goes.
std::string CompactLog(std::string_view log) {
  const std::vector<Kept> records = Records(log);
  // The keys are views of the names in records, which must stay as it is while the map is in use.
  std::unordered_map<std::string_view, size_t> last;
  // One past the end means no best record; it stays so when no total is above 0.
  size_t best = records.size();
  float bestTotal = 0;
  for (size_t i = 0; i < records.size(); ++i) {
    last[records[i].name] = i;
    if (records[i].total > bestTotal) {
      bestTotal = records[i].total;
      best = i;
    }
  }
  std::string out;
  for (size_t i = 0; i < records.size(); ++i) {
    if (last[records[i].name] != i && i != best) continue;
    for (const std::string& line : records[i].lines) out += line + "\r\n";
  }
  return out;
}

int RunCompactCommand(const std::vector<std::string>& args, std::string& out, std::string& err) {
  int code = 0;
  if (!NoArguments("compact", args, out, err, code)) return code;
  if (!LoadSettings()) return 1;
  const std::string log = ScoreLogPath(ScoreLogStep::Append);
  size_t before = 0, after = 0;
  std::string archived;
  const int rc = platform::RewriteUnderLock(
      log, platform::ArchiveName(log),
      [&](std::string_view old) {
        std::string now = CompactLog(old);
        // Nothing to drop (the CR LF ends may even make it longer): it stays.
        if (now.size() >= old.size()) now = old;
        before = old.size();
        after = now.size();
        return now;
      },
      {}, archived);
  if (rc == kFileNotFound) {
    out = "tumbler compact: there is no score log (" + FileName(log) + ") yet\n";
    return 0;
  }
  if (rc != 0) {
    Failed(rc, loc::kScoreLogCompact, archived.empty() ? log : archived, "score log");
    return 1;
  }
  if (archived.empty())
    out = "tumbler compact: " + FileName(log) + " holds only what counts already\n";
  else
    out = "tumbler compact: " + FileName(log) + " from " + std::to_string(before) + " to " + std::to_string(after) +
          " bytes; the old log is " + FileName(archived) + "\n";
  return 0;
}

int RunResetCommand(const std::vector<std::string>& args, std::string& out, std::string& err) {
  int code = 0;
  if (!NoArguments("reset", args, out, err, code)) return code;
  if (!LoadSettings()) return 1;
  const std::string log = ScoreLogPath(ScoreLogStep::Append);
  const std::string board = platform::ResolvePath(kScoreboardCreateName);
  std::string logArchive, boardArchive, failedPath;
  // The board goes while the log is still locked: a game ending now waits for the
  // lock, then makes the new season's board with its own record in it.
  auto newBoard = [&]() {
    std::string old;
    int rc = platform::ReadWholeFile(board, old);
    if (rc == 0) rc = platform::WriteArchiveFile(platform::ArchiveName(board), old, board, boardArchive);
    if (rc == kFileNotFound) rc = 0;
    if (rc == 0) rc = platform::ReplaceFile(board, std::string(kScoreboardBanner) + "\r\n");
    if (rc != 0) failedPath = board;
    return rc;
  };
  int rc = platform::RewriteUnderLock(
      log, platform::ArchiveName(log), [](std::string_view) { return std::string(); }, newBoard, logArchive);
  if (rc == kFileNotFound && failedPath.empty()) rc = newBoard();
  if (rc != 0) {
    Failed(rc, loc::kScoreLogReset,
           !failedPath.empty()  ? failedPath
           : logArchive.empty() ? log
                                : logArchive,
           failedPath.empty() ? "score log" : "scoreboard");
    return 1;
  }
  out = "tumbler reset: a new season, the score log and the scoreboard are empty";
  std::string kept;
  if (!logArchive.empty()) kept += FileName(logArchive);
  if (!boardArchive.empty()) kept += (kept.empty() ? "" : " and ") + FileName(boardArchive);
  out += kept.empty() ? "\n" : "; the old ones are " + kept + "\n";
  return 0;
}
