/*
 * Checks the DOOR.SYS reader and writer against a full 52-line fixture. Tests read a file into the
 * shared record, compare its fields, change a few as a running door would, and compare the file
 * written back. Further cases cover line ends, port and date forms, exact capitals, files that are
 * too short or missing, and a path whose case differs from the one on disk. Unlike the kinds that
 * accept short files, this one must fail without touching the file.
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

const drop_test::DropKindFile kDoorSys{"DOOR.SYS", ReadDoorSys};

// A DOOR.SYS as a BBS writes it, with a few lines in forms the door normalises.
std::vector<std::string> Fixture() {
  return {
      "COM2:",          "  2400  ",     "8N1",         "3",           "19200",
      "Y",              "N",            "N",           "N",           "JOHN DOE",
      "ANYTOWN, USA",   "555-123-4567", "555-765-4321", "SECRET",     "100",
      "42",             "12/20/93",     "3600",        "60",          "GR",
      "24",             "Y",            "1,2,3",       " 1",          "01/01/99",
      "17",             "Z",            "5",           "12",          "100",
      "9999",           "01/01/70",     "C:\\BBS\\MSGS", "C:\\BBS\\GEN", "SYSOP NAME",
      "JD",             "00:30",        "Y",           "Y",           "Y",
      "7",              "0",            "12/19/93",    "09:05",       "08:00",
      "99",             "2",            "500",         "1200",        "A COMMENT",
      "3",              "10",
  };
}

// What the door writes back for the fixture with 35 minutes left and no sysop changes.
std::vector<std::string> WrittenBack() {
  std::vector<std::string> lines = Fixture();
  lines[2 - 1] = "2400";
  lines[3 - 1] = "8";
  lines[17 - 1] = "12-20-93";
  lines[19 - 1] = "35";
  lines[24 - 1] = "1";
  return lines;
}


TEST(DoorSys, ReadsTheRecordAndWritesItBack) {
  DoorHarness h;
  kDoorSys.Read(h, Fixture());
  EXPECT_EQ(caller.dropKind, kKindDoorSys);
  EXPECT_EQ(caller.comPortName, "COM2:");
  EXPECT_EQ(caller.comPort, 2);
  EXPECT_EQ(caller.baudRateText, "2400");
  EXPECT_EQ(caller.connectSpeed, "2400");
  EXPECT_EQ(caller.dataBits, 8);
  EXPECT_EQ(caller.nodeNumber, 3);
  EXPECT_EQ(caller.lineSpeed, "19200");
  EXPECT_EQ(caller.localDisplay, -1);
  EXPECT_EQ(caller.printOn, 0);
  EXPECT_EQ(caller.userName, "JOHN DOE");
  EXPECT_EQ(caller.userCity, "ANYTOWN, USA");
  EXPECT_EQ(caller.userPassword, "SECRET");
  EXPECT_EQ(caller.securityLevel, 100);
  EXPECT_EQ(caller.timesOn, 42);
  EXPECT_EQ(caller.lastCallDate, "12-20-93");
  EXPECT_EQ(caller.secondsLeftText, "3600");
  EXPECT_EQ(caller.timeAllowed, 60);
  EXPECT_EQ(caller.graphicsMode, "GR");
  EXPECT_EQ(caller.colourRemote, -1);
  EXPECT_EQ(caller.ansiRemote, 0) << "ANSI is the terminal probe's decision";
  EXPECT_EQ(caller.pageLength, 24);
  EXPECT_EQ(caller.conferenceNumber, "1");
  EXPECT_EQ(caller.userRecordNumber, 17);
  EXPECT_EQ(caller.totalUploads, 5);
  EXPECT_EQ(caller.maxDailyDownloadK, 9999);
  EXPECT_EQ(caller.mainDirectory, "C:\\BBS\\MSGS");
  EXPECT_EQ(caller.dropSysopName, "SYSOP NAME");
  EXPECT_EQ(caller.userAlias, "JD");
  EXPECT_EQ(caller.errorCorrected, -1);
  EXPECT_EQ(caller.defaultColour, 7);
  EXPECT_EQ(caller.lastScanDate, "12/19/93");
  EXPECT_EQ(caller.logonTime, "09:05");
  // 9 * 60 + 5.
  EXPECT_EQ(caller.logonMinute, 545);
  EXPECT_EQ(caller.lastCallTime, "08:00");
  EXPECT_EQ(caller.maxDailyFiles, 99);
  EXPECT_EQ(caller.totalDownloadK, 1200);
  EXPECT_EQ(caller.userComment, "A COMMENT");
  EXPECT_EQ(caller.doorsOpened, 3);
  EXPECT_EQ(caller.messagesLeft, 10);

  // Entered with 60 minutes, spent 25 in the door.
  caller.timeLeft = 35;
  EXPECT_EQ(kDoorSys.WriteBack(h), WrittenBack());
}

TEST(DoorSys, LfOnlyAndMixedLineEndsReadAsCrLf) {
  // The result of the CRLF file serves as the yardstick, so the other encodings must yield the
  // same bytes, not merely the same fields.
  std::string expected;
  {
    DoorHarness h;
    kDoorSys.Read(h, Fixture());
    caller.timeLeft = 35;
    drop_test::MustReturn(h, [] { WriteDoorSys(); });
    expected = h.ReadFile("DOOR.SYS");
  }
  std::string mixed = drop_test::CrLf(Fixture());
  // Drops the final CR and LF.
  mixed = mixed.substr(0, mixed.size() - 2);  // the last line without any end
  // Erases the CR of each line end found in the first 200 characters; the later ones keep theirs,
  // which leaves both kinds in one file.
  for (size_t at = mixed.find("\r\n"); at != std::string::npos && at < 200; at = mixed.find("\r\n", at + 1))
    mixed.erase(at, 1);  // LF alone on the first lines
  const std::vector<std::pair<const char*, std::string>> encodings = {
      {"LF only", drop_test::Lf(Fixture())},
      {"mixed, last line unended", mixed},
  };
  for (const auto& [label, contents] : encodings) {
    DoorHarness h;
    kDoorSys.ReadText(h, contents);
    caller.timeLeft = 35;
    drop_test::MustReturn(h, [] { WriteDoorSys(); });
    EXPECT_EQ(h.ReadFile("DOOR.SYS"), expected) << label;
  }
}

TEST(DoorSys, PortLineDecidesPortAndLocalRun) {
  struct Case {
    const char* line1;
    const char* line2;
    int16_t comPort;
    const char* connectSpeed;
  };
  const Case cases[] = {
      {"COM1:", "9600", 1, "9600"},  {"COM4:", "2400", 4, "2400"},
      {"COM1", "2400", 1, "2400"},   {"COM3", "2400", 3, "2400"},
      {"COM0:", "2400", 0, "LOCAL"}, {"COM0", "2400", 0, "LOCAL"},
      {"", "2400", 0, "LOCAL"},      {"com1:", "2400", 0, "LOCAL"},
      {"COM2:", "LOCAL", 2, "LOCAL"}, {"COM2:", "Local", 2, "Local"},
  };
  for (const Case& c : cases) {
    DoorHarness h;
    kDoorSys.Read(h, drop_test::With(Fixture(), {{1, c.line1}, {2, c.line2}}));
    EXPECT_EQ(caller.comPort, c.comPort) << c.line1;
    EXPECT_EQ(caller.connectSpeed, c.connectSpeed) << c.line1 << " / " << c.line2;
    std::vector<std::string> back = kDoorSys.WriteBack(h);
    ASSERT_EQ(back.size(), 52u);
    EXPECT_EQ(back[0], c.line1) << "line 1 goes back as read";
    EXPECT_EQ(back[1], c.line2) << "line 2 goes back as read";
  }
}

TEST(DoorSys, DateAndLogonTimeConversions) {
  struct Case {
    const char* line17;
    const char* lastCallDate;
    const char* line44;
    int16_t logonMinute;
  };
  // The date is cut by position, not parsed. "1234" has "12" at the start, only "4" from the
  // fourth character on and "34" at the end, hence "12-4-34". An hour with one digit works, and an
  // empty time gives minute 0.
  const Case cases[] = {
      {"12/20/93", "12-20-93", "09:05", 545},
      {"12-20-1993", "12-20-93", "9:05", 545},
      {"1234", "12-4-34", "14:05", 845},
      {"5", "5--5", "", 0},
      {"", "--", "0:0", 0},
  };
  for (const Case& c : cases) {
    DoorHarness h;
    kDoorSys.Read(h, drop_test::With(Fixture(), {{17, c.line17}, {44, c.line44}}));
    EXPECT_EQ(caller.lastCallDate, c.lastCallDate) << c.line17;
    EXPECT_EQ(caller.logonTime, c.line44);
    EXPECT_EQ(caller.logonMinute, c.logonMinute) << c.line44;
    EXPECT_EQ(kDoorSys.WriteBack(h)[16], c.lastCallDate);
  }
}

TEST(DoorSys, MarksAreExactCapitals) {
  DoorHarness h;
  // Small letters count as off for both flags and as no colour for the graphics mark.
  kDoorSys.Read(h, drop_test::With(Fixture(), {{6, "y"}, {20, "gr"}, {38, "y"}}));
  EXPECT_EQ(caller.localDisplay, 0);
  EXPECT_EQ(caller.colourRemote, 0);
  EXPECT_EQ(caller.errorCorrected, 0);
  std::vector<std::string> back = kDoorSys.WriteBack(h);
  EXPECT_EQ(back[6 - 1], "N");
  EXPECT_EQ(back[20 - 1], "gr") << "the graphics mark goes back as read";
  EXPECT_EQ(back[38 - 1], "N");
}

TEST(DoorSys, SysopChangesReachTheFile) {
  DoorHarness h;
  kDoorSys.Read(h, Fixture());
  caller.timeLeft = 35;
  // These three stand for changes made while the door runs; the writer must take them from the
  // record and not from the lines first read.
  caller.alarmOn = -1;       // F7
  caller.localDisplay = 0;   // F9
  caller.securityLevel = 101;
  std::vector<std::string> expected = WrittenBack();
  expected[9 - 1] = "Y";
  expected[6 - 1] = "N";
  expected[15 - 1] = "101";
  EXPECT_EQ(kDoorSys.WriteBack(h), expected);
}

TEST(DoorSys, ShortOrEmptyFileIsInputPastEnd) {
  // One line short, the smallest shortfall that must be refused.
  std::vector<std::string> fiftyOne = Fixture();
  fiftyOne.pop_back();
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"51 lines", drop_test::CrLf(fiftyOne)},
      {"empty", ""},
      {"52 lines cut by a DOS end-of-file mark", drop_test::CrLf(fiftyOne) + "\x1a" + "10\r\n"},
  };
  for (const auto& [label, contents] : cases) {
    DoorHarness h;
    h.WriteFile("DOOR.SYS", contents);
    caller.dropFilePath = "DOOR.SYS";
    // Run gives 0 when the reader fails instead of returning.
    EXPECT_EQ(h.Run([] { ReadDoorSys(); }), 0) << label;
    // 62 is the input past end of the test's name; 30 is the same place that a missing file is
    // logged with.
    EXPECT_NE(drop_test::ErrorLog(h).find(drop_test::CodeAt(62, 30)), std::string::npos) << label;
    // The BBS's file must survive a failed read unchanged.
    EXPECT_EQ(h.ReadFile("DOOR.SYS"), contents) << label;
  }
}

TEST(DoorSys, MissingFileIsFileNotFoundAt30) {
  DoorHarness h;
  caller.dropFilePath = "C:\\BBS\\NOWHERE\\DOOR.SYS";
  EXPECT_EQ(h.Run([] { ReadDoorSys(); }), 0);
  // The kind is already set when opening fails.
  EXPECT_EQ(caller.dropKind, kKindDoorSys);
  EXPECT_NE(drop_test::ErrorLog(h).find(drop_test::CodeAt(53, 30)), std::string::npos);
}

TEST(DoorSys, FoundThroughAPathOfOtherCaseAndWrittenBackInPlace) {
  DoorHarness h;
  std::filesystem::create_directories("bbs/node3");
  h.WriteFile("bbs/node3/door.sys", drop_test::CrLf(Fixture()));
  // As StartDoor leaves it: upper-cased, DOS separators.
  caller.dropFilePath = "BBS\\NODE3\\DOOR.SYS";
  drop_test::MustReturn(h, [] { ReadDoorSys(); });
  EXPECT_EQ(caller.userName, "JOHN DOE");
  caller.timeLeft = 35;
  // Goes through the general writer, which has to pick DOOR.SYS by the kind the reader stored.
  drop_test::MustReturn(h, [] { WriteDropFile(); });
  // Read by its real name, to prove that the existing file was the one rewritten.
  EXPECT_EQ(drop_test::CrLfLines(h.ReadFile("bbs/node3/door.sys")), WrittenBack());
  // A writer using the upper-cased name directly could leave a second file here, and the BBS would
  // go on reading the old one.
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator("bbs/node3")) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 1) << "a second file appeared beside the BBS's one";
}

}  // namespace
