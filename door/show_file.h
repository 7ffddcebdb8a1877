#pragma once
#include <cstdint>
#include <string>

void ShowFile(const std::string& fileName, int16_t pauseAtEnd, int16_t displayMode);
void PausePrompt();
void MorePrompt();
int16_t FileExists(const std::string& name);  // -1 when it can be opened for reading
