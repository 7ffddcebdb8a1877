// DORINFOx.DEF (RBBS-PC): 13 lines; the node number is the digit in the file name.
#include "base/failures.h"
#include "dropfile/caller_record.h"
#include "dropfile/frame.h"
#include "dropfile/kinds.h"
#include "dropfile/port_name.h"
#include "dropfile/text_fields.h"

using namespace dropfile_text;

void ReadDorInfo() {
  std::vector<std::string> lines = ReadLinesOfKind(kKindDorInfo, 13, /*stopAtEnd=*/true, /*trim=*/true);
  auto at = [&](size_t n) -> const std::string& { return Line(lines, n); };

  caller.dropBbsName = at(1);
  caller.dropSysopFirstName = at(2);
  caller.dropSysopLastName = at(3);
  caller.comPortName = at(4);
  caller.baudLine = at(5);
  size_t blank = at(5).find(' ');
  if (blank != std::string::npos) caller.connectSpeed = at(5).substr(0, blank);
  // COM0 is the board's mark of a local call; a name it does not know is COM1.
  caller.comPort = ComPortNumber(at(4));
  if (caller.comPort == 0) caller.comPort = 1;
  if (at(4) == "COM0" || at(4) == "COM0:") caller.connectSpeed = "LOCAL";
  caller.recordLockingText = at(6);
  caller.firstName = at(7);
  caller.lastName = at(8);
  caller.userName = caller.firstName + " " + caller.lastName;
  caller.userCity = at(9);
  caller.graphicsMode = at(10);
  caller.colourRemote = at(10) == "0" ? 0 : -1;
  caller.securityLevel = Number32(at(11));
  caller.timeAllowed = Number16(at(12));
  caller.dorInfoLine13 = at(13);

  caller.nodeNumber = Number16(Mid(Right(caller.dropFilePath, 12), 8, 1));
  if (caller.nodeNumber <= 0) caller.nodeNumber = 1;
  caller.localDisplay = -1;
  caller.lineSpeed = caller.connectSpeed;
  caller.logonTime = ClockHhMm();
  caller.logonMinute = MinuteOfDay(caller.logonTime);
  caller.timesOn = 1;
  caller.lastCallDate = "01-01-80";
}

void WriteDorInfo() {
  const CallerRecord& c = caller;
  std::vector<std::string> lines = {
      TrimBlanks(c.dropBbsName),
      c.dropSysopFirstName,
      c.dropSysopLastName,
      c.localMode == 1 ? std::string("COM0") : c.comPortName,
      c.baudLine,
      c.recordLockingText,
      c.firstName,
      c.lastName,
      c.userCity,
      c.graphicsMode,
      SignedText(c.securityLevel),
      SignedText(c.timeLeft),
  };
  if (!c.dorInfoLine13.empty()) lines.push_back(c.dorInfoLine13);
  WriteDropLines(c.dropFilePath, lines, loc::kWriteDorInfo);
}
