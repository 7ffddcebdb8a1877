// Not built yet.
#include "game/game.h"
#include <cstdlib>
void RunTumbler() { std::abort(); }
