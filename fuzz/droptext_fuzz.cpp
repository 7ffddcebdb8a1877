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

#include "door/reset.h"
#include "door/start.h"
#include "dropfile/frame.h"
#include "fuzz/fuzz_door.h"
#include "dropfile/kinds.h"

namespace {

struct Kind {
  const char* file;
  const char* extraConfig;  // lines after the four every configuration has
  bool writtenBack;
};

const Kind kKinds[] = {
    {"DOOR.SYS", "", true},     {"CALLINFO.BBS", "", true}, {"DORINFO1.DEF", "", true},
    {"SFDOORS.DAT", "", true},  {"CHAIN.TXT", "", false},   {"GTUSER.BBS", "1\r\n2\r\n", false},
    {"TRIBBS.SYS", "", true},   {"DOOR32.SYS", "", false},  {"USERINFO.DAT", "", true},
};

using Snapshot = std::vector<std::pair<const char*, std::string>>;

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

// A DOOR.SYS for USERINFO.DAT to stand beside.
const char kDoorSys[] =
    "COM1:\r\n19200\r\n8\r\n3\r\n19200\r\nY\r\nN\r\nN\r\nN\r\nJOHN Q PUBLIC\r\nTOWN\r\n"
    "555\r\n556\r\nSECRET\r\n100\r\n5\r\n12/20/93\r\n3600\r\n60\r\nGR\r\n24\r\nN\r\n"
    "1,2\r\n1\r\n12/31/99\r\n7\r\nZ\r\n1\r\n2\r\n3\r\n4\r\n01/01/70\r\nC:\\BBS\r\nC:\\GEN\r\n"
    "SYSOP\r\nJQ\r\n00:00\r\nY\r\nY\r\nY\r\n7\r\n0\r\n12/01/93\r\n09:05\r\n08:00\r\n10\r\n0\r\n"
    "0\r\n0\r\nhi\r\n1\r\n2\r\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const Kind& kind = kKinds[data[0] % (sizeof kKinds / sizeof kKinds[0])];
  testing_support::DoorHarness& h = fuzz_support::FreshDoor();
  h.SetTime(14, 30, 0);
  h.WriteFile(kind.file, std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
  if (std::string(kind.file) == "USERINFO.DAT") h.WriteFile("DOOR.SYS", kDoorSys);
  h.WriteFile("door.cfg", std::string(kind.file) + "\r\nBBS\r\nSYS\r\nOP\r\n" + kind.extraConfig);
  h.ConnectLine();
  SetCommandTail("door.cfg");

  int code = h.Run([] { StartDoor(); });
  FUZZ_CHECK(fuzz_support::IsExitCode(code), "exit code " + std::to_string(code));
  fuzz_support::CheckScreen(h.Screen());
  if (code != -1) return 0;

  fuzz_support::CheckMinuteCounters(14 * 60 + 30);
  fuzz_support::CheckCursor();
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
  ResetDoorState();
  h.ConnectLine();
  SetCommandTail("door.cfg");
  code = h.Run([] { StartDoor(); });
  FUZZ_CHECK(code == -1, "the written file does not start the door: exit " + std::to_string(code));
  const Snapshot again = Take();
  for (size_t k = 0; k < first.size(); ++k)
    FUZZ_CHECK(first[k].second == again[k].second,
               std::string(first[k].first) + " was \"" + first[k].second + "\", reads back as \"" +
                   again[k].second + "\"");
  return 0;
}
