#include "serial/position_report.h"

namespace {

// Terminals report rows and columns of at most four digits; a longer run is no
// report, and deciding stays a matter of a few bytes.
constexpr int kMaxDigits = 4;

}  // namespace

int PositionReportAt(std::string_view bytes) {
  if (bytes.empty() || bytes[0] != '\x1b') return 0;
  size_t k = 1;
  if (k == bytes.size()) return -1;
  if (bytes[k++] != '[') return 0;
  for (int number = 0; number < 2; ++number) {
    int digits = 0;
    while (k < bytes.size() && bytes[k] >= '0' && bytes[k] <= '9') {
      if (++digits > kMaxDigits) return 0;
      ++k;
    }
    if (k == bytes.size()) return -1;
    if (digits == 0) return 0;
    if (bytes[k++] != (number == 0 ? ';' : 'R')) return 0;
  }
  return static_cast<int>(k);
}
