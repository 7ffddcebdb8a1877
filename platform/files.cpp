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
#include "platform/file_watch.h"
#include "platform/system.h"

namespace platform {
namespace {

bool Exists(const std::string& p) {
  struct stat st{};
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

// Up to `limit` bytes from the start of `fd`.
int ReadAll(int fd, std::string& out, size_t limit = SIZE_MAX) {
  out.clear();
  // Growing the string piece by piece would need almost twice the file at its peak.
  struct stat st{};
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

// Up to `n` bytes of `fd` from `at` into `to`, fewer where the file ends: how many in
// `got`; 0 or an errno value.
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

// What a name that is not a regular file gives (a FIFO, a device, a directory): the
// door reads and writes files, nothing that can block it or never end.
constexpr int kNotAFile = EINVAL;

// Opens `path` only when it is a regular file. O_NONBLOCK keeps open() itself from
// waiting (a FIFO without a writer); it is cleared once the file is known to be one.
// -1 with errno set otherwise.
int OpenRegular(const std::string& path, int flags, mode_t mode = 0) {
  int fd = open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
  if (fd < 0) return -1;
  struct stat st{};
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
  struct stat st{};
  if (fstat(fd, &st) != 0) return ErrorCodeFromErrno(errno);
  state = StateFrom(st);
  return 0;
}

bool StateOfName(const std::string& path, FileState& state) {
  struct stat st{};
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
// before it, and a file whose change time is no later than this after that is as the
// mark says: a later edit moves it further, whatever it does to the other times.
constexpr int64_t kSetSlack = 10'000'000;

bool Describes(const FileMark& m, const FileState& s) {
  return s.modified % 1000000000 != 0 && m.file.inode == s.inode && m.file.size == s.size &&
         m.file.modified == s.modified && s.changed >= m.file.changed && s.changed - m.file.changed <= kSetSlack;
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

namespace {

mode_t CreationMode() {
  mode_t m = umask(0);
  umask(m);
  return 0666 & ~m;
}

int Flush(int fd) { return fsync(fd) != 0 && errno != EINVAL ? errno : 0; }

// Writes what `produce` makes to `fd` from `at` on; the first failure (an errno value)
// stops the writing. `size` is where the writing ended.
int WriteProduced(int fd, const Produce& produce, off_t at, off_t& size) {
  int err = 0;
  produce([&](std::string_view bytes) {
    if (err == 0) err = PwriteAll(fd, bytes, at);
    if (err == 0) at += static_cast<off_t>(bytes.size());
  });
  size = at;
  return err;
}

// The old file is changed where it is: its directory cannot be written, so no new
// file can take its place, or another name shares it (a hard link). The bytes the new
// ones overwrite are kept and put back when those do not fit (a full disk): the BBS's
// file is left as it was, not cut short. It is cut to its new length only once the
// new bytes are in, so nothing more of it needs keeping, however large it is. With
// `keepTail` the bytes beyond `contents` stay as they are.
int RewriteInPlace(const std::string& path, const std::string& contents, bool keepTail,
                   const std::function<void(int)>& seal) {
  std::string before;
  bool hadOld = false;
  off_t oldSize = 0;
  if (int r = OpenRegular(path, O_RDONLY); r >= 0) {
    struct stat st{};
    hadOld = fstat(r, &st) == 0 && ReadAll(r, before, contents.size()) == 0;
    oldSize = st.st_size;
    close(r);
  }
  int f = OpenRegular(path, O_WRONLY | O_CREAT, 0644);
  if (f < 0) return errno;
  int w = PwriteAll(f, contents, 0);
  if (w == 0) w = Flush(f);
  if (w == 0 && !keepTail) {
    if (ftruncate(f, static_cast<off_t>(contents.size())) != 0)
      w = errno;
    else if (int flushed = Flush(f); flushed != 0) {
      close(f);
      return flushed;  // the file is the new one whole; only its flush is in doubt
    }
  }
  if (w == 0 && seal) seal(f);
  if (w != 0 && hadOld && PwriteAll(f, before, 0) == 0 && ftruncate(f, oldSize) == 0) {
    Flush(f);
  }
  close(f);
  return w;
}

// The bytes of `from` beyond `start` into `to` at the same places; holes stay holes,
// so a sparse file costs what its data does.
int CopyTail(int from, int to, off_t start) {
  struct stat st{};
  if (fstat(from, &st) != 0) return errno;
  const off_t end = st.st_size;
  if (end <= start) return 0;
  if (ftruncate(to, end) != 0) return errno;
  char buf[65536];
  off_t at = start;
  while (at < end) {
    off_t data = lseek(from, at, SEEK_DATA);
    if (data < 0 && errno == ENXIO) break;  // a hole up to the end
    if (data < 0) data = at;                // no SEEK_DATA here: all of it counts as data
    off_t hole = lseek(from, data, SEEK_HOLE);
    if (hole < 0 || hole > end) hole = end;
    for (off_t p = data; p < hole;) {
      ssize_t n = pread(from, buf, static_cast<size_t>(std::min<off_t>(sizeof buf, hole - p)), p);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return errno;
      if (n == 0) return 0;  // cut short by someone else: what there was is copied
      if (int w = PwriteAll(to, std::string_view(buf, static_cast<size_t>(n)), p); w != 0) return w;
      p += n;
    }
    at = hole;
  }
  return 0;
}

// Writes the contents whole and flushed into `fd`, with the old file's mode and owner.
// `tailFrom` (when not -1) is the old file, whose bytes beyond the contents follow them.
int FillTemporary(int fd, const Produce& produce, int tailFrom, mode_t mode,
                  const struct stat* old) {
  // A new file is mostly about the size of the one it replaces: its blocks taken at
  // once cost less than one page at a time (none where the file system has no way).
  // Not for a file with holes, whose size says nothing of the disk it takes.
  constexpr off_t kMostReserved = off_t{64} << 20;
  const off_t reserve = old != nullptr && tailFrom < 0 && old->st_size <= kMostReserved &&
                                static_cast<off_t>(old->st_blocks) * 512 >= old->st_size
                            ? old->st_size
                            : 0;
  if (reserve > 0 && fallocate(fd, 0, 0, reserve) != 0) {
    // Ignored: the reservation only saves time; the writes find the disk themselves.
  }
  off_t size = 0;
  int w = WriteProduced(fd, produce, 0, size);
  if (w == 0 && size < reserve && ftruncate(fd, size) != 0) w = errno;
  if (w == 0 && tailFrom >= 0) w = CopyTail(tailFrom, fd, size);
  if (w == 0) w = Flush(fd);
  if (w != 0) return w;
  fchmod(fd, mode);
  if (old != nullptr && fchown(fd, old->st_uid, old->st_gid) != 0) {
    // Not ours to change; the file keeps our ownership.
  }
  return 0;
}

std::string Beside(const std::string& dir, const std::string& name) {
  return (dir == "/" ? "/" : dir + "/") + "." + name + ".";
}

bool AllDigits(std::string_view s) {
  if (s.empty() || s.size() > 9) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// A door killed between naming its new file and the rename leaves that name behind
// (".NAME.pid-n", a whole copy, password and all). The next replacement of the same
// file removes those whose process is gone.
void RemoveStaleCopies(const std::string& dir, const std::string& name) {
  const std::string prefix = "." + name + ".";
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return;
  while (dirent* e = readdir(d)) {
    std::string_view entry = e->d_name;
    if (entry.substr(0, prefix.size()) != prefix) continue;
    std::string_view rest = entry.substr(prefix.size());
    size_t dash = rest.find('-');
    if (dash == std::string_view::npos || !AllDigits(rest.substr(0, dash)) ||
        !AllDigits(rest.substr(dash + 1)))
      continue;
    pid_t pid = static_cast<pid_t>(std::atol(std::string(rest.substr(0, dash)).c_str()));
    if (pid <= 0 || kill(pid, 0) == 0 || errno != ESRCH) continue;  // alive, or not ours to tell
    unlinkat(dirfd(d), e->d_name, 0);
  }
  closedir(d);
}

// The new contents in a file without a name (O_TMPFILE) until they are whole and
// flushed; then it is named beside the old file and renamed over it. A door killed on
// the way leaves neither a cut file nor a stray copy of it (with the caller's password).
// 0 when done, else an errno value, or kNoUnnamedFile where the file system (or a
// missing /proc) does not allow it: a named temporary file then serves.
constexpr int kNoUnnamedFile = -1;

int ReplaceThroughUnnamed(const std::string& path, const std::string& dir, const std::string& name,
                          const Produce& produce, const Commit& commit, const Seal& seal, int tailFrom,
                          mode_t mode, const struct stat* old) {
  int fd = open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL ? kNoUnnamedFile : errno;
  int w = FillTemporary(fd, produce, tailFrom, mode, old);
  if (w == 0 && commit && !commit()) w = kNotCommitted;
  if (w != 0) {
    close(fd);  // the unnamed file goes with it
    return w;
  }
  RemoveStaleCopies(dir, name);
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  std::string tmp;
  for (unsigned attempt = 0; attempt < 100 && tmp.empty(); ++attempt) {
    std::string candidate = Beside(dir, name) + std::to_string(getpid()) + "-" + std::to_string(attempt);
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0)
      tmp = candidate;
    else if (errno != EEXIST)
      break;
  }
  if (tmp.empty()) {
    close(fd);
    return kNoUnnamedFile;
  }
  if (rename(tmp.c_str(), path.c_str()) != 0) {
    w = errno;
    unlink(tmp.c_str());
  }
  if (w == 0 && seal) seal(fd);
  close(fd);
  return w;
}

// The file `path` names: symbolic links followed to the last one's target, where the
// new file must go for the link to stay a link (a dangling link gets its target made).
// 0 or an errno value.
int FollowLinks(const std::string& path, std::string& target) {
  target = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st{};
    if (lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return 0;
    char buf[PATH_MAX];
    ssize_t n = readlink(target.c_str(), buf, sizeof buf);
    if (n < 0) return errno;
    if (static_cast<size_t>(n) == sizeof buf) return ENAMETOOLONG;
    std::string to(buf, static_cast<size_t>(n));
    if (to.empty()) return ENOENT;
    size_t slash = target.rfind('/');
    if (to[0] != '/' && slash != std::string::npos) to = target.substr(0, slash + 1) + to;
    target = to;
  }
  return ELOOP;
}

// ReplaceFile for contents made in pieces; kNotCommitted when `commit` said no.
int ReplaceWith(const std::string& named, const Produce& produce, bool keepTail, const Commit& commit,
                const Seal& seal = Seal()) {
  std::string path;
  if (int e = FollowLinks(named, path); e != 0) return ErrorCodeFromErrno(e);
  std::string dir = ".";
  size_t slash = path.rfind('/');
  if (slash != std::string::npos) dir = slash == 0 ? "/" : path.substr(0, slash);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  struct stat old{};
  const bool hadOld = stat(path.c_str(), &old) == 0;
  if (hadOld && !S_ISREG(old.st_mode)) return ErrorCodeFromErrno(S_ISDIR(old.st_mode) ? EISDIR : kNotAFile);
  // Rewriting in place keeps the overwritten bytes to put back, so it takes the
  // contents whole (the rare case: a directory the door may not write, hard links).
  // They are made before the commit: contents given up half way are never written.
  auto inPlace = [&]() {
    std::string contents;
    produce([&](std::string_view bytes) { contents += bytes; });
    if (commit && !commit()) return kNotCommitted;
    return ErrorCodeFromErrno(RewriteInPlace(path, contents, keepTail, seal));
  };
  // A new file would leave the file's other names (hard links) with the old text.
  if (hadOld && old.st_nlink > 1) return inPlace();
  const mode_t mode = hadOld ? (old.st_mode & 07777) : CreationMode();
  const struct stat* oldStat = hadOld ? &old : nullptr;
  int tail = -1;
  if (keepTail && hadOld && old.st_size > 0) {
    tail = OpenRegular(path, O_RDONLY);
    if (tail < 0) return ErrorCodeFromErrno(errno);
  }
  struct CloseTail {
    int fd;
    ~CloseTail() {
      if (fd >= 0) close(fd);
    }
  } closeTail{tail};

  int e = ReplaceThroughUnnamed(path, dir, name, produce, commit, seal, tail, mode, oldStat);
  if (e != kNoUnnamedFile) {
    if (e == kNotCommitted) return e;
    if (e != EACCES && e != EPERM && e != EROFS) return ErrorCodeFromErrno(e);
    return inPlace();
  }
  std::string tmp = Beside(dir, name) + "XXXXXX";
  int fd = mkstemp(tmp.data());
  if (fd < 0) {
    e = errno;
    if (e != EACCES && e != EPERM && e != EROFS) return ErrorCodeFromErrno(e);
    return inPlace();
  }
  int w = FillTemporary(fd, produce, tail, mode, oldStat);
  if (w == 0 && commit && !commit()) w = kNotCommitted;
  if (w == 0 && rename(tmp.c_str(), path.c_str()) != 0) w = errno;
  if (w != 0) unlink(tmp.c_str());
  if (w == 0 && seal) seal(fd);
  close(fd);
  return w == kNotCommitted ? w : ErrorCodeFromErrno(w);
}

int Replace(const std::string& named, const std::string& contents, bool keepTail) {
  return ReplaceWith(named, [&](const PieceSink& sink) { sink(contents); }, keepTail, Commit());
}

}  // namespace

int ReplaceFileWith(const std::string& path, const Produce& produce, const Commit& commit, const Seal& seal) {
  return ReplaceWith(path, produce, false, commit, seal);
}

int ReplaceFile(const std::string& path, const std::string& contents) {
  if (FileWatch* w = CurrentFileWatch()) return w->Write("replace", path, contents);
  return Replace(path, contents, false);
}

int ReplaceFileStart(const std::string& path, const std::string& head) {
  if (FileWatch* w = CurrentFileWatch()) return w->Write("replace start", path, head);
  return Replace(path, head, true);
}

int AppendLocked(const std::string& path, const std::string& bytes) {
  return AppendLocked(path, bytes, {});
}

int AppendLocked(const std::string& path, const std::string& bytes,
                 const std::function<std::string(const PieceSource&)>& before) {
  if (FileWatch* w = CurrentFileWatch()) return w->Write("append", path, bytes);
  // Read as well only when the contents are looked at.
  int fd = OpenRegular(path, (before ? O_RDWR : O_WRONLY) | O_APPEND | O_CREAT, 0644);
  if (fd < 0) return ErrorCodeFromErrno(errno);
  TakeLock(fd, LOCK_EX);
  struct stat st{};
  off_t size = fstat(fd, &st) == 0 ? st.st_size : -1;
  int w = 0;
  std::string ahead;
  // A file as the last append here left it needs no look at its contents.
  FileMark mark;
  const bool asLeft =
      before && size >= 0 && ReadMark(fd, kAppendedMark, mark) && Describes(mark, StateFrom(st));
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
  struct stat st{};
  if (fstat(fd, &st) != 0) {
    int e = errno;
    close(fd);
    return ErrorCodeFromErrno(e);
  }
  off_t size = st.st_size;
  off_t at = size / recordLength * recordLength;
  // The partial tail the write replaces, kept to put back if the write fails.
  std::string tail(static_cast<size_t>(size - at), '\0');
  if (!tail.empty() && pread(fd, tail.data(), tail.size(), at) != static_cast<ssize_t>(tail.size()))
    tail.clear();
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
