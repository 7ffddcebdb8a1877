// Tumbler's door kit: a door for one caller, started by a board with a drop file.
//
//   int main(int argc, char** argv) {
//     return tumbler::RunDoor(argc, argv, "My Door", "1.0", [] { ... });
//   }
//
// Everything below is called from inside the body RunDoor is given. A failure, the
// caller's hang-up and the end of the run travel out of it as exceptions the kit
// catches in RunDoor: a door must let them pass (no catch (...) without a rethrow).
#pragma once

#include <functional>
#include <string>

#include <tumbler/export.h>

namespace tumbler {

// The caller and the call, as the drop file gave them (or a local start made them).
struct Caller {
  std::string userName;   // the name the board knows the caller by
  std::string firstName;  // its first word
  std::string lastName;
  std::string alias;
  std::string city;
  std::string bbsName;
  std::string sysopName;
  std::string dropFile;   // the drop file's path as the configuration file gives it
  std::string dropKind;   // its kind, by the name that selects it: "DOOR.SYS", "DORINFO"
  std::string lineSpeed;  // "LOCAL" for a local start
  int securityLevel = 0;
  int timesOn = 0;
  int node = 0;
  int comPort = 0;
  int minutesAllowed = 0;  // the board's limit for the call
  bool local = false;      // a local start: no caller's line, the sysop plays
  bool ansi = false;       // the caller takes ANSI colour
};

// The start of a run: the command line as the board gave it (the configuration
// file's path, a node option, LOCAL), the door's name and version for the status
// lines and the closing text. Reads the settings, the configuration and the drop
// file, opens the caller's line, draws the sysop's console with its status lines,
// then runs `door`. When `door` returns, the run ends as EndRun(End::Return) ends it.
// The result is the process's exit status.
TUMBLER_API int RunDoor(int argc, char** argv, const std::string& name, const std::string& version,
                        const std::function<void()>& door);

TUMBLER_API Caller CurrentCaller();

// The colour writer. `text` may carry colour mark-up: a span between two of the
// same marker is drawn in that marker's bright colour and the marker is dropped:
// ~ blue, ` green, @ cyan, ^ red, | magenta, { yellow, } white. Colours are the
// PC's: 0-7 dark, 8-15 bright. Code page 437 bytes; a UTF-8 caller gets UTF-8.
TUMBLER_API void Write(const std::string& text, int foreground = 7, int background = 0);
// Write, then `lineFeeds` line ends (0 for none).
TUMBLER_API void WriteLine(const std::string& text, int foreground = 7, int background = 0, int lineFeeds = 1);
// Write at a row (1-23) and column (1-80) of the caller's screen.
TUMBLER_API void WriteAt(int row, int column, const std::string& text, int foreground = 7, int background = 0);
// Write centred on the 80 columns, then a line end.
TUMBLER_API void WriteCentred(const std::string& text, int foreground = 7, int background = 0);
TUMBLER_API void NewLines(int count);
TUMBLER_API void ClearScreen(int background = 0);

// Line entry: waits for the caller (or the sysop at the console) to type up to
// `maxLength` characters and Enter; one character ends an entry of length 1 at once.
// `timeoutSeconds` 0 waits on; else after that many seconds the entry ends and gives
// "-1" (InputTimedOut() then says so). While it waits, the sysop's keys are served,
// the status lines kept and the time watched: an idle caller past the inactivity
// limit, or a caller out of time, is told so and the run ends.
TUMBLER_API std::string Input(int maxLength, int timeoutSeconds = 0, int foreground = 15, int background = 0);
TUMBLER_API bool InputTimedOut();
// "Press any key" and a wait for one.
TUMBLER_API void Pause();

// A text or ANSI file shown to the caller page by page (a "more" prompt each
// screen), then, with `pauseAtEnd`, Pause. A file that cannot be read is a failure.
TUMBLER_API void ShowFile(const std::string& path, bool pauseAtEnd = true);

// The sysop's status lines (rows 24 and 25 of the console): drawn again, in full.
TUMBLER_API void DrawStatusLines();
// Their help line in place of the second status line, or back.
TUMBLER_API void ToggleStatusHelp();
// Chat between the sysop and the caller, as the sysop's chat key starts it.
TUMBLER_API void SysopChat();

// The time watch: the minutes the caller has left, counting the time in the door.
TUMBLER_API int MinutesLeft();
// Ends the run, telling the caller, when the caller has been idle past the
// inactivity limit or is out of time (Input does this on its own while it waits).
TUMBLER_API void CheckTime();

// How a run ends; each writes the drop file back. Return: the closing text, back to
// the board. Quiet: no closing text. Logoff: the minutes used and a goodbye, a serial
// line hung up, and the exit status the drop file's kind asks for a log-off.
enum class End { Return, Quiet, Logoff };
[[noreturn]] TUMBLER_API void EndRun(End how);

// Failure codes (the error log's numbers), with their texts in ErrorText.
namespace error {
constexpr int kIllegalFunctionCall = 5;
constexpr int kOutOfMemory = 7;
constexpr int kDeviceTimeout = 24;
constexpr int kBadFileNumber = 52;
constexpr int kFileNotFound = 53;
constexpr int kBadFileMode = 54;
constexpr int kDeviceIoError = 57;
constexpr int kFileAlreadyExists = 58;
constexpr int kDiskFull = 61;
constexpr int kInputPastEnd = 62;
constexpr int kBadFileName = 64;
constexpr int kDeviceUnavailable = 68;
constexpr int kPermissionDenied = 70;
constexpr int kPathFileAccessError = 75;
constexpr int kPathNotFound = 76;
}  // namespace error
TUMBLER_API const char* ErrorText(int code);

// The failure report: `code` and the door's own `location` number go to both screens
// and to the error log (LINTEL.ERR), then the run ends. With `callerText`, the caller
// is told that first and goes back to the board with the drop file written back;
// without, the run ends at once.
[[noreturn]] TUMBLER_API void Fail(int code, int location, const std::string& callerText = "");
// The same about a file: the report names it in full.
[[noreturn]] TUMBLER_API void FailAboutFile(int code, int location, const std::string& path);

// A setting of the door directory's tumbler.conf (or its environment variable), as
// text: e.g. "inactivity", "charset". A key the table does not know is a
// programming fault: std::logic_error.
TUMBLER_API std::string Setting(const std::string& key);

}  // namespace tumbler
