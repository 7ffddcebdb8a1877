// The game's number forms: BASIC's STR$ and VAL for single-precision values.
#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "scoretext/score_text.h"

namespace {

// The exact decimal digits of |value| (no leading zeros) and the power of ten of the
// first one: value = d.ddd... x 10^exponent.
void ExactDigits(double value, std::string& digits, int& exponent) {
  if (value < 1.8e19 && value == std::floor(value)) {
    digits = std::to_string(static_cast<uint64_t>(value));
    exponent = static_cast<int>(digits.size()) - 1;
    return;
  }
  // A float has at most 112 significant decimal digits; glibc prints them exactly.
  char buf[200];
  std::snprintf(buf, sizeof buf, "%.150e", value);
  std::string_view s(buf);
  size_t e = s.find('e');
  digits.assign(1, s[0]);
  digits.append(s.substr(2, e - 2));
  exponent = std::atoi(buf + e + 1);
}

}  // namespace

std::string NumberText(float value) {
  if (std::isnan(value)) value = 0;
  if (std::isinf(value)) value = std::copysign(FLT_MAX, value);
  if (value == 0) return " 0";
  std::string out(1, value < 0 ? '-' : ' ');

  std::string digits;
  int exponent = 0;
  ExactDigits(std::fabs(static_cast<double>(value)), digits, exponent);
  // Seven significant digits, half rounded up.
  digits.resize(8, '0');
  bool up = digits[7] >= '5';
  digits.resize(7);
  if (up) {
    int i = 6;
    while (i >= 0 && digits[static_cast<size_t>(i)] == '9') digits[static_cast<size_t>(i--)] = '0';
    if (i < 0) {
      digits.insert(digits.begin(), '1');
      digits.resize(7);
      ++exponent;
    } else {
      ++digits[static_cast<size_t>(i)];
    }
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const int significant = static_cast<int>(digits.size());

  // Fixed point whenever it needs no more than seven digits, as BASIC prints a SINGLE.
  int fixedDigits = exponent >= 0 ? std::max(exponent + 1, significant) : -exponent - 1 + significant;
  if (fixedDigits <= 7) {
    if (exponent >= 0) {
      size_t whole = static_cast<size_t>(exponent) + 1;
      if (digits.size() <= whole) {
        out += digits;
        out.append(whole - digits.size(), '0');
      } else {
        out += digits.substr(0, whole);
        out += '.';
        out += digits.substr(whole);
      }
    } else {
      out += '.';
      out.append(static_cast<size_t>(-exponent - 1), '0');
      out += digits;
    }
    return out;
  }
  out += digits[0];
  if (digits.size() > 1) {
    out += '.';
    out += digits.substr(1);
  }
  char exp[16];
  std::snprintf(exp, sizeof exp, "E%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
  return out + exp;
}

bool ParseLeadingNumber(std::string_view text, float& value) {
  value = 0;
  size_t i = 0;
  const size_t n = text.size();
  auto isDigit = [&](size_t k) { return k < n && text[k] >= '0' && text[k] <= '9'; };
  while (i < n && text[i] == ' ') ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';

  // Rebuilt in the one form from_chars reads whatever the locale: digits.digitsE-digits.
  std::string number;
  size_t mantissaDigits = 0;
  while (isDigit(i)) number += text[i++], ++mantissaDigits;
  if (i < n && text[i] == '.') {
    number += '.';
    ++i;
    while (isDigit(i)) number += text[i++], ++mantissaDigits;
  }
  if (mantissaDigits == 0) return false;
  bool negativeExponent = false;
  if (i < n && (text[i] == 'E' || text[i] == 'e')) {
    size_t k = i + 1;
    if (k < n && (text[k] == '+' || text[k] == '-')) negativeExponent = text[k++] == '-';
    if (isDigit(k)) {
      number += negativeExponent ? "e-" : "e";
      while (isDigit(k)) number += text[k++];
    }
  }

  const char* first = number.data();
  const char* last = first + number.size();
  float f = 0;
  auto r = std::from_chars(first, last, f);
  if (r.ec == std::errc::result_out_of_range) {
    double d = 0;
    auto rd = std::from_chars(first, last, d);
    if (rd.ec == std::errc())
      f = std::fabs(d) > FLT_MAX ? FLT_MAX : 0.0f;
    else
      f = negativeExponent ? 0.0f : FLT_MAX;
  } else if (r.ec != std::errc()) {
    f = 0;
  }
  if (std::isinf(f)) f = FLT_MAX;
  value = negative ? -f : f;
  return true;
}

float LeadingValue(const std::string& text) {
  float v = 0;
  ParseLeadingNumber(text, v);
  return v;
}
