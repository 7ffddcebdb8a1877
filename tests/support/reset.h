#pragma once
// Puts every piece of run state back to program start, for in-process tests.
void ResetDoorState();
