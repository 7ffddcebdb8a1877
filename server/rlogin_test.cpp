#include "server/rlogin.h"

#include <gtest/gtest.h>

using namespace std::string_literals;

TEST(RloginHello, FieldsAreTakenWhenTheFourthZeroArrives) {
  // The s suffix keeps the zero bytes: as a plain literal the string would end at its first
  // character.
  const std::string hello = "\0bob\0[ABC]Bob Caller\0xtrn=TUMBLER/38400\0"s;
  RloginHello h;
  size_t used = 0;
  // Every cut short of the last zero, the empty one included, must ask for more rather than fail.
  for (size_t cut = 0; cut < hello.size(); ++cut)
    EXPECT_EQ(ParseRloginHello(hello.substr(0, cut), h, used), HelloState::More) << cut;
  // Bytes typed straight after the handshake must not count in used.
  EXPECT_EQ(ParseRloginHello(hello + "typed", h, used), HelloState::Done);
  EXPECT_EQ(used, hello.size());
  EXPECT_EQ(h.clientUser, "bob");
  EXPECT_EQ(h.serverUser, "[ABC]Bob Caller");
  EXPECT_EQ(h.terminal, "xtrn=TUMBLER/38400");
}

TEST(RloginHello, WhatIsNoHandshakeIsBad) {
  RloginHello h;
  size_t used = 0;
  EXPECT_EQ(ParseRloginHello("GET / HTTP/1.0\r\n", h, used), HelloState::Bad);
  // 257 bytes fail without a closing zero here and with one in the next check: the parser tests
  // the two separately.
  EXPECT_EQ(ParseRloginHello("\0"s + std::string(kRloginFieldLimit + 1, 'a'), h, used), HelloState::Bad);
  EXPECT_EQ(ParseRloginHello("\0a\0"s + std::string(kRloginFieldLimit + 1, 'b') + "\0"s, h, used),
            HelloState::Bad);
}

TEST(RloginBoards, ListLinesAndAddresses) {
  BoardEntry e;
  std::string why;
  ASSERT_TRUE(ParseBoardLine("127.0.0.1  ABC  Amiga Cafe BBS", e, why)) << why;
  EXPECT_EQ(e.address, "127.0.0.1");
  EXPECT_EQ(e.tag, "ABC");
  EXPECT_EQ(e.name, "Amiga Cafe BBS");
  // The settings file is UTF-8, or code page 437 where it is not.
  ASSERT_TRUE(ParseBoardLine("127.0.0.1 ABC Caf\u00e9 Z\u00fcrich", e, why)) << why;
  EXPECT_EQ(e.name, "Caf\x82 Z\x81rich");
  ASSERT_TRUE(ParseBoardLine("127.0.0.1 ABC Caf\x82", e, why)) << why;
  EXPECT_EQ(e.name, "Caf\x82");
  ASSERT_TRUE(ParseBoardLine("0:0::1 V6", e, why)) << why;
  EXPECT_EQ(e.address, "::1");
  for (const char* bad : {"", "127.0.0.1", "host.example ABC", "127.0.0.1 [ABC]", "127.0.0.1 TOOLONGTAG"})
    EXPECT_FALSE(ParseBoardLine(bad, e, why)) << bad;
  EXPECT_EQ(NormalAddress("::ffff:10.1.2.3"), "10.1.2.3");
  EXPECT_EQ(NormalAddress("FE80::1"), "fe80::1");
  // Only an IPv4 address loses the prefix: this one is IPv6 through and through.
  EXPECT_EQ(NormalAddress("::ffff:f:2.5.2.1"), "::ffff:f:205:201");
  EXPECT_EQ(NormalAddress("::ffff:f:2"), "0.15.0.2");
}

std::string Repeated(const std::string& s, int n) {
  std::string out;
  for (int k = 0; k < n; ++k) out += s;
  return out;
}

TEST(RloginAdmission, TagXtrnAndNameField) {
  const std::vector<BoardEntry> boards = {{"127.0.0.1", "ABC", "Amiga Cafe"}, {"127.0.0.1", "XY", ""}};
  RloginRules rules;
  rules.xtrn = "TUMBLER";
  struct Case {
    const char* label;
    RloginHello hello;
    NameField field;
    bool admitted;
    std::string name, bbs, speed;
  } cases[] = {
      {"tagged, server-user", {"pw", "[ABC]Joe", "xtrn=TUMBLER/19200"}, NameField::ServerUser, true,
       "[ABC]Joe", "Amiga Cafe", "19200"},
      {"tag in other case, written as listed", {"", "[xy]Joe", "xtrn=tumbler"}, NameField::ServerUser, true,
       "[XY]Joe", "XY", "38400"},
      {"client-user field", {"[XY]Ann", "secret", "ansi/9600"}, NameField::ClientUser, true, "[XY]Ann",
       "XY", "9600"},
      {"untagged takes the board's first tag", {"", "Joe", "xtrn=TUMBLER/38400"}, NameField::ServerUser, true,
       "[ABC]Joe", "Amiga Cafe", "38400"},
      {"a tag the address may not use", {"", "[QQ]Joe", "xtrn=TUMBLER"}, NameField::ServerUser, false, "", "", ""},
      {"another door", {"", "[ABC]Joe", "xtrn=LORD/38400"}, NameField::ServerUser, false, "", "", ""},
      {"no name", {"joe", "", "xtrn=TUMBLER"}, NameField::ServerUser, false, "", "", ""},
      {"a tag and no name", {"", "[ABC] \x01", "xtrn=TUMBLER"}, NameField::ServerUser, false, "", "", ""},
      // UTF-8 handles as their code page 437 letters, cut after decoding.
      {"UTF-8 handle", {"", "Jos\u00E9 M\u00FCller", "xtrn=TUMBLER"}, NameField::ServerUser, true,
       "[ABC]Jos\x82 M\x81ller", "Amiga Cafe", "38400"},
      {"UTF-8 cut to 25 characters", {"", "[ABC]J\u00FCrgen M\u00FCller-L\u00FCdenscheidt", "xtrn=TUMBLER"},
       NameField::ServerUser, true, "[ABC]J\x81rgen M\x81ller-L\x81" "dens", "Amiga Cafe", "38400"},
      {"30 capital U umlauts", {"", Repeated("\u00DC", 30), "xtrn=TUMBLER"}, NameField::ServerUser, true,
       "[ABC]" + std::string(20, '\x9a'), "Amiga Cafe", "38400"},
      {"code page 437 handle", {"", "M\x81ller", "xtrn=TUMBLER"}, NameField::ServerUser, true, "[ABC]M\x81ller",
       "Amiga Cafe", "38400"},
  };
  for (const Case& c : cases) {
    rules.nameField = c.field;
    Admission a = AdmitRloginCall(c.hello, boards, rules);
    EXPECT_EQ(a.admitted, c.admitted) << c.label;
    if (!c.admitted) {
      EXPECT_FALSE(a.refusal.empty()) << c.label;
      continue;
    }
    EXPECT_EQ(a.name, c.name) << c.label;
    EXPECT_EQ(a.bbsName, c.bbs) << c.label;
    EXPECT_EQ(a.speed, c.speed) << c.label;
  }
  EXPECT_EQ(AdmitRloginCall({"", "[ABC]Joe", "xtrn=LORD/38400"}, boards, rules).refusal,
            "There is no door \"LORD\" here: this server runs TUMBLER.");
}
