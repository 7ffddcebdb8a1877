#include "server/pool.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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

TEST_F(NodePool, NodesAreTakenInOrderAndAnUnsafeLockFileIsSkipped) {
  NodeHold one = TakeFreeNode(2);
  ASSERT_EQ(one.node, 1);
  EXPECT_TRUE(one.fault.empty());
  NoteCall(one, {"/tmp/TUMBLER-NODE1-ABC123", "[ABC]Rita", 11, 12});
  NodeHold two = TakeFreeNode(2);
  EXPECT_EQ(two.node, 2);
  EXPECT_EQ(TakeFreeNode(2).node, 0) << "both held";
  EXPECT_TRUE(TakeFreeNode(2).fault.empty()) << "busy is no fault";
  CallNote note;
  EXPECT_EQ(FindCallOf(2, "[ABC]Rita", note), 1);
  EXPECT_EQ(note.frontEnd, 11);
  EXPECT_EQ(note.door, 12);
  EXPECT_EQ(FindCallOf(2, "[ABC]Rito", note), 0);
  ReleaseNode(one);
  EXPECT_EQ(FindCallOf(2, "[ABC]Rita", note), 0) << "a note of a call that has gone";
  NodeHold again = TakeFreeNode(2);
  ASSERT_EQ(again.node, 1);
  EXPECT_EQ(again.leftDirectory, "/tmp/TUMBLER-NODE1-ABC123") << "what a killed call left is told";
  ReleaseNode(again);
  ReleaseNode(two);

  // In a lock file's place: a link (it would lock, and write into, another file), a
  // second name of another file, a FIFO. Each such node is skipped and told; the
  // others serve.
  const std::string other = (dir_ / "other").string();
  std::ofstream(other) << "keep";
  struct Case {
    const char* label;
    void (*plant)(const std::string& lock, const std::string& other);
    const char* why;
  } cases[] = {
      {"symbolic link", [](const std::string& l, const std::string& o) { fs::create_symlink(o, l); },
       "is a symbolic link"},
      {"hard link", [](const std::string& l, const std::string& o) { fs::create_hard_link(o, l); },
       "is not a plain file of the door server's own"},
      {"FIFO", [](const std::string& l, const std::string&) { ASSERT_EQ(mkfifo(l.c_str(), 0600), 0); },
       "is not a plain file of the door server's own"},
  };
  for (const Case& c : cases) {
    fs::remove(NodeLockName(1));
    c.plant(NodeLockName(1), other);
    NodeHold next = TakeFreeNode(2);
    EXPECT_EQ(next.node, 2) << c.label;
    ASSERT_EQ(next.skipped.size(), 1u) << c.label;
    EXPECT_NE(next.skipped[0].find("TBNODE1.LCK " + std::string(c.why)), std::string::npos) << next.skipped[0];
    EXPECT_TRUE(next.fault.empty());
    NoteCall(next, {"/tmp/x", "n", 1, 2});
    NodeHold none = TakeFreeNode(1);
    EXPECT_EQ(none.node, 0);
    EXPECT_FALSE(none.fault.empty()) << c.label << ": the only node cannot be had";
    ReleaseNode(next);
  }
  std::ifstream kept(other);
  std::string text;
  std::getline(kept, text);
  EXPECT_EQ(text, "keep") << "nothing written through a planted name";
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
