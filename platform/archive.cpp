#include "platform/archive.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/failures.h"
#include "platform/file_ops.h"
#include "platform/files.h"
#include "platform/system.h"

namespace platform {

namespace {

int ReadAllFrom(int fd, std::string& out) {
  out.clear();
  char buf[1 << 16];
  for (off_t at = 0;;) {
    ssize_t n = pread(fd, buf, sizeof buf, at);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return 0;
    out.append(buf, static_cast<size_t>(n));
    at += n;
  }
}

// A blocking wait: the nodes hold the log's lock only for a record's append or a read.
void Lock(int fd, int op) {
  while (flock(fd, op) != 0 && errno == EINTR) {
  }
}

}  // namespace

int WriteArchiveFile(const std::string& name, std::string_view bytes, const std::string& like, std::string& written) {
  struct stat st {};
  const unsigned mode = stat(like.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
  for (int n = 0; n < 1000; ++n) {
    written = n == 0 ? name : name + "." + std::to_string(n);
    const int code = WriteNewFile(written, bytes, mode);
    // Taken: the next number. A write that failed left no file, and its code stands.
    if (code == 0 || lstat(written.c_str(), &st) != 0) return code;
  }
  return ErrorCodeFromErrno(EEXIST);
}

int RewriteUnderLock(const std::string& path, const std::string& archive,
                     const std::function<std::string(std::string_view old)>& make,
                     const std::function<int()>& alsoLocked, std::string& archived) {
  archived.clear();
  int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return ErrorCodeFromErrno(errno);
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const bool dir = S_ISDIR(st.st_mode);
    close(fd);
    return dir ? ErrorCodeFromErrno(EISDIR) : kPathFileAccessError;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  Lock(fd, LOCK_EX);
  std::string old;
  int e = ReadAllFrom(fd, old);
  int code = ErrorCodeFromErrno(e);
  if (code == 0) {
    const std::string now = make(old);
    if (now != old) {
      code = WriteArchiveFile(archive, old, path, archived);
      if (code == 0) {
        // The new contents are never longer: they go over blocks the file has, and a
        // failure puts the old ones back the same way.
        e = PwriteAll(fd, now, 0);
        if (e == 0 && ftruncate(fd, static_cast<off_t>(now.size())) != 0) e = errno;
        if (e == 0 && fsync(fd) != 0) e = errno;
        if (e != 0) {
          if (PwriteAll(fd, old, 0) == 0 && ftruncate(fd, static_cast<off_t>(old.size())) == 0) fsync(fd);
          code = ErrorCodeFromErrno(e);
        }
      }
    }
  }
  if (code == 0 && alsoLocked) code = alsoLocked();
  close(fd);  // also releases the lock
  return code;
}

std::string ArchiveName(const std::string& path) {
  const LocalTime t = Sys().Now();
  char stamp[40];
  std::snprintf(stamp, sizeof stamp, ".%04d%02d%02d-%02d%02d%02d", t.year % 10000, t.month % 100, t.day % 100,
                t.hour % 100, t.minute % 100, t.second % 100);
  return path + stamp;
}

}  // namespace platform
