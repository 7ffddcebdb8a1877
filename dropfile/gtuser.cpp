// GTUSER.BBS (GT Power): one line of fields separated by blanks; never rewritten.
#include <algorithm>
#include <array>

#include "dropfile/caller_record.h"
#include "dropfile/frame.h"
#include "dropfile/kinds.h"
#include "dropfile/text_fields.h"

using namespace dropfile_text;

namespace {

constexpr size_t kNone = std::string::npos;

int32_t SecurityOfGrade(const std::string& line) {
  if (line.empty()) return 63;
  int ch = static_cast<unsigned char>(line[0]);
  if (ch >= '0' && ch <= '9') return 110 - ch;
  if (ch >= 'A' && ch <= 'Z') return 117 - ch;
  if (ch >= 'a' && ch <= 'z') return 123 - ch;
  return 63;
}

}  // namespace

void ReadGtUser() {
  const std::string line = ReadLinesOfKind(kKindGtUser, 1, /*stopAtEnd=*/false, /*trim=*/true)[0];

  caller.securityLevel = SecurityOfGrade(line);

  // Blank positions b1..b9 (0-based here); b7 is searched one character further on.
  // A blank that is not there ends the search: every field that needs it is empty.
  std::array<size_t, 10> b{};
  b.fill(kNone);
  for (size_t k = 1; k <= 9; ++k) {
    size_t from = 0;
    if (k > 1) {
      if (b[k - 1] == kNone) break;
      from = b[k - 1] + (k == 7 ? 2 : 1);
    }
    b[k] = from < line.size() ? line.find(' ', from) : kNone;
  }
  auto field = [&](size_t k) -> std::string {
    if (b[k] == kNone || b[k + 1] == kNone) return {};
    return TrimBlanks(line.substr(b[k], b[k + 1] - b[k]));
  };

  caller.firstName = field(1);
  caller.lastName = field(2) == ";" ? std::string(" ") : field(2);
  std::string speed = field(4);
  size_t comma = speed.find(',');
  if (comma != std::string::npos) {
    caller.lineSpeed = TrimLeadingBlanks(speed.substr(0, comma));
    caller.connectSpeed = TrimTrailingBlanks(speed.substr(comma + 1));
  } else {
    caller.connectSpeed = speed;
  }
  if (Contains(speed, "LOCAL")) caller.connectSpeed = "LOCAL";
  if (field(5) == "ANSI") caller.colourRemote = -1;
  caller.lastCallDate = field(6);
  int32_t firstLimit = Number32(field(7));
  int32_t secondLimit = Number32(field(8));

  caller.userName = caller.firstName + " " + caller.lastName;
  caller.logonTime = Right(line, 5);
  caller.logonMinute = MinuteOfDay(caller.logonTime);
  caller.localDisplay = -1;

  long long elapsed = MinuteOfDay(platform::Sys().Now()) - caller.logonMinute;
  if (elapsed < 0) elapsed += 1440;  // logged on before midnight
  caller.timeAllowed = Clamp16(static_cast<long long>(std::min(firstLimit, secondLimit)) - elapsed);
}
