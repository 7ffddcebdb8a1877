/*
 * Checks the shared drop-file frame: the number rule, reading and writing lines, the write-back of
 * each kind, and the check for a missing file. File tests work inside a DoorHarness, whose Run
 * gives -1 when the body returns normally and 0 when a reported error ended the run. After such an
 * end the error log is searched for the code and the location that was passed in. The clock and
 * the keys come from the harness's fake system, so the pause can be measured and cut short.
 */
#include "dropfile/frame.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dropfile/caller_record.h"
#include "dropfile/kinds.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/system.h"
#include "support/drop_test_support.h"
#include "support/harness.h"

using testing_support::DoorHarness;

namespace {

// One text with its expected value in each width. The two differ once the number leaves the 16-bit
// range, because each function stops at its own limits.
struct NumberCase {
  const char* label;
  std::string text;
  int16_t as16;
  int32_t as32;
};

TEST(DropNumbers, TextToNumberRule) {
  // Four hundred digits are beyond a double even without an exponent, so this takes the
  // out-of-range path through the count of leading digits.
  const std::string nines(400, '9');
  const std::vector<NumberCase> cases = {
      {"plain", "2400", 2400, 2400},
      {"blanks before, text after", "   2400 BAUD,N,8,1", 2400, 2400},
      {"a letter", "N", 0, 0},
      {"empty", "", 0, 0},
      {"only blanks", "   ", 0, 0},
      {"a second number after a blank is not part of it", "12 34", 12, 12},
      {"plus sign", "+7", 7, 7},
      {"minus sign", "-45", -45, -45},
      {"a sign alone", "-", 0, 0},
      {"a point alone", ".", 0, 0},
      {"twelve and a half rounds to even", "12.5", 12, 12},
      {"thirteen and a half rounds to even", "13.5", 14, 14},
      {"minus twelve and a half", "-12.5", -12, -12},
      {"just over a half", "12.51", 13, 13},
      {"fraction without digits before the point", ".7", 1, 1},
      {"exponent", "2.5E1", 25, 25},
      {"small-letter exponent", "1e3", 1000, 1000},
      {"BASIC's double exponent", "1D2", 100, 100},
      {"negative exponent", "25E-1", 2, 2},
      {"exponent letter without digits", "12E", 12, 12},
      {"exponent sign without digits", "12e+x", 12, 12},
      {"16-bit limit exactly", "32767", 32767, 32767},
      {"just past the 16-bit limit", "32768", 32767, 32768},
      {"rounding up past the 16-bit limit", "32767.5", 32767, 32768},
      {"six digits", "123456", 32767, 123456},
      {"negative six digits", "-123456", -32768, -123456},
      {"past the 32-bit limit", "3000000000", 32767, INT32_MAX},
      {"below the 32-bit limit", "-3000000000", -32768, INT32_MIN},
      {"beyond a double", "1e400", 32767, INT32_MAX},
      {"beyond a double, negative", "-1e400", -32768, INT32_MIN},
      {"huge exponent", "5e99999999999999999999", 32767, INT32_MAX},
      {"tiny", "1e-400", 0, 0},
      {"four hundred nines", nines, 32767, INT32_MAX},
      {"zeros with a huge exponent", "0.000e999999", 0, 0},
      {"inf is a word", "inf", 0, 0},
      {"nan is a word", "nan", 0, 0},
      {"hex is not read", "0x1A", 0, 0},
      {"a tab is not a blank", "\t5", 0, 0},
  };
  for (const NumberCase& c : cases) {
    EXPECT_EQ(Number16(c.text), c.as16) << c.label;
    EXPECT_EQ(Number32(c.text), c.as32) << c.label;
  }
  // The blank is skipped and the "x" ends the exponent, leaving -2.5 * 100. NumericValue itself
  // neither rounds nor limits.
  EXPECT_DOUBLE_EQ(NumericValue(" -2.5e2x"), -250.0);
}

TEST(DropNumbers, DecimalHasNoLeadingBlank) {
  // The DORINFO writer's signed form of the same value is " 100"; kinds that use Decimal write it
  // without the blank.
  EXPECT_EQ(Decimal(100), "100");
  EXPECT_EQ(Decimal(-5), "-5");
  EXPECT_EQ(Decimal(0), "0");
}

// Contents as raw bytes and the four lines expected from them; a file with fewer lines is filled
// up with empty ones.
struct LinesCase {
  const char* label;
  std::string contents;
  std::vector<std::string> lines;  // the first four, trimmed
};

TEST(DropLines, LineEndsBlanksAndOddBytes) {
  // A CR is dropped just where it stands directly before the LF, so "c\r\r\n" keeps one. The NUL
  // case passes its length, 8, because a plain literal would end at the first NUL. Text after the
  // 0x1A mark is not read, even when more lines follow.
  const std::vector<LinesCase> cases = {
      {"CR LF", "a\r\nb\r\nc\r\n", {"a", "b", "c", ""}},
      {"LF alone", "a\nb\nc\n", {"a", "b", "c", ""}},
      {"mixed, last line without an end", "a\r\nb\nc", {"a", "b", "c", ""}},
      {"a lone CR stays in the line", "a\rb\r\nc\r\r\n", {"a\rb", "c\r", "", ""}},
      {"empty lines count", "\r\n\nx\r\n", {"", "", "x", ""}},
      {"blanks trimmed, tabs kept", "  a  \r\n\tb\t \r\n", {"a", "\tb\t", "", ""}},
      {"NUL bytes are ordinary", std::string("a\0b\r\n\0\r\n", 8), {std::string("a\0b", 3), std::string(1, '\0'), "", ""}},
      {"DOS end-of-file mark", "a\r\nb\r\n\x1a", {"a", "b", "", ""}},
      {"nothing after the end-of-file mark", "a\x1a\r\nb\r\nc\r\n", {"a", "", "", ""}},
      {"more lines than wanted", "1\n2\n3\n4\n5\n6\n", {"1", "2", "3", "4"}},
      {"empty file", "", {"", "", "", ""}},
  };
  for (const LinesCase& c : cases) {
    DoorHarness h;
    h.WriteFile("DROP.TXT", c.contents);
    std::vector<std::string> got;
    // With stopAtEnd set, a short file is no error, so each case must return normally.
    drop_test::MustReturn(h, [&] { got = ReadDropLines("DROP.TXT", 4, true, true, 20); });
    EXPECT_EQ(got, c.lines) << c.label;
  }
}

TEST(DropLines, UntrimmedKeepsBlanks) {
  DoorHarness h;
  h.WriteFile("DROP.TXT", " a \r\n  \n");
  std::vector<std::string> got;
  drop_test::MustReturn(h, [&] { got = ReadDropLines("DROP.TXT", 3, true, false, 73); });
  // The blanks stay because trim is off. The third line is not in the file and comes from filling
  // up to the count.
  EXPECT_EQ(got, (std::vector<std::string>{" a ", "  ", ""}));
}

TEST(DropLines, MegabyteLineIsReadWhole) {
  DoorHarness h;
  // The file fills the size a text drop file may have to its last byte.
  const std::string longLine(platform::kTextFileLimit - 8, 'x');
  // The tail "\r\nnext\r\n" is 8 bytes, which together with the long line makes exactly the limit.
  // One byte less of room would cut into the last line end.
  h.WriteFile("DROP.TXT", longLine + "\r\nnext\r\n");
  std::vector<std::string> got;
  // stopAtEnd is off, so losing the second line would end the run instead of passing as an empty
  // line.
  drop_test::MustReturn(h, [&] { got = ReadDropLines("DROP.TXT", 2, false, true, 30); });
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].size(), longLine.size());
  EXPECT_EQ(got[1], "next");
}

TEST(DropLines, AFileLargerThanAnyDropFileIsReadAsThoughItEndedAtTheLimit) {
  DoorHarness h;
  h.WriteFile("DROP.TXT", "1\r\n" + std::string(platform::kTextFileLimit, 'x') + "\r\nlast\r\n");
  std::vector<std::string> got;
  drop_test::MustReturn(h, [&] { got = ReadDropLines("DROP.TXT", 3, true, true, 30); });
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], "1");
  // "1\r\n" uses 3 bytes of the limit, so the cut falls inside the second line and leaves it the
  // limit minus 3.
  EXPECT_EQ(got[1].size(), platform::kTextFileLimit - 3);
  EXPECT_EQ(got[2], "") << "a line beyond the limit was read";
  // A kind that needs every line finds the file short.
  EXPECT_EQ(h.Run([] { ReadDropLines("DROP.TXT", 3, false, true, 30); }), 0);
  EXPECT_NE(drop_test::ErrorLog(h).find(drop_test::CodeAt(62, 30)), std::string::npos)
      << drop_test::ErrorLog(h);
}

TEST(DropLines, ShortFileWithoutStopIsInputPastEnd) {
  DoorHarness h;
  h.WriteFile("DROP.TXT", "1\r\n2\r\n");
  // The line end after "2" does not open a third, empty line: the file counts as two lines, and
  // asking for three is error 62.
  EXPECT_EQ(h.Run([] { ReadDropLines("DROP.TXT", 3, false, true, 30); }), 0);
  EXPECT_NE(drop_test::ErrorLog(h).find(drop_test::CodeAt(62, 30)), std::string::npos)
      << drop_test::ErrorLog(h);
}

TEST(DropLines, WrittenWithCrLfAndFoundInAnyCase) {
  DoorHarness h;
  h.WriteFile("drop.txt", "old\n");
  // The name on disk is in small letters. The write must find and replace that file, not create
  // another one under the name in capitals.
  drop_test::MustReturn(h, [] { WriteDropLines("DROP.TXT", {"one", "", "three"}, 9919); });
  EXPECT_EQ(h.ReadFile("drop.txt"), "one\r\n\r\nthree\r\n");
  // The harness reads by the exact name, so empty text here means that no such file exists.
  EXPECT_EQ(h.ReadFile("DROP.TXT"), "") << "a second file was created beside the old one";
}

TEST(DropFileWriteBack, EachKindReportsWriteFailuresAtItsLocation) {
  struct Case {
    int16_t kind;
    const char* path;
    int location;  // 0: nothing is written for the kind
  };
  // The directory GONE was never made, so any kind that tries to write fails at its own location.
  // Kind 0 stands for no drop file and must do nothing.
  const Case cases[] = {
      {kKindDoorSys, "GONE\\DOOR.SYS", 9919},     {kKindCallInfo, "GONE\\CALLINFO.BBS", 9917},
      {kKindDorInfo, "GONE\\DORINFO1.DEF", 9920}, {kKindSfDoors, "GONE\\SFDOORS.DAT", 9922},
      {kKindUserInfo, "GONE\\USERINFO.DAT", 9919}, {kKindTriBbs, "GONE\\TRIBBS.SYS", 9950},
      {kKindChainTxt, "GONE\\CHAIN.TXT", 0},       {kKindGtUser, "GONE\\GTUSER.BBS", 0},
      {kKindDoor32Sys, "GONE\\DOOR32.SYS", 0},     {0, "GONE\\DOOR.SYS", 0},
  };
  for (const Case& c : cases) {
    DoorHarness h;
    caller.dropKind = c.kind;
    caller.dropFilePath = c.path;
    int code = h.Run([] { WriteDropFile(); });
    if (c.location == 0) {
      // -1 shows that WriteDropFile returned, so there is no error log to look at for this kind.
      EXPECT_EQ(code, -1) << "kind " << c.kind << " wrote something";
      continue;
    }
    EXPECT_EQ(code, 0) << "kind " << c.kind;
    std::string log = drop_test::ErrorLog(h);
    EXPECT_NE(log.find(" in Line " + std::to_string(c.location) + " "), std::string::npos)
        << "kind " << c.kind << ": " << log;
    // A failed write must leave the path in the record as it was.
    EXPECT_EQ(caller.dropFilePath, c.path) << "kind " << c.kind;
  }
}

// Every byte value, NULs and lone CRs included, over more lines than any kind reads.
std::string BinaryJunk() {
  std::string junk;
  for (int round = 0; round < 60; ++round) {
    // The step grows from 1 to 7 and starts over, and the values shift by the round number, so
    // rounds differ in both length and content.
    for (int b = 0; b < 256; b += 1 + round % 7) junk += static_cast<char>(b == 0x1a ? 0 : (b + round) & 0xff);
    // Every third round ends in CR LF and the others in LF alone, so both line ends turn up in one
    // file.
    junk += round % 3 == 0 ? "\r\n" : "\n";
  }
  return junk;
}

TEST(DropReaders, BinaryFilesNeitherCrashNorHang) {
  struct Case {
    const char* name;
    void (*reader)();
  };
  const Case cases[] = {
      {"DOOR.SYS", ReadDoorSys},       {"CALLINFO.BBS", ReadCallInfo}, {"CHAIN.TXT", ReadChainTxt},
      {"DORINFO1.DEF", ReadDorInfo},   {"SFDOORS.DAT", ReadSfDoors},   {"USERINFO.DAT", ReadUserInfo},
      {"GTUSER.BBS", ReadGtUser},      {"TRIBBS.SYS", ReadTriBbs},
  };
  const std::string junk = BinaryJunk();
  for (const Case& c : cases) {
    // Three shapes for each reader: the whole junk, a piece cut off 42 bytes into the second round
    // (the first takes 256 bytes and a CR LF), and 5000 NULs without a single line end.
    for (const std::string& contents : {junk, junk.substr(0, 300), std::string(5000, '\0')}) {
      DoorHarness h;
      h.WriteFile(c.name, contents);
      caller.dropFilePath = c.name;
      // Run gives -1 if the reader coped with the bytes. Any other result has to be explained by
      // error 62 at location 30 in the log.
      if (h.Run(c.reader) != -1) {
        // Too few lines for DOOR.SYS is the only way such a file may end the run.
        EXPECT_NE(drop_test::ErrorLog(h).find(drop_test::CodeAt(62, 30)), std::string::npos) << c.name;
      }
    }
  }
}

TEST(DropFileCheck, PresentFileReturns) {
  DoorHarness h;
  // An empty file is enough, since the check asks if it can be read and not what it holds. The
  // case of the name differs from the one asked for.
  h.WriteFile("door.sys", "");
  drop_test::MustReturn(h, [] { CheckDropFileExists("DOOR.SYS", 30); });
}

TEST(DropFileCheck, MissingFileShowsTheMessageAndReportsFileNotFound) {
  DoorHarness h;
  h.SetDate(1994, 12, 20);
  h.SetTime(3, 11, 42);
  // This is the fake system's clock, so the pause is measured without the test really waiting.
  double start = h.sys.seconds;
  EXPECT_EQ(h.Run([] { CheckDropFileExists("NODE3/DOOR.SYS", 30); }), 0);
  // The 4-second pause runs out (no key), then the failure trap takes over.
  EXPECT_GE(h.sys.seconds - start, 3.9);
  // rfind with position 0 matches at the very start of the log. The start was 03:11:42 and the
  // pause adds about 4 seconds, so the last digit of the time is left out of the comparison.
  EXPECT_EQ(drop_test::ErrorLog(h).rfind("Lintel: ERROR #  53  in Line 30  ON 12-20-1994 AT 03:11:4", 0), 0u)
      << drop_test::ErrorLog(h);
}

// Forwards to the harness's fake and keeps the local screen as it stood when the
// door first waited: the failure trap redraws the screen afterwards.
class ScreenAtFirstWait final : public platform::System {
 public:
  explicit ScreenAtFirstWait(testing_support::FakeSystem& fake) : fake_(fake) {}
  platform::LocalTime Now() override { return fake_.Now(); }
  void Wait(double seconds, std::span<const int> fds) override {
    // Later waits must not overwrite the copy, as the screen may have been redrawn by then.
    if (!taken) {
      taken = true;
      screen = platform::LocalScreen();
    }
    // The wait still has to reach the fake, whose clock moves the pause towards its end.
    fake_.Wait(seconds, fds);
  }
  void Sleep(double seconds) override { fake_.Sleep(seconds); }
  std::string ReadKey() override { return fake_.ReadKey(); }
  void RunShell() override { fake_.RunShell(); }
  std::string GetEnv(const std::string& name) override { return fake_.GetEnv(name); }
  void SetEnv(const std::string& name, const std::string& value) override { fake_.SetEnv(name, value); }
  bool DescriptorOpen(int fd) override { return fake_.DescriptorOpen(fd); }
  bool DescriptorIsSocket(int fd) override { return fake_.DescriptorIsSocket(fd); }
  void WriteStandardError(const std::string& text) override { fake_.WriteStandardError(text); }

  bool taken = false;
  platform::Screen screen;

 private:
  // Held by reference, so the harness that owns the fake must outlive this object.
  testing_support::FakeSystem& fake_;
};

TEST(DropFileCheck, MessageInBrightRedAtRow19Column20) {
  DoorHarness h;
  ScreenAtFirstWait spy(h.sys);
  // Installed after the harness has been built, so that the door's waits pass through the spy
  // first.
  platform::SetSystem(&spy);
  // Text on the first row, which must be gone by the first wait if the check clears the screen.
  platform::LocalScreen().Print("left over from before");
  h.Run([] { CheckDropFileExists("MISSING.SYS", 40); });
  // Put back before the assertions: ASSERT_TRUE may leave the test early, and the spy is destroyed
  // before the harness, which would leave the system pointer dangling.
  platform::SetSystem(&h.sys);
  ASSERT_TRUE(spy.taken);
  const std::string message = "Error reading System File!!";
  // Column 20 counts from 1, so 19 blanks come first. The message is 27 characters long, and 80 -
  // 19 - 27 = 34 blanks fill the row.
  EXPECT_EQ(spy.screen.RowText(19), std::string(19, ' ') + message + std::string(80 - 19 - message.size(), ' '));
  EXPECT_EQ(spy.screen.At(19, 20).attr, 12);
  EXPECT_EQ(spy.screen.RowText(1), std::string(80, ' ')) << "the screen was not cleared";
}

TEST(DropFileCheck, LocalKeyCutsThePauseShort) {
  DoorHarness h;
  // The key comes well inside the 4-second pause.
  h.SysopPresses("x", 1.0);
  double start = h.sys.seconds;
  EXPECT_EQ(h.Run([] { CheckDropFileExists("MISSING.SYS", 130); }), 0);
  EXPECT_LT(h.sys.seconds - start, 3.9) << "the pause did not end at the key";
  // The key shortens the pause but does not cancel the error: code 53 is still logged at the
  // location given.
  EXPECT_NE(drop_test::ErrorLog(h).find(drop_test::CodeAt(53, 130)), std::string::npos);
}

}  // namespace
