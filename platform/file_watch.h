// A look at what the door would do with its files, doing none of it: while a watch
// is set, every path the door resolves is reported, and every write it asks for is
// handed to the watch instead of the disk (tumbler --check).
#pragma once

#include <string>
#include <string_view>

namespace platform {

struct FileWatch {
  virtual ~FileWatch() = default;
  // `asked` as the door or a drop file spells it, `found` the name on disk (or the
  // spelling kept when nothing matched).
  virtual void Resolved(const std::string& asked, const std::string& found) = 0;
  // A write not done: `how` says which ("replace", "replace start", "overwrite", "append", "append
  // records"). Returns what the write returns (0 or an error code).
  virtual int Write(std::string_view how, const std::string& path, const std::string& bytes) = 0;
};

void SetFileWatch(FileWatch* watch);  // nullptr: files are written again
FileWatch* CurrentFileWatch();

// Without opening anything: whether the process may write `path` (a file or a
// directory), whether `path` is a character device, and a file's modification time
// in seconds before now (false when it cannot be looked at).
bool MayWrite(const std::string& path);
bool IsCharacterDevice(const std::string& path);
bool FileAgeSeconds(const std::string& path, double& age);

}  // namespace platform
