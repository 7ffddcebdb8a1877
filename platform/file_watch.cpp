#include "platform/file_watch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

namespace platform {

namespace {
FileWatch* watching = nullptr;
}

void SetFileWatch(FileWatch* watch) { watching = watch; }

FileWatch* CurrentFileWatch() { return watching; }

bool MayWrite(const std::string& path) { return access(path.c_str(), W_OK) == 0; }

bool IsCharacterDevice(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

bool FileAgeSeconds(const std::string& path, double& age) {
  struct stat st {};
  timespec now{};
  if (stat(path.c_str(), &st) != 0 || clock_gettime(CLOCK_REALTIME, &now) != 0) return false;
  age = static_cast<double>(now.tv_sec - st.st_mtim.tv_sec) + (now.tv_nsec - st.st_mtim.tv_nsec) / 1e9;
  return true;
}

}  // namespace platform
