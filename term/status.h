// The sysop's two status lines on rows 24 and 25 of the local console.
#pragma once
#include <cstdint>

void DrawStatusLines(int16_t mode);  // 2: time fields only; else everything
void ToggleStatusHelp();
