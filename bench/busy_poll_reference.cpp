// Yardsticks for the door's line benchmarks, each on the pty slave named by PATH:
//   busy_poll_reference poll SECONDS PATH  polls the line without pausing for SECONDS,
//                                          as a door on the original platform did
//   busy_poll_reference echo PATH          sends every byte back at once (the floor of
//                                          a pty round trip)
//   busy_poll_reference hello PATH         writes one line and exits (the floor of a
//                                          start: exec to the first byte)
//   busy_poll_reference block PATH         waits in poll() until the line hangs up
//                                          (the floor of an idle program)
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

int OpenLine(const char* path, bool nonBlocking) {
  int fd = open(path, O_RDWR | O_NOCTTY | (nonBlocking ? O_NONBLOCK : 0));
  if (fd < 0) {
    std::fprintf(stderr, "busy_poll_reference: %s: %s\n", path, std::strerror(errno));
    std::exit(2);
  }
  termios t{};
  if (tcgetattr(fd, &t) == 0) {
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
  }
  return fd;
}

bool WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// The DOS loop: read the clock, look for a byte, go round again at once.
int Poll(double seconds, const char* path) {
  int fd = OpenLine(path, true);
  using Clock = std::chrono::steady_clock;
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  unsigned long long passes = 0;
  char ch;
  while (Clock::now() < end) {
    std::time_t wall = std::time(nullptr);  // the status clock's reading
    (void)wall;
    ssize_t n = read(fd, &ch, 1);
    if (n == 1) WriteAll(fd, &ch, 1);
    ++passes;
  }
  std::printf("passes %llu\n", passes);
  return 0;
}

int Echo(const char* path) {
  int fd = OpenLine(path, false);
  char buf[256];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;
    if (!WriteAll(fd, buf, static_cast<size_t>(n))) return 0;
  }
}

int Hello(const char* path) {
  int fd = OpenLine(path, false);
  const std::string line = "ready\r\n";
  return WriteAll(fd, line.data(), line.size()) ? 0 : 1;
}

int Block(const char* path) {
  int fd = OpenLine(path, false);
  if (!WriteAll(fd, "ready\r\n", 7)) return 1;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, -1) < 0 && errno == EINTR) continue;
    if ((p.revents & (POLLHUP | POLLERR)) != 0) return 0;
    char buf[256];
    if (read(fd, buf, sizeof buf) <= 0) return 0;
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "poll" && argc == 4) return Poll(std::atof(argv[2]), argv[3]);
  if (mode == "echo" && argc == 3) return Echo(argv[2]);
  if (mode == "hello" && argc == 3) return Hello(argv[2]);
  if (mode == "block" && argc == 3) return Block(argv[2]);
  std::fprintf(stderr,
               "usage: busy_poll_reference poll SECONDS PATH | echo PATH | hello PATH | block PATH\n");
  return 2;
}
