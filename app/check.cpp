#include "app/check.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "base/failures.h"
#include "base/text.h"
#include "door/errors.h"
#include "door/start.h"
#include "dropfile/caller_record.h"
#include "dropfile/frame.h"
#include "dropfile/kinds.h"
#include "game/game.h"
#include "platform/file_watch.h"
#include "platform/files.h"
#include "platform/host.h"
#include "platform/system.h"
#include "serial/line_devices.h"
#include "settings/settings.h"
#include "term/status.h"

namespace {

// The real system, except that nothing waits, no key is read, no shell runs and what
// would go to standard error is kept. The clock moves by what the door waited, so its
// timed pauses end at once and in order.
class CheckSystem final : public platform::System {
 public:
  explicit CheckSystem(platform::System& real) : real_(real), start_(real.Now()) {}
  platform::LocalTime Now() override {
    platform::LocalTime t = start_;
    // A check lasts seconds: carrying into the hour is enough.
    int s = t.second + static_cast<int>(waited_);
    t.minute += s / 60;
    t.second = s % 60;
    t.hour = (t.hour + t.minute / 60) % 24;
    t.minute %= 60;
    return t;
  }
  void Wait(double seconds, std::span<const int>) override { waited_ += seconds > 0 ? seconds : 0; }
  void Sleep(double seconds) override { waited_ += seconds > 0 ? seconds : 0; }
  std::string ReadKey() override { return {}; }
  void RunShell() override {}
  std::string GetEnv(const std::string& name) override { return real_.GetEnv(name); }
  void SetEnv(const std::string& name, const std::string& value) override { real_.SetEnv(name, value); }
  bool DescriptorOpen(int fd) override { return real_.DescriptorOpen(fd); }
  bool DescriptorIsSocket(int fd) override { return real_.DescriptorIsSocket(fd); }
  int DosVersionMajor() override { return real_.DosVersionMajor(); }
  void WriteStandardError(const std::string& text) override { told += text; }

  std::string told;

 private:
  platform::System& real_;
  platform::LocalTime start_;
  double waited_ = 0;
};

struct Written {
  std::string how, path, bytes;
};

// Takes the door's writes instead of the disk, and the names it looked up.
class CheckWatch final : public platform::FileWatch {
 public:
  void Resolved(const std::string& asked, const std::string& found) override {
    for (const auto& r : resolved)
      if (r.first == asked) return;
    resolved.emplace_back(asked, found);
  }
  int Write(std::string_view how, const std::string& path, const std::string& bytes) override {
    writes.push_back({std::string(how), path, bytes});
    return 0;
  }
  std::vector<std::pair<std::string, std::string>> resolved;
  std::vector<Written> writes;
};

// Every text of the report may hold a drop file's or a disk's bytes: their control
// bytes are shown, never sent to the sysop's terminal.
class Report {
 public:
  explicit Report(std::string& out) : out_(out) {}
  void Heading(const std::string& title) { out_ += (out_.empty() ? "" : "\n") + EscapeControls(title) + "\n"; }
  void Field(const std::string& name, const std::string& value) {
    std::string line = "  " + name;
    if (line.size() < 20) line.resize(20, ' ');
    out_ += line + " " + EscapeControls(value) + "\n";
  }
  void Line(const std::string& text) { out_ += "  " + EscapeControls(text) + "\n"; }
  void Problem(const std::string& text) { problems.push_back(EscapeControls(text)); }
  std::vector<std::string> problems;

 private:
  std::string& out_;
};

std::string Minutes(long n) { return std::to_string(n) + (n == 1 ? " minute" : " minutes"); }

std::string YesNo(int16_t flag) { return flag != 0 ? "yes" : "no"; }

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

// Told lines, without the "tumbler: " each begins with.
std::vector<std::string> ToldLines(const std::string& told) {
  std::vector<std::string> out;
  for (const std::string& line : SplitLines(told)) {
    if (line.empty()) continue;
    out.push_back(line.rfind("tumbler: ", 0) == 0 ? line.substr(9) : line);
  }
  return out;
}

void ShowSettings(Report& r) {
  r.Heading("Settings");
  const std::string file = SettingsFilePath();
  r.Field("settings file", file.empty() ? "none (every key takes its default)" : file);
  for (const std::string& key : SettingKeys()) {
    const std::string value = SettingText(key);
    r.Field(key, (value.empty() ? std::string("(none)") : value) + "  (" + SettingOrigin(key) + ")");
  }
  // A bad line stops every start; a bad variable only counts as unset.
  for (const std::string& p : SettingsProblems())
    r.Problem(p.rfind("environment ", 0) == 0 ? p : "the start stops: " + p);
}

void ShowCaller(Report& r, const DropKind* kind) {
  r.Heading("The drop file");
  r.Field("kind", kind != nullptr ? std::string(kind->ending) : "none");
  r.Field("path",
          caller.dropFilePath + "  (found as " + platform::AbsolutePath(DropPathOnDisk(caller.dropFilePath)) + ")");
  r.Field("name", Quoted(caller.userName) + (caller.userAlias.empty() ? "" : ", alias " + Quoted(caller.userAlias)));
  r.Field("first name", Quoted(caller.firstName));
  r.Field("time left", Minutes(caller.timeLeft) + " (" + std::to_string(caller.timeAllowed) +
                           " allowed, logged on at " + caller.logonTime + ")");
  r.Field("security", std::to_string(caller.securityLevel));
  r.Field("node", std::to_string(caller.nodeNumber));
  r.Field("port", "COM" + std::to_string(caller.comPort) +
                      (caller.comPortName.empty() ? "" : " (the drop file says " + Quoted(caller.comPortName) + ")"));
  r.Field("speed", caller.connectSpeed);
  r.Field("ANSI",
          YesNo(caller.ansiRemote) +
              (caller.ansiRemote != 0 ? "" : " (a terminal that answers the door's ANSI probe gets it all the same)"));
  r.Field("colour", YesNo(caller.colourRemote));
  if (caller.timeLeft < 2)
    r.Problem("the caller has " + Minutes(caller.timeLeft) +
              " left: the door would end the call at once (\"Sorry, but your time has expired!\")");
}

// The kinds whose logon time comes from the drop file (the others take the clock's).
bool LogonFromFile(int16_t kind) {
  switch (kind) {
    case kKindDoorSys:
    case kKindCallInfo:
    case kKindGtUser:
    case kKindPcboardSys:
    case kKindUsersSys:
    case kKindUserInfo: return true;
    default: return false;
  }
}

void CheckFreshness(Report& r) {
  const std::string path = DropPathOnDisk(caller.dropFilePath);
  double age = 0;
  if (!platform::FileAgeSeconds(path, age)) return;
  const long minutes = static_cast<long>(age / 60);
  r.Field("written", Minutes(minutes) + " ago");
  // The logon time has whole minutes; a file written in the logon minute is fresh.
  if (LogonFromFile(caller.dropKind) && age > (caller.minutesOnline + 1) * 60.0)
    r.Problem("the drop file " + platform::AbsolutePath(path) + " is older than its call: written " + Minutes(minutes) +
              " ago, the caller logged on at " + caller.logonTime + " (" + Minutes(caller.minutesOnline) +
              " ago); a board that did not write it anew?");
}

// DOOR32.SYS lines 1 and 2 as the board wrote them.
void CheckDoor32(Report& r, const std::string& com1Before) {
  std::string text;
  if (platform::ReadWholeFile(DropPathOnDisk(caller.dropFilePath), text, platform::kTextFileLimit) != 0) return;
  std::vector<std::string> lines = SplitLines(text, 2);
  lines.resize(2);
  const int type = Number16(TrimBlanks(lines[0]));
  const int handle = Number32(TrimBlanks(lines[1]));
  platform::System& sys = platform::Sys();
  const bool open = handle >= 0 && sys.DescriptorOpen(handle);
  const bool socket = open && sys.DescriptorIsSocket(handle);
  const std::string h = "handle " + TrimBlanks(lines[1]);
  r.Field("comm type", std::to_string(type) + (type == 0   ? " (local)"
                                               : type == 1 ? " (serial)"
                                               : type == 2 ? " (telnet)"
                                                           : ""));
  r.Field("handle", TrimBlanks(lines[1]) + (socket ? " (an open socket)"
                                            : open ? " (open, not a socket)"
                                                   : " (not open)"));
  if (type < 0 || type > 2) r.Problem("DOOR32.SYS line 1: comm type " + std::to_string(type) + " is not 0, 1 or 2");
  if (type == 2 && !com1Before.empty()) return;  // COM1 wins over the handle
  if (type == 2 && !open)
    r.Problem("DOOR32.SYS: comm type 2 (telnet) with " + h +
              ", which is not an open descriptor of the door: the door would talk to its standard input and output");
  else if (type == 2 && handle <= 2)
    r.Problem("DOOR32.SYS: comm type 2 (telnet) with " + h +
              ", one of the door's standard descriptors: the door would talk to its standard input and output");
}

void ShowLine(Report& r, bool localWord, const std::string& com1Before) {
  r.Heading("The caller's line");
  if (localWord) {
    r.Line("none: the word LOCAL plays at this console alone");
    return;
  }
  if (caller.localMode == 1) {
    r.Line(
        "none: a local call (the drop file's port or speed is the local one), played at the console; the caller "
        "sees nothing");
    return;
  }
  r.Field("charset", SettingText("charset") + "  (" + SettingOrigin("charset") + ")");
  const int port = caller.comPort;
  // The start's own checks: the check passes no line that the start could not open.
  const std::string problem = LineProblem(port);
  // As the start reports it (ReportLineError).
  auto stops = [&] {
    if (!problem.empty())
      r.Problem("the start stops: " + ErrorLogLine(kDeviceUnavailable, loc::kStartOpenLine) + " (COM" +
                std::to_string(port) + ": " + problem + ")");
  };
  if (port < 1 || port > 4) {
    stops();
    return;
  }
  const std::string var = "COM" + std::to_string(port);
  // As ComSetting reads it, through the system the door's readers set it in.
  const std::string value = platform::Sys().GetEnv(var);
  const bool fromVariable = !value.empty();
  const std::string setting = fromVariable ? value : "/dev/ttyS" + std::to_string(port - 1);
  std::string why = fromVariable ? var + "=" + setting : var + " is not set";
  if (caller.dropKind == kKindDoor32Sys && com1Before.empty() && fromVariable)
    why += " (from DOOR32.SYS line 2, as COM1 is not set)";
  else if (caller.dropKind == kKindDoor32Sys && fromVariable)
    why += " (a COM1 that is set wins over DOOR32.SYS's handle)";
  if (setting == "-") {
    r.Field("line", "the door's standard input and output");
    if (StandardErrorIsCallerLine())
      r.Line(
          "standard error leads to the caller's line too: the door writes nothing there, its failures go to "
          "LINTEL.ERR alone");
    stops();
  } else if (setting.rfind("fd:", 0) == 0) {
    const std::string n = setting.substr(3);
    const bool socket = problem.empty() && platform::Sys().DescriptorIsSocket(std::stoi(n));
    const char* kind = PlainLineHandedOver() ? ", a socket (a plain byte stream)" : ", a socket (read as telnet)";
    r.Field("line", "descriptor " + n + (socket ? kind : ""));
    stops();
  } else {
    r.Field("line", "the tty " + setting);
    stops();
  }
  r.Field("why", why);
}

void ShowWrite(Report& r, const Written& w) {
  std::string old;
  const bool had = platform::ReadWholeFile(w.path, old, platform::kTextFileLimit) == 0;
  const std::string where = platform::AbsolutePath(w.path);
  if (w.how == "replace") {
    const std::vector<std::string> before = SplitLines(old), after = SplitLines(w.bytes);
    size_t changed = 0;
    std::vector<std::string> shown;
    for (size_t k = 0; k < std::max(before.size(), after.size()); ++k) {
      const std::string a = k < before.size() ? before[k] : "", b = k < after.size() ? after[k] : "";
      if (k < before.size() && k < after.size() && a == b) continue;
      ++changed;
      shown.push_back("line " + std::to_string(k + 1) + ": " + Quoted(a) + " -> " + Quoted(b));
    }
    r.Line(where + ": " + std::to_string(after.size()) + " lines, " + std::to_string(changed) +
           (changed == 1 ? " change" : " changes") + (had ? "" : " (the file is new)"));
    for (const std::string& s : shown) r.Line("  " + s);
  } else if (w.how == "replace start") {
    std::vector<std::string> spans;
    size_t k = 0;
    while (k < w.bytes.size()) {
      if (k < old.size() && old[k] == w.bytes[k]) {
        ++k;
        continue;
      }
      size_t end = k;
      while (end < w.bytes.size() && !(end < old.size() && old[end] == w.bytes[end])) ++end;
      spans.push_back(end - k == 1 ? std::to_string(k + 1) : std::to_string(k + 1) + "-" + std::to_string(end));
      k = end;
    }
    std::string list;
    for (const std::string& s : spans) list += (list.empty() ? "" : ", ") + s;
    r.Line(where + ": the first " + std::to_string(w.bytes.size()) + " bytes, " +
           (spans.empty() ? std::string("none of them changed") : "changed at bytes " + list));
  } else {
    r.Line(where + ": " + std::to_string(w.bytes.size()) + " bytes appended");
    for (const std::string& s : SplitLines(w.bytes)) r.Line("  " + Quoted(s));
  }
  const size_t slash = where.rfind('/');
  const std::string dir = slash == 0 ? "/" : where.substr(0, slash);
  if (!platform::MayWrite(where) && !platform::MayWrite(dir))
    r.Problem("the write-back cannot write " + where + ": neither it nor its directory may be written");
}

void ShowWriteBack(Report& r, const DropKind* kind, CheckWatch& watch, CheckSystem& sys) {
  r.Heading("The write-back (as it would be if the caller left now)");
  if (kind == nullptr || kind->write == nullptr) {
    r.Line(std::string(kind != nullptr ? kind->ending : "the drop file") + " is never written back");
    return;
  }
  watch.writes.clear();
  try {
    RunInFrame([] { WriteDropFile(); });
  } catch (const platform::ProgramExit&) {
  }
  for (const std::string& t : ToldLines(sys.told)) r.Problem("the write-back would fail: " + t);
  sys.told.clear();
  for (const Written& w : watch.writes)
    if (platform::ResolvePath(w.path) != platform::ResolvePath("LINTEL.ERR")) ShowWrite(r, w);
}

void ShowFiles(Report& r, CheckWatch& watch) {
  const std::string dir = platform::CurrentDirectory();
  // The door directory's own files, looked up as the door does.
  struct Own {
    const char* name;
    const char* what;
    bool needed;
  } own[] = {{kBoardArtName, "the board art", true},
             {kInstructionsName, "the instructions", true},
             {kScoreLogName, "the score log", false},
             {kScoreboardCreateName, "the scoreboard", false},
             {"LINTEL.ERR", "the error log", false}};
  std::vector<std::pair<std::string, std::string>> found = watch.resolved;
  for (const Own& o : own) {
    const std::string path = platform::ResolvePath(o.name);
    found.emplace_back(o.name, path);
    if (!platform::FileReadable(path)) {
      if (o.needed)
        r.Problem(std::string(o.name) + " (" + o.what + ") is missing from the door directory " + dir +
                  ": the caller would see \"File not found!\"");
    } else if (!o.needed && !platform::MayWrite(path)) {
      r.Problem(platform::AbsolutePath(path) + " (" + o.what + ") may not be written");
    }
  }
  r.Heading("Files (in the door directory " + dir + ")");
  std::vector<std::string> seen;
  for (const auto& [asked, path] : found) {
    // A name the door looks up again once it has found it is the same file.
    if (std::find(seen.begin(), seen.end(), asked) != seen.end()) continue;
    seen.push_back(asked);
    seen.push_back(path);
    std::string note;
    if (!platform::FileReadable(path))
      note = platform::LookAt(path).found ? "cannot be read" : "not found";
    else if (path != asked)
      note = "found as " + platform::AbsolutePath(path) + (Upper(path) == Upper(asked) ? " (letter case differs)" : "");
    else
      note = "found";
    r.Line(asked + ": " + note);
  }
  if (!platform::MayWrite(dir))
    r.Problem("the door directory " + dir + " may not be written: no score can be saved, no error logged");
}

}  // namespace

int RunCheck(const std::string& tail, std::string& out) {
  platform::System& real = platform::Sys();
  CheckSystem sys(real);
  CheckWatch watch;
  platform::SetSystem(&sys);
  platform::SetFileWatch(&watch);
  struct Restore {
    platform::System* real;
    ~Restore() {
      platform::SetFileWatch(nullptr);
      platform::SetSystem(real);
    }
  } restore{&real};

  Report r(out);
  out += "tumbler --check " + EscapeControls(tail) + "\n";
  out += "What a start with this command line would do; nothing is opened or written.\n";
  ReadSettings();
  ShowSettings(r);

  caller.programName = "Tumbler";
  caller.programVersion = " " TUMBLER_VERSION;
  SetCommandTail(tail);
  const std::string com1Before = sys.GetEnv("COM1");
  bool started = true;
  try {
    RunInFrame([] { ReadStartFiles(); });
  } catch (const platform::ProgramExit&) {
    started = false;
  }
  const std::vector<std::string> told = ToldLines(sys.told);
  sys.told.clear();
  if (!started)
    for (const std::string& t : told) r.Problem("the start stops: " + t);
  const bool localWord = LocalWordIn(caller.commandTail);
  const DropKind* kind = DropKindOf(caller.dropKind);
  if (started && !localWord) {
    DrawStatusLines(1);  // reckons the minutes left, as the start does
    r.Heading("The configuration file");
    r.Field("drop file", caller.dropFilePath);
    r.Field("board", Quoted(caller.bbsName));
    r.Field("sysop", Quoted(caller.sysopName));
    for (const std::string& t : told) r.Line("the door says: " + t);
    ShowCaller(r, kind);
    CheckFreshness(r);
    if (caller.dropKind == kKindDoor32Sys) CheckDoor32(r, com1Before);
    ShowLine(r, localWord, com1Before);
    ShowWriteBack(r, kind, watch, sys);
  } else if (started) {
    ShowLine(r, localWord, com1Before);
  }
  ShowFiles(r, watch);

  r.Heading("Problems");
  if (r.problems.empty()) {
    out += "  none: the start would work\n";
    return 0;
  }
  for (const std::string& p : r.problems) out += "  - " + p + "\n";
  return 1;
}
