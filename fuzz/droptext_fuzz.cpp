// The text drop-file readers through StartDoor, and the write-back of what they read.
// Input: one byte choosing the kind, then the drop file's bytes.
// Invariants: the run returns or ends with a door exit code (no other exception, no
// sanitizer report); when it returns, the minute counters did not wrap, the cursor is
// on the screen, and the write-back ends the same way; a file written back starts the
// door again with the same caller.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "door/start.h"
#include "dropfile/frame.h"
#include "dropfile/kinds.h"
#include "fuzz/fuzz_door.h"
#include "support/reset.h"

namespace {

struct Kind {
  const char* file;
  const char* extraConfig;  // lines after the four every configuration has
  bool writtenBack;
};

const Kind kKinds[] = {
    {"DOOR.SYS", "", true},    {"CALLINFO.BBS", "", true}, {"DORINFO1.DEF", "", true},
    {"SFDOORS.DAT", "", true}, {"CHAIN.TXT", "", false},   {"GTUSER.BBS", "1\r\n2\r\n", false},
    {"TRIBBS.SYS", "", true},  {"DOOR32.SYS", "", false},  {"USERINFO.DAT", "", true},
};

using fuzz_support::Snapshot;

// The caller as the BBS knows it: what a write-back must hand over unchanged.
Snapshot Take() {
  auto n = [](long long v) { return std::to_string(v); };
  return {{"userName", caller.userName},
          {"userCity", caller.userCity},
          {"userPassword", caller.userPassword},
          {"homePhone", caller.homePhone},
          {"dataPhone", caller.dataPhone},
          {"totalUploads", n(caller.totalUploads)},
          {"totalDownloads", n(caller.totalDownloads)},
          {"pageLength", n(caller.pageLength)},
          {"securityLevel", n(caller.securityLevel)},
          {"timesOn", n(caller.timesOn)},
          {"timeLeft", n(caller.timeLeft)},
          {"connectSpeed", caller.connectSpeed},
          {"comPort", n(caller.comPort)},
          {"nodeNumber", n(caller.nodeNumber)},
          {"ansiRemote", n(caller.ansiRemote)},
          {"colourRemote", n(caller.colourRemote)},
          {"localMode", n(caller.localMode)}};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const Kind& kind = kKinds[data[0] % (sizeof kKinds / sizeof kKinds[0])];
  testing_support::DoorHarness& h = fuzz_support::FreshDoor();
  h.SetTime(14, 30, 0);
  h.WriteFile(kind.file, std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
  if (std::string(kind.file) == "USERINFO.DAT") h.WriteFile("DOOR.SYS", fuzz_support::kDoorSysFixture);
  h.WriteFile("door.cfg", std::string(kind.file) + "\r\nBBS\r\nSYS\r\nOP\r\n" + kind.extraConfig);

  int code = fuzz_support::StartFromConfig(h);
  if (code != -1) return 0;
  FUZZ_CHECK(caller.localMode == 0 || caller.localMode == 1, "localMode");
  FUZZ_CHECK(DropKindOf(caller.dropKind) != nullptr, "dropKind " + std::to_string(caller.dropKind));

  code = h.Run([] { WriteDropFile(); });
  FUZZ_CHECK(fuzz_support::IsExitCode(code), "write-back exit code " + std::to_string(code));
  if (code != -1 || !kind.writtenBack) return 0;

  // What was written back reads back as the same caller. A DORINFO file of a local run
  // goes back with COM0 on its port line, whatever port it named, and COM0 reads as 1.
  Snapshot first = Take();
  if (std::string(kind.file) == "DORINFO1.DEF" && caller.localMode == 1)
    for (auto& [field, value] : first)
      if (std::string(field) == "comPort") value = "1";
  fuzz_support::CheckReadsBack(h, first, Take);
  return 0;
}
