// The sysop's end-of-game command (the setting end_hook): started once the scoreboard
// of a finished game is rebuilt, to refresh a bulletin or a web page.
#pragma once

#include <string>

// Starts the command, if one is set, and returns at once. What it needs comes in its
// environment, never in its command line (see the README): `name` and `total` are the
// game's record as the score log got it.
void RunEndHook(const std::string& name, float total);
