/*
 * Checks the CALLINFO.BBS reader and writer through the shared record. A test lets the harness
 * place a file, runs ReadCallInfo on it, compares the fields of caller, and in several cases
 * writes the record back and compares the lines. The cases vary single lines of one full 36-line
 * fixture, so a failure points at the line that was changed. Fields set between reading and
 * writing stand in for the time the door has used.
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

const drop_test::DropKindFile kCallInfo{"CALLINFO.BBS", ReadCallInfo};

std::vector<std::string> Fixture() {
  return {
      "JOHN DOE",       "3",        "ANYTOWN, USA", " 100 ",          "60",
      "COLOR",          "SECRET",   "17",           "12",             "X10",
      "14:05 12/20/94", "1,2",      "2",            "500",            "100",
      "77",             "555-123-4567", "12/19/94 23:00", "N",        "Z",
      "12/18/94",       "42",       "24",           "L24",            "5",
      "12",             "L27",      "REMOTE",       "COM2",           "01/01/70",
      "19200",          "L32",      "CONNECT 2400/ARQ/MNP", "L34",    "3",
      "L36",
  };
}

TEST(CallInfo, ReadsTheRecordAndWritesItBack) {
  DoorHarness h;
  kCallInfo.Read(h, Fixture());
  EXPECT_EQ(caller.dropKind, kKindCallInfo);
  EXPECT_EQ(caller.userName, "JOHN DOE");
  EXPECT_EQ(caller.connectSpeed, "9600");
  EXPECT_EQ(caller.securityLevel, 100);
  EXPECT_EQ(caller.timeAllowed, 60);
  EXPECT_EQ(caller.colourRemote, -1);
  EXPECT_EQ(caller.ansiRemote, 0);
  EXPECT_EQ(caller.userRecordNumber, 17);
  EXPECT_EQ(caller.logonStampText, "14:05 12/20/94");
  EXPECT_EQ(caller.logonTime, "14:05");
  // 14 * 60 + 5.
  EXPECT_EQ(caller.logonMinute, 845);
  EXPECT_EQ(caller.conferences, "1,2");
  EXPECT_EQ(caller.callInfoLine16, 77);
  EXPECT_EQ(caller.lastCallDate, "12-19-94");
  EXPECT_EQ(caller.timesOn, 42);
  EXPECT_EQ(caller.pageLength, 24);
  EXPECT_EQ(caller.totalDownloads, 12);
  EXPECT_EQ(caller.comPortName, "COM2");
  EXPECT_EQ(caller.comPort, 2);
  EXPECT_EQ(caller.birthDate, "01/01/70");
  EXPECT_EQ(caller.lineSpeed, "19200");
  EXPECT_EQ(caller.errorCorrected, -1) << "MNP in the modem result";
  EXPECT_EQ(caller.nodeNumber, 3);
  EXPECT_EQ(caller.localDisplay, -1);

  caller.timeLeft = 35;
  caller.minutesOnline = 40;
  std::vector<std::string> expected = Fixture();
  expected[4 - 1] = "100";
  expected[5 - 1] = "35";
  expected[9 - 1] = "40";
  EXPECT_EQ(kCallInfo.WriteBack(h), expected);
}

TEST(CallInfo, SpeedCodePortAndLocalRun) {
  struct Case {
    const char* label;
    const char* line2;
    const char* line28;
    const char* line29;
    const char* connectSpeed;
    int16_t comPort;
    const char* line2Back;
  };
  const Case cases[] = {
      {"9600 on COM2", "3", "REMOTE", "COM2", "9600", 2, "3"},
      {"each code", "0", "", "COM1:", "2400", 1, "0"},
      {"300", "1", "", "COM3", "300", 3, "1"},
      {"1200", "2", "", "COM4:", "1200", 4, "2"},
      {"19200", "4", "", "COM1", "19200", 1, "4"},
      {"code 5 is local", "5", "", "COM1", "LOCAL", 1, "5"},
      {"COM0 makes a local run", "3", "", "COM0", "LOCAL", 0, "5"},
      {"small letters are no port", "3", "", "com1", "LOCAL", 0, "5"},
      {"connection type Local, any case", "3", "Local", "COM1", "LOCAL", 1, "5"},
      {"an unknown code goes back as read", "7", "", "COM1", "7", 1, "7"},
      {"a speed instead of a code goes back as its code", "9600", "", "COM1", "9600", 1, "3"},
  };
  for (const Case& c : cases) {
    DoorHarness h;
    kCallInfo.Read(h, drop_test::With(Fixture(), {{2, c.line2}, {28, c.line28}, {29, c.line29}}));
    EXPECT_EQ(caller.connectSpeed, c.connectSpeed) << c.label;
    EXPECT_EQ(caller.comPort, c.comPort) << c.label;
    std::vector<std::string> back = kCallInfo.WriteBack(h);
    ASSERT_EQ(back.size(), 36u) << c.label;
    EXPECT_EQ(back[2 - 1], c.line2Back) << c.label;
    // The port line goes back as read, even where it named no usable port.
    EXPECT_EQ(back[29 - 1], c.line29) << c.label;
  }
}

TEST(CallInfo, ShortFileLeavesTheLastLinesAloneAndIsWrittenWhole) {
  DoorHarness h;
  std::vector<std::string> lines = Fixture();
  lines.resize(30);
  // Set before the read, so that a reader storing an empty text would be noticed.
  caller.lineSpeed = "KEPT";
  kCallInfo.Read(h, lines);
  EXPECT_EQ(caller.lineSpeed, "KEPT") << "a missing line 31 must not clear the field";
  EXPECT_EQ(caller.nodeNumber, 1);
  EXPECT_EQ(caller.errorCorrected, 0);
  caller.lineSpeed.clear();
  std::vector<std::string> back = kCallInfo.WriteBack(h);
  ASSERT_EQ(back.size(), 36u);
  EXPECT_EQ(std::vector<std::string>(back.begin() + 30, back.end()),
            (std::vector<std::string>{"", "", "", "", "1", ""}));
}

TEST(CallInfo, NodeLine) {
  // Zero, a negative number and an empty line all end as node 1.
  const std::pair<const char*, int16_t> cases[] = {{"5", 5}, {"0", 1}, {"-2", 1}, {"", 1}};
  for (const auto& [line35, node] : cases) {
    DoorHarness h;
    kCallInfo.Read(h, drop_test::With(Fixture(), {{35, line35}}));
    EXPECT_EQ(caller.nodeNumber, node) << "line 35: " << line35;
  }
}

TEST(CallInfo, EmptyFileTakesTheDefaults) {
  DoorHarness h;
  kCallInfo.Read(h, {});
  EXPECT_EQ(caller.connectSpeed, "LOCAL") << "no port line";
  EXPECT_EQ(caller.timeAllowed, 0);
  EXPECT_EQ(caller.nodeNumber, 1);
}

TEST(CallInfo, MissingFileIsFileNotFoundAt20) {
  kCallInfo.ExpectMissingAt(20);
}

}  // namespace
