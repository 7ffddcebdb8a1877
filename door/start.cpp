#include "door/start.h"

#include <cstdio>
#include <vector>

#include "base/failures.h"
#include "door/end.h"
#include "door/errors.h"
#include "door/time_watch.h"
#include "dropfile/caller_record.h"
#include "dropfile/frame.h"
#include "dropfile/kinds.h"
#include "platform/banner.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/system.h"
#include "serial/line_devices.h"
#include "serial/serial.h"
#include "settings/settings.h"
#include "term/clear.h"
#include "term/status.h"

namespace {

std::string rawTail;

// Replaces one occurrence and does not look at the inserted text again, so a value that contains
// the same word cannot cause a loop. Without a match the string stays as it is.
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
  caller.logonTime = ClockHhMm(t);
  caller.logonMinute = static_cast<int16_t>(MinuteOfDay(t));
  caller.lastCallDate = ClockMmDdYy(t, "");
  // ReadStartFiles works out localMode again from this word at its end. With any other text here
  // the localMode of 1 set above would be lost.
  caller.connectSpeed = "LOCAL";
  caller.lineSpeed = "LOCAL";
  caller.ansiRemote = -1;
  caller.colourRemote = -1;
}

// "A, B, C or D" in lines of at most `width` characters.
std::vector<std::string> ListInLines(const std::vector<std::string>& names, size_t width) {
  // Starting with one empty line keeps lines.back() valid from the first name on. An empty list
  // gives one empty line.
  std::vector<std::string> lines(1);
  for (size_t k = 0; k < names.size(); ++k) {
    std::string item = names[k];
    // With three names, the first gets a comma, the second " or" and the last nothing. Adding 2 to
    // k, instead of taking 2 from the size, avoids unsigned wrap-around for a list of one.
    if (k + 2 < names.size()) item += ",";
    if (k + 2 == names.size()) item += " or";
    std::string& line = lines.back();
    // The 1 is the blank between names. A name longer than the width still goes on a line of its
    // own. After emplace_back the reference `line` may dangle, which is why the code below goes
    // through lines.back() again.
    if (!line.empty() && line.size() + 1 + item.size() > width) lines.emplace_back();
    if (!lines.back().empty()) lines.back() += " ";
    lines.back() += item;
  }
  return lines;
}

[[noreturn]] void NoConfiguration() {
  platform::Screen& s = platform::LocalScreen();
  s.SetColour(0x07);
  s.Clear();
  platform::ConsoleBeep();
  BigBanner("ERROR!", "#", 8, 20, MakeAttribute(31, 4));
  s.Locate(20, 20);
  s.Print("No Configuration file has been specified!");
  TellSysop("No Configuration file has been specified! (tumbler CONFIG-FILE, or tumbler LOCAL)");
  DelaySecondsOrKey(5);
  platform::ExitProgram(0);
}

[[noreturn]] void UnknownKind(const std::string& configFile) {
  platform::Screen& s = platform::LocalScreen();
  platform::ConsoleBeep();
  s.NewLine();
  s.Print("Configuration error!  You must specify the path to one of the following:");
  s.NewLine();
  const std::vector<std::string> kinds = ListInLines(AcceptedKindNames(), 72);
  for (const std::string& line : kinds) {
    s.Print(line);
    s.NewLine();
  }
  const std::string where = platform::AbsolutePath(configFile) + " line 1 is " + caller.dropFilePath;
  // Cut to 79 characters for the screen; the message to the sysop below carries the full text.
  s.Print(where.substr(0, 79));
  s.NewLine();
  std::string all;
  for (const std::string& line : kinds) all += (all.empty() ? "" : " ") + line;
  TellSysop("Configuration error! " + where + "; the drop file must be one of " + all);
  DelaySeconds(2);
  platform::ExitProgram(0);
}

int16_t AtLeastOne(int16_t v) { return v < 1 ? 1 : v; }

void ReadDropFileOfKind(const std::vector<std::string>& config, const std::string& configFile) {
  const DropKind* kind = RecogniseDropKind(caller.dropFilePath);
  if (kind == nullptr) UnknownKind(configFile);
  if (kind->portFromConfig) {
    if (config.size() >= 5) {
      caller.comPortName = TrimBlanks(config[4]);
      caller.comPort = Number16(config[4]);
    }
    if (config.size() >= 6) caller.nodeNumber = Number16(config[5]);
    // A missing, zero or negative number becomes 1 for both port and node.
    caller.comPort = AtLeastOne(caller.comPort);
    caller.nodeNumber = AtLeastOne(caller.nodeNumber);
  }
  kind->read();
}

}  // namespace

void SetCommandTail(const std::string& tail) { rawTail = tail; }

// Compares whole words between blanks and tabs. "door.cfg /5 Local" has LOCAL as its third word
// and matches; "/usr/local/door.cfg" is a single word and does not.
bool LocalWordIn(const std::string& tail) {
  size_t pos = 0;
  while (pos < tail.size()) {
    size_t begin = tail.find_first_not_of(" \t", pos);
    if (begin == std::string::npos) break;
    size_t end = tail.find_first_of(" \t", begin);
    if (end == std::string::npos) end = tail.size();
    if (Upper(tail.substr(begin, end - begin)) == "LOCAL") return true;
    pos = end;
  }
  return false;
}

// A reported major version of 0 becomes 1, which ReadStartFiles then turns away as older than 3.
void DosVersion(int16_t& major, int16_t& minor) {
  int m = platform::Sys().DosVersionMajor();
  major = static_cast<int16_t>(m == 0 ? 1 : m);
  minor = 0;
}

void ResetStartState() { rawTail.clear(); }

bool LoadSettings() {
  if (ReadSettings()) return true;
  LogFailure(SettingsFailure());
  return false;
}

void StartDoor() {
  // Comes before everything else because ReadStartFiles takes the inactivity limit from the
  // settings. A bad file therefore ends the run before the drop file is read.
  if (!LoadSettings()) platform::ExitProgram(ArrangedExitCode());
  ReadStartFiles();
  DrawStatusLines(1);
  if (caller.localMode != 1) {
    // The charset is set before the line is opened. A local start skips this block and leaves the
    // charset alone.
    SerialSetCharset(ParseCharset(Upper(SettingText("charset"))));
    int err = SerialOpen(caller.comPort, caller.irqLine, 8, 0, 0, 3);
    const std::string note = TakeLineNote();
    if (!note.empty()) TellSysop(note);
    if (err != 0) ReportLineError(static_cast<int16_t>(err), loc::kStartOpenLine);
    SerialEnableCarrierEvent(true);
  }
  ClearScreen(0);
}

void ReadStartFiles() {
  caller.inactivityLimitSeconds = static_cast<int16_t>(SettingNumber("inactivity"));
  int16_t major = 0, minor = 0;
  DosVersion(major, minor);
  std::string tail = rawTail;
  size_t first = tail.find_first_not_of(' ');
  tail = first == std::string::npos ? std::string() : tail.substr(first);
  // The configuration path is put in capitals along with the rest, so ResolvePath must find
  // door.cfg when asked for DOOR.CFG.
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
  caller.doorStartMinute = static_cast<int16_t>(MinuteOfDay(now));
  caller.lastActivity = ClockSeconds();
  caller.arrowMode = 0;

  // Looks at the first slash and one character after it: "/5" gives 5 and "/X" gives 0. Without a
  // slash irqLine is not touched.
  size_t slash = tail.find('/');
  if (slash != std::string::npos) {
    if (tail.find("%IRQ%") != std::string::npos) {
      caller.irqLine = Number16(platform::Sys().GetEnv("IRQ"));
    } else {
      char c = slash + 1 < tail.size() ? tail[slash + 1] : '\0';
      caller.irqLine = static_cast<int16_t>(c >= '0' && c <= '9' ? c - '0' : 0);
    }
  }

  // The path is the first word of the tail, so it cannot contain a blank. The substring takes the
  // blank along and TrimBlanks removes it.
  size_t blank = tail.find(' ');
  std::string configPath = TrimBlanks(blank == std::string::npos ? tail : tail.substr(0, blank + 1));

  // Tested before the path, so "door.cfg local" starts locally without opening door.cfg.
  if (LocalWordIn(tail)) {
    LocalStartValues();
  } else {
    if (configPath.empty()) NoConfiguration();
    std::string text;
    const std::string configFile = platform::ResolvePath(configPath);
    int err = platform::ReadWholeFileShared(configFile, text, platform::kTextFileLimit);
    if (err != 0) ReportFileError(static_cast<int16_t>(err), loc::kStartConfig, configFile, "configuration file");
    std::vector<std::string> config = SplitConfigLines(text);
    // Four lines are required; the fifth and sixth are optional and matter just to kinds that take
    // their port from here.
    if (config.size() < 4) ReportFileError(kInputPastEnd, loc::kStartConfig, configFile, "configuration file");
    // Put in capitals before the replacements. The variables may thus be written in any case,
    // while the environment's values keep theirs: with PCBDRIVE as "c:" the path starts with a
    // small c.
    std::string dropPath = Upper(TrimBlanks(config[0]));
    ReplaceFirst(dropPath, "%PCBDRIVE%", platform::Sys().GetEnv("PCBDRIVE"));
    ReplaceFirst(dropPath, "%PCBDIR%", platform::Sys().GetEnv("PCBDIR"));
    caller.dropFilePath = dropPath;
    caller.bbsName = TrimBlanks(config[1]);
    caller.sysopFirstName = TrimBlanks(config[2]);
    caller.sysopLastName = TrimBlanks(config[3]);
    caller.sysopName = caller.sysopFirstName + " " + caller.sysopLastName;
    ReadDropFileOfKind(config, configFile);
  }

  // Fills a gap left by the drop file's reader. A user name without a blank leaves firstName
  // empty.
  if (caller.firstName.empty()) {
    size_t b = caller.userName.find(' ');
    if (b != std::string::npos) caller.firstName = caller.userName.substr(0, b);
  }
  caller.localMode = caller.connectSpeed == "LOCAL" ? 1 : 0;
}
