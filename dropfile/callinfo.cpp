// CALLINFO.BBS: up to 36 lines, the connection speed as a one-digit code.
#include <array>
#include <utility>

#include "base/failures.h"
#include "dropfile/caller_record.h"
#include "dropfile/field_table.h"
#include "dropfile/frame.h"
#include "dropfile/kinds.h"
#include "dropfile/port_name.h"
#include "dropfile/text_fields.h"

using namespace dropfile_text;

namespace {

constexpr int kLines = 36;

constexpr std::array<std::pair<const char*, const char*>, 6> kSpeedCodes = {{
    {"0", "2400"},
    {"1", "300"},
    {"2", "1200"},
    {"3", "9600"},
    {"4", "19200"},
    {"5", "LOCAL"},
}};

// "3" becomes "9600"; a text outside the table comes back unchanged, so "7" stays "7" and can be
// written back later.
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

using C = CallerRecord;
using namespace drop_line;

// Lines 31 to 36 are newer: a board that leaves them out keeps the door's defaults.
template <auto Field>
void ReadGiven(C& c, const std::string& s) {
  // A line that is present but blank counts as left out as well.
  if (!s.empty()) c.*Field = s;
}

constexpr DropLine kCallInfo[] = {
    Text<&C::userName>(1),
    {2, [](C& c, const std::string& s) { c.connectSpeed = SpeedOfCode(s); },
     [](const C& c) { return CodeOfSpeed(c.connectSpeed); }},
    Text<&C::userCity>(3),
    Number<&C::securityLevel>(4),
    {5, ReadNumber<&C::timeAllowed>, WriteNumber<&C::timeLeft>},
    Text<&C::graphicsMode>(6),
    Text<&C::userPassword>(7),
    Number<&C::userRecordNumber>(8),
    // Minutes online: the door's own count.
    {9, nullptr, WriteNumber<&C::minutesOnline>},
    Text<&C::callInfoLine10>(10),
    Text<&C::logonStampText>(11),
    Text<&C::conferences>(12),
    Number<&C::downloadsToday>(13),
    Number<&C::maxDailyDownloadK>(14),
    Number<&C::dailyDownloadK>(15),
    Number<&C::callInfoLine16>(16),
    Text<&C::homePhone>(17),
    Text<&C::lastCallStampText>(18),
    Text<&C::expertMode>(19),
    Text<&C::defaultProtocol>(20),
    Text<&C::lastScanDate>(21),
    Number<&C::timesOn>(22),
    Number<&C::pageLength>(23),
    Text<&C::callInfoLine24>(24),
    Number<&C::totalUploads>(25),
    Number<&C::totalDownloads>(26),
    Text<&C::callInfoLine27>(27),
    Text<&C::connectionTypeText>(28),
    Text<&C::comPortName>(29),
    Text<&C::birthDate>(30),
    {31, ReadGiven<&C::lineSpeed>, WriteText<&C::lineSpeed>},
    {32, ReadGiven<&C::callInfoLine32>, WriteText<&C::callInfoLine32>},
    {33, ReadGiven<&C::modemResultText>, WriteText<&C::modemResultText>},
    {34, ReadGiven<&C::callInfoLine34>, WriteText<&C::callInfoLine34>},
    {35, nullptr, WriteNumber<&C::nodeNumber>},
    {36, ReadGiven<&C::callInfoLine36>, WriteText<&C::callInfoLine36>},
};

}  // namespace

void ReadCallInfo() {
  // A file that ends early is accepted; the checks below then work on empty texts.
  std::vector<std::string> lines = ReadLinesOfKind(kKindCallInfo, kLines, /*stopAtEnd=*/true, /*trim=*/true);
  auto at = [&](size_t n) -> const std::string& { return Line(lines, n); };
  ReadDropFields(kCallInfo, lines);

  caller.colourRemote = at(6) == "COLOR" ? -1 : 0;
  // "14:05 12/20/94" gives "14:05", which is minute 14 * 60 + 5 = 845.
  caller.logonTime = TrimBlanks(Left(at(11), 5));
  caller.logonMinute = MinuteOfDay(caller.logonTime);
  // "12/19/94 23:00" becomes "12-19-94"; the full line stays in lastCallStampText for writing
  // back.
  std::string date = Left(at(18), 8);
  for (char& ch : date)
    if (ch == '/') ch = '-';
  caller.lastCallDate = date;
  if (Upper(at(28)) == "LOCAL") caller.connectSpeed = "LOCAL";
  caller.comPort = ComPortNumber(at(29));
  if (caller.comPort == 0) caller.connectSpeed = "LOCAL";
  // Only switched on here; without the mark the flag keeps its earlier value.
  if (Contains(at(33), "MNP")) caller.errorCorrected = -1;
  caller.nodeNumber = 1;
  if (!at(35).empty()) {
    caller.nodeNumber = Number16(at(35));
    if (caller.nodeNumber <= 0) caller.nodeNumber = 1;
  }
  caller.localDisplay = -1;
}

// Writes the whole table, so a file read with 30 lines comes back with 36. The time left and the
// minutes online must be up to date by then.
void WriteCallInfo() { WriteDropLines(caller.dropFilePath, DropFieldLines(kCallInfo), loc::kWriteCallInfo); }
