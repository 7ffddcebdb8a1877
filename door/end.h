#pragma once
#include <cstdint>
#include <string>

[[noreturn]] void EndDoor(const std::string& mode);
// The rows below the cursor that EndDoor's closing text takes. A message shown just
// before it makes room for its own row, the line end after it, and these.
inline constexpr int16_t kClosingTextRows = 3;
void SetExitCode(int code);
int ArrangedExitCode();  // the code SetExitCode arranged, 0 when none
void ResetEndState();
