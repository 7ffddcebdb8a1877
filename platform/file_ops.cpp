#include "platform/file_ops.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "platform/files.h"
#include "platform/system.h"

namespace platform {

int OpenLocked(const std::string& path, LockedFile& file) {
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_NOCTTY | O_CLOEXEC | O_NONBLOCK, 0644);
  if (fd < 0) return ErrorCodeFromErrno(errno);
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return ErrorCodeFromErrno(EINVAL);
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // Holders keep it for a moment (an import lets go between its batches). The wait
  // is a retry every few milliseconds that the signal ending the run wakes at once;
  // once the run is ending, half a second more, then kLockGivenUp.
  using Clock = std::chrono::steady_clock;
  bool endingSeen = false;
  Clock::time_point giveUp{};
  int pause = 1;
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) break;
    if (errno != EWOULDBLOCK && errno != EINTR) {
      const int e = errno;
      close(fd);
      return ErrorCodeFromErrno(e);
    }
    const bool ending = RunEnding();
    if (ending && !endingSeen) {
      endingSeen = true;
      giveUp = Clock::now() + std::chrono::milliseconds(500);
    }
    if (ending && Clock::now() >= giveUp) {
      close(fd);
      return kLockGivenUp;
    }
    pollfd wake{RunEndingFd(), POLLIN, 0};
    poll(&wake, !ending && wake.fd >= 0 ? 1 : 0, pause);
    pause = std::min(pause * 2, 8);
  }
  file.fd = fd;
  return 0;
}

int RewriteLocked(LockedFile& file, std::string_view bytes) {
  // pwrite on a file opened to append writes at its end whatever the offset.
  const int flags = fcntl(file.fd, F_GETFL);
  if (flags == -1 || fcntl(file.fd, F_SETFL, flags & ~O_APPEND) != 0) return ErrorCodeFromErrno(errno);
  int err = PwriteAll(file.fd, bytes, 0);
  fcntl(file.fd, F_SETFL, flags);
  if (err == 0 && ftruncate(file.fd, static_cast<off_t>(bytes.size())) != 0) err = errno;
  if (err == 0 && fsync(file.fd) != 0) err = errno;
  return ErrorCodeFromErrno(err);
}

int SyncLocked(LockedFile& file) { return fdatasync(file.fd) == 0 ? 0 : ErrorCodeFromErrno(errno); }

int StateOfLocked(LockedFile& file, FileState& state) { return StateOf(file.fd, state); }

int ReadLockedRange(LockedFile& file, int64_t offset, size_t length, std::string& out) {
  out.assign(length, '\0');
  size_t got = 0;
  while (got < length) {
    ssize_t n = pread(file.fd, out.data() + got, length - got, static_cast<off_t>(offset) + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ErrorCodeFromErrno(errno);
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  out.resize(got);
  return 0;
}

int WriteFileAt(const std::string& path, int64_t at, std::string_view bytes) {
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0644);
  if (fd < 0) return ErrorCodeFromErrno(errno);
  int err = 0;
  if (ftruncate(fd, static_cast<off_t>(at)) != 0) err = errno;
  if (err == 0) err = PwriteAll(fd, bytes, static_cast<off_t>(at));
  if (close(fd) != 0 && err == 0) err = errno;
  return ErrorCodeFromErrno(err);
}

int ReadLocked(LockedFile& file, std::string& out) {
  out.clear();
  char buf[1 << 16];
  // pread with its own offset starts at byte 0 on every call, wherever the descriptor stands.
  for (off_t at = 0;;) {
    ssize_t n = pread(file.fd, buf, sizeof buf, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ErrorCodeFromErrno(errno);
    if (n == 0) return 0;
    out.append(buf, static_cast<size_t>(n));
    at += n;
  }
}

int AppendToLocked(LockedFile& file, const std::string& bytes) {
  struct stat st {};
  if (fstat(file.fd, &st) != 0) return ErrorCodeFromErrno(errno);
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(file.fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int e = n < 0 ? errno : ENOSPC;
      if (ftruncate(file.fd, st.st_size) != 0) return ErrorCodeFromErrno(errno);
      return ErrorCodeFromErrno(e);
    }
    done += static_cast<size_t>(n);
  }
  return 0;
}

int ListDirectory(const std::string& dir, std::vector<std::string>& names) {
  names.clear();
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return ErrorCodeFromErrno(errno);
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return 0;
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int MakeDirectory(const std::string& dir) {
  if (mkdir(dir.c_str(), 0755) == 0 || (errno == EEXIST && IsDirectory(dir))) return 0;
  return ErrorCodeFromErrno(errno);
}

int FileMode(const std::string& path, unsigned& mode) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return ErrorCodeFromErrno(errno);
  mode = st.st_mode & 07777;
  return 0;
}

int WriteNewFile(const std::string& path, std::string_view bytes, unsigned mode) {
  int fd =
      open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) return ErrorCodeFromErrno(errno);
  fchmod(fd, static_cast<mode_t>(mode));  // whatever the umask made of it
  size_t done = 0;
  int err = 0;
  while (done < bytes.size() && err == 0) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      err = n < 0 ? errno : ENOSPC;
    else
      done += static_cast<size_t>(n);
  }
  if (err == 0 && fsync(fd) != 0) err = errno;
  if (close(fd) != 0 && err == 0) err = errno;
  if (err != 0) {
    unlink(path.c_str());
    return ErrorCodeFromErrno(err);
  }
  return 0;
}

int RenameFile(const std::string& from, const std::string& to) {
  return rename(from.c_str(), to.c_str()) == 0 ? 0 : ErrorCodeFromErrno(errno);
}

int RemoveFile(const std::string& path) {
  // A file already gone counts as removed.
  return unlink(path.c_str()) == 0 || errno == ENOENT ? 0 : ErrorCodeFromErrno(errno);
}

}  // namespace platform
