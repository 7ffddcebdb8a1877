// The score log scan and the scoreboard rebuild on an arbitrary log.
// Input: the log text. The caller scanned for is the name of the log's first line.
// Invariants: the scan's totals are the caller's last record and the first holder of
// the highest total; the scoreboard is the banner and then every named player exactly
// once (the last record of each), highest shown total first, ties in log order; every
// total reads back from its shown form to seven significant digits; the log read in
// pieces of any size gives the same table; a record appended after the log's end is
// mended is read back, after every record read before; a board brought up to date from
// the mended log's board with records appended is the board of the whole, whenever the
// update says it could be made; and on disk (for some inputs), a name or a total in
// mid-log or a board line edited in place with the file's times put back, stamped past
// the marks' slack, is seen: the board after the next game is the whole log's.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fuzz/fuzz_door.h"
#include "game/game.h"
#include "game/scores.h"

namespace {

std::string Padded(std::string text) {
  if (text.size() < 20) text.append(20 - text.size(), '.');
  return text;
}

// One byte of the file at `at` changed in place, its times put back after it.
void EditKeepingTimes(const std::string& path, size_t at) {
  struct stat was {};
  if (stat(path.c_str(), &was) != 0) return;
  const int fd = open(path.c_str(), O_RDWR);
  char c = 0;
  if (fd < 0) return;
  if (pread(fd, &c, 1, static_cast<off_t>(at)) == 1) {
    c = c == 'Z' ? 'Y' : c == '9' ? '8' : (c >= '0' && c <= '8') ? '9' : 'Z';
    if (pwrite(fd, &c, 1, static_cast<off_t>(at)) != 1) {
    }
  }
  close(fd);
  const timespec times[2] = {was.st_atim, was.st_mtim};
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// The change time a write gets now, from a file of its own in the same file system.
int64_t StampNow(const std::string& probe) {
  const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  struct stat st {};
  const bool ok = fd >= 0 && write(fd, "x", 1) == 1 && fstat(fd, &st) == 0;
  if (fd >= 0) close(fd);
  return ok ? static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec : -1;
}

// Waits (2 s at most) until a change made now is stamped more than `slack` after the
// last change of each file. Stamps never go back, so a later edit is past it too.
bool WaitStampsPast(const std::string& probe, std::initializer_list<std::string> files, int64_t slack) {
  int64_t last = 0;
  for (const std::string& f : files) {
    struct stat st {};
    if (stat(f.c_str(), &st) == 0)
      last = std::max<int64_t>(last, static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec);
  }
  for (int tries = 0; tries < 1000; ++tries) {
    const int64_t now = StampNow(probe);
    if (now < 0) return false;
    if (now > last + slack) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

struct Player {
  std::string name;
  float total = 0;
  std::string date;
  size_t lastRecord = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view log(reinterpret_cast<const char*>(data), size);
  size_t pos = 0;
  std::string_view firstLine;
  NextLogLine(log, pos, firstLine);
  const std::string callerName = LogName(firstLine);

  // What the log holds, record by record, oldest first (the views are good for the
  // call only).
  struct Record {
    std::string name;
    float total;
    std::string date;
  };
  std::vector<Record> records;
  ForEachScoreRecord(log, [&](const ScoreRecordView& r) {
    records.push_back({std::string(r.name), r.total, std::string(r.date)});
  });
  size_t lines = 0;
  for (size_t p = 0; NextLogLine(log, p, firstLine);) ++lines;
  FUZZ_CHECK(records.size() <= lines / 3, "more records than line triples");

  // The scan.
  float callerTotal = 0, bestTotal = 0;
  std::string bestName;
  for (const Record& r : records) {
    if (r.name == callerName) callerTotal = r.total;
    if (r.total > bestTotal) {
      bestTotal = r.total;
      bestName = r.name;
    }
  }
  const ScoreScan scan = ScanScoreText(log, callerName);
  FUZZ_CHECK(scan.callerTotal == callerTotal || (std::isnan(scan.callerTotal) && std::isnan(callerTotal)),
             "callerTotal");
  FUZZ_CHECK(scan.bestTotal == bestTotal && scan.bestName == bestName, "best player " + scan.bestName);

  // Each total's shown form reads back as the total.
  for (const Record& r : records) {
    FUZZ_CHECK(!std::isnan(r.total) && std::fabs(r.total) <= FLT_MAX, "a total outside the float range");
    const std::string shown = NumberText(r.total);
    FUZZ_CHECK(!shown.empty() && (shown[0] == ' ' || shown[0] == '-'), "shown total " + shown);
    const float back = LeadingValue(shown);
    FUZZ_CHECK(std::fabs(static_cast<double>(back) - r.total) <= 1e-6 * std::fabs(r.total) + FLT_MIN,
               "total " + shown + " reads back as " + NumberText(back));
  }

  // The scoreboard: each named player's last record, ranked by the shown total.
  std::map<std::string, Player, std::less<>> byName;
  for (size_t k = 0; k < records.size(); ++k) {
    const Record& r = records[k];
    if (r.name.empty()) continue;
    byName[r.name] = {r.name, r.total, r.date, k};
  }
  std::vector<Player> players;
  for (const auto& [name, p] : byName) players.push_back(p);
  std::sort(players.begin(), players.end(),
            [](const Player& a, const Player& b) { return a.lastRecord < b.lastRecord; });
  auto key = [](const Player& p) { return LeadingValue(Padded(NumberText(p.total))); };
  std::stable_sort(players.begin(), players.end(), [&](const Player& a, const Player& b) { return key(a) > key(b); });
  std::string expected(kScoreboardBanner);
  expected += "\r\n";
  for (const Player& p : players) expected += Padded(p.name) + Padded(NumberText(p.total)) + p.date + "\r\n";

  const std::string board = BuildScoreboard(log);
  FUZZ_CHECK(board == expected, "scoreboard of " + std::to_string(players.size()) + " players differs");

  const size_t pieceSize = size == 0 ? 1 : 1 + data[size - 1] % 97;
  size_t at = 0;
  const TextPieces pieces = [&](std::string_view& piece) {
    if (at >= log.size()) return false;
    piece = log.substr(at, pieceSize);
    at += piece.size();
    return true;
  };
  std::string inPieces;
  BuildScoreboard(pieces, [&](std::string_view part) { inPieces += part; });
  FUZZ_CHECK(inPieces == board, "the table of the log in pieces of " + std::to_string(pieceSize));

  LogEnd end;
  AddToLogEnd(end, log);
  const std::string mended = std::string(log) + LogRepair(end) + ScoreRecordText("Fuzz Caller", 70000, "12-20-1994");
  std::vector<std::string> before, after;
  for (const Record& r : records) before.push_back(r.name);
  ForEachScoreRecord(mended, [&](const ScoreRecordView& r) { after.emplace_back(r.name); });
  before.emplace_back("Fuzz Caller");
  FUZZ_CHECK(after == before,
             "records after the mended end: " + std::to_string(after.size()) + " for " + std::to_string(before.size()));

  // The board of the mended log, then games of some of its players and a new one.
  const std::string prefix = std::string(log) + LogRepair(end);
  std::string oldBoard;
  BoardIndex oldIndex;
  BuildScoreboard(
      OnePiece(prefix), [&](std::string_view part) { oldBoard += part; }, &oldIndex);
  // Games of players already there, one of them under a name of the log's with dots
  // added or cut (what the board's column cannot tell apart), and a new player.
  std::string added;
  for (size_t k = 0; k < records.size() && k < 3; ++k) {
    std::string name = records[k].name;
    if (k == 2) name = !name.empty() && name.back() == '.' ? name.substr(0, name.size() - 1) : name + ".";
    added += ScoreRecordText(name, records[k].total + static_cast<float>(k), records[k].date);
  }
  added += ScoreRecordText("Fuzz Caller", 70000, "12-20-1994");
  {
    size_t from = 0;
    const TextPieces oldPieces = [&](std::string_view& piece) {
      if (from >= oldBoard.size()) return false;
      piece = std::string_view(oldBoard).substr(from, pieceSize);
      from += piece.size();
      return true;
    };
    std::string updated;
    bool again = false;
    BoardIndex index;
    FUZZ_CHECK(UpdateScoreboard(
                   added, oldPieces, oldIndex, [&](std::string_view part) { updated += part; }, index, again),
               "an update of a board with its index given up");
    BoardIndex whole;
    std::string wholeBoard;
    BuildScoreboard(
        OnePiece(prefix + added), [&](std::string_view part) { wholeBoard += part; }, &whole);
    FUZZ_CHECK(updated == wholeBoard, "the board brought up to date differs");
    FUZZ_CHECK(index.entries == whole.entries && index.count == whole.count && index.bestName == whole.bestName &&
                   (index.bestTotal == whole.bestTotal || (std::isnan(index.bestTotal) && std::isnan(whole.bestTotal))),
               "the index brought up to date differs");
    // The game's scan from the board and its index is the scan of the log.
    for (const std::string& name : {callerName, std::string("Fuzz Caller")}) {
      ScoreScan fromBoard;
      const ScoreScan fromLog = ScanScoreText(prefix + added, name);
      FUZZ_CHECK(ScanBoard(OnePiece(wholeBoard), whole, name, fromBoard), "a board its index does not fit");
      FUZZ_CHECK((fromBoard.callerTotal == fromLog.callerTotal || name.empty()) &&
                     fromBoard.bestTotal == fromLog.bestTotal && fromBoard.bestName == fromLog.bestName,
                 "the scan from the board differs from the log's for " + name);
    }
  }

  // On disk, for a few inputs (each writes and flushes files): the records as the door
  // appends them and games after, then one of the edits.
  if (records.empty() || data[0] % 16 != 0) return 0;
  static char made[] = "/tmp/tumbler-fuzz-XXXXXX";  // a plain array: still there at exit
  static const std::string dir = [] {
    if (mkdtemp(made) == nullptr) std::abort();
    std::atexit([] {
      for (const char* file : {"/tbscor.dat", "/tbtopscs.dat", "/TBTOPSCS.IDX", "/stamp", ""})
        std::remove((std::string(made) + file).c_str());
    });
    return std::string(made);
  }();
  const std::string logPath = dir + "/tbscor.dat", boardPath = dir + "/tbtopscs.dat";
  unlink(logPath.c_str());
  unlink(boardPath.c_str());
  unlink(BoardIndexPath(boardPath).c_str());
  auto append = [&](const std::string& text) {
    return platform::AppendLocked(logPath, text, [](const platform::PieceSource& pieces) {
      LogEnd logEnd;
      for (std::string_view piece; pieces(piece);) AddToLogEnd(logEnd, piece);
      return LogRepair(logEnd);
    });
  };
  const TargetMaker make = ScoreboardMaker(boardPath);
  auto rebuild = [&] {
    bool readFailed = false;
    return RebuildFrom(logPath, boardPath, make, readFailed);
  };
  std::string clean, games;
  std::vector<size_t> names;
  for (const Record& r : records) {
    names.push_back(clean.size());
    clean += ScoreRecordText(r.name, r.total, r.date);
  }
  for (int k = 0; k < 10; ++k) games += ScoreRecordText("Game " + std::to_string(k), 1000.0f * k, "12-20-1994");
  if (append(clean) != 0 || rebuild() != 0 || append(games) != 0 || rebuild() != 0) return 0;
  // An edit stamped within the marks' slack is not seen (a window the door keeps), so
  // the edit waits until the file system's own stamps, which can trail the clock by
  // several milliseconds on a loaded machine, are past it for both files.
  if (!WaitStampsPast(dir + "/stamp", {logPath, boardPath}, platform::kMarkSlack)) return 0;
  const size_t k = data[size - 1] % records.size();
  const std::string recordName = LogName(records[k].name);
  switch (data[size - 1] / 16 % 3) {
    case 0: EditKeepingTimes(logPath, names[k]); break;                          // a name
    case 1: EditKeepingTimes(logPath, names[k] + recordName.size() + 3); break;  // a total
    default: EditKeepingTimes(boardPath, kScoreboardBanner.size() + 2); break;   // a board line
  }
  if (append(ScoreRecordText("Fuzz Caller", 80000, "12-21-1994")) != 0 || rebuild() != 0) return 0;
  std::string logNow, boardNow;
  platform::ReadWholeFile(logPath, logNow);
  platform::ReadWholeFile(boardPath, boardNow);
  FUZZ_CHECK(boardNow == BuildScoreboard(logNow), "the board after an edit whose times were put back");
  // The board proven to be the log's, as the game's start reads it, gives the log's scan.
  platform::FileReader proven;
  platform::FileState provenAt;
  BoardIndex provenIndex;
  if (ProvenScoreboard(logPath, boardPath, proven, provenAt, provenIndex)) {
    int err = 0;
    ScoreScan fromBoard;
    const ScoreScan fromLog = ScanScoreText(logNow, "Fuzz Caller");
    FUZZ_CHECK(ScanBoard(platform::ReadPieces(proven, provenAt.size, err), provenIndex, "Fuzz Caller", fromBoard) &&
                   err == 0 && fromBoard.callerTotal == fromLog.callerTotal &&
                   fromBoard.bestTotal == fromLog.bestTotal && fromBoard.bestName == fromLog.bestName,
               "the game's scan from the proven board on disk differs from the log's");
  }
  return 0;
}
