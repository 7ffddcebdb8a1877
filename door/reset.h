#pragma once
// Puts every piece of run state back to program start, for in-process tests.
void ResetDoorState();
// Adds the reset of state kept outside the door framework (the game's), run by every
// ResetDoorState.
void AddResetStep(void (*step)());
