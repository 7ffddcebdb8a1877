// ReplaceFile and its kin: a file's new contents put in place whole or not at all.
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
    struct stat st {};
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
  struct stat st {};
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
int FillTemporary(int fd, const Produce& produce, int tailFrom, mode_t mode, const struct stat* old) {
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
    if (dash == std::string_view::npos || !AllDigits(rest.substr(0, dash)) || !AllDigits(rest.substr(dash + 1)))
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
                          const Produce& produce, const Commit& commit, const Seal& seal, int tailFrom, mode_t mode,
                          const struct stat* old) {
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
    struct stat st {};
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
  struct stat old {};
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
  return ReplaceWith(
      named, [&](const PieceSink& sink) { sink(contents); }, keepTail, Commit());
}

}  // namespace

int ReplaceFileWith(const std::string& path, const Produce& produce, const Commit& commit, const Seal& seal) {
  return ReplaceWith(path, produce, false, commit, seal);
}

int ReplaceFile(const std::string& path, const std::string& contents) {
  if (FileWatch* w = CurrentFileWatch()) return w->Write("replace", path, contents);
  return Replace(path, contents, false);
}

int OverwriteFile(const std::string& path, const std::string& contents, const std::string& like) {
  if (FileWatch* w = CurrentFileWatch()) return w->Write("overwrite", path, contents);
  int fd = OpenRegular(path, O_WRONLY);
  if (fd < 0 && errno == ENOENT) {
    struct stat model {};
    fd = OpenRegular(path, O_WRONLY | O_CREAT | O_EXCL, CreationMode());
    if (fd >= 0 && stat(like.c_str(), &model) == 0 && fchmod(fd, model.st_mode & 0666) != 0) {
      // Ignored: the file is still the door's own to write.
    }
  }
  if (fd < 0) return ErrorCodeFromErrno(errno);
  int e = PwriteAll(fd, contents, 0);
  if (e == 0 && ftruncate(fd, static_cast<off_t>(contents.size())) != 0) e = errno;
  close(fd);
  return ErrorCodeFromErrno(e);
}

int ReplaceFileStart(const std::string& path, const std::string& head) {
  if (FileWatch* w = CurrentFileWatch()) return w->Write("replace start", path, head);
  return Replace(path, head, true);
}

}  // namespace platform
