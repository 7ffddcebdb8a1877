#include "serial/telnet.h"

#include <gtest/gtest.h>

namespace {

TEST(Telnet, CommandsAndOptionsNeverBecomeKeys) {
  struct Case {
    const char* label;
    std::string in;
    std::string out;
  } cases[] = {
      {"plain", "abc\r", "abc\r"},
      {"DO ECHO", "a\xff\xfd\x01" "b", "ab"},
      {"WILL/WONT/DONT", "\xff\xfb\x03\xff\xfc\x22\xff\xfe\x18x", "x"},
      {"terminal type", std::string("\xff\xfa\x18\x00" "ANSI\xff\xf0" "1", 11), "1"},
      {"IAC IAC is a data byte", "\xff\xff", "\xff"},
      {"NOP and AYT", "\xff\xf1q\xff\xf6", "q"},
      {"IAC inside a subnegotiation", "\xff\xfa\x18\xff\xff\x41\xff\xf0z", "z"},
  };
  for (const Case& c : cases) {
    TelnetFilter f;
    std::string out;
    TelnetStrip(f, c.in, out);
    EXPECT_EQ(out, c.out) << c.label;
  }
}

TEST(Telnet, SequencesSplitAcrossReadsAreContinued) {
  std::string in = std::string("1\xff\xfa\x18\x00VT100\xff\xf0" "2\xff\xfd\x01" "3", 17);
  for (size_t cut = 0; cut <= in.size(); ++cut) {
    TelnetFilter f;
    std::string out;
    TelnetStrip(f, in.substr(0, cut), out);
    TelnetStrip(f, in.substr(cut), out);
    EXPECT_EQ(out, "123") << "cut at " << cut;
  }
}

TEST(Telnet, AnEndlessSubnegotiationIsAbandoned) {
  TelnetFilter f;
  std::string out;
  TelnetStrip(f, "\xff\xfa" + std::string(5000, 'x') + "ok", out);
  EXPECT_NE(out.find("ok"), std::string::npos);
}

TEST(Telnet, EscapeDoublesIac) {
  EXPECT_EQ(TelnetEscape("a\xff" "b"), "a\xff\xff" "b");
  EXPECT_EQ(TelnetEscape(""), "");
}

}  // namespace
