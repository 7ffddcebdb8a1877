/*
 * Runs ReadUsersSys and WriteUsersSys on a small PCBoard directory and checks the caller record,
 * the files and the error log. UsersBbs lays out valid files, which a test may then spoil before
 * reading. Run gives -1 when the call returned and the exit code when the program ended, which is
 * 0 for the failures here. Write tests read first, since the writer patches the record kept by the
 * reader with values from caller. They compare whole files, so a stray byte shows up as well.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "dropfile/caller_record.h"
#include "dropfile/kinds.h"
#include "dropfile/pcboard.h"
#include "platform/console.h"
#include "support/harness.h"
#include "support/pcboard_files.h"

using namespace testing_support;

namespace {

// USERS.SYS beside PCBOARD.SYS in C:\PCB, PCBOARD.DAT of 90 lines (enough for this
// kind), the user file with the caller in record 2.
struct UsersBbs {
  explicit UsersBbs(DoorHarness& harness)
      : board(harness, {"pcb/PCBOARD.SYS", "pcb/PCBOARD.DAT", "pcb/USERS"}, PcboardSysFixture(), 90,
              "C:\\PCB\\USERS.SYS") {
    // The name on disk is lower case while the configured path is upper case, so the lookup has to
    // bridge the two.
    harness.WriteFile("pcb/users.sys", UsersSysFixture());
  }
  std::string Pcb() const { return board.h.ReadFile("pcb/PCBOARD.SYS"); }
  std::string Users() const { return board.h.ReadFile("pcb/users.sys"); }
  int Read() { return board.h.Run([] { ReadUsersSys(); }); }
  int Write() { return board.h.Run([] { WriteUsersSys(); }); }
  std::string LogLine() const { return board.LogLine(); }

  PcbInstall board;
};

TEST(ReadUsersSys, TakesTheCallerFromUsersSysAndTheLineFromPcboardSys) {
  DoorHarness h;
  UsersBbs bbs(h);
  ASSERT_EQ(bbs.Read(), -1) << h.ReadFile("LINTEL.ERR");
  EXPECT_EQ(caller.dropKind, kKindUsersSys);
  // From PCBOARD.SYS, without the password, language and full name.
  EXPECT_EQ(caller.connectSpeed, "14400");
  EXPECT_EQ(caller.lineSpeed, "38400");
  EXPECT_EQ(caller.localDisplay, -1);
  EXPECT_EQ(caller.firstName, "JOHN");
  EXPECT_EQ(caller.nodeNumber, 3);
  EXPECT_EQ(caller.timeAllowed, 45);
  EXPECT_EQ(caller.languageExt, "");
  // Three dates from the user file.
  EXPECT_EQ(caller.lastCallDate, "12-20-93");
  // Only the last call date is turned into a dashed form; this one and the expiration date stay as
  // the six characters read.
  EXPECT_EQ(caller.lastScanDate, "931201");
  EXPECT_EQ(caller.expirationDate, "941231");
  // ReadUsersSys takes the USERS.SYS fields last, so they win over anything the earlier files put
  // into caller.
  EXPECT_EQ(caller.securityLevel, 110) << "from USERS.SYS, not the user file";
  // USERS.SYS, NUL-padded texts included.
  EXPECT_EQ(caller.userName, "JOHN DOE");
  EXPECT_EQ(caller.userCity, "TORONTO");
  EXPECT_EQ(caller.userPassword, "SECRET");
  EXPECT_EQ(caller.dataPhone, "416-555-0101");
  EXPECT_EQ(caller.homePhone, "416-555-0102");
  EXPECT_EQ(caller.expertMode, "Y");
  EXPECT_EQ(caller.defaultProtocol, "Z");
  EXPECT_EQ(caller.timesOn, 321);
  EXPECT_EQ(caller.pageLength, 24);
  EXPECT_EQ(caller.totalUploads, 12);
  EXPECT_EQ(caller.totalDownloads, 34);
  // 65541 is 65536 + 5, so a 16-bit read of this field would give 5.
  EXPECT_EQ(caller.dailyDownloadBytes, 65541);
  EXPECT_EQ(caller.userComment, "LIKES PUZZLES");
  EXPECT_EQ(caller.elapsedTimeToday, 10);
  EXPECT_EQ(caller.lastConference, 7);
  EXPECT_EQ(caller.totalDownloadBytes, 3000000);
  EXPECT_EQ(caller.totalUploadBytes, 4000000);
  EXPECT_EQ(caller.deleteFlag, 2);
  EXPECT_EQ(caller.messagesRead, 40000);
  EXPECT_EQ(caller.messagesLeft, 77);
}

TEST(ReadUsersSys, ExpertModeIsByteOne) {
  DoorHarness h;
  UsersBbs bbs(h);
  std::string u = UsersSysFixture();
  // Byte 140 is compared with the number 1, so the letter Y does not switch expert mode on.
  u[140] = 'Y';
  h.WriteFile("pcb/users.sys", u);
  ASSERT_EQ(bbs.Read(), -1);
  EXPECT_EQ(caller.expertMode, "N");
}

// A display that draws nothing and counts the beeps sent to it.
struct BeepCounter final : platform::Display {
  void Present(const platform::Screen&) override {}
  void Beep() override { ++beeps; }
  int beeps = 0;
};

TEST(ReadUsersSys, ShortPcboardSysGivesTheMessageAndEnds) {
  // The record is 128 bytes long, so these are an empty file and one that is a single byte short.
  for (size_t length : {0, 127}) {
    SCOPED_TRACE(length);
    DoorHarness h;
    BeepCounter console;
    platform::SetDisplay(&console);
    UsersBbs bbs(h);
    h.WriteFile("pcb/PCBOARD.SYS", PcboardSysFixture().substr(0, length));
    // This key ends the four-second DelaySecondsOrKey early.
    h.SysopPresses("x", 1);
    EXPECT_EQ(bbs.Read(), 0);
    EXPECT_EQ(h.Screen().RowText(1).substr(0, 25), "Error reading PCBOARD.SYS");
    EXPECT_NE(h.sys.standardError.find("/pcb/PCBOARD.SYS: shorter than a record)\n"), std::string::npos)
        << h.sys.standardError;
    EXPECT_EQ(console.beeps, 1);
    EXPECT_LT(h.sys.waited, 3.0) << "a key cuts the pause short";
    // A short PCBOARD.SYS ends through ExitProgram and not ReportError, so no error log is
    // written.
    EXPECT_FALSE(std::filesystem::exists("LINTEL.ERR"));
    // The display is a local of this loop pass and must be unset before it goes away. The checks
    // above are EXPECT, since an ASSERT would return with the pointer still set.
    platform::SetDisplay(nullptr);
  }
}

TEST(ReadUsersSys, FailuresAreReportedAtTheirStep) {
  struct Case {
    const char* name;
    void (*spoil)(DoorHarness&);
    const char* logged;
  };
  // The cases follow the order in which ReadUsersSys opens its files, and each spoils one while
  // the earlier ones stay good. 53 stands for a missing file, 62 for one that ends too soon.
  const Case cases[] = {
      {"no PCBOARD.SYS", [](DoorHarness&) { std::filesystem::remove("pcb/PCBOARD.SYS"); },
       "Lintel: ERROR #  53  in Line 80 "},
      {"PCBOARD.DAT of 89 lines",
       [](DoorHarness& h) {
         // ReadUsersSys asks for 90 lines, so 89 is one too few.
         h.WriteFile("pcb/PCBOARD.DAT", PcboardDatFixture(89, "C:\\PCB\\USERS", "C:\\PCB\\CALLER"));
       },
       "Lintel: ERROR #  62  in Line 90 "},
      {"no user file", [](DoorHarness&) { std::filesystem::remove("pcb/USERS"); },
       "Lintel: ERROR #  53  in Line 100 "},
      {"user record past the end",
       [](DoorHarness& h) { h.WriteFile("pcb/USERS", UserRecordFixture(false)); },
       "Lintel: ERROR #  62  in Line 100 "},
      {"no USERS.SYS", [](DoorHarness&) { std::filesystem::remove("pcb/users.sys"); },
       "Lintel: ERROR #  53  in Line 110 "},
      {"USERS.SYS shorter than its record",
       [](DoorHarness& h) { h.WriteFile("pcb/users.sys", UsersSysFixture(0).substr(0, 257)); },
       "Lintel: ERROR #  62  in Line 110 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorHarness h;
    UsersBbs bbs(h);
    c.spoil(h);
    EXPECT_EQ(bbs.Read(), 0);
    EXPECT_EQ(bbs.LogLine(), c.logged);
  }
}

TEST(ReadUsersSys, EmptyConnectSpeedEndsSilently) {
  DoorHarness h;
  UsersBbs bbs(h);
  std::string sys = PcboardSysFixture();
  // Blanks out the connect speed with NULs. The run then ends with exit code 0 and no error log.
  sys.replace(18, 5, std::string(5, '\0'));
  h.WriteFile("pcb/PCBOARD.SYS", sys);
  EXPECT_EQ(bbs.Read(), 0);
  EXPECT_FALSE(std::filesystem::exists("LINTEL.ERR"));
}

// Sets what a finished call leaves behind. It has to follow Read, which would put the level back
// to 110.
void AfterTheCall() {
  caller.minutesOnline = 25;
  caller.timeLeft = 20;
  caller.securityLevel = 111;
  caller.localMode = 0;
}

TEST(WriteUsersSys, ReturnUpdatesBothRecordsAndKeepsEveryOtherByte) {
  DoorHarness h;
  UsersBbs bbs(h);
  ASSERT_EQ(bbs.Read(), -1);
  std::string pcbBefore = bbs.Pcb(), usersBefore = bbs.Users();
  AfterTheCall();
  caller.timeAdjust = -5;  // the sysop gave five minutes
  caller.languageExt = ".ENG";
  h.SetTime(14, 30, 5);
  ASSERT_EQ(bbs.Write(), -1) << h.ReadFile("LINTEL.ERR");

  std::string pcb = pcbBefore;
  // Two 16-bit fields of PCBOARD.SYS change on a return: the minutes online and the time left.
  pcb.replace(54, 2, Le16(25));
  pcb.replace(109, 2, Le16(20));
  EXPECT_EQ(bbs.Pcb(), pcb) << "the language extension is not this kind's to write";

  std::string users = usersBefore;
  users[39] = '\x01';
  users.replace(134, 6, "14:30 ");
  users.replace(145, 2, Le16(111));
  // A return counts the adjustment but not the 25 minutes online: 10 - 5 = 5.
  users.replace(220, 2, Le16(10 - 5));
  EXPECT_EQ(bbs.Users(), users) << "day number kept, messages read above 32767 kept";
  // The writer handles 258 bytes; the 12 after them must survive.
  EXPECT_EQ(bbs.Users().size(), 270u);
  EXPECT_FALSE(std::filesystem::exists("pcb/CALLER3"));
}

TEST(WriteUsersSys, LogoffBlanksPcboardSysLogsAndCountsTheMinutes) {
  DoorHarness h;
  UsersBbs bbs(h);
  ASSERT_EQ(bbs.Read(), -1);
  std::string usersBefore = bbs.Users();
  AfterTheCall();
  caller.logoffRequested = 1;
  h.SetDate(1993, 12, 20);
  h.SetTime(9, 5, 0);
  ASSERT_EQ(bbs.Write(), -1) << h.ReadFile("LINTEL.ERR");

  // Nine characters and 119 blanks fill the 128-byte record, and the pattern behind it lies
  // outside.
  EXPECT_EQ(bbs.Pcb(), "-1 0-1 0 " + std::string(119, ' ') + Pattern(16, 50));
  std::string log = h.ReadFile("pcb/CALLER3");
  // Entries are 64 bytes, 62 of text plus CR LF, so the third one starts at 128.
  ASSERT_EQ(log.size(), 4u * 64);
  EXPECT_EQ(log.substr(128, 64),
            Padded("12-20-93 (09:05) (3) JOHN DOE Off Normally", 62) + "\r\n");
  std::string users = usersBefore;
  users[39] = '\x01';
  // The day number is written on a log-off only: 93 * 36525 / 100 = 33968, plus 20 and 334, makes
  // 34322.
  users.replace(132, 2, Le16(34322));
  users.replace(134, 6, "09:05 ");
  users.replace(145, 2, Le16(111));
  // A log-off adds the minutes online to those already used today.
  users.replace(220, 2, Le16(10 + 25));
  EXPECT_EQ(bbs.Users(), users);
}

TEST(WriteUsersSys, LocalLogoffWritesNoCallerLogEntry) {
  DoorHarness h;
  UsersBbs bbs(h);
  ASSERT_EQ(bbs.Read(), -1);
  caller.localMode = 1;
  caller.logoffRequested = 1;
  ASSERT_EQ(bbs.Write(), -1);
  // A local log-off still blanks PCBOARD.SYS; it is just the caller log that is left out.
  EXPECT_EQ(bbs.Pcb().substr(9, 119), std::string(119, ' '));
  EXPECT_FALSE(std::filesystem::exists("pcb/CALLER3"));
}

TEST(WriteUsersSys, FailuresEndAtTheirStep) {
  struct Case {
    const char* name;
    const char* replaced;  // by a directory
    int16_t logoff;
    const char* logged;
  };
  const Case cases[] = {
      {"PCBOARD.SYS on logoff", "pcb/PCBOARD.SYS", 1, "Lintel: ERROR #  75  in Line 9924 "},
      {"PCBOARD.SYS on return", "pcb/PCBOARD.SYS", 0, "Lintel: ERROR #  75  in Line 180 "},
      {"USERS.SYS", "pcb/users.sys", 0, "Lintel: ERROR #  75  in Line 9930 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorHarness h;
    UsersBbs bbs(h);
    ASSERT_EQ(bbs.Read(), -1);
    caller.logoffRequested = c.logoff;
    caller.localMode = 1;
    std::filesystem::remove(c.replaced);
    // A directory under the file's name makes the write fail with error 75. It is put there after
    // Read, which needs the real file.
    std::filesystem::create_directory(c.replaced);
    EXPECT_EQ(bbs.Write(), 0);
    EXPECT_EQ(bbs.LogLine(), c.logged);
  }
}

TEST(UsersSysDayNumber, CountsAsTheBbsDoes) {
  EXPECT_EQ(UsersSysDayNumber(1993, 12, 20), 34322);
  EXPECT_EQ(UsersSysDayNumber(1900, 1, 1), 1);
  EXPECT_EQ(UsersSysDayNumber(1996, 3, 1), 35064 + 1 + 59) << "no leap day";
  // The sum is 45656, which fits 16 bits only when they are unsigned.
  EXPECT_EQ(UsersSysDayNumber(2024, 12, 31), 45291 + 31 + 334);
}

}  // namespace
