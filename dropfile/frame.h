// The frame shared by the drop-file kinds: the missing-file check, reading text
// lines and binary records, the number rule, writing, and the write-back dispatch.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/text.h"

// Returns when `path` can be opened for reading; otherwise the red message, a
// 4-second pause (a key cuts it short) and raises the failure (kFileNotFound, location).
void CheckDropFileExists(const std::string& path, int16_t location);

// Reads up to `count` lines. CR LF and LF alone both end a line. With `stopAtEnd`
// a short file leaves the missing lines empty; without it a short file is
// raises the failure (kInputPastEnd, location). `trim` removes blanks at both ends of each line.
std::vector<std::string> ReadDropLines(const std::string& path, int count, bool stopAtEnd, bool trim, int16_t location);

// Writes the lines, each ended by CR LF, replacing the file atomically; a failure
// is raised as the failure (code, location).
void WriteDropLines(const std::string& path, const std::vector<std::string>& lines, int16_t location);

// The decimal number a text begins with (blanks skipped; sign, digits, point and
// an E or D exponent allowed, as BASIC reads a double), 0 when none; rounded half to
// even, then kept in the field's width (saturating at its limits). The game's
// LeadingValue is the single-precision rule, which knows no D exponent.
double NumericValue(const std::string& text);
int16_t Number16(const std::string& text);
int32_t Number32(const std::string& text);

// Decimal without a leading blank ("-5", "12").
std::string Decimal(int64_t value);

// Binary records: record `number` (1-based) of `length` bytes. 0 or an error code.
int ReadRecord(const std::string& path, int length, int number, std::string& record);

// Writes the back-up of the whole file with `record` stored as record 1, keeping every
// byte beyond it; atomic.
int WriteRecordOne(const std::string& path, const std::string& record, int length);

// Which write-back the kind asks for; called once by EndDoor.
void WriteDropFile();

// The drop-file path opened as design decides (case, separators, drive letter).
std::string DropPathOnDisk(const std::string& path);
