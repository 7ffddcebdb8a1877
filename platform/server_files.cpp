#include "platform/server_files.h"

#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

bool LockByte(int fd, int k, int cmd, short type, flock* seen = nullptr) {
  flock l{};
  l.l_type = type;
  l.l_whence = SEEK_SET;
  l.l_start = k;
  l.l_len = 1;
  if (fcntl(fd, cmd, &l) != 0) return false;
  if (seen != nullptr) *seen = l;
  return true;
}

}  // namespace

int TakeFreePlace(const std::string& path, int count, int& place) {
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  for (int k = 0; k < count; ++k) {
    if (LockByte(fd, k, F_OFD_SETLK, F_WRLCK)) {
      place = k;
      return fd;
    }
    if (errno != EAGAIN && errno != EACCES) break;
  }
  const int err = errno == EACCES ? EWOULDBLOCK : errno;
  close(fd);
  errno = err == EAGAIN ? EWOULDBLOCK : err;
  return -1;
}

int HeldPlaces(const std::string& path, int count) {
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return 0;
  int held = 0;
  for (int k = 0; k < count; ++k) {
    flock seen{};
    // A read lock asked for is in the way only of a write lock someone holds.
    if (LockByte(fd, k, F_OFD_GETLK, F_RDLCK, &seen) && seen.l_type != F_UNLCK) ++held;
  }
  close(fd);
  return held;
}

bool OwnerAndMode(const std::string& path, unsigned& uid, unsigned& mode) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return false;
  uid = st.st_uid;
  mode = st.st_mode & 07777;
  return true;
}

bool IsTerminal(int fd) { return isatty(fd) == 1; }

RawTerminal::RawTerminal(int fd) : fd_(fd) {
  if (tcgetattr(fd, &modes_) != 0) return;
  saved_ = true;
  termios raw = modes_;
  cfmakeraw(&raw);
  tcsetattr(fd, TCSANOW, &raw);
}

RawTerminal::~RawTerminal() {
  if (saved_) tcsetattr(fd_, TCSANOW, &modes_);
}

}  // namespace platform
