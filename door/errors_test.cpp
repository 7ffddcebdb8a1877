/*
 * Checks the wording of error reports, where each piece of them goes, and the exit code that
 * follows. Reports that end the program run inside h.Run, which returns the exit code to the test.
 * Where a full log line is compared, the harness clock is set first. The last tests cover the
 * attribute byte and the local notice of a lost carrier.
 */
#include "door/errors.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "door/end.h"
#include "dropfile/caller_record.h"
#include "platform/banner.h"
#include "platform/system.h"
#include "support/harness.h"

using testing_support::DoorHarness;

namespace {

TEST(ErrorLog, LineFormatHasTheBlanksOfTheNumbers) {
  DoorHarness h;
  h.SetDate(1994, 12, 20);
  h.SetTime(3, 11, 42);
  EXPECT_EQ(ErrorLogLine(53, 30), "Lintel: ERROR #  53  in Line 30  ON 12-20-1994 AT 03:11:42");
  EXPECT_EQ(ErrorLogLine(62, 10), "Lintel: ERROR #  62  in Line 10  ON 12-20-1994 AT 03:11:42");
  // The minus sign takes the place of the blank that a positive number starts with, so the columns
  // after it do not move.
  EXPECT_EQ(ErrorLogLine(-1, 9906), "Lintel: ERROR # -1  in Line 9906  ON 12-20-1994 AT 03:11:42");
}

TEST(ErrorLog, MessagesOfTheTable) {
  EXPECT_STREQ(ErrorMessage(53), "File not found");
  EXPECT_STREQ(ErrorMessage(62), "Input Past End");
  EXPECT_STREQ(ErrorMessage(61), "Disk Full");
  EXPECT_STREQ(ErrorMessage(70), "Permission denied");
  EXPECT_STREQ(ErrorMessage(76), "Path not found");
  // 12 and 0 have no entry and take the default text.
  EXPECT_STREQ(ErrorMessage(12), "Undefined error");
  EXPECT_STREQ(ErrorMessage(0), "Undefined error");
}

TEST(ReportError, ShowsTheBannerLocallyLogsAndEnds) {
  DoorHarness h;
  h.SetUpRemoteCaller();
  h.ClearSent();
  h.SetDate(1994, 12, 20);
  h.SetTime(3, 11, 42);
  int code = h.Run([] { ReportError(12, 9906); });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(h.Sent(), "") << "nothing goes to the caller";
  EXPECT_NE(h.Screen().RowText(20).find("Undefined error  Aborting......."), std::string::npos);
  // The banner's blocks are blanks in blinking bright white on red.
  bool banner = false;
  // The area starts at row 8, column 20, the corner ShowAndLogError passes to BigBanner. One cell
  // with the attribute is enough, as the letters do not fill the whole area.
  for (int r = 8; r < 16; ++r)
    for (int c = 20; c < 68; ++c)
      if (h.Screen().At(r, c).attr == 207) banner = true;
  EXPECT_TRUE(banner);
  std::string log = h.ReadFile("LINTEL.ERR");
  EXPECT_NE(log.find("Lintel: ERROR #  12  in Line 9906  ON"), std::string::npos);
  EXPECT_EQ(log.substr(log.size() - 2), "\r\n");
}

TEST(ReportError, TellsTheSysopOnStandardErrorWithTheFile) {
  DoorHarness h;
  h.SetDate(1994, 12, 20);
  h.SetTime(3, 11, 42);
  // Needed because the report spells the relative "DOOR.SYS" as a full path.
  const std::string dir = platform::CurrentDirectory();
  EXPECT_EQ(h.Run([] { ReportFileError(53, 30, "DOOR.SYS", "drop file"); }), 0);
  const std::string line = "Lintel: ERROR #  53  in Line 30  ON 12-20-1994 AT 03:11:43";  // after the 2-second pause
  EXPECT_EQ(h.ReadFile("LINTEL.ERR"), line + "\r\n");
  // The detail in brackets goes to standard error only; the log file checked above holds the bare
  // line.
  EXPECT_EQ(h.sys.standardError,
            "tumbler: " + line + " (drop file " + dir + "/DOOR.SYS: File not found)\n");
  // Compares the ten characters of "drop file " and the first ten of the directory, as a long path
  // is cut on the screen.
  EXPECT_EQ(h.Screen().RowText(22).substr(0, 20), "drop file " + dir.substr(0, 10));
}

TEST(ReportError, ALogThatCannotBeWrittenIsToldToo) {
  DoorHarness h;
  std::filesystem::create_directory("LINTEL.ERR");  // appending to it fails, also for root
  EXPECT_EQ(h.Run([] { ReportError(61, 9919); }), 0);
  const std::string& err = h.sys.standardError;
  EXPECT_EQ(err.find("tumbler: Lintel: ERROR #  61  in Line 9919  ON "), 0u) << err;
  const std::string lost = "tumbler: cannot write " + platform::CurrentDirectory() + "/LINTEL.ERR: ";
  // The leading line end shows that the lost log is told second, after the error itself.
  EXPECT_NE(err.find("\n" + lost), std::string::npos) << err;
  EXPECT_EQ(h.Screen().RowText(23).find("cannot write "), 0u);
}

TEST(ReportError, TwoFailuresAddTwoLines) {
  DoorHarness h;
  h.Run([] { ReportError(53, 30); });
  // Uses the same harness, so both runs write to one log, and the second must append to it.
  h.Run([] { ReportError(62, 10); });
  std::string log = h.ReadFile("LINTEL.ERR");
  EXPECT_NE(log.find("#  53  in Line 30 "), std::string::npos);
  EXPECT_NE(log.find("#  62  in Line 10 "), std::string::npos);
}

TEST(ReportError, KeepsAnExitCodeArrangedBefore) {
  DoorHarness h;
  // Arranged outside h.Run, so the test also relies on Run leaving the code in place. ReportError
  // arranges none of its own.
  SetExitCode(62);
  EXPECT_EQ(h.Run([] { ReportError(61, 9919); }), 62);
}

// The low four bits of the foreground stay as they are, the background is multiplied by 16, and a
// foreground of 16 or more adds 0x80. So 28 is 16 + 12 and gives 0x80 + 0x0C = 0x8C.
TEST(MakeAttribute, PcAttributeByte) {
  EXPECT_EQ(MakeAttribute(31, 4), 207);
  EXPECT_EQ(MakeAttribute(15, 0), 15);
  EXPECT_EQ(MakeAttribute(0, 7), 0x70);
  EXPECT_EQ(MakeAttribute(28, 0), 0x8C);
}

TEST(CarrierLost, NoLocalTextWhenTheDisplayIsOff) {
  DoorHarness h;
  h.SetUpRemoteCaller();
  caller.localDisplay = 0;
  // A tail without the word LOCAL, so EndDoor takes its remote path.
  caller.commandTail = "X";
  h.line.carrier = false;
  std::string before = h.Screen().RowText(10);
  EXPECT_EQ(h.Run([] { CarrierLost(); }), 0);
  EXPECT_EQ(h.Screen().RowText(10).find("Carrier lost"), std::string::npos);
}

TEST(CarrierLost, NotesTheLossLocally) {
  DoorHarness h;
  h.SetUpRemoteCaller();
  h.line.carrier = false;
  EXPECT_EQ(h.Run([] { CarrierLost(); }), 0);
  // The notice is printed in two colours by two calls, which must join on row 10.
  EXPECT_NE(h.Screen().RowText(10).find("Carrier lost ... Loading Test BBS"), std::string::npos);
}

}  // namespace
