// Not built yet.
#include "game/game.h"
#include <cstdlib>
void RebuildScoreboard() {}
void FinishGame() { std::abort(); }
