// The one table of a drop-file kind's fields: each row names a line (or a record's
// offset), what the reader takes from it and what the writer puts there, so the two
// cannot drift apart.
#pragma once

#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "dropfile/caller_record.h"
#include "dropfile/frame.h"
#include "dropfile/records.h"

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
void ReadText(CallerRecord& c, const std::string& s) {
  c.*Field = s;
}
template <auto Field>
std::string WriteText(const CallerRecord& c) {
  return c.*Field;
}

template <auto Field>
void ReadNumber(CallerRecord& c, const std::string& s) {
  using T = std::remove_cvref_t<decltype(c.*Field)>;
  static_assert(std::is_same_v<T, int16_t> || std::is_same_v<T, int32_t>);
  if constexpr (std::is_same_v<T, int16_t>)
    c.*Field = Number16(s);
  else
    c.*Field = Number32(s);
}
template <auto Field>
std::string WriteNumber(const CallerRecord& c) {
  return Decimal(c.*Field);
}

// "Y" is on; anything else off. Written Y or N.
template <auto Field>
void ReadYes(CallerRecord& c, const std::string& s) {
  c.*Field = s == "Y" ? -1 : 0;
}
template <auto Field>
std::string WriteYes(const CallerRecord& c) {
  return c.*Field == -1 ? "Y" : "N";
}

template <auto Field>
constexpr DropLine Text(int line) {
  return {line, ReadText<Field>, WriteText<Field>};
}
template <auto Field>
constexpr DropLine Number(int line) {
  return {line, ReadNumber<Field>, WriteNumber<Field>};
}
template <auto Field>
constexpr DropLine YesNoFlag(int line) {
  return {line, ReadYes<Field>, WriteYes<Field>};
}

}  // namespace drop_line

// A field of a binary record, at `offset`.
struct RecordField {
  int offset;
  void (*read)(CallerRecord&, const std::string& record, int offset);   // nullptr: not read
  void (*write)(const CallerRecord&, std::string& record, int offset);  // nullptr: kept as read
};

void ReadRecordFields(std::span<const RecordField> table, const std::string& record);
void WriteRecordFields(std::span<const RecordField> table, std::string& record);

namespace record_field {

// A field kept in the record by `Get` and `Set` (RecordInt16 and SetRecordInt16 ...).
template <auto Field, auto Get, auto Set>
constexpr RecordField At(int offset) {
  return {offset, [](CallerRecord& c, const std::string& r, int at) { c.*Field = Get(r, at); },
          [](const CallerRecord& c, std::string& r, int at) { Set(r, at, c.*Field); }};
}

template <auto Field, int Width>
void ReadText(CallerRecord& c, const std::string& r, int at) {
  c.*Field = RecordText(r, at, Width);
}
template <auto Field, int Width>
void WriteText(const CallerRecord& c, std::string& r, int at) {
  SetRecordText(r, at, Width, c.*Field);
}
template <auto Field>
void ReadInt16(CallerRecord& c, const std::string& r, int at) {
  c.*Field = RecordInt16(r, at);
}
template <auto Field>
void WriteInt16(const CallerRecord& c, std::string& r, int at) {
  SetRecordInt16(r, at, c.*Field);
}

template <auto Field, int Width>
constexpr RecordField Text(int offset) {
  return {offset, ReadText<Field, Width>, WriteText<Field, Width>};
}
template <auto Field>
constexpr RecordField Byte(int offset) {
  return At<Field, RecordByte, SetRecordByte>(offset);
}
template <auto Field>
constexpr RecordField Int16(int offset) {
  return At<Field, RecordInt16, SetRecordInt16>(offset);
}
template <auto Field>
constexpr RecordField Int32(int offset) {
  return At<Field, RecordInt32, SetRecordInt32>(offset);
}
// Taken from the record, never written back.
constexpr RecordField ReadOnly(RecordField f) { return {f.offset, f.read, nullptr}; }

}  // namespace record_field
