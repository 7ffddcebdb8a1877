#pragma once
#include <cstdint>
#include <string>

#include "platform/clock.h"
#include "serial/wait.h"

// The inactivity limit, the time left, and the line's reopen while the caller is idle.
void CheckTime(int32_t& mark);

// The idle seconds in which CheckTime closes and reopens the line (the ends count).
struct IdleWindow {
  int32_t from, to;
};
constexpr IdleWindow kReopenWindows[] = {{50, 55}, {110, 115}};
bool InReopenWindow(int32_t idleSeconds);
