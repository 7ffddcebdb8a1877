// The run frame, which reports every failure raised below it, and the door's own ways
// of raising one.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "base/failures.h"
#include "serial/sysop_log.h"
#include "serial/wait.h"

// Runs `body` inside the run's frame: a Failure, a CarrierLoss or running out of
// memory raised in it is reported here, once, and ends the run (by
// platform::ProgramExit, which the frame lets through): the report on both screens
// and in LINTEL.ERR, then the line given back, or the closing text for the caller.
void RunInFrame(const std::function<void()>& body);

[[noreturn]] void ReportError(int16_t code, int16_t location);
// What the frame shows and logs of `failure`, without ending the run.
void LogFailure(const Failure& failure);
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
