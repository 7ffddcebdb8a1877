// The binary drop files of the PCBoard kinds through StartDoor: PCBOARD.SYS with the
// user file, or USERS.SYS with the PCBOARD.SYS and user file beside it; then the
// write-back, normal and with a log-off.
// Input: a byte choosing the kind; a byte giving PCBOARD.SYS's length (100 + n) and
// its bytes; for USERS.SYS a byte giving its length (200 + n) and its bytes; the rest
// is the user file. PCBOARD.DAT is a fixed, valid one.
// Invariants: as for the text kinds, and the record's text fields hold no NUL; what
// the normal write-back leaves starts the door again with the same caller.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "door/start.h"
#include "dropfile/frame.h"
#include "fuzz/fuzz_door.h"
#include "support/reset.h"

namespace {

std::string PcboardDat() {
  std::string s;
  for (int i = 1; i <= 90; ++i) {
    s += i == 29 ? "USERS" : i == 30 ? "CALLER" : "setting " + std::to_string(i);
    s += "\r\n";
  }
  return s;
}

std::string Take(const uint8_t*& data, size_t& size, size_t count) {
  if (count > size) count = size;
  std::string s(reinterpret_cast<const char*>(data), count);
  data += count;
  size -= count;
  return s;
}

void CheckNoNul() {
  const std::pair<const char*, const std::string*> fields[] = {
      {"userName", &caller.userName},         {"firstName", &caller.firstName},
      {"userCity", &caller.userCity},         {"userPassword", &caller.userPassword},
      {"userComment", &caller.userComment},   {"dataPhone", &caller.dataPhone},
      {"homePhone", &caller.homePhone},       {"lineSpeed", &caller.lineSpeed},
      {"connectSpeed", &caller.connectSpeed}, {"logonTime", &caller.logonTime},
      {"lastCallDate", &caller.lastCallDate}, {"expirationDate", &caller.expirationDate},
  };
  for (const auto& [name, value] : fields) FUZZ_CHECK(!fuzz_support::HasNul(*value), name);
}

using fuzz_support::Snapshot;

// The caller as the BBS knows it: what a write-back must hand over unchanged.
Snapshot Take() {
  auto n = [](long long v) { return std::to_string(v); };
  return {{"userName", caller.userName},
          {"firstName", caller.firstName},
          {"userCity", caller.userCity},
          {"securityLevel", n(caller.securityLevel)},
          {"timeLeft", n(caller.timeLeft)},
          {"nodeNumber", n(caller.nodeNumber)},
          {"connectSpeed", caller.connectSpeed},
          {"localDisplay", n(caller.localDisplay)},
          {"printOn", n(caller.printOn)},
          {"pageOn", n(caller.pageOn)},
          {"alarmOn", n(caller.alarmOn)},
          {"afterCallMark", caller.afterCallMark},
          {"totalUploads", n(caller.totalUploads)},
          {"messagesRead", n(caller.messagesRead)}};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const bool usersSys = (data[0] & 1) != 0;
  size_t pcboardLength = 100 + data[1];
  data += 2;
  size -= 2;
  testing_support::DoorHarness& h = fuzz_support::FreshDoor();
  h.SetTime(14, 30, 0);
  h.WriteFile("PCBOARD.SYS", Take(data, size, pcboardLength));
  if (usersSys) {
    size_t usersLength = 0;
    if (size > 0) usersLength = 200 + static_cast<uint8_t>(Take(data, size, 1)[0]);
    h.WriteFile("USERS.SYS", Take(data, size, usersLength));
  }
  h.WriteFile("USERS", Take(data, size, size));
  h.WriteFile("PCBOARD.DAT", PcboardDat());
  h.WriteFile("door.cfg", std::string(usersSys ? "USERS.SYS" : "PCBOARD.SYS") + "\r\nBBS\r\nSYS\r\nOP\r\n");

  int code = fuzz_support::StartFromConfig(h);
  if (code != -1) return 0;
  CheckNoNul();

  code = h.Run([] { WriteDropFile(); });
  FUZZ_CHECK(fuzz_support::IsExitCode(code), "write-back exit code " + std::to_string(code));
  if (code != -1) return 0;

  // What was written back reads back as the same caller.
  const Snapshot first = Take();
  fuzz_support::CheckReadsBack(h, first, Take);

  caller.logoffRequested = 1;
  code = h.Run([] { WriteDropFile(); });
  FUZZ_CHECK(fuzz_support::IsExitCode(code), "log-off write-back exit code " + std::to_string(code));
  return 0;
}
