// The game's number rules and its two score files as pure text functions, so the
// log, the scan and the scoreboard can be tested and measured without the door.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <functional>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "scoretext/score_text.h"

struct ScoreRecordView {
  std::string_view name;  // leading blanks skipped, the rest of the line
  float total = 0;
  std::string_view date;
};

// A text delivered piece by piece (a file as it is read): false when there is no more.
using TextPieces = platform::PieceSource;

// The whole of `text` as one piece.
TextPieces OnePiece(std::string_view text);

// The line ends of a text from `from` on, found sixteen bytes at a time.
struct LineEnds {
  static uint32_t Mask(const char* p, size_t n) {
#ifdef __SSE2__
    if (n >= 16)
      return static_cast<uint32_t>(_mm_movemask_epi8(
          _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), _mm_set1_epi8('\n'))));
#endif
    uint32_t m = 0;
    for (size_t k = 0; k < n && k < 16; ++k) m |= static_cast<uint32_t>(p[k] == '\n') << k;
    return m;
  }
  LineEnds(const char* text, size_t size, size_t from)
      : t(text), n(size), b(from & ~size_t{15}), mask(b < n ? Mask(t + b, n - b) & (~0u << (from - b)) : 0) {}
  // The next line end, or npos.
  size_t Next() {
    while (mask == 0) {
      b += 16;
      if (b >= n) return std::string_view::npos;
      mask = Mask(t + b, n - b);
    }
    const size_t at = b + static_cast<size_t>(__builtin_ctz(mask));
    mask &= mask - 1;
    return at;
  }
  const char* t;
  size_t n;
  size_t b;
  uint32_t mask;
};

// Calls `fn(std::string_view (&lines)[3])` for each group of three lines of the log,
// oldest first, whatever the pieces it comes in (lines as NextLogLine takes them, the
// views good for the call only). Lines left over at the end, too few for a record,
// are passed over.
template <class Fn>
void ForEachRecordLines(const TextPieces& next, Fn&& fn) {
  std::string carry;     // a record begun at the end of a piece
  int carried = 0;       // its whole lines
  size_t lineStart = 0;  // where its unended line starts
  std::string_view lines[3];
  auto lineOf = [](const char* from, const char* lf) {
    std::string_view line(from, static_cast<size_t>(lf - from));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line.size() > kMaxLogLine ? line.substr(0, kMaxLogLine) : line;
  };
  auto split = [&](size_t count) {
    const char* at = carry.data();
    for (size_t k = 0; k < count; ++k) {
      const char* lf = static_cast<const char*>(std::memchr(at, '\n', carry.data() + carry.size() - at));
      if (lf == nullptr) lf = carry.data() + carry.size();
      lines[k] = lineOf(at, lf);
      at = lf + (lf < carry.data() + carry.size() ? 1 : 0);
    }
  };
  // Moves bytes of the piece into the carried record until it has three lines.
  auto feed = [&](const char* t, size_t n, size_t& pos) {
    while (carried < 3 && pos < n) {
      const void* found = std::memchr(t + pos, '\n', n - pos);
      const size_t stop = found ? static_cast<size_t>(static_cast<const char*>(found) - t) : n;
      const size_t held = carry.size() - lineStart;
      const size_t room = held < kMaxLogLine + 1 ? kMaxLogLine + 1 - held : 0;
      carry.append(t + pos, std::min(stop - pos, room));
      pos = found ? stop + 1 : n;
      if (!found) break;
      carry += '\n';
      ++carried;
      lineStart = carry.size();
    }
    return carried == 3;
  };
  std::string_view piece;
  while (next(piece)) {
    const char* t = piece.data();
    const size_t n = piece.size();
    size_t pos = 0;
    if (!carry.empty()) {
      if (!feed(t, n, pos)) continue;
      split(3);
      fn(lines);
      carry.clear();
      carried = 0;
      lineStart = 0;
    }
    for (LineEnds ends(t, n, pos);;) {
      size_t at = pos;
      int k = 0;
      for (; k < 3; ++k) {
        const size_t lf = ends.Next();
        if (lf == std::string_view::npos) break;
        lines[k] = lineOf(t + at, t + lf);
        at = lf + 1;
      }
      if (k < 3) break;
      fn(lines);
      pos = at;
    }
    feed(t, n, pos);
  }
  // An unended last line counts as a line.
  if (carried == 2 && carry.size() > lineStart) {
    split(3);
    fn(lines);
  }
}

// Whether the reading rule takes a number from this total line (ParseLeadingNumber
// says yes), without converting it.
inline bool BeginsWithNumber(std::string_view s) {
  size_t i = 0;
  const size_t n = s.size();
  while (i < n && s[i] == ' ') ++i;
  if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
  if (i < n && s[i] >= '0' && s[i] <= '9') return true;
  return i + 1 < n && s[i] == '.' && s[i + 1] >= '0' && s[i + 1] <= '9';
}

// The total of a log line as ParseLeadingNumber reads it, taking the short way for the
// usual total: a whole number of up to seven digits, which a float holds exactly.
inline float TotalOf(std::string_view line) {
  size_t i = 0;
  const size_t n = line.size();
  while (i < n && line[i] == ' ') ++i;
  uint32_t v = 0;
  size_t digits = 0;
  while (i < n && digits < 8 && line[i] >= '0' && line[i] <= '9') {
    v = v * 10 + static_cast<uint32_t>(line[i++] - '0');
    ++digits;
  }
  const bool ended = i == n || !(line[i] == '.' || line[i] == 'E' || line[i] == 'e' ||
                                 (line[i] >= '0' && line[i] <= '9'));
  if (digits > 0 && digits < 8 && ended) return static_cast<float>(v);
  float total = 0;
  ParseLeadingNumber(line, total);
  return total;
}

// Calls `fn(const ScoreRecordView&)` for each whole record of the log, oldest first (the
// views good for the call only). A record whose total line holds no number, or whose date line is empty (what is added
// to a record cut short before the next is appended), is passed over; the records
// after it are still read.
template <class Fn>
void ForEachScoreRecord(const TextPieces& log, Fn&& fn) {
  ForEachRecordLines(log, [&](std::string_view (&lines)[3]) {
    ScoreRecordView rec;
    if (!ParseLeadingNumber(lines[1], rec.total)) return;
    rec.date = SkipBlanks(lines[2]);
    if (rec.date.empty()) return;
    rec.name = SkipBlanks(lines[0]);
    fn(rec);
  });
}

template <class Fn>
void ForEachScoreRecord(std::string_view log, Fn&& fn) {
  ForEachScoreRecord(OnePiece(log), fn);
}

// What to write ahead of the next record so that it starts a record of its own: the
// log's missing last line end, then empty lines that complete a record cut short (its
// empty date makes the reader pass it over). Fed the log in pieces.
struct LogEnd {
  uint64_t lineEnds = 0;
  char last = '\n';  // the log's last byte; a line end when empty
};
void AddToLogEnd(LogEnd& end, std::string_view piece);
std::string LogRepair(const LogEnd& end);

struct ScoreScan {
  float callerTotal = 0;  // last record of the caller
  float bestTotal = 0;    // highest total; 0 never counts
  std::string bestName;   // first holder of bestTotal
};
ScoreScan ScanScoreText(const TextPieces& log, std::string_view callerName);
inline ScoreScan ScanScoreText(std::string_view log, std::string_view callerName) {
  return ScanScoreText(OnePiece(log), callerName);
}

// The whole scoreboard file for a log: banner, then each named player's last record,
// highest total first, ties in the order of those records in the log. Linear in the
// records, memory in the players; written to `out` in pieces. True when every name is
// one its line gives back (see UpdateScoreboard), so that it can be extended.
bool BuildScoreboard(const TextPieces& log, const std::function<void(std::string_view)>& out);

// The scoreboard of a log from the one of its first bytes (`old`, read once through),
// which BuildScoreboard or this said can be extended, and the bytes appended since
// (`added`, whole records): the same file as BuildScoreboard of the whole log. False
// when it cannot (a name its line would not give back, an old board not of its form):
// by then it may have written part of a board, which must not be put in place.
bool UpdateScoreboard(std::string_view added, const TextPieces& old,
                      const std::function<void(std::string_view)>& out, bool& extendable);
std::string BuildScoreboard(std::string_view log);

inline constexpr std::string_view kScoreboardBanner =
    "************************TUMBLER SCORES***************************";

// How a target is made from its source: whole, or from the target made last time and
// the bytes appended to the source since.
struct TargetMaker {
  // The whole target from the whole source; true when `update` may later extend it.
  std::function<bool(const TextPieces& source, const platform::PieceSink& out)> build;
  // As UpdateScoreboard; may be empty.
  std::function<bool(std::string_view added, const TextPieces& old, const platform::PieceSink& out,
                     bool& extendable)>
      update;
};

// Replaces `target` (as platform::ReplaceFile does) with what `make` writes from the
// contents of `source`, an append-only file (the score log) that grows through
// platform::AppendLocked with a `before`. Nodes appending to the source are not held
// up while the table is made, and it is put in place only if neither the source nor
// the target changed meanwhile, else made again; a target written after the source's
// last change is left as it is. So the last target written holds every record
// appended before it. A missing `source` counts as empty. The target is updated rather
// than made whole when it is the one made last time from the source's first bytes and
// only the door's appends have been made since (the marks of both tell). 0 or an
// error code; `readFailed` tells whether it came from reading `source`.
int RebuildFrom(const std::string& source, const std::string& target, const TargetMaker& make,
                bool& readFailed);

// Today as mm-dd-yyyy, from the platform clock.
std::string TodayText();
