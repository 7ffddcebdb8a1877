#include "dropfile/frame.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "base/failures.h"
#include "dropfile/caller_record.h"
#include "dropfile/kinds.h"
#include "platform/banner.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/system.h"
#include "serial/wait.h"

std::string DropPathOnDisk(const std::string& path) { return platform::ResolvePath(path); }

void CheckDropFileExists(const std::string& path, int16_t location) {
  if (platform::FileReadable(DropPathOnDisk(path))) return;
  platform::Screen& s = platform::LocalScreen();
  s.SetColour(MakeAttribute(7, 0));
  s.Clear();
  platform::ConsoleBeep();
  s.SetColour(MakeAttribute(12, 0));
  s.Locate(19, 20);
  s.Print("Error reading System File!!");
  s.SetColour(MakeAttribute(7, 0));
  const std::string name = platform::AbsolutePath(DropPathOnDisk(path));
  s.Locate(21, 1);
  s.Print(name.substr(0, 79));
  DelaySecondsOrKey(4);
  RaiseFileFailure(kFileNotFound, location, DropPathOnDisk(path), "drop file");
}

std::vector<std::string> ReadDropLines(const std::string& path, int count, bool stopAtEnd, bool trim,
                                       int16_t location) {
  std::string text;
  // A text drop file is a few hundred bytes; past the limit it is damaged, read as
  // though it ended there.
  int err = platform::ReadWholeFile(DropPathOnDisk(path), text, platform::kTextFileLimit);
  if (err != 0) RaiseFileFailure(static_cast<int16_t>(err), location, DropPathOnDisk(path));
  size_t wanted = count > 0 ? static_cast<size_t>(count) : 0;
  std::vector<std::string> lines = SplitLines(text, wanted);
  if (lines.size() < wanted && !stopAtEnd)
    RaiseFileFailure(kInputPastEnd, location, DropPathOnDisk(path),
                     "only " + std::to_string(lines.size()) + " of " + std::to_string(wanted) + " lines in");
  lines.resize(wanted);
  if (trim)
    for (std::string& line : lines) line = TrimBlanks(line);
  return lines;
}

void WriteDropLines(const std::string& path, const std::vector<std::string>& lines, int16_t location) {
  std::string contents;
  for (const std::string& line : lines) {
    contents += line;
    contents += "\r\n";
  }
  int err = platform::ReplaceFile(DropPathOnDisk(path), contents);
  if (err != 0) RaiseFileFailure(static_cast<int16_t>(err), location, DropPathOnDisk(path), "writing");
}

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Value of an exponent's digits, held far beyond any double's range without wrapping.
long long SaturatedDigits(const std::string& text, size_t from, size_t to) {
  long long v = 0;
  for (size_t i = from; i < to; ++i) {
    v = v * 10 + (text[i] - '0');
    // Stopping here keeps v at a billion or less before the next multiplication, so v * 10 + 9
    // cannot overflow.
    if (v > 1'000'000'000) return 1'000'000'000;
  }
  return v;
}

}  // namespace

// BASIC's VAL: blanks, then sign, digits, point, digits, and an exponent (E or D) that
// counts only when digits follow it.
double NumericValue(const std::string& text) {
  size_t i = text.find_first_not_of(' ');
  if (i == std::string::npos) return 0;
  bool negative = false;
  if (text[i] == '+' || text[i] == '-') {
    negative = text[i] == '-';
    ++i;
  }
  size_t intStart = i;
  while (i < text.size() && IsDigit(text[i])) ++i;
  size_t intEnd = i;
  size_t fracStart = i, fracEnd = i;
  if (i < text.size() && text[i] == '.') {
    fracStart = ++i;
    while (i < text.size() && IsDigit(text[i])) ++i;
    fracEnd = i;
  }
  if (intEnd == intStart && fracEnd == fracStart) return 0;

  std::string number = text.substr(intStart, intEnd - intStart);
  if (number.empty()) number = "0";
  if (fracEnd > fracStart) number += "." + text.substr(fracStart, fracEnd - fracStart);
  long long exponent = 0;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
    size_t j = i + 1;
    bool expNegative = false;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) {
      expNegative = text[j] == '-';
      ++j;
    }
    size_t digits = j;
    while (j < text.size() && IsDigit(text[j])) ++j;
    if (j > digits) {
      exponent = SaturatedDigits(text, digits, j);
      if (expNegative) exponent = -exponent;
      number += "e" + std::to_string(exponent);
    }
  }

  double value = 0;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value, std::chars_format::general);
  (void)end;
  if (ec == std::errc::result_out_of_range) {
    // Too large or too small for a double: which one follows from the decimal order
    // of the first significant digit.
    long long order = 0;
    size_t lead = text.find_first_not_of('0', intStart);
    if (lead < intEnd) {
      order = static_cast<long long>(intEnd - lead);
    } else {
      size_t sig = fracStart;
      while (sig < fracEnd && text[sig] == '0') ++sig;
      if (sig == fracEnd) return 0;
      order = -static_cast<long long>(sig - fracStart);
    }
    order += exponent;
    value = order > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (ec != std::errc()) {
    return 0;
  }
  return negative ? -value : value;
}

namespace {

// Nearest whole number, halves to the even neighbour, kept inside [low, high].
long long RoundInto(double v, long long low, long long high) {
  if (std::isnan(v)) return 0;
  // The limits are tested before the cast below, because converting a double outside the integer's
  // range is undefined.
  if (v <= static_cast<double>(low)) return low;
  if (v >= static_cast<double>(high)) return high;
  double whole = std::floor(v);
  double fraction = v - whole;
  // 12.5 has the even floor 12 and stays; 13.5 goes up to 14. For -12.5 the floor is -13, which is
  // odd, so it goes up to -12.
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0)) whole += 1;
  return std::clamp(static_cast<long long>(whole), low, high);
}

}  // namespace

int16_t Number16(const std::string& text) {
  // Rounded straight into the 16-bit range: "123456" gives 32767 and does not wrap.
  return static_cast<int16_t>(RoundInto(NumericValue(text), INT16_MIN, INT16_MAX));
}

int32_t Number32(const std::string& text) {
  return static_cast<int32_t>(RoundInto(NumericValue(text), INT32_MIN, INT32_MAX));
}

std::string Decimal(int64_t value) { return std::to_string(value); }

void WriteDropFile() {
  // CHAIN.TXT, GTUSER.BBS and DOOR32.SYS have no writer: they are not written back.
  const DropKind* kind = DropKindOf(caller.dropKind);
  // A kind with no table entry, or an entry with no writer, leaves the file untouched.
  if (kind != nullptr && kind->write != nullptr) kind->write();
}
