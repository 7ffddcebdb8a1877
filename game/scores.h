// The game's number rules and its two score files as pure text functions, so the
// log, the scan and the scoreboard can be tested and measured without the door.
#pragma once

#include <cstring>
#include <string>
#include <string_view>

// True when `text` (after leading blanks) begins with a decimal number; its value in
// `value`, saturated to the single-precision range. LeadingValue is this, 0 otherwise.
bool ParseLeadingNumber(std::string_view text, float& value);

// The text after its leading blanks, as the reading rule takes a field.
inline std::string_view SkipBlanks(std::string_view s) {
  size_t b = s.find_first_not_of(' ');
  return b == std::string_view::npos ? std::string_view{} : s.substr(b);
}

struct ScoreRecordView {
  std::string_view name;  // leading blanks skipped, the rest of the line
  float total = 0;
  std::string_view date;
};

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

// Calls `fn(const ScoreRecordView&)` for each whole record of the log text, oldest
// first. A record cut short by the end of the text, or whose total line holds no
// number, is passed over; the records after it are still read.
template <class Fn>
void ForEachScoreRecord(std::string_view log, Fn&& fn) {
  size_t pos = 0;
  std::string_view lines[3];
  for (;;) {
    for (auto& l : lines)
      if (!NextLogLine(log, pos, l)) return;
    ScoreRecordView rec;
    if (!ParseLeadingNumber(lines[1], rec.total)) continue;
    rec.name = SkipBlanks(lines[0]);
    rec.date = SkipBlanks(lines[2]);
    fn(rec);
  }
}

// The name as the log holds it: control bytes become blanks (a CR or LF in a name
// would otherwise forge records, an ESC would reach other callers' terminals), and
// leading blanks go, as the reader skips them anyway.
std::string LogName(std::string_view name);

// The three lines of one record, CR LF ended.
std::string ScoreRecordText(std::string_view name, float total, std::string_view date);

struct ScoreScan {
  float callerTotal = 0;  // last record of the caller
  float bestTotal = 0;    // highest total; 0 never counts
  std::string bestName;   // first holder of bestTotal
};
ScoreScan ScanScoreText(std::string_view log, std::string_view callerName);

// The whole scoreboard file for a log: banner, then each named player's last record,
// highest total first, ties in the order of those records in the log. O(n log n) in
// the records, memory in the players.
std::string BuildScoreboard(std::string_view log);

inline constexpr std::string_view kScoreboardBanner =
    "************************TUMBLER SCORES***************************";

// Today as mm-dd-yyyy, from the platform clock.
std::string TodayText();
