#include "serial/sysop_log.h"

#include <cstdio>

#include "base/text.h"
#include "platform/clock.h"
#include "platform/system.h"
#include "serial/line_devices.h"

namespace {

// A number as the log writes it: a blank where a minus sign would stand, then a blank.
std::string LogNumber(int x) { return SignedText(x) + " "; }

}  // namespace

void TellSysop(const std::string& line) {
  // The board's log gets the texts of drop files and far boards with their control bytes shown.
  if (!StandardErrorIsCallerLine()) platform::Sys().WriteStandardError("tumbler: " + EscapeControls(line) + "\n");
}

std::string ErrorLogLine(int code, int location) {
  platform::LocalTime t = platform::Sys().Now();
  char date[32];
  std::snprintf(date, sizeof date, "%s-%s-%04d", TwoDigits(t.month).c_str(), TwoDigits(t.day).c_str(), t.year);
  return "Lintel: ERROR # " + LogNumber(code) + " in Line" + LogNumber(location) + " ON " + date + " AT " +
         ClockHhMm(t) + ":" + TwoDigits(t.second);
}
