// The drop files' number rule and the game's number forms on arbitrary text.
// Input: the text.
// Invariants: NumericValue is the C library's reading of the same leading number
// (D taken as E), never NaN; Number16 and Number32 are it rounded half to even and
// saturated at the field's limits, never wrapped; the game's LeadingValue is finite.
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "dropfile/frame.h"
#include "fuzz/fuzz_door.h"
#include "game/game.h"

namespace {

// The leading number in the one form strtod reads: sign, digits, point, digits, and
// an exponent only when digits follow it.
std::string LeadingNumber(const std::string& text) {
  size_t i = text.find_first_not_of(' ');
  if (i == std::string::npos) return "0";
  std::string out;
  auto digit = [&](size_t k) { return k < text.size() && text[k] >= '0' && text[k] <= '9'; };
  if (text[i] == '+' || text[i] == '-') out += text[i++];
  size_t digits = 0;
  while (digit(i)) out += text[i++], ++digits;
  if (i < text.size() && text[i] == '.') {
    out += text[i++];
    while (digit(i)) out += text[i++], ++digits;
  }
  if (digits == 0) return "0";
  if (i < text.size() && std::string("EeDd").find(text[i]) != std::string::npos) {
    size_t k = i + 1;
    std::string exp = "e";
    if (k < text.size() && (text[k] == '+' || text[k] == '-')) exp += text[k++];
    if (digit(k)) {
      while (digit(k)) exp += text[k++];
      out += exp;
    }
  }
  return out;
}

long long Rounded(double v, long long lo, long long hi) {
  if (v <= static_cast<double>(lo)) return lo;
  if (v >= static_cast<double>(hi)) return hi;
  return static_cast<long long>(std::nearbyint(v));  // to nearest, ties to even
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const double v = NumericValue(text);
  FUZZ_CHECK(!std::isnan(v), "NaN");
  const double expected = std::strtod(LeadingNumber(text).c_str(), nullptr);
  const bool bothTiny = std::fabs(v) < 1e-300 && std::fabs(expected) < 1e-300;
  FUZZ_CHECK(v == expected || bothTiny, "NumericValue " + std::to_string(v) + ", expected " + std::to_string(expected));

  FUZZ_CHECK(Number16(text) == Rounded(v, INT16_MIN, INT16_MAX), "Number16 " + std::to_string(Number16(text)));
  FUZZ_CHECK(Number32(text) == Rounded(v, INT32_MIN, INT32_MAX), "Number32 " + std::to_string(Number32(text)));

  const float f = LeadingValue(text);
  FUZZ_CHECK(std::isfinite(f) && std::fabs(f) <= FLT_MAX, "LeadingValue not finite");
  return 0;
}
