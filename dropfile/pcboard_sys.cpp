// PCBOARD.SYS: the caller in a 128-byte record, the user file and caller log found
// through PCBOARD.DAT. Bytes beyond the record (newer BBS versions write 144 or
// more) and every field the door does not own go back exactly as read.
#include <cstdio>
#include <string>
#include <vector>

#include "door/errors.h"
#include "base/failures.h"
#include "door/time_watch.h"
#include "dropfile/caller_record.h"
#include "dropfile/frame.h"
#include "dropfile/kinds.h"
#include "dropfile/pcboard.h"
#include "dropfile/records.h"
#include "platform/files.h"
#include "platform/system.h"

namespace {

std::string keptRecord;
std::string keptPath;

int16_t FlagFrom(const std::string& record, int offset) {
  return RecordText(record, offset, 2) == "-1" ? -1 : 0;
}

void StoreFlags(std::string& record) {
  SetRecordText(record, 0, 2, SignedText(caller.localDisplay));
  SetRecordText(record, 2, 2, SignedText(caller.printOn));
  SetRecordText(record, 4, 2, SignedText(caller.pageOn));
  SetRecordText(record, 6, 2, SignedText(caller.alarmOn));
  SetRecordText(record, 8, 1, caller.afterCallMark);
}

std::string LogLine(const std::string& text) {
  std::string line = text.substr(0, 62);
  line.resize(62, ' ');
  return line + "\r\n";
}

}  // namespace

int LoadPcboardRecord(const std::string& path) {
  std::string record;
  int e = ReadRecord(path, kPcboardSysLength, 1, record);
  if (e != 0) return e;
  keptRecord = record;
  keptPath = DropPathOnDisk(path);
  return 0;
}

const std::string& KeptPcboardRecord() { return keptRecord; }

void ResetKeptPcboardRecords() {
  keptRecord.clear();
  keptPath.clear();
  ResetKeptUsersSysRecord();
}

void TakePcboardSpeeds(const std::string& record) {
  caller.lineSpeed = RecordText(record, 13, 5);
  caller.connectSpeed = Upper(RecordText(record, 18, 5));
  if (caller.connectSpeed.empty()) platform::ExitProgram(0);
}

void TakePcboardFields(const std::string& record, bool callerFields) {
  caller.localDisplay = FlagFrom(record, 0);
  caller.printOn = FlagFrom(record, 2);
  caller.pageOn = FlagFrom(record, 4);
  caller.alarmOn = FlagFrom(record, 6);
  caller.afterCallMark = RecordText(record, 8, 1);
  caller.errorCorrected = FlagFrom(record, 9);
  bool colour = RecordText(record, 11, 1) == "Y";
  caller.graphicsMode = colour ? "Y" : "N";
  caller.colourRemote = colour ? -1 : 0;
  caller.nodeChatStatus = RecordText(record, 12, 1);
  caller.userRecordNumber = RecordInt16(record, 23);
  caller.firstName = RecordText(record, 25, 15);
  caller.logonMinute = RecordInt16(record, 52);
  caller.logonTime = RecordText(record, 56, 5);
  caller.allowedBytes = static_cast<int32_t>(RecordInt16(record, 63)) * 1024;
  // The conference is carried as the byte itself, a one-character text.
  caller.conferenceNumber = std::string(1, static_cast<char>(RecordByte(record, 65)));
  caller.timeAllowed = RecordInt16(record, 109);
  caller.nodeNumber = RecordByte(record, 111);
  caller.comPort = Number16(std::string(1, static_cast<char>(RecordByte(record, 125))));
  if (callerFields) {
    caller.userPassword = RecordText(record, 40, 12);
    caller.languageExt = RecordText(record, 80, 4);
    caller.userName = RecordText(record, 84, 25);
  }
}

void ReadPcboardDat(const std::string& pcboardSysPath, int lineCount, int16_t location) {
  std::string path = platform::Sys().GetEnv("PCBDAT");
  if (path.empty()) {
    path = pcboardSysPath.size() >= 3 ? pcboardSysPath.substr(0, pcboardSysPath.size() - 3) : "";
    path += "DAT";
  }
  SetErrorFile(path);
  std::vector<std::string> lines = ReadDropLines(path, lineCount, false, true, location);
  SetErrorFile("");
  caller.usersFilePath = lines.size() >= 30 ? lines[28] : "";
  caller.callerLogPath = lines.size() >= 30 ? lines[29] : "";
}

std::string ReadUserRecord(int16_t location) {
  std::string record;
  int e = ReadRecord(caller.usersFilePath, kUserRecordLength, caller.userRecordNumber, record);
  if (e != 0) {
    SetErrorFile(caller.usersFilePath + ", record " + Decimal(caller.userRecordNumber));
    ReportError(static_cast<int16_t>(e), location);
  }
  return record;
}

std::string DateFromYymmdd(const std::string& d) {
  return Mid(d, 3, 2) + "-" + Mid(d, 5, 2) + "-" + Mid(d, 1, 2);
}

void WritePcboardReturn(const std::string& path, bool withLanguage, int16_t location) {
  if (keptPath != DropPathOnDisk(path) || keptRecord.size() != kPcboardSysLength) {
    int e = LoadPcboardRecord(path);
    if (e != 0) ReportFileError(static_cast<int16_t>(e), location, DropPathOnDisk(path));
  }
  std::string record = keptRecord;
  StoreFlags(record);
  SetRecordText(record, 11, 1, caller.graphicsMode);
  SetRecordText(record, 12, 1, caller.nodeChatStatus);
  SetRecordInt16(record, 54, caller.minutesOnline);
  SetRecordInt16(record, 63, caller.allowedBytes / 1024);
  if (withLanguage) SetRecordText(record, 80, 4, caller.languageExt);
  SetRecordInt16(record, 109, caller.timeLeft);
  int e = WriteRecordOne(path, record, kPcboardSysLength);
  if (e != 0) ReportFileError(static_cast<int16_t>(e), location, DropPathOnDisk(path), "writing");
}

void WritePcboardLogoff(const std::string& path, int16_t location) {
  std::string record(kPcboardSysLength, ' ');
  StoreFlags(record);
  int e = WriteRecordOne(path, record, kPcboardSysLength);
  if (e != 0) ReportFileError(static_cast<int16_t>(e), location, DropPathOnDisk(path), "writing");
}

void AppendCallerLog(int16_t location) {
  std::string path = caller.callerLogPath;
  if (caller.nodeNumber > 0) path += Decimal(caller.nodeNumber);
  platform::LocalTime t = platform::Sys().Now();
  std::string date = ClockMmDdYy(t);
  std::string time = ClockHhMm(t);
  std::string entry =
      LogLine("      Logged off from (" + caller.programName + ")") +
      LogLine("      Minutes Used:" + SignedText(caller.minutesOnline)) +
      LogLine(date + " (" + time + ") (" + Decimal(caller.nodeNumber) + ") " +
              TrimBlanks(caller.userName) + " Off Normally") +
      LogLine(std::string(62, '*'));
  int e = platform::AppendRecordsLocked(DropPathOnDisk(path), entry, 64);
  if (e != 0) {
    SetErrorFile(path);
    ReportError(static_cast<int16_t>(e), location);
  }
}

void ReadPcboardSys() {
  caller.dropKind = kKindPcboardSys;
  CheckDropFileExists(caller.dropFilePath, loc::kReadPcboardSys);
  int e = LoadPcboardRecord(caller.dropFilePath);
  if (e != 0) {
    SetErrorFile(DropPathOnDisk(caller.dropFilePath));
    ReportError(static_cast<int16_t>(e), loc::kReadPcboardSys);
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

void WritePcboardSys() {
  if (caller.logoffRequested == 1) {
    WritePcboardLogoff(caller.dropFilePath, loc::kWritePcboardSys);
    AppendCallerLog(loc::kWritePcboardSys);
  } else {
    WritePcboardReturn(caller.dropFilePath, true, loc::kWritePcboardSys);
  }
}
