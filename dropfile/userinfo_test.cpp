/*
 * Lays USERINFO.DAT over the DOOR.SYS in the same directory and checks that changed values go back
 * through that DOOR.SYS alone. ReadPair creates both files and fills the global caller record;
 * WriteBack then writes from that record and returns the lines of door.sys. ReadPair therefore has
 * to run first on the same harness.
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

// Name, alias, time, marks and dates differ from those in UserInfoLines, so a check can tell which
// file a value came from.
std::vector<std::string> DoorSysLines() {
  std::vector<std::string> lines(52, "0");
  lines[1 - 1] = "COM2:";
  lines[2 - 1] = "2400";
  lines[10 - 1] = "JOHN DOE";
  lines[19 - 1] = "60";
  lines[36 - 1] = "JD";
  lines[38 - 1] = "Y";
  lines[39 - 1] = "N";
  lines[43 - 1] = "12/19/93";
  lines[44 - 1] = "09:05";
  return lines;
}

// The x entries sit on the lines ReadUserInfo does not use; one turning up in caller would mean a
// wrong line number.
std::vector<std::string> UserInfoLines() {
  return {"JANE DOE", "9600",  "x3", "Y",  "N",  "10:15 am", "x7", "45", "x9", "x10",
          "x11",      "x12",   "x13", "x14", "JANIE", "x16", "x17", "x18", "12/20/94"};
}

// The two files in a directory of other case, read the way StartDoor reads them.
void ReadPair(DoorHarness& h, const std::vector<std::string>& doorSys,
              const std::vector<std::string>& userInfo) {
  std::filesystem::create_directories("bbs");
  h.WriteFile("bbs/door.sys", drop_test::CrLf(doorSys));
  h.WriteFile("bbs/userinfo.dat", drop_test::CrLf(userInfo));
  // The reader cuts the 12 characters of USERINFO.DAT off this path and appends DOOR.SYS, giving
  // BBS\DOOR.SYS. Both names must then be found on disk in lower case.
  caller.dropFilePath = "BBS\\USERINFO.DAT";
  drop_test::MustReturn(h, [] { ReadDoorSysThenUserInfo(); });
}

std::vector<std::string> WriteBack(DoorHarness& h) {
  drop_test::MustReturn(h, [] { WriteDropFile(); });
  EXPECT_EQ(caller.dropFilePath, "BBS\\USERINFO.DAT") << "the configured path was not restored";
  return drop_test::CrLfLines(h.ReadFile("bbs/door.sys"));
}

TEST(UserInfo, LaidOverDoorSysAndCarriedBackThroughIt) {
  DoorHarness h;
  ReadPair(h, DoorSysLines(), UserInfoLines());
  EXPECT_EQ(caller.dropKind, kKindUserInfo);
  EXPECT_EQ(caller.userName, "JANE DOE");
  EXPECT_EQ(caller.connectSpeed, "9600");
  EXPECT_EQ(caller.comPort, 2) << "the port comes from DOOR.SYS";
  EXPECT_EQ(caller.ansiCapableText, "Y");
  EXPECT_EQ(caller.errorCorrected, 0);
  EXPECT_EQ(caller.logonTime, "10:15");
  EXPECT_EQ(caller.logonMinute, 615);
  EXPECT_EQ(caller.timeAllowed, 45);
  EXPECT_EQ(caller.userAlias, "JANIE");
  EXPECT_EQ(caller.lastScanDate, "12/20/94");

  caller.timeLeft = 40;
  std::vector<std::string> back = WriteBack(h);
  ASSERT_EQ(back.size(), 52u);
  EXPECT_EQ(back[1 - 1], "COM2:");
  // The speed is not carried back: DOOR.SYS keeps its 2400 although caller.connectSpeed is 9600.
  EXPECT_EQ(back[2 - 1], "2400");
  EXPECT_EQ(back[10 - 1], "JANE DOE");
  EXPECT_EQ(back[19 - 1], "40");
  EXPECT_EQ(back[36 - 1], "JANIE");
  EXPECT_EQ(back[38 - 1], "N");
  EXPECT_EQ(back[39 - 1], "Y");
  EXPECT_EQ(back[43 - 1], "12/20/94");
  EXPECT_EQ(back[44 - 1], "10:15");
  EXPECT_EQ(h.ReadFile("bbs/userinfo.dat"), drop_test::CrLf(UserInfoLines()))
      << "USERINFO.DAT must stay as the BBS wrote it";
}

TEST(UserInfo, ItsSpeedDecidesALocalRun) {
  DoorHarness h;
  std::vector<std::string> userInfo = UserInfoLines();
  userInfo[2 - 1] = "LOCAL";
  ReadPair(h, DoorSysLines(), userInfo);
  EXPECT_EQ(caller.connectSpeed, "LOCAL");
  std::vector<std::string> back = WriteBack(h);
  // A LOCAL speed in USERINFO.DAT leaves the port and speed lines of DOOR.SYS as they were.
  EXPECT_EQ(back[1 - 1], "COM2:");
  EXPECT_EQ(back[2 - 1], "2400");
}

TEST(UserInfo, ErrorCorrectionOfLineFiveGoesBackOnDoorSysLine38) {
  DoorHarness h;
  std::vector<std::string> doorSys = DoorSysLines();
  doorSys[38 - 1] = "N";
  std::vector<std::string> userInfo = UserInfoLines();
  userInfo[5 - 1] = "Y";
  ReadPair(h, doorSys, userInfo);
  EXPECT_EQ(caller.errorCorrected, -1);
  EXPECT_EQ(WriteBack(h)[38 - 1], "Y");
}

TEST(UserInfo, ShortFileEmptiesAliasAndScanDate) {
  DoorHarness h;
  std::vector<std::string> userInfo = UserInfoLines();
  userInfo.resize(8);
  ReadPair(h, DoorSysLines(), userInfo);
  EXPECT_EQ(caller.timeAllowed, 45);
  std::vector<std::string> back = WriteBack(h);
  EXPECT_EQ(back[36 - 1], "");
  EXPECT_EQ(back[43 - 1], "");
}

TEST(UserInfo, MissingFileIsFileNotFoundAt75) {
  DoorHarness h;
  caller.dropFilePath = "USERINFO.DAT";
  // ReadUserInfo is called directly because ReadDoorSysThenUserInfo would look for DOOR.SYS first.
  // Run gives 0 when the program ended instead of returning.
  EXPECT_EQ(h.Run([] { ReadUserInfo(); }), 0);
  EXPECT_EQ(caller.dropKind, kKindUserInfo);
  EXPECT_NE(drop_test::ErrorLog(h).find(drop_test::CodeAt(53, 75)), std::string::npos);
}

}  // namespace
