/* The floor of a league import: each packet of a directory read, its Ed25519 signature
   checked with libsodium, its bytes appended to one file, which is flushed once at the
   end. Nothing of the door is linked.
   Usage: league_floor INBOX OUTFILE PUBLIC-KEY-HEX */
#include <dirent.h>
#include <fcntl.h>
#include <sodium.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int unhex(const char* hex, unsigned char* out, size_t n) {
  for (size_t k = 0; k < n; ++k) {
    unsigned v;
    if (sscanf(hex + 2 * k, "%2x", &v) != 1) return 0;
    out[k] = (unsigned char)v;
  }
  return 1;
}

int main(int argc, char** argv) {
  if (argc != 4 || sodium_init() < 0) return 2;
  unsigned char pk[32];
  if (!unhex(argv[3], pk, 32)) return 2;
  int out = open(argv[2], O_WRONLY | O_CREAT | O_APPEND, 0644);
  DIR* d = opendir(argv[1]);
  if (out < 0 || d == NULL) return 1;
  char path[4096], buf[4097];
  long good = 0, bad = 0;
  for (struct dirent* e; (e = readdir(d)) != NULL;) {
    if (e->d_name[0] == '.') continue;
    snprintf(path, sizeof path, "%s/%s", argv[1], e->d_name);
    int fd = open(path, O_RDONLY);
    if (fd < 0) continue;
    ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (n <= 0) continue;
    buf[n] = 0;
    char* sig = strstr(buf, "\nsignature ");
    unsigned char s[64];
    if (sig == NULL || !unhex(sig + 11, s, 64) ||
        crypto_sign_verify_detached(s, (unsigned char*)buf, (unsigned long long)(sig + 1 - buf), pk) != 0) {
      ++bad;
      continue;
    }
    if (write(out, buf, (size_t)n) != n) return 1;
    ++good;
  }
  closedir(d);
  if (fdatasync(out) != 0) return 1;
  close(out);
  printf("%ld %ld\n", good, bad);
  return 0;
}
