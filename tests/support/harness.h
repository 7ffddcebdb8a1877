// Runs whole door calls in-process: a clock the test moves, scripted local keys
// and caller bytes, a recorded line, the screen model to read back, and a fresh
// temporary directory as the current directory.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/screen.h"
#include "platform/system.h"
#include "serial/serial.h"

namespace testing_support {

class FakeLine;

class FakeSystem final : public platform::System {
 public:
  platform::LocalTime Now() override;
  void Wait(double seconds, std::span<const int> fds) override;
  // Says every descriptor had input when the caller's bytes or hang-up are there.
  uint32_t WaitReady(double seconds, std::span<const int> fds) override;
  void Sleep(double seconds) override;
  std::string ReadKey() override;
  void RunShell() override;
  std::string GetEnv(const std::string& name) override;
  int DosVersionMajor() override { return dosMajor; }
  void SetEnv(const std::string& name, const std::string& value) override;
  bool DescriptorOpen(int fd) override { return fd == openDescriptor || fd == socketDescriptor; }
  bool DescriptorIsSocket(int fd) override { return fd >= 0 && fd == socketDescriptor; }
  int openDescriptor = -1;
  int socketDescriptor = -1;
  void WriteStandardError(const std::string& text) override { standardError += text; }
  std::string standardError;

  void Advance(double seconds);  // moves the clock, delivering what falls due

  enum class Source { Caller, Local, HangUp, Look };
  struct Event {
    double delay;  // seconds after the previous event was delivered
    Source source;
    std::string bytes;
    std::function<void()> look = {};
  };
  std::deque<Event> events;
  std::deque<std::string> keys;        // delivered local keys not yet read
  std::vector<std::pair<std::string, std::string>> env;
  double seconds = 12 * 3600.0;        // time of day, may pass midnight
  int year = 1994, month = 12, day = 20;
  double sinceLastEvent = 0;
  double shellSeconds = 0;
  int shellRuns = 0;
  int dosMajor = 5;
  double waited = 0;                   // total seconds spent waiting
  int waits = 0;                       // calls of Wait
  double limit = 48 * 3600.0;          // a door that waits longer than this is stuck
  FakeLine* line = nullptr;
};

class FakeLine final : public LineDevice {
 public:
  bool Send(std::string_view bytes) override;
  bool Receive(std::string& buffer) override;
  bool CarrierPresent() override {
    ++carrierLooks;
    return carrier;
  }
  void SetDtr(bool on) override { dtr.push_back(on); }
  int PollFd() const override { return -1; }
  void Close() override { ++closes; }
  void Park() override { ++parks; }

  std::string sent;
  std::string incoming;
  bool carrier = true;
  std::vector<bool> dtr;
  int closes = 0;
  int parks = 0;   // let go of for the time watch's reopen
  int sends = 0;
  int receives = 0;      // looks at the line for input
  int carrierLooks = 0;  // looks at the carrier of its own
  // Drops the carrier once this many more bytes have been sent (-1: never).
  long hangUpAfterBytes = -1;
};

class DoorHarness {
 public:
  DoorHarness();   // resets the caller record and the screen, installs the fakes
  ~DoorHarness();  // restores the real system and the old directory

  // Time of day and date of the fake clock.
  void SetTime(int hour, int minute, int second = 0);
  void SetDate(int year, int month, int day);

  // Scripted input, delivered in order; `after` seconds after the previous item.
  void CallerTypes(const std::string& bytes, double after = 0.1);
  void SysopPresses(const std::string& key, double after = 0.1);  // "\0H" form for extended keys
  void SysopTypes(const std::string& text, double after = 0.1);  // one key a character
  void HangUp(double after = 0.1);  // the carrier drops
  // Runs `look` at that moment of the call, to see a state that does not last.
  void Look(std::function<void()> look, double after = 0.1);

  // Runs `body` until it returns or the program ends; the exit code, or -1 when
  // `body` returned.
  int Run(const std::function<void()>& body);

  // Opens the fake line as the door's serial port (for remote runs).
  void ConnectLine();

  // A caller on the fake line with an ANSI colour terminal, 60 minutes allowed,
  // logged on now; the local display on. Kind 5 (a drop file that is not written back).
  void SetUpRemoteCaller();
  // The same caller record for a local run (nothing sent).
  void SetUpLocalCaller();

  // What the caller has, once the door sends what it collected.
  std::string Sent() const {
    SerialFlush();
    return line.sent;
  }
  void ClearSent() {
    SerialFlush();
    line.sent.clear();
  }
  platform::Screen& Screen();
  std::string Dir() const { return dir_; }
  std::string ReadFile(const std::string& name) const;
  void WriteFile(const std::string& name, const std::string& contents) const;

  FakeSystem sys;
  FakeLine line;

 private:
  std::string dir_;
  std::string oldDir_;
};

// `bytes` without ANSI escape sequences (what a caller reads, ignoring positions).
std::string StripAnsi(const std::string& bytes);

// Extended PC keys as the local keyboard delivers them.
std::string ExtKey(int scanCode);

}  // namespace testing_support
