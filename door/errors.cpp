#include "door/errors.h"

#include <cstdio>

#include "base/failures.h"
#include "base/text.h"
#include "door/end.h"
#include "door/time_watch.h"
#include "dropfile/caller_record.h"
#include "platform/banner.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/system.h"
#include "serial/line_devices.h"
#include "serial/serial.h"
#include "term/clear.h"
#include "term/put_text.h"

namespace {

// A number as the log writes it: a blank where a minus sign would stand, then a blank.
std::string LogNumber(int x) { return SignedText(x) + " "; }

constexpr const char* kErrorLogName = "LINTEL.ERR";

std::string errorDetail;
bool detailIsFile = false;

}  // namespace

void SetErrorDetail(const std::string& detail) {
  errorDetail = detail;
  detailIsFile = false;
}

void SetErrorFile(const std::string& path, const std::string& what) {
  // As the door found it on disk: a DOS path from a drop file ("C:\PCB\USERS") too.
  errorDetail = path.empty() ? std::string()
                             : (what.empty() ? "" : what + " ") + platform::AbsolutePath(platform::ResolvePath(path));
  detailIsFile = true;
}

void ReportFileError(int16_t code, int16_t location, const std::string& path, const std::string& what) {
  SetErrorFile(path, what);
  ReportError(code, location);
}

void ReportLineError(int16_t code, int16_t location) {
  SetErrorDetail("COM" + std::to_string(caller.comPort) + ": " + SerialOpenError());
  ReportError(code, location);
}

void TellSysop(const std::string& line) {
  // The board's log gets the texts of drop files and far boards with their control bytes shown.
  if (!StandardErrorIsCallerLine()) platform::Sys().WriteStandardError("tumbler: " + EscapeControls(line) + "\n");
}

const char* ErrorMessage(int code) {
  switch (code) {
    case kNextWithoutFor: return "NEXT without FOR";
    case kSyntaxError: return "Syntax Error";
    case kReturnWithoutGosub: return "RETURN without GOSUB";
    case kOutOfData: return "Out of DATA";
    case kIllegalFunctionCall: return "Illegal Function Call";
    case kOverflow: return "Overflow";
    case kOutOfMemory: return "Out of Memory";
    case kSubscriptOutOfRange: return "Subscript out of range";
    case kDuplicateDefinition: return "Duplicate Definition";
    case kDivisionByZero: return "Division by Zero";
    case kTypeMismatch: return "Type Mismatch";
    case kOutOfStringSpace: return "Out of String Space";
    case kDeviceTimeout: return "Device Timeout";
    case kForWithoutNext: return "FOR without NEXT";
    case kWhileWithoutWend: return "WHILE without WEND";
    case kWendWithoutWhile: return "WEND without WHILE";
    case kFieldOverflow: return "FIELD overflow";
    case kBadFileNumber: return "Bad File Number";
    case kFileNotFound: return "File not found";
    case kBadFileMode: return "Bad File Mode";
    case kFileAlreadyOpen: return "File already OPEN";
    case kDeviceIoError: return "Device I/O Error";
    case kFileAlreadyExists: return "File Already Exists";
    case kDiskFull: return "Disk Full";
    case kInputPastEnd: return "Input Past End";
    case kBadRecordNumber: return "Bad record number";
    case kBadFileName: return "Bad file name";
    case kDeviceUnavailable: return "Device unavailable";
    case kPermissionDenied: return "Permission denied";
    case kPathFileAccessError: return "Path/File access error";
    case kPathNotFound: return "Path not found";
    default: return "Undefined error";
  }
}

std::string ErrorLogLine(int code, int location) {
  platform::LocalTime t = platform::Sys().Now();
  char date[32];
  std::snprintf(date, sizeof date, "%s-%s-%04d", TwoDigits(t.month).c_str(),
                TwoDigits(t.day).c_str(), t.year);
  return "Lintel: ERROR # " + LogNumber(code) + " in Line" + LogNumber(location) + " ON " + date +
         " AT " + ClockHhMm(t) + ":" + TwoDigits(t.second);
}

namespace {

// The banner on the console, the log line, and the sysop's standard error.
void ShowAndLogError(int16_t code, int16_t location) {
  platform::Screen& s = platform::LocalScreen();
  s.SetColour(0x07);
  s.Clear();
  platform::ConsoleBeep();
  BigBanner("ERROR!", " ", 8, 20, 207);
  s.Locate(20, 20);
  s.SetColour(MakeAttribute(28, 0));
  s.Print(ErrorMessage(code));
  s.SetColour(MakeAttribute(15, 0));
  s.Print("  Aborting.......");
  s.NewLine();
  std::string detail = errorDetail;
  if (detailIsFile && !detail.empty()) detail += std::string(": ") + ErrorMessage(code);
  errorDetail.clear();
  if (!detail.empty()) {
    s.Locate(22, 1);
    s.SetColour(0x07);
    s.Print(detail.substr(0, 79));
  }
  // The error is logged even when the caller is gone by the time the pause sends.
  SerialEnableCarrierEvent(false);
  DelaySecondsOrKey(2);
  // A log that cannot be written is not trapped again; the run still ends, and the
  // sysop hears of both.
  const std::string line = ErrorLogLine(code, location);
  const std::string logPath = platform::ResolvePath(kErrorLogName);
  int logCode = platform::AppendLocked(logPath, line + "\r\n");
  TellSysop(detail.empty() ? line : line + " (" + detail + ")");
  if (logCode != 0) {
    const std::string lost = std::string("cannot write ") + platform::AbsolutePath(logPath) + ": " +
                             ErrorMessage(logCode);
    s.Locate(23, 1);
    s.SetColour(0x07);
    s.Print(lost.substr(0, 79));
    TellSysop(lost);
  }
}

}  // namespace

void LogError(int16_t code, int16_t location) { ShowAndLogError(code, location); }

void ReportError(int16_t code, int16_t location) {
  ShowAndLogError(code, location);
  // Give the line back as it was handed over (no hang-up).
  SerialClose();
  platform::ExitProgram(ArrangedExitCode());
}

void ReportErrorAndReturn(int16_t code, int16_t location, const std::string& callerText) {
  RoomForLines(2 + kClosingTextRows);
  NewLines(1);
  PutText(callerText, 12, 0, 0, 1, 0, 0, 1, 1, 0);
  ShowAndLogError(code, location);
  EndDoor("Y");
}

void CarrierLost() {
  SerialEnableCarrierEvent(false);
  if (caller.localDisplay == -1) {
    ClearScreen(0);
    platform::Screen& s = platform::LocalScreen();
    s.Locate(10, 20);
    s.SetColour(MakeAttribute(12, 0));
    s.Print("Carrier lost ...");
    s.SetColour(MakeAttribute(11, 0));
    s.Print(" Loading " + caller.bbsName);
    s.NewLine();
  }
  EndDoor("N");
}

void ServeCarrierEvent() {
  if (SerialTakeCarrierEvent()) CarrierLost();
}
