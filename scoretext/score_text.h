// The score record's text rules, which the game's log and the league's packets share:
// the number forms, the name as the log holds it, the log's lines, and its file.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

std::string NumberText(float value);
// The single-precision text-to-number rule: an E exponent only, a D ends the number
// (the drop files' NumericValue reads D as an exponent too).
float LeadingValue(const std::string& text);

// True when `text` (after leading blanks) begins with a decimal number; its value in
// `value`, saturated to the single-precision range. LeadingValue is this, 0 otherwise.
bool ParseLeadingNumber(std::string_view text, float& value);

// The text after its leading blanks, as the reading rule takes a field.
inline std::string_view SkipBlanks(std::string_view s) {
  size_t b = s.find_first_not_of(' ');
  return b == std::string_view::npos ? std::string_view{} : s.substr(b);
}

// One line of the log text from `pos` (LF or CR LF ended; an unended last line counts).
// False at the end of the text. Inline: the rebuild takes many short lines.
inline bool NextLogLine(std::string_view log, size_t& pos, std::string_view& line) {
  const size_t n = log.size();
  if (pos >= n) return false;
  const char* text = log.data();
  const void* lf = std::memchr(text + pos, '\n', n - pos);
  size_t end = lf != nullptr ? static_cast<size_t>(static_cast<const char*>(lf) - text) : n;
  size_t length = end - pos;
  if (length > 0 && text[end - 1] == '\r') --length;
  line = std::string_view(text + pos, length);
  pos = end < n ? end + 1 : n;
  return true;
}

// Longer lines keep their first this many bytes: a record is held whole while it is
// read, and a damaged log must not make that unbounded.
inline constexpr size_t kMaxLogLine = 4096;

// The name as the log holds it: control bytes become blanks (a CR or LF in a name
// would otherwise forge records, an ESC would reach other callers' terminals), and
// leading blanks go, as the reader skips them anyway.
std::string LogName(std::string_view name);

// The three lines of one record, CR LF ended.
std::string ScoreRecordText(std::string_view name, float total, std::string_view date);

// The score log's one name. Each step opens it in the spelling it always has: an
// existing file of any case is used, the step's spelling first when several cases lie
// side by side, and a file the step creates gets its spelling. So the log is created as
// "TBSCOR.DAT" by the append, while the scan ("tbscor.dat") and the rebuild
// ("TBSCOR.dat"), which only read, go on picking the same file among several.
inline constexpr const char* kScoreLogName = "TBSCOR.DAT";
enum class ScoreLogStep { Scan, Append, Rebuild };
std::string ScoreLogSpelling(ScoreLogStep step);
// The log as that step finds it on disk (the file of any case, or the spelling).
std::string ScoreLogPath(ScoreLogStep step);
