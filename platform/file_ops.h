// Directory and lock helpers for files that more than one program writes at once
// (the league's log, its in- and outboxes). Each returns 0 or the door's error code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace platform {

// A file held under an exclusive lock for a whole sequence of reads and appends;
// created when missing. The lock goes with the object (also when the process dies).
struct LockedFile : FileHolder {};
// Waits for the lock; once the run is ending (a hang-up), half a second at most, then
// kLockGivenUp.
inline constexpr int kLockGivenUp = 70;  // the door's "permission denied"
int OpenLocked(const std::string& path, LockedFile& file);
// The whole file rewritten in place as `bytes`, flushed.
int RewriteLocked(LockedFile& file, std::string_view bytes);
// The appended bytes on the disk (fdatasync).
int SyncLocked(LockedFile& file);
struct FileState;
int StateOfLocked(LockedFile& file, FileState& state);
// Up to `length` bytes from `offset`; fewer where the file ends.
int ReadLockedRange(LockedFile& file, int64_t offset, size_t length, std::string& out);
// The file cut (or grown) to `at` bytes and `bytes` written there; created when missing.
int WriteFileAt(const std::string& path, int64_t at, std::string_view bytes);
int ReadLocked(LockedFile& file, std::string& out);
// One write at the end; a write cut short is taken back, so the file is whole or as it was.
int AppendToLocked(LockedFile& file, const std::string& bytes);

// The names in a directory (not "." and ".."), sorted.
int ListDirectory(const std::string& dir, std::vector<std::string>& names);
bool IsRegularFile(const std::string& path);
bool IsDirectory(const std::string& path);
int MakeDirectory(const std::string& dir);
// The permission bits of a file (st_mode & 07777).
int FileMode(const std::string& path, unsigned& mode);
// A new file (never an existing one) with `mode`, flushed to disk before it is closed.
int WriteNewFile(const std::string& path, std::string_view bytes, unsigned mode);
int RenameFile(const std::string& from, const std::string& to);
int RemoveFile(const std::string& path);

}  // namespace platform
