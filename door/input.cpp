// Not built yet.
#include "door/input.h"
void GetInput(int16_t, int32_t, int16_t, int16_t) {}
void KeyCode(const std::string&) {}
void LocalBackspace(int16_t&, int16_t&) {}
void WaitForEvent(double) {}
