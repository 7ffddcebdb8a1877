// USERINFO.DAT: 19 lines laid over the DOOR.SYS read beside it; never rewritten.
#include "dropfile/caller_record.h"
#include "dropfile/frame.h"
#include "dropfile/kinds.h"
#include "dropfile/text_fields.h"

using namespace dropfile_text;

void ReadUserInfo() {
  constexpr int16_t kLocation = 75;
  caller.dropKind = 8;
  CheckDropFileExists(caller.dropFilePath, kLocation);
  std::vector<std::string> lines =
      ReadDropLines(caller.dropFilePath, 19, /*stopAtEnd=*/true, /*trim=*/true, kLocation);
  auto at = [&](size_t n) -> const std::string& { return Line(lines, n); };

  caller.userName = at(1);
  caller.connectSpeed = at(2);
  caller.ansiCapableText = at(4);
  caller.errorCorrected = at(5) == "Y" ? 1 : 0;
  caller.logonTime = TrimBlanks(Left(at(6), 5));
  caller.logonMinute = MinuteOfDay(caller.logonTime);
  caller.timeAllowed = Number16(at(8));
  caller.userAlias = at(15);
  caller.lastScanDate = at(19);
}
