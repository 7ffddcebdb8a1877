/*
 * Drives the DORINFO reader and writer with a thirteen-line fixture and checks the global caller
 * record and the lines that come back. Tests that read a fixture build a new DoorHarness first,
 * call ReadFixture, then look at caller and, for a round trip, call WriteBack on the same harness.
 * Table tests build the harness inside the loop, so values read for one case do not carry into the
 * next.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dropfile/caller_record.h"
#include "dropfile/frame.h"
#include "dropfile/kinds.h"
#include "support/drop_test_support.h"
#include "support/harness.h"

using testing_support::DoorHarness;

namespace {

std::vector<std::string> Fixture() {
  return {"  THE BOARD  ", "SAM", "SYSOP", "COM2", "2400 BAUD,N,8,1", "-1", "JOHN",
          "DOE",           "ANYTOWN, USA", "1", " 100", " 60", "L13"};
}

const drop_test::DropKindFile kDorInfo{"DORINFO1.DEF", ReadDorInfo};

void ReadFixture(DoorHarness& h, const std::vector<std::string>& lines, const std::string& name = "") {
  kDorInfo.Read(h, lines, name);
  // As StartDoor decides after the reader.
  caller.localMode = caller.connectSpeed == "LOCAL" ? 1 : 0;
}

TEST(DorInfo, ReadsTheRecordAndWritesItBack) {
  DoorHarness h;
  h.SetTime(9, 5, 30);
  ReadFixture(h, Fixture());
  EXPECT_EQ(caller.dropKind, kKindDorInfo);
  EXPECT_EQ(caller.dropBbsName, "THE BOARD");
  EXPECT_EQ(caller.comPort, 2);
  EXPECT_EQ(caller.baudLine, "2400 BAUD,N,8,1");
  EXPECT_EQ(caller.connectSpeed, "2400");
  EXPECT_EQ(caller.lineSpeed, "2400");
  EXPECT_EQ(caller.firstName, "JOHN");
  EXPECT_EQ(caller.userName, "JOHN DOE");
  EXPECT_EQ(caller.colourRemote, -1);
  EXPECT_EQ(caller.securityLevel, 100);
  EXPECT_EQ(caller.timeAllowed, 60);
  EXPECT_EQ(caller.nodeNumber, 1);
  EXPECT_EQ(caller.localDisplay, -1);
  EXPECT_EQ(caller.logonTime, "09:05");
  // 9:05 is 9 * 60 + 5 = 545 minutes after midnight.
  EXPECT_EQ(caller.logonMinute, 545);
  EXPECT_EQ(caller.timesOn, 1);
  EXPECT_EQ(caller.lastCallDate, "01-01-80");

  caller.timeLeft = 35;
  std::vector<std::string> expected = Fixture();
  expected[0] = "THE BOARD";
  expected[12 - 1] = " 35";  // the blank before a non-negative number stays
  EXPECT_EQ(kDorInfo.WriteBack(h), expected);
}

TEST(DorInfo, PortAndSpeedLines) {
  struct Case {
    const char* label;
    const char* line4;
    const char* line5;
    const char* connectSpeed;
    int16_t comPort;
    const char* line4Back;
  };
  const Case cases[] = {
      {"COM0 is a local run", "COM0", "2400 BAUD,N,8,1", "LOCAL", 1, "COM0"},
      {"LOCAL speed on COM2", "COM2", "LOCAL 0 BAUD", "LOCAL", 2, "COM0"},
      {"speed without a blank stays empty", "COM2", "2400", "", 2, "COM2"},
      {"Local in small letters is remote", "COM3", "Local 0", "Local", 3, "COM3"},
      {"unknown port name is port 1", "COM5", "9600 BAUD", "9600", 1, "COM5"},
      {"a colon after the port", "COM2:", "9600 BAUD", "9600", 2, "COM2:"},
      {"COM0 with a colon is local too", "COM0:", "9600 BAUD", "LOCAL", 1, "COM0"},
  };
  for (const Case& c : cases) {
    DoorHarness h;
    ReadFixture(h, drop_test::With(Fixture(), {{4, c.line4}, {5, c.line5}}));
    EXPECT_EQ(caller.connectSpeed, c.connectSpeed) << c.label;
    EXPECT_EQ(caller.comPort, c.comPort) << c.label;
    std::vector<std::string> back = kDorInfo.WriteBack(h);
    EXPECT_EQ(back[4 - 1], c.line4Back) << c.label;
    EXPECT_EQ(back[5 - 1], c.line5) << c.label;
  }
}

TEST(DorInfo, NodeFromTheFileName) {
  // The digit is the eighth of the path's last twelve characters. Without a digit, "DORINFO.DEF"
  // offers "." there and "bbs/DORINFO.DEF" offers "O"; both read as 0, which becomes node 1.
  const std::pair<const char*, int16_t> cases[] = {
      {"DORINFO7.DEF", 7}, {"bbs/DORINFO3.DEF", 3}, {"DORINFO.DEF", 1},
      {"bbs/DORINFO.DEF", 1}, {"DORINFO0.DEF", 1}, {"DORINFOA.DEF", 1}};
  for (const auto& [name, node] : cases) {
    DoorHarness h;
    std::filesystem::create_directories("bbs");
    ReadFixture(h, Fixture(), name);
    EXPECT_EQ(caller.nodeNumber, node) << name;
  }
}

TEST(DorInfo, GraphicsLine) {
  // Colour is off for exactly "0"; an empty line therefore counts as colour on.
  const std::pair<const char*, int16_t> cases[] = {{"0", 0}, {"1", -1}, {"2", -1}, {"", -1}};
  for (const auto& [line10, colour] : cases) {
    DoorHarness h;
    ReadFixture(h, drop_test::With(Fixture(), {{10, line10}}));
    EXPECT_EQ(caller.colourRemote, colour) << "line 10: " << line10;
  }
}

TEST(DorInfo, ShortFileAndNegativeNumbers) {
  DoorHarness h;
  std::vector<std::string> lines = Fixture();
  lines.resize(11);
  lines[11 - 1] = "-5";
  ReadFixture(h, lines);
  EXPECT_EQ(caller.timeAllowed, 0) << "no line 12: no time";
  caller.timeLeft = 0;
  std::vector<std::string> back = kDorInfo.WriteBack(h);
  ASSERT_EQ(back.size(), 12u) << "line 13 is written only when it holds something";
  EXPECT_EQ(back[11 - 1], "-5");
  EXPECT_EQ(back[12 - 1], " 0");
}

TEST(DorInfo, MissingFileIsFileNotFoundAt40) {
  kDorInfo.ExpectMissingAt(40, "DORINFO2.DEF");
}

}  // namespace
