// USERS.SYS: a 40-byte header and the caller's user record (258 bytes, longer in
// newer BBS versions), read together with the PCBOARD.SYS beside it.
#include <string>

#include "base/failures.h"
#include "dropfile/caller_record.h"
#include "dropfile/field_table.h"
#include "dropfile/frame.h"
#include "dropfile/kinds.h"
#include "dropfile/pcboard.h"
#include "dropfile/records.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/system.h"
#include "serial/sysop_log.h"
#include "serial/wait.h"

namespace {

constexpr int kUsersSysLength = 258;

std::string keptRecord;
std::string keptPath;

// A value past a 16-bit field's limits is stored at the limit: its low 16 bits would
// turn a sysop's raised level or a long day into a negative one.
int32_t Field16(int32_t v) { return v < INT16_MIN ? INT16_MIN : v > INT16_MAX ? INT16_MAX : v; }

using C = CallerRecord;
using namespace record_field;

// The user record; the logon date and time, the expert flag and the minutes used
// today are the writer's and the reader's own.
constexpr RecordField kUsersSys[] = {
    ReadOnly(Text<&C::userName, 26>(40)),
    ReadOnly(Text<&C::userCity, 25>(66)),
    ReadOnly(Text<&C::userPassword, 13>(91)),
    ReadOnly(Text<&C::dataPhone, 14>(104)),
    ReadOnly(Text<&C::homePhone, 14>(118)),
    Text<&C::defaultProtocol, 1>(141),
    {145, ReadInt16<&C::securityLevel>,
     [](const C& c, std::string& r, int at) { SetRecordInt16(r, at, Field16(c.securityLevel)); }},
    ReadOnly(Int16<&C::timesOn>(147)),
    Byte<&C::pageLength>(149),
    Int16<&C::totalUploads>(150),
    Int16<&C::totalDownloads>(152),
    Int32<&C::dailyDownloadBytes>(154),
    ReadOnly(Text<&C::userComment, 31>(158)),
    ReadOnly(Int16<&C::elapsedTimeToday>(220)),
    Int16<&C::lastConference>(226),
    Int32<&C::totalDownloadBytes>(228),
    Int32<&C::totalUploadBytes>(232),
    Byte<&C::deleteFlag>(236),
    Int32<&C::messagesRead>(250),
    Int32<&C::messagesLeft>(254),
};

std::string PcboardSysPath() {
  const std::string& p = caller.dropFilePath;
  return (p.size() >= 9 ? p.substr(0, p.size() - 9) : std::string()) + "PCBOARD.SYS";
}

}  // namespace

void ResetKeptUsersSysRecord() {
  keptRecord.clear();
  keptPath.clear();
}

// ((yyyy - 1900) * 36525) / 100 + dd + days before the month, no leap day; held in
// 16 bits unsigned.
uint16_t UsersSysDayNumber(int year, int month, int day) {
  static const int before[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  int m = month >= 1 && month <= 12 ? month : 1;
  return static_cast<uint16_t>((year - 1900) * 36525 / 100 + day + before[m - 1]);
}

void ReadUsersSys() {
  caller.dropKind = kKindUsersSys;
  std::string pcboardSys = PcboardSysPath();
  int e = LoadPcboardRecord(pcboardSys);
  if (e == kInputPastEnd) {
    platform::ConsoleBeep();
    platform::LocalScreen().Print("Error reading PCBOARD.SYS");
    // Which one, for the sysop: it is the file beside USERS.SYS, shorter than a record.
    const std::string which = platform::AbsolutePath(DropPathOnDisk(pcboardSys));
    platform::LocalScreen().NewLine();
    platform::LocalScreen().Print(which.substr(0, 79));
    TellSysop("Error reading PCBOARD.SYS (" + which + ": shorter than a record)");
    DelaySecondsOrKey(4);
    platform::ExitProgram(0);
  }
  if (e != 0) {
    RaiseFileFailure(static_cast<int16_t>(e), loc::kReadUsersSysPcboardSys, pcboardSys);
  }
  const std::string& pcb = KeptPcboardRecord();
  TakePcboardSpeeds(pcb);
  TakePcboardFields(pcb, false);

  ReadPcboardDat(pcboardSys, 90, loc::kReadUsersSysPcboardDat);

  std::string user = ReadUserRecord(loc::kReadUsersSysUserFile);
  caller.lastCallDate = DateFromYymmdd(RecordText(user, 87, 6));
  caller.lastScanDate = RecordText(user, 101, 6);
  caller.expirationDate = RecordText(user, 185, 6);

  std::string r;
  e = ReadRecord(caller.dropFilePath, kUsersSysLength, 1, r);
  if (e != 0) {
    RaiseFileFailure(static_cast<int16_t>(e), loc::kReadUsersSys, DropPathOnDisk(caller.dropFilePath));
  }
  keptRecord = r;
  keptPath = DropPathOnDisk(caller.dropFilePath);
  ReadRecordFields(kUsersSys, r);
  caller.expertMode = RecordByte(r, 140) == 1 ? "Y" : "N";
}

void WriteUsersSys() {
  bool logoff = caller.logoffRequested == 1;
  if (logoff) {
    WritePcboardLogoff(PcboardSysPath(), loc::kWriteUsersSysStart);
    if (caller.localMode == 0) AppendCallerLog(loc::kWriteUsersSysStart);
  } else {
    WritePcboardReturn(PcboardSysPath(), false, loc::kWriteUsersSysPcboardSys);
  }

  if (keptPath != DropPathOnDisk(caller.dropFilePath) || keptRecord.size() != kUsersSysLength) {
    int e = ReadRecord(caller.dropFilePath, kUsersSysLength, 1, keptRecord);
    if (e != 0) RaiseFileFailure(static_cast<int16_t>(e), loc::kWriteUsersSys, DropPathOnDisk(caller.dropFilePath));
    keptPath = DropPathOnDisk(caller.dropFilePath);
  }
  std::string r = keptRecord;
  platform::LocalTime t = platform::Sys().Now();
  SetRecordByte(r, 39, 1);
  if (logoff) SetRecordInt16(r, 132, UsersSysDayNumber(t.year, t.month, t.day));
  SetRecordText(r, 134, 6, ClockHhMm(t));
  WriteRecordFields(kUsersSys, r);
  int used = caller.timeAdjust + caller.elapsedTimeToday + (logoff ? caller.minutesOnline : 0);
  SetRecordInt16(r, 220, Field16(used));
  int e = WriteRecordOne(caller.dropFilePath, r, kUsersSysLength);
  if (e != 0)
    RaiseFileFailure(static_cast<int16_t>(e), loc::kWriteUsersSys, DropPathOnDisk(caller.dropFilePath), "writing");
}
