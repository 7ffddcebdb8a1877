/*
 * Checks the CHAIN.TXT reader, which fills the shared record from a text file and has no writer of
 * its own. The tests read a full fixture, variants of single lines and a shortened file, then
 * compare the fields of caller. One test also calls the general WriteDropFile after a read, to
 * show that this kind leaves the file byte for byte as it was.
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

const drop_test::DropKindFile kChainTxt{"CHAIN.TXT", ReadChainTxt};

// A WWIV CHAIN.TXT (31 lines, of which the door reads 29).
std::vector<std::string> Fixture() {
  return {"17",  "JD",    "JOHN DOE", "",     "33",   "M",    "0",     "12/19/94",
          "80",  "25",    "100",      "0",    "0",    "1",    "1",     "3600",
          "C:\\WWIV\\GFILES\\", "C:\\WWIV\\DATA\\", "941220.LOG", "2400", "2",
          "THE BOARD", "SYSOP", "51300", "120", "500", "5", "1200", "12", "8N1", "extra"};
}


TEST(ChainTxt, ReadsTheRecordAndLeavesTheFileAlone) {
  DoorHarness h;
  // The logon time is taken from the clock, so the clock must be set before the read. 14:20 is
  // minute 14 * 60 + 20 = 860.
  h.SetTime(14, 20);
  // LF endings, a trailing blank and no end on the last line: nothing is normalised.
  const std::string contents = drop_test::Lf(Fixture()) + "unended ";
  kChainTxt.ReadText(h, contents);
  EXPECT_EQ(caller.dropKind, kKindChainTxt);
  EXPECT_EQ(caller.userName, "JOHN DOE");
  EXPECT_EQ(caller.lastCallDate, "12/19/94");
  EXPECT_EQ(caller.securityLevel, 100);
  EXPECT_EQ(caller.colourRemote, -1);
  EXPECT_EQ(caller.timeAllowed, 60);
  EXPECT_EQ(caller.connectSpeed, "2400");
  EXPECT_EQ(caller.comPort, 2);
  EXPECT_EQ(caller.logonSecond, 51300);
  EXPECT_EQ(caller.totalUploads, 5);
  EXPECT_EQ(caller.totalDownloads, 12);
  EXPECT_EQ(caller.localDisplay, -1);
  EXPECT_EQ(caller.nodeNumber, 1);
  EXPECT_EQ(caller.timesOn, 0);
  EXPECT_EQ(caller.logonTime, "14:20") << "the call is counted from the door's start";
  EXPECT_EQ(caller.logonMinute, 860);

  // A changed time left would show in the file if anything were written.
  caller.timeLeft = 35;
  drop_test::MustReturn(h, [] { WriteDropFile(); });
  EXPECT_EQ(h.ReadFile("CHAIN.TXT"), contents);
}

TEST(ChainTxt, SpeedSecondsAndColourLines) {
  struct Case {
    const char* line14;
    const char* line16;
    const char* line20;
    int16_t colour;
    int16_t minutes;
    const char* speed;
  };
  const Case cases[] = {
      {"1", "3599", "KB", -1, 59, "LOCAL"},
      {"0", "3600", "2400", 0, 60, "2400"},
      {"", "", "14.4KB", 0, 0, "LOCAL"},
      {"01", "99999999", "kb", -1, 32767, "kb"},
  };
  for (const Case& c : cases) {
    DoorHarness h;
    kChainTxt.Read(h, drop_test::With(Fixture(), {{14, c.line14}, {16, c.line16}, {20, c.line20}}));
    EXPECT_EQ(caller.colourRemote, c.colour) << "line 14: " << c.line14;
    EXPECT_EQ(caller.timeAllowed, c.minutes) << "line 16: " << c.line16;
    EXPECT_EQ(caller.connectSpeed, c.speed) << "line 20: " << c.line20;
  }
}

TEST(ChainTxt, ShortFileLeavesNoTime) {
  DoorHarness h;
  std::vector<std::string> lines = Fixture();
  lines.resize(12);
  kChainTxt.Read(h, lines);
  EXPECT_EQ(caller.userName, "JOHN DOE");
  EXPECT_EQ(caller.timeAllowed, 0);
  EXPECT_EQ(caller.connectSpeed, "");
}

TEST(ChainTxt, MissingFileIsFileNotFoundAt130) {
  kChainTxt.ExpectMissingAt(130);
}

}  // namespace
