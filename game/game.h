// The switchboard game: entry and menu, the boards, the score log and the scoreboard.
#pragma once

#include <string>

#include "scoretext/score_text.h"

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

// The score log's name and its lookup are the score text's (ScoreLogPath).
// The scoreboard: created as "TBTOPSCS.DAT", shown as "tbtopscs.dat".
inline constexpr const char* kScoreboardCreateName = "TBTOPSCS.DAT";
inline constexpr const char* kScoreboardShowName = "tbtopscs.dat";
// The door directory's own files: the board art and the instructions.
inline constexpr const char* kBoardArtName = "tumbler.ans";
inline constexpr const char* kInstructionsName = "tbinstru.dat";

// The program's entry sequence and main menu; never returns.
[[noreturn]] void RunTumbler();

[[noreturn]] void PlayGame();

// The steps of a game. StartBoard is true once all boards are done; ReadMove is false
// when the caller quits; ApplyMove is true when the score ran out.
bool StartBoard(GameState& state);
void ShowSwitches(GameState& state);
bool ReadMove(GameState& state, std::string& move);
bool ApplyMove(GameState& state, const std::string& move);
void ShowGameOver();

// The game's generator, seeded once per game from the time of day.
void SeedGameRandom(double secondsAfterMidnight);
float GameRandom();  // [0, 1)
// The game's run state as at program start (tests).
void ResetGameRun();

// The game's pauses, in the loop counts of the original (50 microseconds a count).
void CountedPause(int counts);

void ScanScoreLog(const std::string& name, GameState& state);
void AppendScoreRecord(const std::string& name, float total, const std::string& date);
void RebuildScoreboard();
[[noreturn]] void FinishGame();
