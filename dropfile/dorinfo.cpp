// DORINFOx.DEF (RBBS-PC): 13 lines; the node number is the digit in the file name.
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

template <auto Field>
std::string WriteSigned(const C& c) {
  return SignedText(c.*Field);
}

constexpr DropLine kDorInfo[] = {
    {1, ReadText<&C::dropBbsName>, [](const C& c) { return TrimBlanks(c.dropBbsName); }},
    Text<&C::dropSysopFirstName>(2),
    Text<&C::dropSysopLastName>(3),
    {4, ReadText<&C::comPortName>, [](const C& c) { return c.localMode == 1 ? std::string("COM0") : c.comPortName; }},
    Text<&C::baudLine>(5),
    Text<&C::recordLockingText>(6),
    Text<&C::firstName>(7),
    Text<&C::lastName>(8),
    Text<&C::userCity>(9),
    Text<&C::graphicsMode>(10),
    {11, ReadNumber<&C::securityLevel>, WriteSigned<&C::securityLevel>},
    {12, ReadNumber<&C::timeAllowed>, WriteSigned<&C::timeLeft>},
    // Not every board writes it; it goes back only when it came.
    Text<&C::dorInfoLine13>(13),
};

}  // namespace

void ReadDorInfo() {
  std::vector<std::string> lines = ReadLinesOfKind(kKindDorInfo, 13, /*stopAtEnd=*/true, /*trim=*/true);
  ReadDropFields(kDorInfo, lines);

  caller.connectSpeed = BeforeBlank(caller.baudLine, caller.connectSpeed);
  // COM0 is the board's mark of a local call; a name it does not know is COM1.
  caller.comPort = ComPortNumber(caller.comPortName);
  if (caller.comPort == 0) caller.comPort = 1;
  if (caller.comPortName == "COM0" || caller.comPortName == "COM0:") caller.connectSpeed = "LOCAL";
  caller.userName = caller.firstName + " " + caller.lastName;
  caller.colourRemote = caller.graphicsMode == "0" ? 0 : -1;

  caller.nodeNumber = Number16(Mid(Right(caller.dropFilePath, 12), 8, 1));
  if (caller.nodeNumber <= 0) caller.nodeNumber = 1;
  caller.lineSpeed = caller.connectSpeed;
  FirstCallFromNow("01-01-80");
}

void WriteDorInfo() {
  std::vector<std::string> lines = DropFieldLines(kDorInfo);
  if (caller.dorInfoLine13.empty()) lines.pop_back();
  WriteDropLines(caller.dropFilePath, lines, loc::kWriteDorInfo);
}
