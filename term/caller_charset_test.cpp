// A caller on a UTF-8 terminal: every screen goes out as the UTF-8 form of the same
// code page 437 bytes, while the console and the files stay code page 437.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/input.h"
#include "dropfile/caller_record.h"
#include "serial/serial.h"
#include "support/harness.h"
#include "term/box.h"
#include "term/clear.h"
#include "term/put_text.h"
#include "door/show_file.h"

using testing_support::DoorHarness;

namespace {

struct Output {
  std::string sent;
  std::vector<std::string> console;
};

// Art with blocks, shades and a control glyph, a double-line box with a title, and
// mark-up text with letters above 127.
Output Screens(LineCharset charset) {
  DoorHarness h;
  h.SetUpRemoteCaller();
  SerialSetCharset(charset);
  h.WriteFile("art.ans", "\x1b[1;33m\xDB\xDB\xB0\xB1\xB2\x01 \xFE\r\n\x1b[0;36m\xC9\xCD\xBB\r\n");
  h.ClearSent();
  EXPECT_EQ(h.Run([] {
    ShowFile("art.ans", 0, 0);
    DrawBox(9, 25, 15, 55, 2, 12, 0, 0, 0, 0, 1, "Caf\x82", 15, 4);
    PutText("{1.{ Tumbler! ^\xAB^ |\x9C\xE1|", 9, 0, 0, 0, 10, 27, 0, 0, 0);
    NewLines(1);
  }), -1);
  Output o{h.Sent(), {}};
  for (int r = 1; r <= 25; ++r) o.console.push_back(h.Screen().RowText(r));
  return o;
}

TEST(CallerCharset, Utf8CallerGetsTheSameBytesInTheirUtf8Form) {
  const Output cp437 = Screens(LineCharset::Cp437);
  const Output utf8 = Screens(LineCharset::Utf8);
  EXPECT_EQ(utf8.sent, Cp437ToUtf8(cp437.sent));
  EXPECT_NE(utf8.sent.find("\u2554\u2550"), std::string::npos) << "box corner and edge";
  EXPECT_NE(utf8.sent.find("\u2588\u2588\u2591\u2592\u2593\x01 \u25A0"), std::string::npos)
      << "art: blocks and shades as glyphs, the control byte as it was";
  EXPECT_NE(utf8.sent.find("\u00BD"), std::string::npos) << "mark-up text";
  for (unsigned char b : utf8.sent) EXPECT_NE(b, 0xFF);
  EXPECT_EQ(utf8.console, cp437.console) << "the console stays code page 437";
}

TEST(CallerCharset, KeysOfAUtf8CallerArriveAsCp437) {
  DoorHarness h;
  h.SetUpRemoteCaller();
  SerialSetCharset(LineCharset::Utf8);
  // Half a character, then its end with a key; then malformed bytes and a
  // character code page 437 lacks, which cost nothing but themselves.
  h.line.incoming = "\xC3";
  EXPECT_EQ(SerialDataWaiting(), 0);
  h.line.incoming = "\xA9" "a\xC0\xAF\xED\xA0\x80\xE2\x82\xAC\x80" "b";
  std::string got;
  while (SerialDataWaiting() != 0) got += static_cast<char>(SerialReadByte());
  EXPECT_EQ(got, "\x82" "ab");

  h.CallerTypes("\xE2\x82\xAC", 0.1);
  h.CallerTypes("\xF0\x9F", 0.1);
  h.CallerTypes("\x98\x80" "3", 0.1);
  EXPECT_EQ(h.Run([] { GetInput(1, 30, 12, 0); }), -1);
  EXPECT_EQ(caller.lastInput, "3");
}

}  // namespace
