// A failure as a value: its error code, the location number it is reported at, and
// what the report says besides. Below every layer, so the platform returns the same
// codes and every layer raises failures that travel up to the door's run frame, which
// reports them once (both screens, LINTEL.ERR) and ends the run.
#pragma once

#include <cstdint>
#include <string>

struct Failure {
  int16_t code = 0;
  int16_t location = 0;
  // The file it is about, as the door names it (a DOS path from a drop file too);
  // the report shows it whole, after `what`, with the code's message. "" for none.
  std::string file;
  std::string what;
  // A line of detail about no file (the device and why it failed).
  std::string detail;
  // Told the caller before the report, who then goes back to the board with the
  // closing text and the drop file written back. "" ends the run at once.
  std::string callerText;
};

// The caller is gone: the run ends without the caller.
struct CarrierLoss {};

[[noreturn]] void RaiseFailure(Failure failure);
[[noreturn]] void RaiseFileFailure(int16_t code, int16_t location, const std::string& file,
                                   const std::string& what = "");
[[noreturn]] void RaiseCarrierLoss();

const char* ErrorMessage(int code);

// Error codes, each with its message in ErrorMessage.
constexpr int16_t kNextWithoutFor = 1;
constexpr int16_t kSyntaxError = 2;
constexpr int16_t kReturnWithoutGosub = 3;
constexpr int16_t kOutOfData = 4;
constexpr int16_t kIllegalFunctionCall = 5;
constexpr int16_t kOverflow = 6;
constexpr int16_t kOutOfMemory = 7;
constexpr int16_t kSubscriptOutOfRange = 9;
constexpr int16_t kDuplicateDefinition = 10;
constexpr int16_t kDivisionByZero = 11;
constexpr int16_t kTypeMismatch = 13;
constexpr int16_t kOutOfStringSpace = 14;
constexpr int16_t kDeviceTimeout = 24;
constexpr int16_t kForWithoutNext = 26;
constexpr int16_t kWhileWithoutWend = 29;
constexpr int16_t kWendWithoutWhile = 30;
constexpr int16_t kFieldOverflow = 50;
constexpr int16_t kBadFileNumber = 52;
constexpr int16_t kFileNotFound = 53;
constexpr int16_t kBadFileMode = 54;
constexpr int16_t kFileAlreadyOpen = 55;
constexpr int16_t kDeviceIoError = 57;
constexpr int16_t kFileAlreadyExists = 58;
constexpr int16_t kDiskFull = 61;
constexpr int16_t kInputPastEnd = 62;
constexpr int16_t kBadRecordNumber = 63;
constexpr int16_t kBadFileName = 64;
constexpr int16_t kDeviceUnavailable = 68;
constexpr int16_t kPermissionDenied = 70;
constexpr int16_t kPathFileAccessError = 75;
constexpr int16_t kPathNotFound = 76;

// Location numbers, by routine; the log gives them after " in Line". The README's
// table of locations lists the ones a sysop meets.
namespace loc {

// StartDoor: the configuration file, the settings file, then opening the caller's line.
constexpr int16_t kStartConfig = 10;
constexpr int16_t kStartSettings = 11;
constexpr int16_t kStartOpenLine = 21;

// GetInput with its key actions, shell and chat; also memory running out in the game.
constexpr int16_t kGetInput = 9906;

// CheckTime: reopening the line.
constexpr int16_t kCheckTime = 9908;

// ShowFile: reading the file to show it.
constexpr int16_t kShowFileRead = 9918;

// The drop-file readers: the file the path names, and the side files.
constexpr int16_t kReadCallInfo = 20;
constexpr int16_t kReadDoorSys = 30;
constexpr int16_t kReadDorInfo = 40;
constexpr int16_t kReadGtUser = 45;
constexpr int16_t kReadPcboardSys = 50;
constexpr int16_t kReadPcboardDat = 60;
constexpr int16_t kReadPcboardUserFile = 70;
constexpr int16_t kReadTriBbs = 73;
constexpr int16_t kReadUserInfo = 75;
constexpr int16_t kReadUsersSysPcboardSys = 80;
constexpr int16_t kReadUsersSysPcboardDat = 90;
constexpr int16_t kReadUsersSysUserFile = 100;
constexpr int16_t kReadUsersSys = 110;
constexpr int16_t kReadSfDoors = 120;
constexpr int16_t kReadChainTxt = 130;
constexpr int16_t kReadDoor32Sys = 140;

// The drop-file writers.
constexpr int16_t kWriteCallInfo = 9917;
constexpr int16_t kWriteDoorSys = 9919;
constexpr int16_t kWriteDorInfo = 9920;
constexpr int16_t kWritePcboardSys = 9921;
constexpr int16_t kWriteSfDoors = 9922;
constexpr int16_t kWriteUsersSysStart = 9924;  // the logoff record and the caller log
constexpr int16_t kWriteUsersSysPcboardSys = 180;
constexpr int16_t kWriteUsersSys = 9930;
constexpr int16_t kWriteTriBbs = 9950;

// The game's score log and scoreboard.
constexpr int16_t kScoreLogScan = 1301;
constexpr int16_t kScoreLogAppend = 1302;
constexpr int16_t kScoreLogCompact = 1303;
constexpr int16_t kScoreLogReset = 1304;
constexpr int16_t kScoreboardRead = 1401;
constexpr int16_t kScoreboardWrite = 1402;
constexpr int16_t kScoresOut = 1403;  // the scores command's reading

// The sysop's end-of-game command (end_hook) ended with a failure.
constexpr int16_t kEndHook = 1501;

}  // namespace loc
