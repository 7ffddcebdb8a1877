#pragma once
#include <cstdint>
#include <string>

[[noreturn]] void EndDoor(const std::string& mode);
void SetExitCode(int code);
int ArrangedExitCode();  // the code SetExitCode arranged, 0 when none
void ResetEndState();
