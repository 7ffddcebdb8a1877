// The run frame: whatever is raised below it, and whatever is raised again while it
// ends the run, is reported once and ends the run.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <new>

#include "base/failures.h"
#include "door/errors.h"
#include "dropfile/caller_record.h"
#include "dropfile/kinds.h"
#include "support/harness.h"

using testing_support::DoorHarness;

namespace {

TEST(RunFrame, EndsTheRunWithTheReportOfWhatWasRaised) {
  struct Case {
    const char* label;
    std::function<void()> body;
    const char* logged;  // in LINTEL.ERR
  } cases[] = {
      {"memory runs out", [] { throw std::bad_alloc(); }, "#  7  in Line 9906 "},
      // The caller hangs up, and the write-back of the drop file then fails: the
      // frame takes that too.
      {"the write-back fails after a hang-up",
       [] {
         caller.dropKind = kKindDoorSys;
         caller.dropFilePath = "DOOR.SYS";
         std::filesystem::create_directory("DOOR.SYS");
         RaiseCarrierLoss();
       },
       " in Line 9919 "},
  };
  for (const Case& c : cases) {
    DoorHarness h;
    h.SetUpRemoteCaller();
    EXPECT_EQ(h.Run(c.body), 0) << c.label;
    const std::string log = h.ReadFile("LINTEL.ERR");
    EXPECT_NE(log.find(c.logged), std::string::npos) << c.label << ": " << log;
    EXPECT_GE(h.line.closes, 1) << c.label;
  }
}

}  // namespace
