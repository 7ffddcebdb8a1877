// TRIBBS.SYS: 18 lines, kept as read except where a line is trimmed below.
#include "base/failures.h"
#include "dropfile/caller_record.h"
#include "dropfile/frame.h"
#include "dropfile/kinds.h"
#include "dropfile/text_fields.h"

using namespace dropfile_text;

namespace {

std::string SpeedLine(const std::string& speed) { return speed == "LOCAL" ? std::string("0") : speed; }

}  // namespace

void ReadTriBbs() {
  std::vector<std::string> lines = ReadLinesOfKind(kKindTriBbs, 18, /*stopAtEnd=*/true, /*trim=*/false);
  auto at = [&](size_t n) -> const std::string& { return Line(lines, n); };

  caller.userRecordNumber = Number16(at(1));
  caller.userName = at(2);
  size_t blank = at(2).find(' ');
  if (blank != std::string::npos) caller.firstName = at(2).substr(0, blank);
  caller.userPassword = at(3);
  caller.securityLevel = Number32(at(4));
  caller.expertMode = TrimBlanks(at(5));
  caller.ansiRemote = TrimBlanks(at(6)) == "Y" ? -1 : 0;
  caller.timeAllowed = Number16(at(7));
  caller.homePhone = at(8);
  caller.userCity = at(9);
  caller.birthDate = at(10);
  caller.nodeNumber = Number16(at(11));
  caller.comPort = Number16(at(12));
  caller.connectSpeed = at(13) == "0" ? std::string("LOCAL") : at(13);
  caller.lineSpeed = at(14) == "0" ? caller.connectSpeed : at(14);
  caller.tribbsLine15 = at(15);
  caller.errorCorrected = TrimBlanks(at(16)) == "Y" ? -1 : 0;
  caller.dropBbsName = at(17);
  caller.sysopName = TrimBlanks(at(18));

  caller.localDisplay = -1;
  caller.logonTime = ClockHhMm();
  caller.logonMinute = MinuteOfDay(caller.logonTime);
  caller.timesOn = 1;
  caller.lastCallDate = "01-01-80";
}

void WriteTriBbs() {
  const CallerRecord& c = caller;
  std::vector<std::string> lines = {
      Decimal(c.userRecordNumber),
      c.userName,
      c.userPassword,
      Decimal(c.securityLevel),
      c.expertMode,
      YesNo(c.ansiRemote == -1),
      Decimal(c.timeLeft),
      c.homePhone,
      c.userCity,
      c.birthDate,
      Decimal(c.nodeNumber),
      Decimal(c.comPort),
      SpeedLine(c.connectSpeed),
      SpeedLine(c.lineSpeed),
      c.tribbsLine15,
      YesNo(c.errorCorrected == -1),
      c.dropBbsName,
      c.sysopName,
  };
  WriteDropLines(c.dropFilePath, lines, loc::kWriteTriBbs);
}
