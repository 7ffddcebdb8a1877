// Not built yet.
#include "game/game.h"
#include <cstdlib>
void ScanScoreLog(const std::string&, GameState&) {}
void AppendScoreRecord(const std::string&, float, const std::string&) {}
