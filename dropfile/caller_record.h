// The door's one shared record: identity, configuration, line, caller, call clock,
// sysop toggles and the values carried only to be written back.
#pragma once

#include <cstdint>
#include <string>

// Flags are on at -1 and off at 0, except localMode and logoffRequested (on at 1).
struct CallerRecord {
  // Door identity, set by the program before StartDoor.
  std::string programName;
  std::string programVersion;
  int16_t inactivityLimitSeconds = 0;

  // Configuration and run control.
  std::string commandTail;  // as the BBS passed it, upper-cased, leading blanks removed
  std::string dropFilePath;
  std::string bbsName;
  std::string sysopFirstName, sysopLastName, sysopName;
  int16_t irqLine = 0;
  int16_t dropKind = 0;
  std::string savedDropFilePath;
  int16_t logoffRequested = 0;
  std::string lineEnd;

  // Line.
  int16_t localMode = 0;
  std::string connectSpeed;
  std::string lineSpeed;
  int16_t comPort = 0;
  std::string comPortName;
  std::string baudRateText;
  std::string baudLine;
  int16_t dataBits = 0;
  int16_t nodeNumber = 0;
  int16_t errorCorrected = 0;

  // Caller.
  std::string userName, firstName, lastName, userAlias, userCity;
  std::string homePhone, dataPhone;
  std::string userPassword;
  int32_t securityLevel = 0;
  int16_t timesOn = 0;
  std::string lastCallDate, birthDate, expertMode, defaultProtocol;
  std::string conferences, conferenceNumber, expirationDate;
  int16_t userRecordNumber = 0;
  int32_t totalUploads = 0, totalDownloads = 0;
  int32_t dailyDownloadK = 0, maxDailyDownloadK = 0, downloadsToday = 0;
  int32_t totalUploadK = 0, totalDownloadK = 0;
  int16_t maxDailyFiles = 0, timeCredits = 0, defaultColour = 0, doorsOpened = 0;
  int32_t messagesLeft = 0, messagesRead = 0;
  std::string userComment;
  std::string graphicsMode;
  int16_t colourRemote = 0;
  int16_t ansiRemote = 0;
  int16_t pageLength = 0;
  std::string lastScanDate, lastCallTime, eventTime;
  std::string mainDirectory, genDirectory;
  std::string dropSysopName;
  std::string secondsLeftText;
  std::string ansiCapableText;
  std::string recordLockingText;
  std::string dropBbsName, dropSysopFirstName, dropSysopLastName;

  // Call clock.
  std::string logonTime;
  int16_t logonMinute = 0;
  int16_t timeAllowed = 0;
  int16_t doorStartMinute = 0;
  int16_t timeAdjust = 0;
  int16_t minutesInDoor = 0;
  int16_t minutesOnline = 0;
  int16_t timeLeft = 0;

  // Sysop toggles.
  int16_t localDisplay = 0;
  int16_t printOn = 0, pageOn = 0, alarmOn = 0;
  std::string afterCallMark;

  // The PCBOARD.SYS kinds.
  std::string usersFilePath, callerLogPath;
  std::string nodeChatStatus;
  std::string languageExt;
  int32_t allowedBytes = 0;
  int16_t elapsedTimeToday = 0;
  int32_t dailyDownloadBytes = 0, totalDownloadBytes = 0, totalUploadBytes = 0;
  int16_t lastConference = 0, deleteFlag = 0;

  // Carried lines of the text kinds.
  std::string callInfoLine10, logonStampText;
  int32_t callInfoLine16 = 0;
  std::string lastCallStampText, callInfoLine24, callInfoLine27, connectionTypeText;
  std::string callInfoLine32, modemResultText, callInfoLine34, callInfoLine36;
  int32_t sfLine8 = 0;
  std::string sfLine9, ansiFlagText;
  int16_t dailyTimeLimit = 0;
  int32_t logonSecond = 0;
  int32_t sfLine16 = 0;
  std::string sfLine17, sfLine18, sfLine19, sfLine20, sfLine22, sfLine23;
  int32_t sfLine25 = 0, sfLine27 = 0;
  std::string dorInfoLine13;
  std::string tribbsLine15;

  // State of the output, input and time routines.
  int16_t cursorRow = 0, cursorColumn = 0;
  int16_t literalNext = 0;
  std::string lastInput;
  uint16_t keyCode = 0;
  int16_t noNewLineOnce = 0;
  int16_t arrowMode = 0;
  int16_t chatActive = 0;
  int32_t lastActivity = 0;
  int16_t entryTimedOut = 0;  // -1 while the last entry ended by its time-out
  int16_t statusHelpShown = 0;
};

// The single instance of the run.
extern CallerRecord caller;
