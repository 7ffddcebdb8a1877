// Tumbler's entry: the BBS starts it with the configuration file's path on the command line.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/check.h"
#include "app/commands.h"
#include "base/failures.h"
#include "door/errors.h"
#include "door/start.h"
#include "game/game.h"
#include "game/hooks.h"
#include "kit/run.h"
#include "league/league.h"
#include "platform/system.h"
#include "serial/line_devices.h"
#include "serial/line_restore.h"
#include "serial/serial.h"
#include "server/boards.h"
#include "server/serve.h"

namespace {

constexpr const char* kUsage =
    "Usage: tumbler CONFIG-FILE [/N | /%IRQ%] [LOCAL]\n"
    "       tumbler LOCAL\n"
    "       tumbler scores [--format ansi|ascii|html|json] [--top N]\n"
    "       tumbler compact | reset\n"
    "       tumbler --check CONFIG-FILE [/N | /%IRQ%] [LOCAL]\n"
    "       tumbler serve rlogin | telnet | ssh [--board TAG]\n"
    "       tumbler server board add|rotate|suspend|resume|remove|cap|list ...\n"
    "       tumbler league keygen|sign|import|status|board|compact ...\n"
    "       tumbler -h | --help | -V | --version\n"
    "\n"
    "Tumbler is a BBS door game. The board starts it with the path of the door's\n"
    "configuration file; the word LOCAL on its own on the command line starts a local\n"
    "game at this terminal. The caller's line is named by the environment variable\n"
    "COMn (n = the port of the drop file): a device path, \"-\" for standard\n"
    "input/output, or \"fd:N\" for an inherited descriptor.\n"
    "\n"
    "Run it in the door directory: it holds tumbler.ans and tbinstru.dat, and the\n"
    "score files (TBSCOR.DAT, TBTOPSCS.DAT) and the error log LINTEL.ERR appear\n"
    "there. --check prints what a start with that command line would make of the\n"
    "settings, the configuration and the drop file, and every problem, touching\n"
    "nothing (exit status 1 when the start would not work). See tumbler(6).\n";

bool Option(const char* arg, const char* shortName, const char* longName) {
  return std::strcmp(arg, shortName) == 0 || std::strcmp(arg, longName) == 0;
}

// A word of the door's command line that looks like an option: a configuration path
// never begins with "-", and taking one as a path would log a missing file for it.
const char* UnknownOption(int argc, char** argv, int from) {
  for (int i = from; i < argc; ++i)
    if (argv[i][0] == '-' && argv[i][1] != '\0') return argv[i];
  return nullptr;
}

int UsageError(const char* option) {
  std::fprintf(stderr, "tumbler: unknown option %s\n", option);
  std::fputs(kUsage, stderr);
  return 2;
}

int RunSysopCommand(const SysopCommand& sysop, int argc, char** argv) {
  std::string out, err;
  int code = 0;
  const std::vector<std::string> args(argv + 2, argv + argc);
  const auto toStdout = [](std::string_view piece) { std::fwrite(piece.data(), 1, piece.size(), stdout); };
  try {
    RunInFrame([&] { code = sysop.stream != nullptr ? sysop.stream(args, toStdout, err) : sysop.run(args, out, err); });
  } catch (const platform::ProgramExit& e) {
    code = e.code;
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fwrite(err.data(), 1, err.size(), stderr);
  return code;
}

int RunBoardCommand(int argc, char** argv) {
  std::string out, err;
  const int code = BoardCommand(std::vector<std::string>(argv + 3, argv + argc), out, err);
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fwrite(err.data(), 1, err.size(), stderr);
  return code;
}

int RunCheckCommand(int argc, char** argv) {
  if (const char* option = UnknownOption(argc, argv, 2)) return UsageError(option);
  std::string checked;
  for (int i = 2; i < argc; ++i) checked += (i > 2 ? " " : "") + std::string(argv[i]);
  std::string report;
  const int status = RunCheck(checked, report);
  std::fputs(report.c_str(), stdout);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && Option(argv[1], "-h", "--help")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc > 1 && Option(argv[1], "-V", "--version")) {
    std::puts("tumbler " TUMBLER_VERSION);
    return 0;
  }
  // The league sits above the game: the game calls it through these.
  gameHooks.recorded = league::RecordGame;
  gameHooks.leagueBoard = league::LeagueBoardFile;
  gameHooks.leagueScores = league::LeagueScores;
  // The sysop's commands (scores, compact, reset): a word no configuration path is.
  if (const SysopCommand* command = argc > 1 ? FindSysopCommand(argv[1]) : nullptr)
    return RunSysopCommand(*command, argc, argv);
  if (argc > 1 && std::strcmp(argv[1], "serve") == 0) return ServeCommand(argc - 2, argv + 2, LoadSettings);
  if (argc > 2 && std::strcmp(argv[1], "server") == 0 && std::strcmp(argv[2], "board") == 0)
    return RunBoardCommand(argc, argv);
  if (argc > 1 && std::strcmp(argv[1], "--check") == 0) return RunCheckCommand(argc, argv);
  if (argc > 1 && std::strcmp(argv[1], "league") == 0) return league::LeagueCommand(argc - 2, argv + 2);
  if (const char* option = UnknownOption(argc, argv, 1)) return UsageError(option);
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  if (const std::string refusal = LocalStartRefusal(tail, "tumbler"); !refusal.empty()) {
    std::fputs(refusal.c_str(), stderr);
    return 0;
  }
  return RunDoorProcess(tail, [] { RunTumbler(); });
}
