/*
 * Runs StartDoor against a simulated system, screen and line, and checks the caller record, the
 * screen, the error log and the bytes sent. The tests write a configuration and a drop file, set
 * the command tail, and run the start inside the harness, which catches the end of the program. A
 * result of -1 means that StartDoor returned and the door may go on; 0 is the exit code of a start
 * that gave up. Error 53 in the log marks a configuration file that was not found.
 */
#include "door/start.h"

#include <gtest/gtest.h>

#include "dropfile/caller_record.h"
#include "serial/serial.h"
#include "support/harness.h"
#include "dropfile/kinds.h"

using testing_support::DoorHarness;

namespace {

using testing_support::kDoorSys;

// The digit after the slash is the interrupt line, %IRQ% takes it from the environment, and a
// letter gives 0. The last case has blanks at both ends, which must harm neither the path nor the
// number.
TEST(StartDoor, CommandTailGivesPathAndInterruptLine) {
  struct Case {
    const char* tail;
    const char* irqEnv;
    int16_t irq;
  } cases[] = {{"door.cfg /5", "", 5}, {"door.cfg /%IRQ%", "7", 7}, {"door.cfg /x", "", 0},
               {"door.cfg", "", 0},    {"  door.cfg /3 ", "", 3}};
  for (const Case& c : cases) {
    DoorHarness h;
    h.sys.env = {{"IRQ", c.irqEnv}};
    h.WriteFile("door.cfg", "DOOR.SYS\r\nBBS\r\nSYS\r\nOP\r\n");
    h.WriteFile("DOOR.SYS", kDoorSys);
    h.ConnectLine();
    SetCommandTail(c.tail);
    EXPECT_EQ(h.Run([] { StartDoor(); }), -1) << c.tail;
    EXPECT_EQ(caller.irqLine, c.irq) << c.tail;
    EXPECT_EQ(caller.bbsName, "BBS");
    EXPECT_EQ(caller.sysopName, "SYS OP");
  }
}

// The first word is the path whatever it looks like, so "/5" is looked up as a file and reported
// missing, and door.cfg is never tried.
TEST(StartDoor, SlashFirstIsTakenAsTheConfigurationPath) {
  DoorHarness h;
  SetCommandTail("/5 door.cfg");
  EXPECT_EQ(h.Run([] { StartDoor(); }), 0);
  EXPECT_NE(h.ReadFile("LINTEL.ERR").find("#  53  in Line 10 "), std::string::npos);
}

TEST(StartDoor, LocalAsAWordStartsLocally) {
  // No door.cfg is written for these tails. A start that tried to read it would end with error 53
  // and not with -1.
  for (const char* tail : {"LOCAL", "door.cfg local", "door.cfg /5 Local", "  local  "}) {
    DoorHarness h;
    h.SetTime(9, 5, 0);
    h.SetDate(1994, 12, 20);
    SetCommandTail(tail);
    EXPECT_EQ(h.Run([] { StartDoor(); }), -1) << tail;
    EXPECT_EQ(caller.userName, "SysOp");
    EXPECT_EQ(caller.localMode, 1);
    EXPECT_EQ(caller.timeAllowed, 999);
    EXPECT_EQ(caller.bbsName, "Local");
    EXPECT_EQ(caller.logonTime, "09:05");
    // 9 * 60 + 5 = 545, the same moment as the "09:05" above counted in minutes from midnight.
    EXPECT_EQ(caller.logonMinute, 545);
    EXPECT_EQ(caller.lastCallDate, "122094");
    // No drop file is read on a local start, so no kind is recorded.
    EXPECT_EQ(caller.dropKind, 0);
    EXPECT_EQ(caller.ansiRemote, -1);
    EXPECT_EQ(caller.timeLeft, 999);
  }
}

// The word test must hold against LOCAL as a directory, as the start of a word and as its end. The
// missing file is used on purpose: error 53 shows that the start went on to the configuration
// instead of the local values.
TEST(StartDoor, LocalInsideAPathIsNoLocalStart) {
  for (const char* tail : {"/usr/local/door.cfg", "/srv/LOCAL/door.cfg /5", "door.cfg LOCALLY",
                           "door.cfg XLOCAL", "localdoor.cfg"}) {
    DoorHarness h;
    SetCommandTail(tail);
    EXPECT_EQ(h.Run([] { StartDoor(); }), 0) << tail;  // the file is not there
    EXPECT_NE(caller.userName, "SysOp") << tail;
    EXPECT_NE(h.ReadFile("LINTEL.ERR").find("#  53  in Line 10 "), std::string::npos) << tail;
  }
}

TEST(StartDoor, NoConfigurationPathShowsTheBannerAndEnds) {
  DoorHarness h;
  SetCommandTail("");
  EXPECT_EQ(h.Run([] { StartDoor(); }), 0);
  EXPECT_NE(h.Screen().RowText(20).find("No Configuration file has been specified!"),
            std::string::npos);
  // Forgetting the configuration is answered on the screen and does not count as a logged error.
  EXPECT_EQ(h.ReadFile("LINTEL.ERR"), "");
}

TEST(StartDoor, ShortConfigurationIsInputPastEnd) {
  DoorHarness h;
  // Three lines, each ended by CR LF. The end of the last one must not count as an empty fourth
  // line, or the file would pass the check for four.
  h.WriteFile("door.cfg", "DOOR.SYS\r\nBBS\r\nSYS\r\n");
  SetCommandTail("door.cfg");
  EXPECT_EQ(h.Run([] { StartDoor(); }), 0);
  EXPECT_NE(h.ReadFile("LINTEL.ERR").find("Lintel: ERROR #  62  in Line 10  ON "),
            std::string::npos);
}

TEST(StartDoor, UnknownKindIsAConfigurationErrorListingEveryKind) {
  DoorHarness h;
  h.WriteFile("door.cfg", "C:\\BBS\\NOTES.TXT\r\nBBS\r\nSYS\r\nOP\r\n");
  SetCommandTail("door.cfg");
  EXPECT_EQ(h.Run([] { StartDoor(); }), 0);
  std::string screen;
  // Rows are joined with a line feed, so a text searched for below is found only if it stands on
  // one row.
  for (int r = 1; r <= 23; ++r) screen += h.Screen().RowText(r) + "\n";
  EXPECT_NE(screen.find("Configuration error!  You must specify the path to one of the following:"),
            std::string::npos);
  // These six names with their commas and blanks take exactly 72 characters, the width given to
  // ListInLines. The next name would go past it and so starts a new row.
  EXPECT_NE(screen.find("PCBOARD.SYS, USERS.SYS, DOOR.SYS, CALLINFO.BBS, CHAIN.TXT, DORINFOx.DEF,"),
            std::string::npos) << screen;
  EXPECT_NE(screen.find("GTUSER.BBS, TRIBBS.SYS or DOOR32.SYS"), std::string::npos) << screen;
  // The row is cut at 79 characters and this part takes 36, so the check needs a harness directory
  // of at most 43 characters.
  EXPECT_NE(screen.find("/door.cfg line 1 is C:\\BBS\\NOTES.TXT"), std::string::npos) << screen;
  EXPECT_NE(h.sys.standardError.find("tumbler: Configuration error! /"), std::string::npos);
  EXPECT_NE(h.sys.standardError.find("or DOOR32.SYS\n"), std::string::npos) << h.sys.standardError;
  EXPECT_EQ(h.ReadFile("LINTEL.ERR"), "");
}

TEST(StartDoor, PcbDriveIsReplacedOnce) {
  DoorHarness h;
  h.sys.env = {{"PCBDRIVE", "c:"}};
  h.WriteFile("door.cfg", "%PCBDRIVE%\\X\\%PCBDRIVE%NOPE.TXT\r\nBBS\r\nSYS\r\nOP\r\n");
  SetCommandTail("door.cfg");
  // The result is not checked, since NOPE.TXT is no known kind and the run ends there. The path is
  // already in the record by then.
  h.Run([] { StartDoor(); });
  // The second %PCBDRIVE% stays as written, and the small c shows that the environment's value is
  // put in after the path was changed to capitals.
  EXPECT_EQ(caller.dropFilePath, "c:\\X\\%PCBDRIVE%NOPE.TXT");
}

// The version is tested before the configuration is opened, so no door.cfg is needed. The text on
// row 20 comes from ending the door with "N".
TEST(StartDoor, OldDosVersionEndsWithTheWriteError) {
  DoorHarness h;
  h.sys.dosMajor = 2;
  SetCommandTail("door.cfg");
  EXPECT_EQ(h.Run([] { StartDoor(); }), 0);
  EXPECT_NE(h.Screen().RowText(20).find("Error writing System File!!"), std::string::npos);
}

TEST(StartDoor, RemoteDoorSysCallerOpensTheLine) {
  DoorHarness h;
  h.WriteFile("door.cfg", "DOOR.SYS\r\nBBS\r\nSYS\r\nOP\r\n");
  // The configuration says DOOR.SYS, so the drop file too must be found without regard to case.
  h.WriteFile("door.sys", kDoorSys);  // the BBS wrote it in small letters
  h.ConnectLine();
  SetCommandTail("door.cfg");
  EXPECT_EQ(h.Run([] { StartDoor(); }), -1);
  EXPECT_EQ(caller.dropKind, kKindDoorSys);
  EXPECT_EQ(caller.localMode, 0);
  EXPECT_EQ(caller.firstName, "JOHN");
  EXPECT_TRUE(SerialIsOpen());
  // Both screens were cleared; until the probe answers, the caller is a plain terminal
  // and gets a form feed.
  EXPECT_EQ(h.Sent(), "\x0c");
}

// An unknown value falls back to cp437 and the start still succeeds. In the local case the
// variable is valid, but StartDoor sets the charset just for a remote caller, so utf-8 must not
// show.
TEST(StartDoor, CharsetVariableSetsTheCallersLine) {
  struct Case {
    const char* label;
    const char* value;  // nullptr: not set
    bool local;
    LineCharset charset;
  } cases[] = {
      {"not set", nullptr, false, LineCharset::Cp437},
      {"utf-8", "utf-8", false, LineCharset::Utf8},
      {"UTF8 with blanks", " UTF8 ", false, LineCharset::Utf8},
      {"auto", "Auto", false, LineCharset::Auto},
      {"cp437", "cp437", false, LineCharset::Cp437},
      {"unknown", "latin1", false, LineCharset::Cp437},
      {"a local start has no line", "utf-8", true, LineCharset::Cp437},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    DoorHarness h;
    h.WriteFile("door.cfg", "DOOR.SYS\r\nBBS\r\nSYS\r\nOP\r\n");
    h.WriteFile("DOOR.SYS", kDoorSys);
    if (c.value != nullptr) h.sys.env = {{"TUMBLER_CHARSET", c.value}};
    h.ConnectLine();
    SetCommandTail(c.local ? "door.cfg LOCAL" : "door.cfg");
    EXPECT_EQ(h.Run([] { StartDoor(); }), -1);
    EXPECT_EQ(SerialCharset(), c.charset);
  }
}

TEST(StartDoor, ALineThatCannotBeOpenedIsTrapped) {
  DoorHarness h;
  h.WriteFile("door.cfg", "DOOR.SYS\r\nBBS\r\nSYS\r\nOP\r\n");
  h.WriteFile("DOOR.SYS", kDoorSys);
  // Stands in for a device that fails to open. It gives no line and a reason, which StartDoor must
  // turn into a logged error 68 and not a crash on the null pointer.
  SetLineFactory([](int, std::string& e) -> std::unique_ptr<LineDevice> {
    e = "no such device";
    return nullptr;
  });
  SetCommandTail("door.cfg");
  EXPECT_EQ(h.Run([] { StartDoor(); }), 0);
  EXPECT_NE(h.ReadFile("LINTEL.ERR").find("#  68  in Line 21 "), std::string::npos);
}

}  // namespace
