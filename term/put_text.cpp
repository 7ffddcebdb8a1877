// Not built yet.
#include "term/put_text.h"
AnsiColourParts AnsiColour(int16_t, int16_t) { return {}; }
std::string ColourCode(int16_t, int16_t, bool) { return {}; }
void PutText(const std::string&, int16_t, int16_t, int16_t, int16_t, int16_t, int16_t, int16_t, int16_t, int16_t) {}
void NewLines(int16_t) {}
void SendToCaller(const std::string&) {}
