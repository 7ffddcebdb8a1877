// PCBOARD.SYS: the caller in a 128-byte record, the user file and caller log found
// through PCBOARD.DAT. Bytes beyond the record (newer BBS versions write 144 or
// more) and every field the door does not own go back exactly as read.
#include <cstdio>
#include <string>
#include <vector>

#include "base/failures.h"
#include "dropfile/caller_record.h"
#include "dropfile/field_table.h"
#include "dropfile/frame.h"
#include "dropfile/kinds.h"
#include "dropfile/pcboard.h"
#include "dropfile/records.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/system.h"

namespace {

// The record as last loaded. The writer changes a copy, so bytes without a writing field go back
// from here.
std::string keptRecord;
// Where keptRecord came from, in the form DropPathOnDisk returns; empty when nothing is kept.
std::string keptPath;

using C = CallerRecord;
using namespace record_field;

// A flag as two characters: "-1" on, anything else off; written -1 or " 0".
template <auto Flag>
constexpr RecordField FlagAt(int offset) {
  return {offset, [](C& c, const std::string& r, int at) { c.*Flag = RecordText(r, at, 2) == "-1" ? -1 : 0; },
          [](const C& c, std::string& r, int at) { SetRecordText(r, at, 2, SignedText(c.*Flag)); }};
}

// The sysop's toggles, written back in the blank record of a log-off too.
constexpr RecordField kToggles[] = {
    FlagAt<&C::localDisplay>(0), FlagAt<&C::printOn>(2),        FlagAt<&C::pageOn>(4),
    FlagAt<&C::alarmOn>(6),      Text<&C::afterCallMark, 1>(8),
};

constexpr RecordField kPcboardSys[] = {
    ReadOnly(FlagAt<&C::errorCorrected>(9)),
    {11,
     [](C& c, const std::string& r, int at) {
       const bool colour = RecordText(r, at, 1) == "Y";
       c.graphicsMode = colour ? "Y" : "N";
       c.colourRemote = colour ? -1 : 0;
     },
     WriteText<&C::graphicsMode, 1>},
    Text<&C::nodeChatStatus, 1>(12),
    ReadOnly(Int16<&C::userRecordNumber>(23)),
    ReadOnly(Text<&C::firstName, 15>(25)),
    ReadOnly(Int16<&C::logonMinute>(52)),
    {54, nullptr, WriteInt16<&C::minutesOnline>},
    ReadOnly(Text<&C::logonTime, 5>(56)),
    {63, [](C& c, const std::string& r, int at) { c.allowedBytes = static_cast<int32_t>(RecordInt16(r, at)) * 1024; },
     [](const C& c, std::string& r, int at) { SetRecordInt16(r, at, c.allowedBytes / 1024); }},
    // The conference is carried as the byte itself, a one-character text.
    {65,
     [](C& c, const std::string& r, int at) {
       c.conferenceNumber = std::string(1, static_cast<char>(RecordByte(r, at)));
     },
     nullptr},
    {109, ReadInt16<&C::timeAllowed>, WriteInt16<&C::timeLeft>},
    ReadOnly(Byte<&C::nodeNumber>(111)),
    {125,
     [](C& c, const std::string& r, int at) {
       c.comPort = Number16(std::string(1, static_cast<char>(RecordByte(r, at))));
     },
     nullptr},
};

// The fields USERS.SYS carries itself; of them only the language is written back.
constexpr RecordField kCallerFields[] = {
    ReadOnly(Text<&C::userPassword, 12>(40)),
    Text<&C::languageExt, 4>(80),
    ReadOnly(Text<&C::userName, 25>(84)),
};

// Pads or cuts the text to 62 characters; with CR LF each line is exactly the 64-byte record that
// AppendCallerLog passes on.
std::string LogLine(const std::string& text) {
  std::string line = text.substr(0, 62);
  line.resize(62, ' ');
  return line + "\r\n";
}

}  // namespace

// Reads into a local first, so a failed read leaves the earlier record and path in place, still
// belonging together.
int LoadPcboardRecord(const std::string& path) {
  std::string record;
  int e = ReadRecord(path, kPcboardSysLength, 1, record);
  if (e != 0) return e;
  keptRecord = record;
  keptPath = DropPathOnDisk(path);
  return 0;
}

// The reference is to the kept string itself, so a later load or reset changes what the caller
// sees.
const std::string& KeptPcboardRecord() { return keptRecord; }

// After this the size and path tests in WritePcboardReturn fail, and it loads the record again.
void ResetKeptPcboardRecords() {
  keptRecord.clear();
  keptPath.clear();
  ResetKeptUsersSysRecord();
}

// Goes before TakePcboardFields, so that a record without a connect speed ends the run before the
// other fields are taken.
void TakePcboardSpeeds(const std::string& record) {
  caller.lineSpeed = RecordText(record, 13, 5);
  caller.connectSpeed = Upper(RecordText(record, 18, 5));
  if (caller.connectSpeed.empty()) platform::ExitProgram(0);
}

void TakePcboardFields(const std::string& record, bool callerFields) {
  ReadRecordFields(kToggles, record);
  ReadRecordFields(kPcboardSys, record);
  if (callerFields) ReadRecordFields(kCallerFields, record);
}

void ReadPcboardDat(const std::string& pcboardSysPath, int lineCount, int16_t location) {
  std::string path = platform::Sys().GetEnv("PCBDAT");
  if (path.empty()) {
    path = pcboardSysPath.size() >= 3 ? pcboardSysPath.substr(0, pcboardSysPath.size() - 3) : "";
    path += "DAT";
  }
  std::vector<std::string> lines = ReadDropLines(path, lineCount, false, true, location);
  caller.usersFilePath = lines.size() >= 30 ? lines[28] : "";
  caller.callerLogPath = lines.size() >= 30 ? lines[29] : "";
}

std::string ReadUserRecord(int16_t location) {
  std::string record;
  int e = ReadRecord(caller.usersFilePath, kUserRecordLength, caller.userRecordNumber, record);
  if (e != 0) {
    RaiseFileFailure(static_cast<int16_t>(e), location,
                     caller.usersFilePath + ", record " + Decimal(caller.userRecordNumber));
  }
  return record;
}

std::string DateFromYymmdd(const std::string& d) { return Mid(d, 3, 2) + "-" + Mid(d, 5, 2) + "-" + Mid(d, 1, 2); }

void WritePcboardReturn(const std::string& path, bool withLanguage, int16_t location) {
  if (keptPath != DropPathOnDisk(path) || keptRecord.size() != kPcboardSysLength) {
    int e = LoadPcboardRecord(path);
    if (e != 0) RaiseFileFailure(static_cast<int16_t>(e), location, DropPathOnDisk(path));
  }
  std::string record = keptRecord;
  WriteRecordFields(kToggles, record);
  WriteRecordFields(kPcboardSys, record);
  if (withLanguage) WriteRecordFields(kCallerFields, record);
  int e = WriteRecordOne(path, record, kPcboardSysLength);
  if (e != 0) RaiseFileFailure(static_cast<int16_t>(e), location, DropPathOnDisk(path), "writing");
}

void WritePcboardLogoff(const std::string& path, int16_t location) {
  std::string record(kPcboardSysLength, ' ');
  WriteRecordFields(kToggles, record);
  int e = WriteRecordOne(path, record, kPcboardSysLength);
  if (e != 0) RaiseFileFailure(static_cast<int16_t>(e), location, DropPathOnDisk(path), "writing");
}

void AppendCallerLog(int16_t location) {
  std::string path = caller.callerLogPath;
  if (caller.nodeNumber > 0) path += Decimal(caller.nodeNumber);
  platform::LocalTime t = platform::Sys().Now();
  std::string date = ClockMmDdYy(t);
  std::string time = ClockHhMm(t);
  std::string entry = LogLine("      Logged off from (" + caller.programName + ")") +
                      LogLine("      Minutes Used:" + SignedText(caller.minutesOnline)) +
                      LogLine(date + " (" + time + ") (" + Decimal(caller.nodeNumber) + ") " +
                              TrimBlanks(caller.userName) + " Off Normally") +
                      LogLine(std::string(62, '*'));
  int e = platform::AppendRecordsLocked(DropPathOnDisk(path), entry, 64);
  if (e != 0) {
    RaiseFileFailure(static_cast<int16_t>(e), location, path);
  }
}

void ReadPcboardSys() {
  caller.dropKind = kKindPcboardSys;
  CheckDropFileExists(caller.dropFilePath, loc::kReadPcboardSys);
  int e = LoadPcboardRecord(caller.dropFilePath);
  if (e != 0) {
    RaiseFileFailure(static_cast<int16_t>(e), loc::kReadPcboardSys, DropPathOnDisk(caller.dropFilePath));
  }
  const std::string& record = KeptPcboardRecord();
  TakePcboardSpeeds(record);
  TakePcboardFields(record, true);

  ReadPcboardDat(caller.dropFilePath, 119, loc::kReadPcboardDat);

  std::string user = ReadUserRecord(loc::kReadPcboardUserFile);
  caller.userCity = RecordText(user, 25, 24);
  caller.dataPhone = RecordText(user, 61, 13);
  caller.homePhone = RecordText(user, 74, 13);
  caller.lastCallDate = DateFromYymmdd(RecordText(user, 87, 6));
  caller.expertMode = RecordText(user, 98, 1);
  caller.defaultProtocol = RecordText(user, 99, 1);
  caller.lastScanDate = RecordText(user, 101, 6);
  caller.securityLevel = RecordByte(user, 107);
  caller.timesOn = RecordInt16(user, 108);
  caller.pageLength = RecordByte(user, 110);
  caller.totalUploads = RecordInt16(user, 111);
  caller.totalDownloads = RecordInt16(user, 113);
  caller.userComment = RecordText(user, 123, 30);
  caller.elapsedTimeToday = RecordInt16(user, 183);
  caller.expirationDate = RecordText(user, 185, 6);
}

// Only a logoffRequested of exactly 1 counts as a log-off. The blank record is written before the
// log, so if that write fails the run ends without a log entry. Any other value returns the caller
// to the BBS, language included.
void WritePcboardSys() {
  if (caller.logoffRequested == 1) {
    WritePcboardLogoff(caller.dropFilePath, loc::kWritePcboardSys);
    AppendCallerLog(loc::kWritePcboardSys);
  } else {
    WritePcboardReturn(caller.dropFilePath, true, loc::kWritePcboardSys);
  }
}
