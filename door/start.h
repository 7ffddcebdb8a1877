#pragma once
#include <cstdint>
#include <string>

void StartDoor();
void DosVersion(int16_t& major, int16_t& minor);

// The command tail as the program received it (arguments joined by blanks).
void SetCommandTail(const std::string& tail);
void ResetStartState();
