// CALLINFO.BBS: up to 36 lines, the connection speed as a one-digit code.
#include <array>
#include <utility>

#include "base/failures.h"
#include "dropfile/caller_record.h"
#include "dropfile/frame.h"
#include "dropfile/kinds.h"
#include "dropfile/port_name.h"
#include "dropfile/text_fields.h"

using namespace dropfile_text;

namespace {

constexpr int kLines = 36;

constexpr std::array<std::pair<const char*, const char*>, 6> kSpeedCodes = {{
    {"0", "2400"}, {"1", "300"}, {"2", "1200"}, {"3", "9600"}, {"4", "19200"}, {"5", "LOCAL"},
}};

std::string SpeedOfCode(const std::string& code) {
  for (const auto& [c, speed] : kSpeedCodes)
    if (code == c) return speed;
  return code;
}

// An unknown speed goes back as the text it was read from, so the BBS gets its own
// code again and the lines after it stay in place.
std::string CodeOfSpeed(const std::string& speed) {
  for (const auto& [c, s] : kSpeedCodes)
    if (speed == s) return c;
  return speed;
}

}  // namespace

void ReadCallInfo() {
  std::vector<std::string> lines = ReadLinesOfKind(kKindCallInfo, kLines, /*stopAtEnd=*/true, /*trim=*/true);
  auto at = [&](size_t n) -> const std::string& { return Line(lines, n); };

  caller.userName = at(1);
  caller.connectSpeed = SpeedOfCode(at(2));
  caller.userCity = at(3);
  caller.securityLevel = Number32(at(4));
  caller.timeAllowed = Number16(at(5));
  caller.graphicsMode = at(6);
  caller.colourRemote = at(6) == "COLOR" ? -1 : 0;
  caller.userPassword = at(7);
  caller.userRecordNumber = Number16(at(8));
  // Line 9 (minutes online) is computed by the door itself.
  caller.callInfoLine10 = at(10);
  caller.logonStampText = at(11);
  caller.logonTime = TrimBlanks(Left(at(11), 5));
  caller.logonMinute = MinuteOfDay(caller.logonTime);
  caller.conferences = at(12);
  caller.downloadsToday = Number32(at(13));
  caller.maxDailyDownloadK = Number32(at(14));
  caller.dailyDownloadK = Number32(at(15));
  caller.callInfoLine16 = Number32(at(16));
  caller.homePhone = at(17);
  caller.lastCallStampText = at(18);
  std::string date = Left(at(18), 8);
  for (char& ch : date)
    if (ch == '/') ch = '-';
  caller.lastCallDate = date;
  caller.expertMode = at(19);
  caller.defaultProtocol = at(20);
  caller.lastScanDate = at(21);
  caller.timesOn = Number16(at(22));
  caller.pageLength = Number16(at(23));
  caller.callInfoLine24 = at(24);
  caller.totalUploads = Number32(at(25));
  caller.totalDownloads = Number32(at(26));
  caller.callInfoLine27 = at(27);
  caller.connectionTypeText = at(28);
  if (Upper(at(28)) == "LOCAL") caller.connectSpeed = "LOCAL";
  caller.comPortName = at(29);
  caller.comPort = ComPortNumber(at(29));
  if (caller.comPort == 0) caller.connectSpeed = "LOCAL";
  caller.birthDate = at(30);
  caller.nodeNumber = 1;
  if (!at(31).empty()) caller.lineSpeed = at(31);
  if (!at(32).empty()) caller.callInfoLine32 = at(32);
  if (!at(33).empty()) {
    caller.modemResultText = at(33);
    if (Contains(at(33), "MNP")) caller.errorCorrected = -1;
  }
  if (!at(34).empty()) caller.callInfoLine34 = at(34);
  if (!at(35).empty()) {
    caller.nodeNumber = Number16(at(35));
    if (caller.nodeNumber <= 0) caller.nodeNumber = 1;
  }
  if (!at(36).empty()) caller.callInfoLine36 = at(36);
  caller.localDisplay = -1;
}

void WriteCallInfo() {
  const CallerRecord& c = caller;
  std::vector<std::string> lines = {
      c.userName,                    // 1
      CodeOfSpeed(c.connectSpeed),   // 2
      c.userCity,                    // 3
      Decimal(c.securityLevel),      // 4
      Decimal(c.timeLeft),           // 5
      c.graphicsMode,                // 6
      c.userPassword,                // 7
      Decimal(c.userRecordNumber),   // 8
      Decimal(c.minutesOnline),      // 9
      c.callInfoLine10,              // 10
      c.logonStampText,              // 11
      c.conferences,                 // 12
      Decimal(c.downloadsToday),     // 13
      Decimal(c.maxDailyDownloadK),  // 14
      Decimal(c.dailyDownloadK),     // 15
      Decimal(c.callInfoLine16),     // 16
      c.homePhone,                   // 17
      c.lastCallStampText,           // 18
      c.expertMode,                  // 19
      c.defaultProtocol,             // 20
      c.lastScanDate,                // 21
      Decimal(c.timesOn),            // 22
      Decimal(c.pageLength),         // 23
      c.callInfoLine24,              // 24
      Decimal(c.totalUploads),       // 25
      Decimal(c.totalDownloads),     // 26
      c.callInfoLine27,              // 27
      c.connectionTypeText,          // 28
      c.comPortName,                 // 29
      c.birthDate,                   // 30
      c.lineSpeed,                   // 31
      c.callInfoLine32,              // 32
      c.modemResultText,             // 33
      c.callInfoLine34,              // 34
      Decimal(c.nodeNumber),         // 35
      c.callInfoLine36,              // 36
  };
  WriteDropLines(c.dropFilePath, lines, loc::kWriteCallInfo);
}
