// Files as the door uses them on Linux: names matched without regard to case,
// DOS separators accepted, rewrites atomic, the shared score log locked.
// Failures come back as the door's error codes (53, 61, 70, 76, ...), 0 on success.
#pragma once

#include <sys/types.h>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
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
// All of `bytes` at `at` of an open file, through short writes and signals; 0 or errno.
int PwriteAll(int fd, std::string_view bytes, off_t at);

// Writes a temporary file in the same directory, flushes it, renames it over the
// old one keeping its permissions; rewrites in place when the directory is not
// writable. A reader sees the old file or the new one, never half of one. What the
// name points to is what changes: a symbolic link's target is replaced in its own
// directory and the link stays; a file with other names (hard links) is rewritten in
// place, whole or not at all.
int ReplaceFile(const std::string& path, const std::string& contents);

// Writes `contents` over the file in place and cuts it there, unflushed: for a file a
// reader checks whole before it trusts it (a cache), which a crash may leave half old.
// A missing file is created with the permissions of `like` (a file it goes with), so
// that whoever may write that one may write it too.
int OverwriteFile(const std::string& path, const std::string& contents, const std::string& like);

// ReplaceFile for the first head.size() bytes: the old file's bytes beyond them are
// kept (read a piece at a time, however large the file); a missing or shorter file
// becomes `head`.
int ReplaceFileStart(const std::string& path, const std::string& head);

// A file as it is read, piece by piece (false at its end or after a failure), and one
// as it is written.
using PieceSource = std::function<bool(std::string_view& piece)>;
using PieceSink = std::function<void(std::string_view bytes)>;

// An open file, closed when its holder goes: closing drops any lock it holds.
struct FileHolder {
  int fd = -1;
  FileHolder() = default;
  FileHolder(const FileHolder&) = delete;
  FileHolder& operator=(const FileHolder&) = delete;
  ~FileHolder();
};

// A file read front to back in pieces.
struct FileReader : FileHolder {};
// Opens `path` for reading, under a shared lock when `shared`. 0 or an error code.
int OpenReader(const std::string& path, FileReader& reader, bool shared);
// Up to `capacity` bytes into `buffer`; `got` is 0 at the end. 0 or an error code.
int ReadPiece(FileReader& reader, char* buffer, size_t capacity, size_t& got);

// Takes (or with kUnlock lets go of) a lock on the open file; not had when the run
// is ending or the file system has none (see TakeLock in files.cpp).
enum class LockKind { kShared, kExclusive, kUnlock };
void LockFile(const FileReader& file, LockKind how);

// The first `size` bytes of the open file, front to back in pieces (of up to `piece`
// bytes) of a buffer the source owns; a failure ends the pieces and is left in `err`
// (an errno value).
PieceSource ReadPieces(const FileReader& file, int64_t size, int& err, size_t piece = 1 << 16);
// Up to `length` bytes from `offset` of the open file; fewer where it ends first.
int ReadRange(const FileReader& file, int64_t offset, size_t length, std::string& out);

// What a look at a file tells of it: enough to see that it changed. The change time
// (ctime) moves with every change of the file and nobody can set it back.
struct FileState {
  uint64_t inode = 0;
  uint64_t links = 0;
  int64_t size = 0;
  int64_t modified = 0;  // nanoseconds since the epoch
  int64_t changed = 0;
};
// 0 or an error code.
int StateOf(int fd, FileState& state);
// False when there is no such file.
bool StateOfName(const std::string& path, FileState& state);
// The file clock's now, nanoseconds since the epoch.
int64_t FileClockNow();

// A mark kept on a file (an extended attribute): the file as it was when the mark was
// set, in a chain of marks, and two numbers for the one who sets it. A later look
// tells whether the file changed since.
struct FileMark {
  uint64_t version = 0;
  uint64_t chain = 0;
  FileState file;
  int64_t sourceSize = 0;
  uint64_t sourceEnd = 0;
};
// What AppendLocked leaves on the file it appended to.
inline constexpr const char* kAppendedMark = "user.tumbler.appended";
bool ReadMark(int fd, const char* name, FileMark& mark);
// The file is as the mark says: not changed since the mark was set (its change time
// at most a few milliseconds past the mark's, the moment of the setting itself). A
// file system that keeps whole seconds only could not tell a change in the same second
// from none, so its times prove nothing.
bool Describes(const FileMark& mark, const FileState& state);
// Those few milliseconds, in nanoseconds of the file's change time: a change stamped
// within them after the mark's is not seen.
inline constexpr int64_t kMarkSlack = 10'000'000;
// Sets the mark with the file as it is (the fields of `file` are filled in), or removes
// it when the setting cannot be told from a later change: no mark, no proof.
void SetMark(int fd, const char* name, FileMark mark);
void RemoveMark(int fd, const char* name);
uint64_t NewMarkChain();

// ReplaceFile for contents made in pieces. `commit` is asked once the contents are
// whole and flushed (false leaves the old file as it is: kNotCommitted); `seal` is
// given the new file once it is in place (both may be empty). Where the file must be
// rewritten in place (see ReplaceFile) the contents are made whole first, then
// committed and written.
using Produce = std::function<void(const PieceSink&)>;
using Commit = std::function<bool()>;
using Seal = std::function<void(int fd)>;
inline constexpr int kNotCommitted = -2;
int ReplaceFileWith(const std::string& path, const Produce& produce, const Commit& commit, const Seal& seal);

// Appends `bytes` with one write under an exclusive lock; creates the file.
int AppendLocked(const std::string& path, const std::string& bytes);
// The same, with what `before` makes of the file's contents (read under the lock)
// written ahead of `bytes`, in the same write. The file then carries kAppendedMark:
// `before` is asked only when the file is not as the last such append left it (and
// must find nothing to add to what an append left); the mark's chain goes on while it
// is, and a new one starts when it is not, so that a reader can tell that only
// appends followed.
int AppendLocked(const std::string& path, const std::string& bytes,
                 const std::function<std::string(const PieceSource&)>& before);

// Writes `bytes` right after the last whole record of `recordLength` bytes (a partial
// record at the end is overwritten), with one write under an exclusive lock; creates
// the file. A failed write puts the file back as it was.
int AppendRecordsLocked(const std::string& path, const std::string& bytes, int recordLength);

}  // namespace platform
