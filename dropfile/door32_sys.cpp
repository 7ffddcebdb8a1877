// DOOR32.SYS: the drop file of today's boards, eleven lines, not written back.
#include <cstdio>
#include <string>
#include <vector>

#include "dropfile/caller_record.h"
#include "dropfile/frame.h"
#include "dropfile/kinds.h"
#include "dropfile/text_fields.h"
#include "platform/system.h"

void ReadDoor32Sys() {
  std::vector<std::string> line = ReadLinesOfKind(kKindDoor32Sys, 11, /*stopAtEnd=*/true, /*trim=*/true);
  platform::System& sys = platform::Sys();

  const int commType = Number16(line[0]);
  const int handle = Number32(line[1]);
  caller.baudRateText = line[2];
  caller.connectSpeed = line[2].empty() ? "38400" : line[2];
  caller.lineSpeed = caller.connectSpeed;
  caller.userRecordNumber = Number16(line[4]);
  caller.userName = line[5];
  caller.userAlias = line[6];
  caller.securityLevel = Number32(line[7]);
  caller.timeAllowed = Number16(line[8]);
  if (Number16(line[9]) >= 1) {
    caller.ansiRemote = -1;
    caller.colourRemote = -1;
  }
  caller.nodeNumber = Number16(line[10]);
  if (caller.nodeNumber < 1) caller.nodeNumber = 1;
  caller.comPort = 1;
  caller.comPortName = "COM1";

  // Some Linux boards write comm type 0 for every caller and pass the caller's socket
  // all the same: an open socket on line 2 is the caller's line, whatever line 1 says.
  const bool socket = sys.DescriptorIsSocket(handle);
  if (commType == 0 && !socket) {
    caller.connectSpeed = "LOCAL";
  } else if ((commType == 2 || socket) && sys.GetEnv("COM1").empty()) {
    // A set COM1 wins; otherwise the board's socket, or its standard input/output
    // when it could not pass one.
    sys.SetEnv("COM1", sys.DescriptorOpen(handle) && handle > 2 ? "fd:" + std::to_string(handle) : std::string("-"));
  }

  dropfile_text::FirstCallFromNow(dropfile_text::TodayMmDdYy());
}
