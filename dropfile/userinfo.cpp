// USERINFO.DAT: 19 lines laid over the DOOR.SYS read beside it; never rewritten.
#include "dropfile/caller_record.h"
#include "dropfile/frame.h"
#include "dropfile/kinds.h"
#include "dropfile/text_fields.h"

using namespace dropfile_text;

void ReadUserInfo() {
  std::vector<std::string> lines = ReadLinesOfKind(kKindUserInfo, 19, /*stopAtEnd=*/true, /*trim=*/true);
  auto at = [&](size_t n) -> const std::string& { return Line(lines, n); };

  caller.userName = at(1);
  caller.connectSpeed = at(2);
  caller.ansiCapableText = at(4);
  caller.errorCorrected = at(5) == "Y" ? -1 : 0;
  caller.logonTime = TrimBlanks(Left(at(6), 5));
  caller.logonMinute = MinuteOfDay(caller.logonTime);
  caller.timeAllowed = Number16(at(8));
  caller.userAlias = at(15);
  caller.lastScanDate = at(19);
}

namespace {

// The DOOR.SYS in USERINFO.DAT's directory.
std::string DoorSysBeside(const std::string& path) {
  return (path.size() >= 12 ? path.substr(0, path.size() - 12) : std::string()) + "DOOR.SYS";
}

}  // namespace

void ReadDoorSysThenUserInfo() {
  caller.savedDropFilePath = caller.dropFilePath;
  caller.dropFilePath = DoorSysBeside(caller.dropFilePath);
  ReadDoorSys();
  caller.dropFilePath = caller.savedDropFilePath;
  ReadUserInfo();
}

void WriteDoorSysBesideUserInfo() {
  // USERINFO.DAT itself stays as the BBS wrote it; the DOOR.SYS beside it carries
  // the values back.
  caller.savedDropFilePath = caller.dropFilePath;
  struct Restore {
    ~Restore() { caller.dropFilePath = caller.savedDropFilePath; }
  } restore;
  caller.dropFilePath = DoorSysBeside(caller.savedDropFilePath);
  WriteDoorSys();
}
