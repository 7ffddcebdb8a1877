// Files as the door uses them on Linux: names matched without regard to case,
// DOS separators accepted, rewrites atomic, the shared score log locked.
// Failures come back as the door's error codes (53, 61, 70, 76, ...), 0 on success.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace platform {

// Maps a path as the door or a BBS spells it to the file on disk: "\" counts as
// "/", and each component is matched without regard to letter case (the exact
// name first when several match). A component with no match keeps its spelling,
// so a new file gets the name as written. See the README for drive letters.
std::string ResolvePath(const std::string& path);

// errno to the door's error code.
int ErrorCodeFromErrno(int err);

// Only regular files are read or written: a FIFO, a device or a directory is an error
// (75), and nothing is opened in a way that can block.
bool FileReadable(const std::string& path);

// A text file the door is handed (a drop file, the configuration) is read up to this
// size; one larger is damaged, and what lies beyond is not read.
constexpr size_t kTextFileLimit = size_t{1} << 20;

// Whole-file operations; each returns 0 or an error code. The reads stop after
// `limit` bytes.
int ReadWholeFile(const std::string& path, std::string& out, size_t limit = SIZE_MAX);
// Under a shared lock.
int ReadWholeFileShared(const std::string& path, std::string& out, size_t limit = SIZE_MAX);
// Up to `length` bytes from `offset`; fewer (or none) where the file ends first.
int ReadFileRange(const std::string& path, int64_t offset, size_t length, std::string& out);

// Writes a temporary file in the same directory, flushes it, renames it over the
// old one keeping its permissions; rewrites in place when the directory is not
// writable. A reader sees the old file or the new one, never half of one. What the
// name points to is what changes: a symbolic link's target is replaced in its own
// directory and the link stays; a file with other names (hard links) is rewritten in
// place, whole or not at all.
int ReplaceFile(const std::string& path, const std::string& contents);

// ReplaceFile for the first head.size() bytes: the old file's bytes beyond them are
// kept (read a piece at a time, however large the file); a missing or shorter file
// becomes `head`.
int ReplaceFileStart(const std::string& path, const std::string& head);

// A file as it is read, piece by piece (false at its end or after a failure), and one
// as it is written.
using PieceSource = std::function<bool(std::string_view& piece)>;
using PieceSink = std::function<void(std::string_view bytes)>;

// A file read front to back in pieces; closed (and unlocked) when it goes.
struct FileReader {
  int fd = -1;
  FileReader() = default;
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;
  ~FileReader();
};
// Opens `path` for reading, under a shared lock when `shared`. 0 or an error code.
int OpenReader(const std::string& path, FileReader& reader, bool shared);
// Up to `capacity` bytes into `buffer`; `got` is 0 at the end. 0 or an error code.
int ReadPiece(FileReader& reader, char* buffer, size_t capacity, size_t& got);

// Reads up to `n` bytes of a file at `at` into `to`: how many, 0 at its end or on a failure.
using ReadAt = std::function<size_t(off_t at, char* to, size_t n)>;

// How a target is made from its source: whole, or from the target made last time and
// the bytes appended to the source since.
struct TargetMaker {
  // The whole target from the whole source; true when `update` may later extend it.
  std::function<bool(const PieceSource& source, const PieceSink& out)> build;
  // The target from the old one (read front to back once in `old`; `probe` reads it
  // anywhere) and the bytes appended to the source since: false when it cannot, best
  // before it writes anything (else the round is lost and made again whole); else
  // `extendable` tells whether it may be extended again. May be empty.
  std::function<bool(std::string_view added, const PieceSource& old, const ReadAt& probe, off_t oldSize,
                     const PieceSink& out, bool& extendable)>
      update;
};

// Replaces `target` (as ReplaceFile does) with what `make` writes from the contents of
// `source`, an append-only file (the score log) that grows through AppendLocked with a
// `before`. Nodes appending to the source are not held up while the table is made, and
// it is put in place only if the source did not change meanwhile, else made again; a
// target written after the source's last change is left as it is. So the last target
// written holds every record appended before it. A missing `source` counts as empty.
// The target is updated rather than made whole when it is the one made last time from
// the source's first bytes and only appends have been made since: the target carries
// what it was made from in an extended attribute (see AppendLocked for the source's).
// 0 or an error code; `readFailed` tells whether it came from reading `source`.
int RebuildFrom(const std::string& source, const std::string& target, const TargetMaker& make,
                bool& readFailed);

// Appends `bytes` with one write under an exclusive lock; creates the file.
int AppendLocked(const std::string& path, const std::string& bytes);
// The same, with what `before` makes of the file's contents (read under the lock)
// written ahead of `bytes`, in the same write. The file then carries, in an extended
// attribute, its size, modification time and inode after the append: `before` is asked
// only when the file is not as the last such append left it (and must find nothing to
// add to what an append left), and RebuildFrom can tell that only appends followed.
int AppendLocked(const std::string& path, const std::string& bytes,
                 const std::function<std::string(const PieceSource&)>& before);

// Writes `bytes` right after the last whole record of `recordLength` bytes (a partial
// record at the end is overwritten), with one write under an exclusive lock; creates
// the file. A failed write puts the file back as it was.
int AppendRecordsLocked(const std::string& path, const std::string& bytes, int recordLength);

}  // namespace platform
