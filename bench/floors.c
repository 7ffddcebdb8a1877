/* The floors the door's line benchmarks are measured against, each on the pty slave
 * named by PATH (or the inherited descriptor N, for PATH fd:N); plain C, so that
 * nothing but the C library is loaded:
 *   floors idle SECONDS PATH  waits for the line in poll() for SECONDS, waking for
 *                             nothing else (the floor of an idle door)
 *   floors echo PATH          sends every byte back at once, in one write (the floor
 *                             of a round trip)
 *   floors hello PATH         writes one line and exits (the floor of a start: exec
 *                             to the first byte)
 *   floors block PATH         writes one line, then waits in poll() until the line
 *                             hangs up (the floor of an idle program's wakeups)
 */
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

static int OpenLine(const char* path) {
  int fd = strncmp(path, "fd:", 3) == 0 ? atoi(path + 3) : open(path, O_RDWR | O_NOCTTY);
  if (fd < 0) {
    fprintf(stderr, "floors: %s: %s\n", path, strerror(errno));
    exit(2);
  }
  struct termios t;
  if (tcgetattr(fd, &t) == 0) {
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
  }
  return fd;
}

static int WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return 0;
    }
    p += w;
    n -= (size_t)w;
  }
  return 1;
}

static double Now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

/* A key is echoed when it comes; otherwise the program sleeps until the end. */
static int Idle(double seconds, const char* path) {
  int fd = OpenLine(path);
  const double end = Now() + seconds;
  unsigned long wakeups = 0;
  for (double left; (left = end - Now()) > 0; ++wakeups) {
    struct pollfd p = {fd, POLLIN, 0};
    int n = poll(&p, 1, (int)(left * 1000) + 1);
    char buf[256];
    if (n > 0 && (p.revents & POLLIN)) {
      ssize_t r = read(fd, buf, sizeof buf);
      if (r > 0) WriteAll(fd, buf, (size_t)r);
    }
    if (n > 0 && (p.revents & (POLLHUP | POLLERR))) break;
  }
  printf("wakeups %lu\n", wakeups);
  return 0;
}

static int Echo(const char* path) {
  int fd = OpenLine(path);
  char buf[256];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;
    if (!WriteAll(fd, buf, (size_t)n)) return 0;
  }
}

static int Hello(const char* path) {
  int fd = OpenLine(path);
  static const char line[] = "ready\r\n";
  return WriteAll(fd, line, sizeof line - 1) ? 0 : 1;
}

static int Block(const char* path) {
  int fd = OpenLine(path);
  if (!WriteAll(fd, "ready\r\n", 7)) return 1;
  for (;;) {
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, -1) < 0 && errno == EINTR) continue;
    if (p.revents & (POLLHUP | POLLERR)) return 0;
    char buf[256];
    if (read(fd, buf, sizeof buf) <= 0) return 0;
  }
}

int main(int argc, char** argv) {
  const char* mode = argc > 1 ? argv[1] : "";
  if (strcmp(mode, "idle") == 0 && argc == 4) return Idle(atof(argv[2]), argv[3]);
  if (strcmp(mode, "echo") == 0 && argc == 3) return Echo(argv[2]);
  if (strcmp(mode, "hello") == 0 && argc == 3) return Hello(argv[2]);
  if (strcmp(mode, "block") == 0 && argc == 3) return Block(argv[2]);
  fprintf(stderr, "usage: floors idle SECONDS PATH | echo PATH | hello PATH | block PATH\n");
  return 2;
}
