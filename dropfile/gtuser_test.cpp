/*
 * Runs ReadGtUser over one-line GTUSER.BBS texts through DoorHarness and compares the global
 * `caller` with the expected fields. The cases work upward from one good line to the grade
 * formula, the odd field rules, lines that end early, and a file that is empty or missing. Where
 * time matters, the harness clock is set before the read, because the reader subtracts the minutes
 * since logon from the time limit.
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

const drop_test::DropKindFile kGtUser{"GTUSER.BBS", ReadGtUser};

// Fields lie between consecutive blanks, so the grade "A" before the first blank and the time
// after the ninth are taken from the line's two ends instead. The "X" is a field the reader skips.
const std::string kLine = "A JOHN DOE X 2400,9600 ANSI 12-19-94 60 45 14:05";


TEST(GtUser, ReadsTheLineAndLeavesTheFileAlone) {
  DoorHarness h;
  h.SetTime(14, 15);
  // The outer blanks must be trimmed before parsing: the grade is the first character and the
  // logon time the last five. The final comparison expects them still in the file.
  const std::string contents = "  " + kLine + "  \r\n";
  kGtUser.ReadText(h, contents);
  EXPECT_EQ(caller.dropKind, kKindGtUser);
  EXPECT_EQ(caller.securityLevel, 52);
  EXPECT_EQ(caller.firstName, "JOHN");
  EXPECT_EQ(caller.lastName, "DOE");
  EXPECT_EQ(caller.userName, "JOHN DOE");
  EXPECT_EQ(caller.lineSpeed, "2400");
  EXPECT_EQ(caller.connectSpeed, "9600");
  EXPECT_EQ(caller.colourRemote, -1);
  EXPECT_EQ(caller.lastCallDate, "12-19-94");
  EXPECT_EQ(caller.logonTime, "14:05");
  EXPECT_EQ(caller.logonMinute, 845);
  EXPECT_EQ(caller.timeAllowed, 35) << "the smaller limit less 10 minutes online";
  EXPECT_EQ(caller.localDisplay, -1);
  EXPECT_EQ(caller.timesOn, 0);

  drop_test::MustReturn(h, [] { WriteDropFile(); });
  EXPECT_EQ(h.ReadFile("GTUSER.BBS"), contents);
}

// Each range has its own base: 'A' is 117 - 65 = 52, 'a' is 123 - 97 = 26, '0' is 110 - 48 = 62.
// Characters outside the three ranges give 63.
TEST(GtUser, SecurityGrade) {
  const std::pair<std::string, int32_t> cases[] = {
      {"A", 52}, {"Z", 27}, {"a", 26}, {"z", 1}, {"0", 62}, {"9", 53}, {"!", 63}, {"\xE9", 63}};
  for (const auto& [grade, level] : cases) {
    DoorHarness h;
    kGtUser.ReadText(h, grade + kLine.substr(1) + "\r\n");
    EXPECT_EQ(caller.securityLevel, level) << "grade " << grade;
  }
}

TEST(GtUser, FieldRules) {
  struct Case {
    const char* label;
    std::string line;
    int hour, minute;
    const char* userName;
    const char* connectSpeed;
    const char* lastCallDate;
    int16_t timeAllowed;
  };
  // The ";" name becomes one blank, and joining adds another, hence two after JOHN. Across
  // midnight, 5 - 1430 + 1440 is 15 minutes online, leaving 45 of 60. With two blanks before the
  // date, the search for its end starts beyond the second one; otherwise the date would come out
  // empty.
  const Case cases[] = {
      {"semicolon last name is one blank", "A JOHN ; X 2400 ANSI 12-19-94 60 60 14:05", 14, 5,
       "JOHN  ", "2400", "12-19-94", 60},
      {"LOCAL anywhere in the speed field", "A JOHN DOE X LOCAL,LOCAL NONE 12-19-94 30 60 14:05", 14, 5,
       "JOHN DOE", "LOCAL", "12-19-94", 30},
      {"logon before midnight", "A JOHN DOE X 2400 ANSI 12-19-94 60 60 23:50", 0, 5, "JOHN DOE",
       "2400", "12-19-94", 45},
      {"the date field may begin with a blank", "A JOHN DOE X 2400 ANSI  12-19-94 60 45 14:05", 14, 15,
       "JOHN DOE", "2400", "12-19-94", 35},
  };
  for (const Case& c : cases) {
    DoorHarness h;
    h.SetTime(c.hour, c.minute);
    kGtUser.ReadText(h, c.line + "\r\n");
    EXPECT_EQ(caller.userName, c.userName) << c.label;
    EXPECT_EQ(caller.connectSpeed, c.connectSpeed) << c.label;
    EXPECT_EQ(caller.lastCallDate, c.lastCallDate) << c.label;
    EXPECT_EQ(caller.timeAllowed, c.timeAllowed) << c.label;
  }
}

TEST(GtUser, LinesWithTooFewBlanksGiveEmptyFields) {
  struct Case {
    const char* label;
    std::string line;
    const char* firstName;
    const char* lastName;
    int32_t security;
    const char* logonTime;
  };
  // A field needs a blank on both sides, so DOE at the end of the line is no last name. The logon
  // time is still the last five characters, whatever they are. In the last case the trailing
  // blanks are trimmed first and delimit nothing.
  const Case cases[] = {
      {"three words", "A JOHN DOE", "JOHN", "", 52, "N DOE"},
      {"one word", "A", "", "", 52, "A"},
      {"empty line", "", "", "", 63, ""},
      {"ends after the fifth field", "A JOHN DOE X 2400 ANSI      ", "JOHN", "DOE", 52, " ANSI"},
  };
  for (const Case& c : cases) {
    DoorHarness h;
    h.SetTime(12, 0);
    kGtUser.ReadText(h, c.line + "\r\n");
    EXPECT_EQ(caller.firstName, c.firstName) << c.label;
    EXPECT_EQ(caller.lastName, c.lastName) << c.label;
    EXPECT_EQ(caller.securityLevel, c.security) << c.label;
    EXPECT_EQ(caller.logonTime, c.logonTime) << c.label;
    EXPECT_EQ(caller.lastCallDate, "") << c.label;
  }
}

// Unlike the empty line above, a file without any line is an error: the reader asks for one line
// with stopAtEnd false.
TEST(GtUser, EmptyFileIsInputPastEndAt45) {
  DoorHarness h;
  h.WriteFile("GTUSER.BBS", "");
  caller.dropFilePath = "GTUSER.BBS";
  EXPECT_EQ(h.Run([] { ReadGtUser(); }), 0);
  EXPECT_NE(drop_test::ErrorLog(h).find(drop_test::CodeAt(62, 45)), std::string::npos);
}

TEST(GtUser, MissingFileIsFileNotFoundAt45) {
  kGtUser.ExpectMissingAt(45);
}

}  // namespace
