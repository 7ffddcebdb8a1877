#include "door/errors.h"

#include <new>
#include <utility>

#include "base/failures.h"
#include "base/text.h"
#include "door/end.h"
#include "dropfile/caller_record.h"
#include "platform/banner.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/system.h"
#include "serial/line_devices.h"
#include "serial/serial.h"
#include "serial/sysop_log.h"
#include "serial/wait.h"
#include "term/clear.h"
#include "term/put_text.h"

namespace {

// What the door's own calls said of the next failure before raising it.
Failure pending;

Failure TakePending(int16_t code, int16_t location) {
  Failure f = std::move(pending);
  pending = Failure{};
  f.code = code;
  f.location = location;
  return f;
}

}  // namespace

void SetErrorDetail(const std::string& detail) {
  pending.detail = detail;
  pending.file.clear();
  pending.what.clear();
}

void SetErrorFile(const std::string& path, const std::string& what) {
  pending.detail.clear();
  pending.file = path;
  pending.what = path.empty() ? std::string() : what;
}

void ReportFileError(int16_t code, int16_t location, const std::string& path, const std::string& what) {
  pending = Failure{};
  RaiseFileFailure(code, location, path, what);
}

// SerialOpenError is read here, before ReportError gets to SerialClose.
void ReportLineError(int16_t code, int16_t location) {
  SetErrorDetail("COM" + std::to_string(caller.comPort) + ": " + SerialOpenError());
  ReportError(code, location);
}

namespace {

// The whole line of detail: "what /full/path: message" for a file.
std::string DetailOf(const Failure& f) {
  if (f.file.empty()) return f.detail;
  // As the door found it on disk: a DOS path from a drop file ("C:\PCB\USERS") too.
  return (f.what.empty() ? "" : f.what + " ") + platform::AbsolutePath(platform::ResolvePath(f.file)) + ": " +
         ErrorMessage(f.code);
}

// The banner on the console, the log line, and the sysop's standard error.
void ShowAndLogError(const Failure& f) {
  pending = Failure{};
  platform::Screen& s = platform::LocalScreen();
  s.SetColour(0x07);
  s.Clear();
  platform::ConsoleBeep();
  BigBanner("ERROR!", " ", 8, 20, 207);
  s.Locate(20, 20);
  s.SetColour(MakeAttribute(28, 0));
  s.Print(ErrorMessage(f.code));
  s.SetColour(MakeAttribute(15, 0));
  s.Print("  Aborting.......");
  s.NewLine();
  const std::string detail = DetailOf(f);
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
  const std::string line = ErrorLogLine(f.code, f.location);
  const std::string logPath = platform::ResolvePath(kErrorLogName);
  int logCode = platform::AppendLocked(logPath, line + "\r\n");
  TellSysop(detail.empty() ? line : line + " (" + detail + ")");
  if (logCode != 0) {
    const std::string lost =
        std::string("cannot write ") + platform::AbsolutePath(logPath) + ": " + ErrorMessage(logCode);
    s.Locate(23, 1);
    s.SetColour(0x07);
    s.Print(lost.substr(0, 79));
    TellSysop(lost);
  }
}

// The trap: the report, then the line given back as it was handed over (no hang-up),
// or the caller told and sent back to the board.
[[noreturn]] void EndWithFailure(const Failure& f) {
  if (!f.callerText.empty()) {
    RoomForLines(2 + kClosingTextRows);
    NewLines(1);
    PutText(f.callerText, 12, 0, 0, 1, 0, 0, 1, 1, 0);
    ShowAndLogError(f);
    EndDoor("Y");
  }
  ShowAndLogError(f);
  SerialClose();
  platform::ExitProgram(ArrangedExitCode());
}

[[noreturn]] void EndWithoutCaller() {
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

}  // namespace

void RunInFrame(const std::function<void()>& body) {
  // The end of a run can raise again (the write-back fails, the caller hangs up while
  // told): that is trapped as well, until the run ends.
  std::function<void()> step = body;
  for (;;) {
    try {
      step();
      return;
    } catch (const Failure& f) {
      step = [f] { EndWithFailure(f); };
    } catch (const CarrierLoss&) {
      step = [] { EndWithoutCaller(); };
    } catch (const std::bad_alloc&) {
      step = [] { EndWithFailure(TakePending(kOutOfMemory, loc::kGetInput)); };
    }
  }
}

void LogFailure(const Failure& failure) { ShowAndLogError(failure); }

void LogError(int16_t code, int16_t location) { ShowAndLogError(TakePending(code, location)); }

void ReportError(int16_t code, int16_t location) { RaiseFailure(TakePending(code, location)); }

void ReportErrorAndReturn(int16_t code, int16_t location, const std::string& callerText) {
  Failure f = TakePending(code, location);
  f.callerText = callerText;
  RaiseFailure(std::move(f));
}

void CarrierLost() { RaiseCarrierLoss(); }
