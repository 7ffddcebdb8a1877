// The real line devices behind the serial kit.
#pragma once

#include <memory>
#include <string>

#include "serial/serial.h"

// Opens port 1-4 as the environment variable COMn names it: a device path (tty),
// "-" (standard input/output) or "fd:N"; without the variable /dev/ttyS(n-1).
std::unique_ptr<LineDevice> OpenRealLine(int port, std::string& error);

// What OpenRealLine would fail with for port 1-4, found by the same checks it makes
// before it opens anything; "" when nothing stands in the way. Nothing is opened.
std::string LineProblem(int port);

// What the COMn variable of port 1-4 says: its value, or /dev/ttyS(n-1) when it is
// unset or empty (`fromVariable` false).
std::string ComSetting(int port, bool* fromVariable = nullptr);

// Whether `fd` leads where the caller's line does: the open line, or what a COMn
// variable names ("-": standard input/output; unset: /dev/ttyS(n-1)).
bool IsCallerLine(int fd);
bool StandardErrorIsCallerLine();

// What the last OpenRealLine decided by itself (a COMn variable unset), for the
// sysop; "" when nothing. Taken once.
std::string TakeLineNote();

// How long a send may make no progress (a stuck peer, a caller holding XOFF)
// before the carrier counts as lost; 60 seconds unless a test sets another.
void SetLineStallLimit(double seconds);

// SIGPIPE ignored (where it is at its default): a caller gone from a pipe or socket
// must be a failed write, not the end of the door.
void IgnoreSigpipe();

// TCP_NODELAY on a caller's TCP socket (nothing on any other descriptor): keys, their
// echo and a screen are small writes that must not wait for each other.
void SendAtOnce(int fd);

// A socket handed over as COMn=fd:N is read and written as telnet, unless this variable
// says "plain": the door server's rlogin calls, where 0xFF is a byte like any other.
constexpr const char* kPlainLineVariable = "TUMBLER_LINE";
constexpr const char* kPlainLineValue = "plain";
bool PlainLineHandedOver();

// Forgets a telnet command left half-read by an earlier run.
void ResetTelnetState();
