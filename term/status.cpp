// Not built yet.
#include "term/status.h"
void DrawStatusLines(int16_t) {}
void ToggleStatusHelp() {}
