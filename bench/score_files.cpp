// One score-file operation per process, as the door does it once per game, for
// bench/score_files.py (which reads each run's peak memory from the kernel):
//   score_files make RECORDS PLAYERS PATH   writes a score log of RECORDS games by
//                                           PLAYERS players, totals growing as they win
//   score_files none PATH                   does nothing (the process's own memory)
//   score_files read PATH                   a plain sequential read of the log, in the
//                                           pieces the door reads it in
//   score_files scan DIR/tbscor.dat         the game's scan for a caller's standing:
//                                           from DIR/TBTOPSCS.DAT when it is proven
//   score_files scanlog DIR/tbscor.dat      the same from the log (the proof failed)
//   score_files rebuild PATH                the scoreboard rebuilt as the game does it,
//                                           into DIR/TBTOPSCS.DAT (flushed and renamed)
//   score_files update PATH                 one more game appended to the log (not
//                                           timed, as the game appends it), then the
//                                           rebuild as above: from the board the last
//                                           rebuild left, when it can
//   score_files quadratic PATH              the log read whole and the pairwise rebuild
//   score_files run DIR CMD ARGS...         CMD in DIR, its output to /dev/null (for
//                                           `cat` and `tumbler scores`)
//   score_files check PATH                  exit 1 when the rebuild disagrees with the
//                                           pairwise one (small logs), or the board, if
//                                           there is one, with them
// Prints "seconds S cpu C bytes B peak_kb K own_kb O": the operation's wall and CPU
// time, the size of its result, the process's peak resident size (VmHWM: unlike the
// rusage of a child, it does not carry the memory of the process that started it) and
// the peak beyond what the process held before the operation.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_names.h"
#include "bench/quadratic_scoreboard.h"
#include "game/game.h"
#include "game/scores.h"
#include "platform/files.h"

namespace {

std::string NameOf(size_t p) { return BenchName(p); }

int Make(long records, long players, const std::string& path) {
  if (records < 1 || players < 1) return 2;
  std::mt19937 gen(static_cast<unsigned>(records * 31 + players));
  std::vector<float> totals(static_cast<size_t>(players), 0.0f);
  std::string log;
  log.reserve(static_cast<size_t>(records) * 40);
  for (long r = 0; r < records; ++r) {
    // Every player plays once before any repeats, so the table holds all of them.
    auto p = static_cast<size_t>(r < players ? r : static_cast<long>(gen() % static_cast<unsigned>(players)));
    totals[p] += static_cast<float>(gen() % 41) * 10000.0f;
    char date[16];
    std::snprintf(date, sizeof date, "%02u-%02u-1994", static_cast<unsigned>(gen() % 12 + 1),
                  static_cast<unsigned>(gen() % 28 + 1));
    log += ScoreRecordText(NameOf(p), totals[p], date);
  }
  return platform::ReplaceFile(path, log) == 0 ? 0 : 1;
}

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

long StatusKb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  return -1;
}

long peakBeforeReset = 0;

// From here on the peak counts from the memory in use now; the peak so far is kept.
long ResetPeak() {
  peakBeforeReset = StatusKb("VmHWM:");
  std::ofstream("/proc/self/clear_refs") << "5";
  return StatusKb("VmRSS:");
}

// The board beside the log, as the door names it.
std::string BoardOf(const std::string& log) { return log.substr(0, log.rfind('/') + 1) + "TBTOPSCS.DAT"; }

std::string Read(const std::string& path) {
  std::string log;
  if (platform::ReadWholeFileShared(path, log) != 0) {
    std::fprintf(stderr, "score_files: cannot read %s\n", path.c_str());
    std::exit(1);
  }
  return log;
}

// Another program (`cat`, `tumbler scores`) in `dir`, its output to /dev/null: its CPU
// and peak memory from its rusage. This process is small, so the peak is the child's
// (a child's peak counts the memory it was forked with).
int RunChild(const char* dir, char** argv) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    if (chdir(dir) != 0 || null < 0 || dup2(null, 1) < 0) _exit(127);
    execvp(argv[0], argv);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  std::printf("seconds %.9f cpu %.9f bytes 0 peak_kb %ld own_kb 0\n", seconds, cpu, usage.ru_maxrss);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "make" && argc == 5) return Make(std::atol(argv[2]), std::atol(argv[3]), argv[4]);
  if (mode == "run" && argc >= 4) return RunChild(argv[2], argv + 3);
  if (argc != 3) {
    std::fprintf(
        stderr,
        "usage: score_files make RECORDS PLAYERS PATH | none|read|scan|scanlog|rebuild|update|quadratic|check PATH\n");
    return 2;
  }
  std::string path = argv[2];
  if (path[0] != '/') {
    char here[4096];
    if (getcwd(here, sizeof here) == nullptr) return 1;
    path = std::string(here) + "/" + path;
  }
  if (mode == "check") {
    const std::string log = Read(path);
    const std::string built = BuildScoreboard(log);
    if (log.size() < (1 << 21) && QuadraticScoreboard(log) != built) return 1;
    std::string board;
    if (platform::ReadWholeFileShared(BoardOf(path), board) != 0) board = built;
    return board == built ? 0 : 1;
  }
  // Ahead of the timed part, what the door has done before it in its run, untimed: a
  // read of the log for the read, and for a rebuild the game's scan (and, from the last
  // board, the game's record appended). So the figure is the operation's own, in a
  // process that has run as far as the door has.
  const size_t slash = path.rfind('/');
  if (mode == "read") {
    platform::FileReader file;
    if (platform::OpenReader(path, file, true) != 0) return 1;
    std::string buffer(1 << 16, '\0');
    for (size_t got = 1; got > 0;)
      if (platform::ReadPiece(file, buffer.data(), buffer.size(), got) != 0) return 1;
  } else if (mode == "scan" || mode == "scanlog" || mode == "rebuild" || mode == "update") {
    // The game reads "tbscor.dat" in the current directory.
    if (slash != std::string::npos && chdir(path.substr(0, slash).c_str()) != 0) return 1;
  }
  if (mode == "rebuild" || mode == "update") {
    GameState state;
    ScanScoreLog(NameOf(1), state);
  }
  if (mode == "update") {
    struct stat log {};
    if (stat(path.c_str(), &log) != 0) return 1;
    const long games = static_cast<long>(log.st_size / 30);
    AppendScoreRecord(NameOf(static_cast<size_t>(games % 97)), 1e6f + static_cast<float>(games), "12-21-1994");
  }
  long before = -1;
  if (mode == "read" || mode == "scan" || mode == "scanlog" || mode == "rebuild" || mode == "update")
    before = ResetPeak();

  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const double cpuStart = CpuSeconds();
  size_t bytes = 0;
  if (mode == "read") {
    platform::FileReader file;
    if (platform::OpenReader(path, file, true) != 0) return 1;
    std::string buffer(1 << 16, '\0');
    for (size_t got = 1; got > 0; bytes += got)
      if (platform::ReadPiece(file, buffer.data(), buffer.size(), got) != 0) return 1;
  } else if (mode == "scan") {
    GameState state;
    ScanScoreLog("A caller on no board", state);  // the whole board read: the most it costs
    bytes = static_cast<size_t>(state.callerTotal);
  } else if (mode == "scanlog") {
    platform::FileReader file;
    platform::FileState at;
    int err = 0;
    if (platform::OpenReader(path, file, true) != 0 || platform::StateOf(file.fd, at) != 0) return 1;
    bytes = static_cast<size_t>(ScanScoreText(platform::ReadPieces(file, at.size, err), NameOf(1)).callerTotal);
  } else if (mode == "rebuild" || mode == "update") {
    bool readFailed = false;
    TargetMaker make = ScoreboardMaker(BoardOf(path));
    const auto counted = [&](const platform::PieceSink& out) {
      return [&bytes, out](std::string_view piece) {
        bytes += piece.size();
        out(piece);
      };
    };
    make.build = [build = make.build, counted](const platform::PieceSource& log, const platform::PieceSink& out) {
      return build(log, counted(out));
    };
    make.update = [update = make.update, counted](std::string_view added, const platform::PieceSource& old,
                                                  const platform::PieceSink& out, bool& extendable) {
      return update(added, old, counted(out), extendable);
    };
    if (RebuildFrom(path, BoardOf(path), make, readFailed) != 0) return 1;
  } else if (mode == "quadratic") {
    const std::string log = Read(path);
    before = ResetPeak();
    bytes = QuadraticScoreboard(log).size();
  } else if (mode != "none") {
    std::fprintf(stderr, "score_files: unknown mode %s\n", mode.c_str());
    return 2;
  }
  const double cpu = CpuSeconds() - cpuStart;
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const long peak = StatusKb("VmHWM:");
  std::printf("seconds %.9f cpu %.9f bytes %zu peak_kb %ld own_kb %ld\n", seconds, cpu, bytes,
              std::max(peak, peakBeforeReset), before < 0 ? 0 : peak - before);
  return 0;
}
