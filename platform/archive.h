// Upkeep of the append-only score log: rewritten in place under the lock its appends
// take, its old contents kept beside it first.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace platform {

// The archive name of a file made at this moment: "TBSCOR.DAT.20261221-094500".
std::string ArchiveName(const std::string& path);

// Writes `bytes` to a new file named `name` (never over one that exists: ".1", ".2"
// ... are added then), flushed to disk, with the permissions of `like` when that
// exists. 0 or an error code; `written` is the name used.
int WriteArchiveFile(const std::string& name, std::string_view bytes, const std::string& like, std::string& written);

// Rewrites `path` under the exclusive lock that appends take: `make` turns its contents
// into the new ones. When they differ, the old contents go first to a new file
// `archive` (WriteArchiveFile), and only then is `path` rewritten in place, so an append
// waiting for the lock lands after the new contents and a failure leaves the old ones.
// `alsoLocked` (may be empty) runs while the lock is still held, also when the
// contents stay. 0 or an error code (53 for a missing `path`, before anything is run);
// `archived` is the archive's name, empty when nothing was archived.
int RewriteUnderLock(const std::string& path, const std::string& archive,
                     const std::function<std::string(std::string_view old)>& make,
                     const std::function<int()>& alsoLocked, std::string& archived);

}  // namespace platform
