#include "dropfile/kinds.h"

#include <array>

namespace {

// In recognition order: the first row that fits the path is the kind.
constexpr std::array<DropKind, 11> kKinds = {{
    {"PCBOARD.SYS", false, kKindPcboardSys, ReadPcboardSys, WritePcboardSys, 50, 9921, false, kLogoffExitCode, true},
    {"USERS.SYS", false, kKindUsersSys, ReadUsersSys, WriteUsersSys, 110, 9930, false, kLogoffExitCode, true},
    {"DOOR.SYS", false, kKindDoorSys, ReadDoorSys, WriteDoorSys, 30, 9919, false, kLogoffExitCode, false},
    {"CALLINFO.BBS", false, kKindCallInfo, ReadCallInfo, WriteCallInfo, 20, 9917, false, 1, false},
    {"CHAIN.TXT", false, kKindChainTxt, ReadChainTxt, nullptr, 130, 0, false, kLogoffExitCode, false},
    {"DORINFO", true, kKindDorInfo, ReadDorInfo, WriteDorInfo, 40, 9920, false, kLogoffExitCode, false},
    {"SFDOORS.DAT", false, kKindSfDoors, ReadSfDoors, WriteSfDoors, 120, 9922, false, kLogoffExitCode, false},
    {"USERINFO.DAT", false, kKindUserInfo, ReadDoorSysThenUserInfo, WriteDoorSysBesideUserInfo, 75, 9919, false, 1, false},
    {"GTUSER.BBS", false, kKindGtUser, ReadGtUser, nullptr, 45, 0, true, kLogoffExitCode, false},
    {"TRIBBS.SYS", false, kKindTriBbs, ReadTriBbs, WriteTriBbs, 73, 9950, false, kLogoffExitCode, false},
    {"DOOR32.SYS", false, kKindDoor32Sys, ReadDoor32Sys, nullptr, 140, 0, false, kLogoffExitCode, false},
}};

bool EndsWith(const std::string& s, const std::string& end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

const DropKind* RecogniseDropKind(const std::string& path) {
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

bool IsPcboardKind(int16_t kind) {
  const DropKind* k = DropKindOf(kind);
  return k != nullptr && k->pcboard;
}
