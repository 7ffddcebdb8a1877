#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "dropfile/caller_record.h"
#include "dropfile/kinds.h"
#include "support/harness.h"
#include "support/pcboard_files.h"

using namespace testing_support;

namespace {

// A PCBoard installation under C:\PCB, spelt in other cases on disk, as a Linux
// copy of a DOS BBS often is.
struct PcbBbs {
  // The defaults give a setup that reads without error: 119 lines are enough for PCBOARD.DAT,
  // while the 118-line case below ends in Input Past End. The last argument is a DOS path that has
  // to be matched to the lower-case name on disk.
  explicit PcbBbs(DoorHarness& harness, const std::string& sys = PcboardSysFixture(),
                  int datLines = 119)
      : board(harness, {"pcb/pcboard.sys", "pcb/Pcboard.Dat", "pcb/users"}, sys, datLines,
              "C:\\PCB\\PCBOARD.SYS") {}
  std::string Sys() const { return board.h.ReadFile("pcb/pcboard.sys"); }
  // Gives -1 when the reader returns normally and 0 when it ends the run instead, on an error or,
  // for a blank speed, silently.
  int Read() { return board.h.Run([] { ReadPcboardSys(); }); }
  std::string LogLine() const { return board.LogLine(); }

  PcbInstall board;
};

TEST(ReadPcboardSys, FillsTheCallerFromRecordDatAndUserFile) {
  DoorHarness h;
  PcbBbs bbs(h);
  ASSERT_EQ(bbs.Read(), -1) << h.ReadFile("LINTEL.ERR");
  EXPECT_EQ(caller.dropKind, kKindPcboardSys);
  EXPECT_EQ(caller.localDisplay, -1);
  EXPECT_EQ(caller.printOn, 0);
  EXPECT_EQ(caller.pageOn, -1);
  EXPECT_EQ(caller.alarmOn, 0);
  EXPECT_EQ(caller.afterCallMark, "") << "a blank mark is no mark";
  EXPECT_EQ(caller.errorCorrected, -1);
  EXPECT_EQ(caller.graphicsMode, "Y");
  EXPECT_EQ(caller.colourRemote, -1);
  EXPECT_EQ(caller.nodeChatStatus, "A");
  EXPECT_EQ(caller.lineSpeed, "38400");
  EXPECT_EQ(caller.connectSpeed, "14400");
  EXPECT_EQ(caller.userRecordNumber, 2);
  EXPECT_EQ(caller.firstName, "JOHN") << "NUL padding is padding";
  EXPECT_EQ(caller.userPassword, "SECRET");
  EXPECT_EQ(caller.logonMinute, 600);
  EXPECT_EQ(caller.logonTime, "10:00");
  // The record holds this limit in K and the caller record in bytes, so 500 becomes 512000.
  EXPECT_EQ(caller.allowedBytes, 500 * 1024);
  EXPECT_EQ(caller.conferenceNumber, std::string(1, '\x05'));
  EXPECT_EQ(caller.languageExt, ".SPA");
  EXPECT_EQ(caller.userName, "JOHN DOE");
  EXPECT_EQ(caller.timeAllowed, 45);
  EXPECT_EQ(caller.nodeNumber, 3);
  EXPECT_EQ(caller.comPort, 2);
  EXPECT_EQ(caller.usersFilePath, "C:\\PCB\\USERS");
  EXPECT_EQ(caller.callerLogPath, "C:\\PCB\\CALLER");
  // Record 2 of the user file.
  EXPECT_EQ(caller.userCity, "TORONTO ON");
  EXPECT_EQ(caller.dataPhone, "416-555-0101");
  EXPECT_EQ(caller.homePhone, "416-555-0102");
  EXPECT_EQ(caller.lastCallDate, "12-20-93");
  EXPECT_EQ(caller.expertMode, "Y");
  EXPECT_EQ(caller.defaultProtocol, "Z");
  EXPECT_EQ(caller.lastScanDate, "931201");
  EXPECT_EQ(caller.securityLevel, 200) << "the byte is unsigned";
  EXPECT_EQ(caller.timesOn, 1234);
  EXPECT_EQ(caller.pageLength, 23);
  EXPECT_EQ(caller.totalUploads, 7);
  EXPECT_EQ(caller.totalDownloads, -1) << "16-bit signed, widened";
  EXPECT_EQ(caller.userComment, "LIKES PUZZLES");
  EXPECT_EQ(caller.elapsedTimeToday, 10);
  EXPECT_EQ(caller.expirationDate, "941231");
}

TEST(ReadPcboardSys, SpeedIsUpperCasedSoLocalInAnyCaseIsLocal) {
  DoorHarness h;
  std::string sys = PcboardSysFixture();
  // The speed takes five bytes from offset 18; a replacement of the same length keeps the later
  // offsets in place.
  sys.replace(18, 5, "local");
  PcbBbs bbs(h, sys);
  ASSERT_EQ(bbs.Read(), -1);
  EXPECT_EQ(caller.connectSpeed, "LOCAL");
}

TEST(ReadPcboardSys, PcbdatNamesTheConfigurationFileElsewhere) {
  DoorHarness h;
  PcbBbs bbs(h);
  std::filesystem::remove("pcb/Pcboard.Dat");
  // LF line ends and blanks around the paths, as an editor on Linux may leave them.
  h.WriteFile("other.dat", PcboardDatFixture(119, "  C:\\PCB\\USERS ", "C:\\PCB\\CALLER  ", "\n"));
  h.sys.env.push_back({"PCBDAT", h.Dir() + "/other.dat"});
  ASSERT_EQ(bbs.Read(), -1) << h.ReadFile("LINTEL.ERR");
  EXPECT_EQ(caller.usersFilePath, "C:\\PCB\\USERS");
  EXPECT_EQ(caller.callerLogPath, "C:\\PCB\\CALLER");
  EXPECT_EQ(caller.userCity, "TORONTO ON");
}

TEST(ReadPcboardSys, EmptyConnectSpeedEndsSilently) {
  DoorHarness h;
  // The record a logoff leaves behind: flags and mark, then blanks.
  std::string blanked = "-1 0-1 0X" + std::string(119, ' ');
  PcbBbs bbs(h, blanked);
  std::filesystem::remove("pcb/Pcboard.Dat");  // never reached
  EXPECT_EQ(bbs.Read(), 0);
  EXPECT_FALSE(std::filesystem::exists("LINTEL.ERR"));
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(h.Screen().RowText(row), std::string(80, ' '));
  EXPECT_EQ(bbs.Sys(), blanked) << "nothing written";
}

TEST(ReadPcboardSys, FailuresAreReportedAtTheirStep) {
  struct Case {
    const char* name;
    // Damages one file after the complete setup is built, so the steps before that file still
    // succeed.
    void (*spoil)(DoorHarness&);
    const char* logged;
    const char* named;  // the file, as standard error names it
  };
  // User records are 400 bytes long, so the 700 bytes left in the last case hold record 1 and 300
  // bytes of record 2.
  const Case cases[] = {
      {"no PCBOARD.SYS", [](DoorHarness&) { std::filesystem::remove("pcb/pcboard.sys"); },
       "Lintel: ERROR #  53  in Line 50 ",
       "pcb/PCBOARD.SYS: File not found)"},
      {"PCBOARD.SYS shorter than its record",
       [](DoorHarness& h) { h.WriteFile("pcb/pcboard.sys", PcboardSysFixture(0).substr(0, 100)); },
       "Lintel: ERROR #  62  in Line 50 ",
       "pcb/pcboard.sys: Input Past End)"},
      {"empty PCBOARD.SYS", [](DoorHarness& h) { h.WriteFile("pcb/pcboard.sys", ""); },
       "Lintel: ERROR #  62  in Line 50 ",
       "pcb/pcboard.sys: Input Past End)"},
      {"no PCBOARD.DAT", [](DoorHarness&) { std::filesystem::remove("pcb/Pcboard.Dat"); },
       "Lintel: ERROR #  53  in Line 60 ",
       "pcb/PCBOARD.DAT: File not found)"},
      {"PCBOARD.DAT of 118 lines",
       [](DoorHarness& h) {
         h.WriteFile("pcb/Pcboard.Dat", PcboardDatFixture(118, "C:\\PCB\\USERS", "C:\\PCB\\CALLER"));
       },
       "Lintel: ERROR #  62  in Line 60 ",
       "pcb/Pcboard.Dat: Input Past End)"},
      {"no user file", [](DoorHarness&) { std::filesystem::remove("pcb/users"); },
       "Lintel: ERROR #  53  in Line 70 ",
       "pcb/USERS, record 2: File not found)"},
      {"user record 0",
       [](DoorHarness& h) {
         std::string s = PcboardSysFixture();
         s.replace(23, 2, Le16(0));
         h.WriteFile("pcb/pcboard.sys", s);
       },
       "Lintel: ERROR #  63  in Line 70 ",
       "pcb/USERS, record 0: Bad record number)"},
      {"negative user record",
       [](DoorHarness& h) {
         std::string s = PcboardSysFixture();
         s.replace(23, 2, Le16(-3));
         h.WriteFile("pcb/pcboard.sys", s);
       },
       "Lintel: ERROR #  63  in Line 70 ",
       "pcb/USERS, record -3: Bad record number)"},
      {"user record past the end",
       [](DoorHarness& h) {
         std::string s = PcboardSysFixture();
         // 32767 is the largest value the signed field can hold. It is a valid record number, so
         // the error is 62 and not 63.
         s.replace(23, 2, Le16(32767));
         h.WriteFile("pcb/pcboard.sys", s);
       },
       "Lintel: ERROR #  62  in Line 70 ",
       "pcb/USERS, record 32767: Input Past End)"},
      {"user file ends inside the record",
       [](DoorHarness& h) { h.WriteFile("pcb/users", UserFileFixture().substr(0, 700)); },
       "Lintel: ERROR #  62  in Line 70 ",
       "pcb/USERS, record 2: Input Past End)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorHarness h;
    PcbBbs bbs(h);
    c.spoil(h);
    EXPECT_EQ(bbs.Read(), 0);
    EXPECT_EQ(bbs.LogLine(), c.logged);
    EXPECT_NE(h.sys.standardError.find(std::string("/") + c.named + "\n"), std::string::npos)
        << h.sys.standardError;
  }
}

// Leaves the caller in the state the door's run left: toggles changed by the sysop,
// the clock counted.
void AfterTheCall() {
  // The two toggles, the mark and the byte limit differ from what the fixture gives, so a field
  // left unwritten shows up in the comparison.
  caller.printOn = -1;
  caller.localDisplay = 0;
  caller.afterCallMark = "X";
  caller.minutesOnline = 25;
  caller.timeLeft = 30;
  // 615400 bytes is no whole number of K; the record gets 600 and the remainder is dropped.
  caller.allowedBytes = 600 * 1024 + 1000;
}

TEST(WritePcboardSys, ReturnStoresTheDoorsFieldsAndKeepsEveryOtherByte) {
  DoorHarness h;
  PcbBbs bbs(h);
  ASSERT_EQ(bbs.Read(), -1);
  std::string before = bbs.Sys();
  AfterTheCall();
  ASSERT_EQ(h.Run([] { WritePcboardSys(); }), -1) << h.ReadFile("LINTEL.ERR");

  // Starts from the bytes as read and patches the fields the door owns, so a stray change anywhere
  // else in the 144 bytes fails the comparison.
  std::string want = before;
  // Four two-character flags: display 0, print -1, page -1, alarm 0, with a blank before each 0.
  want.replace(0, 8, " 0-1-1 0");
  want.replace(8, 1, "X");
  want.replace(54, 2, Le16(25));
  want.replace(63, 2, Le16(600));
  want.replace(109, 2, Le16(30));
  EXPECT_EQ(bbs.Sys(), want);
  EXPECT_EQ(bbs.Sys().size(), 144u);
  EXPECT_FALSE(std::filesystem::exists("pcb/Caller3")) << "no log entry on a return";
}

// An empty mark has to overwrite the old N, or the mark would survive in the file after being
// toggled off.
TEST(WritePcboardSys, ReturnWritesABlankMarkAsABlank) {
  DoorHarness h;
  std::string sys = PcboardSysFixture();
  sys[8] = 'N';
  PcbBbs bbs(h, sys);
  ASSERT_EQ(bbs.Read(), -1);
  EXPECT_EQ(caller.afterCallMark, "N");
  caller.afterCallMark = "";  // the sysop toggled it off
  ASSERT_EQ(h.Run([] { WritePcboardSys(); }), -1);
  EXPECT_EQ(bbs.Sys()[8], ' ');
}

TEST(WritePcboardSys, LogoffBlanksTheRecordAndAppendsToTheNodesCallerLog) {
  DoorHarness h;
  PcbBbs bbs(h);
  // An existing log whose length is no whole number of 64-byte records: the entry
  // goes after the last whole record.
  std::string old = std::string(62, 'a') + "\r\n" + "partial";
  h.WriteFile("pcb/Caller3", old);
  ASSERT_EQ(bbs.Read(), -1);
  AfterTheCall();
  // Selects the logoff path; the same state without it gives the return tested above.
  caller.logoffRequested = 1;
  h.SetDate(1993, 12, 20);
  h.SetTime(14, 30, 5);
  ASSERT_EQ(h.Run([] { WritePcboardSys(); }), -1) << h.ReadFile("LINTEL.ERR");

  // Nine bytes of flags and mark plus 119 blanks make the 128-byte record; the pattern is the last
  // 16 of the file's 144 bytes.
  EXPECT_EQ(bbs.Sys(), " 0-1-1 0X" + std::string(119, ' ') + Pattern(16, 50))
      << "the newer fields beyond the record stay";
  std::string log = h.ReadFile("pcb/Caller3");
  // One old record and four new ones: the entry starts at byte 64, so the seven bytes of the
  // partial record are overwritten.
  ASSERT_EQ(log.size(), 5u * 64);
  EXPECT_EQ(log.substr(0, 64), old.substr(0, 64));
  EXPECT_EQ(log.substr(64), Padded("      Logged off from (Tumbler)", 62) + "\r\n" +
                                Padded("      Minutes Used: 25", 62) + "\r\n" +
                                Padded("12-20-93 (14:30) (3) JOHN DOE Off Normally", 62) + "\r\n" +
                                std::string(62, '*') + "\r\n");
}

TEST(WritePcboardSys, LogoffCreatesTheLogAndCutsLongLines) {
  DoorHarness h;
  PcbBbs bbs(h);
  ASSERT_EQ(bbs.Read(), -1);
  caller.logoffRequested = 1;
  // A negative count has its sign where a positive one has a blank.
  caller.minutesOnline = -2;
  caller.userName = std::string(70, 'N');
  ASSERT_EQ(h.Run([] { WritePcboardSys(); }), -1);
  std::string log = h.ReadFile("pcb/CALLER3");
  ASSERT_EQ(log.size(), 4u * 64);
  EXPECT_EQ(log.substr(64, 64), Padded("      Minutes Used:-2", 62) + "\r\n");
  // The third line starts at 128. Date, time and node take 21 characters, so 70 more would reach
  // 91; the cut at 62 leaves NN in columns 60 and 61 before the line end.
  EXPECT_EQ(log.substr(128 + 60, 4), "NN\r\n");
}

TEST(WritePcboardSys, NodeZeroLogsToTheBaseName) {
  DoorHarness h;
  std::string sys = PcboardSysFixture();
  // The byte at offset 111 gives the node number. Node 3 logs to CALLER3, while 0 adds no digit.
  sys[111] = '\0';
  PcbBbs bbs(h, sys);
  ASSERT_EQ(bbs.Read(), -1);
  caller.logoffRequested = 1;
  ASSERT_EQ(h.Run([] { WritePcboardSys(); }), -1);
  EXPECT_EQ(h.ReadFile("pcb/CALLER").size(), 4u * 64);
}

// A directory in the place of PCBOARD.SYS gives error 75, and a missing directory for the log
// gives 53; both end the run at the same line number.
TEST(WritePcboardSys, FailuresEndAt9921) {
  {
    DoorHarness h;
    PcbBbs bbs(h);
    ASSERT_EQ(bbs.Read(), -1);
    // PCBOARD.SYS has turned into something that cannot be rewritten.
    std::filesystem::remove("pcb/pcboard.sys");
    std::filesystem::create_directory("pcb/pcboard.sys");
    EXPECT_EQ(h.Run([] { WritePcboardSys(); }), 0);
    EXPECT_EQ(bbs.LogLine(), "Lintel: ERROR #  75  in Line 9921 ");
  }
  {
    DoorHarness h;
    PcbBbs bbs(h);
    ASSERT_EQ(bbs.Read(), -1);
    // The log path is taken from the caller record at write time, so changing it after the read is
    // enough to make the logoff fail.
    caller.callerLogPath = "C:\\NOWHERE\\CALLER";
    caller.logoffRequested = 1;
    EXPECT_EQ(h.Run([] { WritePcboardSys(); }), 0);
    EXPECT_EQ(bbs.LogLine(), "Lintel: ERROR #  53  in Line 9921 ");
  }
}

}  // namespace
