// Helpers for the drop-file tests: fixtures as lines, files split back into lines,
// and the error-log line a failed run leaves.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/harness.h"

namespace drop_test {

// Each line followed by CR LF, as a DOS BBS writes it.
inline std::string CrLf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\r\n";
  return text;
}

inline std::string Lf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  return text;
}

// The lines of a file written by the door; every line must end with CR LF.
inline std::vector<std::string> CrLfLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t lf = text.find('\n', pos);
    if (lf == std::string::npos) {
      ADD_FAILURE() << "last line has no line end: " << text.substr(pos);
      lines.push_back(text.substr(pos));
      break;
    }
    if (lf == pos || text[lf - 1] != '\r') ADD_FAILURE() << "line " << lines.size() + 1 << " ends in LF alone";
    size_t end = (lf > pos && text[lf - 1] == '\r') ? lf - 1 : lf;
    lines.push_back(text.substr(pos, end - pos));
    pos = lf + 1;
  }
  return lines;
}

// Runs a reader or writer that must return normally.
inline void MustReturn(testing_support::DoorHarness& h, const std::function<void()>& body) {
  ASSERT_EQ(h.Run(body), -1) << "the run ended; LINTEL.ERR: " << h.ReadFile("LINTEL.ERR");
}

// The error log after a run that ended through the failure trap.
inline std::string ErrorLog(testing_support::DoorHarness& h) { return h.ReadFile("LINTEL.ERR"); }

// "ERROR #  62  in Line 30 " as the log line writes a code and a location.
inline std::string CodeAt(int code, int location) {
  return "ERROR #  " + std::to_string(code) + "  in Line " + std::to_string(location) + " ";
}

}  // namespace drop_test
