/*
 * Checks how DOOR32.SYS is turned into the shared record and into the COM1 environment variable,
 * which tells the door where the caller's line is. The harness supplies a fake system whose open
 * descriptor, socket descriptor and environment each test sets before the read. Other tests cover
 * the caller's fields, a short file, and that a later WriteDropFile leaves the file alone.
 */
#include <gtest/gtest.h>

#include "dropfile/caller_record.h"
#include "dropfile/frame.h"
#include "dropfile/kinds.h"
#include "platform/system.h"
#include "support/harness.h"

using testing_support::DoorHarness;

namespace {

std::string Door32(const std::string& type, const std::string& handle, const char* eol = "\r\n") {
  std::string lines[] = {type, handle, "115200", "Mystic 1.12", "42", "Jane Q Caller", "JQC",
                         "50", "45", "1", "3"};
  std::string out;
  for (const std::string& l : lines) out += l + eol;
  return out;
}

TEST(Door32Sys, CommTypesChooseTheLine) {
  // openFd and socketFd are the one descriptor the fake system reports as open or as a socket, -1
  // for none. A socket counts as open too: with openFd -1 and socketFd 7 the result is still
  // "fd:7".
  struct Case {
    const char* label;
    std::string type, handle;
    int openFd;
    int socketFd;
    const char* com1Before;
    const char* com1After;
    const char* speed;
  } cases[] = {
      {"socket handed over", "2", "7", 7, -1, "", "fd:7", "115200"},
      {"no socket: stdio", "2", "-1", 7, -1, "", "-", "115200"},
      {"handle not open: stdio", "2", "9", 7, -1, "", "-", "115200"},
      {"COM1 set wins", "2", "7", 7, -1, "/dev/pts/4", "/dev/pts/4", "115200"},
      {"serial port", "1", "0", -1, -1, "", "", "115200"},
      {"local", "0", "0", -1, -1, "", "", "LOCAL"},
      {"local with an open descriptor that is no socket", "0", "7", 7, -1, "", "", "LOCAL"},
      {"local but a socket on line 2", "0", "7", -1, 7, "", "fd:7", "115200"},
      {"local, a socket, COM1 set", "0", "7", -1, 7, "/dev/pts/4", "/dev/pts/4", "115200"},
      {"serial, but a socket on line 2", "1", "7", -1, 7, "", "fd:7", "115200"},
  };
  for (const Case& c : cases) {
    DoorHarness h;
    h.sys.openDescriptor = c.openFd;
    h.sys.socketDescriptor = c.socketFd;
    // An empty text means COM1 is not set at all.
    if (*c.com1Before) h.sys.env = {{"COM1", c.com1Before}};
    // Written in small letters and looked up in capitals, so the search must ignore case.
    h.WriteFile("door32.sys", Door32(c.type, c.handle));
    caller.dropFilePath = "DOOR32.SYS";
    // Run gives -1 when the reader returns normally.
    EXPECT_EQ(h.Run([] { ReadDoor32Sys(); }), -1) << c.label;
    EXPECT_EQ(platform::Sys().GetEnv("COM1"), c.com1After) << c.label;
    EXPECT_EQ(caller.connectSpeed, c.speed) << c.label;
    EXPECT_EQ(caller.dropKind, kKindDoor32Sys);
  }
}

TEST(Door32Sys, FieldsOfTheCaller) {
  DoorHarness h;
  h.SetTime(14, 5);
  h.WriteFile("DOOR32.SYS", Door32("2", "-1", "\n"));  // LF line ends
  caller.dropFilePath = "DOOR32.SYS";
  EXPECT_EQ(h.Run([] { ReadDoor32Sys(); }), -1);
  EXPECT_EQ(caller.userName, "Jane Q Caller");
  EXPECT_EQ(caller.userAlias, "JQC");
  EXPECT_EQ(caller.userRecordNumber, 42);
  EXPECT_EQ(caller.securityLevel, 50);
  EXPECT_EQ(caller.timeAllowed, 45);
  EXPECT_EQ(caller.nodeNumber, 3);
  EXPECT_EQ(caller.ansiRemote, -1);
  EXPECT_EQ(caller.colourRemote, -1);
  // The file holds no logon time, so the clock set above is used.
  EXPECT_EQ(caller.logonMinute, 14 * 60 + 5);
  EXPECT_EQ(caller.localDisplay, -1);
}

TEST(Door32Sys, AsciiEmulationLeavesAnsiToTheProbe) {
  DoorHarness h;
  std::string text = Door32("2", "-1");
  text.replace(text.find("\r\n1\r\n"), 5, "\r\n0\r\n");
  h.WriteFile("DOOR32.SYS", text);
  caller.dropFilePath = "DOOR32.SYS";
  h.Run([] { ReadDoor32Sys(); });
  EXPECT_EQ(caller.ansiRemote, 0);
}

TEST(Door32Sys, AShortFileLeavesTheRestEmpty) {
  DoorHarness h;
  // Only the comm type and the handle are present. The node is raised to 1, and the missing time
  // counts as 0.
  h.WriteFile("DOOR32.SYS", "2\r\n-1\r\n");
  caller.dropFilePath = "DOOR32.SYS";
  EXPECT_EQ(h.Run([] { ReadDoor32Sys(); }), -1);
  EXPECT_EQ(caller.nodeNumber, 1);
  EXPECT_EQ(caller.timeAllowed, 0);
}

TEST(Door32Sys, IsNotWrittenBack) {
  DoorHarness h;
  std::string text = Door32("2", "-1", "\n");
  h.WriteFile("DOOR32.SYS", text);
  caller.dropFilePath = "DOOR32.SYS";
  h.Run([] { ReadDoor32Sys(); });
  // Differs from the 45 minutes in the file, so a write would be seen.
  caller.timeLeft = 3;
  h.Run([] { WriteDropFile(); });
  EXPECT_EQ(h.ReadFile("DOOR32.SYS"), text);
}

}  // namespace
