// Files of the door server's own: numbered places in one lock file, and whose a file is.
//
// Numbered places in one lock file: place k is an exclusive lock on its byte k, held
// for as long as the descriptor is open (an open file description lock: it goes with
// the last descriptor, whatever the process's end). The door server counts a board's
// live calls so.
#pragma once

#include <termios.h>

#include <string>

namespace platform {

// The first free place of 0 to `count` - 1 in `path` (made 0600 when missing; a
// symbolic link is refused), held: the descriptor and `place`. -1 with errno
// EWOULDBLOCK when all are held, or why the file cannot be had.
int TakeFreePlace(const std::string& path, int count, int& place);

// How many of places 0 to `count` - 1 someone holds; 0 when there is no such file.
int HeldPlaces(const std::string& path, int count);

// The owner of `path` (not followed through a link) and its permission bits; false
// when there is no such file.
bool OwnerAndMode(const std::string& path, unsigned& uid, unsigned& mode);

bool IsTerminal(int fd);
// An SSH session's terminal in raw mode (no echo, no line editing, no signals from
// keys, 8 bits) while the object lives; its modes put back after.
class RawTerminal {
 public:
  explicit RawTerminal(int fd);
  ~RawTerminal();
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;

 private:
  int fd_;
  bool saved_ = false;
  termios modes_{};
};

}  // namespace platform
