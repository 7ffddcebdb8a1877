#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string_view>

#include "base/failures.h"
#include "platform/file_open.h"
#include "platform/file_watch.h"
#include "platform/system.h"

namespace platform {
namespace {

bool Exists(const std::string& p) {
  struct stat st {};
  return lstat(p.c_str(), &st) == 0;
}

// The entry of `dir` whose name equals `name` without regard to case; the exact
// spelling wins, then the first in byte order, so the choice is stable.
std::string MatchEntry(const std::string& dir, const std::string& name) {
  std::string exact = (dir == "/" ? "/" : dir + "/") + name;
  if (Exists(exact)) return name;
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return name;
  std::string best;
  while (dirent* e = readdir(d)) {
    if (strcasecmp(e->d_name, name.c_str()) == 0) {
      if (best.empty() || std::string_view(e->d_name) < best) best = e->d_name;
    }
  }
  closedir(d);
  return best.empty() ? name : best;
}

int WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

}  // namespace

int ReadAll(int fd, std::string& out, size_t limit) {
  out.clear();
  // Growing the string piece by piece would need almost twice the file at its peak.
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    out.reserve(std::min(static_cast<size_t>(st.st_size), limit));
  char buf[65536];
  while (out.size() < limit) {
    ssize_t n = read(fd, buf, std::min(sizeof buf, limit - out.size()));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return 0;
    out.append(buf, static_cast<size_t>(n));
  }
  return 0;
}

int PreadUpTo(int fd, char* to, size_t n, off_t at, size_t& got) {
  got = 0;
  while (got < n) {
    ssize_t r = pread(fd, to + got, n - got, at + static_cast<off_t>(got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return errno;
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return 0;
}

int OpenRegular(const std::string& path, int flags, mode_t mode) {
  int fd = open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    int e = S_ISDIR(st.st_mode) ? EISDIR : kNotAFile;
    close(fd);
    errno = e;
    return -1;
  }
  int fl = fcntl(fd, F_GETFL);
  if (fl != -1) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  return fd;
}

namespace {

// Takes the lock `op` on `fd`. Another node holds the score log only for the moment
// of its own read or write, so the wait is a retry every few milliseconds that the
// signal ending the run wakes at once. Once the run is ending, locks are waited for
// until half a second after that was first seen: false then, and the caller goes on
// without the lock (each change is one write, which never interleaves with another).
// False too where the file system has no locks, as before.
bool TakeLock(int fd, int op) {
  using Clock = std::chrono::steady_clock;
  static bool endingSeen = false;
  static Clock::time_point giveUp{};
  int pause = 1;
  for (;;) {
    if (flock(fd, op | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    const bool ending = RunEnding();
    if (ending && !endingSeen) {
      endingSeen = true;
      giveUp = Clock::now() + std::chrono::milliseconds(500);
    }
    if (ending && Clock::now() >= giveUp) return false;
    pollfd wake{RunEndingFd(), POLLIN, 0};
    poll(&wake, !ending && wake.fd >= 0 ? 1 : 0, pause);
    pause = std::min(pause * 2, 8);  // a longer sleep would outlast the holder by as much
  }
}

// The first `size` bytes of `fd` from its start, in pieces of a buffer it owns; a
// failure ends the pieces and is left in `err`.
PieceSource PieceReader(int fd, off_t size, int& err, size_t capacity = 1 << 16) {
  auto buffer = std::make_shared<std::vector<char>>(capacity);
  off_t at = 0;
  return [fd, size, &err, buffer, at](std::string_view& piece) mutable {
    while (at < size && err == 0) {
      const size_t want = static_cast<size_t>(std::min<off_t>(size - at, static_cast<off_t>(buffer->size())));
      ssize_t n = pread(fd, buffer->data(), want, at);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) err = errno;
      if (n <= 0) break;  // cut short meanwhile: what there is
      at += n;
      piece = std::string_view(buffer->data(), static_cast<size_t>(n));
      return true;
    }
    return false;
  };
}

constexpr uint64_t kMarkVersion = 2;  // 1 lacked the change time

FileState StateFrom(const struct stat& st) {
  FileState s;
  s.inode = static_cast<uint64_t>(st.st_ino);
  s.links = static_cast<uint64_t>(st.st_nlink);
  s.size = static_cast<int64_t>(st.st_size);
  s.modified = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  s.changed = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return s;
}

}  // namespace

int StateOf(int fd, FileState& state) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return ErrorCodeFromErrno(errno);
  state = StateFrom(st);
  return 0;
}

bool StateOfName(const std::string& path, FileState& state) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return false;
  state = StateFrom(st);
  return true;
}

int64_t FileClockNow() {
  timespec t{};
  clock_gettime(CLOCK_REALTIME, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

bool ReadMark(int fd, const char* name, FileMark& m) {
  return fgetxattr(fd, name, &m, sizeof m) == static_cast<ssize_t>(sizeof m) && m.version == kMarkVersion;
}

// Setting a mark moves the change time it would hold, so it holds the change time just
// before it, and a file whose change time is no later than kMarkSlack after that is as
// the mark says: a later edit moves it further, whatever it does to the other times.
bool Describes(const FileMark& m, const FileState& s) {
  return s.modified % 1000000000 != 0 && m.file.inode == s.inode && m.file.size == s.size &&
         m.file.modified == s.modified && s.changed >= m.file.changed && s.changed - m.file.changed <= kMarkSlack;
}

void SetMark(int fd, const char* name, FileMark m) {
  m.version = kMarkVersion;
  for (int tries = 0; tries < 3; ++tries) {  // a setting held up past the slack is tried again
    FileState before;
    if (StateOf(fd, before) != 0) break;
    m.file = before;
    m.file.links = 0;
    if (fsetxattr(fd, name, &m, sizeof m, 0) != 0) break;
    FileState after;
    if (StateOf(fd, after) != 0) break;
    if (Describes(m, after)) return;
  }
  fremovexattr(fd, name);
}

void RemoveMark(int fd, const char* name) { fremovexattr(fd, name); }

uint64_t NewMarkChain() {
  uint64_t c = 0;
  if (getrandom(&c, sizeof c, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof c)) {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    c = static_cast<uint64_t>(t.tv_nsec) * 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(t.tv_sec) << 20 ^
        static_cast<uint64_t>(getpid());
  }
  return c;
}

std::string ResolvePath(const std::string& input) {
  std::string path = input;
  for (char& c : path)
    if (c == '\\') c = '/';
  std::string base;  // directory the components are matched in
  // A DOS drive letter: "C:/..." is the directory TUMBLER_DRIVE_C names, else the root;
  // "C:name" is relative to the current directory.
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
    char letter = static_cast<char>(path[0] & ~0x20);
    std::string rest = path.substr(2);
    if (!rest.empty() && rest[0] == '/') {
      std::string var = std::string("TUMBLER_DRIVE_") + letter;
      const char* root = std::getenv(var.c_str());
      base = (root != nullptr && *root != '\0') ? std::string(root) : std::string("/");
      path = rest;
    } else {
      path = rest;
    }
  }
  std::string result;
  size_t pos = 0;
  if (base.empty() && !path.empty() && path[0] == '/') {
    result = "/";
    pos = 1;
  } else if (!base.empty()) {
    result = base;
    while (pos < path.size() && path[pos] == '/') ++pos;
  }
  bool matching = true;
  while (pos <= path.size()) {
    size_t next = path.find('/', pos);
    if (next == std::string::npos) next = path.size();
    std::string comp = path.substr(pos, next - pos);
    pos = next + 1;
    if (comp.empty()) {
      if (next >= path.size()) break;
      continue;
    }
    std::string dir = result.empty() ? "." : result;
    std::string name = (matching && comp != "." && comp != "..") ? MatchEntry(dir, comp) : comp;
    if (result.empty()) {
      result = name;
    } else {
      if (result.back() != '/') result += '/';
      result += name;
    }
    if (matching && !Exists(result)) matching = false;
    if (next >= path.size()) break;
  }
  if (result.empty()) result = ".";
  if (FileWatch* w = CurrentFileWatch()) w->Resolved(input, result);
  return result;
}

int ErrorCodeFromErrno(int err) {
  switch (err) {
    case 0: return 0;
    case ENOENT: return kFileNotFound;
    case ENOTDIR: return kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY: return kPermissionDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return kDiskFull;
    case EIO: return kDeviceIoError;
    case ENAMETOOLONG: return kBadFileName;
    case ENOMEM: return kOutOfMemory;
    case EBADF: return kBadFileNumber;
    case EEXIST: return kFileAlreadyExists;
    case ENXIO:
    case ENODEV:
    case EBUSY: return kDeviceUnavailable;
    default: return kPathFileAccessError;
  }
}

bool FileReadable(const std::string& path) {
  if (path.empty()) return false;
  int fd = OpenRegular(path, O_RDONLY);
  if (fd < 0) return false;
  close(fd);
  return true;
}

int ReadWholeFile(const std::string& path, std::string& out, size_t limit) {
  out.clear();
  int fd = OpenRegular(path, O_RDONLY);
  if (fd < 0) return ErrorCodeFromErrno(errno);
  int e = ReadAll(fd, out, limit);
  close(fd);
  return ErrorCodeFromErrno(e);
}

int ReadWholeFileShared(const std::string& path, std::string& out, size_t limit) {
  out.clear();
  int fd = OpenRegular(path, O_RDONLY);
  if (fd < 0) return ErrorCodeFromErrno(errno);
  TakeLock(fd, LOCK_SH);
  int e = ReadAll(fd, out, limit);
  close(fd);
  return ErrorCodeFromErrno(e);
}

int ReadFileRange(const std::string& path, int64_t offset, size_t length, std::string& out) {
  out.clear();
  if (offset < 0) return kBadRecordNumber;
  int fd = OpenRegular(path, O_RDONLY);
  if (fd < 0) return ErrorCodeFromErrno(errno);
  out.resize(length);
  size_t got = 0;
  const int e = PreadUpTo(fd, out.data(), length, static_cast<off_t>(offset), got);
  close(fd);
  out.resize(got);
  return ErrorCodeFromErrno(e);
}

int PwriteAll(int fd, std::string_view bytes, off_t at) {
  while (!bytes.empty()) {
    ssize_t n = pwrite(fd, bytes.data(), bytes.size(), at);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
    at += n;
  }
  return 0;
}

int AppendLocked(const std::string& path, const std::string& bytes) { return AppendLocked(path, bytes, {}); }

int AppendLocked(const std::string& path, const std::string& bytes,
                 const std::function<std::string(const PieceSource&)>& before) {
  if (FileWatch* w = CurrentFileWatch()) return w->Write("append", path, bytes);
  // Read as well only when the contents are looked at.
  int fd = OpenRegular(path, (before ? O_RDWR : O_WRONLY) | O_APPEND | O_CREAT, 0644);
  if (fd < 0) return ErrorCodeFromErrno(errno);
  TakeLock(fd, LOCK_EX);
  struct stat st {};
  off_t size = fstat(fd, &st) == 0 ? st.st_size : -1;
  int w = 0;
  std::string ahead;
  // A file as the last append here left it needs no look at its contents.
  FileMark mark;
  const bool asLeft = before && size >= 0 && ReadMark(fd, kAppendedMark, mark) && Describes(mark, StateFrom(st));
  if (before && !asLeft) {
    w = size < 0 ? errno : 0;
    if (w == 0) ahead = before(PieceReader(fd, size, w));
  }
  if (w == 0) {
    ahead += bytes;
    w = WriteAll(fd, ahead);
    // A full disk must not leave half a record behind for the next reader.
    if (w != 0 && size >= 0 && ftruncate(fd, size) != 0) {
      // Ignored: the write's error is the one the caller hears of; nothing better can
      // be done for the file here.
    }
  }
  if (before) {
    FileMark now;
    now.chain = asLeft ? mark.chain : NewMarkChain();
    if (w == 0)
      SetMark(fd, kAppendedMark, now);
    else
      RemoveMark(fd, kAppendedMark);
  }
  close(fd);  // also releases the lock
  return ErrorCodeFromErrno(w);
}

int AppendRecordsLocked(const std::string& path, const std::string& bytes, int recordLength) {
  if (FileWatch* w = CurrentFileWatch()) return w->Write("append records", path, bytes);
  if (recordLength <= 0) return 5;
  int fd = OpenRegular(path, O_RDWR | O_CREAT, 0644);
  if (fd < 0) return ErrorCodeFromErrno(errno);
  TakeLock(fd, LOCK_EX);
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    int e = errno;
    close(fd);
    return ErrorCodeFromErrno(e);
  }
  off_t size = st.st_size;
  off_t at = size / recordLength * recordLength;
  // The partial tail the write replaces, kept to put back if the write fails.
  std::string tail(static_cast<size_t>(size - at), '\0');
  if (!tail.empty() && pread(fd, tail.data(), tail.size(), at) != static_cast<ssize_t>(tail.size())) tail.clear();
  int w = 0;
  std::string_view rest = bytes;
  off_t pos = at;
  while (!rest.empty()) {
    ssize_t n = pwrite(fd, rest.data(), rest.size(), pos);
    if (n < 0) {
      if (errno == EINTR) continue;
      w = errno;
      break;
    }
    rest.remove_prefix(static_cast<size_t>(n));
    pos += n;
  }
  if (w != 0 && ftruncate(fd, size) == 0 && !tail.empty() &&
      pwrite(fd, tail.data(), tail.size(), at) != static_cast<ssize_t>(tail.size())) {
    // Ignored: putting the old tail back is the best that can be done; the write's
    // error is the one reported.
  }
  close(fd);  // also releases the lock
  return ErrorCodeFromErrno(w);
}

FileHolder::~FileHolder() {
  if (fd >= 0) close(fd);
}

int OpenReader(const std::string& path, FileReader& reader, bool shared) {
  if (reader.fd >= 0) close(reader.fd);
  reader.fd = OpenRegular(path, O_RDONLY);
  if (reader.fd < 0) return ErrorCodeFromErrno(errno);
  if (shared) TakeLock(reader.fd, LOCK_SH);
  return 0;
}

int ReadPiece(FileReader& reader, char* buffer, size_t capacity, size_t& got) {
  got = 0;
  for (;;) {
    ssize_t n = read(reader.fd, buffer, capacity);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ErrorCodeFromErrno(errno);
    got = static_cast<size_t>(n);
    return 0;
  }
}

void LockFile(const FileReader& file, LockKind how) {
  if (how == LockKind::kUnlock)
    flock(file.fd, LOCK_UN);
  else
    TakeLock(file.fd, how == LockKind::kShared ? LOCK_SH : LOCK_EX);
}

PieceSource ReadPieces(const FileReader& file, int64_t size, int& err, size_t piece) {
  return PieceReader(file.fd, static_cast<off_t>(size), err, piece);
}

int ReadRange(const FileReader& file, int64_t offset, size_t length, std::string& out) {
  out.resize(length);
  size_t got = 0;
  const int e = offset < 0 ? EINVAL : PreadUpTo(file.fd, out.data(), length, static_cast<off_t>(offset), got);
  out.resize(got);
  return ErrorCodeFromErrno(e);
}

}  // namespace platform
