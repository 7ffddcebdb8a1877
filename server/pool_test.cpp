/*
 * Runs the node pool against real lock files and directories in a temporary directory, made for
 * each test and removed after it. The first test follows nodes through taking, release and a
 * broken lock file; the second tries paths that do and do not count as a node's call directory.
 */
#include "server/pool.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// The lock files are in the current directory: a door directory of the test's own.
class NodePool : public ::testing::Test {
 protected:
  void SetUp() override {
    // Kept first, because TearDown must go back there.
    before_ = fs::current_path();
    char name[] = "/tmp/tumbler-pool-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
    fs::current_path(dir_);
  }
  void TearDown() override {
    // Leave the directory before it is removed, so that the process is not left with a working
    // directory that no longer exists.
    fs::current_path(before_);
    fs::remove_all(dir_);
  }
  fs::path before_, dir_;
};

}  // namespace

TEST_F(NodePool, NodesAreTakenInOrderAndABrokenLockFileIsNoBusyNode) {
  NodeHold one = TakeFreeNode(2);
  ASSERT_EQ(one.node, 1);
  EXPECT_TRUE(one.fault.empty());
  NoteCallDirectory(one, "/tmp/TUMBLER-NODE1-ABC123");
  NodeHold two = TakeFreeNode(2);
  EXPECT_EQ(two.node, 2);
  // A hold with node 0 has no lock, so these results need no release.
  EXPECT_EQ(TakeFreeNode(2).node, 0) << "both held";
  EXPECT_TRUE(TakeFreeNode(2).fault.empty());
  // Released without clearing the note, so the lock file reads as it would after a killed call.
  ReleaseNode(one);
  NodeHold again = TakeFreeNode(2);
  ASSERT_EQ(again.node, 1);
  EXPECT_EQ(again.leftDirectory, "/tmp/TUMBLER-NODE1-ABC123") << "what a killed call left is told";
  ReleaseNode(again);
  ReleaseNode(two);

  // A link in a lock file's place (it would lock, and write into, another file).
  fs::remove(NodeLockName(1));
  fs::create_symlink("/etc/passwd", NodeLockName(1));
  // Node 2 is free by now, yet the look stops at node 1's fault and does not go on to it.
  NodeHold none = TakeFreeNode(2);
  EXPECT_EQ(none.node, 0);
  EXPECT_NE(none.fault.find("TBNODE1.LCK"), std::string::npos) << none.fault;
}

TEST_F(NodePool, OnlyANodesOwnCallDirectoriesCountAsLeftBehind) {
  const std::string parent = dir_.string();
  const std::string mine = parent + "/" + CallDirectoryPrefix(3) + "AB12CD";
  fs::create_directory(mine);
  EXPECT_TRUE(LeftCallDirectory(mine, parent, 3));
  EXPECT_FALSE(LeftCallDirectory(mine, parent, 4)) << "another node's";
  // Five characters after the prefix instead of six; the next path has six, but in small letters.
  EXPECT_FALSE(LeftCallDirectory(parent + "/" + CallDirectoryPrefix(3) + "AB12C", parent, 3));
  EXPECT_FALSE(LeftCallDirectory(parent + "/" + CallDirectoryPrefix(3) + "ab12cd", parent, 3));
  EXPECT_FALSE(LeftCallDirectory("/etc", parent, 3));
  EXPECT_FALSE(LeftCallDirectory("", parent, 3));
  // "LINK00" fits the name pattern, so only the final ownership check can refuse this path.
  const std::string link = parent + "/" + CallDirectoryPrefix(3) + "LINK00";
  fs::create_directory_symlink(mine, link);
  EXPECT_FALSE(LeftCallDirectory(link, parent, 3)) << "a link is never followed";
}
