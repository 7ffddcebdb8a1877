// SFDOORS.DAT (Spitfire): up to 32 lines with TRUE/FALSE flags.
#include "base/failures.h"
#include "dropfile/caller_record.h"
#include "dropfile/field_table.h"
#include "dropfile/frame.h"
#include "dropfile/kinds.h"
#include "dropfile/text_fields.h"

using namespace dropfile_text;

namespace {

// Letters count in either case, but blanks are not removed here: the lines have to arrive trimmed,
// as ReadSfDoors asks for.
bool IsTrue(const std::string& line) { return Upper(line) == "TRUE"; }

using C = CallerRecord;
using namespace drop_line;

constexpr DropLine kSfDoors[] = {
    Number<&C::userRecordNumber>(1),
    Text<&C::userName>(2),
    Text<&C::userPassword>(3),
    Text<&C::firstName>(4),
    {5, [](C& c, const std::string& s) { c.connectSpeed = NumericValue(s) != 0 ? s : std::string("LOCAL"); },
     [](const C& c) { return c.connectSpeed == "LOCAL" ? std::string("0") : c.connectSpeed; }},
    Number<&C::comPort>(6),
    {7, ReadNumber<&C::timeAllowed>, WriteNumber<&C::timeLeft>},
    Number<&C::sfLine8>(8),
    Text<&C::sfLine9>(9),
    Text<&C::ansiFlagText>(10),
    Number<&C::securityLevel>(11),
    Number<&C::totalUploads>(12),
    Number<&C::totalDownloads>(13),
    Number<&C::dailyTimeLimit>(14),
    Number<&C::logonSecond>(15),
    Number<&C::sfLine16>(16),
    Text<&C::sfLine17>(17),
    Text<&C::sfLine18>(18),
    Text<&C::sfLine19>(19),
    Text<&C::sfLine20>(20),
    {21,
     [](C& c, const std::string& s) {
       if (IsTrue(s)) c.errorCorrected = -1;
     },
     [](const C& c) { return c.errorCorrected == -1 ? std::string("TRUE") : std::string("FALSE"); }},
    Text<&C::sfLine22>(22),
    Text<&C::sfLine23>(23),
    Number<&C::nodeNumber>(24),
    Number<&C::sfLine25>(25),
    Number<&C::downloadsToday>(26),
    Number<&C::sfLine27>(27),
    Number<&C::dailyDownloadK>(28),
    Number<&C::totalUploadK>(29),
    Number<&C::totalDownloadK>(30),
    Text<&C::homePhone>(31),
    Text<&C::userCity>(32),
};

}  // namespace

void ReadSfDoors() {
  std::vector<std::string> lines = ReadLinesOfKind(kKindSfDoors, 32, /*stopAtEnd=*/true, /*trim=*/true);
  FirstCallFromNow(TodayMmDdYy());
  ReadDropFields(kSfDoors, lines);

  if (IsTrue(caller.ansiFlagText)) {
    caller.ansiRemote = -1;
    caller.colourRemote = -1;
  }
  // Shown as h:m; logonMinute keeps the door's start, so the call counts from there.
  caller.logonTime = std::to_string(caller.logonSecond / 3600) + ":" + std::to_string(caller.logonSecond % 3600 / 60);
}

void WriteSfDoors() { WriteDropLines(caller.dropFilePath, DropFieldLines(kSfDoors), loc::kWriteSfDoors); }
