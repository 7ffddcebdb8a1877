#include "server/pool.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/host.h"
#include "platform/system.h"

namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    out.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  return out;
}

pid_t Pid(const std::vector<std::string>& lines, size_t k) {
  return k < lines.size() ? static_cast<pid_t>(std::atol(lines[k].c_str())) : 0;
}

// -1: busy; -2: it cannot be taken safely (`why`); else the descriptor.
int Try(int n, std::string& why) {
  int fd = platform::TryLockFile(NodeLockName(n));
  if (fd >= 0) return fd;
  if (errno == EWOULDBLOCK) return -1;
  const std::string path = platform::AbsolutePath(NodeLockName(n));
  why = errno == ELOOP   ? path + " is a symbolic link"
        : errno == EPERM ? path + " is not a plain file of the door server's own"
                         : "cannot open " + path + ": " + std::strerror(errno);
  return -2;
}

void Held(NodeHold& hold, int n, int fd) {
  hold.node = n;
  hold.lock = fd;
  std::vector<std::string> lines = Lines(platform::ReadDescriptorText(fd, 4096));
  hold.leftDirectory = lines.empty() ? std::string() : lines[0];
}

}  // namespace

std::string NodeLockName(int node) { return "TBNODE" + std::to_string(node) + ".LCK"; }

std::string CallDirectoryPrefix(int node) { return "TUMBLER-NODE" + std::to_string(node) + "-"; }

NodeHold TakeFreeNode(int nodes) {
  NodeHold hold;
  bool busy = false;
  for (int n = 1; n <= nodes; ++n) {
    std::string why;
    int fd = Try(n, why);
    if (fd >= 0) {
      Held(hold, n, fd);
      return hold;
    }
    if (fd == -1)
      busy = true;
    else
      hold.skipped.push_back(why + ": node " + std::to_string(n) + " skipped");
  }
  if (!busy) hold.fault = "no node's lock file can be taken safely";
  return hold;
}

NodeHold TakeNode(int node) {
  NodeHold hold;
  std::string why;
  int fd = Try(node, why);
  if (fd >= 0) Held(hold, node, fd);
  if (fd == -2) hold.fault = why;
  return hold;
}

void NoteCall(const NodeHold& hold, const CallNote& note) {
  std::string text;
  if (!note.directory.empty())
    text = note.directory + "\n" + note.name + "\n" + std::to_string(note.frontEnd) + "\n" + std::to_string(note.door) +
           "\n";
  platform::ReplaceDescriptorText(hold.lock, text);
}

int FindCallOf(int nodes, const std::string& name, CallNote& note) {
  for (int n = 1; n <= nodes; ++n) {
    const std::vector<std::string> lines = Lines(platform::ReadLockFileText(NodeLockName(n), 4096));
    if (lines.size() < 4 || lines[1] != name) continue;
    // A note left by a killed call is no call: its node is free.
    NodeHold probe = TakeNode(n);
    if (probe.node != 0) {
      ReleaseNode(probe);
      continue;
    }
    if (!probe.fault.empty()) continue;
    note = {lines[0], lines[1], Pid(lines, 2), Pid(lines, 3)};
    return n;
  }
  return 0;
}

bool LeftCallDirectory(const std::string& path, const std::string& parent, int node) {
  const std::string prefix = parent + "/" + CallDirectoryPrefix(node);
  // Exactly six characters must follow the prefix, and the loop below admits only capitals and
  // digits, so no slash can lead to a deeper path.
  if (path.size() != prefix.size() + 6 || path.compare(0, prefix.size(), prefix) != 0) return false;
  for (char c : path.substr(prefix.size()))
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  return platform::OwnDirectory(path);
}

void ReleaseNode(NodeHold& hold) {
  if (hold.lock >= 0) close(hold.lock);
  // Reset so that a second release does not close a descriptor number since given to something
  // else.
  hold.lock = -1;
  hold.node = 0;
}
