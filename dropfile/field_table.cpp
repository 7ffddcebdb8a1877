/*
 * Walks tables of rows to move values between the global caller record and a drop file's lines or
 * a binary record's bytes. Rows run in table order, and a null function pointer leaves that
 * direction out.
 */
#include "dropfile/field_table.h"

#include <algorithm>

#include "dropfile/text_fields.h"

void ReadDropFields(std::span<const DropLine> table, const std::vector<std::string>& lines) {
  for (const DropLine& row : table)
    if (row.read != nullptr) row.read(caller, dropfile_text::Line(lines, static_cast<size_t>(row.line)));
}

std::vector<std::string> DropFieldLines(std::span<const DropLine> table) {
  int last = 0;
  for (const DropLine& row : table) last = std::max(last, row.line);
  // Sized by the highest line number, not the row count, so line numbers without a writer stay as
  // empty lines.
  std::vector<std::string> lines(static_cast<size_t>(last));
  for (const DropLine& row : table)
    if (row.write != nullptr) lines[static_cast<size_t>(row.line - 1)] = row.write(caller);
  return lines;
}

void ReadRecordFields(std::span<const RecordField> table, const std::string& record) {
  for (const RecordField& f : table)
    if (f.read != nullptr) f.read(caller, record, f.offset);
}

void WriteRecordFields(std::span<const RecordField> table, std::string& record) {
  for (const RecordField& f : table)
    if (f.write != nullptr) f.write(caller, record, f.offset);
}
