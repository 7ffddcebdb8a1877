// Not built yet.
#include "term/show_file.h"
void ShowFile(const std::string&, int16_t, int16_t) {}
void PausePrompt() {}
void MorePrompt() {}
int16_t FileExists(const std::string&) { return 0; }
