// The scoreboard for the board's bulletins and web site: `tumbler scores`.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// One player of the scoreboard: the last record of each name, in the scoreboard's
// order. Players with equal totals share a rank (1, 2, 2, 4).
struct RankedPlayer {
  int rank = 0;
  std::string name;  // code page 437, as the log holds it
  float total = 0;
  std::string totalText;  // NumberText, without its sign blank
  std::string date;       // of the last game, as the log holds it
};

// The players of the log as the door's scoreboard lists them: same order, same ties.
std::vector<RankedPlayer> RankedPlayers(std::string_view log);

enum class ScoresFormat { Ansi, Ascii, Html, Json };

// The scoreboard as a bulletin (ANSI or plain, 79 columns, CR LF), a web page or JSON,
// made on `today`; the first `top` players (0: all).
std::string ScoresDocument(const std::vector<RankedPlayer>& players, ScoresFormat format, std::string_view today,
                           size_t top);

// `tumbler scores [--format ansi|ascii|html|json] [--top N]` in the door directory:
// the exit code, what goes to standard output, and to standard error. Reads the door's
// scoreboard when its marks prove it the log's, else the log under its shared lock;
// writes no score file.
int RunScoresCommand(const std::vector<std::string>& args, std::string& out, std::string& err);
// The same, standard output written in pieces as the players are read: from the door's
// scoreboard when it is proven to be the log's, so that the memory does not grow with
// the log, and with `--top N` not with the players either.
int StreamScoresCommand(const std::vector<std::string>& args, const std::function<void(std::string_view)>& out,
                        std::string& err);
