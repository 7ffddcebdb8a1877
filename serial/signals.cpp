// SIGHUP and SIGTERM mean the BBS has hung up or wants the door gone: both count
// as carrier loss. The handlers only set a flag and wake the door's poll through
// a self-pipe; the door acts at its next step.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "serial/line_devices.h"
#include "serial/serial.h"

namespace {

volatile sig_atomic_t hangup = 0;
int pipeRead = -1;
int pipeWrite = -1;

void OnHangup(int) {
  int saved = errno;
  hangup = 1;
  if (pipeWrite >= 0) {
    char b = 1;
    // A full pipe is fine: it is readable already.
    [[maybe_unused]] ssize_t n = write(pipeWrite, &b, 1);
  }
  errno = saved;
}

void DrainPipe() {
  if (pipeRead < 0) return;
  char buf[64];
  while (read(pipeRead, buf, sizeof buf) > 0) {
  }
}

}  // namespace

void SerialInstallSignalHandlers() {
  if (pipeRead >= 0) return;
  int fds[2];
  if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
    pipeRead = fds[0];
    pipeWrite = fds[1];
  }
  struct sigaction sa {};
  sa.sa_handler = OnHangup;
  sigemptyset(&sa.sa_mask);
  // No SA_RESTART: a blocking call the signal lands in returns, and the loops that
  // retry EINTR go on only while the run is not ending, so nothing outlasts the hang-up.
  sa.sa_flags = 0;
  sigaction(SIGHUP, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  IgnoreSigpipe();
}

void IgnoreSigpipe() {
  struct sigaction old {};
  if (sigaction(SIGPIPE, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) {
    struct sigaction ign {};
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    sigaction(SIGPIPE, &ign, nullptr);
  }
}

int SerialSignalFd() { return pipeRead; }

bool SerialHangupSignalled() {
  // The flag is what counts; the pipe is only a wake-up. Emptying it here keeps
  // the door's later waits (the closing delays) from returning at once.
  if (hangup != 0) DrainPipe();
  return hangup != 0;
}

void SerialResetSignalled() {
  hangup = 0;
  DrainPipe();
}
