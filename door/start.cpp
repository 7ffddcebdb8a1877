#include "door/start.h"

#include <cstdio>
#include <vector>

#include "door/end.h"
#include "door/errors.h"
#include "door/failures.h"
#include "door/time_watch.h"
#include "dropfile/caller_record.h"
#include "dropfile/frame.h"
#include "dropfile/kinds.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/system.h"
#include "serial/serial.h"
#include "term/clear.h"
#include "term/status.h"

namespace {

std::string rawTail;

void ReplaceFirst(std::string& s, const std::string& what, const std::string& with) {
  size_t p = s.find(what);
  if (p != std::string::npos) s.replace(p, what.size(), with);
}

void LocalStartValues() {
  platform::LocalTime t = platform::Sys().Now();
  caller.userName = "SysOp";
  caller.firstName = "SysOp";
  caller.timeAllowed = 999;
  caller.timesOn = 1;
  caller.bbsName = "Local";
  caller.comPort = 1;
  caller.localMode = 1;
  caller.nodeNumber = 1;
  caller.localDisplay = -1;
  caller.logonTime = TwoDigits(t.hour) + ":" + TwoDigits(t.minute);
  caller.logonMinute = static_cast<int16_t>(t.hour * 60 + t.minute);
  caller.lastCallDate = TwoDigits(t.month) + TwoDigits(t.day) + TwoDigits(t.year);
  caller.connectSpeed = "LOCAL";
  caller.lineSpeed = "LOCAL";
  caller.ansiRemote = -1;
  caller.colourRemote = -1;
}

[[noreturn]] void NoConfiguration() {
  platform::Screen& s = platform::LocalScreen();
  s.SetColour(0x07);
  s.Clear();
  platform::ConsoleBeep();
  BigBanner("ERROR!", "#", 8, 20, MakeAttribute(31, 4));
  s.Locate(20, 20);
  s.Print("No Configuration file has been specified!");
  DelaySecondsOrKey(5);
  platform::ExitProgram(0);
}

[[noreturn]] void UnknownKind() {
  platform::Screen& s = platform::LocalScreen();
  platform::ConsoleBeep();
  s.NewLine();
  s.Print("Configuration error!  You must specify the path to one of the following:");
  s.NewLine();
  s.Print("USERS.SYS, PCBOARD.SYS, DOOR.SYS, CALLINFO.BBS, USERINFO.DAT,");
  s.NewLine();
  s.Print("DORINFOx.DEF, SFDOORS.DAT, CHAIN.TXT, GTUSER.BBS or TRIBBS.SYS");
  s.NewLine();
  DelaySeconds(2);
  platform::ExitProgram(0);
}

int16_t AtLeastOne(int16_t v) { return v < 1 ? 1 : v; }

void ReadDropFileOfKind(const std::vector<std::string>& config) {
  const DropKind* kind = RecogniseDropKind(caller.dropFilePath);
  if (kind == nullptr) UnknownKind();
  if (kind->portFromConfig) {
    if (config.size() >= 5) {
      caller.comPortName = TrimBlanks(config[4]);
      caller.comPort = Number16(config[4]);
    }
    if (config.size() >= 6) caller.nodeNumber = Number16(config[5]);
    caller.comPort = AtLeastOne(caller.comPort);
    caller.nodeNumber = AtLeastOne(caller.nodeNumber);
  }
  kind->read();
}

}  // namespace

void SetCommandTail(const std::string& tail) { rawTail = tail; }

void DosVersion(int16_t& major, int16_t& minor) {
  int m = platform::Sys().DosVersionMajor();
  major = static_cast<int16_t>(m == 0 ? 1 : m);
  minor = 0;
}

void ResetStartState() { rawTail.clear(); }

void StartDoor() {
  int16_t major = 0, minor = 0;
  DosVersion(major, minor);
  std::string tail = rawTail;
  size_t first = tail.find_first_not_of(' ');
  tail = first == std::string::npos ? std::string() : tail.substr(first);
  tail = Upper(tail);
  caller.commandTail = tail;

  if (major < 3) {
    platform::Screen& s = platform::LocalScreen();
    platform::ConsoleBeep();
    s.SetColour(0x07);
    s.Clear();
    s.NewLine();
    s.Print("This program requires the use of DOS 3.x and above!!");
    s.NewLine();
    platform::ConsoleBeep();
    DelaySecondsOrKey(5);
    EndDoor("N");
  }

  platform::LocalTime now = platform::Sys().Now();
  caller.timeAdjust = 0;
  caller.lineEnd = "\r\n";
  caller.doorStartMinute = static_cast<int16_t>(now.hour * 60 + now.minute);
  caller.lastActivity = ClockSeconds();
  caller.arrowMode = 0;

  size_t slash = tail.find('/');
  if (slash != std::string::npos) {
    if (tail.find("%IRQ%") != std::string::npos) {
      caller.irqLine = Number16(platform::Sys().GetEnv("IRQ"));
    } else {
      char c = slash + 1 < tail.size() ? tail[slash + 1] : '\0';
      caller.irqLine = static_cast<int16_t>(c >= '0' && c <= '9' ? c - '0' : 0);
    }
  }

  size_t blank = tail.find(' ');
  std::string configPath = TrimBlanks(blank == std::string::npos ? tail : tail.substr(0, blank + 1));

  if (tail.find("LOCAL") != std::string::npos) {
    LocalStartValues();
  } else {
    if (configPath.empty()) NoConfiguration();
    std::string text;
    int err = platform::ReadWholeFileShared(platform::ResolvePath(configPath), text);
    if (err != 0) ReportError(static_cast<int16_t>(err), loc::kStartConfig);
    std::vector<std::string> config = SplitConfigLines(text);
    if (config.size() < 4) ReportError(kInputPastEnd, loc::kStartConfig);
    std::string dropPath = Upper(TrimBlanks(config[0]));
    ReplaceFirst(dropPath, "%PCBDRIVE%", platform::Sys().GetEnv("PCBDRIVE"));
    ReplaceFirst(dropPath, "%PCBDIR%", platform::Sys().GetEnv("PCBDIR"));
    caller.dropFilePath = dropPath;
    caller.bbsName = TrimBlanks(config[1]);
    caller.sysopFirstName = TrimBlanks(config[2]);
    caller.sysopLastName = TrimBlanks(config[3]);
    caller.sysopName = caller.sysopFirstName + " " + caller.sysopLastName;
    ReadDropFileOfKind(config);
  }

  if (caller.firstName.empty()) {
    size_t b = caller.userName.find(' ');
    if (b != std::string::npos) caller.firstName = caller.userName.substr(0, b);
  }
  caller.localMode = caller.connectSpeed == "LOCAL" ? 1 : 0;
  DrawStatusLines(1);
  if (caller.localMode != 1) {
    SerialSetCharset(ParseCharset(Upper(TrimBlanks(platform::Sys().GetEnv("TUMBLER_CHARSET")))));
    int err = SerialOpen(caller.comPort, caller.irqLine, 8, 0, 0, 3);
    if (err != 0) {
      SetErrorDetail("COM" + std::to_string(caller.comPort) + ": " + SerialOpenError());
      ReportError(static_cast<int16_t>(err), loc::kStartOpenLine);
    }
    SerialEnableCarrierEvent(true);
  }
  ClearScreen(0);
}
