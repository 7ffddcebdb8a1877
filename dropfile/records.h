// Fields of the binary drop-file records (PCBOARD.SYS, the PCBoard user file,
// USERS.SYS): numbers little-endian, offsets from 0. Reads outside the record give
// blanks or zeros and writes outside it are dropped, so a short buffer never
// reads or writes beyond its end.
#pragma once

#include <cstdint>
#include <string>

// A text field: NUL bytes count as blanks (BBSes pad with either), then blanks
// are trimmed at both ends, so no NUL reaches the screen or a log.
std::string RecordText(const std::string& record, int offset, int width);
int16_t RecordInt16(const std::string& record, int offset);  // signed
int32_t RecordInt32(const std::string& record, int offset);  // signed
uint8_t RecordByte(const std::string& record, int offset);

// `text` cut to `width` or padded with blanks.
void SetRecordText(std::string& record, int offset, int width, const std::string& text);
void SetRecordInt16(std::string& record, int offset, int32_t value);  // low 16 bits
void SetRecordInt32(std::string& record, int offset, int32_t value);
void SetRecordByte(std::string& record, int offset, int value);  // low 8 bits
