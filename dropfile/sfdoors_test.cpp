/*
 * Writes SFDOORS.DAT line lists to disk, reads them into the shared caller record and compares
 * what is written back. The tests change single lines of one complete fixture, so a difference
 * points at the line that was changed. They cover the speed, the flags, the logon time, short
 * files and a missing file.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "dropfile/caller_record.h"
#include "dropfile/frame.h"
#include "dropfile/kinds.h"
#include "support/drop_test_support.h"
#include "support/harness.h"

using testing_support::DoorHarness;

namespace {

const drop_test::DropKindFile kSfDoors{"SFDOORS.DAT", ReadSfDoors};

std::vector<std::string> Fixture() {
  return {"17",  "JOHN DOE", "SECRET", "JOHN", "2400", "2",   "60",    "8",
          "L9",  "TRUE",     " 100 ",  "5",    "12",   "90",  "32700", "16",
          "L17", "L18",      "L19",    "L20",  "FALSE", "L22", "L23",  "3",
          "25",  "2",        "27",     "100",  "500",  "1200", "555-123-4567", "ANYTOWN, USA"};
}

TEST(SfDoors, ReadsTheRecordAndWritesItBack) {
  DoorHarness h;
  h.SetDate(1994, 12, 20);
  h.SetTime(14, 20);
  kSfDoors.Read(h, Fixture());
  EXPECT_EQ(caller.dropKind, kKindSfDoors);
  EXPECT_EQ(caller.userRecordNumber, 17);
  EXPECT_EQ(caller.userName, "JOHN DOE");
  EXPECT_EQ(caller.firstName, "JOHN");
  EXPECT_EQ(caller.connectSpeed, "2400");
  EXPECT_EQ(caller.comPort, 2);
  EXPECT_EQ(caller.timeAllowed, 60);
  EXPECT_EQ(caller.ansiRemote, -1);
  EXPECT_EQ(caller.colourRemote, -1);
  EXPECT_EQ(caller.securityLevel, 100);
  EXPECT_EQ(caller.dailyTimeLimit, 90);
  EXPECT_EQ(caller.logonSecond, 32700);
  EXPECT_EQ(caller.logonTime, "9:5");
  EXPECT_EQ(caller.logonMinute, 860) << "counted from the door's start, not line 15";
  EXPECT_EQ(caller.errorCorrected, 0);
  EXPECT_EQ(caller.nodeNumber, 3);
  EXPECT_EQ(caller.totalDownloadK, 1200);
  EXPECT_EQ(caller.userCity, "ANYTOWN, USA");
  EXPECT_EQ(caller.lastCallDate, "12-20-94");
  EXPECT_EQ(caller.timesOn, 1);
  EXPECT_EQ(caller.localDisplay, -1);

  caller.timeLeft = 35;
  std::vector<std::string> expected = Fixture();
  expected[7 - 1] = "35";
  // The number is written without the blanks it was read with.
  expected[11 - 1] = "100";
  EXPECT_EQ(kSfDoors.WriteBack(h), expected);
}

TEST(SfDoors, SpeedLine) {
  const std::vector<std::array<const char*, 3>> cases = {
      {"0", "LOCAL", "0"}, {"", "LOCAL", "0"}, {"N", "LOCAL", "0"}, {"2400", "2400", "2400"}};
  for (const auto& [line5, speed, back5] : cases) {
    DoorHarness h;
    kSfDoors.Read(h, drop_test::With(Fixture(), {{5, line5}}));
    EXPECT_EQ(caller.connectSpeed, speed) << "line 5: " << line5;
    EXPECT_EQ(kSfDoors.WriteBack(h)[5 - 1], back5) << "line 5: " << line5;
  }
}

TEST(SfDoors, TrueFalseFlags) {
  struct Case {
    const char* line10;
    const char* line21;
    int16_t ansi;
    int16_t errorCorrected;
    const char* line21Back;
  };
  const Case cases[] = {
      {"True", "true", -1, -1, "TRUE"},
      {"FALSE", "FALSE", 0, 0, "FALSE"},
      {"yes", "", 0, 0, "FALSE"},
  };
  for (const Case& c : cases) {
    DoorHarness h;
    kSfDoors.Read(h, drop_test::With(Fixture(), {{10, c.line10}, {21, c.line21}}));
    EXPECT_EQ(caller.ansiRemote, c.ansi) << c.line10;
    EXPECT_EQ(caller.colourRemote, c.ansi) << c.line10;
    EXPECT_EQ(caller.errorCorrected, c.errorCorrected) << c.line21;
    caller.ansiRemote = -1;  // the probe's answer does not reach line 10
    std::vector<std::string> back = kSfDoors.WriteBack(h);
    EXPECT_EQ(back[10 - 1], c.line10);
    EXPECT_EQ(back[21 - 1], c.line21Back);
  }
}

TEST(SfDoors, LogonSecondShownAsHoursAndMinutes) {
  // 86399 is the last second of a day and does not fit in 16 bits, so the field has to be wider.
  // An empty line counts as 0.
  const std::pair<const char*, const char*> cases[] = {
      {"0", "0:0"}, {"32700", "9:5"}, {"86399", "23:59"}, {"", "0:0"}};
  for (const auto& [line15, shown] : cases) {
    DoorHarness h;
    kSfDoors.Read(h, drop_test::With(Fixture(), {{15, line15}}));
    EXPECT_EQ(caller.logonTime, shown) << "line 15: " << line15;
  }
}

TEST(SfDoors, ShortFileIsWrittenBackWhole) {
  DoorHarness h;
  std::vector<std::string> lines = Fixture();
  lines.resize(10);
  kSfDoors.Read(h, lines);
  EXPECT_EQ(caller.securityLevel, 0);
  std::vector<std::string> back = kSfDoors.WriteBack(h);
  ASSERT_EQ(back.size(), 32u);
  EXPECT_EQ(back[21 - 1], "FALSE");
  EXPECT_EQ(back[32 - 1], "");
}

TEST(SfDoors, MissingFileIsFileNotFoundAt120) {
  kSfDoors.ExpectMissingAt(120);
}

}  // namespace
