// StartDoor with an arbitrary command tail and configuration file. A DOOR.SYS and a
// GTUSER.BBS lie ready in the directory, so a configuration that names one gets on to
// the drop file, the status lines and the line.
// Input: the command tail up to the first LF; the rest is the file "door.cfg".
// Invariants: the run returns or ends with a door exit code; the tail is kept upper-
// cased without leading blanks; the interrupt line is a digit's value or the IRQ
// variable's; a LOCAL start is the sysop's; the minute counters did not wrap; every
// line of the error log is a whole log line.
#include <cstddef>
#include <cstdint>
#include <string>

#include "door/start.h"
#include "fuzz/fuzz_door.h"

namespace {

const char kGtUser[] = "A JOHN DOE 1 19200,19200 ANSI 12-20-94 60 60 14:00\r\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t lf = input.find('\n');
  const std::string tail = input.substr(0, lf);
  const std::string config = lf == std::string::npos ? std::string() : input.substr(lf + 1);

  testing_support::DoorHarness& h = fuzz_support::FreshDoor();
  h.SetTime(14, 30, 0);
  h.sys.env = {{"IRQ", "7"}, {"PCBDRIVE", "C:"}, {"PCBDIR", "PCB"}};
  h.WriteFile("door.cfg", config);
  h.WriteFile("DOOR.SYS", fuzz_support::kDoorSysFixture);
  h.WriteFile("GTUSER.BBS", kGtUser);
  h.ConnectLine();
  SetCommandTail(tail);

  const int code = h.Run([] { StartDoor(); });
  FUZZ_CHECK(fuzz_support::IsExitCode(code), "exit code " + std::to_string(code));
  fuzz_support::CheckScreen(h.Screen());

  const std::string& kept = caller.commandTail;
  FUZZ_CHECK(kept.empty() || kept[0] != ' ', "commandTail keeps a leading blank");
  for (char c : kept) FUZZ_CHECK(!(c >= 'a' && c <= 'z'), "commandTail not upper-cased");
  FUZZ_CHECK((caller.irqLine >= 0 && caller.irqLine <= 9), "irqLine " + std::to_string(caller.irqLine));

  const std::string log = h.ReadFile("LINTEL.ERR");
  for (size_t pos = 0; pos < log.size();) {
    size_t end = log.find("\r\n", pos);
    FUZZ_CHECK(end != std::string::npos, "error log line without its end");
    FUZZ_CHECK(log.compare(pos, 16, "Lintel: ERROR # ") == 0, "error log line " + log.substr(pos, end - pos));
    pos = end + 2;
  }

  if (code != -1) return 0;
  if (LocalWordIn(kept)) {
    FUZZ_CHECK(caller.userName == "SysOp" && caller.localMode == 1, "a LOCAL start is not the sysop's");
  }
  FUZZ_CHECK(caller.localMode == 0 || caller.localMode == 1, "localMode");
  fuzz_support::CheckMinuteCounters(14 * 60 + 30);
  fuzz_support::CheckCursor();
  return 0;
}
