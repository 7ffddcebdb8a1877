#include "server/ssh_front.h"

#include <string>

#include <gtest/gtest.h>

namespace {

TEST(SshFront, ABoardsCommandLineAsARloginHandshake) {
  // (label, SSH_ORIGINAL_COMMAND, handle, terminal)
  const struct {
    const char* label;
    std::string command, handle, terminal;
  } cases[] = {
      {"code and handle", "xtrn=TUMBLER [ABC]Rita  Remote", "[ABC]Rita Remote", "xtrn=TUMBLER"},
      {"code in capitals", "XTRN=tumbler Bob", "Bob", "XTRN=tumbler"},
      {"handle only", "Rita", "Rita", ""},
      {"code only", "xtrn=TUMBLER", "", "xtrn=TUMBLER"},
      {"nothing", "", "", ""},
      {"the code later is part of the handle", "Bob xtrn=X", "Bob xtrn=X", ""},
  };
  for (const auto& c : cases) {
    RloginHello h = SshBoardHello(c.command);
    EXPECT_EQ(h.serverUser, c.handle) << c.label;
    EXPECT_EQ(h.terminal, c.terminal) << c.label;
    EXPECT_EQ(h.clientUser, "") << c.label;
  }
  EXPECT_LE(SshBoardHello(std::string(5000, 'x')).serverUser.size(), kRloginFieldLimit);
  EXPECT_EQ(SshClientAddress("::ffff:192.0.2.7 51234 192.0.2.1 22"), "192.0.2.7");
  EXPECT_EQ(SshClientAddress(""), "");
}

TEST(SshFront, TheKeyASessionCameInByNamesItsBoard) {
  const std::string keys =
      "# boards\n"
      "restrict,pty,command=\"env -C /var/games/tumbler tumbler serve ssh --board ABC\" ssh-ed25519 AAAAabc abc@bbs\n"
      "restrict,pty ssh-ed25519 AAAAguest guest\r\n"
      "command=\"tumbler serve ssh --board TOOLONGTAG\" ssh-ed25519 AAAAlong\n"
      "from=\"192.0.2.1\",command=\"tumbler serve ssh --board XY\" ssh-rsa AAAAxy\n";
  // (label, SSH_USER_AUTH's file, board)
  const struct {
    const char* label;
    std::string auth, board;
  } cases[] = {
      {"a board's key", "publickey ssh-ed25519 AAAAabc\n", "ABC"},
      {"another type", "publickey ssh-rsa AAAAxy\n", "XY"},
      {"a key without a board", "publickey ssh-ed25519 AAAAguest\n", ""},
      {"a board that is no tag", "publickey ssh-ed25519 AAAAlong\n", ""},
      {"a key not listed", "publickey ssh-ed25519 AAAAother\n", ""},
      {"a prefix of a listed key", "publickey ssh-ed25519 AAAAab\n", ""},
      {"a password", "password\n", ""},
      {"no file", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(BoardOfKey(c.auth, keys), c.board) << c.label;
}

}  // namespace
