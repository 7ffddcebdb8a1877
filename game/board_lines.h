// The scoreboard's lines as the whole build, the update and the readers write and read
// them. For the scoreboard's own files.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "game/scores.h"

namespace board_lines {

// NumberText of a total, the short way for a whole number of up to seven digits.
inline std::string TotalText(float total) {
  if (total >= 1 && total < 1e7f && total == std::floor(total))
    return " " + std::to_string(static_cast<uint32_t>(total));
  return NumberText(total);
}

// The rank of a total: as the table shows it (seven digits), not as the log holds it;
// a whole number under ten million is shown exactly, so it is its own key.
inline float KeyOf(float total) {
  if (std::fabs(total) < 1e7f && static_cast<float>(static_cast<int32_t>(total)) == total) return total;
  return LeadingValue(TotalText(total));
}

// The columns a name and a total take on the board.
inline constexpr size_t kColumn = 20;

inline void AppendPadded(std::string& out, std::string_view text) {
  out += text;
  if (text.size() < kColumn) out.append(kColumn - text.size(), '.');
}

inline void AppendLine(std::string& out, std::string_view name, float total, std::string_view date) {
  AppendPadded(out, name);
  AppendPadded(out, TotalText(total));
  out += date;
  out += "\r\n";
}

// Looked up by a view of the name, so that a record's visit makes no copy of it.
// Names of up to 24 bytes (most, and every board column) the short way: three words
// mixed by multiplying.
struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const {
    if (s.size() > 24) return std::hash<std::string_view>{}(s);
    uint64_t w[3] = {};
    std::memcpy(w, s.data(), s.size());
    uint64_t h =
        (w[0] * 0x9E3779B97F4A7C15ull) ^ (w[1] * 0xC2B2AE3D27D4EB4Full) ^ (w[2] * 0x165667B19E3779F9ull) ^ s.size();
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    return static_cast<size_t>(h ^ h >> 32);
  }
};
template <class T>
using ByName = std::unordered_map<std::string, T, NameHash, std::equal_to<>>;

// The name and date of a record that counts, as the game's scan, the whole build and
// the update take it (a total line without a number or an empty date passes the record
// over); one without a name counts for the best total only, and is on no board.
inline bool CountingRecord(std::string_view (&lines)[3], std::string_view& name, std::string_view& date) {
  if (!BeginsWithNumber(lines[1])) return false;
  date = SkipBlanks(lines[2]);
  name = SkipBlanks(lines[0]);
  return !date.empty();
}

// Pieces of the scoreboard file go out in blocks of about this size.
inline constexpr size_t kOutBlock = 1 << 16;

// The value a total field reads as (its padding off).
inline float FieldValue(std::string_view total) { return TotalOf(total); }

// Lines of a board one at a time, whatever the pieces they come in: `fn(line, piece,
// at)`, the line with its line end, where it lies in the piece (nullptr: put together
// from two), returning 1 to go on, 0 to stop, -1 for a line not of the board's form;
// `runEnd(piece, at)` once a piece's whole lines are through. False when a line is not
// of the form, or the board ends inside a line or has one longer than any board line.
template <class Fn>
bool ForEachPieceLine(const TextPieces& board, Fn&& fn, const std::function<void(const char*, size_t)>& runEnd = {}) {
  std::string split;  // a line begun at the end of the last piece
  std::string_view piece;
  while (board(piece)) {
    const char* t = piece.data();
    size_t pos = 0;
    if (!split.empty()) {
      const void* lf = std::memchr(t, '\n', piece.size());
      if (lf == nullptr) {
        split.append(piece);
        if (split.size() > 2 * kMaxLogLine + 4 * kColumn) return false;  // not a board line
        continue;
      }
      pos = static_cast<size_t>(static_cast<const char*>(lf) - t) + 1;
      split.append(t, pos);
      int r = fn(std::string_view(split), nullptr, size_t{0});
      if (r < 0) return false;
      if (r == 0) return true;
      split.clear();
    }
    for (LineEnds ends(t, piece.size(), pos);;) {
      const size_t lf = ends.Next();
      if (lf == std::string_view::npos) break;
      int r = fn(std::string_view(t + pos, lf + 1 - pos), t, pos);
      if (r < 0) return false;
      if (r == 0) return true;
      pos = lf + 1;
    }
    if (runEnd) runEnd(t, pos);  // the piece's buffer is good until the next
    split.assign(t + pos, piece.size() - pos);
  }
  return split.empty();
}

}  // namespace board_lines
