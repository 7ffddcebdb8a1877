// Playing the switchboard: five boards of nine switches, one score for the game.
#include <cmath>
#include <cstdint>
#include <random>
#include <string>

#include "door/input.h"
#include "door/show_file.h"
#include "door/time_watch.h"
#include "dropfile/caller_record.h"
#include "game/end_hook.h"
#include "game/game.h"
#include "game/hooks.h"
#include "game/scores.h"
#include "platform/console.h"
#include "platform/system.h"
#include "term/clear.h"
#include "term/put_text.h"

float boardsPerGame = 0;

namespace {

std::mt19937 generator;

constexpr float kStartScore = 400000;
constexpr float kMoveCost = 10000;

int SwitchColumn(int i) { return 11 + 7 * (i - 1); }

void Field(const std::string& text, int16_t foreground, int16_t blink, int16_t row, int16_t column) {
  PutText(text, foreground, 0, blink, 0, row, column, 0, 0, 0);
}

// The board art's frame stands in column 80: the texts from outside (the board's
// name, callers' names) are cut to end before it.
void FramedField(const std::string& text, int16_t row, int16_t column) { PutField(text, 80 - column, 9, row, column); }

// Callers' names (from the BBS and the log): shown as they are, never read as mark-up.
void NameField(const std::string& text, int16_t row, int16_t column) {
  caller.literalNext = -1;
  FramedField(text, row, column);
}

}  // namespace

void ResetGameRun() {
  generator = std::mt19937{};
  boardsPerGame = 0;
}

void CountedPause(int counts) {
  FlushOutput();  // the caller and the sysop see what the pause is for
  platform::Sys().Sleep(counts * 50e-6);
}

void SeedGameRandom(double secondsAfterMidnight) {
  auto micros = static_cast<uint64_t>(std::llround(secondsAfterMidnight * 1e6));
  std::seed_seq seq{static_cast<uint32_t>(micros), static_cast<uint32_t>(micros >> 32)};
  generator.seed(seq);
}

float GameRandom() {
  // 24 random bits: every value is exact in a float and below 1.
  return static_cast<float>(generator() >> 8) * (1.0f / 16777216.0f);
}

bool StartBoard(GameState& state) {
  CountedPause(7000);
  state.boardNumber += 1;
  if (state.boardNumber > boardsPerGame) return true;
  for (int i = 1; i <= 9; ++i) state.switchOn[i] = std::floor(GameRandom() * 2);
  for (int i = 1; i <= 9; ++i) state.hiddenSetting[i] = std::floor(GameRandom() * 2);

  {
    PlainCallerHold drawn;
    ShowFile(kBoardArtName, 0, 0);
    Field(NumberText(state.score), 9, 0, 17, 52);
    FramedField(caller.bbsName, 5, 43);  // the sysop's, mark-up and all
    Field("Switchboard #", 9, 0, 20, 5);
    Field(NumberText(state.boardNumber), 9, 0, 20, 18);
    Field("of ", 9, 0, 20, 21);
    Field(NumberText(boardsPerGame), 9, 0, 20, 24);
    NameField(caller.userName, 16, 53);
    Field(NumberText(state.callerTotal), 9, 0, 18, 52);
    Field(NumberText(state.bestTotal), 9, 0, 19, 52);
    NameField(state.bestName, 20, 53);
  }
  // The board's fields in reading order, for a caller who reads the line as it comes.
  SayToPlainCaller("Switchboard #" + NumberText(state.boardNumber) + " of" + NumberText(boardsPerGame) + ".");
  SayToPlainCaller("Live from the switchboard of " + caller.bbsName);
  SayToPlainCaller("Caller: " + caller.userName, true, true);
  SayToPlainCaller("Your total:" + NumberText(state.callerTotal));
  SayToPlainCaller("Best total:" + NumberText(state.bestTotal));
  if (!state.bestName.empty()) SayToPlainCaller("Best player: " + state.bestName, true, true);
  SayToPlainCaller("Score this game:" + NumberText(state.score));
  SayToPlainCaller("Type switch numbers 1-9 (e.g. 159) and ENTER.  Q quits.  A move costs 10000.");
  return false;
}

void ShowSwitches(GameState& state) {
  state.correctCount = 0;
  for (int i = 1; i <= 9; ++i)
    if (state.hiddenSetting[i] == state.switchOn[i]) state.correctCount += 1;
  {
    PlainCallerHold drawn;
    for (int i = 1; i <= 9; ++i) Field("   ", 9, 0, 9, static_cast<int16_t>(SwitchColumn(i)));
    for (int i = 1; i <= 9; ++i) Field("   ", 9, 0, 11, static_cast<int16_t>(SwitchColumn(i)));
    for (int i = 1; i <= 9; ++i)
      if (state.switchOn[i] == 0) Field("OFF", 11, 0, 11, static_cast<int16_t>(SwitchColumn(i)));
    for (int i = 1; i <= 9; ++i)
      if (state.switchOn[i] != 0) Field("ON", 14, 0, 9, static_cast<int16_t>(SwitchColumn(i)));
    Field(std::string(28, ' '), 0, 0, 13, 28);
    Field("Switches correct =", 9, 0, 13, 28);
    Field(NumberText(state.correctCount), 9, 0, 13, 46);
  }
  std::string states = "Switches:";
  for (int i = 1; i <= 9; ++i)
    states += std::string(i > 1 ? "," : "") + " " + std::to_string(i) + (state.switchOn[i] != 0 ? " ON" : " OFF");
  SayToPlainCaller(states + ".");
  SayToPlainCaller("Switches correct =" + NumberText(state.correctCount));
}

bool ReadMove(GameState&, std::string& move) {
  for (;;) {
    {
      PlainCallerHold drawn;
      Field(std::string(11, ' '), 0, 0, 18, 23);
      Field("", 15, 0, 18, 23);
    }
    SayToPlainCaller("Your move: ", false);
    GetInput(0, 60, 15, 0);
    const std::string text = caller.lastInput;
    if (text == "q" || text == "Q") return false;
    if (LeadingValue(text) < 1) continue;
    // Every character must be a switch number by itself: this turns away "0", "10",
    // "+1", "1 2" and the time-out's "-1".
    bool eachASwitch = true;
    for (char c : text)
      if (LeadingValue(std::string(1, c)) < 1) eachASwitch = false;
    if (!eachASwitch) continue;
    move = text;
    return true;
  }
}

bool ApplyMove(GameState& state, const std::string& move) {
  bool ranOut = false;
  {
    PlainCallerHold drawn;
    for (char c : move) {
      int n = c - '0';
      if (n < 1 || n > 9) continue;
      state.switchOn[n] = state.switchOn[n] == 1 ? 0 : 1;
      Field(std::string(8, ' '), 14, 0, 17, 52);
      Field(NumberText(state.score), 14, 0, 17, 52);
      if (state.score == 0) {
        ranOut = true;
        break;
      }
    }
  }
  // As the field shows it: the move's cost shows with the next move.
  SayToPlainCaller("Score this game:" + NumberText(state.score));
  if (ranOut) return true;
  state.score -= kMoveCost;
  return false;
}

void ShowGameOver() {
  {
    PlainCallerHold drawn;
    Field(std::string(28, ' '), 14, 1, 4, 20);
    Field("GAME OVER", 14, 1, 4, 34);
  }
  SayToPlainCaller("GAME OVER");
  CountedPause(10000);
}

void PlayGame() {
  GameState state;
  ClearScreen(0);
  ScanScoreLog(caller.userName, state);
  SeedGameRandom(DayFraction());
  state.score = kStartScore;

  bool over = false;
  while (!over && !StartBoard(state)) {
    for (;;) {
      ShowSwitches(state);
      if (state.correctCount == 9) break;  // solved: on to the next board
      std::string move;
      if (!ReadMove(state, move)) {
        state.quitRequested = 1;
        over = true;
        break;
      }
      if (ApplyMove(state, move)) {
        over = true;
        break;
      }
    }
  }

  if (state.quitRequested == 0) state.callerTotal += state.score;
  ShowGameOver();
  const std::string date = TodayText();
  AppendScoreRecord(caller.userName, state.callerTotal, date);
  if (gameHooks.recorded != nullptr) gameHooks.recorded(caller.userName, state.callerTotal, date);
  RebuildScoreboard();
  RunEndHook(caller.userName, state.callerTotal);
  FinishGame();
}
