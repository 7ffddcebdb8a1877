// What a layer above the game (the league) adds to it; empty, the game is as without.
#pragma once

#include <string>

struct GameHooks {
  // After a finished game's record is in the score log.
  void (*recorded)(const std::string& name, float total, const std::string& date) = nullptr;
  // The league scoreboard's file, shown as a fifth menu item; none without a league.
  std::string (*leagueBoard)() = nullptr;
  // `tumbler scores --league`: the league scoreboard's text, or a failure (exit code).
  int (*leagueScores)(std::string& out, std::string& err) = nullptr;
};
extern GameHooks gameHooks;
