#include "kit/run.h"

#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "door/errors.h"
#include "door/start.h"
#include "platform/console.h"
#include "platform/system.h"
#include "serial/line_devices.h"
#include "serial/line_restore.h"
#include "serial/serial.h"

bool UsableTerminal() {
  if (!isatty(STDOUT_FILENO) || !isatty(STDIN_FILENO)) return false;
  const char* term = std::getenv("TERM");
  return term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
}

bool SysopTerminal() { return UsableTerminal() && !IsCallerLine(STDOUT_FILENO); }

std::string LocalStartRefusal(const std::string& tail, const std::string& name) {
  // A local run is played at the console alone: without one it would wait unseen.
  if (!LocalWordIn(tail) || SysopTerminal()) return "";
  return UsableTerminal() ? name + ": LOCAL needs the sysop's terminal, but standard output is the caller's line\n"
                          : name +
                                ": LOCAL plays at this terminal, but there is none: standard input and output\n"
                                "must be a terminal and TERM must name it (not \"dumb\")\n";
}

int RunDoorProcess(const std::string& tail, const std::function<void()>& run) {
  SetCommandTail(tail);
  SerialInstallSignalHandlers();
  platform::SetRunEnding(SerialSignalFd(), SerialHangupSignalled);
  platform::LocalScreen().SetWindow(1, 23);

  std::unique_ptr<platform::Display> display;
  int consoleSlot = -1;
  if (SysopTerminal()) {
    // A crash must not leave the sysop's terminal in raw mode either.
    termios saved{};
    if (tcgetattr(STDIN_FILENO, &saved) == 0) consoleSlot = RegisterLineRestore(STDIN_FILENO, &saved, -1);
    display.reset(platform::OpenCursesDisplay(STDOUT_FILENO));
  }
  platform::SetDisplay(display.get());

  int code = 0;
  try {
    RunInFrame(run);
  } catch (const platform::ProgramExit& e) {
    code = e.code;
  }
  platform::SetDisplay(nullptr);
  display.reset();
  platform::ReleaseHeldStandardError();
  if (consoleSlot >= 0) ReleaseLineRestore(consoleSlot);
  SerialClose();
  return code;
}
