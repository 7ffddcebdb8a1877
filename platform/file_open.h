// The platform's own ways of opening and reading a file, shared by files.cpp and
// file_replace.cpp.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <string>

namespace platform {

// What a name that is not a regular file gives (a FIFO, a device, a directory): the
// door reads and writes files, nothing that can block it or never end.
constexpr int kNotAFile = EINVAL;

// Opens `path` only when it is a regular file. O_NONBLOCK keeps open() itself from
// waiting (a FIFO without a writer); it is cleared once the file is known to be one.
// -1 with errno set otherwise.
int OpenRegular(const std::string& path, int flags, mode_t mode = 0);
// Up to `limit` bytes from the start of `fd`; 0 or an errno value.
int ReadAll(int fd, std::string& out, size_t limit = SIZE_MAX);
// Up to `n` bytes of `fd` from `at` into `to`, fewer where the file ends: how many in
// `got`; 0 or an errno value.
int PreadUpTo(int fd, char* to, size_t n, off_t at, size_t& got);

}  // namespace platform
