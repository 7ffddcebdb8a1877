// The kit's routines as a door calls them, in-process: a scripted caller, a fake clock.
#include <tumbler/door.h>

#include <gtest/gtest.h>

#include "dropfile/caller_record.h"
#include "dropfile/kinds.h"
#include "support/harness.h"

using testing_support::DoorHarness;

namespace {

void DoorSysCaller(DoorHarness& h) {
  h.SetUpRemoteCaller();
  h.WriteFile("DOOR.SYS", testing_support::kDoorSys);
  caller.dropKind = kKindDoorSys;
  caller.dropFilePath = "DOOR.SYS";
  caller.programName = "Bulletins";
  h.ClearSent();
}

TEST(Kit, EachEndOfTheRunWritesTheDropFileBack) {
  struct Case {
    tumbler::End how;
    int code;
    bool closingText, logoffText;
  } cases[] = {
      {tumbler::End::Return, 0, true, false},
      {tumbler::End::Quiet, 0, false, false},
      {tumbler::End::Logoff, kLogoffExitCode, false, true},
  };
  for (const Case& c : cases) {
    DoorHarness h;
    DoorSysCaller(h);
    caller.securityLevel = 77;
    EXPECT_EQ(h.Run([&] { tumbler::EndRun(c.how); }), c.code);
    const std::string sent = h.Sent();
    EXPECT_EQ(sent.find("Thank you for using") != std::string::npos, c.closingText) << sent;
    EXPECT_EQ(sent.find("Thanks for calling") != std::string::npos, c.logoffText) << sent;
    EXPECT_NE(h.ReadFile("DOOR.SYS").find("\r\n77\r\n"), std::string::npos) << "the level written back";
  }
}

TEST(Kit, InputGivesTheEntryOrMinusOneAfterItsTimeOut) {
  DoorHarness h;
  DoorSysCaller(h);
  h.CallerTypes("hi\r", 1);
  std::string first, second;
  bool firstTimedOut = true, secondTimedOut = false;
  EXPECT_EQ(h.Run([&] {
    first = tumbler::Input(10);
    firstTimedOut = tumbler::InputTimedOut();
    second = tumbler::Input(10, 5);
    secondTimedOut = tumbler::InputTimedOut();
  }), -1);
  EXPECT_EQ(first, "hi");
  EXPECT_FALSE(firstTimedOut);
  EXPECT_EQ(second, "-1");
  EXPECT_TRUE(secondTimedOut);
}

TEST(Kit, AFailureIsLoggedAtTheDoorsLocationAndTheCallerToldWhenTextIsGiven) {
  for (const std::string& text : {std::string("The bulletins are away."), std::string()}) {
    DoorHarness h;
    DoorSysCaller(h);
    h.Run([&] { tumbler::Fail(tumbler::error::kFileNotFound, 1234, text); });
    const std::string log = h.ReadFile("LINTEL.ERR");
    EXPECT_NE(log.find("53"), std::string::npos) << log;
    EXPECT_NE(log.find("in Line 1234"), std::string::npos) << log;
    if (!text.empty()) {
      EXPECT_NE(h.Sent().find(text), std::string::npos) << h.Sent();
    }
    EXPECT_EQ(h.Sent().find("Thank you for using") != std::string::npos, !text.empty()) << h.Sent();
  }
}

TEST(Kit, TheCallerRecordAsTheDropFileGaveIt) {
  DoorHarness h;
  DoorSysCaller(h);
  caller.userName = "JOHN Q PUBLIC";
  caller.firstName = "JOHN";
  caller.timeAllowed = 45;
  caller.nodeNumber = 3;
  const tumbler::Caller c = tumbler::CurrentCaller();
  EXPECT_EQ(c.userName, "JOHN Q PUBLIC");
  EXPECT_EQ(c.firstName, "JOHN");
  EXPECT_EQ(c.dropKind, "DOOR.SYS");
  EXPECT_EQ(c.minutesAllowed, 45);
  EXPECT_EQ(c.node, 3);
  EXPECT_FALSE(c.local);
  EXPECT_TRUE(c.ansi);
  caller.localMode = 1;
  caller.ansiRemote = 0;
  EXPECT_TRUE(tumbler::CurrentCaller().local);
  EXPECT_FALSE(tumbler::CurrentCaller().ansi);
}

}  // namespace
