// What the sysop is told of a failure besides the console: the error log's line and
// standard error (unless that is the caller's line).
#pragma once
#include <string>

inline constexpr const char* kErrorLogName = "LINTEL.ERR";

// A line for the sysop's log: standard error, unless that is the caller's line.
void TellSysop(const std::string& line);
// "Lintel: ERROR #  53  in Line 30  ON 12-20-1994 AT 03:11:42"
std::string ErrorLogLine(int code, int location);
