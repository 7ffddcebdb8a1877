// The one table of a line-oriented drop-file kind: each row names a line, what the
// reader takes from it and what the writer puts there, so the two cannot drift apart.
#pragma once

#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "dropfile/caller_record.h"
#include "dropfile/frame.h"

struct DropLine {
  int line;                                         // 1-based
  void (*read)(CallerRecord&, const std::string&);  // nullptr: the reader passes it by
  std::string (*write)(const CallerRecord&);        // nullptr: written empty
};

// Every row's reader, given its line (empty past the end of `lines`).
void ReadDropFields(std::span<const DropLine> table, const std::vector<std::string>& lines);
// Every row's line as the writer makes it, up to the table's last line.
std::vector<std::string> DropFieldLines(std::span<const DropLine> table);

// The usual rows: a field kept as text, as a number in its own width (a line that is
// no number reads as 0), or as a flag.
namespace drop_line {

template <auto Field>
void ReadText(CallerRecord& c, const std::string& s) { c.*Field = s; }
template <auto Field>
std::string WriteText(const CallerRecord& c) { return c.*Field; }

template <auto Field>
void ReadNumber(CallerRecord& c, const std::string& s) {
  using T = std::remove_cvref_t<decltype(c.*Field)>;
  static_assert(std::is_same_v<T, int16_t> || std::is_same_v<T, int32_t>);
  if constexpr (std::is_same_v<T, int16_t>) c.*Field = Number16(s);
  else c.*Field = Number32(s);
}
template <auto Field>
std::string WriteNumber(const CallerRecord& c) { return Decimal(c.*Field); }

// "Y" is on; anything else off. Written Y or N.
template <auto Field>
void ReadYes(CallerRecord& c, const std::string& s) { c.*Field = s == "Y" ? -1 : 0; }
template <auto Field>
std::string WriteYes(const CallerRecord& c) { return c.*Field == -1 ? "Y" : "N"; }

template <auto Field>
constexpr DropLine Text(int line) { return {line, ReadText<Field>, WriteText<Field>}; }
template <auto Field>
constexpr DropLine Number(int line) { return {line, ReadNumber<Field>, WriteNumber<Field>}; }
template <auto Field>
constexpr DropLine YesNoFlag(int line) { return {line, ReadYes<Field>, WriteYes<Field>}; }

}  // namespace drop_line
