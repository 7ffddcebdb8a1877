// The operating system as the door sees it: the clock, waiting, the sysop's keyboard,
// the shell, the environment and the program's exit. One real implementation talks to
// Linux; tests install a fake with a clock they move and scripted keys.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace platform {

struct LocalTime {
  int year = 1980, month = 1, day = 1;
  int hour = 0, minute = 0, second = 0;
  int micros = 0;
};

class System {
 public:
  virtual ~System() = default;

  virtual LocalTime Now() = 0;

  // Blocks until the keyboard or one of `fds` may have input, a signal arrived,
  // or `seconds` have passed. Never spins; may return early.
  virtual void Wait(double seconds, std::span<const int> fds) = 0;
  // The same wait, telling which of `fds` had input or a hang-up when it ended: bit
  // i for fds[i]. One that cannot tell says all of them.
  virtual uint32_t WaitReady(double seconds, std::span<const int> fds) {
    Wait(seconds, fds);
    return ~uint32_t{0};
  }

  // A fixed pause that nothing cuts short.
  virtual void Sleep(double seconds) = 0;

  // The next key of the sysop's keyboard in PC form: one byte for an ordinary
  // key, a zero byte and the scan code for an extended key; "" when none waits.
  virtual std::string ReadKey() = 0;

  // Runs the sysop's shell on the sysop's terminal and waits for it to end.
  virtual void RunShell() = 0;

  // Empty when unset.
  virtual std::string GetEnv(const std::string& name) = 0;

  // For this process and the programs it starts.
  virtual void SetEnv(const std::string& name, const std::string& value) = 0;

  // Whether `fd` is an open descriptor the door inherited.
  virtual bool DescriptorOpen(int fd) = 0;
  // Whether `fd` is an open socket.
  virtual bool DescriptorIsSocket(int fd) = 0;

  virtual int DosVersionMajor() { return 5; }

  // Text for the sysop's log on standard error. Held back while the sysop's console
  // is drawn and standard error is a terminal (it would land in the drawing); written
  // by ReleaseHeldStandardError.
  virtual void WriteStandardError(const std::string& text) = 0;
};

// The process-wide system; the real one unless a test installed another.
System& Sys();
void SetSystem(System* system);  // nullptr restores the real one

// Writes what WriteStandardError held back, once the console is no longer drawn.
void ReleaseHeldStandardError();

// The current directory, and `path` taken from it when it is relative.
std::string CurrentDirectory();
std::string AbsolutePath(const std::string& path);

// The run is ending (the BBS hung up or wants the door gone): the platform's blocking
// calls (lock waits, the sysop's shell, pauses) give up within a second. `fd` becomes
// readable when it happens and `ending` tells; set once at start, unset means never.
void SetRunEnding(int fd, bool (*ending)());
bool RunEnding();
int RunEndingFd();

// Ends the program: thrown, caught in main, so open files close and tests can
// look at the outcome of a whole call.
struct ProgramExit {
  int code = 0;
};
[[noreturn]] void ExitProgram(int code);

}  // namespace platform
