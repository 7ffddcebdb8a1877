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
      return static_cast<uint32_t>(
          _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), _mm_set1_epi8('\n'))));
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
  const bool ended =
      i == n || !(line[i] == '.' || line[i] == 'E' || line[i] == 'e' || (line[i] >= '0' && line[i] <= '9'));
  if (digits > 0 && digits < 8 && ended) return static_cast<float>(v);
  // The exponent form of totals from ten million on ("1.234568E+07"): its exact value
  // when a double holds it, which the float then rounds as the full reading does.
  if (digits > 0 && digits < 8 && i < n && line[i] == '.') {
    uint64_t m = v;
    int fraction = 0;
    for (++i; i < n && fraction < 8 && line[i] >= '0' && line[i] <= '9'; ++i, ++fraction)
      m = m * 10 + static_cast<uint64_t>(line[i] - '0');
    if (i + 1 < n && (line[i] == 'E' || line[i] == 'e')) {
      size_t k = i + 1;
      if (line[k] == '+') ++k;
      int exponent = 0, expDigits = 0;
      for (; k < n && expDigits < 3 && line[k] >= '0' && line[k] <= '9'; ++k, ++expDigits)
        exponent = exponent * 10 + (line[k] - '0');
      const int e = exponent - fraction;
      if (expDigits > 0 && expDigits < 3 && (k == n || line[k] < '0' || line[k] > '9') && e >= 0 && e <= 13) {
        uint64_t five = 1;
        for (int j = 0; j < e; ++j) five *= 5;
        if (m < (uint64_t{1} << 53) / five)
          return static_cast<float>(static_cast<double>(m * five) * static_cast<double>(uint64_t{1} << e));
      }
    }
  }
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
  ForEachRecordLines(log, [&](std::string_view(&lines)[3]) {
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

// What the scoreboard's lines cannot tell, kept beside it: where each line's name ends
// ("Jr." and "Jr" fill the column alike, and a long name pushes the total along), the
// total where the shown one is rounded, and the log's best total with its first holder
// (which may be a record the board no longer lists).
struct BoardIndex {
  float bestTotal = 0;
  std::string bestName;
  uint64_t count = 0;   // lines after the banner
  std::string entries;  // per line: varint of name length << 1 | 1 when 4 bytes of total follow
};
// One line's entry, `total` being the record's.
void AddIndexEntry(BoardIndex& index, size_t nameLength, float total);
// The next entry of `entries` (taken off it): the name's length, and the total when it
// is not the one the line shows. False when none or damaged.
bool NextIndexEntry(std::string_view& entries, size_t& nameLength, bool& hasTotal, float& total);
// The index as a file, tied to the board in place (`board`: its state once marked), and
// read back: false unless it is whole and tied to exactly that board.
std::string BoardIndexFile(const BoardIndex& index, const platform::FileState& board);
bool ParseBoardIndex(std::string_view file, const platform::FileState& board, BoardIndex& index);
// "TBTOPSCS.IDX" beside "TBTOPSCS.DAT" (another board: its name with ".idx").
std::string BoardIndexPath(const std::string& board);

// A player's line of the board, as its index entry splits it.
struct BoardLine {
  std::string_view name;
  std::string_view totalField;  // the total text, padding off
  float total = 0;
  std::string_view date;
};
bool SplitBoardLine(std::string_view line, size_t nameLength, bool hasTotal, float total, BoardLine& out);

// Calls `fn(const BoardLine&)` for each player's line of the board (pieces of its
// file) with its index, highest first; `fn` returns false to stop. False when the board
// and its index do not agree.
bool ForEachBoardLine(const TextPieces& board, const BoardIndex& index,
                      const std::function<bool(const BoardLine&)>& fn);

// The whole scoreboard file for a log: banner, then each named player's last record,
// highest total first, ties in the order of those records in the log. Linear in the
// records, memory in the players; written to `out` in pieces, its index (if asked for)
// in `index`. True: any board can be extended.
bool BuildScoreboard(const TextPieces& log, const std::function<void(std::string_view)>& out,
                     BoardIndex* index = nullptr);

// The scoreboard of a log from the one of its first bytes (`old`, read once through,
// with its index `oldIndex`) and the bytes appended since (`added`, whole records): the
// same file as BuildScoreboard of the whole log, and its index in `index`. False when
// it cannot (an old board not of its form, or not as its index says): by then it may
// have written part of a board, which must not be put in place.
bool UpdateScoreboard(std::string_view added, const TextPieces& old, const BoardIndex& oldIndex,
                      const std::function<void(std::string_view)>& out, BoardIndex& index, bool& extendable);
std::string BuildScoreboard(std::string_view log);

inline constexpr std::string_view kScoreboardBanner =
    "************************TUMBLER SCORES***************************";

// How a target is made from its source: whole, or from the target made last time and
// the bytes appended to the source since.
struct TargetMaker {
  // The whole target from the whole source; true when `update` may later extend it.
  std::function<bool(const TextPieces& source, const platform::PieceSink& out)> build;
  // As UpdateScoreboard; may be empty.
  std::function<bool(std::string_view added, const TextPieces& old, const platform::PieceSink& out, bool& extendable)>
      update;
  // Given the new target once it is in place, and whether it carries its mark; may be
  // empty.
  std::function<void(int fd, bool marked)> sealed;
};

// The maker of the scoreboard at `board`, which keeps its index beside it.
TargetMaker ScoreboardMaker(const std::string& board);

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
int RebuildFrom(const std::string& source, const std::string& target, const TargetMaker& make, bool& readFailed);

// The target at `target`, open in `reader`, when its marks prove it made from the
// whole of `source` as it is now (only the door's appends since the source's chain
// began); its state in `state`. False when the proof fails.
bool ProvenTarget(const std::string& source, const std::string& target, platform::FileReader& reader,
                  platform::FileState& state);

// The scoreboard proven to be the score log's (see ProvenTarget), with its index; open
// in `reader`. False when the proof fails: then only the log tells.
bool ProvenScoreboard(const std::string& log, const std::string& board, platform::FileReader& reader,
                      platform::FileState& state, BoardIndex& index);

// The game's scan from a board and its index: the caller's total from the caller's
// line, the best from the index. False when the board does not agree with its index.
bool ScanBoard(const TextPieces& board, const BoardIndex& index, std::string_view callerName, ScoreScan& scan);

// Today as mm-dd-yyyy, from the platform clock.
std::string TodayText();
