// SFDOORS.DAT (Spitfire): up to 32 lines with TRUE/FALSE flags.
#include "base/failures.h"
#include "dropfile/caller_record.h"
#include "dropfile/frame.h"
#include "dropfile/kinds.h"
#include "dropfile/text_fields.h"

using namespace dropfile_text;

namespace {

bool IsTrue(const std::string& line) { return Upper(line) == "TRUE"; }

}  // namespace

void ReadSfDoors() {
  std::vector<std::string> lines = ReadLinesOfKind(kKindSfDoors, 32, /*stopAtEnd=*/true, /*trim=*/true);
  caller.localDisplay = -1;
  caller.lastCallDate = TodayMmDdYy();
  caller.logonTime = ClockHhMm();
  caller.logonMinute = MinuteOfDay(caller.logonTime);
  caller.timesOn = 1;
  auto at = [&](size_t n) -> const std::string& { return Line(lines, n); };

  caller.userRecordNumber = Number16(at(1));
  caller.userName = at(2);
  caller.userPassword = at(3);
  caller.firstName = at(4);
  caller.connectSpeed = NumericValue(at(5)) != 0 ? at(5) : std::string("LOCAL");
  caller.comPort = Number16(at(6));
  caller.timeAllowed = Number16(at(7));
  caller.sfLine8 = Number32(at(8));
  caller.sfLine9 = at(9);
  caller.ansiFlagText = at(10);
  if (IsTrue(at(10))) {
    caller.ansiRemote = -1;
    caller.colourRemote = -1;
  }
  caller.securityLevel = Number32(at(11));
  caller.totalUploads = Number32(at(12));
  caller.totalDownloads = Number32(at(13));
  caller.dailyTimeLimit = Number16(at(14));
  caller.logonSecond = Number32(at(15));
  // Shown as h:m; logonMinute keeps the door's start, so the call counts from there.
  caller.logonTime = std::to_string(caller.logonSecond / 3600) + ":" +
                     std::to_string(caller.logonSecond % 3600 / 60);
  caller.sfLine16 = Number32(at(16));
  caller.sfLine17 = at(17);
  caller.sfLine18 = at(18);
  caller.sfLine19 = at(19);
  caller.sfLine20 = at(20);
  if (IsTrue(at(21))) caller.errorCorrected = -1;
  caller.sfLine22 = at(22);
  caller.sfLine23 = at(23);
  caller.nodeNumber = Number16(at(24));
  caller.sfLine25 = Number32(at(25));
  caller.downloadsToday = Number32(at(26));
  caller.sfLine27 = Number32(at(27));
  caller.dailyDownloadK = Number32(at(28));
  caller.totalUploadK = Number32(at(29));
  caller.totalDownloadK = Number32(at(30));
  caller.homePhone = at(31);
  caller.userCity = at(32);
}

void WriteSfDoors() {
  const CallerRecord& c = caller;
  std::vector<std::string> lines = {
      Decimal(c.userRecordNumber),                                   // 1
      c.userName,                                                    // 2
      c.userPassword,                                                // 3
      c.firstName,                                                   // 4
      c.connectSpeed == "LOCAL" ? std::string("0") : c.connectSpeed,  // 5
      Decimal(c.comPort),                                            // 6
      Decimal(c.timeLeft),                                           // 7
      Decimal(c.sfLine8),                                            // 8
      c.sfLine9,                                                     // 9
      c.ansiFlagText,                                                // 10
      Decimal(c.securityLevel),                                      // 11
      Decimal(c.totalUploads),                                       // 12
      Decimal(c.totalDownloads),                                     // 13
      Decimal(c.dailyTimeLimit),                                     // 14
      Decimal(c.logonSecond),                                        // 15
      Decimal(c.sfLine16),                                           // 16
      c.sfLine17,                                                    // 17
      c.sfLine18,                                                    // 18
      c.sfLine19,                                                    // 19
      c.sfLine20,                                                    // 20
      c.errorCorrected == -1 ? std::string("TRUE") : std::string("FALSE"),  // 21
      c.sfLine22,                                                    // 22
      c.sfLine23,                                                    // 23
      Decimal(c.nodeNumber),                                         // 24
      Decimal(c.sfLine25),                                           // 25
      Decimal(c.downloadsToday),                                     // 26
      Decimal(c.sfLine27),                                           // 27
      Decimal(c.dailyDownloadK),                                     // 28
      Decimal(c.totalUploadK),                                       // 29
      Decimal(c.totalDownloadK),                                     // 30
      c.homePhone,                                                   // 31
      c.userCity,                                                    // 32
  };
  WriteDropLines(c.dropFilePath, lines, loc::kWriteSfDoors);
}
