// Helpers for the drop-file tests: fixtures as lines, files split back into lines,
// a kind's read and write-back, and the error-log line a failed run leaves.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "dropfile/caller_record.h"
#include "dropfile/frame.h"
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

// `lines` with some changed: {line number (1-based), its new text}.
inline std::vector<std::string> With(std::vector<std::string> lines,
                                     std::initializer_list<std::pair<size_t, std::string>> changes) {
  for (const auto& [number, text] : changes) lines.at(number - 1) = text;
  return lines;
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

// A drop-file kind under test: the file it is read from and its reader.
struct DropKindFile {
  const char* file;
  void (*read)();

  // Writes `contents` as the file (or as `name`), points the drop-file path at it and
  // reads it; the read must return.
  void ReadText(testing_support::DoorHarness& h, const std::string& contents,
                const std::string& name = "") const {
    const std::string path = name.empty() ? file : name;
    h.WriteFile(path, contents);
    caller.dropFilePath = path;
    MustReturn(h, read);
  }
  void Read(testing_support::DoorHarness& h, const std::vector<std::string>& lines,
            const std::string& name = "") const {
    ReadText(h, CrLf(lines), name);
  }

  // The write-back the kind asks for, then the lines of `written` (the file itself
  // when empty).
  std::vector<std::string> WriteBack(testing_support::DoorHarness& h, const std::string& written = "") const {
    MustReturn(h, [] { WriteDropFile(); });
    return CrLfLines(h.ReadFile(written.empty() ? file : written));
  }

  // Without the file (or `name`) the read ends at the failure trap with File not found
  // at `location`.
  void ExpectMissingAt(int location, const std::string& name = "") const {
    testing_support::DoorHarness h;
    caller.dropFilePath = name.empty() ? file : name;
    EXPECT_EQ(h.Run(read), 0) << caller.dropFilePath;
    EXPECT_NE(ErrorLog(h).find(CodeAt(53, location)), std::string::npos) << ErrorLog(h);
  }
};

}  // namespace drop_test
