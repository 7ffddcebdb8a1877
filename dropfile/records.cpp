#include "dropfile/records.h"

#include "base/failures.h"
#include "dropfile/frame.h"
#include "platform/files.h"

namespace {

bool Inside(const std::string& record, int offset, int width) {
  return offset >= 0 && width >= 0 && static_cast<size_t>(offset) + static_cast<size_t>(width) <= record.size();
}

// Goes from the highest byte down: FE FF gives 0xFFFE, which RecordInt16 then casts to -2.
uint32_t Unsigned(const std::string& record, int offset, int width) {
  uint32_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = (v << 8) | RecordByte(record, offset + i);
  return v;
}

void SetUnsigned(std::string& record, int offset, int width, uint32_t value) {
  for (int i = 0; i < width; ++i) SetRecordByte(record, offset + i, static_cast<int>(value >> (8 * i)));
}

}  // namespace

std::string RecordText(const std::string& record, int offset, int width) {
  std::string text;
  for (int i = 0; i < width; ++i) {
    // Skips the position instead of stopping, because a negative offset may still run into the
    // record: offset -2, width 3 on "ABCDEF" gives "A".
    if (!Inside(record, offset + i, 1)) continue;
    char c = record[static_cast<size_t>(offset + i)];
    text += c == '\0' ? ' ' : c;
  }
  return TrimBlanks(text);
}

uint8_t RecordByte(const std::string& record, int offset) {
  return Inside(record, offset, 1) ? static_cast<uint8_t>(record[static_cast<size_t>(offset)]) : 0;
}

int16_t RecordInt16(const std::string& record, int offset) { return static_cast<int16_t>(Unsigned(record, offset, 2)); }

int32_t RecordInt32(const std::string& record, int offset) { return static_cast<int32_t>(Unsigned(record, offset, 4)); }

void SetRecordText(std::string& record, int offset, int width, const std::string& text) {
  for (int i = 0; i < width; ++i)
    SetRecordByte(record, offset + i,
                  static_cast<size_t>(i) < text.size() ? static_cast<uint8_t>(text[static_cast<size_t>(i)]) : ' ');
}

void SetRecordInt16(std::string& record, int offset, int32_t value) {
  SetUnsigned(record, offset, 2, static_cast<uint32_t>(value));
}

void SetRecordInt32(std::string& record, int offset, int32_t value) {
  SetUnsigned(record, offset, 4, static_cast<uint32_t>(value));
}

void SetRecordByte(std::string& record, int offset, int value) {
  if (Inside(record, offset, 1)) record[static_cast<size_t>(offset)] = static_cast<char>(value & 0xFF);
}

// Record numbers start at 1; 0 or less is no record at all (63). A record the file
// ends before is input past end (62), whether the file stops inside it or before it;
// the missing bytes read as NULs.
int ReadRecord(const std::string& path, int length, int number, std::string& record) {
  record.clear();
  if (length <= 0 || number <= 0) return kBadRecordNumber;
  // Widened before the multiplication, so the byte offset is computed in 64 bits.
  int e = platform::ReadFileRange(DropPathOnDisk(path), static_cast<int64_t>(number - 1) * length,
                                  static_cast<size_t>(length), record);
  if (e != 0) return e;
  // Has to be noted before the resize, which would hide that the file was short.
  bool whole = record.size() == static_cast<size_t>(length);
  record.resize(static_cast<size_t>(length), '\0');
  return whole ? 0 : kInputPastEnd;
}

// A file that vanished is made anew; a damaged one of gigabytes costs no more memory
// than its record.
int WriteRecordOne(const std::string& dosPath, const std::string& record, int length) {
  // Cuts a long record, then fills a short one with blanks, so exactly `length` bytes are written.
  std::string first = record.substr(0, static_cast<size_t>(length));
  first.resize(static_cast<size_t>(length), ' ');
  return platform::ReplaceFileStart(DropPathOnDisk(dosPath), first);
}
