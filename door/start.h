#pragma once
#include <cstdint>
#include <string>

void StartDoor();
void DosVersion(int16_t& major, int16_t& minor);

// The command tail as the program received it (arguments joined by blanks).
void SetCommandTail(const std::string& tail);
// Whether LOCAL stands as a word of its own (any case) in the command tail: a path
// such as /usr/local/door.cfg is no local start.
bool LocalWordIn(const std::string& tail);
void ResetStartState();
