// The node pool: node n is held by an exclusive lock on TBNODEn.LCK in the door
// directory for the whole call. The lock goes with the last descriptor of it, so a
// call that is killed frees its node all the same. The file names the call's
// directory while the call runs, so that the next call on the node can remove one
// that a killed front end left.
#pragma once

#include <string>

struct NodeHold {
  int node = 0;  // 0: every node is busy
  int lock = -1;
  std::string leftDirectory;  // what the node's last call left behind, if anything
  std::string fault;          // a lock file that cannot be opened: no node can be had
};

std::string NodeLockName(int node);

// One look at nodes 1 to `nodes`: the first free one, held. A lock file that cannot
// be opened (a door directory the door may not write, a link in its place) stops the
// look with `fault` set, rather than passing for a busy node.
NodeHold TakeFreeNode(int nodes);

// The call's directory is `dir`: written to the lock file ("" at the end).
void NoteCallDirectory(const NodeHold& hold, const std::string& dir);

// The prefix of node n's call directories under `parent`.
std::string CallDirectoryPrefix(int node);
// Whether `path` is a call directory of node `node` under `parent` that this user
// made (it may then be removed).
bool LeftCallDirectory(const std::string& path, const std::string& parent, int node);

void ReleaseNode(NodeHold& hold);
