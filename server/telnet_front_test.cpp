#include "server/telnet_front.h"

#include <gtest/gtest.h>

using namespace std::string_literals;

namespace {

constexpr char IAC = '\xff', DONT = '\xfe', DO = '\xfd', WONT = '\xfc', WILL = '\xfb', SB = '\xfa', SE = '\xf0';
constexpr char ECHO = 1, SGA = 3, TTYPE = 24, NAWS = 31, LINEMODE = 34;

// The braces build the string from a character list, so option 0 stays a real third byte instead
// of ending the text.
std::string Cmd(char verb, char opt) { return {IAC, verb, opt}; }

struct Fed {
  std::string data, reply;
};

// Output of successive pieces gathers in one Fed while the parse state stays in `side`. `piece`
// must not be 0, or the loop would not advance.
Fed Feed(TelnetSide& side, std::string_view in, size_t piece = 1000) {
  Fed f;
  for (size_t at = 0; at < in.size(); at += piece) TelnetTake(side, in.substr(at, piece), f.data, f.reply);
  return f;
}

}  // namespace

TEST(TelnetFront, OffersCharacterModeAndAnswersOnlyWhatNeedsAnAnswer) {
  TelnetSide side;
  EXPECT_EQ(TelnetOpen(side), Cmd(WILL, ECHO) + Cmd(WILL, SGA) + Cmd(WILL, 0) + Cmd(DO, SGA) + Cmd(DO, 0) +
                                  Cmd(DO, TTYPE));
  // What Linux telnet answers, and what it offers of its own.
  const std::string client = Cmd(DO, ECHO) + Cmd(DO, SGA) + Cmd(WILL, SGA) + Cmd(WILL, TTYPE) +
                             Cmd(WILL, NAWS) + Cmd(DO, LINEMODE) + Cmd(WILL, 0) + Cmd(DO, 0);
  for (size_t piece : {1000u, 1u}) {
    TelnetSide s;
    TelnetOpen(s);
    Fed f = Feed(s, client, piece);
    EXPECT_EQ(f.data, "") << piece;
    const std::string askType = {IAC, SB, TTYPE, 1, IAC, SE};
    // Replies follow the client's order. DO ECHO and the like merely confirm offers already made;
    // WILL TTYPE triggers the request for the name, and the two options never offered are refused.
    EXPECT_EQ(f.reply, askType + Cmd(DONT, NAWS) + Cmd(WONT, LINEMODE)) << piece;
    EXPECT_TRUE(TelnetEchoes(s));
    // What is agreed, said again, is not answered again: no loop.
    EXPECT_EQ(Feed(s, Cmd(DO, ECHO) + Cmd(WILL, SGA) + Cmd(WILL, TTYPE) + Cmd(DO, 0)).reply, "");
    // The 0 after TTYPE marks the answer as a name and must not end up in terminalType.
    Fed t = Feed(s, std::string{IAC, SB, TTYPE, 0} + "XTERM-256color" + std::string{IAC, SE} + "Jo", piece);
    EXPECT_EQ(s.terminalType, "XTERM-256color");
    EXPECT_EQ(t.data, "Jo");
  }
}

TEST(TelnetFront, RefusalsAndOddBytesNeverReachTheName) {
  TelnetSide s;
  TelnetOpen(s);
  // A doubled IAC is one data byte 0xFF, the two-byte command vanishes, and the 600-byte
  // subnegotiation is swallowed up to its IAC SE, so parsing resumes at "C".
  Fed f = Feed(s, Cmd(DONT, ECHO) + Cmd(WONT, TTYPE) + "A" + std::string{IAC, IAC} + std::string{IAC, '\xf1'} +
                      "B" + std::string{IAC, SB, NAWS} + std::string(600, 'x') + std::string{IAC, SE} + "C");
  EXPECT_FALSE(TelnetEchoes(s)) << "the client echoes for itself";
  EXPECT_EQ(f.reply, "") << "a refusal of what we offered wants no answer";
  // The literal is split because B and C are hex digits and would otherwise join the \xff escape.
  EXPECT_EQ(f.data, "A\xff" "BC");
  // Once agreed, taking it back is acknowledged.
  TelnetSide y;
  TelnetOpen(y);
  // DO SGA settles the offer, so the later DONT is a change of state and not a first refusal.
  Feed(y, Cmd(DO, SGA));
  EXPECT_EQ(Feed(y, Cmd(DONT, SGA)).reply, Cmd(WONT, SGA));
}

// A subnegotiation that never ends swallows no more than the reader's limit: the name
// after it is taken.
TEST(TelnetFront, AnUnendedSubnegotiationGivesUpAtItsLimit) {
  TelnetSide s;
  TelnetOpen(s);
  Fed f = Feed(s, std::string{IAC, SB, NAWS} + std::string(5000, '\0') + "Sam\r", 700);
  NameEntry e;
  NameTake(e, f.data, LineCharset::Auto, true);
  EXPECT_TRUE(e.done);
  EXPECT_EQ(e.name, "Sam");
  EXPECT_EQ(f.reply, "");
}

TEST(TelnetFront, NameEntry) {
  struct Case {
    const char* label;
    LineCharset charset;
    // `name` is in code page 437, while `echo` repeats the caller's own bytes: an e acute typed as
    // C3 A9 is stored as 82 but echoed as C3 A9.
    std::string typed, name, echo;
  } cases[] = {
      {"CR ends, echoed", LineCharset::Cp437, "Tess\r\n", "Tess", "Tess"},
      {"LF alone ends", LineCharset::Cp437, "Al\nxx", "Al", "Al"},
      {"BS and DEL rub out", LineCharset::Cp437, "Tx\bey\x7fss\r", "Tess", "Tx\b \bey\b \bss"},
      {"rub-out of nothing", LineCharset::Cp437, "\b\x7f" "A\r", "A", "A"},
      {"UTF-8 letters as code page 437", LineCharset::Utf8, "Jos\xc3\xa9 M\xc3\xbcller\r",
       "Jos\x82 M\x81ller", "Jos\xc3\xa9 M\xc3\xbcller"},
      {"UTF-8 rub-out takes the whole character", LineCharset::Utf8, "M\xc3\xbc\x7fu\r", "Mu", "M\xc3\xbc\b \bu"},
      {"UTF-8 without a code page 437 form dropped", LineCharset::Utf8, "A\xe2\x82\xac\xf0\x9f\x98\x80" "B\r",
       "AB", "AB"},
      {"malformed UTF-8 dropped", LineCharset::Utf8, "A\xc3" "B\x81\r", "AB", "AB"},
      {"auto: UTF-8", LineCharset::Auto, "M\xc3\xbcller\r", "M\x81ller", "M\xc3\xbcller"},
      {"auto: code page 437", LineCharset::Auto, "M\x81ller Jos\x82\r", "M\x81ller Jos\x82",
       "M\x81ller Jos\x82"},
      {"code page 437 bytes as they are", LineCharset::Cp437, "\x81\xc3\r", "\x81", "\x81"},
      {"symbols and controls not taken", LineCharset::Cp437, "A\x1b[B~\x01\r", "AB", "AB"},
  };
  for (const Case& c : cases) {
    for (size_t piece : {1000u, 1u}) {
      NameEntry e;
      std::string echo;
      // Stops at `done`, so with one-byte pieces the LF after a CR is not passed on; with whole
      // pieces NameTake itself has to ignore what follows the end.
      for (size_t at = 0; at < c.typed.size() && !e.done; at += piece)
        echo += NameTake(e, std::string_view(c.typed).substr(at, piece), c.charset, true);
      EXPECT_TRUE(e.done) << c.label;
      EXPECT_EQ(e.name, c.name) << c.label << " piece " << piece;
      EXPECT_EQ(echo, c.echo) << c.label << " piece " << piece;
    }
  }
  NameEntry quiet;
  // Without echo the rub-out still works on the name, leaving "Jo".
  EXPECT_EQ(NameTake(quiet, "Joe\b\r", LineCharset::Cp437, false), "");
  EXPECT_EQ(quiet.name, "Jo");
  NameEntry full;
  NameTake(full, std::string(40, 'z') + "\r", LineCharset::Cp437, true);
  EXPECT_EQ(full.name.size(), 25u);
}
