#include "platform/host.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

sigset_t EndSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  sigaddset(&set, SIGINT);
  return set;
}

// What a started program gets back: no blocked signals, SIGPIPE as it comes.
void ChildSignals() {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  signal(SIGPIPE, SIG_DFL);
}

// Turns a deadline into a timeout for poll: at clock 4200 a deadline of 5000 gives 800. One
// already past gives 0, so poll still looks once without waiting. The cap at INT_MAX keeps the
// cast from overflowing.
int PollTimeout(int64_t deadlineMs) {
  if (deadlineMs < 0) return -1;
  const int64_t left = deadlineMs - MonotonicMs();
  if (left <= 0) return 0;
  return static_cast<int>(std::min<int64_t>(left, INT_MAX));
}

sockaddr_un LocalAddress(const std::string& path, bool& fits) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  // Strictly less, because the terminating NUL must fit too: a 108-byte sun_path takes at most 107
  // characters.
  fits = path.size() < sizeof a.sun_path;
  if (fits) std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
  return a;
}

// A local stream socket and the address of `path` for it; -1 where either fails.
int LocalStreamSocket(const std::string& path, sockaddr_un& a) {
  bool fits = false;
  a = LocalAddress(path, fits);
  if (!fits) return -1;
  return socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
}

}  // namespace

int64_t MonotonicMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// The signals must be blocked, or their default action would end the process before the descriptor
// could report them. The mask belongs to the calling thread and is inherited by threads it starts
// later, so call this before starting others. With SIGPIPE ignored, a write to a closed peer fails
// with EPIPE, which SendAll turns into false.
int EndSignalFd() {
  sigset_t set = EndSignals();
  sigprocmask(SIG_BLOCK, &set, nullptr);
  signal(SIGPIPE, SIG_IGN);
  return signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
}

int TakeEndSignal(int fd) {
  signalfd_siginfo info{};
  if (read(fd, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) return 0;
  return static_cast<int>(info.ssi_signo);
}

// Returns the index of a ready descriptor, the lowest where several are ready, or -1 on timeout or
// error. The timeout is worked out anew each round, so interruptions do not stretch the wait.
int WaitReadable(const std::vector<int>& fds, int64_t deadlineMs) {
  std::vector<pollfd> p;
  for (int fd : fds) p.push_back({fd, POLLIN, 0});
  for (;;) {
    int n = poll(p.data(), p.size(), PollTimeout(deadlineMs));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    // A hangup or error counts as ready too; the caller's next read then finds out which it is.
    for (size_t k = 0; k < p.size(); ++k)
      if (p[k].revents != 0) return static_cast<int>(k);
  }
}

// Returns what read returned: 0 at the end of input, negative on error with errno set. New bytes
// go after what `into` already holds.
ssize_t ReadSome(int fd, std::string& into, size_t most) {
  std::string chunk(most, '\0');
  for (;;) {
    ssize_t n = read(fd, chunk.data(), most);
    if (n < 0 && errno == EINTR) continue;
    if (n > 0) into.append(chunk.data(), static_cast<size_t>(n));
    return n;
  }
}

bool SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool SendWithin(int fd, std::string_view bytes, int64_t deadlineMs) {
  // An SSH session's terminal is no socket: written without blocking all the same.
  const bool socket = IsSocket(fd);
  if (!socket) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags != -1 && (flags & O_NONBLOCK) == 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  }
  while (!bytes.empty()) {
    ssize_t n = socket ? send(fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL)
                       : write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    pollfd p{fd, POLLOUT, 0};
    int ready = poll(&p, 1, PollTimeout(deadlineMs));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || (p.revents & (POLLERR | POLLHUP)) != 0) return false;
  }
  return true;
}

bool IsSocket(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

void EndSending(int fd) { shutdown(fd, SHUT_WR); }

bool SameOpenFile(int a, int b) {
  struct stat sa {
  }, sb{};
  return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

void PointAtNull(int fd) {
  int n = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (n < 0) return;
  if (n != fd) {
    dup2(n, fd);
    close(n);
  } else {
    // If fd was closed, open may hand out that very number. Closing it would undo the work, so
    // only its close-on-exec flag is cleared, as dup2 does for the copy in the other branch.
    fcntl(fd, F_SETFD, 0);
  }
}

bool WritesNowhere(int fd) {
  struct stat st {
  }, null{};
  if (fstat(fd, &st) != 0) return true;
  return S_ISCHR(st.st_mode) && stat("/dev/null", &null) == 0 && st.st_rdev == null.st_rdev;
}

std::string PeerAddress(int fd) {
  sockaddr_storage a{};
  socklen_t len = sizeof a;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return {};
  char text[INET6_ADDRSTRLEN] = {};
  if (a.ss_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&a)->sin_addr, text, sizeof text);
  } else if (a.ss_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&a)->sin6_addr, text, sizeof text);
  }
  return text;
}

namespace {

// A plain file of this user's with no other name: nothing else is written through it.
bool OwnPlainFile(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == geteuid();
}

}  // namespace

int TryLockFile(const std::string& path) {
  // Non-blocking: a FIFO planted there must not hold the open.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  if (!OwnPlainFile(fd)) {
    close(fd);
    errno = EPERM;
    return -1;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

std::string ReadLockFileText(const std::string& path, size_t most) {
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text = OwnPlainFile(fd) ? ReadDescriptorText(fd, most) : std::string();
  close(fd);
  return text;
}

bool ProcessHasOpen(pid_t pid, const std::string& path) {
  struct stat want {};
  if (pid <= 0 || stat(path.c_str(), &want) != 0) return false;
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  DIR* dir = opendir(fds.c_str());
  if (dir == nullptr) return false;
  bool found = false;
  while (dirent* e = readdir(dir)) {
    struct stat st {};
    if (e->d_name[0] != '.' && stat((fds + "/" + e->d_name).c_str(), &st) == 0 && st.st_dev == want.st_dev &&
        st.st_ino == want.st_ino) {
      found = true;
      break;
    }
  }
  closedir(dir);
  return found;
}

PathFacts LookAt(const std::string& path) {
  PathFacts f;
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return f;
  f.found = true;
  f.directory = S_ISDIR(st.st_mode);
  f.owner = st.st_uid;
  f.mode = st.st_mode & 07777;
  return f;
}

unsigned EffectiveUser() { return geteuid(); }

// Reads from offset 0 without moving the file position, so it can be repeated on the same
// descriptor.
std::string ReadDescriptorText(int fd, size_t most) {
  std::string text(most, '\0');
  ssize_t n = pread(fd, text.data(), most, 0);
  text.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return text;
}

bool ReplaceDescriptorText(int fd, std::string_view text) {
  // Without the truncation a shorter text would leave the old tail: "99" over "12345" would read
  // "99345".
  if (ftruncate(fd, 0) != 0) return false;
  return pwrite(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size());
}

std::string MakePrivateDirectory(const std::string& parent, const std::string& prefix) {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char r[6];
    if (getrandom(r, sizeof r, 0) != static_cast<ssize_t>(sizeof r)) return {};
    std::string path = parent + "/" + prefix;
    // Each byte picks one of 36 characters: 37 gives index 1, a 'B'.
    for (unsigned char b : r) path += kLetters[b % 36];
    if (mkdir(path.c_str(), 0700) == 0) {
      // The umask can take bits away from the mode given to mkdir; chmod sets exactly 0700.
      if (chmod(path.c_str(), 0700) != 0) {
        rmdir(path.c_str());
        return {};
      }
      return path;
    }
    // Only a name already taken is worth another try.
    if (errno != EEXIST) return {};
  }
  return {};
}

bool OwnDirectory(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid();
}

bool SameDirectory(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

void RemoveTree(const std::string& path) {
  nftw(
      path.c_str(),
      [](const char* p, const struct stat*, int type, FTW*) {
        if (type == FTW_DP)
          rmdir(p);
        else
          unlink(p);
        return 0;
      },
      16, FTW_DEPTH | FTW_PHYS);
}

// The parent gets the child's pid, or -1 if fork fails; everything after that return runs in the
// child. Each pair in `place` is the parent's descriptor and the number it gets in the program.
// Status 127 means that the layout or the exec failed.
pid_t StartProgram(const std::vector<std::string>& argv, const std::vector<std::pair<int, int>>& place,
                   const std::vector<std::string>& unset) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  if (!PlaceDescriptors(place)) _exit(127);
  std::vector<int> kept;
  for (auto [from, to] : place) kept.push_back(to);
  // A standard descriptor that was not placed goes to /dev/null, so the program does not inherit
  // the parent's own.
  for (int fd = 0; fd <= 2; ++fd)
    if (std::find(kept.begin(), kept.end(), fd) == kept.end()) PointAtNull(fd);
  for (int fd = 0; fd <= 2; ++fd) kept.push_back(fd);
  std::sort(kept.begin(), kept.end());
  unsigned first = 3;
  // Closes the gaps between the sorted kept numbers. With 0, 1, 2 and 5 kept, it closes 3 to 4,
  // then everything from 6 up. Numbers below `first`, duplicates among them, are passed over.
  for (int fd : kept) {
    if (fd >= static_cast<int>(first)) {
      if (fd > static_cast<int>(first)) syscall(SYS_close_range, first, static_cast<unsigned>(fd - 1), 0);
      first = static_cast<unsigned>(fd) + 1;
    }
  }
  syscall(SYS_close_range, first, ~0U, 0);
  ExecProgram(argv, unset);
  _exit(127);
}

// The descriptor turns readable when the process ends, so WaitReadable can wait for that with a
// deadline. The caller closes it.
int ProcessEndFd(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

// Gives -1 while the program still runs, which can happen only without `wait`. A program ended by
// a signal gives 128 plus its number: SIGKILL, 9, gives 137.
int ReapProgram(pid_t pid, bool wait) {
  int status = 0;
  for (;;) {
    pid_t r = waitpid(pid, &status, wait ? 0 : WNOHANG);
    if (r < 0 && errno == EINTR) continue;
    if (r == 0) return -1;
    if (r < 0) return 0;  // reaped already
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
}

void SignalProgram(pid_t pid, int sig) {
  if (pid > 0) kill(pid, sig);
}

int RunCommand(const std::vector<std::string>& argv, int64_t deadlineMs) {
  pid_t pid = StartProgram(argv, {}, {});
  if (pid < 0) return -1;
  int end = ProcessEndFd(pid);
  if (end >= 0) {
    // The killed child still has to be reaped, so control falls through to ReapProgram.
    if (WaitReadable({end}, deadlineMs) < 0) SignalProgram(pid, SIGKILL);
    close(end);
  }
  return ReapProgram(pid, true);
}

std::string SelfExecutable() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

bool SendSystemLog(const std::string& socketPath, const std::string& ident, int priority, std::string_view message) {
  bool fits = false;
  sockaddr_un a = LocalAddress(socketPath, fits);
  if (!fits) return false;
  int s = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  char stamp[32] = {};
  time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  strftime(stamp, sizeof stamp, "%b %e %H:%M:%S", &local);
  std::string line = "<" + std::to_string(priority) + ">" + stamp + " " + ident + "[" + std::to_string(getpid()) +
                     "]: " + std::string(message);
  // A log that takes nothing now must not hold up a call: the line is given up.
  bool ok = sendto(s, line.data(), line.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&a), sizeof a) ==
            static_cast<ssize_t>(line.size());
  close(s);
  return ok;
}

// bind creates the socket file and fails if the path already exists. Closing the listener does not
// remove that file.
int ListenLocal(const std::string& path) {
  sockaddr_un a{};
  int s = LocalStreamSocket(path, a);
  if (s < 0) return -1;
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, 1) != 0) {
    close(s);
    return -1;
  }
  return s;
}

int ConnectLocal(const std::string& path) {
  sockaddr_un a{};
  int s = LocalStreamSocket(path, a);
  if (s < 0) return -1;
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(s);
    return -1;
  }
  return s;
}

int AcceptLocal(int listener) { return accept4(listener, nullptr, nullptr, SOCK_CLOEXEC); }

bool SendDescriptors(int sock, const std::vector<int>& fds) {
  // On a stream socket descriptors travel only with ordinary data, so one byte carries them.
  char byte = 'F';
  iovec io{&byte, 1};
  std::vector<char> control(CMSG_SPACE(sizeof(int) * fds.size()));
  msghdr m{};
  m.msg_iov = &io;
  m.msg_iovlen = 1;
  m.msg_control = control.data();
  m.msg_controllen = control.size();
  cmsghdr* c = CMSG_FIRSTHDR(&m);
  c->cmsg_level = SOL_SOCKET;
  c->cmsg_type = SCM_RIGHTS;
  c->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
  std::memcpy(CMSG_DATA(c), fds.data(), sizeof(int) * fds.size());
  return sendmsg(sock, &m, MSG_NOSIGNAL) == 1;
}

// The caller owns the descriptors returned and must check how many came: a timeout or a failed
// receive gives an empty list. They arrive close-on-exec.
std::vector<int> ReceiveDescriptors(int sock, size_t count, int64_t deadlineMs) {
  std::vector<int> fds;
  if (WaitReadable({sock}, deadlineMs) < 0) return fds;
  char byte = 0;
  iovec io{&byte, 1};
  std::vector<char> control(CMSG_SPACE(sizeof(int) * count));
  msghdr m{};
  m.msg_iov = &io;
  m.msg_iovlen = 1;
  m.msg_control = control.data();
  m.msg_controllen = control.size();
  if (recvmsg(sock, &m, MSG_CMSG_CLOEXEC) != 1) return fds;
  for (cmsghdr* c = CMSG_FIRSTHDR(&m); c != nullptr; c = CMSG_NXTHDR(&m, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    // The length counts the header as well: with a 16-byte header, a cmsg_len of 24 means two
    // 4-byte descriptors.
    const size_t n = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (size_t k = 0; k < n; ++k) {
      int fd = -1;
      std::memcpy(&fd, CMSG_DATA(c) + k * sizeof(int), sizeof fd);
      fds.push_back(fd);
    }
  }
  return fds;
}

// The pid is the one recorded when the connection was made, not that of whoever holds the other
// end now.
pid_t LocalPeerPid(int sock) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(sock, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return -1;
  return cred.pid;
}

bool PlaceDescriptors(const std::vector<std::pair<int, int>>& place) {
  std::vector<std::pair<int, int>> moved;
  // Every source is first copied to a number from 256 up, so no target overwrites a source still
  // needed. For a swap of 3 and 4, a direct dup2(3, 4) would lose the old 4. The targets
  // themselves must stay below 256.
  for (auto [from, to] : place) moved.push_back({fcntl(from, F_DUPFD_CLOEXEC, 256), to});
  bool ok = true;
  for (auto [from, to] : moved) {
    // dup2 leaves close-on-exec clear on the target, so it survives the exec. After a failure the
    // loop goes on only to close the copies.
    ok = ok && from >= 0 && dup2(from, to) == to;
    if (from >= 0) close(from);
  }
  return ok;
}

// Returns only if the exec fails. argv needs at least one entry, and the first must be a path,
// since execv does not search PATH. Blocked and ignored signals survive an exec, so ChildSignals
// resets them first.
void ExecProgram(const std::vector<std::string>& argv, const std::vector<std::string>& unset) {
  ChildSignals();
  for (const std::string& name : unset) unsetenv(name.c_str());
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execv(args[0], args.data());
}

}  // namespace platform
