/*
 * Defines the shared hook table, null until main fills it.
 */
#include "game/hooks.h"

GameHooks gameHooks;
