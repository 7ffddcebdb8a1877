#include "server/boards.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

constexpr const char* kHash = "$argon2id$v=19$m=8192,t=2,p=1$c2FsdHNhbHRzYWx0$aGFzaA";

TEST(BoardBook, WhatIsWrittenIsReadBack) {
  std::vector<Board> boards(2);
  boards[0] = {"ABC", false, 0, kHash, {}, "Amiga Caf\xc3\xa9 BBS"};
  boards[1] = {"xy9", true, 20, kHash, {"192.0.2.1", "2001:db8::1"}, ""};
  std::vector<Board> back;
  std::string why;
  ASSERT_TRUE(ParseBoards(FormatBoards(boards), back, why)) << why;
  ASSERT_EQ(back.size(), 2u);
  for (size_t k = 0; k < 2; ++k) {
    EXPECT_EQ(back[k].tag, boards[k].tag);
    EXPECT_EQ(back[k].suspended, boards[k].suspended);
    EXPECT_EQ(back[k].cap, boards[k].cap);
    EXPECT_EQ(back[k].hash, boards[k].hash);
    EXPECT_EQ(back[k].addresses, boards[k].addresses);
    EXPECT_EQ(back[k].name, boards[k].name);
  }
}

TEST(BoardBook, ALineThatIsNoBoardNamesItsFault) {
  const std::string h = std::string(" ") + kHash + " ";
  // (label, the book, words of the fault)
  const struct {
    const char* label;
    std::string text, fault;
  } cases[] = {
      {"too few words", "ABC active -\n", "line 1: a board is"},
      {"no tag", "A-B active -" + h + "-\n", "\"A-B\" is no tag"},
      {"twice", "ABC active -" + h + "-\nabc active -" + h + "-\n", "line 2: the board abc comes twice"},
      {"a state", "ABC paused -" + h + "-\n", "active or suspended"},
      {"a cap of 0", "ABC active 0" + h + "-\n", "the cap is 1 to 250"},
      {"a cap too large", "ABC active 251" + h + "-\n", "the cap is 1 to 250"},
      {"a plain secret", "ABC active - ABC-1234 -\n", "no secret's hash"},
      {"an address", "# c\nABC active -" + h + "192.0.2.1,host\n", "line 2: \"host\" is not an IPv4"},
      {"a zero byte in an address", "ABC active -" + h + std::string("::ffff:19\0\0\x02" "2.1", 14) + "\n",
       "is not an IPv4"},
  };
  for (const auto& c : cases) {
    std::vector<Board> boards;
    std::string why;
    EXPECT_FALSE(ParseBoards(c.text, boards, why)) << c.label;
    EXPECT_NE(why.find(c.fault), std::string::npos) << c.label << ": " << why;
  }
}

TEST(BoardSecret, ItsOwnBoardsSecretInAnyCaseAndNoOther) {
  const std::string secret = NewSecret("abc");
  ASSERT_EQ(secret.size(), 4u + 24u);
  EXPECT_EQ(secret.substr(0, 4), "ABC-");
  EXPECT_NE(NewSecret("abc"), secret);
  std::vector<Board> book(2);
  book[0].tag = "XY";
  book[1].tag = "ABC";
  ASSERT_TRUE(HashSecret(NewSecret("XY"), book[0].hash));
  ASSERT_TRUE(HashSecret(secret, book[1].hash));
  EXPECT_EQ(book[1].hash.find(secret.substr(4)), std::string::npos);
  std::string lower = secret;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(BoardOfSecret(book, lower), &book[1]);
  EXPECT_TRUE(SecretMatches(book[1], secret));
  EXPECT_TRUE(SecretMatches(book[1], lower));
  std::string wrong = secret;
  wrong.back() = wrong.back() == '0' ? '1' : '0';
  EXPECT_FALSE(SecretMatches(book[1], wrong));
  EXPECT_FALSE(SecretMatches(book[0], secret));
  EXPECT_EQ(BoardOfSecret(book, "ZZ-" + secret.substr(4)), nullptr);
  EXPECT_EQ(BoardOfSecret(book, "bob"), nullptr);
}

TEST(BoardSecret, TheSecretIsInTheFieldThatDoesNotNameTheCaller) {
  std::vector<Board> book(1);
  book[0].tag = "ABC";
  const std::string secret = NewSecret("ABC");
  ASSERT_TRUE(HashSecret(secret, book[0].hash));
  BoardCheck c = CheckBoardCall({"[ABC]Ann", secret, "xtrn=TUMBLER"}, {}, book, "192.0.2.1", NameField::ClientUser);
  EXPECT_TRUE(c.ok) << c.reason;
  c = CheckBoardCall({"[ABC]Ann", secret, "xtrn=TUMBLER"}, {}, book, "192.0.2.1", NameField::ServerUser);
  EXPECT_FALSE(c.ok);
  EXPECT_EQ(c.reason, "no board's secret");
}

// The calls' lock files are in the current directory: a door directory of the test's own.
class BoardCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    before_ = fs::current_path();
    char name[] = "/tmp/tumbler-calls-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(before_);
    fs::remove_all(dir_);
  }
  fs::path before_, dir_;
};

TEST_F(BoardCalls, TheCapIsTheBoardsAndAnEndedCallFreesItsPlace) {
  std::string fault;
  BoardCall a, b, c, other;
  ASSERT_TRUE(TakeBoardCall("abc", 2, a, fault));
  ASSERT_TRUE(TakeBoardCall("ABC", 2, b, fault));
  EXPECT_FALSE(TakeBoardCall("Abc", 2, c, fault));
  EXPECT_EQ(fault, "") << "busy is no fault";
  EXPECT_TRUE(TakeBoardCall("XY", 2, other, fault)) << "another board's cap";
  EXPECT_EQ(LiveBoardCalls("ABC", 2), 2);
  {
    BoardCall gone;
    std::swap(gone.fd, a.fd);
  }
  EXPECT_EQ(LiveBoardCalls("ABC", 2), 1);
  EXPECT_TRUE(TakeBoardCall("ABC", 2, c, fault));
  EXPECT_EQ(LiveBoardCalls("ZZ", 2), 0);
}

TEST_F(BoardCalls, ALinkAtTheLockFileIsAFaultNotABusyBoard) {
  fs::create_symlink("/etc/passwd", "TBCALLS-ABC.LCK");
  std::string fault;
  BoardCall call;
  EXPECT_FALSE(TakeBoardCall("ABC", 5, call, fault));
  EXPECT_NE(fault.find("TBCALLS-ABC.LCK"), std::string::npos) << fault;
}

}  // namespace

namespace {

TEST_F(BoardCalls, TheCommandsRefuseWhatCannotBeAndKeepTheBook) {
  std::string out, err;
  ASSERT_EQ(BoardCommand({"add", "ABC", "192.0.2.1", "Amiga"}, out, err), 0) << err;
  const std::string book = [] {
    std::ifstream f("tumbler.boards");
    return std::string(std::istreambuf_iterator<char>(f), {});
  }();
  // (label, the command, its exit code, words of its complaint)
  const struct {
    const char* label;
    std::vector<std::string> args;
    int code;
    std::string said;
  } cases[] = {
      {"nothing", {}, 2, "Usage:"},
      {"a verb of none", {"grant", "ABC"}, 2, "Usage:"},
      {"no tag", {"add", "[ABC]"}, 2, "\"[ABC]\" is no tag"},
      {"a tag twice", {"add", "abc"}, 1, "there is a board ABC already"},
      {"no such board", {"rotate", "XY"}, 1, "there is no board XY"},
      {"too many words", {"suspend", "ABC", "now"}, 2, "Usage:"},
      {"a cap of none", {"cap", "ABC", "0"}, 2, "a cap is 1 to 250"},
      {"a cap too large", {"cap", "ABC", "251"}, 2, "a cap is 1 to 250"},
      {"list and more", {"list", "ABC"}, 2, "Usage:"},
  };
  for (const auto& c : cases) {
    out.clear();
    err.clear();
    EXPECT_EQ(BoardCommand(c.args, out, err), c.code) << c.label;
    EXPECT_NE(err.find(c.said), std::string::npos) << c.label << ": " << err;
  }
  std::ifstream f("tumbler.boards");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), book) << "the book as it was";
}

TEST_F(BoardCalls, ABookOthersMayWriteIsNotRead) {
  std::string out, err, why;
  ASSERT_EQ(BoardCommand({"add", "ABC"}, out, err), 0) << err;
  std::vector<Board> boards;
  ASSERT_TRUE(ReadBoards(boards, why)) << why;
  EXPECT_EQ(boards.size(), 1u);
  fs::permissions("tumbler.boards", fs::perms::group_write, fs::perm_options::add);
  EXPECT_FALSE(ReadBoards(boards, why));
  EXPECT_NE(why.find("may be written by others"), std::string::npos) << why;
  fs::permissions("tumbler.boards", fs::perms::group_write, fs::perm_options::remove);
  std::ofstream("tumbler.boards", std::ios::app) << "ABC active -\n";
  EXPECT_FALSE(ReadBoards(boards, why));
  EXPECT_NE(why.find("line 3"), std::string::npos) << why;
}

}  // namespace
