// The node pool: node n is held by an exclusive lock on TBNODEn.LCK in the door
// directory for the whole call. The lock goes with the last descriptor of it, so a
// call that is killed frees its node all the same. The file tells of the call while it
// runs (its directory, its caller, the processes that hold it), so that the next call
// on the node can remove a directory that a killed front end left, and a caller who
// calls again can have the old call ended.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct NodeHold {
  int node = 0;  // 0: none free
  int lock = -1;
  std::string leftDirectory;         // what the node's last call left behind, if anything
  std::vector<std::string> skipped;  // lock files that cannot be taken safely, why for each
  std::string fault;                 // no node's lock file can be: none can ever be had
};

std::string NodeLockName(int node);

// One look at nodes 1 to `nodes`: the first free one, held. A lock file that cannot be
// opened safely (a link in its place, another user's file, a door directory the door
// may not write) is skipped and told in `skipped`; when every node is such, `fault`.
NodeHold TakeFreeNode(int nodes);
// The same for node `node` alone.
NodeHold TakeNode(int node);

// What the lock file tells of the call on a node.
struct CallNote {
  std::string directory, name;
  pid_t frontEnd = 0, door = 0;
};
void NoteCall(const NodeHold& hold, const CallNote& note);  // an empty note at the end
// The busy node among 1 to `nodes` whose call is `name`'s, with its note; 0 when none.
int FindCallOf(int nodes, const std::string& name, CallNote& note);

// The prefix of node n's call directories under `parent`.
std::string CallDirectoryPrefix(int node);
// Whether `path` is a call directory of node `node` under `parent` that this user
// made (it may then be removed).
bool LeftCallDirectory(const std::string& path, const std::string& parent, int node);

void ReleaseNode(NodeHold& hold);
