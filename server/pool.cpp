/*
 * Claims the lowest free node by locking its file, and holds it through the open descriptor in
 * NodeHold until ReleaseNode closes that. The same file carries a note of the call's directory
 * from NoteCallDirectory to the next TakeFreeNode.
 */
#include "server/pool.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host.h"
#include "platform/system.h"

std::string NodeLockName(int node) { return "TBNODE" + std::to_string(node) + ".LCK"; }

std::string CallDirectoryPrefix(int node) { return "TUMBLER-NODE" + std::to_string(node) + "-"; }

NodeHold TakeFreeNode(int nodes) {
  NodeHold hold;
  for (int n = 1; n <= nodes; ++n) {
    int fd = platform::TryLockFile(NodeLockName(n));
    // Only a lock held elsewhere means busy; any other error ends the look below.
    if (fd < 0 && errno == EWOULDBLOCK) continue;
    if (fd < 0) {
      hold.fault = "cannot open " + platform::AbsolutePath(NodeLockName(n)) + ": " + std::strerror(errno);
      return hold;
    }
    hold.node = n;
    hold.lock = fd;
    std::string text = platform::ReadDescriptorText(fd, 4096);
    if (size_t nl = text.find('\n'); nl != std::string::npos) text.resize(nl);
    hold.leftDirectory = text;
    return hold;
  }
  // Every node was busy: node stays 0 and `fault` empty, which tells this from a lock file that
  // failed.
  return hold;
}

void NoteCallDirectory(const NodeHold& hold, const std::string& dir) {
  platform::ReplaceDescriptorText(hold.lock, dir.empty() ? std::string() : dir + "\n");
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
