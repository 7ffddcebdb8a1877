// What the two PCBoard kinds (PCBOARD.SYS and USERS.SYS) share: the PCBOARD.SYS
// record, PCBOARD.DAT, the user file and the node's caller log.
#pragma once

#include <cstdint>
#include <string>

constexpr int kPcboardSysLength = 128;
constexpr int kUserRecordLength = 400;

// Reads record 1 of the PCBOARD.SYS at `path` and keeps it for the writer.
// 0 or an error code (62 for a file shorter than the record).
int LoadPcboardRecord(const std::string& path);
const std::string& KeptPcboardRecord();
// Forgets the kept PCBOARD.SYS and USERS.SYS records and their paths.
void ResetKeptPcboardRecords();
void ResetKeptUsersSysRecord();

// The line and connect speeds; an empty connect speed ends the run at once, without
// a word: the BBS left no caller in the record.
void TakePcboardSpeeds(const std::string& record);
// The other fields; `callerFields` adds the password and the full name, which the
// USERS.SYS kind takes from USERS.SYS instead, and the language extension.
void TakePcboardFields(const std::string& record, bool callerFields);

// Lines 29 and 30 of PCBOARD.DAT (beside `pcboardSysPath`, or where PCBDAT says);
// the file must have `lineCount` lines.
void ReadPcboardDat(const std::string& pcboardSysPath, int lineCount, int16_t location);

// Record `caller.userRecordNumber` of the user file; failures end the run at `location`.
std::string ReadUserRecord(int16_t location);
// yymmdd to mm-dd-yy.
std::string DateFromYymmdd(const std::string& yymmdd);

// Return to the BBS: the kept record (read again if it is not that of `path`) with
// the door's fields stored, written back. Logoff: the blank record. Both end the run
// at `location` on failure.
void WritePcboardReturn(const std::string& path, bool withLanguage, int16_t location);
void WritePcboardLogoff(const std::string& path, int16_t location);

// The four caller-log lines of a logoff, at the end of the node's log.
void AppendCallerLog(int16_t location);

// The USERS.SYS day number of a date.
uint16_t UsersSysDayNumber(int year, int month, int day);
