#include "dropfile/kinds.h"

#include <array>

#include "base/failures.h"
#include "dropfile/caller_record.h"
#include "dropfile/frame.h"

namespace {

// In recognition order: the first row that fits the path is the kind. Columns: ending,
// in the last 12, kind, reader, writer, read and write locations, port from the
// configuration, log-off exit code, PCBoard keys.
constexpr std::array<DropKind, 11> kKinds = {{
    {"PCBOARD.SYS", false, kKindPcboardSys, ReadPcboardSys, WritePcboardSys, loc::kReadPcboardSys,
     loc::kWritePcboardSys, false, kLogoffExitCode, true},
    {"USERS.SYS", false, kKindUsersSys, ReadUsersSys, WriteUsersSys, loc::kReadUsersSys, loc::kWriteUsersSys, false,
     kLogoffExitCode, true},
    {"DOOR.SYS", false, kKindDoorSys, ReadDoorSys, WriteDoorSys, loc::kReadDoorSys, loc::kWriteDoorSys, false,
     kLogoffExitCode, false},
    {"CALLINFO.BBS", false, kKindCallInfo, ReadCallInfo, WriteCallInfo, loc::kReadCallInfo, loc::kWriteCallInfo, false,
     1, false},
    {"CHAIN.TXT", false, kKindChainTxt, ReadChainTxt, nullptr, loc::kReadChainTxt, 0, false, kLogoffExitCode, false},
    {"DORINFO", true, kKindDorInfo, ReadDorInfo, WriteDorInfo, loc::kReadDorInfo, loc::kWriteDorInfo, false,
     kLogoffExitCode, false},
    {"SFDOORS.DAT", false, kKindSfDoors, ReadSfDoors, WriteSfDoors, loc::kReadSfDoors, loc::kWriteSfDoors, false,
     kLogoffExitCode, false},
    {"USERINFO.DAT", false, kKindUserInfo, ReadDoorSysThenUserInfo, WriteDoorSysBesideUserInfo, loc::kReadUserInfo,
     loc::kWriteDoorSys, false, 1, false},
    {"GTUSER.BBS", false, kKindGtUser, ReadGtUser, nullptr, loc::kReadGtUser, 0, true, kLogoffExitCode, false},
    {"TRIBBS.SYS", false, kKindTriBbs, ReadTriBbs, WriteTriBbs, loc::kReadTriBbs, loc::kWriteTriBbs, false,
     kLogoffExitCode, false},
    {"DOOR32.SYS", false, kKindDoor32Sys, ReadDoor32Sys, nullptr, loc::kReadDoor32Sys, 0, false, kLogoffExitCode,
     false},
}};

// The size test must come first: the subtraction is unsigned and would wrap for a string shorter
// than the ending.
bool EndsWith(const std::string& s, const std::string& end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

// Matching is case-sensitive and ignores path separators, so "XDOOR.SYS" counts as DOOR.SYS. The
// row returned belongs to the static table and stays valid for the whole run.
const DropKind* RecogniseDropKind(const std::string& path) {
  // A path under 12 characters is taken whole, since substr would be given a wrapped start.
  const std::string last12 = path.size() >= 12 ? path.substr(path.size() - 12) : path;
  for (const DropKind& k : kKinds)
    if (k.inLast12 ? last12.find(k.ending) != std::string::npos : EndsWith(path, k.ending)) return &k;
  return nullptr;
}

std::vector<std::string> AcceptedKindNames() {
  std::vector<std::string> names;
  for (const DropKind& k : kKinds) names.push_back(k.inLast12 ? std::string(k.ending) + "x.DEF" : k.ending);
  return names;
}

const DropKind* DropKindOf(int16_t kind) {
  for (const DropKind& k : kKinds)
    if (k.kind == kind) return &k;
  return nullptr;
}

// A kind of 0 has no row, so the null test makes it false.
bool IsPcboardKind(int16_t kind) {
  const DropKind* k = DropKindOf(kind);
  return k != nullptr && k->pcboard;
}

std::vector<std::string> ReadLinesOfKind(int16_t kind, int count, bool stopAtEnd, bool trim) {
  caller.dropKind = kind;
  const int16_t location = DropKindOf(kind)->readLocation;
  CheckDropFileExists(caller.dropFilePath, location);
  return ReadDropLines(caller.dropFilePath, count, stopAtEnd, trim, location);
}
