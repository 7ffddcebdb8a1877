// The sysop's table of locations in README.md says what the code reports.
#include "base/failures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dropfile/kinds.h"

namespace {

// One table row: the numbers of its first cell in the order written, and the rest of the line
// after that cell.
struct ReadmeRow {
  std::vector<int> numbers;
  std::string where;
};

// The rows of the table headed "| location | where |".
std::vector<ReadmeRow> ReadmeLocations() {
  const char* data = std::getenv("TUMBLER_DATA");
  // Without the variable the result is empty, and the test takes an empty result as its reason to
  // skip.
  if (data == nullptr) return {};
  std::ifstream in(std::string(data) + "/../README.md");
  std::vector<ReadmeRow> rows;
  std::string line;
  bool inTable = false;
  while (std::getline(in, line)) {
    // rfind with position 0 can match only at the start of the line, so this is a prefix test.
    if (line.rfind("| location | where |", 0) == 0) {
      inTable = true;
      continue;
    }
    if (!inTable) continue;
    if (line.rfind("|---", 0) == 0) continue;
    // The first line that does not start with a bar ends the table, which keeps later tables out.
    if (line.empty() || line[0] != '|') break;
    size_t bar = line.find('|', 1);
    ReadmeRow row;
    // For "| 30 | x |" the second bar is at 5, so four characters from 1 give " 30 ".
    std::string cell = line.substr(1, bar - 1);
    // Picks out runs of digits whatever stands between them: "30, 41" gives 30 and 41. A range
    // written "30-41" would also give just those two, not the numbers between.
    for (size_t i = 0; i < cell.size();) {
      if (cell[i] >= '0' && cell[i] <= '9') {
        size_t end = cell.find_first_not_of("0123456789", i);
        // The digits may reach the end of the cell, where the search finds nothing.
        if (end == std::string::npos) end = cell.size();
        row.numbers.push_back(std::stoi(cell.substr(i, end - i)));
        i = end;
      } else {
        ++i;
      }
    }
    row.where = line.substr(bar + 1);
    rows.push_back(row);
  }
  return rows;
}

TEST(FailureLocations, ReadmeTableAgreesWithTheConstants) {
  std::vector<ReadmeRow> readme = ReadmeLocations();
  if (readme.empty()) GTEST_SKIP() << "TUMBLER_DATA not set";
  struct Expected {
    const char* where;  // found in the row's second cell
    std::vector<int> numbers;
    int16_t kind;       // the drop-file kind of the row, 0 for none
  };
  const std::vector<Expected> expected = {
      {"configuration file", {loc::kStartConfig}, 0},
      {"settings file", {loc::kStartSettings}, 0},
      {"opening the caller's line", {loc::kStartOpenLine}, 0},
      {"DOOR.SYS", {loc::kReadDoorSys, loc::kWriteDoorSys}, kKindDoorSys},
      {"PCBOARD.SYS, PCBOARD.DAT",
       {loc::kReadPcboardSys, loc::kReadPcboardDat, loc::kReadPcboardUserFile, loc::kWritePcboardSys},
       kKindPcboardSys},
      {"USERS.SYS",
       {loc::kReadUsersSysPcboardSys, loc::kReadUsersSysPcboardDat, loc::kReadUsersSysUserFile,
        loc::kReadUsersSys, loc::kWriteUsersSysStart, loc::kWriteUsersSysPcboardSys, loc::kWriteUsersSys},
       kKindUsersSys},
      {"CALLINFO.BBS", {loc::kReadCallInfo, loc::kWriteCallInfo}, kKindCallInfo},
      {"USERINFO.DAT", {loc::kReadUserInfo}, kKindUserInfo},
      {"DORINFOx.DEF", {loc::kReadDorInfo, loc::kWriteDorInfo}, kKindDorInfo},
      {"SFDOORS.DAT", {loc::kReadSfDoors, loc::kWriteSfDoors}, kKindSfDoors},
      {"CHAIN.TXT", {loc::kReadChainTxt}, kKindChainTxt},
      {"GTUSER.BBS", {loc::kReadGtUser}, kKindGtUser},
      {"TRIBBS.SYS", {loc::kReadTriBbs, loc::kWriteTriBbs}, kKindTriBbs},
      {"DOOR32.SYS", {loc::kReadDoor32Sys}, kKindDoor32Sys},
      {"end_hook", {loc::kEndHook}, 0},
  };
  ASSERT_EQ(readme.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const Expected& e = expected[i];
    SCOPED_TRACE(e.where);
    EXPECT_NE(readme[i].where.find(e.where), std::string::npos) << readme[i].where;
    EXPECT_EQ(readme[i].numbers, e.numbers);
    if (e.kind == 0) continue;
    // The kinds table's locations are the row's.
    const DropKind* k = DropKindOf(e.kind);
    ASSERT_NE(k, nullptr);
    std::vector<int> ofKind = {k->readLocation};
    if (k->writeLocation != 0 && e.kind != kKindUserInfo) ofKind.push_back(k->writeLocation);
    for (int n : ofKind)
      EXPECT_NE(std::find(e.numbers.begin(), e.numbers.end(), n), e.numbers.end()) << n;
  }
}

}  // namespace
