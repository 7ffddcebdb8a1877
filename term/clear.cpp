// Not built yet.
#include "term/clear.h"
void ClearScreen(int16_t) {}
void ClearToEol(int16_t, int16_t, int16_t) {}
void MoveCursor(int16_t, int16_t, int16_t) {}
