// DOOR.SYS: the 52-line drop file of the GAP / DOOR.SYS standard.
#include "base/failures.h"
#include "dropfile/caller_record.h"
#include "dropfile/frame.h"
#include "dropfile/kinds.h"
#include "dropfile/port_name.h"
#include "dropfile/text_fields.h"

using namespace dropfile_text;

namespace {

constexpr int kLines = 52;

int16_t Flag(const std::string& line) { return line == "Y" ? -1 : 0; }

}  // namespace

void ReadDoorSys() {
  std::vector<std::string> lines = ReadLinesOfKind(kKindDoorSys, kLines, /*stopAtEnd=*/false, /*trim=*/true);
  auto at = [&](size_t n) -> const std::string& { return Line(lines, n); };

  caller.comPortName = at(1);
  caller.baudRateText = at(2);
  caller.connectSpeed = at(2);
  caller.comPort = ComPortNumber(at(1));
  if (caller.comPort == 0) caller.connectSpeed = "LOCAL";
  caller.dataBits = Number16(at(3));
  caller.nodeNumber = Number16(at(4));
  caller.lineSpeed = at(5);
  caller.localDisplay = Flag(at(6));
  caller.printOn = Flag(at(7));
  caller.pageOn = Flag(at(8));
  caller.alarmOn = Flag(at(9));
  caller.userName = at(10);
  caller.userCity = at(11);
  caller.homePhone = at(12);
  caller.dataPhone = at(13);
  caller.userPassword = at(14);
  caller.securityLevel = Number32(at(15));
  caller.timesOn = Number16(at(16));
  // mm/dd/yy or mm-dd-yyyy alike become mm-dd-yy.
  const std::string& date = at(17);
  caller.lastCallDate = Mid(date, 1, 2) + "-" + Mid(date, 4, 2) + "-" + Right(date, 2);
  caller.secondsLeftText = at(18);
  caller.timeAllowed = Number16(at(19));
  caller.graphicsMode = at(20);
  caller.colourRemote = at(20) == "GR" ? -1 : 0;
  caller.pageLength = Number16(at(21));
  caller.expertMode = at(22);
  caller.conferences = at(23);
  caller.conferenceNumber = at(24);
  caller.expirationDate = at(25);
  caller.userRecordNumber = Number16(at(26));
  caller.defaultProtocol = at(27);
  caller.totalUploads = Number32(at(28));
  caller.totalDownloads = Number32(at(29));
  caller.dailyDownloadK = Number32(at(30));
  caller.maxDailyDownloadK = Number32(at(31));
  caller.birthDate = at(32);
  caller.mainDirectory = at(33);
  caller.genDirectory = at(34);
  caller.dropSysopName = at(35);
  caller.userAlias = at(36);
  caller.eventTime = at(37);
  caller.errorCorrected = Flag(at(38));
  caller.ansiCapableText = at(39);
  caller.recordLockingText = at(40);
  caller.defaultColour = Number16(at(41));
  caller.timeCredits = Number16(at(42));
  caller.lastScanDate = at(43);
  caller.logonTime = at(44);
  caller.logonMinute = MinuteOfDay(at(44));
  caller.lastCallTime = at(45);
  caller.maxDailyFiles = Number16(at(46));
  caller.downloadsToday = Number32(at(47));
  caller.totalUploadK = Number32(at(48));
  caller.totalDownloadK = Number32(at(49));
  caller.userComment = at(50);
  caller.doorsOpened = Number16(at(51));
  caller.messagesLeft = Number32(at(52));
}

void WriteDoorSys() {
  const CallerRecord& c = caller;
  std::vector<std::string> lines = {
      c.comPortName,                 // 1
      c.baudRateText,                // 2
      Decimal(c.dataBits),           // 3
      Decimal(c.nodeNumber),         // 4
      c.lineSpeed,                   // 5
      YesNo(c.localDisplay == -1),   // 6
      YesNo(c.printOn == -1),        // 7
      YesNo(c.pageOn == -1),         // 8
      YesNo(c.alarmOn == -1),        // 9
      c.userName,                    // 10
      c.userCity,                    // 11
      c.homePhone,                   // 12
      c.dataPhone,                   // 13
      c.userPassword,                // 14
      Decimal(c.securityLevel),      // 15
      Decimal(c.timesOn),            // 16
      c.lastCallDate,                // 17
      c.secondsLeftText,             // 18
      Decimal(c.timeLeft),           // 19: what is left now, so the BBS charges the door's time
      c.graphicsMode,                // 20
      Decimal(c.pageLength),         // 21
      c.expertMode,                  // 22
      c.conferences,                 // 23
      TrimLeadingBlanks(c.conferenceNumber),  // 24
      c.expirationDate,              // 25
      Decimal(c.userRecordNumber),   // 26
      c.defaultProtocol,             // 27
      Decimal(c.totalUploads),       // 28
      Decimal(c.totalDownloads),     // 29
      Decimal(c.dailyDownloadK),     // 30
      Decimal(c.maxDailyDownloadK),  // 31
      c.birthDate,                   // 32
      c.mainDirectory,               // 33
      c.genDirectory,                // 34
      c.dropSysopName,               // 35
      c.userAlias,                   // 36
      c.eventTime,                   // 37
      YesNo(c.errorCorrected == -1), // 38
      c.ansiCapableText,             // 39
      c.recordLockingText,           // 40
      Decimal(c.defaultColour),      // 41
      Decimal(c.timeCredits),        // 42
      c.lastScanDate,                // 43
      c.logonTime,                   // 44
      c.lastCallTime,                // 45
      Decimal(c.maxDailyFiles),      // 46
      Decimal(c.downloadsToday),     // 47
      Decimal(c.totalUploadK),       // 48
      Decimal(c.totalDownloadK),     // 49
      c.userComment,                 // 50
      Decimal(c.doorsOpened),        // 51
      Decimal(c.messagesLeft),       // 52
  };
  WriteDropLines(c.dropFilePath, lines, loc::kWriteDoorSys);
}
