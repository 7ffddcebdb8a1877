// TRIBBS.SYS: 18 lines, kept as read except where a line is trimmed below.
#include "base/failures.h"
#include "dropfile/caller_record.h"
#include "dropfile/field_table.h"
#include "dropfile/frame.h"
#include "dropfile/kinds.h"
#include "dropfile/text_fields.h"

using namespace dropfile_text;

namespace {

std::string SpeedLine(const std::string& speed) { return speed == "LOCAL" ? std::string("0") : speed; }

// The lines are read untrimmed: the flags and the sysop's name are trimmed here.
bool YesTrimmed(const std::string& s) { return TrimBlanks(s) == "Y"; }

using C = CallerRecord;
using namespace drop_line;

constexpr DropLine kTriBbs[] = {
    Number<&C::userRecordNumber>(1),
    Text<&C::userName>(2),
    Text<&C::userPassword>(3),
    Number<&C::securityLevel>(4),
    {5, [](C& c, const std::string& s) { c.expertMode = TrimBlanks(s); }, WriteText<&C::expertMode>},
    {6, [](C& c, const std::string& s) { c.ansiRemote = YesTrimmed(s) ? -1 : 0; }, WriteYes<&C::ansiRemote>},
    {7, ReadNumber<&C::timeAllowed>, WriteNumber<&C::timeLeft>},
    Text<&C::homePhone>(8),
    Text<&C::userCity>(9),
    Text<&C::birthDate>(10),
    Number<&C::nodeNumber>(11),
    Number<&C::comPort>(12),
    {13, [](C& c, const std::string& s) { c.connectSpeed = s == "0" ? std::string("LOCAL") : s; },
     [](const C& c) { return SpeedLine(c.connectSpeed); }},
    {14, [](C& c, const std::string& s) { c.lineSpeed = s == "0" ? c.connectSpeed : s; },
     [](const C& c) { return SpeedLine(c.lineSpeed); }},
    Text<&C::tribbsLine15>(15),
    {16, [](C& c, const std::string& s) { c.errorCorrected = YesTrimmed(s) ? -1 : 0; }, WriteYes<&C::errorCorrected>},
    Text<&C::dropBbsName>(17),
    {18, [](C& c, const std::string& s) { c.sysopName = TrimBlanks(s); }, WriteText<&C::sysopName>},
};

}  // namespace

void ReadTriBbs() {
  std::vector<std::string> lines = ReadLinesOfKind(kKindTriBbs, 18, /*stopAtEnd=*/true, /*trim=*/false);
  ReadDropFields(kTriBbs, lines);
  // Needs userName, so it follows the table: "JOHN DOE" gives "JOHN", and a name without a blank
  // leaves firstName unchanged.
  caller.firstName = BeforeBlank(caller.userName, caller.firstName);
  // No line of the table gives a last call or logon time, so a fixed date and the door's start are
  // used.
  FirstCallFromNow("01-01-80");
}

// Builds the lines from the caller record as it stands now, so changes made during the door's run
// reach the file.
void WriteTriBbs() { WriteDropLines(caller.dropFilePath, DropFieldLines(kTriBbs), loc::kWriteTriBbs); }
