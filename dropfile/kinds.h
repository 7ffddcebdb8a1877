// The drop-file kinds: their readers and writers, one module each, and the one table
// that says how a kind is recognised, read, written back and what it means elsewhere.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The kind numbers stored in caller.dropKind; 0 is no drop file read.
enum DropKindNumber : int16_t {
  kKindPcboardSys = 1,
  kKindUsersSys = 2,
  kKindDoorSys = 3,
  kKindCallInfo = 4,
  kKindChainTxt = 5,
  kKindDorInfo = 6,
  kKindSfDoors = 7,
  kKindUserInfo = 8,
  kKindGtUser = 9,
  kKindTriBbs = 10,
  kKindDoor32Sys = 11,
};

// The exit code after the door logged the caller off, for most kinds.
constexpr int kLogoffExitCode = 62;

struct DropKind {
  const char* ending;  // the end of the drop-file path that selects the kind
  bool inLast12;       // matched anywhere in the path's last 12 characters instead
  int16_t kind;        // stored in caller.dropKind
  void (*read)();
  void (*write)();        // nullptr: the file is left as the BBS wrote it
  int16_t readLocation;   // of the file the path names
  int16_t writeLocation;  // 0 when not written back
  bool portFromConfig;    // serial port and node come from configuration lines 5 and 6
  int logoffExitCode;     // what a log-off returns to the BBS
  bool pcboard;           // the after-call mark and the ALT-N / ALT-X legend
};

// The kind `path` names, in the order kinds are tried; nullptr for none.
const DropKind* RecogniseDropKind(const std::string& path);
// The file names of every kind the door reads, in recognition order ("DORINFOx.DEF"
// for the kind matched inside the name).
std::vector<std::string> AcceptedKindNames();
// The table's row for a `dropKind`; nullptr when no drop file was read.
const DropKind* DropKindOf(int16_t kind);
// For the line-oriented kinds: stores `kind` in caller.dropKind, then checks and reads
// the drop file's lines as ReadDropLines does, failing at the kind's read location.
std::vector<std::string> ReadLinesOfKind(int16_t kind, int count, bool stopAtEnd, bool trim);
// Whether the kind is one of the PCBoard pair (status line mark, sysop keys).
bool IsPcboardKind(int16_t kind);

void ReadPcboardSys();
void WritePcboardSys();
void ReadUsersSys();
void WriteUsersSys();
void ReadDoorSys();
void WriteDoorSys();
void ReadCallInfo();
void WriteCallInfo();
void ReadChainTxt();
void ReadDorInfo();
void WriteDorInfo();
void ReadSfDoors();
void WriteSfDoors();
void ReadUserInfo();
// USERINFO.DAT is laid over the DOOR.SYS beside it, and that DOOR.SYS carries the
// values back.
void ReadDoorSysThenUserInfo();
void WriteDoorSysBesideUserInfo();
void ReadGtUser();
void ReadTriBbs();
void WriteTriBbs();
void ReadDoor32Sys();
