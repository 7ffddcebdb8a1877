/*
 * Puts an eighteen-line TRIBBS.SYS through its reader, checks the global caller record and
 * compares the lines that the write-back produces. Each test starts from the same fixture and
 * swaps single lines by their number, counted from 1. WriteBack works on what Read left in caller,
 * so a test reads first, may then change caller, and writes last.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dropfile/caller_record.h"
#include "dropfile/frame.h"
#include "dropfile/kinds.h"
#include "support/drop_test_support.h"
#include "support/harness.h"

using testing_support::DoorHarness;

namespace {

const drop_test::DropKindFile kTriBbs{"TRIBBS.SYS", ReadTriBbs};

// Blanks around several lines: most are kept as read.
std::vector<std::string> Fixture() {
  return {"17",       "JOHN DOE  ", "SECRET ", " 100 ",   " N ",   "Y",
          "60",       "555-123-4567 ", "ANYTOWN, USA  ", "01/01/70", "3", "2",
          "2400",     "9600",       " L15 ",  "Y",      "THE BOARD ", " SAM SYSOP "};
}

TEST(TriBbs, ReadsTheRecordAndWritesItBack) {
  DoorHarness h;
  // The fixture holds no logon time, so the expected one comes from this clock: 09:05 is minute 9
  // * 60 + 5 = 545.
  h.SetTime(9, 5);
  kTriBbs.Read(h, Fixture());
  EXPECT_EQ(caller.dropKind, kKindTriBbs);
  EXPECT_EQ(caller.userRecordNumber, 17);
  EXPECT_EQ(caller.userName, "JOHN DOE  ");
  EXPECT_EQ(caller.firstName, "JOHN");
  EXPECT_EQ(caller.userPassword, "SECRET ");
  EXPECT_EQ(caller.securityLevel, 100);
  EXPECT_EQ(caller.expertMode, "N");
  EXPECT_EQ(caller.ansiRemote, -1);
  EXPECT_EQ(caller.colourRemote, 0) << "this kind never switches colour on";
  EXPECT_EQ(caller.timeAllowed, 60);
  EXPECT_EQ(caller.userCity, "ANYTOWN, USA  ");
  EXPECT_EQ(caller.nodeNumber, 3);
  EXPECT_EQ(caller.comPort, 2);
  EXPECT_EQ(caller.connectSpeed, "2400");
  EXPECT_EQ(caller.lineSpeed, "9600");
  EXPECT_EQ(caller.tribbsLine15, " L15 ");
  EXPECT_EQ(caller.errorCorrected, -1);
  EXPECT_EQ(caller.dropBbsName, "THE BOARD ");
  EXPECT_EQ(caller.sysopName, "SAM SYSOP");
  EXPECT_EQ(caller.localDisplay, -1);
  EXPECT_EQ(caller.logonTime, "09:05");
  EXPECT_EQ(caller.logonMinute, 545);
  EXPECT_EQ(caller.timesOn, 1);
  EXPECT_EQ(caller.lastCallDate, "01-01-80");

  caller.timeLeft = 35;
  std::vector<std::string> expected = Fixture();
  // Four lines come back changed: 4, 5 and 18 lose their outer blanks, and 7 carries timeLeft
  // instead of the 60 minutes read. The others must return with their blanks.
  expected[4 - 1] = "100";
  expected[5 - 1] = "N";
  expected[7 - 1] = "35";
  expected[18 - 1] = "SAM SYSOP";
  EXPECT_EQ(kTriBbs.WriteBack(h), expected);
}

TEST(TriBbs, SpeedLines) {
  struct Case {
    const char* line13;
    const char* line14;
    const char* connectSpeed;
    const char* lineSpeed;
    const char* back13;
    const char* back14;
  };
  const Case cases[] = {
      {"0", "0", "LOCAL", "LOCAL", "0", "0"},
      {"2400", "0", "2400", "2400", "2400", "2400"},
      {"0", "9600", "LOCAL", "9600", "0", "9600"},
      {" 0", "9600", " 0", "9600", " 0", "9600"},
  };
  for (const Case& c : cases) {
    DoorHarness h;
    kTriBbs.Read(h, drop_test::With(Fixture(), {{13, c.line13}, {14, c.line14}}));
    EXPECT_EQ(caller.connectSpeed, c.connectSpeed) << c.line13 << " / " << c.line14;
    EXPECT_EQ(caller.lineSpeed, c.lineSpeed) << c.line13 << " / " << c.line14;
    std::vector<std::string> back = kTriBbs.WriteBack(h);
    EXPECT_EQ(back[13 - 1], c.back13);
    EXPECT_EQ(back[14 - 1], c.back14);
  }
}

TEST(TriBbs, NameWithALeadingBlankGivesNoFirstName) {
  DoorHarness h;
  kTriBbs.Read(h, drop_test::With(Fixture(), {{2, " JOHN DOE"}}));
  EXPECT_EQ(caller.userName, " JOHN DOE");
  // The first name is the text before the first blank, which is empty here.
  EXPECT_EQ(caller.firstName, "");
}

TEST(TriBbs, AnsiAndErrorCorrectionMarks) {
  DoorHarness h;
  // " y" fails as a mark and goes back as a plain "N", not as it was read.
  kTriBbs.Read(h, drop_test::With(Fixture(), {{6, "N"}, {16, " y"}}));
  EXPECT_EQ(caller.ansiRemote, 0);
  EXPECT_EQ(caller.errorCorrected, 0);
  caller.ansiRemote = -1;  // the terminal answered the probe
  std::vector<std::string> back = kTriBbs.WriteBack(h);
  EXPECT_EQ(back[6 - 1], "Y");
  EXPECT_EQ(back[16 - 1], "N");
}

TEST(TriBbs, MissingFileIsFileNotFoundAt73) {
  kTriBbs.ExpectMissingAt(73);
}

}  // namespace
