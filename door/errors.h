// The central failure trap and carrier loss.
#pragma once
#include <cstdint>
#include <string>

[[noreturn]] void ReportError(int16_t code, int16_t location);
// What ReportError shows and logs, without ending the run: for a caller that ends it
// itself (the settings file, read before anything else is started).
void LogError(int16_t code, int16_t location);
// A failure the caller can be told of and return from: `callerText` to the caller,
// the report as ReportError makes it, then back to the BBS with the closing text and
// the drop file written back.
[[noreturn]] void ReportErrorAndReturn(int16_t code, int16_t location, const std::string& callerText);
[[noreturn]] void CarrierLost();
// A line of detail the next ReportError shows under its message and on standard
// error (for the sysop): the device and why it failed.
void SetErrorDetail(const std::string& detail);
// The file the next ReportError is about (a path as a drop file may spell it); the
// reason is its code's message.
void SetErrorFile(const std::string& path, const std::string& what = "");
// ReportError about a file: "what /full/path: message" goes with the log line.
[[noreturn]] void ReportFileError(int16_t code, int16_t location, const std::string& path,
                                  const std::string& what = "");
// ReportError about the caller's line that SerialOpen could not open.
[[noreturn]] void ReportLineError(int16_t code, int16_t location);
// A line for the sysop's log: standard error, unless that is the caller's line.
void TellSysop(const std::string& line);
const char* ErrorMessage(int code);
// "Lintel: ERROR #  53  in Line 30  ON 12-20-1994 AT 03:11:42"
std::string ErrorLogLine(int code, int location);

// Takes a raised carrier-loss event and ends the run through CarrierLost.
void ServeCarrierEvent();
