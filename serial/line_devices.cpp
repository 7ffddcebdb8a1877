// The caller's real line: a tty opened by path, the standard input/output, or a
// descriptor the BBS passed. This and line_restore.cpp are the only files that
// touch termios and the modem-control ioctls.
#include "serial/line_devices.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "serial/line_restore.h"
#include "serial/telnet.h"

namespace {

double stallLimit = 60.0;  // seconds a send may go without progress
std::string lineNote;

// One Receive takes at most this much, so a flooding caller cannot grow the
// kit's buffer without bound between two reads.
constexpr size_t kReceiveChunk = 64 * 1024;

std::string Errno(int e) { return std::strerror(e); }

bool IsSocket(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

// Unix98 pty slaves (majors 136-143) and BSD ones (3) have no modem lines.
bool IsPty(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  unsigned m = major(st.st_rdev);
  return (m >= 136 && m <= 143) || m == 3;
}

bool HasModemLines(int fd) {
  int bits = 0;
  return !IsPty(fd) && ioctl(fd, TIOCMGET, &bits) == 0;
}

termios RawFrom(const termios& saved, bool modem) {
  termios t = saved;
  cfmakeraw(&t);              // 8 data bits, no parity; the speed is left as the BBS set it
  t.c_iflag |= IXON | IXOFF;  // XON/XOFF both ways, done by the kernel
  t.c_iflag &= ~IXANY;
  t.c_cflag |= CREAD;
  t.c_cflag &= ~HUPCL;  // our close must never drop DTR: the time watch reopens
  if (modem) {
    t.c_cflag &= ~CLOCAL;  // a dropped DCD hangs the tty up, which we see
    t.c_cflag |= CRTSCTS;
  }
  // VMIN 1 keeps a non-blocking read answering EAGAIN when nothing waits, so a
  // read of 0 always means hang-up.
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return t;
}

// What one descriptor looked like before we took it.
struct Saved {
  int fd = -1;
  termios tio{};
  bool hasTio = false;
  int flags = -1;
  int slot = -1;
};

void PutBack(std::vector<Saved>& saved) {
  for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
    ReleaseLineRestore(it->slot);
    if (it->hasTio) tcsetattr(it->fd, TCSANOW, &it->tio);
    if (it->flags != -1) fcntl(it->fd, F_SETFL, it->flags);
  }
  saved.clear();
}

// Lines the time watch let go of, by the COMn setting that named them. A tty is
// kept open, so the other side of a pty never sees its last opener go (it would
// read EIO meanwhile). A parked line keeps the door's settings, with what to put
// back at the end (`saved`), so a key typed during the reopen is neither echoed
// by the kernel nor lost.
struct Parked {
  std::string name;
  int fd;
  std::vector<Saved> saved;  // empty: the settings were already put back
};
std::vector<Parked> parked;

// The parked line of that name; fd -1 when there is none or it is stale.
Parked TakeParked(const std::string& name, bool isPath) {
  for (size_t i = 0; i < parked.size(); ++i) {
    if (parked[i].name != name) continue;
    Parked p = std::move(parked[i]);
    parked.erase(parked.begin() + static_cast<long>(i));
    struct stat now {
    }, held{};
    bool same = fcntl(p.fd, F_GETFD) != -1 && fstat(p.fd, &held) == 0 &&
                (!isPath || (stat(name.c_str(), &now) == 0 && now.st_rdev == held.st_rdev));
    if (same) return p;
    PutBack(p.saved);
    if (isPath) close(p.fd);
    return Parked{name, -1, {}};
  }
  return Parked{name, -1, {}};
}

// A tty by its device number, any other file by its inode.
bool SameFile(const struct stat& a, const struct stat& b) {
  if (S_ISCHR(a.st_mode) || S_ISCHR(b.st_mode))
    return S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode) && a.st_rdev == b.st_rdev;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

enum class Kind { Tty, Stdio, Inherited };

// The telnet parser outlives one opening of the line: the time watch closes and
// reopens it, and a command may be split across that.
int telnetFd = -1;
TelnetFilter telnetState;

class FdLine final : public LineDevice {
 public:
  FdLine(Kind kind, std::string path, int in, int out) : kind_(kind), path_(std::move(path)), in_(in), out_(out) {
    socketOut_ = IsSocket(out_);
    if (kind_ == Kind::Tty) modem_ = HasModemLines(in_);
    struct stat a {
    }, b{};
    oneLine_ = in_ == out_ || (fstat(in_, &a) == 0 && fstat(out_, &b) == 0 && SameFile(a, b));
    // A board that hands over its raw telnet socket leaves telnet commands in it.
    telnet_ = kind_ == Kind::Inherited && socketOut_ && !PlainLineHandedOver();
    if (socketOut_) SendAtOnce(out_);
    if (telnet_ && telnetFd != in_) {
      telnetFd = in_;
      telnetState = TelnetFilter{};
    }
  }
  ~FdLine() override { Close(); }

  // Taken back from the time watch's park: the settings to put back at the end are
  // the ones first saved; the line is set as at start-up again (the same raw mode).
  void Resume(std::vector<Saved> kept) {
    saved_ = std::move(kept);
    for (Saved& s : saved_) {
      if (!s.hasTio) continue;
      termios raw = RawFrom(s.tio, modem_);
      tcsetattr(s.fd, TCSANOW, &raw);
    }
  }

  // Non-blocking descriptors and raw ttys; everything registered to be put back.
  bool Adopt(std::string& error) {
    // Save both before changing either: 0 and 1 may share one file description.
    std::vector<int> fds{in_};
    if (out_ != in_) fds.push_back(out_);
    bool haveTty = false;
    dev_t ttyDev = 0;
    for (int fd : fds) {
      Saved s;
      s.fd = fd;
      s.flags = fcntl(fd, F_GETFL);
      struct stat st {};
      if (isatty(fd) && fstat(fd, &st) == 0 && !(haveTty && st.st_rdev == ttyDev)) {
        if (tcgetattr(fd, &s.tio) == 0) {
          s.hasTio = true;
          haveTty = true;
          ttyDev = st.st_rdev;
        } else if (kind_ == Kind::Tty) {
          error = "cannot read the settings of " + path_ + ": " + Errno(errno);
          hung_ = true;  // not worth keeping open
          return false;
        }
      }
      saved_.push_back(s);
    }
    for (Saved& s : saved_) {
      termios back = s.tio;
      // A tty we opened is closed at the end: keep HUPCL off so that close does
      // not hang the caller up. Inherited ones stay open and get theirs back.
      if (kind_ == Kind::Tty) back.c_cflag &= ~HUPCL;
      if (s.hasTio) s.tio = back;
      s.slot = RegisterLineRestore(s.fd, s.hasTio ? &s.tio : nullptr, s.flags);
      if (s.flags != -1 && (s.flags & O_NONBLOCK) == 0) fcntl(s.fd, F_SETFL, s.flags | O_NONBLOCK);
      if (s.hasTio) {
        termios raw = RawFrom(s.tio, modem_);
        if (tcsetattr(s.fd, TCSANOW, &raw) != 0 && kind_ == Kind::Tty) {
          error = "cannot set " + path_ + " to raw mode: " + Errno(errno);
          hung_ = true;
          return false;
        }
      }
    }
    return true;
  }

  bool Send(std::string_view raw) override {
    std::string escaped;
    std::string_view bytes = raw;
    if (telnet_ && raw.find('\xff') != std::string_view::npos) {
      escaped = TelnetEscape(raw);
      bytes = escaped;
    }
    using Clock = std::chrono::steady_clock;
    size_t done = 0;
    auto progress = Clock::now();
    while (done < bytes.size()) {
      if (hung_ || closed_) return false;
      const char* p = bytes.data() + done;
      size_t len = bytes.size() - done;
      ssize_t n = socketOut_ ? send(out_, p, len, MSG_NOSIGNAL | MSG_DONTWAIT) : write(out_, p, len);
      if (n > 0) {
        done += static_cast<size_t>(n);
        progress = Clock::now();
        continue;
      }
      if (n < 0 && errno == EINTR) {
        if (SerialHangupSignalled()) return false;
        continue;
      }
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        // EPIPE, ECONNRESET, EIO (a hung-up tty) and the rest: the caller is gone.
        hung_ = true;
        return false;
      }
      // The line is full (flow control, a slow reader): wait, but not for ever.
      double waited = std::chrono::duration<double>(Clock::now() - progress).count();
      if (waited >= stallLimit) {
        hung_ = true;
        return false;
      }
      int ms = static_cast<int>((stallLimit - waited) * 1000.0) + 1;
      if (ms > 1000) ms = 1000;
      pollfd pf{out_, POLLOUT, 0};
      poll(&pf, 1, ms);
      if (SerialHangupSignalled()) return false;
    }
    return true;
  }

  bool Receive(std::string& buffer) override {
    if (hung_ || closed_) return false;
    char chunk[4096];
    size_t total = 0;
    while (total < kReceiveChunk) {
      ssize_t n = read(in_, chunk, sizeof chunk);
      if (n > 0) {
        if (telnet_)
          TelnetStrip(telnetState, std::string_view(chunk, static_cast<size_t>(n)), buffer);
        else
          buffer.append(chunk, static_cast<size_t>(n));
        total += static_cast<size_t>(n);
        // Less than asked for: that was all there is (one read per key).
        if (static_cast<size_t>(n) < sizeof chunk) return true;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
      hung_ = true;  // end of file, EIO (pty master gone), ECONNRESET, ...
      return false;
    }
    return true;
  }

  bool CarrierPresent() override {
    if (hung_ || closed_) return false;
    if (modem_) {
      int bits = 0;
      if (ioctl(in_, TIOCMGET, &bits) != 0) {
        hung_ = true;  // a hung-up tty answers EIO
        return false;
      }
      return (bits & TIOCM_CAR) != 0;
    }
    pollfd pf[2] = {{in_, POLLIN | POLLRDHUP, 0}, {out_, 0, 0}};
    nfds_t n = out_ != in_ ? 2 : 1;
    if (poll(pf, n, 0) > 0) {
      for (nfds_t i = 0; i < n; ++i)
        if ((pf[i].revents & (POLLHUP | POLLERR | POLLNVAL | POLLRDHUP)) != 0) hung_ = true;
    }
    return !hung_;
  }

  void SetDtr(bool on) override {
    if (hung_ || closed_) return;
    if (modem_) {
      if (!on) {
        // The modem hangs up when DTR drops; keep the tty alive through the
        // carrier drop so the log-off can still talk to the modem (ATH1).
        termios t{};
        if (tcgetattr(in_, &t) == 0) {
          t.c_cflag |= CLOCAL;
          tcsetattr(in_, TCSANOW, &t);
        }
      }
      int bit = TIOCM_DTR;
      ioctl(in_, on ? TIOCMBIS : TIOCMBIC, &bit);
      return;
    }
    // No modem: dropping DTR is the hang-up itself.
    if (!on) HangUp();
  }

  int PollFd() const override { return hung_ || closed_ ? -1 : in_; }

  // A separate output (standard output apart from standard input) can hang up
  // alone, which no poll of the input shows.
  bool PollShowsHangUp() const override { return oneLine_; }

  void Close() override {
    if (closed_) return;
    closed_ = true;
    PutBack(saved_);
    if (kind_ == Kind::Tty && in_ >= 0) {
      if (hung_ || SerialHangupSignalled()) {
        // Nobody is left to take what is unsent: a serial port's close would wait
        // its closing time (30 s) for it.
        tcflush(in_, TCOFLUSH);
        close(in_);
      } else {
        parked.push_back({path_, in_, {}});
      }
    }
    in_ = out_ = -1;
  }

  void Park() override {
    if (closed_) return;
    if (hung_ || in_ < 0) {
      Close();
      return;
    }
    closed_ = true;
    parked.push_back({path_, in_, std::move(saved_)});
    saved_.clear();
    in_ = out_ = -1;
  }

 private:
  void HangUp() {
    PutBack(saved_);
    std::vector<int> fds{in_};
    if (out_ != in_) fds.push_back(out_);
    for (int fd : fds) {
      if (IsSocket(fd)) {
        shutdown(fd, SHUT_RDWR);  // ends the connection for every holder
      } else if (kind_ == Kind::Tty) {
        close(fd);
      } else {
        // Let go of an inherited tty or pipe but keep the number taken, so
        // nothing later opened lands on standard output by accident.
        int null = open("/dev/null", O_RDWR | O_CLOEXEC);
        if (null >= 0) {
          dup2(null, fd);
          close(null);
        }
      }
    }
    hung_ = true;
    if (kind_ == Kind::Tty) in_ = out_ = -1;
  }

  Kind kind_;
  std::string path_;
  int in_;
  int out_;
  bool socketOut_ = false;  // send() spares us SIGPIPE
  bool oneLine_ = true;     // input and output are one tty, socket or descriptor
  bool telnet_ = false;
  bool modem_ = false;
  bool hung_ = false;
  bool closed_ = false;
  std::vector<Saved> saved_;
};

bool ParseDescriptor(const std::string& text, int& fd);

// Whether the device numbers belong to one of the kernel's tty drivers, as its table
// lists them ("name node major minor[-last] type" a line). A table that cannot be read
// leaves it to the open.
bool TtyDriverDevice(dev_t rdev) {
  FILE* table = std::fopen("/proc/tty/drivers", "re");
  if (table == nullptr) return true;
  bool found = false, read = false;
  char line[256];
  while (!found && std::fgets(line, sizeof line, table) != nullptr) {
    unsigned major = 0, first = 0, last = 0;
    char minors[64] = {};
    if (std::sscanf(line, "%*s %*s %u %63s", &major, minors) != 2) continue;
    read = true;
    const int n = std::sscanf(minors, "%u-%u", &first, &last);
    if (n == 1) last = first;
    found = n >= 1 && major == ::major(rdev) && ::minor(rdev) >= first && ::minor(rdev) <= last;
  }
  std::fclose(table);
  return found || !read;
}

// What stands in the way of opening `path` as the caller's tty, seen without opening
// it: a close could hang up a caller on a line nobody else holds open.
std::string TtyProblem(const std::string& path, const std::string& note) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return "cannot open " + path + note + ": " + Errno(errno);
  if (!S_ISCHR(st.st_mode) || !TtyDriverDevice(st.st_rdev)) return path + note + " is not a terminal device";
  if (access(path.c_str(), R_OK | W_OK) != 0) return "cannot open " + path + note + ": " + Errno(errno);
  return {};
}

// Opens the tty at `path` into `fd`; what went wrong, or "".
std::string OpenTtyDevice(const std::string& path, const std::string& note, int& fd) {
  fd = -1;
  if (std::string problem = TtyProblem(path, note); !problem.empty()) return problem;
  fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return "cannot open " + path + note + ": " + Errno(errno);
  if (!isatty(fd)) {
    close(fd);
    fd = -1;
    return path + note + " is not a terminal device";
  }
  return {};
}

std::string StdioProblem(const std::string& var) {
  for (int fd : {STDIN_FILENO, STDOUT_FILENO})
    if (fcntl(fd, F_GETFD) == -1)
      return std::string(fd == STDIN_FILENO ? "standard input" : "standard output") + " (" + var +
             "=-) is not open: " + Errno(errno);
  return {};
}

std::string DescriptorProblem(const std::string& var, const std::string& setting, int& fd) {
  if (!ParseDescriptor(setting.substr(3), fd))
    return var + "=" + setting + " does not name a descriptor (fd:N, N a number)";
  if (fcntl(fd, F_GETFD) == -1)
    return "descriptor " + std::to_string(fd) + " (" + var + "=" + setting + ") is not open: " + Errno(errno);
  return {};
}

std::unique_ptr<LineDevice> OpenTty(const std::string& path, const std::string& note, std::string& error) {
  Parked kept = TakeParked(path, true);
  int fd = kept.fd;
  if (fd >= 0 && !kept.saved.empty()) {
    auto line = std::make_unique<FdLine>(Kind::Tty, path, fd, fd);
    line->Resume(std::move(kept.saved));
    return line;
  }
  if (fd < 0) {
    error = OpenTtyDevice(path, note, fd);
    if (!error.empty()) return nullptr;
  }
  auto line = std::make_unique<FdLine>(Kind::Tty, path, fd, fd);
  if (!line->Adopt(error)) {
    line->Close();
    return nullptr;
  }
  return line;
}

bool ParseDescriptor(const std::string& text, int& fd) {
  if (text.empty() || text.size() > 9) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  fd = std::atoi(text.c_str());
  return true;
}

bool SameAsDescriptor(const struct stat& st, int other) {
  struct stat o {};
  return other >= 0 && fstat(other, &o) == 0 && SameFile(st, o);
}

}  // namespace

void SendAtOnce(int fd) {
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

bool PlainLineHandedOver() {
  const char* value = std::getenv(kPlainLineVariable);
  return value != nullptr && std::strcmp(value, kPlainLineValue) == 0;
}

void ResetTelnetState() {
  telnetFd = -1;
  telnetState = TelnetFilter{};
}

void SetLineStallLimit(double seconds) { stallLimit = seconds; }

bool IsCallerLine(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return false;
  if (SameAsDescriptor(st, SerialPollFd())) return true;
  for (int port = 1; port <= 4; ++port) {
    // An unset COMn counts too: a board that runs the door on that very tty.
    const std::string setting = ComSetting(port);
    if (setting == "-") {
      if (fd == STDIN_FILENO || fd == STDOUT_FILENO || SameAsDescriptor(st, STDIN_FILENO) ||
          SameAsDescriptor(st, STDOUT_FILENO))
        return true;
    } else if (setting.rfind("fd:", 0) == 0) {
      int n = -1;
      if (ParseDescriptor(setting.substr(3), n) && (n == fd || SameAsDescriptor(st, n))) return true;
    } else {
      struct stat other {};
      if (stat(setting.c_str(), &other) == 0 && SameFile(st, other)) return true;
    }
  }
  return false;
}

bool StandardErrorIsCallerLine() { return IsCallerLine(STDERR_FILENO); }

std::string TakeLineNote() {
  std::string note;
  note.swap(lineNote);
  return note;
}

std::string ComSetting(int port, bool* fromVariable) {
  const char* value = std::getenv(("COM" + std::to_string(port)).c_str());
  const bool set = value != nullptr && *value != '\0';
  if (fromVariable != nullptr) *fromVariable = set;
  return set ? value : "/dev/ttyS" + std::to_string(port - 1);
}

std::unique_ptr<LineDevice> OpenRealLine(int port, std::string& error) {
  if (port < 1 || port > 4) {
    error = "there is no serial port " + std::to_string(port) + " (ports are 1 to 4)";
    return nullptr;
  }
  IgnoreSigpipe();
  const std::string var = "COM" + std::to_string(port);
  bool fromVariable = false;
  const std::string setting = ComSetting(port, &fromVariable);
  if (!fromVariable) {
    lineNote = var + " is not set: the caller's line is " + setting;
    return OpenTty(setting, " (no " + var + " variable)", error);
  }

  if (setting == "-") {
    error = StdioProblem(var);
    if (!error.empty()) return nullptr;
    auto line = std::make_unique<FdLine>(Kind::Stdio, "-", STDIN_FILENO, STDOUT_FILENO);
    Parked kept = TakeParked("-", false);
    if (kept.fd >= 0 && !kept.saved.empty())
      line->Resume(std::move(kept.saved));
    else
      line->Adopt(error);
    return line;
  }

  if (setting.rfind("fd:", 0) == 0) {
    int fd = -1;
    error = DescriptorProblem(var, setting, fd);
    if (!error.empty()) return nullptr;
    // The sysop's shell must not inherit the caller's connection.
    fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
    auto line = std::make_unique<FdLine>(Kind::Inherited, setting, fd, fd);
    Parked kept = TakeParked(setting, false);
    if (kept.fd == fd && !kept.saved.empty())
      line->Resume(std::move(kept.saved));
    else
      line->Adopt(error);
    return line;
  }

  return OpenTty(setting, "", error);
}

std::string LineProblem(int port) {
  if (port < 1 || port > 4) return "there is no serial port " + std::to_string(port) + " (ports are 1 to 4)";
  const std::string var = "COM" + std::to_string(port);
  bool fromVariable = false;
  const std::string setting = ComSetting(port, &fromVariable);
  if (fromVariable && setting == "-") return StdioProblem(var);
  int fd = -1;
  if (fromVariable && setting.rfind("fd:", 0) == 0) return DescriptorProblem(var, setting, fd);
  return TtyProblem(setting, fromVariable ? "" : " (no " + var + " variable)");
}
