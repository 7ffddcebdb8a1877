// Line entry fed arbitrary caller bytes.
// Input: the maximum length, the time-out in seconds (0: none), a flags byte (arrow
// mode, plain remote), the piece size and the pause before each piece in tenths of a
// second; then the caller's bytes, delivered piece by piece.
// Invariants: the entry ends or times out (the run may end through the inactivity
// watch) and never waits for ever; the line holds only printable bytes (DEL rubs out),
// no more than asked for and never more than 255; nothing the caller sends changes what only the sysop may change.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "door/input.h"
#include "fuzz/fuzz_door.h"

namespace {

struct SysopFields {
  int32_t securityLevel;
  int16_t timeAllowed, timeAdjust, localDisplay, printOn, pageOn, alarmOn, chatActive;
  std::string afterCallMark, userName;
  bool operator==(const SysopFields&) const = default;
};

SysopFields Snapshot() {
  return {caller.securityLevel, caller.timeAllowed, caller.timeAdjust, caller.localDisplay,  caller.printOn,
          caller.pageOn,        caller.alarmOn,     caller.chatActive, caller.afterCallMark, caller.userName};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const int16_t maxLength = static_cast<int16_t>(data[0] % 90);
  const int32_t timeout = data[1] % 121;
  const bool arrows = (data[2] & 1) != 0;
  const bool plainRemote = (data[2] & 2) != 0;
  const size_t piece = 1 + data[3] % 32;
  const double pause = data[4] / 10.0;
  const std::string bytes(reinterpret_cast<const char*>(data) + 5, size - 5);

  testing_support::DoorHarness& h = fuzz_support::FreshDoor();
  h.SetUpRemoteCaller();
  caller.securityLevel = 100;
  caller.arrowMode = arrows ? 1 : 0;
  if (plainRemote) caller.ansiRemote = 0;
  caller.cursorRow = 10;
  caller.cursorColumn = 1;
  for (size_t at = 0; at < bytes.size(); at += piece) h.CallerTypes(bytes.substr(at, piece), pause);
  const SysopFields before = Snapshot();

  int code = 0;
  try {
    code = h.Run([&] { GetInput(maxLength, timeout, 15, 0); });
  } catch (const std::runtime_error& e) {
    FUZZ_CHECK(false, std::string("line entry never ended: ") + e.what());
  }
  FUZZ_CHECK(fuzz_support::IsExitCode(code), "exit code " + std::to_string(code));
  fuzz_support::CheckScreen(h.Screen());
  if (code != -1) return 0;

  FUZZ_CHECK(Snapshot() == before, "the caller changed a sysop field");
  fuzz_support::CheckCursor();
  const std::string& line = caller.lastInput;
  for (char c : line) {
    auto b = static_cast<unsigned char>(c);
    FUZZ_CHECK(b >= 32 && b < 127, "unprintable byte " + std::to_string(b) + " in the line");
  }
  const bool word = line == "-1" || line == "UP" || line == "DOWN" || line == "LEFT" || line == "RIGHT";
  FUZZ_CHECK(maxLength == 0 || word || line.size() <= static_cast<size_t>(maxLength),
             "line of " + std::to_string(line.size()) + " for a maximum of " + std::to_string(maxLength));
  FUZZ_CHECK(line.size() <= 255, "line of " + std::to_string(line.size()));
  return 0;
}
