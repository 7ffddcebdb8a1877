/*
 * Drives EndDoor to its exit inside a DoorHarness, whose Run hands back the exit code while the
 * harness keeps the bytes sent, the screen and the calls on the serial line. The tests shape the
 * shared caller record between set-up and Run, since EndDoor takes everything but its mode from
 * there. ClearSent, where used, leaves just the closing output to examine.
 */
#include "door/end.h"

#include <gtest/gtest.h>

#include "dropfile/caller_record.h"
#include "support/harness.h"
#include "dropfile/kinds.h"

using testing_support::DoorHarness;

namespace {

TEST(EndDoor, LocalStartOnlySaysReturningToDos) {
  DoorHarness h;
  h.SetUpLocalCaller();
  caller.commandTail = "LOCAL";
  EXPECT_EQ(h.Run([] { EndDoor("Y"); }), 0);
  EXPECT_EQ(h.Sent(), "");
  bool found = false;
  // The row depends on where the cursor stood, so rows 1 to 23 are searched; a find result of 0
  // asks for the text at the left edge.
  for (int r = 1; r <= 23; ++r)
    if (h.Screen().RowText(r).find("Returning you to DOS") == 0) found = true;
  EXPECT_TRUE(found);
}

// LOCAL counts only as a word of its own. The program's name among the sent bytes shows that the
// remote closing text ran.
TEST(EndDoor, LocalInsideAPathIsARemoteEnd) {
  DoorHarness h;
  h.SetUpRemoteCaller();
  caller.commandTail = "/USR/LOCAL/DOOR.CFG";
  h.ClearSent();
  EXPECT_EQ(h.Run([] { EndDoor("Y"); }), 0);
  EXPECT_NE(h.Sent().find("Tumbler"), std::string::npos);
}

TEST(EndDoor, TheBoardsNameIsMarkUpTheCallersIsNot) {
  DoorHarness h;
  h.SetUpRemoteCaller();
  caller.bbsName = "^Red^ Board";
  caller.firstName = "~Jo~";
  caller.dropKind = kKindDoorSys;
  caller.dropFilePath = "DOOR.SYS";
  h.ClearSent();
  EXPECT_EQ(h.Run([] { EndDoor("G"); }), 62);
  EXPECT_EQ(h.Sent().find("^Red^"), std::string::npos);
  // The tildes arrive unchanged because EndDoor sets literalNext just before this text.
  EXPECT_NE(h.Sent().find("Thanks for calling, ~Jo~!"), std::string::npos) << h.Sent();
}

TEST(EndDoor, ClosingTextForAPlainCallerStartsWith26Blanks) {
  DoorHarness h;
  h.SetUpRemoteCaller();
  caller.ansiRemote = 0;
  h.ClearSent();
  EXPECT_EQ(h.Run([] { EndDoor("y"); }), 0);
  // The text has 27 characters, and (80 - 27) / 2 = 26.5 rounds to the even 26. The line end in
  // front of it in the search rules out a longer pad. The lower-case mode also shows that case is
  // ignored.
  std::string want = std::string(26, ' ') + "Thank you for using Tumbler";
  EXPECT_NE(h.Sent().find("\r\n" + want), std::string::npos) << h.Sent();
  EXPECT_NE(h.Sent().find("Please wait while Test BBS reloads."), std::string::npos);
}

TEST(EndDoor, ClosingTextForAnAnsiCallerIsCentredWithColour) {
  DoorHarness h;
  h.SetUpRemoteCaller();
  h.ClearSent();
  EXPECT_EQ(h.Run([] { EndDoor("Y"); }), 0);
  // "Thank you for using Tumbler" is 27 characters: PutText centres it at column 26.
  EXPECT_NE(h.Sent().find("\x1b[2;26f"), std::string::npos) << h.Sent();
  EXPECT_NE(h.Sent().find("Tumbler"), std::string::npos);
}

TEST(EndDoor, SilentModeSendsNothing) {
  DoorHarness h;
  h.SetUpRemoteCaller();
  h.ClearSent();
  EXPECT_EQ(h.Run([] { EndDoor("N"); }), 0);
  EXPECT_EQ(h.Sent(), "");
  EXPECT_GE(h.line.closes, 1);
}

TEST(EndDoor, LogOffExitCodesAndHangUp) {
  struct Case {
    int16_t kind;
    const char* path;
    int code;
  } cases[] = {{kKindDoorSys, "DOOR.SYS", 62}, {kKindCallInfo, "CALLINFO.BBS", 1},
               {kKindChainTxt, "CHAIN.TXT", 62}, {kKindUserInfo, "USERINFO.DAT", 1},
               {kKindGtUser, "GTUSER.BBS", 62}};
  for (const Case& c : cases) {
    DoorHarness h;
    h.SetUpRemoteCaller();
    caller.dropKind = c.kind;
    caller.dropFilePath = c.path;
    h.ClearSent();
    EXPECT_EQ(h.Run([] { EndDoor("G"); }), c.code) << c.path;
    // The blank before 0 comes from SignedText, which puts one where a minus sign would stand.
    EXPECT_NE(h.Sent().find("Minutes Used: 0"), std::string::npos) << c.path;
    EXPECT_NE(h.Sent().find("Thanks for calling, JOHN!"), std::string::npos) << c.path;
    EXPECT_NE(h.Sent().find("ATH1\r\n"), std::string::npos) << c.path;
    // An ASSERT, because the next two lines index both entries: DTR lowered once, then raised
    // once.
    ASSERT_EQ(h.line.dtr.size(), 2u) << c.path;
    EXPECT_FALSE(h.line.dtr[0]);
    EXPECT_TRUE(h.line.dtr[1]);
  }
}

// The exit code is set before the localMode test that guards the hang-up, so a local run gets the
// 62 but leaves DTR alone.
TEST(EndDoor, LogOffInALocalRunSetsTheCodeWithoutHangUp) {
  DoorHarness h;
  h.SetUpLocalCaller();
  caller.dropKind = kKindGtUser;
  EXPECT_EQ(h.Run([] { EndDoor("G"); }), 62);
  EXPECT_TRUE(h.line.dtr.empty());
}

// Kind 0 has no entry in the kinds table, so EndDoor shows the error in place of writing. Nothing
// arranged a code, hence the 0.
TEST(EndDoor, NoDropFileReadShowsTheWriteError) {
  DoorHarness h;
  h.SetUpLocalCaller();
  caller.dropKind = 0;
  EXPECT_EQ(h.Run([] { EndDoor("N"); }), 0);
  EXPECT_NE(h.Screen().RowText(20).find("Error writing System File!!"), std::string::npos);
}

}  // namespace
