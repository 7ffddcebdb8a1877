#include "platform/system.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/console.h"
#include "platform/host.h"

namespace platform {
namespace {

int endingFd = -1;
bool (*endingTest)() = nullptr;

// The shell is told of the hang-up as its terminal would tell it; one that outlives
// that by half a second is ended, so nothing is left reading the sysop's terminal.
void EndShell(pid_t pid, int& status) {
  kill(pid, SIGHUP);
  for (int i = 0; i < 10; ++i) {
    if (waitpid(pid, &status, WNOHANG) != 0) return;
    timespec pause{0, 50'000'000};
    nanosleep(&pause, nullptr);
  }
  kill(pid, SIGKILL);
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// The shell is the sysop's, not the door's: it starts with every signal at its
// default and none blocked, as a login shell would (the door ignores SIGPIPE, so
// `yes | head -1` would say "Broken pipe"). Only async-signal-safe calls: this runs
// between fork and exec.
void DefaultSignals() {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  for (int sig = 1; sig < NSIG; ++sig)
    if (sig != SIGKILL && sig != SIGSTOP) sigaction(sig, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

// The shell gets the sysop's terminal on 0, 1 and 2 (the door's standard error may be a
// board's log) and nothing of the door above them: a job it leaves running must not
// hold the node's lock or the link that tells the front end the call has ended.
// Between fork and exec.
void GiveShellTheTerminal(int tty) {
  if (tty >= 0)
    for (int fd = 0; fd <= 2; ++fd)
      if (tty != fd) dup2(tty, fd);
  syscall(SYS_close_range, 3U, ~0U, 0);
}

class RealSystem final : public System {
 public:
  LocalTime Now() override {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    // The input loop asks several times a pass; the calendar is worked out once a second.
    if (ts.tv_sec != second_) {
      tm t{};
      localtime_r(&ts.tv_sec, &t);
      second_ = ts.tv_sec;
      now_ = LocalTime{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, 0};
    }
    LocalTime now = now_;
    now.micros = static_cast<int>(ts.tv_nsec / 1000);
    return now;
  }

  void Wait(double seconds, std::span<const int> fds) override { WaitReady(seconds, fds); }

  uint32_t WaitReady(double seconds, std::span<const int> fds) override {
    pollfd p[8];
    uint32_t from[8];  // the index in `fds` of each entry; ~0: the keyboard
    size_t n = 0;
    Display* d = CurrentDisplay();
    if (d != nullptr && d->KeyboardFd() >= 0) {
      p[n] = {d->KeyboardFd(), POLLIN, 0};
      from[n++] = ~uint32_t{0};
    }
    for (size_t i = 0; i < fds.size() && n < 8; ++i) {
      if (fds[i] < 0) continue;
      p[n] = {fds[i], POLLIN, 0};
      from[n++] = static_cast<uint32_t>(i);
    }
    int ms = seconds <= 0 ? 0 : static_cast<int>(seconds * 1000.0 + 0.999);
    // EINTR is fine: a signal is one of the things we wake for.
    if (poll(p, n, ms) <= 0) return 0;
    uint32_t ready = 0;
    for (size_t k = 0; k < n; ++k) {
      if (p[k].revents == 0) continue;
      if (from[k] != ~uint32_t{0}) {
        if (from[k] < 32) ready |= uint32_t{1} << from[k];
      } else if ((p[k].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        // The sysop's terminal went away: stop drawing and stop listening to it, or
        // every later poll would return at once.
        SetDisplay(nullptr);
        MarkConsoleLost();
      }
    }
    return ready;
  }

  void Sleep(double seconds) override {
    if (seconds <= 0) return;
    timespec ts{static_cast<time_t>(seconds),
                static_cast<long>((seconds - static_cast<double>(static_cast<time_t>(seconds))) * 1e9)};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR && !RunEnding()) {
    }
  }

  std::string ReadKey() override {
    Display* d = CurrentDisplay();
    return d != nullptr ? d->ReadKey() : std::string();
  }

  void RunShell() override {
    Display* d = CurrentDisplay();
    if (d != nullptr) d->Suspend();
    std::string shell = GetEnv("SHELL");
    if (shell.empty()) shell = "/bin/sh";
    const int tty = d != nullptr ? d->KeyboardFd() : -1;
    pid_t pid = fork();
    if (pid == 0) {
      DefaultSignals();
      GiveShellTheTerminal(tty);
      execl(shell.c_str(), shell.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    if (pid > 0) {
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        if (RunEnding()) {
          EndShell(pid, status);
          break;
        }
      }
    }
    if (d != nullptr) d->Resume();
  }

  std::string GetEnv(const std::string& name) override {
    const char* v = std::getenv(name.c_str());
    return v != nullptr ? std::string(v) : std::string();
  }

  void SetEnv(const std::string& name, const std::string& value) override { setenv(name.c_str(), value.c_str(), 1); }

  bool DescriptorOpen(int fd) override { return fd >= 0 && fcntl(fd, F_GETFD) != -1; }

  bool DescriptorIsSocket(int fd) override { return fd >= 0 && IsSocket(fd); }

  int DosVersionMajor() override {
    // Tests and sysops can supply another answer to the version check.
    const char* v = std::getenv("TUMBLER_DOS_VERSION");
    return v != nullptr && *v != '\0' ? std::atoi(v) : 5;
  }

  void WriteStandardError(const std::string& text) override {
    if (CurrentDisplay() != nullptr && isatty(STDERR_FILENO)) {
      held += text;
      return;
    }
    WriteAll(text);
  }

  void Release() {
    WriteAll(held);
    held.clear();
  }

 private:
  time_t second_ = -1;
  LocalTime now_;

  static void WriteAll(const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
      ssize_t n = write(STDERR_FILENO, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }

  std::string held;
};

RealSystem realSystem;
System* current = &realSystem;

}  // namespace

void ReleaseHeldStandardError() { realSystem.Release(); }

std::string CurrentDirectory() {
  std::vector<char> buf(4096);
  for (;;) {
    if (getcwd(buf.data(), buf.size()) != nullptr) return buf.data();
    if (errno != ERANGE) return ".";
    buf.resize(buf.size() * 2);
  }
}

std::string AbsolutePath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  const std::string dir = CurrentDirectory();
  return path.empty() ? dir : (dir == "/" ? "/" : dir + "/") + path;
}

void SetRunEnding(int fd, bool (*ending)()) {
  endingFd = fd;
  endingTest = ending;
}

bool RunEnding() { return endingTest != nullptr && endingTest(); }

int RunEndingFd() { return endingFd; }

System& Sys() { return *current; }
void SetSystem(System* system) { current = system != nullptr ? system : &realSystem; }

void ExitProgram(int code) { throw ProgramExit{code}; }

}  // namespace platform
