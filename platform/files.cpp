#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "door/failures.h"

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

int ReadAll(int fd, std::string& out) {
  out.clear();
  // Growing the string piece by piece would need almost twice the file at its peak.
  struct stat st{};
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    out.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return 0;
    out.append(buf, static_cast<size_t>(n));
  }
}

}  // namespace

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
  return result.empty() ? std::string(".") : result;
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
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st{};
  bool ok = fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
  close(fd);
  return ok;
}

int ReadWholeFile(const std::string& path, std::string& out) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return ErrorCodeFromErrno(errno);
  int e = ReadAll(fd, out);
  close(fd);
  return ErrorCodeFromErrno(e);
}

int ReadWholeFileShared(const std::string& path, std::string& out) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return ErrorCodeFromErrno(errno);
  while (flock(fd, LOCK_SH) != 0 && errno == EINTR) {
  }
  int e = ReadAll(fd, out);
  close(fd);
  return ErrorCodeFromErrno(e);
}

int ReadFileRange(const std::string& path, int64_t offset, size_t length, std::string& out) {
  out.clear();
  if (offset < 0) return kBadRecordNumber;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return ErrorCodeFromErrno(errno);
  struct stat st{};
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(fd);
    return ErrorCodeFromErrno(EISDIR);
  }
  out.resize(length);
  size_t got = 0;
  int e = 0;
  while (got < length) {
    ssize_t n = pread(fd, out.data() + got, length - got, static_cast<off_t>(offset) + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) e = errno;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  out.resize(got);
  return ErrorCodeFromErrno(e);
}

namespace {

mode_t CreationMode() {
  mode_t m = umask(0);
  umask(m);
  return 0666 & ~m;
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

int Flush(int fd) { return fsync(fd) != 0 && errno != EINVAL ? errno : 0; }

// The directory cannot be written, so no new file can take the old one's place. The
// old bytes are kept and put back when the new ones do not fit (a full disk): the
// BBS's file is left as it was, not cut short.
int RewriteInPlace(const std::string& path, const std::string& contents) {
  std::string before;
  bool hadOld = false;
  if (int r = open(path.c_str(), O_RDONLY | O_CLOEXEC); r >= 0) {
    hadOld = ReadAll(r, before) == 0;
    close(r);
  }
  int f = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (f < 0) return errno;
  int w = PwriteAll(f, contents, 0);
  if (w == 0 && ftruncate(f, static_cast<off_t>(contents.size())) != 0) w = errno;
  if (w == 0) w = Flush(f);
  if (w != 0 && hadOld && PwriteAll(f, before, 0) == 0 &&
      ftruncate(f, static_cast<off_t>(before.size())) == 0) {
    Flush(f);
  }
  close(f);
  return w;
}

// Writes `contents` whole and flushed into `fd`, with the old file's mode and owner.
int FillTemporary(int fd, const std::string& contents, mode_t mode, const struct stat* old) {
  int w = WriteAll(fd, contents);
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
                          const std::string& contents, mode_t mode, const struct stat* old) {
  int fd = open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL ? kNoUnnamedFile : errno;
  int w = FillTemporary(fd, contents, mode, old);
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
  close(fd);
  return w;
}

}  // namespace

int ReplaceFile(const std::string& path, const std::string& contents) {
  std::string dir = ".";
  size_t slash = path.rfind('/');
  if (slash != std::string::npos) dir = slash == 0 ? "/" : path.substr(0, slash);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  struct stat old{};
  const bool hadOld = stat(path.c_str(), &old) == 0;
  const mode_t mode = hadOld ? (old.st_mode & 07777) : CreationMode();
  const struct stat* oldStat = hadOld ? &old : nullptr;

  int e = ReplaceThroughUnnamed(path, dir, name, contents, mode, oldStat);
  if (e != kNoUnnamedFile) {
    if (e != EACCES && e != EPERM && e != EROFS) return ErrorCodeFromErrno(e);
    return ErrorCodeFromErrno(RewriteInPlace(path, contents));
  }
  std::string tmp = Beside(dir, name) + "XXXXXX";
  int fd = mkstemp(tmp.data());
  if (fd < 0) {
    e = errno;
    if (e != EACCES && e != EPERM && e != EROFS) return ErrorCodeFromErrno(e);
    return ErrorCodeFromErrno(RewriteInPlace(path, contents));
  }
  int w = FillTemporary(fd, contents, mode, oldStat);
  close(fd);
  if (w == 0 && rename(tmp.c_str(), path.c_str()) != 0) w = errno;
  if (w != 0) unlink(tmp.c_str());
  return ErrorCodeFromErrno(w);
}

int AppendLocked(const std::string& path, const std::string& bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return ErrorCodeFromErrno(errno);
  while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  struct stat st{};
  off_t before = fstat(fd, &st) == 0 ? st.st_size : -1;
  int w = WriteAll(fd, bytes);
  // A full disk must not leave half a record behind for the next reader.
  if (w != 0 && before >= 0 && ftruncate(fd, before) != 0) {
  }
  close(fd);  // also releases the lock
  return ErrorCodeFromErrno(w);
}

int AppendRecordsLocked(const std::string& path, const std::string& bytes, int recordLength) {
  if (recordLength <= 0) return 5;
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return ErrorCodeFromErrno(errno);
  while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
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
  }
  close(fd);  // also releases the lock
  return ErrorCodeFromErrno(w);
}

int RebuildFromLocked(const std::string& source, const std::string& target,
                      const std::function<std::string(const std::string&)>& make,
                      bool& readFailed) {
  readFailed = false;
  int fd = open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT) {
      readFailed = true;
      return ErrorCodeFromErrno(errno);
    }
    return ReplaceFile(target, make(std::string()));
  }
  while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  std::string contents;
  int e = ReadAll(fd, contents);
  if (e != 0) readFailed = true;
  int rc = e != 0 ? ErrorCodeFromErrno(e) : ReplaceFile(target, make(contents));
  close(fd);  // also releases the lock
  return rc;
}

}  // namespace platform
