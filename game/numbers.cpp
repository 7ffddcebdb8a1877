// Not built yet.
#include "game/game.h"
#include <cstdlib>
std::string NumberText(float) { return {}; }
float LeadingValue(const std::string&) { return 0; }
