// Small text helpers shared by the line-oriented drop-file kinds. Positions are
// 1-based and never reach outside the text: a part that does not exist is empty.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/text.h"
#include "dropfile/caller_record.h"
#include "dropfile/frame.h"
#include "platform/clock.h"
#include "platform/system.h"

namespace dropfile_text {

inline std::string Left(const std::string& s, size_t n) { return s.substr(0, std::min(n, s.size())); }

inline std::string Right(const std::string& s, size_t n) { return n >= s.size() ? s : s.substr(s.size() - n); }

inline bool Contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

inline int16_t Clamp16(long long v) { return static_cast<int16_t>(std::clamp<long long>(v, INT16_MIN, INT16_MAX)); }

// Line `n` (1-based) of a table read by ReadDropLines.
inline const std::string& Line(const std::vector<std::string>& lines, size_t n) {
  static const std::string none;
  return n >= 1 && n <= lines.size() ? lines[n - 1] : none;
}

// "hh:mm" (or "h:m") as minutes after midnight: the first two characters are the
// hours, the last two the minutes.
inline int16_t MinuteOfDay(const std::string& time) {
  return Clamp16(static_cast<long long>(Number16(Left(time, 2))) * 60 + Number16(Right(time, 2)));
}

// The current time as hh:mm.
inline std::string ClockHhMm() { return ::ClockHhMm(platform::Sys().Now()); }

// Today as mm-dd-yy.
inline std::string TodayMmDdYy() { return ClockMmDdYy(platform::Sys().Now()); }

// For the kinds that give no logon time: the call counts from the door's start.
inline void LogonNow() {
  caller.logonTime = ClockHhMm();
  caller.logonMinute = MinuteOfDay(caller.logonTime);
}

// For the kinds that tell nothing of the call: the local display on, the call counted
// from now, a first call, the last one on `lastCall`.
inline void FirstCallFromNow(const std::string& lastCall) {
  caller.localDisplay = -1;
  LogonNow();
  caller.timesOn = 1;
  caller.lastCallDate = lastCall;
}

// The text before the first blank; `none` when there is no blank.
inline std::string BeforeBlank(const std::string& s, const std::string& none) {
  size_t blank = s.find(' ');
  return blank == std::string::npos ? none : s.substr(0, blank);
}

inline std::string YesNo(bool on) { return on ? "Y" : "N"; }

}  // namespace dropfile_text
