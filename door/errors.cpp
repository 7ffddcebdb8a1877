// Not built yet.
#include "door/errors.h"
#include <cstdlib>
void ReportError(int16_t, int16_t) { std::abort(); }
void CarrierLost() { std::abort(); }
const char* ErrorMessage(int) { return ""; }
std::string ErrorLogLine(int, int) { return {}; }
void ServeCarrierEvent() {}
void BigBanner(const std::string&, const std::string&, int, int, uint8_t) {}
uint8_t MakeAttribute(int, int) { return 0; }
