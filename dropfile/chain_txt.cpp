// CHAIN.TXT (WWIV): the first 29 lines are read; the file is never rewritten.
#include "dropfile/caller_record.h"
#include "dropfile/frame.h"
#include "dropfile/kinds.h"
#include "dropfile/text_fields.h"

using namespace dropfile_text;

void ReadChainTxt() {
  std::vector<std::string> lines = ReadLinesOfKind(kKindChainTxt, 29, /*stopAtEnd=*/true, /*trim=*/true);
  auto at = [&](size_t n) -> const std::string& { return Line(lines, n); };

  caller.userName = at(3);
  caller.lastCallDate = at(8);
  caller.securityLevel = Number32(at(11));
  if (Contains(at(14), "1")) caller.colourRemote = -1;
  caller.timeAllowed = Clamp16(Number32(at(16)) / 60);  // the line holds seconds
  caller.connectSpeed = Contains(at(20), "KB") ? std::string("LOCAL") : at(20);
  caller.comPort = Number16(at(21));
  caller.logonSecond = Number32(at(24));
  caller.totalUploads = Number32(at(27));
  caller.totalDownloads = Number32(at(29));
  caller.localDisplay = -1;
  caller.nodeNumber = 1;
  LogonNow();  // the file gives no logon time the door could use
}
