// The scoreboard's player table at a size where it grows several times, with names on
// both sides of the length it keeps inline, checked against the pairwise rebuild.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "bench/quadratic_scoreboard.h"
#include "game/scores.h"

namespace {

std::string Name(unsigned n) {
  switch (n % 6) {
    case 0: return "P" + std::to_string(n);
    case 1: return "Player number " + std::to_string(10000 + n);  // 19 characters
    case 2: return "Player number  " + std::to_string(10000 + n);  // 20
    case 3: return "The player who is called " + std::to_string(n);  // over 20, one prefix
    case 4: return "  p" + std::to_string(n);  // leading blanks are not part of the name
    default: return "p" + std::to_string(n);  // P1 and p1 are two players
  }
}

TEST(ScoreboardTable, ManyPlayersAgreeWithThePairwiseRebuild) {
  // Whole totals of up to seven digits take a short way to their text; the rest, and
  // every form around that edge, the general one.
  const char* totals[] = {" 0 ",      " 10000 ",  " 400000 ", " 9999999 ", " 1E+07 ",
                          " 12345678 ", " 12345679 ", "-20000", " 1.5 ",  "junk",
                          " 250000 ", " 0001234 ", "+30000", " 1234567", " 70000.",
                          " 8e3 ",    " 00000000000012 "};
  const unsigned kinds = sizeof totals / sizeof totals[0];
  std::mt19937 gen(11);
  std::string log;
  // Every player first, so the table grows past 1024, 2048 and 4096 slots (at half full); then
  // repeats, so most players' last records come late and out of order.
  for (unsigned p = 0; p < 2200; ++p)
    log += Name(p) + "\r\n" + totals[gen() % kinds] + "\r\n01-0" + std::to_string(p % 9 + 1) + "-1994\r\n";
  for (int r = 0; r < 2200; ++r)
    log += Name(gen() % 2200) + "\r\n" + totals[gen() % kinds] + "\r\n02-0" + std::to_string(r % 9 + 1) +
           "-1994\r\n";
  const std::string board = BuildScoreboard(log);
  EXPECT_EQ(board, QuadraticScoreboard(log));
  // Each of the 2200 names is listed once, unless its last counting record left it out.
  EXPECT_GT(std::count(board.begin(), board.end(), '\n'), 1800);
}

}  // namespace
