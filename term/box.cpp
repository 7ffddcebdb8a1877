// Not built yet.
#include "term/box.h"
void DrawBox(int16_t, int16_t, int16_t, int16_t, int16_t, int16_t, int16_t, int16_t, int16_t, int16_t, int16_t, const std::string&, int16_t, int16_t) {}
