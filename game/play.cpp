// Not built yet.
#include "game/game.h"
#include <cstdlib>
float boardsPerGame = 0;
void PlayGame() { std::abort(); }
