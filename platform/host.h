// What the door server front end needs of the system: the caller's connection, waits
// with a limit, node locks, private call directories, the door's process, the system
// log and a private socket to hand descriptors over. Nothing here reads outside
// input: the callers are server/'s to judge.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// Milliseconds of a clock that never steps.
int64_t MonotonicMs();

// Blocks the signals that end a front end (SIGTERM, SIGHUP, SIGINT; SIGPIPE is
// ignored) and returns a descriptor that is readable when one came, for every wait.
int EndSignalFd();
// The signal that came on `fd`, 0 if none.
int TakeEndSignal(int fd);

// Waits until one of `fds` is readable (or hung up) or `deadlineMs` passes. The index
// of the first ready descriptor, -1 when the time ran out.
int WaitReadable(const std::vector<int>& fds, int64_t deadlineMs);

// Appends up to `most` bytes; 0 at the end of input, -1 on an error.
ssize_t ReadSome(int fd, std::string& into, size_t most);
// Whole or not at all; false when the other side is gone.
bool SendAll(int fd, std::string_view bytes);
// To a socket, whole by `deadlineMs` or given up (false): a caller who never reads
// cannot hold the sender.
bool SendWithin(int fd, std::string_view bytes, int64_t deadlineMs);

bool IsSocket(int fd);
// No more is sent on the socket `fd` (the peer reads its end); what it sends may still be read.
void EndSending(int fd);
// Whether two descriptors are the same open file (inetd's 0, 1 and 2).
bool SameOpenFile(int a, int b);
// `fd` now reads and writes /dev/null.
void PointAtNull(int fd);
// Whether `fd` is /dev/null (or not open at all): what is written there is lost.
bool WritesNowhere(int fd);
// The numeric address of a connected socket's other end; "" when there is none.
std::string PeerAddress(int fd);

// An exclusive lock on `path` (made 0600 when missing), taken without waiting: its
// descriptor, or -1 when someone holds it (errno EWOULDBLOCK) or it cannot be opened
// (errno says why). A symbolic link is refused (ELOOP); so is anything but a plain
// file of this user's with one name (EPERM), as its contents are rewritten. The lock
// lasts while any process keeps the descriptor, whatever its end.
int TryLockFile(const std::string& path);
// What such a lock file holds, read without taking the lock ("" when it is none).
std::string ReadLockFileText(const std::string& path, size_t most);
// Whether process `pid` has `path` open (it holds that lock).
bool ProcessHasOpen(pid_t pid, const std::string& path);
struct PathFacts {
  bool found = false, directory = false;
  unsigned owner = 0, mode = 0;  // mode: the permission bits, sticky bit included
};
// The facts of `path`, through links.
PathFacts LookAt(const std::string& path);
unsigned EffectiveUser();
std::string ReadDescriptorText(int fd, size_t most);
bool ReplaceDescriptorText(int fd, std::string_view text);

// A new directory of mode 0700 under `parent`: `prefix` and six random capitals or
// digits, made as mkdtemp makes its names. "" when it cannot be made.
std::string MakePrivateDirectory(const std::string& parent, const std::string& prefix);
// A directory (not a link) of this user's.
bool OwnDirectory(const std::string& path);
// Same file: device and inode.
bool SameDirectory(const std::string& a, const std::string& b);
// The directory, its files and its directories, none followed through a link.
void RemoveTree(const std::string& path);

// Starts `argv[0]` (a full path) with `argv`. `place` puts descriptors at given
// numbers in the child ({from, to}); every other descriptor above 2 closes, 0, 1 and 2
// not placed read and write /dev/null. `unset` names variables the child goes
// without. The end signals are unblocked there. The child's pid, or -1.
pid_t StartProgram(const std::vector<std::string>& argv, const std::vector<std::pair<int, int>>& place,
                   const std::vector<std::string>& unset);
// A descriptor that turns readable when `pid` has ended (pidfd), or -1.
int ProcessEndFd(pid_t pid);
// Reaps `pid`: its exit code, 128 + the signal that ended it; -1 while it still runs.
int ReapProgram(pid_t pid, bool wait);
void SignalProgram(pid_t pid, int sig);
// Runs a short command to its end, at most until `deadlineMs` (then it is killed):
// its exit code, or -1.
int RunCommand(const std::vector<std::string>& argv, int64_t deadlineMs);

// This program's own file, to start it again.
std::string SelfExecutable();

// One line to the system log socket (RFC 3164's local form, as syslog(3) sends it),
// with `ident` as the tag, never waiting. false when the socket takes nothing now.
bool SendSystemLog(const std::string& socketPath, const std::string& ident, int priority, std::string_view message);

// A listening Unix socket at `path` (only this user's processes reach it: its
// directory is 0700); its descriptor or -1.
int ListenLocal(const std::string& path);
int ConnectLocal(const std::string& path);
// Accepts one connection; -1 on an error.
int AcceptLocal(int listener);
// Sends `fds` with one byte; receives up to `count` of them (none: empty).
bool SendDescriptors(int sock, const std::vector<int>& fds);
std::vector<int> ReceiveDescriptors(int sock, size_t count, int64_t deadlineMs);
// The process at the other end of a Unix socket (SO_PEERCRED); -1 when unknown.
pid_t LocalPeerPid(int sock);
// Puts descriptors at given numbers ({from, to}), surviving exec; the sources are
// moved out of the way first, so that one placement never overwrites the next one's
// source. The sources stay open. false when one failed.
bool PlaceDescriptors(const std::vector<std::pair<int, int>>& place);
// Replaces this process by `argv[0]` with `argv`, the end signals unblocked. Returns
// only on failure.
void ExecProgram(const std::vector<std::string>& argv, const std::vector<std::string>& unset);

}  // namespace platform
