#include "serial/line_restore.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

namespace {

struct Entry {
  int fd = -1;
  termios saved{};
  bool hasTermios = false;
  int flags = -1;
  volatile sig_atomic_t active = 0;
};

// Small and fixed: a crash handler must not allocate or walk a changing container.
constexpr int kSlots = 8;
Entry entries[kSlots];

constexpr int kCrashSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE};
struct sigaction previous[sizeof kCrashSignals / sizeof kCrashSignals[0]];
bool installed = false;

void RestoreEntry(Entry& e) {
  if (e.active == 0) return;
  e.active = 0;
  if (e.hasTermios) tcsetattr(e.fd, TCSANOW, &e.saved);
  if (e.flags != -1) fcntl(e.fd, F_SETFL, e.flags);
}

void OnCrash(int sig) {
  RestoreAllLines();
  // Hand the signal on to whoever had it before us (a sanitizer, say), else let
  // the default action end the program.
  for (size_t i = 0; i < sizeof kCrashSignals / sizeof kCrashSignals[0]; ++i) {
    if (kCrashSignals[i] != sig) continue;
    struct sigaction back = previous[i];
    if (back.sa_handler == SIG_IGN) back.sa_handler = SIG_DFL;
    sigaction(sig, &back, nullptr);
  }
  raise(sig);
}

void AtExit() { RestoreAllLines(); }

void InstallOnce() {
  if (installed) return;
  installed = true;
  std::atexit(AtExit);
  for (size_t i = 0; i < sizeof kCrashSignals / sizeof kCrashSignals[0]; ++i) {
    struct sigaction sa {};
    sa.sa_handler = OnCrash;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_NODEFER;
    sigaction(kCrashSignals[i], &sa, &previous[i]);
  }
}

}  // namespace

int RegisterLineRestore(int fd, const termios* saved, int savedFlags) {
  InstallOnce();
  for (int i = 0; i < kSlots; ++i) {
    Entry& e = entries[i];
    if (e.active != 0) continue;
    e.fd = fd;
    e.hasTermios = saved != nullptr;
    if (saved != nullptr) e.saved = *saved;
    e.flags = savedFlags;
    e.active = 1;  // last, so a signal never sees a half-filled entry
    return i;
  }
  return -1;
}

void ReleaseLineRestore(int slot) {
  if (slot >= 0 && slot < kSlots) entries[slot].active = 0;
}

void RestoreAllLines() {
  for (Entry& e : entries) RestoreEntry(e);
}
