/*
 * Checks the record fields on byte strings in memory, and the record file functions on files in
 * the harness directory. The field tests cover fields that lie partly or wholly outside the
 * buffer; the file tests cover error codes, padding, name matching and what happens to the bytes
 * around a record. AppendRecordsLocked from the platform layer is tested here too.
 */
#include "dropfile/records.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "dropfile/frame.h"
#include "platform/files.h"
#include "support/harness.h"
#include "support/pcboard_files.h"

using namespace testing_support;

namespace {

TEST(RecordFields, TextTreatsNulsAsBlanksAndNeverReadsPastTheBuffer) {
  struct Case {
    const char* name;
    std::string bytes;
    int offset, width;
    std::string want;
  };
  // The strings with NULs are given an explicit length, since a plain literal would end at its
  // first NUL.
  const Case cases[] = {
      {"blank padding", "  JOHN DOE    ", 0, 14, "JOHN DOE"},
      {"NUL padding", std::string("JOHN DOE\0\0\0\0", 12), 0, 12, "JOHN DOE"},
      {"NULs and blanks mixed", std::string("JOHN DOE \0 \0", 12), 0, 12, "JOHN DOE"},
      {"NUL inside", std::string("JOHN\0DOE", 8), 0, 8, "JOHN DOE"},
      {"all NUL", std::string(5, '\0'), 0, 5, ""},
      {"field running past the buffer", "ABCDEF", 4, 10, "EF"},
      {"field wholly past the buffer", "ABCDEF", 9, 3, ""},
      {"negative offset", "ABCDEF", -2, 3, "A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RecordText(c.bytes, c.offset, c.width), c.want);
  }
}

TEST(RecordFields, NumbersAreLittleEndianSignedAndBytesUnsigned) {
  // Offsets 0 and 2 hold 16-bit numbers, 4 a 32-bit one, and 8 a single last byte, 0xC8 or 200.
  std::string r = Le16(-2) + Le16(40000) + Le32(-100000) + "\xC8";
  EXPECT_EQ(RecordInt16(r, 0), -2);
  // 40000 does not fit a signed 16-bit number and reads as -25536.
  EXPECT_EQ(RecordInt16(r, 2), static_cast<int16_t>(40000 - 65536));
  EXPECT_EQ(RecordInt32(r, 4), -100000);
  EXPECT_EQ(RecordByte(r, 8), 200);
  EXPECT_EQ(RecordInt16(r, 8), 200) << "the missing high byte reads as 0";
  EXPECT_EQ(RecordInt32(r, 100), 0);
}

// The stores are laid end to end over the twelve bytes, so one that ran past its field would spoil
// a neighbour. 70000 keeps its low 16 bits, 4464.
TEST(RecordFields, StoresStayInsideTheirFieldAndTheBuffer) {
  std::string r(12, '.');
  SetRecordText(r, 0, 4, "AB");
  SetRecordText(r, 4, 3, "CDEFG");
  SetRecordInt16(r, 7, 70000);  // low 16 bits
  SetRecordByte(r, 9, 0x1FF);
  SetRecordInt32(r, 10, 0x7A7B7C7D);  // only two bytes fit
  EXPECT_EQ(r, "AB  CDE" + Le16(70000 & 0xFFFF) + "\xFF" + "\x7D\x7C");
  // X falls at offset -1 and is dropped; Y and Z land at 0 and 1.
  SetRecordText(r, -1, 3, "XYZ");
  EXPECT_EQ(r.substr(0, 2), "YZ");
  EXPECT_EQ(r.size(), 12u);
}

TEST(ReadRecord, NumbersAndLengthsOfTheFile) {
  DoorHarness h;
  h.WriteFile("users", UserFileFixture());  // three records of 400
  h.WriteFile("short", std::string(100, 'S'));
  std::filesystem::create_directory("dir");
  struct Case {
    const char* name;
    const char* path;
    int length, number;
    int code;
  };
  const Case cases[] = {
      {"first record", "users", 400, 1, 0},
      {"last record", "users", 400, 3, 0},
      {"one past the last", "users", 400, 4, 62},
      {"far past the end", "users", 400, 32767, 62},
      {"record 0", "users", 400, 0, 63},
      {"negative record", "users", 400, -1, 63},
      {"file ends inside the record", "short", 128, 1, 62},
      {"missing file", "nothing", 128, 1, 53},
      {"missing directory", "nowhere/file", 128, 1, 53},
      {"a directory", "dir", 128, 1, 75},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Old contents show that the record is replaced and not appended to.
    std::string record = "old";
    EXPECT_EQ(ReadRecord(c.path, c.length, c.number, record), c.code);
    // A short read still gives a full-length record, so fields can be taken from it. The other
    // errors promise no length.
    if (c.code == 0 || c.code == 62) {
      EXPECT_EQ(record.size(), static_cast<size_t>(c.length));
    }
  }
  std::string record;
  ASSERT_EQ(ReadRecord("users", 400, 2, record), 0);
  EXPECT_EQ(record, UserRecordFixture(true));
  ASSERT_EQ(ReadRecord("short", 128, 1, record), 62);
  EXPECT_EQ(record, std::string(100, 'S') + std::string(28, '\0'));
}

// Both the directory and the file name differ in case from the disk, and the separator is a
// backslash. 128 of the file's 144 bytes are read.
TEST(ReadRecord, DosPathsAreFoundWithoutRegardToCase) {
  DoorHarness h;
  std::filesystem::create_directory("Pcb");
  h.WriteFile("Pcb/pcboard.sys", PcboardSysFixture());
  std::string record;
  EXPECT_EQ(ReadRecord("PCB\\PCBOARD.SYS", 128, 1, record), 0);
  EXPECT_EQ(record, PcboardSysFixture().substr(0, 128));
}

TEST(WriteRecordOne, ReplacesTheRecordAndKeepsTheBytesBeyond) {
  DoorHarness h;
  h.WriteFile("f", std::string(128, 'o') + Pattern(20));
  // A mode set by hand shows whether the rewrite keeps the file's permissions.
  chmod("f", 0640);
  ASSERT_EQ(WriteRecordOne("F", std::string(128, 'n'), 128), 0) << "found without regard to case";
  EXPECT_EQ(h.ReadFile("f"), std::string(128, 'n') + Pattern(20));
  struct stat st{};
  ASSERT_EQ(stat("f", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  int files = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(h.Dir())) ++files;
  EXPECT_EQ(files, 1) << "no temporary file left behind";
}

TEST(WriteRecordOne, AShortOrMissingFileGetsTheWholeRecord) {
  DoorHarness h;
  h.WriteFile("short", "xyz");
  // The file is shorter than the record, so it grows from 3 to 10 bytes.
  ASSERT_EQ(WriteRecordOne("short", std::string(10, 'n'), 10), 0);
  EXPECT_EQ(h.ReadFile("short"), std::string(10, 'n'));
  ASSERT_EQ(WriteRecordOne("new", "ab", 4), 0) << "a short buffer is blank-padded";
  EXPECT_EQ(h.ReadFile("new"), "ab  ");
  // A missing file is created, but a missing directory is an error.
  EXPECT_NE(WriteRecordOne("nowhere/new", "ab", 2), 0);
}

TEST(AppendRecordsLocked, GoesAfterTheLastWholeRecord) {
  DoorHarness h;
  struct Case {
    const char* name;
    std::string before;
    std::string want;
  };
  // With records of 4 bytes, "aaaabb" holds one whole record, so the new one goes to offset 4 over
  // "bb".
  const Case cases[] = {
      {"no file", "", "NEW!"},
      {"whole records", "aaaabbbb", "aaaabbbbNEW!"},
      {"a partial record at the end is overwritten", "aaaabb", "aaaaNEW!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the previous case's log; removing a file that does not exist is no error here.
    std::filesystem::remove("log");
    if (!c.before.empty()) h.WriteFile("log", c.before);
    ASSERT_EQ(platform::AppendRecordsLocked("log", "NEW!", 4), 0);
    EXPECT_EQ(h.ReadFile("log"), c.want);
  }
  EXPECT_EQ(platform::AppendRecordsLocked("nowhere/log", "NEW!", 4), 53);
}

}  // namespace
