// The kit's public routines: thin doors into the framework's layers.
#include <tumbler/door.h>

#include <cstdio>

#include "base/failures.h"
#include "door/end.h"
#include "door/errors.h"
#include "door/input.h"
#include "door/show_file.h"
#include "door/start.h"
#include "door/sysop.h"
#include "door/time_watch.h"
#include "dropfile/caller_record.h"
#include "dropfile/kinds.h"
#include "kit/run.h"
#include "settings/settings.h"
#include "term/clear.h"
#include "term/put_text.h"
#include "term/status.h"

namespace tumbler {

namespace {

int16_t Small(int v) { return static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

std::string KindName(int16_t kind) {
  const DropKind* k = DropKindOf(kind);
  return k == nullptr ? std::string() : std::string(k->ending);
}

}  // namespace

int RunDoor(int argc, char** argv, const std::string& name, const std::string& version,
            const std::function<void()>& door) {
  std::string tail;
  for (int i = 1; i < argc; ++i) tail += (i > 1 ? " " : "") + std::string(argv[i]);
  const std::string program = argc > 0 ? std::string(argv[0]) : name;
  if (const std::string refusal = LocalStartRefusal(tail, program.substr(program.rfind('/') + 1)); !refusal.empty()) {
    std::fputs(refusal.c_str(), stderr);
    return 0;
  }
  return RunDoorProcess(tail, [&] {
    caller.programName = name;
    caller.programVersion = version.empty() ? std::string() : " " + version;
    StartDoor();
    door();
    EndDoor("Y");
  });
}

Caller CurrentCaller() {
  Caller c;
  c.userName = caller.userName;
  c.firstName = caller.firstName;
  c.lastName = caller.lastName;
  c.alias = caller.userAlias;
  c.city = caller.userCity;
  c.bbsName = caller.bbsName;
  c.sysopName = caller.sysopName;
  c.dropFile = caller.dropFilePath;
  c.dropKind = KindName(caller.dropKind);
  c.lineSpeed = caller.lineSpeed;
  c.securityLevel = caller.securityLevel;
  c.timesOn = caller.timesOn;
  c.node = caller.nodeNumber;
  c.comPort = caller.comPort;
  c.minutesAllowed = caller.timeAllowed;
  c.local = caller.localMode == 1;
  c.ansi = caller.ansiRemote == -1;
  return c;
}

void Write(const std::string& text, int foreground, int background) {
  PutText(text, Small(foreground), Small(background), 0, 0, 0, 0, 0, 0, 0);
}

void WriteLine(const std::string& text, int foreground, int background, int lineFeeds) {
  PutText(text, Small(foreground), Small(background), 0, 0, 0, 0, Small(lineFeeds), 0, 0);
}

void WriteAt(int row, int column, const std::string& text, int foreground, int background) {
  PutText(text, Small(foreground), Small(background), 0, 0, Small(row), Small(column), 0, 0, 0);
}

void WriteCentred(const std::string& text, int foreground, int background) {
  PutText(text, Small(foreground), Small(background), 0, 0, 0, 0, 1, 1, 0);
}

void NewLines(int count) { ::NewLines(Small(count)); }

void ClearScreen(int background) { ::ClearScreen(Small(background)); }

std::string Input(int maxLength, int timeoutSeconds, int foreground, int background) {
  GetInput(Small(maxLength), timeoutSeconds, Small(foreground), Small(background));
  return caller.lastInput;
}

bool InputTimedOut() { return caller.entryTimedOut == -1; }

void Pause() { PausePrompt(); }

void ShowFile(const std::string& path, bool pauseAtEnd) { ::ShowFile(path, pauseAtEnd ? 1 : 0, 1); }

void DrawStatusLines() { ::DrawStatusLines(1); }

void ToggleStatusHelp() { ::ToggleStatusHelp(); }

void SysopChat() { ::SysopChat(); }

int MinutesLeft() {
  ::DrawStatusLines(2);  // works the time fields out afresh
  return caller.timeLeft;
}

void CheckTime() {
  int32_t mark = caller.lastActivity;
  ::CheckTime(mark);
}

void EndRun(End how) { EndDoor(how == End::Return ? "Y" : how == End::Logoff ? "G" : "N"); }

const char* ErrorText(int code) { return ErrorMessage(code); }

void Fail(int code, int location, const std::string& callerText) {
  if (callerText.empty()) ReportError(Small(code), Small(location));
  ReportErrorAndReturn(Small(code), Small(location), callerText);
}

void FailAboutFile(int code, int location, const std::string& path) {
  ReportFileError(Small(code), Small(location), path);
}

std::string Setting(const std::string& key) { return SettingText(key); }

}  // namespace tumbler
