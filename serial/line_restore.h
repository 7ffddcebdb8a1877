// Line settings that must be put back on every way out: a normal close, the
// program's exit, and a crash signal (SIGSEGV, SIGABRT, SIGBUS, SIGFPE).
#pragma once

#include <termios.h>

// Remembers that `fd` was changed; `saved` (may be null) and `savedFlags` (the
// F_GETFL value, -1 for none) are what to put back. Returns a slot for
// ReleaseLineRestore, or -1 when the table is full. Installs the crash handlers
// and the exit hook on first use.
int RegisterLineRestore(int fd, const termios* saved, int savedFlags);
// The owner has put the settings back itself.
void ReleaseLineRestore(int slot);
// Puts back every registered line; async-signal-safe.
void RestoreAllLines();
