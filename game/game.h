// The switchboard game: entry and menu, the boards, the score log and the scoreboard.
#pragma once

#include <string>

struct GameState {
  float score = 0;
  float boardNumber = 0;
  float switchOn[10] = {};       // 1-9 used
  float hiddenSetting[10] = {};  // 1-9 used
  float correctCount = 0;
  float quitRequested = 0;
  float callerTotal = 0;
  float bestTotal = 0;
  std::string bestName;
};

extern float boardsPerGame;

// The program's entry sequence and main menu; never returns.
[[noreturn]] void RunTumbler();

[[noreturn]] void PlayGame();
std::string NumberText(float value);
float LeadingValue(const std::string& text);

void ScanScoreLog(const std::string& name, GameState& state);
void AppendScoreRecord(const std::string& name, float total, const std::string& date);
void RebuildScoreboard();
[[noreturn]] void FinishGame();
