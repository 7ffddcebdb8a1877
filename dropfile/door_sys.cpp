// DOOR.SYS: the 52-line drop file of the GAP / DOOR.SYS standard.
#include "base/failures.h"
#include "dropfile/caller_record.h"
#include "dropfile/field_table.h"
#include "dropfile/frame.h"
#include "dropfile/kinds.h"
#include "dropfile/port_name.h"
#include "dropfile/text_fields.h"

using namespace dropfile_text;

namespace {

using C = CallerRecord;
using namespace drop_line;

constexpr DropLine kDoorSys[] = {
    Text<&C::comPortName>(1),
    Text<&C::baudRateText>(2),
    Number<&C::dataBits>(3),
    Number<&C::nodeNumber>(4),
    Text<&C::lineSpeed>(5),
    YesNoFlag<&C::localDisplay>(6),
    YesNoFlag<&C::printOn>(7),
    YesNoFlag<&C::pageOn>(8),
    YesNoFlag<&C::alarmOn>(9),
    Text<&C::userName>(10),
    Text<&C::userCity>(11),
    Text<&C::homePhone>(12),
    Text<&C::dataPhone>(13),
    Text<&C::userPassword>(14),
    Number<&C::securityLevel>(15),
    Number<&C::timesOn>(16),
    // mm/dd/yy or mm-dd-yyyy alike become mm-dd-yy.
    {17, [](C& c, const std::string& d) { c.lastCallDate = Mid(d, 1, 2) + "-" + Mid(d, 4, 2) + "-" + Right(d, 2); },
     WriteText<&C::lastCallDate>},
    Text<&C::secondsLeftText>(18),
    // Written with what is left now, so the BBS charges the door's time.
    {19, ReadNumber<&C::timeAllowed>, WriteNumber<&C::timeLeft>},
    Text<&C::graphicsMode>(20),
    Number<&C::pageLength>(21),
    Text<&C::expertMode>(22),
    Text<&C::conferences>(23),
    {24, ReadText<&C::conferenceNumber>, [](const C& c) { return TrimLeadingBlanks(c.conferenceNumber); }},
    Text<&C::expirationDate>(25),
    Number<&C::userRecordNumber>(26),
    Text<&C::defaultProtocol>(27),
    Number<&C::totalUploads>(28),
    Number<&C::totalDownloads>(29),
    Number<&C::dailyDownloadK>(30),
    Number<&C::maxDailyDownloadK>(31),
    Text<&C::birthDate>(32),
    Text<&C::mainDirectory>(33),
    Text<&C::genDirectory>(34),
    Text<&C::dropSysopName>(35),
    Text<&C::userAlias>(36),
    Text<&C::eventTime>(37),
    YesNoFlag<&C::errorCorrected>(38),
    Text<&C::ansiCapableText>(39),
    Text<&C::recordLockingText>(40),
    Number<&C::defaultColour>(41),
    Number<&C::timeCredits>(42),
    Text<&C::lastScanDate>(43),
    Text<&C::logonTime>(44),
    Text<&C::lastCallTime>(45),
    Number<&C::maxDailyFiles>(46),
    Number<&C::downloadsToday>(47),
    Number<&C::totalUploadK>(48),
    Number<&C::totalDownloadK>(49),
    Text<&C::userComment>(50),
    Number<&C::doorsOpened>(51),
    Number<&C::messagesLeft>(52),
};

constexpr int kLines = 52;

}  // namespace

void ReadDoorSys() {
  // Unlike the CALLINFO.BBS reader, this one does not accept a file that ends early: with 51 lines
  // the run stops before a field is filled.
  std::vector<std::string> lines = ReadLinesOfKind(kKindDoorSys, kLines, /*stopAtEnd=*/false, /*trim=*/true);
  ReadDropFields(kDoorSys, lines);
  caller.comPort = ComPortNumber(caller.comPortName);
  caller.connectSpeed = caller.comPort == 0 ? std::string("LOCAL") : caller.baudRateText;
  // Only the exact capitals "GR" switch colour on. ANSI is not decided here.
  caller.colourRemote = caller.graphicsMode == "GR" ? -1 : 0;
  // Needs the table to have been read first; "09:05" gives 9 * 60 + 5 = 545.
  caller.logonMinute = MinuteOfDay(caller.logonTime);
}

// Flags and numbers come from the record as it stands now, so sysop changes made during the call
// reach the file.
void WriteDoorSys() { WriteDropLines(caller.dropFilePath, DropFieldLines(kDoorSys), loc::kWriteDoorSys); }
