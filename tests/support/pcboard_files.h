// Files a PCBoard BBS leaves for a door, built byte by byte: PCBOARD.SYS, PCBOARD.DAT,
// the user file and USERS.SYS. Bytes the door must not touch hold a pattern that no
// blank-padding or zero-filling would reproduce.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "dropfile/caller_record.h"
#include "support/harness.h"

namespace testing_support {

inline std::string Le16(int v) {
  return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}

inline std::string Le32(int64_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

inline std::string Padded(const std::string& text, size_t width, char pad = ' ') {
  std::string s = text.substr(0, width);
  s.resize(width, pad);
  return s;
}

// `count` bytes of 0x80 + seed, 0x81 + seed, ...
inline std::string Pattern(size_t count, int seed = 0) {
  std::string s;
  for (size_t i = 0; i < count; ++i) s += static_cast<char>(0x80 + ((seed + static_cast<int>(i)) & 0x7F));
  return s;
}

// Caller JOHN DOE on node 3, user record 2, 14400 on a port at 38400; names padded
// with NULs, as some BBSes write them. `extra` bytes of newer fields follow.
inline std::string PcboardSysFixture(size_t extra = 16) {
  std::string r;
  r += "-1";                         // 0 local display
  r += " 0";                         // 2 printer
  r += "-1";                         // 4 page bell
  r += " 0";                         // 6 caller alarm
  r += " ";                          // 8 after-call mark
  r += "-1";                         // 9 error-correcting link
  r += "Y";                          // 11 graphics
  r += "A";                          // 12 node chat status
  r += "38400";                      // 13 port speed
  r += "14400";                      // 18 connect speed
  r += Le16(2);                      // 23 user record
  r += Padded("JOHN", 15, '\0');     // 25 first name
  r += Padded("SECRET", 12);         // 40 password
  r += Le16(600);                    // 52 logon minute
  r += Le16(7);                      // 54 minutes used
  r += "10:00";                      // 56 logon time
  r += Le16(60);                     // 61 time limit
  r += Le16(500);                    // 63 kilobytes allowed
  r += '\x05';                       // 65 conference
  r += Pattern(14, 0);               // 66
  r += ".SPA";                       // 80 language
  r += Padded("JOHN DOE", 25, '\0');  // 84 full name
  r += Le16(45);                     // 109 minutes left
  r += '\x03';                       // 111 node
  r += Pattern(13, 20);              // 112
  r += '2';                          // 125 COM port
  r += Pattern(2, 40);               // 126
  r += Pattern(extra, 50);           // newer fields
  return r;
}

// `count` lines, ended CR LF (or LF); line 29 the user file, line 30 the caller log.
inline std::string PcboardDatFixture(int count, const std::string& users, const std::string& log,
                                     const std::string& end = "\r\n") {
  std::string s;
  for (int i = 1; i <= count; ++i) {
    if (i == 29) s += users;
    else if (i == 30) s += log;
    else s += "setting " + std::to_string(i);
    s += end;
  }
  return s;
}

// A user record of 400 bytes; the caller's (`caller` true) holds known values, the
// others a pattern.
inline std::string UserRecordFixture(bool caller) {
  if (!caller) return std::string(400, 'Q');
  std::string r = Pattern(25, 60);           // 0 name and the rest
  r += Padded("TORONTO ON", 24);             // 25 city
  r += Pattern(12, 70);                      // 49
  r += Padded("416-555-0101", 13);           // 61 data phone
  r += Padded("416-555-0102", 13, '\0');     // 74 home phone
  r += "931220";                             // 87 last call yymmdd
  r += Pattern(5, 80);                       // 93
  r += 'Y';                                  // 98 expert
  r += 'Z';                                  // 99 protocol
  r += Pattern(1, 90);                       // 100
  r += "931201";                             // 101 last scan
  r += '\xC8';                               // 107 security 200
  r += Le16(1234);                           // 108 times on
  r += '\x17';                               // 110 page length 23
  r += Le16(7);                              // 111 uploads
  r += Le16(-1);                             // 113 downloads
  r += Pattern(8, 95);                       // 115
  r += Padded("LIKES PUZZLES", 30);          // 123 comment
  r += Pattern(30, 100);                     // 153
  r += Le16(10);                             // 183 minutes today
  r += "941231";                             // 185 expiration
  r += Pattern(400 - 191, 110);
  return r;
}

// Three records; the caller is record 2.
inline std::string UserFileFixture() {
  return UserRecordFixture(false) + UserRecordFixture(true) + UserRecordFixture(false);
}

// 258 bytes, and `extra` of newer fields.
inline std::string UsersSysFixture(size_t extra = 12) {
  std::string r = Pattern(39, 0);             // 0 header
  r += '\0';                                  // 39 updated mark
  r += Padded("JOHN DOE", 26, '\0');          // 40 name
  r += Padded("TORONTO", 25, '\0');           // 66 city
  r += Padded("SECRET", 13, '\0');            // 91 password
  r += Padded("416-555-0101", 14);            // 104 data phone
  r += Padded("416-555-0102", 14);            // 118 voice phone
  r += Le16(34000);                           // 132 last call day
  r += Padded("09:15", 6);                    // 134 last call time
  r += '\x01';                                // 140 expert
  r += 'Z';                                   // 141 protocol
  r += Pattern(3, 40);                        // 142
  r += Le16(110);                             // 145 security
  r += Le16(321);                             // 147 calls
  r += '\x18';                                // 149 page length 24
  r += Le16(12);                              // 150 uploads
  r += Le16(34);                              // 152 downloads
  r += Le32(65536 + 5);                       // 154 bytes today
  r += Padded("LIKES PUZZLES", 31, '\0');     // 158 comment
  r += Pattern(31, 50);                       // 189
  r += Le16(10);                              // 220 minutes today
  r += Pattern(4, 90);                        // 222
  r += Le16(7);                               // 226 last conference
  r += Le32(3000000);                         // 228 total down
  r += Le32(4000000);                         // 232 total up
  r += '\x02';                                // 236 delete flag
  r += Pattern(13, 100);                      // 237
  r += Le32(40000);                           // 250 messages read
  r += Le32(77);                              // 254 messages left
  r += Pattern(extra, 120);
  return r;
}

// "C:\..." paths resolve under the test's directory while this lives.
class DriveC {
 public:
  explicit DriveC(const std::string& dir) { setenv("TUMBLER_DRIVE_C", dir.c_str(), 1); }
  ~DriveC() { unsetenv("TUMBLER_DRIVE_C"); }
};

// A PCBoard installation under C:\PCB: PCBOARD.SYS (`sys`), a PCBOARD.DAT of
// `datLines` naming C:\PCB\USERS and C:\PCB\CALLER, and the user file, written as
// `names` spell them (a Linux copy of a DOS board often has other cases on disk).
struct PcbInstall {
  struct Names {
    const char* sys;
    const char* dat;
    const char* users;
  };
  PcbInstall(DoorHarness& harness, const Names& names, const std::string& sys, int datLines,
             const char* dropPath)
      : h(harness), drive(harness.Dir()) {
    std::filesystem::create_directory("pcb");
    h.WriteFile(names.sys, sys);
    h.WriteFile(names.dat, PcboardDatFixture(datLines, "C:\\PCB\\USERS", "C:\\PCB\\CALLER"));
    h.WriteFile(names.users, UserFileFixture());
    caller.dropFilePath = dropPath;
    caller.programName = "Tumbler";
  }
  // The error log's line up to its date.
  std::string LogLine() const {
    std::string log = h.ReadFile("LINTEL.ERR");
    return log.substr(0, log.find(" ON "));
  }

  DoorHarness& h;
  DriveC drive;
};

}  // namespace testing_support
