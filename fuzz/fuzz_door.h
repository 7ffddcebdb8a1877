// Shared by the fuzz targets: one door harness for the whole fuzzing run, made as
// good as new for every input (fresh state, empty directory, fake clock at noon)
// without the cost of a new temporary directory each time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "door/start.h"
#include "dropfile/caller_record.h"
#include "platform/screen.h"
#include "support/harness.h"
#include "support/reset.h"

namespace fuzz_support {

// Reports a broken invariant the way the fuzzer reports a crash, so the input is kept.
[[noreturn]] inline void Fail(const char* what, const char* file, int line, const std::string& detail) {
  std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, what);
  if (!detail.empty()) std::fprintf(stderr, "  %s\n", detail.c_str());
  std::abort();
}

#define FUZZ_CHECK(cond, detail)                                            \
  do {                                                                      \
    if (!(cond)) ::fuzz_support::Fail(#cond, __FILE__, __LINE__, (detail)); \
  } while (0)

inline testing_support::DoorHarness& Door() {
  static testing_support::DoorHarness harness;
  return harness;
}

// The harness as a new one would be.
inline testing_support::DoorHarness& FreshDoor() {
  testing_support::DoorHarness& h = Door();
  ResetDoorState();
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(h.Dir(), ec))
    std::filesystem::remove_all(entry.path(), ec);
  h.sys = testing_support::FakeSystem{};
  h.sys.line = &h.line;
  h.line = testing_support::FakeLine{};
  return h;
}

inline bool IsExitCode(int code) { return code == -1 || code == 0 || code == 1 || code == 62; }

// Cursor and output window of the local console inside the screen.
inline void CheckScreen(const platform::Screen& s) {
  FUZZ_CHECK(s.WindowTop() >= 1 && s.WindowTop() <= s.WindowBottom() && s.WindowBottom() <= platform::Screen::kRows,
             "window " + std::to_string(s.WindowTop()) + "-" + std::to_string(s.WindowBottom()));
  FUZZ_CHECK(s.Row() >= s.WindowTop() && s.Row() <= s.WindowBottom(), "row " + std::to_string(s.Row()));
  FUZZ_CHECK(s.Col() >= 1 && s.Col() <= platform::Screen::kCols, "column " + std::to_string(s.Col()));
}

// The caller record's output position inside rows 1-23, columns 1-80.
inline void CheckCursor() {
  FUZZ_CHECK(caller.cursorRow >= 1 && caller.cursorRow <= 23, "cursorRow " + std::to_string(caller.cursorRow));
  FUZZ_CHECK(caller.cursorColumn >= 1 && caller.cursorColumn <= 80,
             "cursorColumn " + std::to_string(caller.cursorColumn));
}

inline int16_t Saturate16(long long v) {
  return static_cast<int16_t>(v < INT16_MIN ? INT16_MIN : v > INT16_MAX ? INT16_MAX : v);
}

// The minute counters the status lines keep, computed wide: none may wrap.
inline void CheckMinuteCounters(int minuteOfDay) {
  long long now = minuteOfDay;
  if (now < caller.doorStartMinute) now += 1440;
  long long inDoor = now - caller.doorStartMinute;
  long long online = now - caller.logonMinute;
  if (online < 0) online += 1440;
  long long left = static_cast<long long>(caller.timeAllowed) - caller.timeAdjust - inDoor;
  FUZZ_CHECK(caller.minutesInDoor == Saturate16(inDoor), "minutesInDoor " + std::to_string(caller.minutesInDoor));
  FUZZ_CHECK(caller.minutesOnline == Saturate16(online), "minutesOnline " + std::to_string(caller.minutesOnline) +
                                                             " for logonMinute " + std::to_string(caller.logonMinute));
  FUZZ_CHECK(caller.timeLeft == Saturate16(left < 1 ? 0 : left),
             "timeLeft " + std::to_string(caller.timeLeft) + " of timeAllowed " + std::to_string(caller.timeAllowed) +
                 ", timeAdjust " + std::to_string(caller.timeAdjust));
}

inline bool HasNul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

// A DOOR.SYS of 52 sound lines, for the targets that need one beside what they fuzz.
inline const char kDoorSysFixture[] =
    "COM1:\r\n19200\r\n8\r\n3\r\n19200\r\nY\r\nN\r\nN\r\nN\r\nJOHN Q PUBLIC\r\nTOWN\r\n"
    "555\r\n556\r\nSECRET\r\n100\r\n5\r\n12/20/93\r\n3600\r\n60\r\nGR\r\n24\r\nN\r\n"
    "1,2\r\n1\r\n12/31/99\r\n7\r\nZ\r\n1\r\n2\r\n3\r\n4\r\n01/01/70\r\nC:\\BBS\r\nC:\\GEN\r\n"
    "SYSOP\r\nJQ\r\n00:00\r\nY\r\nY\r\nY\r\n7\r\n0\r\n12/01/93\r\n09:05\r\n08:00\r\n10\r\n0\r\n"
    "0\r\n0\r\nhi\r\n1\r\n2\r\n";

// StartDoor as a BBS starts the door with "door.cfg" at 14:30; whatever the files held,
// the run ends by an exit code or returns with sound screens and counters. Its code.
inline int StartFromConfig(testing_support::DoorHarness& h) {
  h.ConnectLine();
  SetCommandTail("door.cfg");
  const int code = h.Run([] { StartDoor(); });
  FUZZ_CHECK(IsExitCode(code), "exit code " + std::to_string(code));
  CheckScreen(h.Screen());
  if (code == -1) {
    CheckMinuteCounters(14 * 60 + 30);
    CheckCursor();
  }
  return code;
}

// Field names and their values as text.
using Snapshot = std::vector<std::pair<const char*, std::string>>;

// What was written back starts the door again with the same values as `first`.
inline void CheckReadsBack(testing_support::DoorHarness& h, const Snapshot& first, Snapshot (*take)()) {
  ResetDoorState();
  h.ConnectLine();
  SetCommandTail("door.cfg");
  const int code = h.Run([] { StartDoor(); });
  FUZZ_CHECK(code == -1, "what was written back does not start the door: exit " + std::to_string(code));
  const Snapshot again = take();
  for (size_t k = 0; k < first.size(); ++k)
    FUZZ_CHECK(first[k].second == again[k].second, std::string(first[k].first) + " was \"" + first[k].second +
                                                       "\", reads back as \"" + again[k].second + "\"");
}

}  // namespace fuzz_support
