#include "app/check.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <string>

#include "settings/settings.h"
#include "dropfile/caller_record.h"
#include "support/harness.h"

using testing_support::DoorHarness;

namespace {

using testing_support::kDoorSys;

// DOOR.SYS with line `n` (1-based) replaced.
std::string DoorSysWith(int n, const std::string& value) {
  std::string out, text = kDoorSys;
  size_t at = 0;
  for (int k = 1; at < text.size(); ++k) {
    size_t end = text.find("\r\n", at);
    out += (k == n ? value : text.substr(at, end - at)) + "\r\n";
    at = end + 2;
  }
  return out;
}

// Every file of a directory with its bytes: what a check must leave as it found.
std::map<std::string, std::string> Snapshot(const DoorHarness& h) {
  std::map<std::string, std::string> files;
  DIR* d = opendir(h.Dir().c_str());
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") files[name] = h.ReadFile(name);
  }
  closedir(d);
  return files;
}

void DoorDirectory(DoorHarness& h, const std::string& doorSys = kDoorSys) {
  // The caller's line named as the board would: a device the check may look at.
  h.sys.env = {{"COM1", "/dev/null"}};
  h.SetTime(10, 0, 0);
  h.WriteFile("door.cfg", "C:door.sys\r\nTest BBS\r\nSYS\r\nOP\r\n");
  h.WriteFile("DOOR.SYS", doorSys);
  h.WriteFile("tumbler.ans", "art\r\n");
  h.WriteFile("tbinstru.dat", "how\r\n");
}

TEST(Check, AGoodStartIsShownWholeAndNothingIsWritten) {
  DoorHarness h;
  DoorDirectory(h, DoorSysWith(19, "45"));
  h.WriteFile("tumbler.conf", "charset = utf-8\n");
  const auto before = Snapshot(h);
  std::string out;
  EXPECT_EQ(RunCheck("door.cfg", out), 0) << out;
  for (const char* shown : {
           "charset            utf-8  (" /* from the file */, "name               \"JOHN Q PUBLIC\"",
           "time left          45 minutes", "security           100", "node               3",
           "kind               DOOR.SYS", "colour             yes", "line               the tty /dev/null",
           "why                COM1=/dev/null",
           // The write-back: minutes left stay 45, the date is written as the door writes it.
           "/DOOR.SYS: 52 lines, 1 change\n    line 17: \"12/20/93\" -> \"12-20-93\"",
           "C:DOOR.SYS: found as " /* the drive letter and the case */, "tumbler.ans: found",
           "none: the start would work"}) {
    EXPECT_NE(out.find(shown), std::string::npos) << shown << "\n" << out;
  }
  EXPECT_EQ(Snapshot(h), before);
  EXPECT_EQ(h.Sent(), "") << "the caller's line is never opened";
}

TEST(Check, ProblemsAreNamedAndTheStatusIsNonZero) {
  struct Case {
    const char* label;
    std::function<void(DoorHarness&)> breakIt;
    const char* problem;
  } cases[] = {
      {"no drop file", [](DoorHarness& h) { std::remove((h.Dir() + "/DOOR.SYS").c_str()); },
       "the start stops: Lintel: ERROR #  53  in Line 30 "},
      {"short drop file", [](DoorHarness& h) { h.WriteFile("DOOR.SYS", "COM1:\r\n19200\r\n"); },
       "the start stops: Lintel: ERROR #  62  in Line 30 "},
      {"unknown kind", [](DoorHarness& h) { h.WriteFile("door.cfg", "DOOR.TXT\r\nB\r\nS\r\nO\r\n"); },
       "the start stops: Configuration error!"},
      {"bad settings line", [](DoorHarness& h) { h.WriteFile("tumbler.conf", "\ninactivity = 10\n"); },
       "/tumbler.conf line 2: inactivity: 10 is out of range"},
      {"no time left", [](DoorHarness& h) { h.WriteFile("DOOR.SYS", DoorSysWith(19, "1")); },
       "the caller has 1 minute left"},
      {"art missing", [](DoorHarness& h) { std::remove((h.Dir() + "/tumbler.ans").c_str()); },
       "tumbler.ans (the board art) is missing from the door directory"},
      {"stale drop file",
       [](DoorHarness& h) {
         const timespec old[2] = {{0, UTIME_OMIT}, {time(nullptr) - 3 * 86400, 0}};
         utimensat(AT_FDCWD, (h.Dir() + "/DOOR.SYS").c_str(), old, 0);
       },
       "is older than its call"},
      {"port without a device", [](DoorHarness& h) { h.WriteFile("DOOR.SYS", DoorSysWith(1, "COM2:")); },
       "(COM2: cannot open /dev/ttyS1 (no COM2 variable): "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    DoorHarness h;
    DoorDirectory(h);
    c.breakIt(h);
    const auto before = Snapshot(h);
    std::string out;
    EXPECT_EQ(RunCheck("door.cfg", out), 1) << out;
    const std::string problems = out.substr(out.find("\nProblems\n"));
    EXPECT_NE(problems.find(c.problem), std::string::npos) << out;
    EXPECT_EQ(Snapshot(h), before) << "not even LINTEL.ERR is written";
  }
}

TEST(Check, Door32CommTypeAgainstItsHandle) {
  struct Case {
    const char* label;
    const char* commAndHandle;
    int open, socket;  // the descriptors the door has
    int status;
    const char* shown;
  } cases[] = {
      {"telnet with no handle", "2\r\n-1\r\n", -1, -1, 1, "comm type 2 (telnet) with handle -1, which is not an open"},
      {"telnet, handle not open", "2\r\n7\r\n", -1, -1, 1, "handle 7, which is not an open descriptor"},
      {"telnet on a standard descriptor", "2\r\n0\r\n", 0, -1, 1, "one of the door's standard descriptors"},
      {"telnet on a socket", "2\r\n7\r\n", -1, 7, 0, "line               descriptor 7, a socket"},
      {"local with a socket is a caller on it", "0\r\n7\r\n", -1, 7, 0, "(from DOOR32.SYS line 2, as COM1"},
      {"local", "0\r\n-1\r\n", -1, -1, 0, "none: a local call"},
      {"no such comm type", "3\r\n7\r\n", -1, 7, 1, "comm type 3 is not 0, 1 or 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    DoorHarness h;
    h.sys.openDescriptor = c.open;
    h.sys.socketDescriptor = c.socket;
    h.WriteFile("door.cfg", "DOOR32.SYS\r\nB\r\nS\r\nO\r\n");
    h.WriteFile("DOOR32.SYS", std::string(c.commAndHandle) + "38400\r\nX\r\n1\r\nJane\r\nJ\r\n10\r\n60\r\n1\r\n1\r\n");
    h.WriteFile("tumbler.ans", "art\r\n");
    h.WriteFile("tbinstru.dat", "how\r\n");
    std::string out;
    EXPECT_EQ(RunCheck("door.cfg", out), c.status) << out;
    EXPECT_NE(out.find(c.shown), std::string::npos) << out;
  }
}

}  // namespace
