#include "support/harness.h"

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "door/errors.h"
#include "support/reset.h"
#include "door/time_watch.h"
#include "dropfile/caller_record.h"
#include "term/status.h"
#include "platform/console.h"
#include "dropfile/kinds.h"

namespace testing_support {

// The seconds may run past midnight, so the time of day wraps while the date stays as the test set
// it. For example, 90061.5 gives 01:01:01 and 500000 micros.
platform::LocalTime FakeSystem::Now() {
  double s = std::fmod(seconds, 86400.0);
  long whole = static_cast<long>(s);
  platform::LocalTime t;
  t.year = year;
  t.month = month;
  t.day = day;
  t.hour = static_cast<int>(whole / 3600);
  t.minute = static_cast<int>(whole / 60 % 60);
  t.second = static_cast<int>(whole % 60);
  t.micros = static_cast<int>((s - static_cast<double>(whole)) * 1e6);
  return t;
}

void FakeSystem::Advance(double dt) {
  // An event already due is delivered even when no time is left, so zero-delay followers arrive in
  // the same call. With queued delays of 0.1 and 0, Advance(0.1) delivers both.
  while (dt > 0 || (!events.empty() && events.front().delay <= sinceLastEvent)) {
    if (!events.empty()) {
      double due = events.front().delay - sinceLastEvent;
      if (due <= dt) {
        // An event queued long after the previous delivery can be overdue, which makes `due`
        // negative; the clamp keeps the clock from running backwards.
        double step = due > 0 ? due : 0;
        seconds += step;
        dt -= step;
        // Copied and popped before delivery, so a look that queues more events finds the queue
        // already settled.
        Event e = events.front();
        events.pop_front();
        sinceLastEvent = 0;
        switch (e.source) {
          case Source::Local: keys.push_back(e.bytes); break;
          case Source::Caller:
            if (line != nullptr) line->incoming += e.bytes;
            break;
          case Source::HangUp:
            if (line != nullptr) line->carrier = false;
            break;
          case Source::Look: e.look(); break;
        }
        continue;
      }
    }
    seconds += dt;
    sinceLastEvent += dt;
    dt = 0;
  }
  // The limit counts from noon, where the clock starts. A door looping on waits for input that
  // never comes ends in this exception instead of hanging the test.
  if (seconds - 12 * 3600.0 > limit) throw std::runtime_error("the door waited for ever");
}

// A door that waits with output still collected leaves the caller's screen frozen.
static void NothingUnsent(const char* where) {
  if (SerialPendingBytes() != 0)
    throw std::logic_error(std::string(where) + " with output not yet sent to the caller");
}

void FakeSystem::Wait(double s, std::span<const int> fds) {
  NothingUnsent("waited");
  ++waits;
  // Nothing to wait for when input is already there; a wait that watches no line
  // (the keyboard alone) is not ended by the caller's bytes.
  if (!keys.empty() || (line != nullptr && !fds.empty() && !line->incoming.empty())) return;
  if (!events.empty()) {
    double due = events.front().delay - sinceLastEvent;
    // The wait ends at the next event, so the door can react at once. A wait of 10 seconds with a
    // key due in 2 adds only 2 to `waited`.
    if (due < s) s = due > 0 ? due : 0;
  }
  waited += s;
  Advance(s);
}

uint32_t FakeSystem::WaitReady(double s, std::span<const int> fds) {
  Wait(s, fds);
  // A lost carrier counts as ready too, so the door goes on to read and learns of the hang-up from
  // Receive.
  return line != nullptr && (!line->incoming.empty() || !line->carrier) ? ~uint32_t{0} : 0;
}

void FakeSystem::Sleep(double s) {
  NothingUnsent("paused");
  Advance(s);
}

void FakeSystem::RunShell() {
  NothingUnsent("ran the shell");
  ++shellRuns;
  Advance(shellSeconds);
}

std::string FakeSystem::ReadKey() {
  if (keys.empty()) return {};
  std::string k = keys.front();
  keys.pop_front();
  return k;
}

std::string FakeSystem::GetEnv(const std::string& name) {
  for (auto& [k, v] : env)
    if (k == name) return v;
  return {};
}

void FakeSystem::SetEnv(const std::string& name, const std::string& value) {
  for (auto& [k, v] : env)
    if (k == name) {
      v = value;
      return;
    }
  env.emplace_back(name, value);
}

bool FakeLine::Send(std::string_view bytes) {
  ++sends;
  if (!carrier) return false;
  if (hangUpAfterBytes >= 0) {
    // The send that reaches the count already fails, and only its first part is recorded. With 5
    // set, a send of 3 bytes leaves 2; a following send of 4 records 2, drops the carrier and
    // returns false.
    if (static_cast<long>(bytes.size()) >= hangUpAfterBytes) {
      sent.append(bytes.substr(0, static_cast<size_t>(hangUpAfterBytes)));
      hangUpAfterBytes = -1;
      carrier = false;
      return false;
    }
    hangUpAfterBytes -= static_cast<long>(bytes.size());
  }
  sent.append(bytes);
  return true;
}

bool FakeLine::Receive(std::string& buffer) {
  ++receives;
  // As a real line: what came before a hang-up is read first, then the hang-up.
  const bool got = !incoming.empty();
  buffer += incoming;
  incoming.clear();
  return carrier || got;
}

DoorHarness::DoorHarness() {
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) != nullptr) oldDir_ = cwd;
  // A writable array, because mkdtemp replaces the X's in place.
  char tmpl[] = "/tmp/tumbler-test-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp");
  dir_ = tmpl;
  if (chdir(dir_.c_str()) != 0) throw std::runtime_error("chdir");
  sys.line = &line;
  ResetDoorState();
  platform::SetSystem(&sys);
  // The clock hook captures this harness, so the destructor must clear it before the members go.
  SerialSetClock([this] { return sys.seconds; });
  platform::SetDisplay(nullptr);
}

DoorHarness::~DoorHarness() {
  ResetDoorState();
  SetLineFactory({});
  SerialSetClock({});
  platform::SetSystem(nullptr);
  // A destructor has no one to tell. A failed return to the old directory leaves the
  // next harness to go to its own; a directory that stays is litter under /tmp.
  if (!oldDir_.empty() && chdir(oldDir_.c_str()) != 0) {
    // ignored: the working directory, see above
  }
  std::string cmd = "rm -rf '" + dir_ + "'";
  if (std::system(cmd.c_str()) != 0) {
    // ignored: the test's directory, see above
  }
}

void DoorHarness::SetTime(int hour, int minute, int second) {
  sys.seconds = hour * 3600.0 + minute * 60.0 + second;
  // Moves the limit along with the clock, leaving 48 hours from the new time. After SetTime(23, 0)
  // the run may last until the clock passes 71 hours.
  sys.limit = sys.seconds - 12 * 3600.0 + 48 * 3600.0;
}

void DoorHarness::SetDate(int y, int m, int d) {
  sys.year = y;
  sys.month = m;
  sys.day = d;
}

void DoorHarness::CallerTypes(const std::string& bytes, double after) {
  sys.events.push_back({after, FakeSystem::Source::Caller, bytes});
}

void DoorHarness::SysopPresses(const std::string& key, double after) {
  sys.events.push_back({after, FakeSystem::Source::Local, key});
}

void DoorHarness::SysopTypes(const std::string& text, double after) {
  // One event per character, since ReadKey returns a whole queue entry. Only the first carries the
  // delay; the rest have 0 and arrive together with it.
  for (size_t i = 0; i < text.size(); ++i) SysopPresses(std::string(1, text[i]), i == 0 ? after : 0);
}

// Drops ESC [ up to and including its final byte in @ to ~, so ESC[1;31mHi becomes Hi. An
// unfinished sequence swallows the rest of the text; an ESC without [ is kept.
std::string StripAnsi(const std::string& bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      i += 2;
      while (i < bytes.size() && !(bytes[i] >= '@' && bytes[i] <= '~')) ++i;
      continue;
    }
    out += bytes[i];
  }
  return out;
}

void DoorHarness::HangUp(double after) {
  sys.events.push_back({after, FakeSystem::Source::HangUp, {}});
}

void DoorHarness::Look(std::function<void()> look, double after) {
  sys.events.push_back({after, FakeSystem::Source::Look, {}, std::move(look)});
}

int DoorHarness::Run(const std::function<void()>& body) {
  try {
    RunInFrame(body);
  } catch (const platform::ProgramExit& e) {
    NothingUnsent("ended");
    return e.code;
  }
  return -1;
}

void DoorHarness::ConnectLine() {
  SetLineFactory([this](int, std::string&) -> std::unique_ptr<LineDevice> {
    // The kit owns what it opens; hand it a forwarder to the harness's line.
    struct Forward final : LineDevice {
      explicit Forward(FakeLine* l) : l_(l) {}
      bool Send(std::string_view b) override { return l_->Send(b); }
      bool Receive(std::string& b) override { return l_->Receive(b); }
      bool CarrierPresent() override { return l_->CarrierPresent(); }
      void SetDtr(bool on) override { l_->SetDtr(on); }
      int PollFd() const override { return -1; }
      void Close() override { l_->Close(); }
      void Park() override { l_->Park(); }
      FakeLine* l_;
    };
    return std::make_unique<Forward>(&line);
  });
}

static void CommonCaller() {
  // Taken from the fake clock, so SetTime must come before the caller is set up for the logon and
  // start minutes to match.
  platform::LocalTime t = platform::Sys().Now();
  caller.programName = "Tumbler";
  caller.programVersion = " " TUMBLER_VERSION;
  caller.inactivityLimitSeconds = 300;
  caller.bbsName = "Test BBS";
  caller.userName = "JOHN DOE";
  caller.firstName = "JOHN";
  caller.lineEnd = "\r\n";
  caller.localDisplay = -1;
  caller.ansiRemote = -1;
  caller.colourRemote = -1;
  caller.timeAllowed = 60;
  caller.nodeNumber = 1;
  caller.comPort = 1;
  caller.dropKind = kKindChainTxt;
  caller.doorStartMinute = static_cast<int16_t>(MinuteOfDay(t));
  caller.logonMinute = caller.doorStartMinute;
  caller.logonTime = "12:00";
  caller.cursorRow = 1;
  caller.cursorColumn = 1;
  caller.lastActivity = SecondOfDay(t);
}

void DoorHarness::SetUpRemoteCaller() {
  // The factory must be in place before SerialOpen asks for a device.
  ConnectLine();
  CommonCaller();
  caller.connectSpeed = "19200";
  caller.localMode = 0;
  SerialOpen(1, 0, 8, 0, 0, 3);
  SerialEnableCarrierEvent(true);
  DrawStatusLines(1);
}

void DoorHarness::SetUpLocalCaller() {
  CommonCaller();
  caller.connectSpeed = "LOCAL";
  caller.localMode = 1;
  DrawStatusLines(1);
}

platform::Screen& DoorHarness::Screen() { return platform::LocalScreen(); }

std::string DoorHarness::ReadFile(const std::string& name) const {
  // Binary mode keeps CR LF intact for the tests to check. A file that cannot be opened reads as
  // empty.
  std::ifstream in(name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void DoorHarness::WriteFile(const std::string& name, const std::string& contents) const {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out << contents;
}

std::string ExtKey(int scanCode) {
  // Built by length, because a literal starting with NUL would convert to an empty string.
  // ExtKey(72) gives NUL and H.
  std::string k(1, '\0');
  k += static_cast<char>(scanCode);
  return k;
}

}  // namespace testing_support
